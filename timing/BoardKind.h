#pragma once

#include "board/identity/Identity.h"
#include "device/DeviceDriver.h"

#include <cstdint>
#include <string>

namespace Corvane {

// Harlo and Quessa boards share one PCI identity, so the driver of either kind finds the boards
// of both. Opens `driver` on the board of board type `type` that `target` counts among the boards
// of that type, in the driver's order, reading each board's type from its logic version word
// before anything is written to it. A logic that answers nothing reports no type: it counts as a
// board of every kind and is left to the map's own checks. When no board of the type stands at
// `target`, the driver is left closed and an OstrelException says what was found.
void OpenOwnBoardType(CorvaneKernel::DeviceDriver& driver, TarvoInfo& info, int target,
                      std::uint32_t type, const std::string& kind);

} // namespace Corvane

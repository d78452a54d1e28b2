#pragma once

#include "board/identity/Identity.h"
#include "device/DeviceDriver.h"

#include <cstdint>
#include <string>

namespace Corvane {

// Harlo and Quessa boards share one PCI identity, so the driver of either kind opens a board of
// the other. Called right after the driver opened, before anything is written to the board:
// when the logic reports a board type other than `type`, the driver is closed and an
// OstrelException says what was found. A logic that answers nothing reports no type and is
// left to the map's own checks.
void RefuseOtherBoardType(CorvaneKernel::DeviceDriver& driver, TarvoInfo& info, std::uint32_t type,
                          const std::string& kind);

} // namespace Corvane

#pragma once

#include "timing/ClockCtrl.h"

#include <memory>
#include <string>

// The module kinds "Clock_Module_Type" names.
inline constexpr const char* MelkClockType = "melk-timing";
inline constexpr const char* HarloClockType = "harlo";
inline constexpr const char* QuessaClockType = "quessa";

// The wrapper of the kind `type` names, named with that text and with the index. Any other text
// gives the Melk wrapper, named "melk-timing".
std::unique_ptr<IClockCtrl> CreateClockModule(const std::string& type, int index);

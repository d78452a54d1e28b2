#pragma once

#include <string>

namespace Corvane {

// The "SW Trig" text of a module's information row: its trigger master (run) and software
// trigger as the module holds them, "M: +  SW: -".
inline std::string TriggerStatusText(bool master, bool software)
{
    return std::string("M: ") + (master ? "+" : "-") + "  SW: " + (software ? "+" : "-");
}

} // namespace Corvane

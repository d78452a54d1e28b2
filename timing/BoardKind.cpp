/*
 * Walks the driver's devices by index, opening each one to read its board type, and leaves the
 * driver open on the board wanted. A board passed over is closed again, and one of another type is
 * noted for the message of a failed search.
 */
#include "timing/BoardKind.h"

#include "support/OstrelException.h"

#include <algorithm>

namespace Corvane {

void OpenOwnBoardType(CorvaneKernel::DeviceDriver& driver, TarvoInfo& info, int target,
                      std::uint32_t type, const std::string& kind)
{
    const int count = static_cast<int>(std::max<std::int64_t>(driver.DeviceCount(), 0));
    std::string others;
    int seen = 0;
    for (int index = 0; index < count; ++index) {
        driver.SetTarget(index);
        driver.Open();
        const bool answers = TarvoInfo::Answers(info.LogicVersionWord());
        const std::uint32_t found = answers ? info.BoardType() : type;
        // The && counts a board only when its type matches. With types A, B, A, a search for A at
        // target 1 ends at index 2.
        if (found == type && seen++ == target)
            return;
        if (found != type)
            others += (others.empty() ? ": board " : ", board ") + std::to_string(index) +
                      " is of board type " + std::to_string(found);
        (void)driver.Close();
    }
    if (others.empty()) {
        // No board of another kind either: the driver says what it finds at the target.
        driver.SetTarget(target);
        driver.Open();
        return;
    }
    throw OstrelException("No " + kind + " (board type " + std::to_string(type) + ") at target " +
                          std::to_string(target) + others);
}

} // namespace Corvane

#include "timing/BoardKind.h"

#include "support/OstrelException.h"

namespace Corvane {

void RefuseOtherBoardType(CorvaneKernel::DeviceDriver& driver, TarvoInfo& info, std::uint32_t type,
                          const std::string& kind)
{
    if (!TarvoInfo::Answers(info.LogicVersionWord()))
        return;
    const std::uint32_t found = info.BoardType();
    if (found == type)
        return;
    const int target = driver.Target();
    (void)driver.Close();
    throw OstrelException("Board " + std::to_string(target) + " is of board type " +
                          std::to_string(found) + ", not a " + kind + " (board type " +
                          std::to_string(type) + ")");
}

} // namespace Corvane

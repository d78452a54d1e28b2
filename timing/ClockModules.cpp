#include "timing/ClockModules.h"

#include "timing/MelkClockWrapper.h"
#include "timing/QuessaClockWrapper.h"

std::unique_ptr<IClockCtrl> CreateClockModule(const std::string& type, int index)
{
    if (type == QuessaClockType)
        return std::make_unique<QuessaClockWrapper>(QuessaClockType, index);
    if (type == HarloClockType)
        return nullptr;
    return std::make_unique<MelkClockWrapper>(MelkClockType, index);
}

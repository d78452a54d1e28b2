#include "timing/ClockModules.h"

#include "timing/MelkClockWrapper.h"

std::unique_ptr<IClockCtrl> CreateClockModule(const std::string& type, int index)
{
    if (type == HarloClockType || type == QuessaClockType)
        return nullptr;
    return std::make_unique<MelkClockWrapper>(MelkClockType, index);
}

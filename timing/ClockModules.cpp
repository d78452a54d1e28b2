/*
 * Turns a module type text into the wrapper that serves it, and supplies the field rules of
 * wrappers that do not override them.
 */
#include "timing/ClockModules.h"

#include "timing/HarloClockWrapper.h"
#include "timing/MelkClockWrapper.h"
#include "timing/QuessaClockWrapper.h"
#include "timing/SettingChecks.h"

ClockFieldRules IClockCtrl::FieldRules()
{
    return Corvane::TimingRules::RecordRules();
}

std::unique_ptr<IClockCtrl> CreateClockModule(const std::string& type, int index)
{
    if (type == HarloClockType)
        return std::make_unique<HarloClockWrapper>(HarloClockType, index);
    if (type == QuessaClockType)
        return std::make_unique<QuessaClockWrapper>(QuessaClockType, index);
    // Passes the constant, not `type`, so an unknown text does not become the module's name.
    return std::make_unique<MelkClockWrapper>(MelkClockType, index);
}

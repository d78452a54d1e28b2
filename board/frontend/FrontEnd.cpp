/*
 * Runs the converters' engine, trigger and test bits through registers, and turns a requested
 * sample rate into a PLL clock plus a samples-per-cycle multiplier. The two sub-devices share no
 * state, and their lifecycle hooks act on hardware only when enabled. On the clock side,
 * ResolveRequirements must come first, since Reset, Preconfigure and the clock I/O calls
 * dereference the PLL it creates. SetRate then picks the sampling mode and stores the multiplier,
 * by which both rate getters scale the PLL's clock back to a sample rate.
 */
#include "board/frontend/FrontEnd.h"

#include "board/map/FieldValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane {

TarvoAFE_Common::TarvoAFE_Common(IRequires_Nothing& /*requirements*/, IAddressingSpace& window,
                                 const Record& record)
    : m_testControl(window, record.testControl), m_engine(window, record.engine),
      m_trigger(window, record.softwareTrigger), m_extSync(window, record.extSyncSelect)
{
}

void TarvoAFE_Common::Reset()
{
    if (!Enabled())
        return;
    StopEngines();
    // The engines are already stopped when the test signals change, and the mode fields return to
    // 0 along with the enables.
    SetAllTestControls(false, 0);
}

void TarvoAFE_Common::Configure()
{
    if (Enabled())
        StopEngines();
}

// A direction left out keeps its cached bit, so stopping the input leaves a running output alone.
// Both changes bits 0 and 16 before the single flush, so the two directions switch in the same
// register write.
void TarvoAFE_Common::SetDirectionBits(DirectionBitsRegister& reg, int direction, bool on)
{
    if (direction == Input || direction == Both)
        reg.In = on;
    if (direction == Output || direction == Both)
        reg.Out = on;
    reg.Flush();
}

void TarvoAFE_Common::SetEngineRun(int direction, bool run)
{
    SetDirectionBits(m_engine, direction, run);
}

void TarvoAFE_Common::SetSoftwareTrigger(int direction, bool on)
{
    SetDirectionBits(m_trigger, direction, on);
}

// Drops the software triggers too, so a trigger left on does not carry over to the next engine
// start.
void TarvoAFE_Common::StopEngines()
{
    SetEngineRun(Both, false);
    SetSoftwareTrigger(Both, false);
}

// The input field's limit serves the output as well, because both mode fields are 8 bits wide: 300
// becomes 255 for either.
std::uint32_t TarvoAFE_Common::Mode(std::uint32_t mode)
{
    return Clamped(Log(), "Test mode", mode, FieldMax(FrontEndLayout::InputTestMode));
}

void TarvoAFE_Common::SetTestControl(int direction, bool enable, std::uint32_t mode)
{
    switch (direction) {
    case Input:
        m_testControl.InputMode = Mode(mode);
        m_testControl.InputEnable = enable;
        break;
    case Output:
        m_testControl.OutputMode = Mode(mode);
        m_testControl.OutputEnable = enable;
        break;
    case Both:
        SetAllTestControls(enable, mode);
        break;
    default:
        break;
    }
}

// The modes are assigned before the enables, so a test signal is not switched on with its previous
// mode still set.
void TarvoAFE_Common::SetAllTestControls(bool enable, std::uint32_t mode)
{
    const std::uint32_t m = Mode(mode);
    m_testControl.InputMode = m;
    m_testControl.OutputMode = m;
    m_testControl.InputEnable = enable;
    m_testControl.OutputEnable = enable;
}

void TarvoAFE_Common::SetExtSyncSelect(int value)
{
    if (value == 0 || value == 1)
        m_extSync.Select = value == 1;
}

int TarvoAFE_Common::ExtSyncSelect()
{
    return m_extSync.Select.Test() ? 1 : 0;
}

TarvoAFE_Ad9516Clock::TarvoAFE_Ad9516Clock(IRequires_Nothing& /*requirements*/,
                                           IAd951xFactory& factory)
    : m_factory(&factory)
{
}

TarvoAFE_Ad9516Clock::~TarvoAFE_Ad9516Clock() = default;

// Calling this again destroys the earlier PLL, and pointers obtained from Pll() then dangle.
void TarvoAFE_Ad9516Clock::ResolveRequirements()
{
    m_pll.reset(m_factory->CreatePll());
}

void TarvoAFE_Ad9516Clock::Reset()
{
    if (Enabled())
        m_pll->Initialize();
}

void TarvoAFE_Ad9516Clock::Preconfigure()
{
    if (Enabled())
        m_pll->Reapply();
}

double TarvoAFE_Ad9516Clock::TarvoClockIo::ActualRate()
{
    return P().ActualRate() * m_owner->m_multiplier;
}

void TarvoAFE_Ad9516Clock::TarvoClockIo::SetRate(double hz)
{
    // The rate runs in the sampling mode whose rate made comes nearest to it (a -0 part makes no
    // rate near 1.8 GHz on one edge, but one just above it on both); with none made, in the asked
    // rate's own mode.
    std::uint32_t chosen = SorvaAdcMode::SamplesPerCycle(hz);
    double nearest = std::numeric_limits<double>::infinity();
    for (const std::uint32_t mode : SorvaAdcMode::Modes) {
        P().SetRateWindow(SorvaAdcMode::ClockAbove(mode), SorvaAdcMode::ClockAtMost(mode));
        const double made = P().PlannedRate(hz / mode) * mode;
        // Drops a plan that made nothing, and one whose rate belongs to the other mode, such as a
        // doubled clock landing at exactly 1.8 GHz, which counts as one edge.
        if (!(made > 0.0) || SorvaAdcMode::SamplesPerCycle(made) != mode)
            continue;
        const double off = std::fabs(made - hz);
        // Strictly less, so on a tie the one-edge mode, tried first, wins.
        if (off < nearest) {
            nearest = off;
            chosen = mode;
        }
    }
    // Planned as it was asked within the mode's window, the chip makes the rate just found.
    m_owner->m_multiplier = chosen;
    // The loop leaves the last mode's window in the PLL, so the chosen one must be put back before
    // SetRate plans again.
    P().SetRateWindow(SorvaAdcMode::ClockAbove(chosen), SorvaAdcMode::ClockAtMost(chosen));
    P().SetRate(hz / chosen);
}

double TarvoAFE_Ad9516Clock::TarvoClockIo::Rate()
{
    return P().Rate() * m_owner->m_multiplier;
}

ITimebaseRate* TarvoAFE_Ad9516Clock::TarvoClockIo::AdcTimebase()
{
    return P().AdcView();
}

ITimebaseRate* TarvoAFE_Ad9516Clock::TarvoClockIo::DacTimebase()
{
    return P().DacView();
}

ITimebaseRate* TarvoAFE_Ad9516Clock::TarvoClockIo::SystemTimebase()
{
    return P().SystemView();
}

void TarvoAFE_Ad9516Clock::TarvoClockIo::SetClockSource(int source)
{
    const bool external = source == 1;
    P().SetClockModeSelect(external ? 1 : 0);
    P().SetFrequencyMode(external);
    P().SetClockInputPath(external);
}

bool TarvoAFE_Ad9516Clock::TarvoClockIo::ClockSource()
{
    return P().ClockModeSelect() == 1;
}

// The flag reaches the chip at the PLL's next Reapply, which Preconfigure issues when the
// sub-device is enabled.
void TarvoAFE_Ad9516Clock::TarvoClockIo::SetExtClockSelect(bool on)
{
    P().SetControlFlag(on);
}

bool TarvoAFE_Ad9516Clock::TarvoClockIo::ExtClockSelect()
{
    return P().ControlFlag();
}

void TarvoAFE_Ad9516Clock::TarvoClockIo::SetReferenceSource(int source)
{
    const int select = source == 1 ? 1 : 0;
    P().SetReferenceSelect(select);
    P().SelectReferenceSource(select);
}

bool TarvoAFE_Ad9516Clock::TarvoClockIo::ReferenceSource()
{
    return P().ReferenceSelect() != 0;
}

// The frequency goes to whichever input the PLL reports as its source, so call SetReferenceSource
// first when changing both.
void TarvoAFE_Ad9516Clock::TarvoClockIo::SetReferenceFrequency(double hz)
{
    P().SetInputFrequency(P().ReferenceSource(), hz);
}

double TarvoAFE_Ad9516Clock::TarvoClockIo::ReferenceFrequency()
{
    return P().InputFrequency(P().ReferenceSource());
}

bool TarvoAFE_Ad9516Clock::TarvoClockIo::PllLocked()
{
    return P().IsLocked();
}

} // namespace Corvane

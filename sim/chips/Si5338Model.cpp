/*
 * Simulates a clock generator as byte registers whose writes drive a small lock state. A soft
 * reset starts the settling time and a changed PLL setting cancels the lock; nothing runs in the
 * background, since each lock query compares the current time with m_lockAt. Output frequencies
 * are worked out from the registers alone, whether or not the PLL is locked.
 */
#include "sim/chips/Si5338Model.h"

#include "clocks/Si5338Layout.h"
#include "support/TimeSource.h"

namespace Sim {

namespace {

using L = Corvane::Si5338Layout;

bool IsFcalResult(std::size_t index)
{
    return index >= L::FcalResult0 && index < L::FcalResult0 + L::FcalResults;
}

// Registers whose change (input set-up, loop filter, feedback ratio) loses the lock until the
// next soft reset.
bool IsPllSetting(std::size_t index)
{
    const std::size_t feedbackEnd = L::FeedbackMultisynth + L::MultisynthRegisters;
    return (index >= L::InputConfig && index <= L::FeedbackDividerReg) || index == L::KPhiReg ||
           index == L::PllReg || index == L::PiCalReg ||
           (index >= L::FeedbackMultisynth && index < feedbackEnd);
}

} // namespace

Si5338Model::Si5338Model() : Si5338Model(Config{}) {}

Si5338Model::Si5338Model(const Config& config) : m_config(config)
{
    m_registers[L::Revision] = 0x01;
    m_registers[L::DeviceCode] = 0x03;
    m_registers[L::PartNumber] = 0x8A;
}

// Expects m_mutex to be held already; Locked() takes it. A lost clock does not clear m_resetDone,
// so the lock comes back with the clock, without another soft reset.
bool Si5338Model::LockedLocked() const
{
    return m_resetDone && !m_neverLock && m_inputPresent && m_feedbackPresent &&
           L::PllEnable.Get(m_registers[L::PllReg]) == L::PllEnabled &&
           Corvane::TimeSource().NowNs() >= m_lockAt;
}

void Si5338Model::RegisterWritten(std::size_t index, std::uint8_t value)
{
    if (index == L::Status || IsFcalResult(index))
        return;
    if (index == L::SoftResetReg) {
        if (L::SoftResetBit.Get(value)) {
            ++m_softResets;
            m_resetDone = true;
            // Another soft reset restarts the settling time: with the default 10 ms, a second
            // reset 4 ms after the first moves the lock to 14 ms.
            m_lockAt = Corvane::TimeSource().NowNs() + m_config.lockTimeNs;
        }
        m_registers[index] = 0;
        return;
    }
    // Compared before the store below, while the old value is still there; rewriting the same
    // value keeps the lock.
    if (IsPllSetting(index) && m_registers[index] != value)
        m_resetDone = false;
    m_registers[index] = value;
}

std::uint8_t Si5338Model::RegisterRead(std::size_t index)
{
    if (index == L::Status)
        return static_cast<std::uint8_t>(L::InputLost.Put(!m_inputPresent) |
                                         L::FeedbackLost.Put(!m_feedbackPresent) |
                                         L::NotLocked.Put(!LockedLocked()));
    // The results appear with the soft reset, without waiting for lockTimeNs, and read 0 again
    // once a PLL setting changes.
    if (IsFcalResult(index))
        return m_resetDone ? m_config.fcal[index - L::FcalResult0] : 0;
    return m_registers[index];
}

double Si5338Model::MultisynthRatioLocked(std::size_t base) const
{
    const auto [p1, p2, p3] =
        L::UnpackMultisynth([this, base](unsigned k) { return m_registers[base + k]; });
    if (p3 == 0)
        return 0.0;
    return (p1 + L::MultisynthOffset + static_cast<double>(p2) / p3) / L::MultisynthScale;
}

double Si5338Model::VcoLocked() const
{
    return m_config.pfdHz * MultisynthRatioLocked(L::FeedbackMultisynth);
}

double Si5338Model::VcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoLocked();
}

double Si5338Model::OutputFrequency(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    if (output >= L::Outputs)
        return 0.0;
    const std::uint8_t config = m_registers[L::OutputConfig + output];
    if (L::DriverPowerDown.Get(config) || L::MultisynthPowerDown.Get(config) ||
        L::DividerSource.Get(config) != L::OwnMultisynth ||
        L::OutputDisable(output).Get(m_registers[L::OutputEnable]))
        return 0.0;
    const double ms = MultisynthRatioLocked(L::OutputMultisynthOf(output));
    // A zero p3 gives ratio 0, which must not reach the division below.
    if (ms == 0.0)
        return 0.0;
    // With pfdHz at 10 MHz, a feedback ratio of 250 gives a 2.5 GHz VCO; an output ratio of 25 and
    // R code 1 (divide by 2) then give 50 MHz.
    const std::uint32_t r = 1u << L::RDividerCode.Get(config);
    return VcoLocked() / ms / r;
}

bool Si5338Model::Locked() const
{
    std::lock_guard hold(m_mutex);
    return LockedLocked();
}

int Si5338Model::SoftResets() const
{
    std::lock_guard hold(m_mutex);
    return m_softResets;
}

void Si5338Model::SetInputClockPresent(bool on)
{
    std::lock_guard hold(m_mutex);
    m_inputPresent = on;
}

void Si5338Model::SetFeedbackClockPresent(bool on)
{
    std::lock_guard hold(m_mutex);
    m_feedbackPresent = on;
}

void Si5338Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
}

} // namespace Sim

/*
 * Keeps register words behind a mutex for two simulated blocks: the front end and the ADC
 * calibrator. A front-end write stores the word, compares it with the old value and calls any hook
 * concerned once the lock is released. The calibrator notes when a start came and works out
 * completion at each read, so it needs no timer or thread. A hook hears only writes made after it
 * was installed; nothing is replayed.
 */
#include "sim/board/FrontEndModel.h"

#include "board/frontend/FrontEndLayout.h"
#include "support/TimeSource.h"

namespace Sim {

using Corvane::AdcCalibratorLayout;
using Corvane::FrontEndLayout;

std::uint32_t FrontEndModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    return index < Words ? m_words[index] : 0;
}

void FrontEndModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index >= Words)
        return;
    // Hooks are copied under the lock and run after it, because a hook that calls Word or
    // InputRunning takes the same non-recursive mutex and would otherwise deadlock.
    std::function<void(bool)> hook;
    std::function<void()> trigger;
    std::function<void(std::uint32_t)> config;
    bool run = false;
    {
        std::lock_guard hold(m_lock);
        const std::uint32_t before = m_words[index];
        m_words[index] = value;
        constexpr std::uint32_t inputBit = 1u << FrontEndLayout::InputBit;
        // Layout constants count from the logic window, index from this block, hence the
        // subtraction of First. Rewriting the same run bit calls nothing.
        if (index == FrontEndLayout::Engine - FrontEndLayout::First &&
            ((before ^ value) & inputBit) != 0) {
            hook = m_hook;
            run = (value & inputBit) != 0;
        }
        // Only a rise counts, so the bit must be written clear before it can trigger again.
        if (index == FrontEndLayout::SoftwareTrigger - FrontEndLayout::First &&
            (value & ~before & inputBit) != 0)
            trigger = m_triggerHook;
        if (index == FrontEndLayout::AdcTriggerCfg - FrontEndLayout::First)
            config = m_configHook;
    }
    if (hook)
        hook(run);
    if (trigger)
        trigger();
    if (config)
        config(value);
}

std::uint32_t FrontEndModel::Word(std::uint32_t windowIndex) const
{
    std::lock_guard hold(m_lock);
    // An index below First wraps to a huge unsigned value, so the single bound check rejects both
    // ends.
    const std::uint32_t i = windowIndex - FrontEndLayout::First;
    return i < Words ? m_words[i] : 0;
}

bool FrontEndModel::InputRunning() const
{
    return (Word(FrontEndLayout::Engine) >> FrontEndLayout::InputBit) & 1u;
}

bool FrontEndModel::OutputRunning() const
{
    return (Word(FrontEndLayout::Engine) >> FrontEndLayout::OutputBit) & 1u;
}

void FrontEndModel::OnInputRun(std::function<void(bool)> hook)
{
    std::lock_guard hold(m_lock);
    m_hook = std::move(hook);
}

void FrontEndModel::OnInputTrigger(std::function<void()> hook)
{
    std::lock_guard hold(m_lock);
    m_triggerHook = std::move(hook);
}

void FrontEndModel::OnInputTriggerConfig(std::function<void(std::uint32_t)> hook)
{
    std::lock_guard hold(m_lock);
    m_configHook = std::move(hook);
}

AdcCalibratorModel::AdcCalibratorModel() : AdcCalibratorModel(Options{}) {}

AdcCalibratorModel::AdcCalibratorModel(const Options& options) : m_options(options) {}

std::uint32_t AdcCalibratorModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    if (index == 0) {
        // With the default delay, a read 999,999 ns after the start shows the bit clear, and one
        // at 1,000,000 ns shows it set.
        std::uint32_t value = m_control & ~(1u << AdcCalibratorLayout::DoneBit);
        const bool done = m_started && !m_options.neverDone &&
                          Corvane::TimeSource().NowNs() - m_startedAt >= m_options.doneAfterNs;
        return done ? value | (1u << AdcCalibratorLayout::DoneBit) : value;
    }
    return index < Words ? m_options.results[index - 1] : 0;
}

void AdcCalibratorModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index != 0)
        return; // results are read-only
    std::lock_guard hold(m_lock);
    constexpr std::uint32_t start = 1u << AdcCalibratorLayout::StartBit;
    // Holding the start bit set does not restart the timing. A new rise moves m_startedAt, so done
    // reads clear again until the delay has passed.
    if ((value & start) != 0 && (m_control & start) == 0) {
        m_started = true;
        m_startedAt = Corvane::TimeSource().NowNs();
        ++m_starts;
        m_startedMhz = AdcCalibratorLayout::ClockMhz.Get(value);
    }
    m_control = value & ~(1u << AdcCalibratorLayout::DoneBit);
}

void AdcCalibratorModel::SetNeverDone(bool on)
{
    std::lock_guard hold(m_lock);
    m_options.neverDone = on;
}

std::uint32_t AdcCalibratorModel::Starts() const
{
    std::lock_guard hold(m_lock);
    return m_starts;
}

std::uint32_t AdcCalibratorModel::StartedClockMhz() const
{
    std::lock_guard hold(m_lock);
    return m_startedMhz;
}

std::uint32_t AdcCalibratorModel::ClockMultiplier() const
{
    std::lock_guard hold(m_lock);
    return Corvane::SorvaAdcMode::CalibratedSamplesPerCycle(m_startedMhz);
}

} // namespace Sim

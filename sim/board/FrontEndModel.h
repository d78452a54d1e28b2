#pragma once

#include "board/frontend/FrontEndLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace Sim {

// Words 3-10 of the analog front end: clock control, test control, engine run and software
// trigger bits, external sync select, ADC channel enables, trigger configuration and
// decimation. Every word reads back what was written; the input engine's run bit is what
// starts the board's data, so a hook hears each change of it, another each rise of the input
// software trigger and a third each write of the input trigger configuration.
class FrontEndModel final : public BlockModel
{
public:
    static constexpr std::uint32_t Words = Corvane::FrontEndLayout::Words;
    static constexpr Window kWindow{
        SimulatedBoard::Second, Corvane::FrontEndLayout::Window + Corvane::FrontEndLayout::First,
        Words};

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // A word by its index within the logic window (3-10).
    std::uint32_t Word(std::uint32_t windowIndex) const;
    bool InputRunning() const;
    bool OutputRunning() const;
    // Called outside the lock with the new state of the input run bit when it changes.
    void OnInputRun(std::function<void(bool)> hook);
    // Called outside the lock each time the input software trigger bit goes from clear to set.
    void OnInputTrigger(std::function<void()> hook);
    // Called outside the lock with the input trigger configuration word at each write of it.
    void OnInputTriggerConfig(std::function<void(std::uint32_t)> hook);

private:
    mutable std::mutex m_lock; // guards m_words and the hooks
    std::uint32_t m_words[Words] = {};
    std::function<void(bool)> m_hook;
    std::function<void()> m_triggerHook;
    std::function<void(std::uint32_t)> m_configHook;
};

// The ADC SPI engine (words 16 and 17 of the front end) with the ADC's register file behind
// it; the engine is ready whenever it is idle.
class AdcSpiModel final : public SerialEngineModel
{
public:
    static constexpr Window kWindow{
        SimulatedBoard::Second,
        Corvane::FrontEndLayout::Window + Corvane::FrontEndLayout::AdcSpiWrite, 2};
    AdcSpiModel() : SerialEngineModel(Corvane::FrontEndLayout::AdcSpiEngine) { AttachChip(&adc); }
    ~AdcSpiModel() override { AttachChip(nullptr); }

    SerialRegisterChip adc;
};

// The ADC calibration control word and its four result words. A start pulse (the start bit
// set after it was clear) begins a calibration; the done bit (6) rises once the set time has
// passed on the time source in force. A board can be made never to finish. The clock field of
// the start sets the ADC up: above 1800 it takes a sample on both edges of its clock.
class AdcCalibratorModel final : public BlockModel
{
public:
    static constexpr std::uint32_t Words = Corvane::AdcCalibratorLayout::Words;
    static constexpr Window kWindow{
        SimulatedBoard::Second,
        Corvane::AdcCalibratorLayout::Window + Corvane::AdcCalibratorLayout::Control, Words};

    struct Options
    {
        std::int64_t doneAfterNs = 1'000'000;
        bool neverDone = false;
        std::uint32_t results[4] = {0x00100200, 0x00100200, 0x00100200, 0x00100200};
    };

    AdcCalibratorModel();
    explicit AdcCalibratorModel(const Options& options);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetNeverDone(bool on);
    std::uint32_t Starts() const;
    // The clock field (MHz) of the last start.
    std::uint32_t StartedClockMhz() const;
    // Samples the ADC takes a cycle of its clock, as the clock field of the last start sets it
    // up (Corvane::SorvaAdcMode).
    std::uint32_t ClockMultiplier() const;

private:
    mutable std::mutex m_lock; // guards everything below
    Options m_options;
    std::uint32_t m_control = 0;
    bool m_started = false;
    std::int64_t m_startedAt = 0;
    std::uint32_t m_starts = 0;
    std::uint32_t m_startedMhz = 0;
};

} // namespace Sim

#pragma once

#include "board/frontend/FrontEndLayout.h"
#include "board/identity/IdentityLayout.h"
#include "board/stream/PacketizerLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Sim {

// A block of plain read-back registers with their reset values: the packetizer and
// depacketizer configuration words, the digital I/O port, the PRI generators, the converters'
// calibration and the DAC's registers. Nothing but a power-up (Reset) changes what the host wrote.
class PlainRegistersModel final : public BlockModel
{
public:
    explicit PlainRegistersModel(std::vector<std::uint32_t> resetValues);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // Called, outside the model's lock, after each store with its word's index and value. Set
    // up before the board is used.
    void OnWrite(std::function<void(std::uint32_t index, std::uint32_t value)> written);
    // Back to the reset values.
    void Reset();
    std::uint32_t Word(std::uint32_t index) const;
    std::uint32_t Words() const { return std::uint32_t(m_reset.size()); }

    // The board's blocks: Ovra depacketizer (words 8-16 of window 0), Ovra packetizer
    // (window 3, words 0-35), VITA packetizer (window 7, words 32-79) and VITA depacketizer
    // (window 7, words 192-207), each from its first word.
    static std::vector<std::uint32_t> DepacketizerResetValues();
    static constexpr Window kDepacketizerWindow{SimulatedBoard::Second,
                                                Corvane::DepacketizerLayout::Window +
                                                    Corvane::DepacketizerLayout::Default,
                                                1 + Corvane::DepacketizerLayout::Streams};
    static constexpr Window kPacketizerWindow{SimulatedBoard::Second,
                                              Corvane::PacketizerLayout::Window,
                                              Corvane::PacketizerLayout::Words};
    static constexpr Window kVitaPacketizerWindow{
        SimulatedBoard::Second,
        Corvane::VitaPacketizerLayout::Window + Corvane::VitaPacketizerLayout::Timestamp,
        Corvane::VitaPacketizerLayout::FirstStreamId + Corvane::VitaPacketizerLayout::Streams -
            Corvane::VitaPacketizerLayout::Timestamp};
    static constexpr Window kVitaDepacketizerWindow{
        SimulatedBoard::Second,
        Corvane::VitaPacketizerLayout::Window +
            Corvane::VitaPacketizerLayout::FirstDepacketizerStreamId,
        Corvane::VitaPacketizerLayout::Streams};
    static std::vector<std::uint32_t> PacketizerResetValues();
    static std::vector<std::uint32_t> VitaPacketizerResetValues();
    static std::vector<std::uint32_t> VitaDepacketizerResetValues();
    // Read-back registers that power up as 0: the digital I/O port, the front end's PRI generators,
    // the ADC's calibration, the DAC's common, latency and calibration words.
    static std::vector<std::uint32_t> Zeros(std::uint32_t words)
    {
        return std::vector<std::uint32_t>(words, 0);
    }
    static constexpr Window kDigitalIoWindow{SimulatedBoard::Second,
                                             Corvane::DigitalIoLayout::Window +
                                                 Corvane::DigitalIoLayout::DataLow,
                                             Corvane::DigitalIoLayout::ConfigHigh + 1};
    static constexpr std::uint32_t kW7 = Corvane::FrontEndLayout::Window;
    static constexpr Window kInputPriWindow{SimulatedBoard::Second, kW7 + Corvane::PriLayout::Input,
                                            Corvane::PriLayout::Words};
    static constexpr Window kAdcCalibrationWindow{SimulatedBoard::Second,
                                                  kW7 + Corvane::FrontEndLayout::AdcGain,
                                                  2 * Corvane::FrontEndLayout::Channels};
    static constexpr Window kDacCommonWindow{
        SimulatedBoard::Second, kW7 + Corvane::FrontEndLayout::DacEnable,
        Corvane::FrontEndLayout::DacRateIncrement + 1 - Corvane::FrontEndLayout::DacEnable};
    static constexpr Window kOutputPriWindow{
        SimulatedBoard::Second, kW7 + Corvane::PriLayout::Output, Corvane::PriLayout::Words};
    static constexpr Window kDacLatencyWindow{SimulatedBoard::Second,
                                              kW7 + Corvane::FrontEndLayout::DacLatency,
                                              Corvane::FrontEndLayout::DacLatencyRegisters};
    static constexpr Window kDacCalibrationWindow{SimulatedBoard::Second,
                                                  kW7 + Corvane::FrontEndLayout::DacGain,
                                                  2 * Corvane::FrontEndLayout::Channels};

private:
    const std::vector<std::uint32_t> m_reset;
    mutable std::mutex m_lock; // guards m_words
    std::vector<std::uint32_t> m_words;
    std::function<void(std::uint32_t, std::uint32_t)> m_written;
};

} // namespace Sim

#pragma once

#include "board/StreamConfigLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// A block of plain read-back registers with their reset values: the packetizer and
// depacketizer configuration words. Nothing but a power-up (Reset) changes what the host wrote.
class PlainRegistersModel final : public BlockModel
{
public:
    explicit PlainRegistersModel(std::vector<std::uint32_t> resetValues);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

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

private:
    const std::vector<std::uint32_t> m_reset;
    mutable std::mutex m_lock; // guards m_words
    std::vector<std::uint32_t> m_words;
};

} // namespace Sim

#pragma once

#include "board/stream/PatternModeLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace Sim {

// The DAC pattern logic: its mode word (word 7 of window 0) and the command packets the host
// sends it through the outgoing ring. The status field reads 1 while playback is on; a self
// test (test control 1) reports the configured number of errors in the test-error field.
class PatternModeModel final : public BlockModel
{
public:
    static constexpr std::uint32_t Words = 1;
    static constexpr Window kWindow{
        SimulatedBoard::Second,
        Corvane::PatternModeLayout::Window + Corvane::PatternModeLayout::Mode, Words};

    // One command as the board reads it.
    struct Command
    {
        std::uint32_t streamId = 0; // without the command flag (0x8000)
        std::uint32_t length = 0;   // in units
        std::uint32_t start = 0;    // in units
        std::uint32_t code = 0;
        bool bit16 = false;
        bool bit17 = false;
        bool flag = false;
        std::uint32_t parameter = 0;
        bool operator==(const Command&) const = default;
    };
    // A host packet of pattern commands: one single command (peripheral id with bit 7) or a
    // set of VITA command packets.
    struct Packet
    {
        std::uint32_t peripheralId = 0;
        bool single = false;
        std::vector<Command> commands;
    };

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetTestErrors(std::uint32_t errors);
    bool PlaybackOn() const;

    // The packet's commands, or nothing when a word is not as the board expects it (size
    // fields, VITA header constants, command flag of the stream id, trailer).
    static std::optional<Packet> Decode(const std::vector<std::uint32_t>& words);
    // Decodes and keeps a packet taken from the outgoing ring; false for a malformed one.
    bool Consume(const std::vector<std::uint32_t>& words);
    std::vector<Packet> Received() const;
    std::uint32_t Rejected() const;

private:
    mutable std::mutex m_lock; // guards everything below
    std::uint32_t m_word = 0;
    std::uint32_t m_testErrors = 0;
    std::vector<Packet> m_received;
    std::uint32_t m_rejected = 0;
};

} // namespace Sim

#pragma once

#include "sim/SimulatedBoard.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Sim {

// The register block of a multi-channel bus-master board on a simulated board: eight channels
// per direction selected through a selector word, credit add and read-back, and the board's
// queues of notifications, alerts and external-interrupt words, which tests fill.
class SimulatedMcbmBoard
{
public:
    enum Direction { Incoming = 0, Outgoing = 1 };

    struct Channel
    {
        std::uint32_t addressLow = 0;
        std::uint32_t addressHigh = 0; // bus address bits 32-35
        std::uint32_t sizeBytes = 0;
        std::uint32_t notifySize = 0;
        std::uint32_t credits = 0;

        std::uint64_t BusAddress() const
        {
            return std::uint64_t{addressHigh & 0xFu} << 32 | addressLow;
        }
    };

    explicit SimulatedMcbmBoard(const SimulatedBoard::Config& config);
    ~SimulatedMcbmBoard();
    SimulatedMcbmBoard(const SimulatedMcbmBoard&) = delete;
    SimulatedMcbmBoard& operator=(const SimulatedMcbmBoard&) = delete;

    SimulatedBoard& Board() { return m_board; }
    const SimulatedBoard& Board() const { return m_board; }

    Channel ChannelState(Direction direction, int channel) const;
    // Credits the board has used up (as if it had filled or drained that many words).
    void ConsumeCredits(Direction direction, int channel, std::uint32_t words);

    void PostNotification(Direction direction, std::uint32_t word);
    void PostAlert(const std::vector<std::uint32_t>& words);
    void PostExternalInterrupt(std::uint32_t word);
    // Words still queued in the board.
    std::size_t QueuedNotifications(Direction direction) const;
    std::size_t QueuedAlertWords() const;

    struct State;

private:
    SimulatedBoard m_board;
    std::shared_ptr<State> m_state;
};

} // namespace Sim

#pragma once

#include "device/McbmLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Sim {

// The multi-channel bus-master block (McbmLayout): eight channels per direction selected through
// a selector word, credit add and read-back, and the board's queues of notifications, alerts
// and external-interrupt words, which tests fill.
class McbmModel final : public BlockModel
{
public:
    using Layout = CorvaneKernel::McbmLayout;
    static constexpr Window kWindow{SimulatedBoard::First, 0, Layout::Words};

    enum Direction { Incoming = 0, Outgoing = 1 };

    struct Channel
    {
        std::uint32_t addressLow = 0;
        std::uint32_t addressHigh = 0;
        std::uint32_t sizeBytes = 0;
        std::uint32_t notifySize = 0;
        std::uint32_t credits = 0;

        std::uint64_t BusAddress() const
        {
            return std::uint64_t{Layout::AddressHigh.Get(addressHigh)} << 32 | addressLow;
        }
    };

    void Attach(SimulatedBoard& board, const Window& window) override;
    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    Channel ChannelState(Direction direction, int channel) const;
    // Credits the board has used up (as if it had filled or drained that many words).
    void ConsumeCredits(Direction direction, int channel, std::uint32_t words);

    void PostNotification(Direction direction, std::uint32_t word);
    void PostAlert(const std::vector<std::uint32_t>& words);
    void PostExternalInterrupt(std::uint32_t word);
    // Words still queued in the board.
    std::size_t QueuedNotifications(Direction direction) const;
    std::size_t QueuedAlertWords() const;

private:
    struct Side
    {
        std::uint32_t selected = 0;
        std::array<Channel, 8> channels{};
        std::deque<std::uint32_t> notifications;
    };

    Channel& Selected(Direction direction);
    bool ChannelWrite(Direction direction, std::uint32_t offset, std::uint32_t value);
    bool ChannelRead(Direction direction, std::uint32_t offset, std::uint32_t& value);
    std::uint32_t NextAlertWord();

    SimulatedBoard* m_board = nullptr;
    Window m_window;
    mutable std::mutex m_lock; // guards everything below
    Side m_sides[2];
    std::deque<std::vector<std::uint32_t>> m_alerts;
    std::size_t m_alertWordsTaken = 0;
    std::deque<std::uint32_t> m_externalInts;
};

} // namespace Sim

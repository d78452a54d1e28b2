#pragma once

#include "board/stream/AlertLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "streaming/OvraHeaderLayout.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Sim {

// The alert system words (enable, control, software alert, force). While alerts are on
// (control bit 0), each condition whose enable bit is set produces one Ovra alert packet:
// peripheral id 0xFF, an Ovra header, 32 payload words (word 0 the alert bits, word 1 the
// time stamp, word b + 4 the data of the alert with bit b). Conditions: a software alert write,
// a force pulse, a temperature warning, a trigger and a time-stamp rollover. Packets go to the
// sink, which hands them to the packet engine like any other packet.
class AlertModel final : public BlockModel
{
public:
    using Packet = std::vector<std::uint32_t>;
    static constexpr std::uint32_t Words = Corvane::AlertLayout::Words;
    static constexpr Window kWindow{SimulatedBoard::Second, Corvane::AlertLayout::Window, Words};
    static constexpr std::uint32_t HeaderWords = Corvane::OvraHeaderLayout::HeaderWords;

    AlertModel() = default;

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetSink(std::function<void(Packet)> sink);
    // Conditions raised by the rest of the board.
    void TemperatureWarning(int degrees);
    // `direction`: 1 input, 2 output, 3 both.
    void Trigger(std::uint32_t direction);
    void Rollover();
    void SetTimestamp(std::uint32_t seconds);
    // Where each alert reads its time stamp (the board's time-stamp word); called outside the
    // model's lock. Without one, the value SetTimestamp gave.
    void SetTimestampSource(std::function<std::uint32_t()> seconds);

    std::uint32_t RolloverResets() const;
    std::uint64_t PacketsSent() const;

private:
    void Raise(int bit, std::uint32_t data);

    mutable std::mutex m_lock; // guards the fields; the sink is called outside it
    std::uint32_t m_enable = 0;
    std::uint32_t m_control = 0;
    std::uint32_t m_software = 0;
    std::uint32_t m_force = 0;
    std::uint32_t m_timestamp = 0;
    std::uint32_t m_rolloverResets = 0;
    std::uint64_t m_sent = 0;
    std::function<void(Packet)> m_sink;
    std::function<std::uint32_t()> m_timestampSource; // set up before the board is used
};

} // namespace Sim

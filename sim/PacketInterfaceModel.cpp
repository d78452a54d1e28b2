#include "sim/PacketInterfaceModel.h"

#include <atomic>
#include <mutex>

namespace Sim {

struct PacketInterfaceModel::State
{
    Options options;
    std::atomic<std::uint32_t> control{0};
    std::atomic<std::uint64_t> resetPulses{0};
    std::atomic<std::uint64_t> interfaceResets{0};
    std::atomic<std::uint64_t> stopRequests{0};
    std::atomic<bool> acknowledgeStop{true};
    bool interfaceWasCleared = false; // only touched by the writing thread
    std::atomic<std::uint32_t> timer1{0};
    std::atomic<std::uint32_t> timer2{0};
    std::mutex hookLock;
    std::function<void(std::uint32_t, std::uint32_t)> hook;

    void Written(std::uint32_t after)
    {
        const std::uint32_t before = control.exchange(after);
        const std::uint32_t falling = before & ~after;
        const std::uint32_t rising = after & ~before;
        if (falling & kResetBit)
            ++resetPulses;
        if (falling & kInterfaceEnableBit)
            interfaceWasCleared = true;
        if ((rising & kInterfaceEnableBit) && interfaceWasCleared) {
            interfaceWasCleared = false;
            ++interfaceResets;
        }
        if (rising & kStopRequestBit)
            ++stopRequests;
        std::function<void(std::uint32_t, std::uint32_t)> h;
        {
            std::lock_guard hold(hookLock);
            h = hook;
        }
        if (h)
            h(before, after);
    }

    std::uint32_t Status() const
    {
        std::uint32_t word = (options.lanes & 0x3Fu) << 24;
        if (options.bus64)
            word |= 1u << 0;
        if (options.clock66)
            word |= 1u << 6;
        if (acknowledgeStop && (control & kStopRequestBit))
            word |= kStopAcknowledgeBit;
        return word;
    }
};

PacketInterfaceModel::PacketInterfaceModel(SimulatedBoard& board)
    : PacketInterfaceModel(board, Options{}, Layout{})
{
}

PacketInterfaceModel::PacketInterfaceModel(SimulatedBoard& board, const Options& options)
    : PacketInterfaceModel(board, options, Layout{})
{
}

PacketInterfaceModel::PacketInterfaceModel(SimulatedBoard& board, const Options& options,
                                           const Layout& layout)
    : m_state(std::make_shared<State>())
{
    m_state->options = options;
    m_state->acknowledgeStop = options.acknowledgeStop;
    // The hooks hold the state, so they stay valid whichever of board and model goes first.
    std::shared_ptr<State> state = m_state;
    const auto first = SimulatedBoard::First;
    board.OnWrite(first, layout.control, [state](std::uint32_t value) { state->Written(value); });
    board.OnRead(first, layout.status, [state] { return state->Status(); });
    board.OnRead(first, layout.link, [state] { return state->options.gen2 ? 7u << 21 : 1u << 21; });
    // Free-running 20-bit timers.
    board.OnRead(first, layout.timer1, [state] { return ++state->timer1 & 0xFFFFFu; });
    board.OnRead(first, layout.timer2, [state] { return (state->timer2 += 3) & 0xFFFFFu; });
}

PacketInterfaceModel::~PacketInterfaceModel() = default;

std::uint32_t PacketInterfaceModel::Control() const
{
    return m_state->control;
}
std::uint64_t PacketInterfaceModel::ResetPulses() const
{
    return m_state->resetPulses;
}
std::uint64_t PacketInterfaceModel::InterfaceResets() const
{
    return m_state->interfaceResets;
}
std::uint64_t PacketInterfaceModel::StopRequests() const
{
    return m_state->stopRequests;
}
bool PacketInterfaceModel::EngineRunning() const
{
    return m_state->control & kEngineRunBit;
}
bool PacketInterfaceModel::InterfaceEnabled() const
{
    return m_state->control & kInterfaceEnableBit;
}

void PacketInterfaceModel::SetAcknowledgeStop(bool on)
{
    m_state->acknowledgeStop = on;
}

void PacketInterfaceModel::OnControlChange(
    std::function<void(std::uint32_t before, std::uint32_t after)> hook)
{
    std::lock_guard hold(m_state->hookLock);
    m_state->hook = std::move(hook);
}

} // namespace Sim

#pragma once

#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "streaming/PacketInterfaceLayout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Sim {

// The packet interface of a simulated packet board's PCI register space: link control, PCI
// control and PCI status (PacketInterfaceLayout). Control writes are seen one by one (reset
// pulses, interface enable, engine run, stop request); status and link read live.
class PacketInterfaceModel final : public BlockModel
{
public:
    using Layout = Corvane::PacketInterfaceLayout;
    // From link control to status; the words between read back what was stored.
    static constexpr Window kWindow{SimulatedBoard::First, Layout::LinkControl,
                                    Layout::Status - Layout::LinkControl + 1};

    struct Options
    {
        std::uint32_t lanes = 4; // PCI Express lanes in the status word
        bool bus64 = true;
        bool clock66 = false;
        bool gen2 = true;            // second-generation link
        bool acknowledgeStop = true; // the status word acknowledges a stop request
    };

    PacketInterfaceModel() : PacketInterfaceModel(Options{}) {}
    explicit PacketInterfaceModel(const Options& options);

    void Attach(SimulatedBoard& board, const Window& window) override;
    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // The last word written to the control register.
    std::uint32_t Control() const { return m_control; }
    // Completed reset pulses (reset bit set, then cleared).
    std::uint64_t ResetPulses() const { return m_resetPulses; }
    // Packet-interface resets (enable bit cleared, then set again).
    std::uint64_t InterfaceResets() const { return m_interfaceResets; }
    // Writes that set the stop request.
    std::uint64_t StopRequests() const { return m_stopRequests; }
    bool EngineRunning() const { return m_control & (1u << Layout::EngineRunBit); }
    bool InterfaceEnabled() const { return m_control & (1u << Layout::InterfaceEnableBit); }

    // A board that never acknowledges a stop request.
    void SetAcknowledgeStop(bool on) { m_acknowledgeStop = on; }
    // Called after every control write with the previous and the new word, on the writing
    // thread; a packet engine follows enable and run through it.
    void OnControlChange(std::function<void(std::uint32_t before, std::uint32_t after)> hook);

private:
    void ControlWritten(std::uint32_t after);
    std::uint32_t Status() const;

    SimulatedBoard* m_board = nullptr;
    Window m_window;
    Options m_options;
    std::atomic<std::uint32_t> m_control{0};
    std::atomic<std::uint64_t> m_resetPulses{0};
    std::atomic<std::uint64_t> m_interfaceResets{0};
    std::atomic<std::uint64_t> m_stopRequests{0};
    std::atomic<bool> m_acknowledgeStop{true};
    bool m_interfaceWasCleared = false; // only touched by the writing thread
    std::mutex m_hookLock;              // guards m_hook
    std::function<void(std::uint32_t, std::uint32_t)> m_hook;
};

// One free-running packet timer: its one word counts up by `step` at every read.
class PacketTimerModel final : public BlockModel
{
public:
    using Layout = Corvane::PacketInterfaceLayout;
    static constexpr Window kTimer1Window{SimulatedBoard::First, Layout::Timer1, 1};
    static constexpr Window kTimer2Window{SimulatedBoard::First, Layout::Timer2, 1};

    explicit PacketTimerModel(std::uint32_t step) : m_step(step) {}
    // The two timers of a packet board, which count at different rates.
    static std::unique_ptr<PacketTimerModel> Timer1()
    {
        return std::make_unique<PacketTimerModel>(1);
    }
    static std::unique_ptr<PacketTimerModel> Timer2()
    {
        return std::make_unique<PacketTimerModel>(3);
    }

    std::uint32_t Read(std::uint32_t) override
    {
        return Layout::TimerCount.Get(m_count.fetch_add(m_step) + m_step);
    }
    void Write(std::uint32_t, std::uint32_t) override {}

private:
    std::uint32_t m_step;
    std::atomic<std::uint32_t> m_count{0};
};

// The packet interface and its two timers, as a packet board carries them.
PacketInterfaceModel& AttachPacketInterface(SimulatedBoard& board,
                                            const PacketInterfaceModel::Options& options = {});

} // namespace Sim

#pragma once

#include "sim/SimulatedBoard.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Sim {

// The packet-interface words of a simulated packet board's first region: PCI control, PCI
// status, link control and the two packet timers. Control writes are seen one by one (reset
// pulses, interface enable, engine run, stop request); status, link and timers read live.
class PacketInterfaceModel
{
public:
    // Word indexes in the first region.
    struct Layout
    {
        std::uint32_t control = 0x19400;
        std::uint32_t status = 0x19800;
        std::uint32_t timer1 = 0x17400;
        std::uint32_t timer2 = 0x16C00;
        std::uint32_t link = 0x18000;
    };

    struct Options
    {
        std::uint32_t lanes = 4;     // status bits 24-29
        bool bus64 = true;           // status bit 0
        bool clock66 = false;        // status bit 6
        bool gen2 = true;            // link control bits 21-23
        bool acknowledgeStop = true; // status bit 7 follows control bit 11
    };

    // Control bits the model reacts to.
    static constexpr std::uint32_t kResetBit = 1u << 0;
    static constexpr std::uint32_t kInterfaceEnableBit = 1u << 3;
    static constexpr std::uint32_t kEngineRunBit = 1u << 4;
    static constexpr std::uint32_t kStopRequestBit = 1u << 11;
    static constexpr std::uint32_t kStopAcknowledgeBit = 1u << 7;

    explicit PacketInterfaceModel(SimulatedBoard& board);
    PacketInterfaceModel(SimulatedBoard& board, const Options& options);
    PacketInterfaceModel(SimulatedBoard& board, const Options& options, const Layout& layout);
    ~PacketInterfaceModel();
    PacketInterfaceModel(const PacketInterfaceModel&) = delete;
    PacketInterfaceModel& operator=(const PacketInterfaceModel&) = delete;

    // The last word written to the control register.
    std::uint32_t Control() const;
    // Completed reset pulses (bit 0 set, then cleared).
    std::uint64_t ResetPulses() const;
    // Packet-interface resets (bit 3 cleared, then set again).
    std::uint64_t InterfaceResets() const;
    // Writes that set the stop request.
    std::uint64_t StopRequests() const;
    bool EngineRunning() const;
    bool InterfaceEnabled() const;

    // A board that never acknowledges a stop request.
    void SetAcknowledgeStop(bool on);
    // Called after every control write with the previous and the new word, on the writing
    // thread; a packet engine follows enable and run through it.
    void OnControlChange(std::function<void(std::uint32_t before, std::uint32_t after)> hook);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Sim

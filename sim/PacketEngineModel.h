#pragma once

#include "sim/BlockModel.h"
#include "sim/DmaMemory.h"
#include "sim/PacketInterfaceModel.h"
#include "sim/SimulatedBoard.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/PacketDeviceMapLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Sim {

// The packet engine of a simulated packet board, on the interrupt and credit words of its PCI
// register space (PacketDeviceMapLayout; the bus-master words lie in its window too). It takes
// its ring addresses and sizes from the bus-master words when the engine starts running, resets
// its ring positions and credit counters when the packet interface is disabled and enabled, and
// adds every credit written to the credit queue word to its counter for that channel.
//
// Received side: it writes Ovra packets into the incoming ring, never more words than its
// receive credit (it waits for credit when short), each packet whole before it posts the
// interrupt word that counts it (at most 63 packets a word, only while the incoming interrupt
// is enabled). Packet n carries n in header words 1 and 2, and data word i holds
// PatternWord(n, i). A board with its own data path (SetDataPath) sends that path's packets
// instead, as they fall due, credited and reported alike. Transmit side: it consumes the host's
// packets from the outgoing ring as transmit credit covers them and reports them with
// transmit-credit interrupt words.
class PacketEngineModel final : public BlockModel
{
public:
    using Layout = Corvane::PacketDeviceMapLayout;
    static constexpr std::uint32_t kHeaderWords = Corvane::OvraHeaderLayout::HeaderWords;
    // From interrupt enable to receive credit status; the packet timers lie inside it.
    static constexpr Window kWindow{SimulatedBoard::First, Layout::InterruptEnable,
                                    Layout::ReceiveCreditStatus - Layout::InterruptEnable + 1};
    // What the board sends.
    struct Source
    {
        std::vector<std::uint32_t> sizes{64}; // packet sizes in words, header included; cycled
        std::uint32_t peripheralId = 0;
        std::uint64_t packets = 0; // packets to send in all; 0: without end
        std::uint32_t batch = 8;   // packets counted by one interrupt word, 1 to 63
        // Only the header words are written per packet; data words keep what the ring was
        // filled with once. With polling, the board looks for credit every so many
        // microseconds instead of being woken by each credit write. Both make the board cheap
        // for the host, so that a benchmark measures the host.
        bool headersOnly = false;
        std::uint32_t pollMicroseconds = 0;
    };

    struct Statistics
    {
        std::uint64_t produced = 0;       // packets written into the incoming ring
        std::uint64_t interruptWords = 0; // words posted for them
        std::uint64_t receiveCredit = 0;  // words the board may still write
        std::uint64_t consumed = 0;       // packets taken from the outgoing ring
        std::uint64_t transmitCredit = 0;
        std::uint64_t ringWraps = 0;      // packets that ran over the incoming ring's end
        std::uint64_t waitsForCredit = 0; // times the board found its credit short
        std::uint64_t incomingWords = 0;  // ring sizes latched at the last run
        std::uint64_t outgoingWords = 0;
        // The most receive credit ever held beyond the incoming ring's size: a host that
        // credits words it never received makes it non-zero. A healthy host leaves it 0.
        std::uint64_t creditAboveRing = 0;
        // Packets being written into the incoming ring now, not yet counted as produced.
        int writesInFlight = 0;
        bool running = false;
    };

    // A board's own data path in place of the Source: it says when its next packet is due and
    // writes it. The engine's worker calls NextPacket holding the engine's lock (a data path must
    // not call into the engine while it holds a lock of its own) and WritePacket without it.
    class DataPath
    {
    public:
        struct Due
        {
            std::uint32_t words = 0; // the next packet's size, header included; 0: none is due
            std::uint64_t token = 0; // names that packet for WritePacket
            std::int64_t waitNs = 0; // with none due: look again after that long; 0: when woken
        };
        virtual ~DataPath() = default;
        // Called once by SetDataPath: `wake` makes the engine look again (never call it while
        // holding a lock the data path takes in NextPacket).
        virtual void Connect(std::function<void()> wake) = 0;
        virtual Due NextPacket() = 0;
        // Writes the packet `due` names into `ring` from word `at` on (wrapping at `ringSize`)
        // and counts it as sent; false, writing nothing, when the data path changed since.
        virtual bool WritePacket(const Due& due, std::uint32_t* ring, std::uint64_t ringSize,
                                 std::uint64_t at) = 0;
        // The data-path reset: sequence numbers and production start again. Called with the
        // engine's lock held: it must not wake the engine.
        virtual void ResetDataPath() = 0;
    };

    // Follows `interface`, which must outlive it (on a board: attached before it).
    PacketEngineModel(PacketInterfaceModel& interface, DmaMemory& dma);
    ~PacketEngineModel() override;
    PacketEngineModel(const PacketEngineModel&) = delete;
    PacketEngineModel& operator=(const PacketEngineModel&) = delete;

    // Starts the board's side on the board it is put on.
    void Attach(SimulatedBoard& board, const Window& window) override;
    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // Replaces what is sent from the next packet on; the count of packets starts again. The
    // Source takes over from a data path.
    void SetSource(const Source& source);
    // Data come from `path` from the next packet on; null gives them back to the Source.
    void SetDataPath(std::shared_ptr<DataPath> path);
    // Queues one of the board's own packets (an alert packet, header included) to go before
    // the next data packet, credited like any packet; at most kMaxExtraPackets wait.
    static constexpr std::size_t kMaxExtraPackets = 1024;
    void SendPacket(std::vector<std::uint32_t> words);
    // The application reset of the board logic: packet production and sequence numbers start
    // again (the data path's too); rings, credit and configuration stay. A reset pulse of the
    // packet interface (control bit 0) or a change of its enable bit (bit 3) resets the data
    // path as well.
    void ResetDataPath();
    // The checkable content of data word `index` of packet `sequence`.
    static std::uint32_t PatternWord(std::uint64_t sequence, std::uint32_t index);

    // Faults. A stalled board sends nothing until released.
    void SetStall(bool stall);
    // Packet `sequence` carries `field` as its size field while it takes its real size in
    // the ring.
    void CorruptSize(std::uint64_t sequence, std::uint32_t field);

    Statistics Stats() const;
    // Packets taken from the outgoing ring, oldest first, each with all its words.
    std::vector<std::vector<std::uint32_t>> Transmitted() const;
    // The sequence number of the next packet.
    std::uint64_t NextSequence() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Sim

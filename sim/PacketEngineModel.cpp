#include "sim/PacketEngineModel.h"

#include "device/BusMasterLayout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace Sim {

namespace {

using Layout = Corvane::PacketDeviceMapLayout;
using BusMaster = CorvaneKernel::BusMasterLayout;
using Corvane::Bit;

// The engine follows the packet interface's control word.
using Control = Corvane::PacketInterfaceLayout;
constexpr std::uint32_t kInterfaceEnableBit = 1u << Control::InterfaceEnableBit;
constexpr std::uint32_t kEngineRunBit = 1u << Control::EngineRunBit;
constexpr std::uint32_t kStopRequestBit = 1u << Control::StopRequestBit;
constexpr std::uint32_t kResetBit = 1u << Control::ResetBit;
// Packets one interrupt word counts at most.
constexpr std::uint32_t kMaxCount = Layout::IncomingCount.Get(Layout::IncomingCount.Mask());
static_assert(kMaxCount == Layout::TransmitCount.Get(Layout::TransmitCount.Mask()));

} // namespace

struct PacketEngineModel::State
{
    SimulatedBoard* board = nullptr;
    Window window;
    DmaMemory* dma = nullptr;

    mutable std::mutex lock;
    std::condition_variable changed;
    // Packets being written into host memory outside the lock; the host's control writes wait
    // for them, so a ring is never written after the host stopped the engine and released it.
    int writesInFlight = 0;
    std::condition_variable written;

    void EndWrite()
    {
        if (--writesInFlight == 0)
            written.notify_all();
    }
    bool quit = false;
    std::atomic<bool> idle{false}; // the worker waits for a change
    // Credit written by the host and not yet taken in by the worker: a posted write, so the
    // writer never waits for the worker's lock.
    std::atomic<std::uint64_t> postedReceive{0};
    std::atomic<std::uint64_t> postedTransmit{0};

    // Control and interrupt-enable words as last written.
    std::uint32_t control = 0;
    std::uint32_t interruptEnable = 0;
    bool stall = false;

    // Rings latched at run, and the DMA unmap count they were found under: a later unmap may
    // have taken one away.
    std::uint64_t ringUnmaps = 0;
    std::uint32_t* inBase = nullptr;
    std::uint64_t inSize = 0;
    std::uint64_t inBus = 0;
    std::uint32_t* outBase = nullptr;
    std::uint64_t outSize = 0;
    std::uint64_t outBus = 0;

    std::uint64_t writeIndex = 0; // incoming: next word the board writes
    // Its register value, readable without the lock; set under the lock at each change.
    std::atomic<std::uint32_t> writePosition{0};
    std::uint64_t readIndex = 0; // outgoing: next word the board reads
    std::uint64_t receiveCredit = 0;
    std::uint64_t transmitCredit = 0;
    std::uint64_t unreportedData = 0;
    std::uint64_t unreportedTransmit = 0;
    std::uint64_t generation = 0;        // changes with every reset and latch
    std::uint32_t* filledRing = nullptr; // the ring filled once for header-only packets

    Source source;
    std::uint64_t sentOfSource = 0;
    std::size_t nextSize = 0;
    std::uint64_t sequence = 0;
    std::deque<std::vector<std::uint32_t>> extra; // the board's own packets, sent first
    std::map<std::uint64_t, std::uint32_t> corrupt;
    std::shared_ptr<DataPath> dataPath;
    std::int64_t pathWaitNs = 0; // with nothing due on the data path: the wait it asked for

    Statistics stats;
    std::vector<std::vector<std::uint32_t>> transmitted;
    std::thread worker;

    bool Running() const
    {
        return (control & kInterfaceEnableBit) && (control & kEngineRunBit) &&
               !(control & kStopRequestBit) && !stall;
    }

    void ResetPositions()
    {
        writeIndex = 0;
        PublishWritePosition();
        readIndex = 0;
        receiveCredit = 0;
        transmitCredit = 0;
        postedReceive.store(0);
        postedTransmit.store(0);
        unreportedData = 0;
        unreportedTransmit = 0;
        ++generation;
    }

    void Latch()
    {
        inBus = (std::uint64_t{Stored(BusMaster::IncomingBusHigh)} << 32) |
                Stored(BusMaster::IncomingBusLow);
        outBus = (std::uint64_t{Stored(BusMaster::OutgoingBusHigh)} << 32) |
                 Stored(BusMaster::OutgoingBusLow);
        // A ring the host's memory does not hold whole is no ring.
        ringUnmaps = dma->Unmaps();
        inSize = Stored(BusMaster::IncomingWords);
        outSize = Stored(BusMaster::OutgoingWords);
        inBase = static_cast<std::uint32_t*>(dma->HostRange(inBus, inSize * 4));
        outBase = static_cast<std::uint32_t*>(dma->HostRange(outBus, outSize * 4));
        ++generation;
        filledRing = nullptr;
        inSize = inBase != nullptr ? inSize : 0;
        outSize = outBase != nullptr ? outSize : 0;
        stats.incomingWords = inSize;
        stats.outgoingWords = outSize;
        writeIndex %= std::max<std::uint64_t>(inSize, 1);
        PublishWritePosition();
        readIndex %= std::max<std::uint64_t>(outSize, 1);
    }

    // Keeps the host's memory mapped while `hold` lives, so the rings can be written without the
    // lock; a ring the host freed since it was latched is dropped. Under the lock.
    void HoldRings(DmaMemory::MappingHold& hold)
    {
        hold = dma->HoldMappings();
        const std::uint64_t unmaps = dma->Unmaps();
        if (unmaps == ringUnmaps)
            return;
        ringUnmaps = unmaps;
        if (inBase != nullptr && dma->HostRange(inBus, inSize * 4) != inBase) {
            inBase = nullptr;
            inSize = 0;
            stats.incomingWords = 0;
            filledRing = nullptr;
            ++generation;
        }
        if (outBase != nullptr && dma->HostRange(outBus, outSize * 4) != outBase) {
            outBase = nullptr;
            outSize = 0;
            stats.outgoingWords = 0;
        }
    }

    // A word of the window as the host last stored it.
    std::uint32_t Stored(std::uint32_t word) const
    {
        return board->Word(static_cast<SimulatedBoard::Region>(window.region), word);
    }

    void ControlWritten(std::uint32_t before, std::uint32_t after)
    {
        {
            std::unique_lock hold(lock);
            written.wait(hold, [this] { return writesInFlight == 0; });
            control = after;
            const std::uint32_t toggled = before ^ after;
            if (toggled & kInterfaceEnableBit)
                ResetPositions();
            if ((after & ~before) & kEngineRunBit)
                Latch();
            if (dataPath && (((after & ~before) & kResetBit) || (toggled & kInterfaceEnableBit)))
                dataPath->ResetDataPath();
            stats.running = Running();
        }
        changed.notify_all();
    }

    void CreditWritten(std::uint32_t value)
    {
        bool wake;
        {
            const std::uint64_t words = Layout::CreditWords.Get(value);
            const std::uint32_t channel = Layout::CreditChannel.Get(value);
            if (channel == Layout::ReceiveChannel)
                postedReceive.fetch_add(words);
            else if (channel == Layout::TransmitChannel)
                postedTransmit.fetch_add(words);
            wake = idle.load();
        }
        // A posted write on a real bus: the writer only pays for waking a waiting board. The
        // lock is passed so that a worker about to wait has either seen the credit or waits.
        if (wake) {
            {
                std::lock_guard hold(lock);
            }
            changed.notify_all();
        }
    }

    // Takes in the posted credit; under the lock. The worker takes in receive credit only where
    // it produces next, or it could go to sleep over credit it took in and did not use.
    void TakePostedCredit()
    {
        TakePostedReceiveCredit();
        TakePostedTransmitCredit();
    }

    void TakePostedReceiveCredit()
    {
        if (const std::uint64_t words = postedReceive.exchange(0); words != 0) {
            receiveCredit += words;
            // The host only returns words it received: never more than the ring holds.
            const std::uint64_t ring = Stored(BusMaster::IncomingWords);
            if (ring != 0 && receiveCredit > ring)
                stats.creditAboveRing = std::max(stats.creditAboveRing, receiveCredit - ring);
        }
    }

    void TakePostedTransmitCredit()
    {
        if (const std::uint64_t words = postedTransmit.exchange(0); words != 0)
            transmitCredit += words;
    }

    bool CreditPosted() const { return postedReceive.load() != 0 || postedTransmit.load() != 0; }

    void EnableWritten(std::uint32_t value)
    {
        {
            std::lock_guard hold(lock);
            interruptEnable = value;
        }
        changed.notify_all();
    }

    void PublishWritePosition()
    {
        writePosition.store(static_cast<std::uint32_t>(inBus + writeIndex * 4));
    }

    // A register read: the board's bus logic answers without waiting for its packet worker.
    std::uint32_t WritePosition() const { return writePosition.load(); }

    std::uint32_t ReadPosition() const
    {
        std::lock_guard hold(lock);
        return static_cast<std::uint32_t>(outBus + readIndex * 4);
    }

    bool SourceLeft() const { return source.packets == 0 || sentOfSource < source.packets; }

    std::uint32_t NextPacketSize() const
    {
        if (source.sizes.empty())
            return kHeaderWords;
        return std::max(source.sizes[nextSize % source.sizes.size()], kHeaderWords);
    }

    // Interrupt words for what is unreported, as far as the enables allow.
    void CollectWords(std::vector<std::uint32_t>& words)
    {
        while (unreportedData > 0 && Bit(Layout::IncomingEnableBit).Get(interruptEnable)) {
            const auto n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(unreportedData, kMaxCount));
            words.push_back(Bit(Layout::IncomingDataBit).Put(1) | Layout::IncomingCount.Put(n));
            unreportedData -= n;
            ++stats.interruptWords;
        }
        while (unreportedTransmit > 0 && Bit(Layout::TransmitEnableBit).Get(interruptEnable)) {
            const auto n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(unreportedTransmit, kMaxCount));
            words.push_back(Bit(Layout::TransmitCreditBit).Put(1) | Layout::TransmitCount.Put(n));
            unreportedTransmit -= n;
        }
    }

    void WritePacket(std::uint32_t* ring, std::uint64_t ringSize, std::uint64_t at,
                     std::uint32_t size, std::uint32_t field, std::uint64_t seq, std::uint32_t id,
                     bool headersOnly)
    {
        const std::uint32_t header[kHeaderWords] = {
            Corvane::OvraHeaderLayout::Word0(id, field), static_cast<std::uint32_t>(seq),
            static_cast<std::uint32_t>(seq >> 32), ~static_cast<std::uint32_t>(seq)};
        const std::uint64_t words = headersOnly ? kHeaderWords : size;
        std::uint64_t index = at;
        for (std::uint64_t i = 0; i < words;) {
            const std::uint64_t run = std::min(words - i, ringSize - index);
            std::uint32_t* out = ring + index;
            for (std::uint64_t k = 0; k < run; ++k, ++i) {
                out[k] = i < kHeaderWords
                             ? header[i]
                             : PatternWord(seq, static_cast<std::uint32_t>(i - kHeaderWords));
            }
            index = (index + run) % ringSize;
        }
    }

    // One of the board's own packets into the incoming ring, as its credit allows.
    bool ProduceExtra(std::unique_lock<std::mutex>& held, DmaMemory::MappingHold& mapped)
    {
        const auto size = static_cast<std::uint32_t>(extra.front().size());
        if (size > inSize) {
            extra.pop_front(); // can never fit: dropped
            return true;
        }
        if (receiveCredit < size) {
            ++stats.waitsForCredit;
            return false;
        }
        const std::vector<std::uint32_t> packet = std::move(extra.front());
        extra.pop_front();
        const std::uint64_t at = writeIndex;
        receiveCredit -= size;
        std::uint32_t* ring = inBase;
        const std::uint64_t ringSize = inSize;
        filledRing = nullptr;
        const std::uint64_t writing = generation;
        ++writesInFlight;
        held.unlock();
        for (std::uint64_t i = 0; i < size; ++i)
            ring[(at + i) % ringSize] = packet[i];
        // The ring is written: the hold ends before the lock, never the other way round.
        mapped.unlock();
        held.lock();
        EndWrite();
        if (writing != generation)
            return true;
        if (at + size > inSize)
            ++stats.ringWraps;
        writeIndex = (at + size) % inSize;
        PublishWritePosition();
        ++unreportedData;
        ++stats.produced;
        return true;
    }

    // The data path's next packet into the incoming ring, once due and credited.
    bool ProduceFromPath(std::unique_lock<std::mutex>& held, DmaMemory::MappingHold& mapped)
    {
        const DataPath::Due due = dataPath->NextPacket();
        if (due.words == 0) {
            pathWaitNs = due.waitNs;
            return false;
        }
        if (receiveCredit < due.words) {
            ++stats.waitsForCredit;
            return false;
        }
        const std::uint64_t at = writeIndex;
        receiveCredit -= due.words;
        std::shared_ptr<DataPath> path = dataPath;
        std::uint32_t* ring = inBase;
        const std::uint64_t ringSize = inSize;
        filledRing = nullptr;
        const std::uint64_t writing = generation;
        ++writesInFlight;
        held.unlock();
        const bool written = path->WritePacket(due, ring, ringSize, at);
        // The ring is written: the hold ends before the lock, never the other way round.
        mapped.unlock();
        held.lock();
        EndWrite();
        if (writing != generation)
            return true; // the interface was reset meanwhile: the packet is gone
        if (!written) {
            receiveCredit += due.words; // the path changed: ask it again
            return true;
        }
        if (at + due.words > inSize)
            ++stats.ringWraps;
        writeIndex = (at + due.words) % inSize;
        PublishWritePosition();
        ++unreportedData;
        ++stats.produced;
        return true;
    }

    // One packet into the incoming ring, if credit and the source allow. The words are written
    // without the lock; the host reads them only after the interrupt word.
    bool ProduceOne(std::unique_lock<std::mutex>& held)
    {
        TakePostedCredit();
        if (!Running())
            return false;
        DmaMemory::MappingHold mapped;
        HoldRings(mapped);
        if (inBase == nullptr || inSize == 0)
            return false;
        if (!extra.empty())
            return ProduceExtra(held, mapped);
        if (dataPath)
            return ProduceFromPath(held, mapped);
        if (!SourceLeft())
            return false;
        const std::uint32_t size = NextPacketSize();
        if (receiveCredit < size) {
            ++stats.waitsForCredit;
            return false;
        }
        const std::uint64_t at = writeIndex;
        const std::uint64_t seq = sequence++;
        auto bad = corrupt.find(seq);
        const std::uint32_t field = bad != corrupt.end() ? bad->second : size;
        if (bad != corrupt.end())
            corrupt.erase(bad);
        receiveCredit -= size;
        ++nextSize;
        ++sentOfSource;
        std::uint32_t* ring = inBase;
        const std::uint64_t ringSize = inSize;
        const std::uint32_t id = source.peripheralId;
        const bool headersOnly = source.headersOnly;
        const bool fill = headersOnly && filledRing != ring;
        filledRing = headersOnly ? ring : nullptr;
        const std::uint64_t writing = generation;
        ++writesInFlight;
        held.unlock();
        if (fill) {
            // Real memory behind every data word, written once: header-only packets then cost
            // the board four words each.
            for (std::uint64_t i = 0; i < ringSize; ++i)
                ring[i] = static_cast<std::uint32_t>(i);
        }
        WritePacket(ring, ringSize, at, size, field, seq, id, headersOnly);
        // The ring is written: the hold ends before the lock, never the other way round.
        mapped.unlock();
        held.lock();
        EndWrite();
        if (writing != generation)
            return true; // the interface was reset meanwhile: the packet is gone
        if (at + size > inSize)
            ++stats.ringWraps;
        writeIndex = (at + size) % inSize;
        PublishWritePosition();
        ++unreportedData;
        ++stats.produced;
        return true;
    }

    bool ConsumeOne()
    {
        TakePostedTransmitCredit();
        if (!Running())
            return false;
        DmaMemory::MappingHold mapped;
        HoldRings(mapped);
        if (outBase == nullptr || outSize == 0 || transmitCredit < kHeaderWords)
            return false;
        const std::uint32_t size =
            std::max(Corvane::OvraHeaderLayout::Size.Get(outBase[readIndex]), kHeaderWords);
        if (transmitCredit < size || size > outSize)
            return false;
        std::vector<std::uint32_t> packet(size);
        for (std::uint32_t i = 0; i < size; ++i)
            packet[i] = outBase[(readIndex + i) % outSize];
        transmitted.push_back(std::move(packet));
        readIndex = (readIndex + size) % outSize;
        transmitCredit -= size;
        ++unreportedTransmit;
        ++stats.consumed;
        return true;
    }

    void Run()
    {
        std::unique_lock held(lock);
        while (!quit) {
            bool worked = false;
            pathWaitNs = 0;
            // Report a batch as soon as it is full; the rest once the board has to wait.
            while (ProduceOne(held)) {
                worked = true;
                if (unreportedData >= std::clamp<std::uint32_t>(source.batch, 1, kMaxCount))
                    break;
            }
            while (ConsumeOne())
                worked = true;
            std::vector<std::uint32_t> words;
            CollectWords(words);
            if (!words.empty()) {
                held.unlock();
                board->PostInterrupts(words);
                held.lock();
                worked = true; // the state may have changed meanwhile: look again
            }
            if (!worked) {
                if (source.pollMicroseconds > 0) {
                    // Looks again after a while, so the host's writes wake nobody.
                    changed.wait_for(held, std::chrono::microseconds(source.pollMicroseconds));
                } else if (pathWaitNs > 0) {
                    // The data path's next packet falls due then, unless woken before.
                    idle = true;
                    if (!CreditPosted())
                        changed.wait_for(held, std::chrono::nanoseconds(pathWaitNs));
                    idle = false;
                } else {
                    idle = true;
                    if (!CreditPosted())
                        changed.wait(held);
                    idle = false;
                }
            }
        }
    }
};

PacketEngineModel::PacketEngineModel(PacketInterfaceModel& interface, DmaMemory& dma)
    : m_state(std::make_shared<State>())
{
    m_state->dma = &dma;
    // The hook holds the state, so it stays valid whichever of interface and engine goes first.
    std::shared_ptr<State> state = m_state;
    interface.OnControlChange([state](std::uint32_t before, std::uint32_t after) {
        state->ControlWritten(before, after);
    });
    m_state->ControlWritten(0, interface.Control());
}

void PacketEngineModel::Attach(SimulatedBoard& board, const Window& window)
{
    m_state->board = &board;
    m_state->window = window;
    std::shared_ptr<State> state = m_state;
    m_state->worker = std::thread([state] { state->Run(); });
}

std::uint32_t PacketEngineModel::Read(std::uint32_t index)
{
    State& s = *m_state;
    const std::uint32_t word = s.window.first + index;
    switch (word) {
    case Layout::IncomingWritePosition:
        return s.WritePosition();
    case Layout::OutgoingReadPosition:
        return s.ReadPosition();
    case Layout::ReceiveCreditStatus: {
        std::lock_guard hold(s.lock);
        s.TakePostedCredit();
        return static_cast<std::uint32_t>(s.receiveCredit);
    }
    case Layout::TransmitCreditStatus: {
        std::lock_guard hold(s.lock);
        s.TakePostedCredit();
        return static_cast<std::uint32_t>(s.transmitCredit);
    }
    default:
        return s.Stored(word);
    }
}

void PacketEngineModel::Write(std::uint32_t index, std::uint32_t value)
{
    switch (m_state->window.first + index) {
    case Layout::CreditQueue:
        m_state->CreditWritten(value);
        break;
    case Layout::InterruptEnable:
        m_state->EnableWritten(value);
        break;
    default:
        break;
    }
}

PacketEngineModel::~PacketEngineModel()
{
    {
        std::lock_guard hold(m_state->lock);
        m_state->quit = true;
    }
    m_state->changed.notify_all();
    if (m_state->worker.joinable())
        m_state->worker.join();
}

void PacketEngineModel::SetSource(const Source& source)
{
    {
        std::lock_guard hold(m_state->lock);
        m_state->source = source;
        m_state->dataPath.reset();
        m_state->sentOfSource = 0;
        m_state->nextSize = 0;
    }
    m_state->changed.notify_all();
}

void PacketEngineModel::SetDataPath(std::shared_ptr<DataPath> path)
{
    if (path) {
        std::weak_ptr<State> weak = m_state;
        path->Connect([weak] {
            if (auto state = weak.lock()) {
                {
                    std::lock_guard hold(state->lock);
                }
                state->changed.notify_all();
            }
        });
    }
    {
        std::lock_guard hold(m_state->lock);
        m_state->dataPath = std::move(path);
    }
    m_state->changed.notify_all();
}

void PacketEngineModel::SendPacket(std::vector<std::uint32_t> words)
{
    if (words.size() < kHeaderWords)
        return;
    {
        std::lock_guard hold(m_state->lock);
        if (m_state->extra.size() >= kMaxExtraPackets)
            return;
        m_state->extra.push_back(std::move(words));
    }
    m_state->changed.notify_all();
}

void PacketEngineModel::ResetDataPath()
{
    {
        std::lock_guard hold(m_state->lock);
        m_state->sequence = 0;
        m_state->sentOfSource = 0;
        m_state->nextSize = 0;
        m_state->extra.clear();
        if (m_state->dataPath)
            m_state->dataPath->ResetDataPath();
    }
    m_state->changed.notify_all();
}

std::uint32_t PacketEngineModel::PatternWord(std::uint64_t sequence, std::uint32_t index)
{
    return static_cast<std::uint32_t>(sequence) * 0x01000193u + index * 0x9E3779B9u +
           static_cast<std::uint32_t>(sequence >> 32);
}

void PacketEngineModel::SetStall(bool stall)
{
    {
        std::lock_guard hold(m_state->lock);
        m_state->stall = stall;
        m_state->stats.running = m_state->Running();
    }
    m_state->changed.notify_all();
}

void PacketEngineModel::CorruptSize(std::uint64_t sequence, std::uint32_t field)
{
    std::lock_guard hold(m_state->lock);
    m_state->corrupt[sequence] = field;
}

PacketEngineModel::Statistics PacketEngineModel::Stats() const
{
    std::lock_guard hold(m_state->lock);
    m_state->TakePostedCredit();
    Statistics stats = m_state->stats;
    stats.receiveCredit = m_state->receiveCredit;
    stats.transmitCredit = m_state->transmitCredit;
    stats.writesInFlight = m_state->writesInFlight;
    return stats;
}

std::vector<std::vector<std::uint32_t>> PacketEngineModel::Transmitted() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->transmitted;
}

std::uint64_t PacketEngineModel::NextSequence() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->sequence;
}

} // namespace Sim

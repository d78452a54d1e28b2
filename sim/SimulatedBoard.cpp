#include "sim/SimulatedBoard.h"

#include "device/DriverRecords.h"
#include "platform/Mmio.h"

#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace Sim {

using namespace CorvaneKernel::Osal;
using Platform::ControlResult;
namespace DeviceError = Platform::DeviceError;

namespace {

std::atomic<std::uint32_t> g_boardNumber{0};

} // namespace

struct SimulatedBoard::State
{
    struct Memory : Platform::Mmio::IHandler
    {
        State* state = nullptr;
        Region region = First;
        std::uint32_t* words = nullptr;
        std::size_t bytes = 0;
        Platform::Mmio::RegionId mmio = 0;

        std::uint32_t Read32(std::size_t offset) override { return state->Load(region, offset); }
        void Write32(std::size_t offset, std::uint32_t value) override
        {
            state->Store(region, offset, value);
        }
    };

    Config config;
    std::string path;
    Platform::RegistrationId registration = 0;
    Memory memory[2];

    std::mutex hookLock;
    std::map<std::pair<int, std::uint32_t>, std::function<void(std::uint32_t)>> writeHooks;
    std::map<std::pair<int, std::uint32_t>, std::function<std::uint32_t()>> readHooks;
    std::atomic<bool> anyHook{false};

    mutable std::mutex recordLock;
    std::atomic<bool> recording{false};
    std::vector<Access> accesses;

    mutable std::mutex irqLock;
    std::condition_variable irqChanged;
    std::deque<std::uint32_t> pending;
    bool disableLatched = false;
    int waitersBlocked = 0;
    std::array<std::uint32_t, 3> interruptConfig{};
    std::uint32_t queryWord = 0;
    std::function<void()> waitEntryHook;

    std::atomic<bool> faults[3] = {};
    std::atomic<bool> mapped[2] = {};
    std::atomic<std::uint64_t> mappedBy{0};
    std::atomic<std::uint64_t> nextConnection{1};

    struct AtomicCounters
    {
        std::atomic<std::uint64_t> opens{0}, closes{0}, resourceRequests{0}, interruptConfigs{0},
            waits{0}, disables{0}, reads{0}, clears{0}, queries{0}, unmaps{0}, staleAccesses{0};
    } counters;

    bool Fault(SimulatedBoard::Fault f) const
    {
        return faults[static_cast<int>(f)].load(std::memory_order_relaxed);
    }

    std::uint32_t Load(Region region, std::size_t offset)
    {
        const auto index = static_cast<std::uint32_t>(offset / 4);
        if (!mapped[region].load(std::memory_order_relaxed))
            ++counters.staleAccesses;
        const auto hook = FindHook(readHooks, region, index);
        const std::uint32_t value = hook ? hook() : Word(region, index);
        Record(region, index, value, false);
        return value;
    }

    void Store(Region region, std::size_t offset, std::uint32_t value)
    {
        const auto index = static_cast<std::uint32_t>(offset / 4);
        if (!mapped[region].load(std::memory_order_relaxed))
            ++counters.staleAccesses;
        SetWord(region, index, value);
        Record(region, index, value, true);
        if (const auto hook = FindHook(writeHooks, region, index))
            hook(value);
    }

    // A copy of the word's hook, taken under the lock so that it runs outside it; empty when
    // there is none.
    template <class Hooks>
    typename Hooks::mapped_type FindHook(const Hooks& hooks, Region region, std::uint32_t index)
    {
        if (!anyHook.load(std::memory_order_acquire))
            return {};
        std::lock_guard hold(hookLock);
        auto it = hooks.find({region, index});
        return it != hooks.end() ? it->second : typename Hooks::mapped_type();
    }

    void Record(Region region, std::uint32_t index, std::uint32_t value, bool write)
    {
        if (!recording.load(std::memory_order_relaxed))
            return;
        std::lock_guard hold(recordLock);
        accesses.push_back(Access{region, index, value, write});
    }

    std::uint32_t& Cell(Region region, std::uint32_t index) const
    {
        const Memory& m = memory[region];
        if (index >= m.bytes / 4)
            throw std::out_of_range("simulated board: word index outside the region");
        return m.words[index];
    }

    std::uint32_t Word(Region region, std::uint32_t index) const
    {
        return std::atomic_ref<std::uint32_t>(Cell(region, index)).load(std::memory_order_relaxed);
    }

    void SetWord(Region region, std::uint32_t index, std::uint32_t value)
    {
        std::atomic_ref<std::uint32_t>(Cell(region, index)).store(value, std::memory_order_relaxed);
    }
};

namespace {

class BoardConnection : public Platform::IDeviceConnection
{
public:
    explicit BoardConnection(std::shared_ptr<SimulatedBoard::State> state)
        : m_state(std::move(state)), m_id(m_state->nextConnection++)
    {
        ++m_state->counters.opens;
    }

    ControlResult Control(std::uint32_t code, const void* in, std::uint32_t inBytes, void* out,
                          std::uint32_t outBytes) override
    {
        if (m_closed.load())
            return {false, 0, DeviceError::InvalidHandle};
        switch (code) {
        case IoctlBoardResources:
            return Resources(out, outBytes);
        case IoctlInterruptConfig:
            return Configure(in, inBytes, out, outBytes);
        case IoctlWaitInterrupt:
            return Wait();
        case IoctlDisableInterrupts:
            return Disable();
        case IoctlReadInterruptWords:
            return ReadWords(in, inBytes, out, outBytes);
        case IoctlClearInterruptQueue: {
            std::lock_guard hold(m_state->irqLock);
            ++m_state->counters.clears;
            m_state->pending.clear();
            return {true, 0, DeviceError::Success};
        }
        case IoctlQueryWord: {
            ++m_state->counters.queries;
            if (out == nullptr || outBytes < 4)
                return {false, 0, DeviceError::InsufficientBuffer};
            std::uint32_t word;
            {
                std::lock_guard hold(m_state->irqLock);
                word = m_state->queryWord;
            }
            std::memcpy(out, &word, 4);
            return {true, 4, DeviceError::Success};
        }
        case IoctlUnmapRegion:
            ++m_state->counters.unmaps;
            m_state->mapped[SimulatedBoard::First] = false;
            return {true, 0, DeviceError::Success};
        default:
            return {false, 0, DeviceError::InvalidFunction};
        }
    }

    void Close() override
    {
        {
            std::lock_guard hold(m_state->irqLock);
            m_closed = true;
        }
        m_state->irqChanged.notify_all();
        std::uint64_t me = m_id;
        if (m_state->mappedBy.compare_exchange_strong(me, 0)) {
            m_state->mapped[SimulatedBoard::First] = false;
            m_state->mapped[SimulatedBoard::Second] = false;
        }
        ++m_state->counters.closes;
    }

private:
    ControlResult Resources(void* out, std::uint32_t outBytes)
    {
        ++m_state->counters.resourceRequests;
        if (m_state->Fault(SimulatedBoard::Fault::ResourceRequest))
            return {false, 0, DeviceError::GeneralFailure};
        if (out == nullptr || outBytes < sizeof(BoardResources))
            return {false, 0, DeviceError::InsufficientBuffer};
        BoardResources resources{};
        for (int r = 0; r < 2; ++r) {
            const auto& m = m_state->memory[r];
            auto& entry = resources.region[r];
            entry.busAddress = r == 0 ? m_state->config.firstRegionBus
                                      : m_state->config.secondRegionBus;
            entry.secondAddress = 0;
            entry.mappedAddress = reinterpret_cast<std::uintptr_t>(m.words);
            entry.length = static_cast<std::uint32_t>(m.bytes);
            m_state->mapped[r] = true;
        }
        m_state->mappedBy = m_id;
        std::memcpy(out, &resources, sizeof resources);
        return {true, sizeof resources, DeviceError::Success};
    }

    ControlResult Configure(const void* in, std::uint32_t inBytes, void* out,
                            std::uint32_t outBytes)
    {
        if (in == nullptr || inBytes < sizeof(InterruptConfig))
            return {false, 0, DeviceError::InvalidParameter};
        InterruptConfig config;
        std::memcpy(&config, in, sizeof config);
        {
            std::lock_guard hold(m_state->irqLock);
            ++m_state->counters.interruptConfigs;
            for (int i = 0; i < 3; ++i)
                m_state->interruptConfig[i] = config.value[i];
        }
        if (out != nullptr && outBytes >= sizeof config) {
            std::memcpy(out, &config, sizeof config);
            return {true, sizeof config, DeviceError::Success};
        }
        return {true, 0, DeviceError::Success};
    }

    // Returns once a word is pending or a disable request has arrived. The request is latched:
    // one sent before the wait began still releases it (and is used up by it).
    ControlResult Wait()
    {
        std::function<void()> entry;
        {
            std::lock_guard hold(m_state->irqLock);
            entry = m_state->waitEntryHook;
        }
        if (entry)
            entry();
        std::unique_lock hold(m_state->irqLock);
        ++m_state->counters.waits;
        ++m_state->waitersBlocked;
        m_state->irqChanged.wait(hold, [this] {
            return !m_state->pending.empty() || m_state->disableLatched || m_closed.load();
        });
        --m_state->waitersBlocked;
        m_state->disableLatched = false;
        if (m_closed.load())
            return {false, 0, DeviceError::OperationAborted};
        return {true, 0, DeviceError::Success};
    }

    ControlResult Disable()
    {
        {
            std::lock_guard hold(m_state->irqLock);
            ++m_state->counters.disables;
            m_state->disableLatched = true;
        }
        m_state->irqChanged.notify_all();
        return {true, 0, DeviceError::Success};
    }

    ControlResult ReadWords(const void* in, std::uint32_t inBytes, void* out,
                            std::uint32_t outBytes)
    {
        if (in == nullptr || inBytes < sizeof(InterruptWords) || out == nullptr ||
            outBytes < sizeof(InterruptWords))
            return {false, 0, DeviceError::InsufficientBuffer};
        InterruptWords record{};
        {
            std::lock_guard hold(m_state->irqLock);
            ++m_state->counters.reads;
            const std::size_t available = m_state->pending.size();
            const auto n = static_cast<std::uint32_t>(
                std::min<std::size_t>(available, MaxInterruptWords));
            for (std::uint32_t i = 0; i < n; ++i) {
                record.words[i] = m_state->pending.front();
                m_state->pending.pop_front();
            }
            record.count = m_state->Fault(SimulatedBoard::Fault::OversizedWordCount)
                               ? static_cast<std::uint32_t>(available)
                               : n;
        }
        std::memcpy(out, &record, sizeof record);
        return {true, sizeof record, DeviceError::Success};
    }

    std::shared_ptr<SimulatedBoard::State> m_state;
    std::uint64_t m_id;
    std::atomic<bool> m_closed{false};
};

class BoardNode : public Platform::IDeviceNode
{
public:
    explicit BoardNode(std::shared_ptr<SimulatedBoard::State> state) : m_state(std::move(state))
    {
    }

    std::shared_ptr<Platform::IDeviceConnection> Open(std::uint32_t& error) override
    {
        if (m_state->Fault(SimulatedBoard::Fault::NoDevice)) {
            error = DeviceError::DeviceNotConnected;
            return nullptr;
        }
        return std::make_shared<BoardConnection>(m_state);
    }

private:
    std::shared_ptr<SimulatedBoard::State> m_state;
};

std::uint32_t* MapRegion(std::size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<std::uint32_t*>(p);
}

} // namespace

SimulatedBoard::SimulatedBoard(const Config& config) : m_state(std::make_shared<State>())
{
    auto& s = *m_state;
    s.config = config;
    const std::uint32_t number = g_boardNumber++;
    s.path = "/dev/lumo-sim/board" + std::to_string(number);
    if (s.config.location.empty())
        s.config.location = "PCI bus " + std::to_string(number + 1) + ", device 0, function 0";
    const std::uint64_t busBase = 0xE0000000ULL + 0x400000ULL * (number % 256);
    if (s.config.firstRegionBus == 0)
        s.config.firstRegionBus = busBase;
    if (s.config.secondRegionBus == 0)
        s.config.secondRegionBus = busBase + 0x200000ULL;

    const std::size_t sizes[2] = {s.config.firstRegionBytes, s.config.secondRegionBytes};
    for (int r = 0; r < 2; ++r) {
        if (sizes[r] == 0 || sizes[r] % 4096 != 0) {
            for (int k = 0; k < r; ++k) {
                Platform::Mmio::UnregisterRegion(s.memory[k].mmio);
                ::munmap(s.memory[k].words, s.memory[k].bytes);
            }
            throw std::invalid_argument("simulated board: region sizes must be whole pages");
        }
        auto& m = s.memory[r];
        m.state = &s;
        m.region = static_cast<Region>(r);
        m.bytes = sizes[r];
        m.words = MapRegion(m.bytes);
        m.mmio = Platform::Mmio::RegisterRegion(m.words, m.bytes, &m);
    }

    Platform::DeviceNodeInfo info;
    info.interfaceClass = BoardInterfaceClass;
    info.pci = s.config.pci;
    info.path = s.path;
    info.description = s.config.description;
    info.location = s.config.location;
    s.registration = Platform::RegisterDevice(info, std::make_shared<BoardNode>(m_state));
}

SimulatedBoard::~SimulatedBoard()
{
    auto& s = *m_state;
    Platform::UnregisterDevice(s.registration);
    for (auto& m : s.memory) {
        Platform::Mmio::UnregisterRegion(m.mmio);
        ::munmap(m.words, m.bytes);
        m.words = nullptr;
        m.bytes = 0;
    }
}

const std::string& SimulatedBoard::Path() const { return m_state->path; }

const SimulatedBoard::Config& SimulatedBoard::Configuration() const { return m_state->config; }

std::uint32_t SimulatedBoard::Word(Region region, std::uint32_t index) const
{
    return m_state->Word(region, index);
}

void SimulatedBoard::SetWord(Region region, std::uint32_t index, std::uint32_t value)
{
    m_state->SetWord(region, index, value);
}

std::uint32_t* SimulatedBoard::HostAddress(Region region) const
{
    return m_state->memory[region].words;
}

std::uint64_t SimulatedBoard::BusAddress(Region region) const
{
    return region == First ? m_state->config.firstRegionBus : m_state->config.secondRegionBus;
}

void SimulatedBoard::OnWrite(Region region, std::uint32_t index,
                             std::function<void(std::uint32_t)> hook)
{
    std::lock_guard hold(m_state->hookLock);
    m_state->writeHooks[{region, index}] = std::move(hook);
    m_state->anyHook = true;
}

void SimulatedBoard::OnRead(Region region, std::uint32_t index,
                            std::function<std::uint32_t()> hook)
{
    std::lock_guard hold(m_state->hookLock);
    m_state->readHooks[{region, index}] = std::move(hook);
    m_state->anyHook = true;
}

void SimulatedBoard::RecordAccesses(bool on) { m_state->recording = on; }

std::vector<SimulatedBoard::Access> SimulatedBoard::Accesses() const
{
    std::lock_guard hold(m_state->recordLock);
    return m_state->accesses;
}

void SimulatedBoard::ClearAccesses()
{
    std::lock_guard hold(m_state->recordLock);
    m_state->accesses.clear();
}

void SimulatedBoard::PostInterrupt(std::uint32_t word) { PostInterrupts({word}); }

void SimulatedBoard::PostInterrupts(const std::vector<std::uint32_t>& words)
{
    {
        std::lock_guard hold(m_state->irqLock);
        m_state->pending.insert(m_state->pending.end(), words.begin(), words.end());
    }
    m_state->irqChanged.notify_all();
}

std::size_t SimulatedBoard::PendingInterruptWords() const
{
    std::lock_guard hold(m_state->irqLock);
    return m_state->pending.size();
}

std::array<std::uint32_t, 3> SimulatedBoard::InterruptConfig() const
{
    std::lock_guard hold(m_state->irqLock);
    return m_state->interruptConfig;
}

bool SimulatedBoard::WaiterBlocked() const
{
    std::lock_guard hold(m_state->irqLock);
    return m_state->waitersBlocked > 0;
}

void SimulatedBoard::OnWaitEntry(std::function<void()> hook)
{
    std::lock_guard hold(m_state->irqLock);
    m_state->waitEntryHook = std::move(hook);
}

void SimulatedBoard::SetQueryWord(std::uint32_t word)
{
    std::lock_guard hold(m_state->irqLock);
    m_state->queryWord = word;
}

void SimulatedBoard::SetFault(Fault fault, bool on) { m_state->faults[static_cast<int>(fault)] = on; }

bool SimulatedBoard::Mapped(Region region) const { return m_state->mapped[region].load(); }

SimulatedBoard::Counters SimulatedBoard::Stats() const
{
    const auto& c = m_state->counters;
    Counters out;
    out.opens = c.opens;
    out.closes = c.closes;
    out.resourceRequests = c.resourceRequests;
    out.interruptConfigs = c.interruptConfigs;
    out.waits = c.waits;
    out.disables = c.disables;
    out.reads = c.reads;
    out.clears = c.clears;
    out.queries = c.queries;
    out.unmaps = c.unmaps;
    out.staleAccesses = c.staleAccesses;
    return out;
}

} // namespace Sim

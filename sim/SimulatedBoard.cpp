/*
 * Simulates a PCI board in process memory and registers it with the platform layer as a device
 * that can be opened. Register accesses arrive at State as byte offsets; Load and Store pass them
 * through the published routing to the model of the innermost window, or to plain memory where no
 * model sits. Control codes arrive at a BoardConnection, one for each open, which shares the
 * interrupt queue, counters and fault switches in State with the board. State is held by shared
 * pointer, so an open connection keeps it alive after the board is gone.
 */
#include "sim/SimulatedBoard.h"

#include "device/DriverRecords.h"
#include "platform/Mmio.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>

namespace Sim {

using namespace CorvaneKernel::Osal;
using Platform::ControlResult;
namespace DeviceError = Platform::DeviceError;

namespace {

std::atomic<std::uint32_t> g_boardNumber{0};

// A run of words of one region served by one model: the part of the model's window that no
// window inside it takes.
struct Piece
{
    std::uint32_t begin;
    std::uint32_t end;
    BlockModel* model;
    std::uint32_t first; // the window's first word: model indexes count from it
};

// Which model serves which words. Never changed once published: an attach publishes a new one.
struct Routing
{
    std::vector<Piece> pieces[2]; // per region, sorted, never overlapping
};

struct Placed
{
    Window window;
    BlockModel* model;
};

bool Inside(const Window& inner, const Window& outer)
{
    return inner.region == outer.region && inner.first >= outer.first &&
           inner.first + inner.count <= outer.first + outer.count;
}

bool Apart(const Window& a, const Window& b)
{
    // Ends are exclusive, so windows that only touch are apart: words 0 to 39 and 40 to 49 share
    // none, as 0 + 40 <= 40.
    return a.region != b.region || a.first + a.count <= b.first || b.first + b.count <= a.first;
}

// The pieces of nested windows: each word goes to the innermost window that holds it.
std::unique_ptr<Routing> Route(const std::vector<Placed>& placed)
{
    // Every window edge splits the region, and each run between two edges goes to one model. A
    // window of words 0 to 99 with one of 40 to 49 inside gives the edges 0, 40, 50 and 100, and
    // so three pieces. The first and last belong to the outer model and both keep 0 as their first
    // word, so word 60 is still index 60 to it.
    auto routing = std::make_unique<Routing>();
    for (std::uint32_t region = 0; region < 2; ++region) {
        std::vector<std::uint32_t> edges;
        for (const auto& p : placed) {
            if (p.window.region != region)
                continue;
            edges.push_back(p.window.first);
            edges.push_back(p.window.first + p.window.count);
        }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        auto& pieces = routing->pieces[region];
        for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
            // No edge falls within a run, so a window holds it whole or not at all.
            const Window run{region, edges[i], edges[i + 1] - edges[i]};
            const Placed* innermost = nullptr;
            // Windows that hold the same run are nested, so the one with the fewest words is the
            // innermost.
            for (const auto& p : placed)
                if (Inside(run, p.window) &&
                    (!innermost || p.window.count < innermost->window.count))
                    innermost = &p;
            // A gap between windows gets no piece and is served from plain memory.
            if (!innermost)
                continue;
            if (!pieces.empty() && pieces.back().model == innermost->model &&
                pieces.back().end == run.first) {
                pieces.back().end = run.first + run.count;
            } else {
                pieces.push_back(
                    {run.first, run.first + run.count, innermost->model, innermost->window.first});
            }
        }
    }
    return routing;
}

// A test's hooks on one word.
class WordHook final : public BlockModel
{
public:
    void Attach(SimulatedBoard& board, const Window& window) override
    {
        m_board = &board;
        m_window = window;
    }
    std::uint32_t Read(std::uint32_t) override
    {
        // Copied under the lock and called without it, so that a hook may set hooks on its own
        // word. With no read hook the stored word is the answer; a model whose window surrounds
        // this one is not asked.
        std::function<std::uint32_t()> read;
        {
            std::lock_guard hold(m_lock);
            read = m_read;
        }
        return read ? read()
                    : m_board->Word(static_cast<SimulatedBoard::Region>(m_window.region),
                                    m_window.first);
    }
    void Write(std::uint32_t, std::uint32_t value) override
    {
        std::function<void(std::uint32_t)> write;
        {
            std::lock_guard hold(m_lock);
            write = m_write;
        }
        if (write)
            write(value);
    }
    void SetRead(std::function<std::uint32_t()> read)
    {
        std::lock_guard hold(m_lock);
        m_read = std::move(read);
    }
    void SetWrite(std::function<void(std::uint32_t)> write)
    {
        std::lock_guard hold(m_lock);
        m_write = std::move(write);
    }
    const Window& Place() const { return m_window; }

private:
    SimulatedBoard* m_board = nullptr;
    Window m_window;
    std::mutex m_lock; // guards both hooks
    std::function<std::uint32_t()> m_read;
    std::function<void(std::uint32_t)> m_write;
};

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

    // Guards the models and the routings; accesses read the published routing without it.
    mutable std::mutex attachLock;
    std::vector<std::unique_ptr<BlockModel>> models;
    std::vector<Placed> placed;
    std::vector<std::unique_ptr<Routing>> routings; // kept until the board goes
    std::atomic<const Routing*> routing{nullptr};

    mutable std::mutex recordLock;
    std::atomic<bool> recording{false};
    std::vector<Access> accesses;

    // Guards the members from pending to waitEntryHook. It is also held when a fault or a handle's
    // closed flag changes, since waits test those.
    mutable std::mutex irqLock;
    std::condition_variable irqChanged;
    std::deque<std::uint32_t> pending;
    int waitersBlocked = 0;
    std::array<std::uint32_t, 3> interruptConfig{};
    std::uint32_t queryWord = 0;
    std::function<void()> waitEntryHook;

    std::atomic<bool> faults[static_cast<int>(SimulatedBoard::Fault::Count)] = {};
    std::atomic<Answer> answers[2] = {Answer::Models, Answer::Models};
    // Clearing a flag makes later accesses count as stale but does not stop them; the memory
    // itself stays in place until the board is destroyed.
    std::atomic<bool> mapped[2] = {};
    // The connection that last obtained the resources, 0 for none; connection ids start at 1 to
    // keep 0 free.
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
        std::uint32_t value = 0;
        switch (answers[region].load(std::memory_order_relaxed)) {
        case Answer::Zeros:
            break;
        case Answer::Ones:
            value = ~0u;
            break;
        case Answer::Models:
            const Piece* piece = Find(region, index);
            value = piece ? piece->model->Read(index - piece->first) : Word(region, index);
            break;
        }
        Record(region, index, value, false);
        return value;
    }

    void Store(Region region, std::size_t offset, std::uint32_t value)
    {
        const auto index = static_cast<std::uint32_t>(offset / 4);
        if (!mapped[region].load(std::memory_order_relaxed))
            ++counters.staleAccesses;
        // Under a fixed answer the write is recorded but reaches neither memory nor model, so the
        // old words show again when the answer goes back to Models.
        if (answers[region].load(std::memory_order_relaxed) != Answer::Models) {
            Record(region, index, value, true);
            return;
        }
        // Memory and record come before the model, so that whatever its Write sets off, a hook
        // included, already finds the new value in Word and in Accesses.
        SetWord(region, index, value);
        Record(region, index, value, true);
        if (const Piece* piece = Find(region, index))
            piece->model->Write(index - piece->first, value);
    }

    // The piece serving the word, or null when no model does.
    const Piece* Find(Region region, std::uint32_t index) const
    {
        // Pairs with the release store in AttachModel: whoever sees the new pointer also sees the
        // pieces behind it. Earlier routings stay allocated, so a pointer read just before an
        // attach remains good.
        const Routing* r = routing.load(std::memory_order_acquire);
        if (r == nullptr)
            return nullptr;
        const auto& pieces = r->pieces[region];
        // Finds the first piece that begins after the word; only the one before it can hold the
        // word. With pieces 0 to 39, 40 to 49 and 60 to 99, word 45 steps back from the third to
        // the second and is served, while word 55 does the same and fails the end test.
        auto it = std::upper_bound(pieces.begin(), pieces.end(), index,
                                   [](std::uint32_t i, const Piece& p) { return i < p.begin; });
        if (it == pieces.begin())
            return nullptr;
        --it;
        return index < it->end ? &*it : nullptr;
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
        // Once the board is destroyed bytes is 0, so every index throws instead of reaching
        // released memory.
        if (index >= m.bytes / 4)
            throw std::out_of_range("simulated board: word index outside the region");
        return m.words[index];
    }

    std::uint32_t Word(Region region, std::uint32_t index) const
    {
        // Host and board threads may touch one word at the same time, so loads and stores are
        // atomic. Relaxed order promises nothing about other words: a reader that must see one
        // word after another needs its own synchronization.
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
            // The flag is set under the lock the waits test their condition with; otherwise a wait
            // could test it, miss the notification and sleep on.
            std::lock_guard hold(m_state->irqLock);
            m_closed = true;
        }
        m_state->irqChanged.notify_all();
        // A copy, as a failed exchange overwrites its first argument. The flags are cleared only
        // if this connection was the last to obtain the resources: when connection 1 maps and then
        // connection 2, closing 1 changes nothing and closing 2 clears both.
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
            entry.busAddress =
                r == 0 ? m_state->config.firstRegionBus : m_state->config.secondRegionBus;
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
        // The reply is optional: without room for it the configuration is still taken and 0 bytes
        // are reported.
        if (out != nullptr && outBytes >= sizeof config) {
            std::memcpy(out, &config, sizeof config);
            return {true, sizeof config, DeviceError::Success};
        }
        return {true, 0, DeviceError::Success};
    }

    // Returns once a word is pending or a disable request has arrived on this handle. The request
    // is latched: one sent before the wait began still releases it (and is used up by it). A
    // request on another handle of the board never releases this one's wait, nor is it used up
    // by it, as a driver keeps each open handle's requests apart.
    ControlResult Wait()
    {
        // The hook runs before the wait is counted and without the lock, so that a test can post a
        // word or send a disable request right at the start of a wait. Both are kept until the
        // condition is first tested.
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
            using F = SimulatedBoard::Fault;
            // Tested first, so a held wait is not released by a word, a request or even Close;
            // clearing the fault lets it go on to the other tests.
            if (m_state->Fault(F::WaitHeld))
                return false;
            if (m_closed.load())
                return true;
            return !m_state->Fault(F::DisableIgnored) &&
                   (!m_state->pending.empty() || m_disableLatched);
        });
        --m_state->waitersBlocked;
        // Cleared whatever ended the wait: a word and a request that arrive together release one
        // wait, after which the request no longer counts for the next.
        m_disableLatched = false;
        if (m_closed.load())
            return {false, 0, DeviceError::OperationAborted};
        return {true, 0, DeviceError::Success};
    }

    ControlResult Disable()
    {
        {
            std::lock_guard hold(m_state->irqLock);
            ++m_state->counters.disables;
            m_disableLatched = !m_state->Fault(SimulatedBoard::Fault::DisableIgnored);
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
            // Takes the oldest words up to the size of the record and leaves the rest: with three
            // more than MaxInterruptWords pending, this read takes MaxInterruptWords and the next
            // one three. Reading does not wait for words, and an empty queue gives a count of 0
            // with success.
            const std::size_t available = m_state->pending.size();
            const auto n =
                static_cast<std::uint32_t>(std::min<std::size_t>(available, MaxInterruptWords));
            for (std::uint32_t i = 0; i < n; ++i) {
                record.words[i] = m_state->pending.front();
                m_state->pending.pop_front();
            }
            // The fault reports all that was pending, which exceeds the words filled in when the
            // queue was longer than the record; no more than n are copied or removed in either
            // case.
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
    bool m_disableLatched = false; // guarded by the board's irqLock
};

class BoardNode : public Platform::IDeviceNode
{
public:
    explicit BoardNode(std::shared_ptr<SimulatedBoard::State> state) : m_state(std::move(state)) {}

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
    // Anonymous pages begin as zeros, so a word in plain memory reads 0 until something is written
    // to it.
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
    // Each board number gets 4 MiB of bus space, with the second region starting halfway: board 3
    // has 0xE0C00000 and 0xE0E00000. The defaults repeat after 256 boards, and non-zero addresses
    // from the configuration are kept.
    const std::uint64_t busBase = 0xE0000000ULL + 0x400000ULL * (number % 256);
    if (s.config.firstRegionBus == 0)
        s.config.firstRegionBus = busBase;
    if (s.config.secondRegionBus == 0)
        s.config.secondRegionBus = busBase + 0x200000ULL;

    const std::size_t sizes[2] = {s.config.firstRegionBytes, s.config.secondRegionBytes};
    for (int r = 0; r < 2; ++r) {
        if (sizes[r] == 0 || sizes[r] % 4096 != 0) {
            // The destructor does not run when a constructor throws, so a region already set up
            // must be taken down here: with a bad second size, r is 1 and region 0 is undone.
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
    // This comes last, since the board may be opened as soon as it is registered, and both regions
    // must be in place by then.
    s.registration = Platform::RegisterDevice(info, std::make_shared<BoardNode>(m_state));
}

SimulatedBoard::~SimulatedBoard()
{
    auto& s = *m_state;
    Platform::UnregisterDevice(s.registration);
    for (auto& m : s.memory)
        Platform::Mmio::UnregisterRegion(m.mmio);
    // No access reaches a model any more; the models go before the memory they may read, the
    // last attached first.
    {
        std::lock_guard hold(s.attachLock);
        s.routing = nullptr;
        s.placed.clear();
    }
    // The order in which a vector destroys its elements is not specified, so they are popped one
    // by one. A model that follows another, as a packet engine follows the packet interface, thus
    // goes before the one it refers to.
    while (!s.models.empty())
        s.models.pop_back();
    for (auto& m : s.memory) {
        ::munmap(m.words, m.bytes);
        m.words = nullptr;
        m.bytes = 0;
    }
}

const std::string& SimulatedBoard::Path() const
{
    return m_state->path;
}

const SimulatedBoard::Config& SimulatedBoard::Configuration() const
{
    return m_state->config;
}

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

void SimulatedBoard::AttachModel(const Window& window, std::unique_ptr<BlockModel> model)
{
    auto& s = *m_state;
    if (!model)
        throw std::invalid_argument("simulated board: no model");
    // The region is checked first because it then indexes memory. The sum is made in 64 bits:
    // first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
    if (window.region > Second || window.count == 0 ||
        window.first + std::uint64_t{window.count} > s.memory[window.region].bytes / 4)
        throw std::invalid_argument("simulated board: window outside its region");
    std::lock_guard hold(s.attachLock);
    // A new window must be apart from each placed one, or strictly inside or around it. Beside
    // words 0 to 99, a window of 40 to 49 is taken and one of 90 to 109 refused. An equal window
    // is refused too, as neither of the two would be the innermost.
    for (const auto& p : s.placed) {
        const bool same = Inside(window, p.window) && Inside(p.window, window);
        if (same ||
            (!Apart(window, p.window) && !Inside(window, p.window) && !Inside(p.window, window)))
            throw std::invalid_argument("simulated board: window cuts across another window");
    }
    // The model learns its board and window before any access can reach it, and if it throws,
    // nothing has been placed. The lock is held here, so a model's Attach must not attach another
    // model or call Models, which would lock it again.
    model->Attach(*this, window);
    s.placed.push_back({window, model.get()});
    s.models.push_back(std::move(model));
    s.routings.push_back(Route(s.placed));
    s.routing.store(s.routings.back().get(), std::memory_order_release);
}

std::vector<BlockModel*> SimulatedBoard::Models() const
{
    std::lock_guard hold(m_state->attachLock);
    std::vector<BlockModel*> models;
    for (const auto& m : m_state->models)
        models.push_back(m.get());
    return models;
}

namespace {

// The hook model on exactly that word, made when there is none.
WordHook& HookOn(SimulatedBoard& board, SimulatedBoard::Region region, std::uint32_t index)
{
    // A second model on the same window would be refused, so OnRead and OnWrite on one word must
    // share a single hook model.
    for (BlockModel* model : board.Models()) {
        auto* hook = dynamic_cast<WordHook*>(model);
        if (hook && hook->Place().region == region && hook->Place().first == index)
            return *hook;
    }
    // The new one-word window becomes the innermost, so from now on accesses to this word go to
    // the hook and no longer to a model around it.
    return board.Attach(Window{static_cast<std::uint32_t>(region), index, 1},
                        std::make_unique<WordHook>());
}

} // namespace

void SimulatedBoard::OnWrite(Region region, std::uint32_t index,
                             std::function<void(std::uint32_t)> hook)
{
    HookOn(*this, region, index).SetWrite(std::move(hook));
}

void SimulatedBoard::OnRead(Region region, std::uint32_t index, std::function<std::uint32_t()> hook)
{
    HookOn(*this, region, index).SetRead(std::move(hook));
}

void SimulatedBoard::RecordAccesses(bool on)
{
    m_state->recording = on;
}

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

void SimulatedBoard::PostInterrupt(std::uint32_t word)
{
    PostInterrupts({word});
}

void SimulatedBoard::PostInterrupts(const std::vector<std::uint32_t>& words)
{
    {
        std::lock_guard hold(m_state->irqLock);
        // Inserted under one lock, so a batch stays together and in order, and a read cannot take
        // half of it before the rest is queued.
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
    // A wait raises the count and goes to sleep without giving up the lock in between, so true
    // means that a thread is in its wait and cannot miss the next notification.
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

void SimulatedBoard::SetAnswer(Region region, Answer answer)
{
    m_state->answers[region] = answer;
}

SimulatedBoard::Answer SimulatedBoard::RegionAnswer(Region region) const
{
    return m_state->answers[region].load();
}

void SimulatedBoard::SetFault(Fault fault, bool on)
{
    {
        // Under the lock the waits test their condition with, so that none misses the change.
        std::lock_guard hold(m_state->irqLock);
        m_state->faults[static_cast<int>(fault)] = on;
    }
    // Switching a fault off may let a held wait go, so the waits must test their condition again.
    m_state->irqChanged.notify_all();
}

bool SimulatedBoard::Mapped(Region region) const
{
    return m_state->mapped[region].load();
}

SimulatedBoard::Counters SimulatedBoard::Stats() const
{
    const auto& c = m_state->counters;
    // Each counter is read by itself, so while the host is working the figures need not belong to
    // one moment.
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

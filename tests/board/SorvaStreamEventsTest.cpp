/*
 * Checks the order in which a stream's events reach the board's pins, the Forth hooks of a console
 * and the board's registers. A journal notes each pin call and each console output together with
 * the number of register accesses made so far. That number marks a place in the simulated board's
 * access list, so a test can ask whether a given write came before or after a pin. The other tests
 * cover a board with no console, a console with no hooks, and callbacks being replaced while
 * another thread raises events.
 */
#include "board/map/LogicWindows.h"
#include "streaming/VitaPacketStream.h"
#include "tests/board/SorvaBoardRig.h"
#include "tests/common/EventPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using BoardTest::SorvaBoardRig;
using Access = Sim::SimulatedBoard::Access;
using W = LogicWindows;

namespace {

// What the board's pins and the console saw, in order, each with the number of register
// accesses the simulated board had seen by then.
class Journal : public IManager_FiclInterface
{
public:
    struct Entry
    {
        std::string what;
        // As a count of earlier accesses, this is also the index of the next one. Everything done
        // before the entry lies in [0, accesses), which lets two entries bound a search with
        // Where.
        std::size_t accesses;
        bool operator==(const std::string& text) const { return what == text; }
    };

    explicit Journal(Sim::SimulatedBoard& sim) : m_sim(&sim) {}

    void Connect(IStreamDeviceEvents& pins)
    {
        pins.OnPreconfig.Connect(this, &Journal::Preconfig);
        pins.OnSingleTimeAtStartConfig.Connect(this, &Journal::SingleTime);
        pins.OnConfigure.Connect(this, &Journal::Configure);
        pins.OnBeforeStreamStart.Connect(this, &Journal::BeforeStart);
        pins.OnAfterStreamStart.Connect(this, &Journal::AfterStart);
        pins.OnBeforeStreamStop.Connect(this, &Journal::BeforeStop);
        pins.OnAfterStreamStop.Connect(this, &Journal::AfterStop);
    }

    // The prefix keeps console output apart from pin calls in the one list: the hook that prints P
    // shows up as "forth P".
    void AppendOutput(const std::string& text) override { Add("forth " + text); }
    // The tests hand their commands to Execute, so there is no typed command line to return or
    // clear.
    std::string CommandLine() override { return {}; }
    void ClearCommandLine() override {}

    // Returns a copy made under the lock, so the caller can compare it while more entries arrive.
    std::vector<std::string> Texts()
    {
        std::lock_guard hold(m_lock);
        std::vector<std::string> texts;
        for (const auto& e : m_entries)
            texts.push_back(e.what);
        return texts;
    }
    // Accesses seen when `what` was recorded.
    std::size_t At(const std::string& what)
    {
        // The first match wins if a text was recorded twice. A missing text marks the test as
        // failed and yields 0; the check cannot be an ASSERT because those only work in functions
        // that return void.
        std::lock_guard hold(m_lock);
        for (const auto& e : m_entries)
            if (e.what == what)
                return e.accesses;
        ADD_FAILURE() << "no " << what;
        return 0;
    }
    void Clear()
    {
        std::lock_guard hold(m_lock);
        m_entries.clear();
    }

private:
    void Add(const std::string& what)
    {
        // The access count is read and stored under one lock, so entries from different threads
        // cannot interleave between the two.
        std::lock_guard hold(m_lock);
        m_entries.push_back({what, m_sim->Accesses().size()});
    }
    void Preconfig(Tether::NotifyEvent&) { Add("pin Preconfig"); }
    void SingleTime(Tether::NotifyEvent&) { Add("pin SingleTimeAtStartConfig"); }
    void Configure(Tether::NotifyEvent&) { Add("pin Configure"); }
    void BeforeStart(Tether::NotifyEvent&) { Add("pin BeforeStreamStart"); }
    void AfterStart(Tether::NotifyEvent&) { Add("pin AfterStreamStart"); }
    void BeforeStop(Tether::NotifyEvent&) { Add("pin BeforeStreamStop"); }
    void AfterStop(Tether::NotifyEvent&) { Add("pin AfterStreamStop"); }

    // Not owned; the simulated board has to outlive the journal.
    Sim::SimulatedBoard* m_sim;
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// The places of the accesses in [from, to) that match.
template <class Match>
std::vector<std::size_t> Where(const std::vector<Access>& a, std::size_t from, std::size_t to,
                               Match match)
{
    // The places index the whole list, not the range, so one search's result can be the start of
    // the next. An end beyond the list is cut off, and a start at or past the end gives an empty
    // result.
    std::vector<std::size_t> places;
    for (std::size_t i = from; i < to && i < a.size(); ++i)
        if (match(a[i]))
            places.push_back(i);
    return places;
}

// The index counts from the start of the second region, so callers add the window's base, as in
// W::W7 + FrontEndLayout::Engine.
bool LogicWrite(const Access& a, std::uint32_t index)
{
    return a.write && a.region == Sim::SimulatedBoard::Second && a.index == index;
}

bool EngineRun(const Access& a)
{
    return LogicWrite(a, W::W7 + FrontEndLayout::Engine) && (a.value & 1u);
}

// Looks at bit 0 alone, the exact opposite of EngineRun: a write of 2 counts as a stop, a write of
// 3 as a run.
bool EngineStop(const Access& a)
{
    return LogicWrite(a, W::W7 + FrontEndLayout::Engine) && !(a.value & 1u);
}

bool Ad9516(const Access& a)
{
    // The range is half open and covers two words, W7 and W7 + 1.
    return a.write && a.region == Sim::SimulatedBoard::Second && a.index >= W::W7 &&
           a.index < W::W7 + 2;
}

// Ties the connection to a scope. The stream is created by its member initialiser, before the
// constructor body connects it. Tests declare this after the rig, so it disconnects while the
// board still exists.
struct StreamOnBoard
{
    explicit StreamOnBoard(Tarvo_Sorva& board) { stream->ConnectDevice(&board); }
    ~StreamOnBoard() { stream->DisconnectDevice(); }
    void StartAndStop()
    {
        stream->Preconfigure();
        stream->Start();
        stream->Stop();
    }
    std::unique_ptr<VitaPacketStream> stream = std::make_unique<VitaPacketStream>();
};

// Each definition prints a short tag and a line end, and the tag is what the journal records. The
// names have to match the words the board looks up, or the hook stays silent.
const char* const kHooks[] = {
    ": OnStreamPreconfig .\" P\" cr ;",    ": OnStreamSingleTimeAtStartConfig .\" S\" cr ;",
    ": OnStreamConfigure .\" C\" cr ;",    ": OnBeforeStreamStart .\" BSS\" cr ;",
    ": OnAfterStreamStart .\" ASS\" cr ;", ": OnBeforeStreamStop .\" BST\" cr ;",
    ": OnAfterStreamStop .\" AST\" cr ;",
};

} // namespace

TEST(SorvaStreamEvents, MapListsFirstThenThePinThenTheForthHook)
{
    SorvaBoardRig rig;
    rig.board->Open();
    Journal journal(*rig.sim);
    FiclIo console("Tarvo_Sorva", &journal);
    console.System().SetTarget(rig.board.get());
    console.Start();
    for (const char* hook : kHooks)
        console.Execute(hook);
    journal.Connect(*rig.board);
    StreamOnBoard on(*rig.board);
    // Drops whatever the console printed while it started and took the definitions, so the list
    // compared below holds only the run's own entries.
    journal.Clear();
    rig.Record();

    on.StartAndStop();
    // Gives outstanding events time to arrive before the journal is read, including any surplus
    // ones that should make the comparison fail.
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(journal.Texts(),
              (std::vector<std::string>{"pin Preconfig", "forth P", "pin Configure", "forth C",
                                        "pin SingleTimeAtStartConfig", "forth S",
                                        "pin BeforeStreamStart", "forth BSS",
                                        "pin AfterStreamStart", "forth ASS", "pin BeforeStreamStop",
                                        "forth BST", "pin AfterStreamStop", "forth AST"}));

    const std::vector<Access> a = rig.sim->Accesses();
    const std::size_t preconfig = journal.At("pin Preconfig");
    const std::size_t configure = journal.At("pin Configure");
    const std::size_t beforeStart = journal.At("pin BeforeStreamStart");
    const std::size_t afterStart = journal.At("pin AfterStreamStart");
    const std::size_t afterStop = journal.At("pin AfterStreamStop");
    // Preconfig: the AD9516 re-planned and written, then the input calibration again, before
    // the pin.
    const auto pll = Where(a, 0, preconfig, Ad9516);
    // Has to stop the test when nothing was found, because back() on an empty vector is undefined.
    ASSERT_FALSE(pll.empty());
    // Searching from the last AD9516 write, not from 0, is what proves the order: a gain write
    // made earlier would not count.
    EXPECT_FALSE(Where(a, pll.back(), preconfig, [](const Access& x) {
                     return LogicWrite(x, W::W7 + FrontEndLayout::AdcGain);
                 }).empty());
    // Configure: application reset, engines stopped, the Si5338 re-applied over its pins and
    // the ADC calibration started, all before the pin.
    EXPECT_FALSE(Where(a, preconfig, configure, [](const Access& x) {
                     return LogicWrite(x, W::W0 + 1) && (x.value & 1u);
                 }).empty());
    EXPECT_FALSE(Where(a, preconfig, configure, EngineStop).empty());
    EXPECT_FALSE(Where(a, preconfig, configure, [](const Access& x) {
                     return LogicWrite(x, W::W0 + 6);
                 }).empty());
    EXPECT_FALSE(Where(a, preconfig, configure, [](const Access& x) {
                     return LogicWrite(x, W::W7 + AdcCalibratorLayout::Control);
                 }).empty());
    // BeforeStreamStart: the input engine starts only after the pin (and its hook).
    EXPECT_TRUE(Where(a, 0, beforeStart, EngineRun).empty());
    EXPECT_EQ(Where(a, beforeStart, afterStart, EngineRun).size(), 1u);
    // AfterStreamStop: engines stopped before the pin.
    EXPECT_FALSE(Where(a, afterStart, afterStop, EngineStop).empty());
    // The access list shows that a stop was written; this reads the register's final state and
    // wants both low bits clear.
    EXPECT_EQ(rig.LogicWord(W::W7 + FrontEndLayout::Engine) & 3u, 0u);
}

TEST(SorvaStreamEvents, WithoutAConsoleTheEventsStillRaiseThePins)
{
    SorvaBoardRig rig;
    rig.board->Open();
    Journal journal(*rig.sim);
    journal.Connect(*rig.board);
    StreamOnBoard on(*rig.board);
    on.StartAndStop();
    EXPECT_EQ(journal.Texts(), (std::vector<std::string>{
                                   "pin Preconfig", "pin Configure", "pin SingleTimeAtStartConfig",
                                   "pin BeforeStreamStart", "pin AfterStreamStart",
                                   "pin BeforeStreamStop", "pin AfterStreamStop"}));
}

TEST(SorvaStreamEvents, UndefinedHooksDoNothingVisible)
{
    SorvaBoardRig rig;
    rig.board->Open();
    Journal journal(*rig.sim);
    FiclIo console("Tarvo_Sorva", &journal);
    console.System().SetTarget(rig.board.get());
    console.Start();
    StreamOnBoard on(*rig.board);
    // No pins are connected here, so the journal could only receive console output. An empty list
    // shows that a hook nobody defined prints nothing, not even an error.
    journal.Clear();
    on.StartAndStop();
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(journal.Texts().empty());
}

TEST(SorvaStreamEvents, AConsoleMayAttachWhileEventsArriveOnAnotherThread)
{
    SorvaBoardRig rig;
    Journal journal(*rig.sim);
    FiclIo console("Tarvo_Sorva", &journal);
    console.Start();
    // This hook leaves the stack as it was and prints nothing, so it can run any number of times.
    console.Execute(": OnAfterStreamStart 1 drop ;");
    std::atomic<int> pins{0};
    struct Counter
    {
        void On(Tether::NotifyEvent&) { ++*count; }
        // A pointer to the atomic, since the handler counts on the event thread while the main
        // thread reads.
        std::atomic<int>* count;
    } counter{&pins};
    rig.board->OnAfterStreamStart.Connect(&counter, &Counter::On);

    std::atomic<bool> done{false};
    std::thread events([&] {
        Tether::NotifyEvent event;
        while (!done)
            rig.Map().OnAfterStreamStart(event);
    });
    // Replaces the callbacks until the other thread has raised a good number of events.
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::MustComeWithin;
    // Goes on until there have been at least 200 replacements and 200 events, whichever takes
    // longer, so the two threads really overlap; the deadline ends the loop if events stop coming.
    // The qualified call runs TarvoBoard's own AddWords without virtual dispatch.
    for (int i = 0; (i < 200 || pins < 200) && std::chrono::steady_clock::now() < deadline; ++i)
        rig.board->TarvoBoard::AddWords(&console.System());
    // The thread uses the rig, the counter and the flag on this stack, so it is stopped and joined
    // before they go. Destroying a thread that is still joinable would end the program.
    done = true;
    events.join();
    EXPECT_GE(pins.load(), 200);
}

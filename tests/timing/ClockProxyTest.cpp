/*
 * Checks that the proxy passes calls on to its clock modules in the order they were added, using
 * fakes that write to one shared journal. The proxy keeps one settings record: Add fills it from
 * the modules, callers edit it, and Open, Start and destruction hand it back to them. Because the
 * journal is shared, comparing it checks the order between modules as well as the calls
 * themselves.
 */
#include "timing/ClockProxy.h"
#include "tests/timing/FakeClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

using TimingTest::FakeClock;
using TimingTest::Journal;

namespace {

// Every field differs from its initial value and from every other field.
ClockModuleSettings Distinct(int base)
{
    // Distinct(10) has FrameSize 0x100A and TriggerInSec 18. The tests use bases ten or more
    // apart, so the same field never matches between two records, and a swapped or skipped field
    // breaks the comparison.
    ClockModuleSettings s;
    s.ReferenceRate = 10.0 + base;
    s.ReferenceClockSource = base + 1;
    s.SampleClockRate = 100.0 + base;
    s.SampleClockSource = base + 2;
    s.TriggerSource = base + 3;
    s.FrameMode = base + 4;
    s.FrameSize = 0x1000 + base;
    s.TriggerType = base + 5;
    s.ExtClockSource = base + 6;
    s.PpsSource = base + 7;
    s.TriggerInSec = base + 8;
    return s;
}

// A proxy with fake modules "a" and "b" whose calls are journalled.
struct TwoModules
{
    TwoModules()
    {
        // The settings must be in place before Add, which reads them. After both calls the proxy's
        // record equals Distinct(20), the starting point for the tests below.
        a->settings = Distinct(10);
        b->settings = Distinct(20);
        proxy->Add(a);
        proxy->Add(b);
        // Drops the GetSettings entries made by Add, so a test sees only the calls it makes
        // itself.
        journal->clear();
    }

    // Must be declared before the fakes, whose initialisers use it.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // The proxy owns both fakes once they are added and deletes them in its destructor. These
    // pointers are for looking in from outside and dangle after the proxy is reset.
    FakeClock* a = new FakeClock("a", journal);
    FakeClock* b = new FakeClock("b", journal);
    // Held in an optional so that a test can destroy the proxy and still read the journal.
    std::optional<ClockProxy> proxy{std::in_place};
};

} // namespace

TEST(ClockProxy, WithoutModulesNothingHappens)
{
    ClockProxy proxy;
    const ClockModuleSettings initial;
    // The record can be edited with no module to take it, and the calls that follow must leave the
    // edit alone.
    proxy.Settings().FrameSize = 0x2000;
    proxy.Open();
    proxy.Start();
    proxy.Stop();
    proxy.Close();
    proxy.ArmPps();
    proxy.TriggerIn(3);
    // A null module is ignored: the count stays 0 and no exception is thrown.
    proxy.Add(nullptr);
    EXPECT_EQ(proxy.Count(), 0u);
    EXPECT_EQ(proxy.Settings().FrameSize, 0x2000);
    EXPECT_EQ(proxy.Settings().SampleClockRate, initial.SampleClockRate);
    EXPECT_TRUE(proxy.Info().empty());
    EXPECT_FALSE(proxy.AnyQuessaKind());
    EXPECT_FALSE(proxy.AnyHarloKind());
    EXPECT_FALSE(proxy.AnyMelkKind());
    // With no module to ask, the answer is empty and not false, which would mean that a receiver
    // is off.
    EXPECT_EQ(proxy.GpsEnabled(), std::nullopt);
    EXPECT_EQ(proxy.SoftwareTriggerEnabled(), std::nullopt);
    EXPECT_FALSE(proxy.AnyOpen());
    EXPECT_THROW(proxy.Clock(0), std::out_of_range);
}

// The GPS state the timing tab shows: on when a present module's receiver is, off when those
// that can say are off, nothing when none can (no GPS, not open, not present).
TEST(ClockProxy, GpsEnabledIsWhatThePresentModulesReceiversHold)
{
    struct Case
    {
        std::optional<bool> a, b;
        // Takes b out of the answer. With a off and b on, the result is on while b is present and
        // off when it is not.
        bool bPresent;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, std::nullopt},
        {false, std::nullopt, true, false},
        {std::nullopt, true, true, true},
        {false, true, true, true},
        {false, true, false, false},
        {std::nullopt, true, false, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TwoModules rig;
        rig.a->gps = c.a;
        rig.b->gps = c.b;
        rig.b->present = c.bPresent;
        EXPECT_EQ(rig.proxy->GpsEnabled(), c.expected) << "case " << i;
    }
}

// The software trigger the timing tab shows, by the GPS rule; and whether a request reaches an
// open module's hardware, which a module that is not present never does.
TEST(ClockProxy, SoftwareTriggerIsWhatThePresentModulesHold)
{
    struct Case
    {
        std::optional<bool> a, b;
        // Whether a module is open affects AnyOpen but not the trigger state. In case 3 both are
        // closed, yet b's trigger still makes the state on; in case 4 b is open but not present,
        // so AnyOpen is false.
        bool aOpen, bOpen, bPresent;
        std::optional<bool> expected;
        bool anyOpen;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false, true, std::nullopt, false},
        {false, std::nullopt, true, false, true, false, true},
        {std::nullopt, true, false, true, true, true, true},
        {false, true, false, false, true, true, false},
        {false, true, false, true, false, false, false},
        {std::nullopt, true, false, true, false, std::nullopt, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TwoModules rig;
        rig.a->softwareTrigger = c.a;
        rig.b->softwareTrigger = c.b;
        rig.a->open = c.aOpen;
        rig.b->open = c.bOpen;
        rig.b->present = c.bPresent;
        EXPECT_EQ(rig.proxy->SoftwareTriggerEnabled(), c.expected) << "case " << i;
        EXPECT_EQ(rig.proxy->AnyOpen(), c.anyOpen) << "case " << i;
    }
}

TEST(ClockProxy, AddFillsTheRecordFromEveryModuleSoTheLastOneWins)
{
    auto journal = std::make_shared<Journal>();
    ClockProxy proxy;
    auto* a = new FakeClock("a", journal);
    auto* b = new FakeClock("b", journal);
    a->settings = Distinct(10);
    b->settings = Distinct(20);

    proxy.Add(a);
    EXPECT_EQ(proxy.Settings(), Distinct(10));
    proxy.Add(b);
    EXPECT_EQ(proxy.Settings(), Distinct(20));
    // The second Add reads a again before b, since each Add refills the record from the whole
    // list. An edit made between two Adds would be overwritten, so edit the record after the last
    // one.
    EXPECT_EQ(*journal, (Journal{"a:GetSettings", "a:GetSettings", "b:GetSettings"}));
    EXPECT_EQ(proxy.Count(), 2u);
    EXPECT_EQ(proxy.Clock(1), b);
    EXPECT_THROW(proxy.Clock(2), std::out_of_range);
}

TEST(ClockProxy, OpenAndStartHandTheEditedRecordToEveryModuleFirst)
{
    TwoModules rig;
    rig.proxy->Settings() = Distinct(30);
    rig.proxy->Open();
    // Both modules get the record before either is opened, so no module opens while another still
    // holds old settings.
    EXPECT_EQ(*rig.journal, (Journal{"a:SetSettings", "b:SetSettings", "a:Open", "b:Open"}));
    EXPECT_EQ(rig.a->settings, Distinct(30));
    EXPECT_EQ(rig.b->settings, Distinct(30));

    rig.journal->clear();
    rig.proxy->Settings().TriggerInSec = 9;
    rig.proxy->Start();
    rig.proxy->Stop();
    rig.proxy->Close();
    // Start hands over the record again, which is how an edit made after Open gets through. Stop
    // and Close do not.
    EXPECT_EQ(*rig.journal, (Journal{"a:SetSettings", "b:SetSettings", "a:Start", "b:Start",
                                     "a:Stop", "b:Stop", "a:Close", "b:Close"}));
    EXPECT_EQ(rig.b->settings.TriggerInSec, 9);
}

TEST(ClockProxy, TimingTabActionsReachEveryModuleInOrder)
{
    struct Case
    {
        const char* operation;
        std::function<void(ClockProxy&)> call;
    };
    const Case cases[] = {
        {"ArmPps", [](ClockProxy& p) { p.ArmPps(); }},
        {"EnableGps 1", [](ClockProxy& p) { p.EnableGps(true); }},
        {"EnableGps 0", [](ClockProxy& p) { p.EnableGps(false); }},
        {"EnableSoftwareTrigger 1", [](ClockProxy& p) { p.EnableSoftwareTrigger(true); }},
        {"EnableSoftwareTrigger 0", [](ClockProxy& p) { p.EnableSoftwareTrigger(false); }},
        {"TriggerIn 7", [](ClockProxy& p) { p.TriggerIn(7); }},
        {"ReportPll", [](ClockProxy& p) { p.ReportPll(); }},
    };
    for (const auto& c : cases) {
        // A new rig for each operation keeps one broadcast from affecting the next journal or
        // record.
        TwoModules rig;
        c.call(*rig.proxy);
        const std::string op = c.operation;
        EXPECT_EQ(*rig.journal, (Journal{"a:" + op, "b:" + op})) << op;
        EXPECT_EQ(rig.proxy->Settings(), Distinct(20)) << op; // broadcasts leave the record
    }
}

TEST(ClockProxy, InfoHasOneRowPerModuleInListOrder)
{
    TwoModules rig;
    rig.a->info = {"Melk_Timing", "C", " + ", "M: +  SW: -", 41.5f, 9, "t", "48", "11"};
    rig.b->info.Name = "Harlo";
    const auto rows = rig.proxy->Info();
    ASSERT_EQ(rows.size(), 2u);
    // Compares the whole row, so a field lost or swapped on the way through the proxy is noticed.
    EXPECT_EQ(rows[0], rig.a->info);
    EXPECT_EQ(rows[1].Name, "Harlo");
}

TEST(ClockProxy, AnyKindAsksEveryModule)
{
    struct Case
    {
        const char* kindA;
        const char* kindB;
        bool quessa, harlo, melk;
    };
    // A module with an empty kind matches none of the three questions. The last row has two kinds
    // at once, so one answer must not rule out another.
    const Case cases[] = {
        {"", "", false, false, false},
        {"melk-timing", "", false, false, true},
        {"", "harlo", false, true, false},
        {"quessa", "melk-timing", true, false, true},
    };
    for (const auto& c : cases) {
        TwoModules rig;
        rig.a->kind = c.kindA;
        rig.b->kind = c.kindB;
        EXPECT_EQ(rig.proxy->AnyQuessaKind(), c.quessa) << c.kindA << "," << c.kindB;
        EXPECT_EQ(rig.proxy->AnyHarloKind(), c.harlo) << c.kindA << "," << c.kindB;
        EXPECT_EQ(rig.proxy->AnyMelkKind(), c.melk) << c.kindA << "," << c.kindB;
        EXPECT_EQ(rig.journal->size(), 6u); // two modules, three questions, no short cut
    }
}

TEST(ClockProxy, AModuleThatFailedToOpenLeavesTheOthersWorking)
{
    TwoModules rig;
    // The first module is the one that fails, so b can only be open if the proxy goes on after the
    // failure and reports it at the end.
    rig.a->failOpen = true;
    try {
        rig.proxy->Open();
        FAIL() << "the failure must reach the caller";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "a failed to open");
    }
    EXPECT_TRUE(rig.b->open);

    rig.journal->clear();
    rig.proxy->Start();
    rig.proxy->TriggerIn(2);
    EXPECT_EQ(rig.proxy->Info().size(), 2u);
    rig.proxy->Stop();
    rig.proxy->Close();
    // The proxy does not leave out the module that failed: a still gets each call in its turn, and
    // it is the fake that notes it was not open.
    EXPECT_EQ(*rig.journal, (Journal{"a:SetSettings", "b:SetSettings", "a:Start (not open)",
                                     "b:Start", "a:TriggerIn 2", "b:TriggerIn 2", "a:GetInfo",
                                     "b:GetInfo", "a:Stop", "b:Stop", "a:Close", "b:Close"}));
}

TEST(ClockProxy, DestructionHandsOverTheRecordThenDeletesLastFirst)
{
    TwoModules rig;
    rig.proxy->Settings() = Distinct(40);
    std::vector<ClockModuleSettings> kept;
    // Copies the settings at the moment of deletion, because the fakes are gone once reset
    // returns.
    rig.a->onDelete = rig.b->onDelete = [&](const FakeClock& m) { kept.push_back(m.settings); };
    auto journal = rig.journal;
    rig.proxy.reset();
    // The record goes out in list order before the first deletion, then the modules are deleted in
    // reverse, b before a.
    EXPECT_EQ(*journal, (Journal{"a:SetSettings", "b:SetSettings", "b:~", "a:~"}));
    EXPECT_EQ(kept, (std::vector<ClockModuleSettings>{Distinct(40), Distinct(40)}));
}

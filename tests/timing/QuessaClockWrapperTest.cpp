/*
 * Checks the Quessa clock wrapper alone without a board, as made by the module factory, and
 * through ClockProxy on a simulated board. Settings travel from a ClockModuleSettings into the
 * application's record, from there to the board, and through a file to the next wrapper. A test
 * that reads the file back must first let the earlier wrapper or proxy go out of scope. Each test
 * works in its own folders and under a manual time source, both declared before the wrapper so
 * that they outlive it.
 */
#include "timing/QuessaClockWrapper.h"
#include "sim/fmc/FmcTriggerModel.h"
#include "tests/timing/QuessaAppRig.h"
#include "timing/ClockModules.h"
#include "timing/ClockProxy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Names = std::vector<std::string>;

// Each value differs from the default wherever SettingsRecordMapsToTheBoardsKeys checks one, such
// as FrameSize 0x800 (2048) against 16384, so a field that is not carried over shows up. The rates
// 12.5 and 250.0 are exact as 32-bit floats, which lets whole records compare equal after a round
// trip.
ClockModuleSettings Edited()
{
    ClockModuleSettings s;
    s.ReferenceRate = 12.5;
    s.ReferenceClockSource = 0;
    s.SampleClockRate = 250.0;
    s.SampleClockSource = 0;
    s.TriggerSource = 1;
    s.FrameMode = 1;
    s.FrameSize = 0x800;
    s.TriggerType = 0;
    s.ExtClockSource = 1;
    s.PpsSource = 0;
    s.TriggerInSec = 6;
    return s;
}

// A wrapper on a test clock in fresh folders, its status texts collected.
struct WrapperRig
{
    // The body runs after all members are built, so quessa already exists here although it is
    // declared last.
    WrapperRig() { status.Attach(quessa.Application()); }

    // Members are built in this order and destroyed in reverse: the wrapper comes last so that the
    // folders and the time source are in place for its whole life.
    QuessaApp::Folders folders;
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    QuessaApp::StatusTexts status; // outlives the wrapper, which posts as it closes
    QuessaClockWrapper quessa{"quessa", 0};
};

} // namespace

TEST(QuessaClockWrapper, AnswersTheTimingTabsQuestions)
{
    WrapperRig rig;
    auto& q = rig.quessa;
    EXPECT_TRUE(q.IsQuessaKind());
    EXPECT_FALSE(q.IsHarloKind());
    EXPECT_FALSE(q.IsMelkKind());
    EXPECT_FALSE(q.HasGps());
    // The order counts as well as the names: position 1, Internal, agrees with the default source
    // number 1 checked further down.
    EXPECT_EQ(q.ReferenceClockSources(), (Names{"External", "Internal"}));
    EXPECT_EQ(q.SampleClockSources(), (Names{"External", "Internal"}));
    EXPECT_EQ(q.ExternalClockSources(), (Names{"Front Panel", "P16"}));
    EXPECT_EQ(q.ExternalTriggerSources(), (Names{"Front Panel", "P16"}));
    EXPECT_EQ(q.ReadRegister(0, 0), 0);
    EXPECT_EQ(q.Name(), "quessa");
    q.SetIndex(4);
    EXPECT_EQ(q.Index(), 4);
}

TEST(QuessaClockWrapper, AModuleThatIsNotOpenAnswersWithoutGpsAndTouchesNothing)
{
    WrapperRig rig;
    auto& q = rig.quessa;
    q.Open(); // no board of this kind
    EXPECT_FALSE(q.Application().IsOpen());
    // Taken after the failed Open, so the comparison below covers only the calls that follow it.
    const auto before = q.Application().Record().PulsePeriod;
    q.ArmPps();
    q.EnableGps(false);
    q.TriggerIn(3);
    q.WriteRegister(0, 1, 2);

    EXPECT_EQ(q.GetInfo(), ClockInfo{});
    EXPECT_EQ(q.Application().Record().PulsePeriod, before);
    // Only Open's two failure lines: the calls that do nothing report nothing.
    EXPECT_EQ(rig.status.Texts(2).size(), 2u);
    EXPECT_EQ(rig.status.Texts().size(), 2u);
}

TEST(QuessaClockWrapper, SettingsRecordMapsToTheBoardsKeys)
{
    WrapperRig rig;
    auto& q = rig.quessa;
    // Read before anything is set, so these are the defaults a wrapper starts with in empty
    // folders.
    ClockModuleSettings fresh;
    q.GetSettings(fresh);
    EXPECT_EQ(fresh.ReferenceRate, 10.0);
    EXPECT_EQ(fresh.SampleClockRate, 400.0);
    EXPECT_EQ(fresh.ReferenceClockSource, 1);
    EXPECT_EQ(fresh.SampleClockSource, 1);
    EXPECT_EQ(fresh.FrameSize, 16384);
    EXPECT_EQ(fresh.TriggerType, 1);
    EXPECT_EQ(fresh.PpsSource, 1);
    EXPECT_EQ(fresh.TriggerInSec, 1);

    q.SetSettings(Edited());
    const auto& s = q.Application().Record();
    EXPECT_EQ(s.ReferenceRate, 12.5f);
    EXPECT_EQ(s.ReferenceClockSource, 0);
    EXPECT_EQ(s.SampleRate, 250.0f);
    EXPECT_EQ(s.SampleClockSource, 0);
    // Here the two sides use different names: TriggerSource goes to ExternalTrigger and FrameMode
    // to Framed. The getter has to undo the same pairing, or the comparison of whole records below
    // fails.
    EXPECT_EQ(s.ExternalTrigger, 1);
    EXPECT_EQ(s.Framed, 1);
    EXPECT_EQ(s.FrameSize, 0x800);
    EXPECT_EQ(s.TriggerType, 0);
    EXPECT_EQ(s.ExtClockSrcSelection, 1);
    EXPECT_EQ(s.PpsSource, 0);
    EXPECT_EQ(s.TriggerInSec, 6);
    EXPECT_EQ(s.EdgeTrigger, 0); // keys outside the record keep their values
    ClockModuleSettings back;
    q.GetSettings(back);
    EXPECT_EQ(back, Edited());

    // The rates travel as 32-bit floats.
    auto odd = Edited();
    // Neither rate has an exact 32-bit form: 10.1 comes back as about 10.10000038 and 333.3 as
    // about 333.29999. The expected values therefore pass through float too.
    odd.ReferenceRate = 10.1;
    odd.SampleClockRate = 333.3;
    q.SetSettings(odd);
    q.GetSettings(back);
    EXPECT_EQ(back.ReferenceRate, double(10.1f));
    EXPECT_NE(back.ReferenceRate, 10.1);
    EXPECT_EQ(back.SampleClockRate, double(333.3f));
}

TEST(QuessaClockWrapper, TheSettingsFileKeepsWhatTheRecordGave)
{
    QuessaApp::Folders folders;
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    {
        // The inner scope destroys the first wrapper before the second is built, so the two never
        // have the settings open together.
        QuessaClockWrapper q("quessa", 0);
        q.SetSettings(Edited());
    }
    QuessaClockWrapper again("quessa", 0);
    ClockModuleSettings loaded;
    // The second wrapper shares no memory with the first, so equal values can only have come
    // through the file.
    again.GetSettings(loaded);
    EXPECT_EQ(loaded, Edited());
}

TEST(ClockModules, QuessaTypeGivesTheBoardWrapper)
{
    QuessaApp::Folders folders;
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    auto module = CreateClockModule("quessa", 0);
    auto* quessa = dynamic_cast<QuessaClockWrapper*>(module.get());
    ASSERT_NE(quessa, nullptr);
    EXPECT_EQ(quessa->Name(), "quessa");
    EXPECT_EQ(quessa->Index(), 0);
    // The type string is case-sensitive. The check holds whether the factory returns null or some
    // other module, because dynamic_cast gives null for both.
    EXPECT_EQ(dynamic_cast<QuessaClockWrapper*>(CreateClockModule("Quessa", 0).get()), nullptr);
}

TEST(ClockProxy, DrivesTheQuessaModuleOnTheSimulatedBoard)
{
    QuessaApp::Folders folders;
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    // The board is built on this memory, so it is declared first and destroyed after it.
    Sim::DmaMemory dma;
    auto sim = Sim::BuildBoard(*Sim::FindBoardKind("quessa"), dma, 0, {});
    auto& trigger = *sim->Find<Sim::FmcTriggerModel>();
    QuessaApp::StatusTexts status;
    {
        ClockProxy proxy;
        // release() gives up the unique_ptr's ownership. The pointer fetched back below is only
        // borrowed and must not be used once the proxy is gone.
        proxy.Add(CreateClockModule("quessa", 0).release());
        auto* quessa = dynamic_cast<QuessaClockWrapper*>(proxy.Clock(0));
        ASSERT_NE(quessa, nullptr);
        status.Attach(quessa->Application());
        EXPECT_TRUE(proxy.AnyQuessaKind());
        EXPECT_FALSE(proxy.AnyMelkKind());
        // Adding the module is enough to fill the proxy's settings from it; no Open is needed.
        EXPECT_EQ(proxy.Settings().SampleClockRate, 400.0);

        proxy.Settings().SampleClockRate = 250.0;
        proxy.Settings().FrameMode = 1;
        proxy.Settings().FrameSize = 0x800;
        proxy.Open();
        proxy.Start();
        auto& board = quessa->Application().Board();
        // Settings hold the rate in MHz and the board in Hz: 250.0 becomes 250e6, which the status
        // text prints as 2.5e+08.
        EXPECT_EQ(board.ClockIo().Rate(), 250e6);
        EXPECT_EQ(board.TriggerCfg().FrameSize(), 0x800u);
        EXPECT_TRUE(board.TriggerCfg().Framed());
        EXPECT_TRUE(status.Has("Actual PLL Frequency: 2.5e+08"));

        proxy.EnableSoftwareTrigger(true);
        // Asked of the simulated trigger itself, so the call is known to have passed through
        // proxy, wrapper and board.
        EXPECT_TRUE(trigger.SoftwareTrigger());
        auto rows = proxy.Info();
        // A fatal check, because the lines below index the first row.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Name, "Quessa");
        EXPECT_EQ(rows[0].Version, "B");
        EXPECT_EQ(rows[0].PllLock, " + ");
        EXPECT_EQ(rows[0].SoftwareTrigger, "M: +  SW: +");
        // A missing temperature turns into 0 and fails as well, since 0 is not greater than 0.
        EXPECT_GT(rows[0].Temperature.value_or(0.0f), 0.0f);
        EXPECT_EQ(rows[0].GpsSatellites, std::nullopt);
        EXPECT_EQ(rows[0].GpsTime, std::nullopt);

        // Drops the lines from Open and Start, so that the first text below belongs to the PLL
        // report.
        status.Clear();
        proxy.ReportPll();
        EXPECT_EQ(status.Texts(15).size(), 15u);
        EXPECT_EQ(status.Texts()[0], "Clock output data");

        proxy.Stop();
        EXPECT_FALSE(trigger.SoftwareTrigger());
        EXPECT_FALSE(trigger.Running());
        // Both marks drop with Stop alone, while the board is still open.
        EXPECT_EQ(proxy.Info()[0].SoftwareTrigger, "M: -  SW: -");
        proxy.Close();
        EXPECT_FALSE(quessa->Application().IsOpen());
        proxy.Settings().TriggerInSec = 9; // edited after the last Start: saved all the same
    }
    QuessaClockWrapper again("quessa", 0);
    ClockModuleSettings loaded;
    again.GetSettings(loaded);
    EXPECT_EQ(loaded.SampleClockRate, 250.0);
    EXPECT_EQ(loaded.FrameSize, 0x800);
    EXPECT_EQ(loaded.TriggerInSec, 9);
}

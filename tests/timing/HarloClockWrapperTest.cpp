/*
 * Checks the clock wrapper closed and without a board, directly over a simulated board, and driven
 * through ClockProxy. Each test builds a WrapperRig first, since it installs the test time source
 * and settings folders before a wrapper exists. One settings record from Edited() is written in,
 * compared with the carrier's own settings, and read back through a second wrapper, so the stored
 * copy is tested and not the first object's memory. Through the proxy the order is add, edit the
 * record, open, start, stop and close.
 */
#include "timing/HarloClockWrapper.h"

#include "sim/board/ThermalModel.h"
#include "tests/timing/HarloClockRig.h"
#include "timing/ClockModules.h"
#include "timing/ClockProxy.h"
#include "timing/fmc/FmcTriggerLayout.h"

#include <gtest/gtest.h>

using Corvane::HarloLayout;
using Corvane::Harlo_Clock::ApplicationIo;

namespace {

ClockModuleSettings Edited()
{
    ClockModuleSettings s;
    s.ReferenceRate = 12.5;
    s.ReferenceClockSource = 0;
    s.SampleClockRate = 2500.0;
    s.SampleClockSource = 0;
    s.TriggerSource = 1;
    s.FrameMode = 1;
    s.FrameSize = 0x800;
    s.TriggerType = 1;
    s.ExtClockSource = 1;
    s.PpsSource = 1;
    s.TriggerInSec = 6;
    return s;
}

// A simulated carrier, the test clock and the settings folders, with a wrapper made by the
// module choice.
struct WrapperRig
{
    // With board false, sim stays null, so a test made that way must not reach through it; its
    // wrapper is used only closed.
    explicit WrapperRig(bool board = true)
    {
        if (board)
            sim = Sim::BuildBoard(*Sim::FindBoardKind("harlo"), dma);
    }

    HarloAppTest::Folders folders;
    // scoped refers to clock and the board is built over dma, so the declaration order matters:
    // destruction runs backwards and takes the board down before the memory and the time source.
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
};

} // namespace

TEST(HarloClockWrapper, AnswersTheTimingTabsQuestions)
{
    WrapperRig rig(false);
    auto module = CreateClockModule("harlo", 0);
    auto* harlo = dynamic_cast<HarloClockWrapper*>(module.get());
    ASSERT_NE(harlo, nullptr);
    EXPECT_EQ(harlo->Name(), "harlo");
    EXPECT_TRUE(harlo->IsHarloKind());
    EXPECT_FALSE(harlo->IsMelkKind());
    EXPECT_FALSE(harlo->IsQuessaKind());
    EXPECT_TRUE(harlo->HasGps());
    using Names = std::vector<std::string>;
    EXPECT_EQ(harlo->ReferenceClockSources(), (Names{"External", "Internal"}));
    EXPECT_EQ(harlo->SampleClockSources(), (Names{"External", "Internal"}));
    EXPECT_EQ(harlo->ExternalClockSources(), (Names{"Front Panel", "Gps"}));
    EXPECT_EQ(harlo->ExternalTriggerSources(), (Names{"Front Panel", "P16"}));
    EXPECT_EQ(harlo->Index(), 0);
    harlo->SetIndex(4);
    EXPECT_EQ(harlo->Index(), 4);

    // Closed: the information row is empty, texts too.
    EXPECT_EQ(harlo->GetInfo(), ClockInfo{});
    EXPECT_EQ(harlo->GpsEnabled(), std::nullopt);
}

TEST(HarloClockWrapper, SettingsRecordMapsToTheCarriersKeysAndFile)
{
    WrapperRig rig(false);
    {
        HarloClockWrapper harlo("harlo", 0);
        // Only four fields differ from a default-made record, so the comparison also pins that the
        // others stay at the record's defaults.
        ClockModuleSettings fresh;
        harlo.GetSettings(fresh);
        ClockModuleSettings defaults;
        defaults.ReferenceRate = 10.0;
        defaults.ReferenceClockSource = 1;
        defaults.SampleClockRate = 3100.0;
        defaults.SampleClockSource = 1;
        EXPECT_EQ(fresh, defaults);

        harlo.SetSettings(Edited());
        // Some fields change name on the way: SampleClockRate 2500 arrives as OutputFrequency,
        // FrameMode as Framed and ExtClockSource as ExtClkSrc.
        const auto& s = harlo.Application().Settings();
        EXPECT_EQ(s.ReferenceRate, 12.5);
        EXPECT_EQ(s.ReferenceClockSource, 0u);
        EXPECT_EQ(s.OutputFrequency, 2500.0);
        EXPECT_EQ(s.SampleClockSource, 0u);
        EXPECT_EQ(s.TriggerSource, 1);
        EXPECT_EQ(s.Framed, 1);
        EXPECT_EQ(s.FrameSize, 0x800);
        EXPECT_EQ(s.TriggerType, 1);
        EXPECT_EQ(s.ExtClkSrc, 1);
        EXPECT_EQ(s.PpsSource, 1);
        EXPECT_EQ(s.TriggerInSec, 6);
        EXPECT_EQ(s.WhichGps, 0); // not in the record
    }
    HarloClockWrapper again("harlo", 0);
    ClockModuleSettings loaded;
    again.GetSettings(loaded);
    EXPECT_EQ(loaded, Edited());
}

TEST(HarloClockWrapper, RegisterPeekAndPokeReachThePciSpace)
{
    WrapperRig rig;
    HarloClockWrapper harlo("harlo", 0);
    harlo.WriteRegister(0, 0x100, 0x5A5A);
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::First, 0x100), 0u); // closed: dropped
    harlo.Open();
    ASSERT_TRUE(harlo.Application().IsOpen());
    // The first argument is 7 here and 0 in the reads below, yet the same region is reached: the
    // argument does not select another space.
    harlo.WriteRegister(7, 0x100, 0x5A5A);
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::First, 0x100), 0x5A5Au);
    rig.sim->SetWord(Sim::SimulatedBoard::First, 0x101, 0x1234);
    EXPECT_EQ(harlo.ReadRegister(0, 0x101), 0x1234);
    // Indexes outside the space, negative or huge, read as zero.
    EXPECT_EQ(harlo.ReadRegister(0, -1), 0);
    EXPECT_EQ(harlo.ReadRegister(0, 0x7FFFFFFF), 0);
}

TEST(HarloClockWrapper, TheProxyDrivesTheCarrier)
{
    WrapperRig rig;
    using T = Corvane::FmcTriggerLayout;
    // Declared outside the proxy's block, so that the receiver and its list outlive the event
    // source connected to them.
    std::vector<std::string> texts;
    struct Sink
    {
        std::vector<std::string>* texts;
        void On(Corvane::ProcessStatusEvent& e) { texts->push_back(e.Text()); }
    } sink{&texts};
    {
        ClockProxy proxy;
        proxy.Add(CreateClockModule("harlo", 0).release());
        auto& app = dynamic_cast<HarloClockWrapper&>(*proxy.Clock(0)).Application();
        app.OnStatus.Connect(&sink, &Sink::On);
        EXPECT_TRUE(proxy.AnyHarloKind());
        EXPECT_EQ(proxy.Settings().SampleClockRate, 3100.0); // the module filled the record
        proxy.Settings() = Edited();
        proxy.Open();
        ASSERT_TRUE(app.IsOpen());
        proxy.Start();
        EXPECT_EQ(app.Settings().OutputFrequency, 2500.0);
        // Reads the word afresh at each call. Start sets the run bit alone, the software trigger
        // is added beside it, and Stop clears both.
        auto triggerWord = [&] {
            return rig.sim->Word(Sim::SimulatedBoard::Second, HarloLayout::SoftwareTrigger);
        };
        EXPECT_EQ(triggerWord(), 1u << T::RunBit);
        proxy.EnableSoftwareTrigger(true);
        EXPECT_EQ(triggerWord(), (1u << T::RunBit) | (1u << T::SoftwareTriggerBit));
        ASSERT_EQ(proxy.Info().size(), 1u);
        EXPECT_EQ(proxy.Info()[0].Name, "Harlo");
        EXPECT_EQ(proxy.Info()[0].SoftwareTrigger, "M: +  SW: +");
        rig.sim->Find<Sim::ThermalModel>()->SetTemperature(51);
        EXPECT_EQ(proxy.Info()[0].Temperature, 51.0f);
        proxy.Stop();
        EXPECT_EQ(triggerWord(), 0u);
        proxy.Close();
        EXPECT_FALSE(app.IsOpen());
        // Pumping goes on until the closing text is the last one received; only then is the list
        // searched, so a late text is not missed.
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return !texts.empty() && texts.back() == ApplicationIo::ClosedText; }));
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Requested PLL Frequency: 2500"),
                  texts.end());
    }
    HarloClockWrapper again("harlo", 0);
    ClockModuleSettings loaded;
    again.GetSettings(loaded);
    EXPECT_EQ(loaded, Edited());
}

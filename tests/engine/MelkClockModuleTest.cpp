/*
 * Runs the engine against two simulated boards that share one DMA memory, and checks the clock
 * module from both sides. The test writes a settings file into a scratch folder, then takes the
 * engine through Init, Open, StartStream, StopStream and Close. After a step it reads the
 * simulated module's register words directly, or the state the engine's wrapper reports, so a
 * wrapper that only records a change without reaching the hardware model fails.
 */
#include "engine/LumoDspManager.h"
#include "tests/engine/RecordingWindow.h"

#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/board/PacketizerModel.h"
#include "sim/melk/MelkTimingModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "timing/MelkClockWrapper.h"
#include "timing/melk/MelkTimingLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace Corvane;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;
using L = MelkTimingLayout;

using QuietWindow = TestSupport::RecordingWindow;

} // namespace

// A Tarvo-Sorva board and a Melk timing module: with "Clock_Module_Enabled" the engine opens
// the module after the board and starts it before the board's stream, through its proxy.
TEST(MelkClockModule, TheEngineOpensAndStartsTheSimulatedModuleBesideTheBoard)
{
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    // The working folder is the scratch folder itself, so a settings file written by relative name
    // would land where the last check looks for it.
    TestSupport::WorkingFolder working(scratch.Path());
    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    Sim::DmaMemory dma;
    auto sorva = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, 0, {});
    sorva->Find<Sim::PacketizerModel>()->SetUnpaced(true);
    auto melkBoard = Sim::BuildBoard(*Sim::FindBoardKind("melk"), dma, 0, {});
    auto& melk = *melkBoard->Find<Sim::MelkTimingModel>();
    std::filesystem::create_directories(scratch / "config/lumo");
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the engine is constructed.
    std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
        << "Clock_Module_Enabled=1\nClock_Module_Type=melk-timing\n";

    QuietWindow window;
    {
        // The inner scope destroys the engine before the window and the boards it uses, and before
        // the settings files are checked.
        LumoDspManager engine(&window, &window);
        engine.Init();
        engine.ProviderSettings().DestinationDirectory = scratch.Path();
        engine.ProviderSettings().PlotEnable = false;
        ASSERT_EQ(engine.Clocks().Count(), 1u);
        auto* wrapper = dynamic_cast<MelkClockWrapper*>(engine.Clocks().Clock(0));
        ASSERT_NE(wrapper, nullptr);
        // Set before Open; the same 125.0 is expected back as the PLL's actual rate once the
        // stream has started.
        engine.Clocks().Settings().SampleClockRate = 125.0;

        engine.Open();
        ASSERT_TRUE(
            TestSupport::PumpUntil([&] { return window.Has("[0]-> Stream Connected..."); }));
        EXPECT_TRUE(wrapper->Application().IsOpen());
        // Compares the whole word, so any other interrupt bit left enabled fails too.
        EXPECT_EQ(melk.Word(L::InterruptEnable), L::GpsInterrupt);

        engine.StartStream();
        EXPECT_EQ(melk.Word(L::OutputSync) & L::OutputSyncHold.Mask(), 0u);
        EXPECT_NE(melk.Word(L::TriggerControl) & L::TriggerMaster.Mask(), 0u);
        EXPECT_EQ(wrapper->Application().Record().Pll.ActualRate, 125.0);
        const auto info = engine.Clocks().Info();
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].Name, "Melk_Timing");
        EXPECT_EQ(info[0].Version, "C");
        EXPECT_EQ(info[0].PllLock, " + ");
        EXPECT_EQ(info[0].SoftwareTrigger, "M: +  SW: +");

        engine.StopStream();
        // Checked before Close, so it is the stop that must clear the master trigger bit.
        EXPECT_EQ(melk.Word(L::TriggerControl) & L::TriggerMaster.Mask(), 0u);
        engine.Close();
        EXPECT_FALSE(wrapper->Application().IsOpen());
    }
    // With the other settings files, none in the working folder.
    EXPECT_TRUE(std::filesystem::exists(scratch / "config/lumo/ClockSettings0.ini"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ClockSettings0.ini"));
}

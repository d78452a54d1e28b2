#include "engine/LumoDspManager.h"
#include "tests/engine/RecordingWindow.h"

#include "console/FiclIo.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/board/PacketizerModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace Corvane;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;

using Window = TestSupport::RecordingWindow;

// `boards` simulated Tarvo-Sorva boards, settings in a scratch folder, waits on a manual clock.
class EngineRig : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    Sim::DmaMemory dma;
    std::vector<std::unique_ptr<Sim::SimulatedBoard>> sims;
    Window window;

    void Boards(int count)
    {
        for (int i = 0; i < count; ++i)
            sims.push_back(Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, i, {}));
        for (auto& sim : sims)
            sim->Find<Sim::PacketizerModel>()->SetUnpaced(true);
    }
    void ManagerFile(const std::string& text)
    {
        std::filesystem::create_directories(scratch / "config/lumo");
        std::ofstream(scratch / "config/lumo/Settings_Manager.ini") << text;
    }
    std::unique_ptr<LumoDspManager> Engine()
    {
        auto engine = std::make_unique<LumoDspManager>(&window, &window);
        engine->Init();
        engine->ProviderSettings().DestinationDirectory = scratch.Path();
        engine->ProviderSettings().PlotEnable = false;
        engine->ProviderSettings().SampleRate = 250.0f;
        engine->ProviderSettings().PacketSize = 1024;
        return engine;
    }
};

TEST_F(EngineRig, InitFindsTheBoardsAndDisablesThoseBeyondTheLists)
{
    Boards(2);
    ManagerFile("DRC_Count=1\n[DRC_Targets]\nArraySize=1\nTarget0=0\n[DRC_Targets_Enabled]\n"
                "ArraySize=1\nTarget_Enabled0=1\n");
    auto engine = Engine();
    auto& settings = engine->ManagerSettings();
    EXPECT_EQ(settings.DRC_Count, 2u);
    EXPECT_EQ(settings.DRC_Targets, (std::vector<int>{0, 0}));
    EXPECT_EQ(settings.DRC_Targets_Enabled, (std::vector<int>{1, 0}));
    ASSERT_EQ(engine->ProviderCount(), 2u);
    EXPECT_FALSE(engine->Provider(1)->Enabled());
    std::vector<std::string> names;
    engine->FiclSystemNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Module[0]", "Module[1]"}));
    engine->ModuleNames(names, false);
    EXPECT_EQ(names, (std::vector<std::string>{"Module:0", "Module:1"}));
    engine->ModuleNames(names, true);
    EXPECT_EQ(names, (std::vector<std::string>{"Module:0"}));
    EXPECT_EQ(engine->ProviderSettings().SampleRate, 250.0f);

    engine->Open();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.Has("[0]-> Stream Connected..."); }));
    EXPECT_TRUE(engine->IsBoardOpen(0));
    EXPECT_FALSE(engine->IsBoardOpen(1));
    EXPECT_EQ(engine->BoardTypeText(1), "N/A");
    EXPECT_EQ(engine->BoardTypeText(7), "N/A");
    EXPECT_NE(engine->BoardTypeText(0), "N/A");
    EXPECT_FALSE(window.Has("[1]->"));
    engine->Close();
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose"}));
}

TEST_F(EngineRig, NoBoardRunsTheHooksOnly)
{
    auto engine = Engine();
    EXPECT_EQ(engine->ManagerSettings().DRC_Count, 0u);
    engine->Open();
    engine->StartStream();
    engine->StopStream();
    engine->Close();
    EXPECT_EQ(window.calls.size(), 8u);
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(EngineRig, OtherClockModuleNamesGiveTheMelkWrapper)
{
    ManagerFile("Clock_Module_Enabled=1\nClock_Module_Type=Harlo\n");
    auto engine = Engine();
    ASSERT_EQ(engine->Clocks().Count(), 1u);
}

TEST_F(EngineRig, ConsolesReachTheirBoards)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    window.output.clear();
    engine->LogicRead(0, "0");
    engine->LogicRead(5, "0"); // no such console
    ASSERT_FALSE(window.output.empty());
    EXPECT_NE(window.output.front().find("l@ x."), std::string::npos) << window.output.front();
    engine->Close();
}

// Closing while streaming finishes the stop (its descriptor and messages) before the board
// closes; destruction after that writes both settings files.
TEST_F(EngineRig, CloseWhileStreamingFinishesTheStop)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    engine->StartStream();
    ASSERT_TRUE(
        TestSupport::PumpUntil([&] { return engine->Provider(0)->SampleWordCount > 10000; }));
    engine->Close();
    EXPECT_TRUE(window.Has("[0]-> Analog I/O Stopped"));
    EXPECT_TRUE(window.Has("[0]-> Stream Disconnected..."));
    EXPECT_TRUE(std::filesystem::exists(scratch / "Data0.tvx"));
    engine.reset();
    EXPECT_TRUE(std::filesystem::exists(scratch / "config/lumo/Settings.ini"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "config/lumo/Settings_Manager.ini"));
}

TEST_F(EngineRig, DestroyedWhileStreaming)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    engine->StartStream();
    ASSERT_TRUE(
        TestSupport::PumpUntil([&] { return engine->Provider(0)->SampleWordCount > 10000; }));
    engine.reset();
    EXPECT_TRUE(window.Has("[0]-> Analog I/O Stopped"));
}

} // namespace

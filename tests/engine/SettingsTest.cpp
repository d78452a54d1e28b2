#include "engine/AppConstants.h"
#include "engine/ManagerSettings.h"
#include "engine/ProviderSettings.h"

#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

using Corvane::Drc_ProviderSettings;
using Corvane::LumoDrcManagerSettings;
using TestSupport::ScratchFolder;

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool AnyLineHas(const TestSupport::TraceCapture& trace, const std::string& text)
{
    for (const auto& body : trace.Bodies())
        if (body.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(AppConstants, ListsAgreeWithTheirCounts)
{
    EXPECT_EQ(AppConstants::AlertNames().size(), AppConstants::AlertCount());
    EXPECT_EQ(AppConstants::DefaultAlertEnables().size(), AppConstants::AlertCount());
    ASSERT_EQ(AppConstants::AdcSourceNames().size(), AppConstants::AdcSourceCount() + 1);
    EXPECT_EQ(AppConstants::AdcSourceNames().back(), "Test");
}

struct ManagerCase
{
    const char* name;
    const char* file; // nullptr: no file
    std::vector<int> targets;
    std::vector<int> enabled;
    std::uint32_t count;
};

void PrintTo(const ManagerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ManagerSettingsCases : public ::testing::TestWithParam<ManagerCase>
{
};

TEST_P(ManagerSettingsCases, LoadAndRepair)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    const std::string path = scratch / "Settings_Manager.ini";
    if (c.file)
        WriteFile(path, c.file);
    Corvane::g_DrcTargetsEnabled0 = 1;
    LumoDrcManagerSettings settings(path);
    EXPECT_EQ(settings.DRC_Count, c.count);
    EXPECT_EQ(settings.DRC_Targets, c.targets);
    EXPECT_EQ(settings.DRC_Targets_Enabled, c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ManagerSettingsCases,
    ::testing::Values(
        ManagerCase{"NoFile", nullptr, {0}, {1}, 1},
        ManagerCase{"ThreeTargetsNoLists", "DRC_Count=3\n", {0, 0, 0}, {1, 0, 0}, 3},
        ManagerCase{"SeedZeroDisablesAll",
                    "DRC_Count=3\nDRC_Targets_Enabled0=0\n",
                    {0, 0, 0},
                    {0, 0, 0},
                    3},
        ManagerCase{"MissingItemTakesItemDefault",
                    "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=0\n",
                    {},
                    {0, 1},
                    1},
        ManagerCase{"LongerTargetListKept",
                    "DRC_Count=2\n[DRC_Targets]\nArraySize=5\nTarget0=0\nTarget1=1\nTarget2=2\n"
                    "Target3=3\nTarget4=4\n"
                    "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\n"
                    "Target_Enabled1=1\n",
                    {0, 1, 2, 3, 4},
                    {1, 1},
                    2},
        ManagerCase{"ZeroCountNoRepair", "DRC_Count=0\n", {}, {}, 0},
        // A count that would size the lists beyond any machine reads as the default.
        ManagerCase{"HugeCountRefused", "DRC_Count=100000\n", {0}, {1}, 1},
        ManagerCase{"NegativeTargetRefused",
                    "[DRC_Targets]\nArraySize=1\nTarget0=-7\n[DRC_Targets_Enabled]\n"
                    "ArraySize=1\nTarget_Enabled0=1\n",
                    {0},
                    {1},
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManagerSettings, DefaultsAndOutOfRangeLine)
{
    TestSupport::TraceCapture trace;
    ScratchFolder scratch;
    const std::string path = scratch / "Settings_Manager.ini";
    WriteFile(path, "DRC_Count=100000\n");
    LumoDrcManagerSettings settings(path);
    EXPECT_EQ(settings.Clock_Module_Enabled, 0u);
    EXPECT_EQ(settings.Clock_Module_Type, "harlo");
    EXPECT_EQ(settings.DebugVerbosity, 5);
    EXPECT_TRUE(AnyLineHas(trace, "Settings_Manager.ini: DRC_Count 100000 is outside"));
}

TEST(ManagerSettings, EnsureTargetListsExtendsShortListsOnly)
{
    ScratchFolder scratch;
    LumoDrcManagerSettings settings(scratch / "Settings_Manager.ini");
    settings.DRC_Count = 3;
    settings.EnsureTargetLists();
    EXPECT_EQ(settings.DRC_Targets, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(settings.DRC_Targets_Enabled, (std::vector<int>{1, 1, 1}));
    settings.DRC_Targets_Enabled[1] = 0;
    settings.EnsureTargetLists();
    EXPECT_EQ(settings.DRC_Targets_Enabled, (std::vector<int>{1, 0, 1}));
}

TEST(ManagerSettings, DestructionWritesCountListsAndSeed)
{
    ScratchFolder scratch;
    const std::string path = scratch / "Settings_Manager.ini";
    {
        LumoDrcManagerSettings settings(path);
        settings.DRC_Count = 1;
        settings.Save();
    }
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("DRC_Count=1"), std::string::npos) << text;
    EXPECT_NE(text.find("[DRC_Targets]"), std::string::npos) << text;
    EXPECT_NE(text.find("[DRC_Targets_Enabled]"), std::string::npos) << text;
    EXPECT_NE(text.find("ArraySize=1"), std::string::npos) << text;
    EXPECT_NE(text.find("DRC_Targets_Enabled0=1"), std::string::npos) << text;
}

// The board module's defaults are written into the fields before the keys are registered.
void ApplyBoardDefaults(Drc_ProviderSettings& settings)
{
    settings.SampleRate = 1800.0f;
    settings.DacSampleRate = 1800.0f;
    settings.PlotEnable = true;
    settings.EnableDateTimeLogging = false;
}

TEST(ProviderSettings, MissingFileGivesEffectiveDefaults)
{
    ScratchFolder scratch;
    Drc_ProviderSettings settings(scratch / "Settings.ini");
    EXPECT_EQ(settings.SampleRate, 3600.0f); // construction default
    ApplyBoardDefaults(settings);
    settings.RegisterKeys();
    EXPECT_EQ(settings.SampleRate, 1800.0f);
    EXPECT_EQ(settings.PacketSize, 0x60000);
    EXPECT_EQ(settings.AlertEnable, (std::vector<char>{0, 0, 1, 1, 0, 1}));
    EXPECT_EQ(settings.PhaseDetectorFrequency, 100000.0);
    EXPECT_EQ(settings.DestinationDirectory, ".\\");
    EXPECT_EQ(settings.ExpectedDataAmount, 0u);
}

TEST(ProviderSettings, FileValuesOverDefaults)
{
    ScratchFolder scratch;
    const std::string path = scratch / "Settings.ini";
    WriteFile(path, "SampleRate=3600\nTimerInterval=250\nPacketSize=0x1000\n"
                    "[AlertEnable]\nAlertField2=0\n");
    {
        Drc_ProviderSettings settings(path);
        ApplyBoardDefaults(settings);
        settings.RegisterKeys();
        EXPECT_EQ(settings.SampleRate, 3600.0f);
        EXPECT_EQ(settings.TimerInterval, 250);
        EXPECT_EQ(settings.PacketSize, 0x1000);
        EXPECT_EQ(settings.AlertEnable, (std::vector<char>{0, 0, 0, 1, 0, 1}));
        settings.LoggerEnable = false;
        settings.Save();
    }
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("TimerInterval=250"), std::string::npos) << text;
    EXPECT_NE(text.find("LoggerEnable=0"), std::string::npos) << text;
    EXPECT_NE(text.find("AlertField5=1"), std::string::npos) << text;
}

TEST(ProviderSettings, SelectionsOutsideZeroAndOneTakeTheirDefault)
{
    TestSupport::TraceCapture trace;
    ScratchFolder scratch;
    const std::string path = scratch / "Settings.ini";
    WriteFile(path, "SampleClockSource=7\nExtClockSrcSelection=-1\nReferenceClockSource=0\n"
                    "ExtTriggerSrcSelection=99999\n");
    Drc_ProviderSettings settings(path);
    settings.RegisterKeys();
    EXPECT_EQ(settings.SampleClockSource, 1);
    EXPECT_EQ(settings.ExtClockSrcSelection, 0);
    EXPECT_EQ(settings.ReferenceClockSource, 0);
    EXPECT_EQ(settings.ExtTriggerSrcSelection, 0);
    EXPECT_TRUE(AnyLineHas(trace, "Settings.ini: SampleClockSource 7 is outside 0 to 1"));
    EXPECT_TRUE(AnyLineHas(trace, "Settings.ini: ExtTriggerSrcSelection 99999 is outside"));
}

TEST(SettingsFiles, LiveInTheUsersConfigurationFolder)
{
    ScratchFolder scratch;
    TestSupport::ScopedEnvironment config("XDG_CONFIG_HOME", scratch.Path());
    {
        Drc_ProviderSettings settings;
        settings.RegisterKeys();
    }
    EXPECT_TRUE(std::filesystem::exists(scratch / "lumo/Settings.ini"));
}

} // namespace

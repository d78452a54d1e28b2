#include "timing/MelkClockWrapper.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/FakeClock.h"
#include "timing/ClockModules.h"
#include "timing/ClockProxy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The Melk settings files live in the working folder, the Harlo and Quessa ones in the user's
// settings folder: each test gets a fresh folder for both.
class WorkingFolder
{
public:
    WorkingFolder() : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(m_folder.Path());
    }
    ~WorkingFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_folder / name);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(m_folder / name); }

private:
    TestSupport::ScratchFolder m_folder;
    TestSupport::ScopedEnvironment m_config{"XDG_CONFIG_HOME", m_folder.Path()};
    std::filesystem::path m_previous;
};

ClockModuleSettings Edited()
{
    ClockModuleSettings s;
    s.ReferenceRate = 10.0;
    s.ReferenceClockSource = 2;
    s.SampleClockRate = 125.0;
    s.SampleClockSource = 1;
    s.TriggerSource = 1;
    s.FrameMode = 1;
    s.FrameSize = 0x800;
    s.TriggerType = 3;
    s.ExtClockSource = 4;
    s.PpsSource = 5;
    s.TriggerInSec = 6;
    return s;
}

} // namespace

TEST(MelkClockWrapper, AnswersTheTimingTabsQuestions)
{
    WorkingFolder folder;
    MelkClockWrapper melk("melk-timing", 0);
    EXPECT_TRUE(melk.IsMelkKind());
    EXPECT_FALSE(melk.IsHarloKind());
    EXPECT_FALSE(melk.IsQuessaKind());
    EXPECT_TRUE(melk.HasGps());
    using Names = std::vector<std::string>;
    EXPECT_EQ(melk.ReferenceClockSources(), (Names{"Internal", "Front Panel", "Gps"}));
    EXPECT_EQ(melk.SampleClockSources(), (Names{"Internal", "External"}));
    EXPECT_EQ(melk.ExternalClockSources(), Names{"Front Panel"});
    EXPECT_EQ(melk.ExternalTriggerSources(), Names{"Front Panel"});
    EXPECT_EQ(melk.ReadRegister(0, 0x10), 0);
    EXPECT_EQ(melk.Index(), 0);
    melk.SetIndex(5);
    EXPECT_EQ(melk.Index(), 5);
    EXPECT_EQ(melk.Application().ModuleIndex(), 0); // the module stays the one it was built on
}

TEST(MelkClockWrapper, SettingsRecordMapsToTheModulesKeys)
{
    WorkingFolder folder;
    MelkClockWrapper melk("melk-timing", 0);
    ClockModuleSettings fresh;
    fresh.FrameSize = -1;
    melk.GetSettings(fresh);
    EXPECT_EQ(fresh, ClockModuleSettings{}); // the module's defaults are the record's

    melk.SetSettings(Edited());
    const auto& s = melk.Application().Record();
    for (const auto& output : s.InMux)
        EXPECT_EQ(output.Source, 2);
    for (const auto& output : s.OutMux)
        EXPECT_EQ(output.Source, 1);
    for (const auto& output : s.PxiMux)
        EXPECT_EQ(output.Source, 0);
    EXPECT_EQ(s.FrontPanelInputRate, 10.0);
    EXPECT_EQ(s.PllFrequency, 125.0);
    EXPECT_EQ(s.ExternalTrigger, 1);
    EXPECT_EQ(s.Framed, 1);
    EXPECT_EQ(s.FrameSize, 0x800);
    EXPECT_EQ(s.TriggerType, 3);
    EXPECT_EQ(s.ExtClockSrc, 4);
    EXPECT_EQ(s.PpsSource, 5);
    EXPECT_EQ(s.TriggerInSec, 6);

    // The record reads the first mux output back.
    melk.Application().Record().InMux[0].Source = 1;
    ClockModuleSettings back;
    melk.GetSettings(back);
    EXPECT_EQ(back.ReferenceClockSource, 1);
    back.ReferenceClockSource = 2;
    EXPECT_EQ(back, Edited());
}

TEST(MelkClockWrapper, SettingsFileOfTheModuleIndexIsLoadedAndSaved)
{
    WorkingFolder folder;
    {
        MelkClockWrapper melk("melk-timing", 3);
        EXPECT_EQ(melk.Application().SettingsFileName(), "ClockSettings3.ini");
        melk.SetSettings(Edited());
        melk.Application().Record().PxiMux[3].Phase = 7;
    }
    ASSERT_TRUE(folder.Has("ClockSettings3.ini"));
    const std::string text = folder.Read("ClockSettings3.ini");
    for (const char* key : {"InMux0Source", "InMux4Phase", "FrontPanelInputRate", "PllFrequency",
                            "PhaseDetectorFrequency", "GpsEnabled", "OutMux3DivIdx", "PxiMux3Phase",
                            "FrameSize", "TriggerMasterEnable", "TriggerInSec"})
        EXPECT_NE(text.find(key), std::string::npos) << key;

    MelkClockWrapper again("melk-timing", 3);
    ClockModuleSettings loaded;
    again.GetSettings(loaded);
    EXPECT_EQ(loaded, Edited());
    EXPECT_EQ(again.Application().Record().InMux[4].Source, 2);
    EXPECT_EQ(again.Application().Record().PxiMux[3].Phase, 7u);
    EXPECT_FALSE(folder.Has("ClockSettings0.ini"));
}

TEST(MelkClockWrapper, AModuleThatIsNotOpenReportsAndKeepsItsSettings)
{
    WorkingFolder folder;
    TestSupport::TraceCapture trace;
    MelkClockWrapper melk("melk-timing", 0);
    melk.Open();
    EXPECT_FALSE(melk.Application().IsOpen());
    melk.Start();
    melk.TriggerIn(4);
    melk.EnableSoftwareTrigger(false);
    melk.EnableGps(false);
    melk.ArmPps();
    melk.Stop();
    const auto& s = melk.Application().Record();
    EXPECT_FALSE(s.TriggerActivate);
    EXPECT_FALSE(s.GpsEnabled);
    EXPECT_FALSE(s.TriggerMasterEnable);

    int skipped = 0;
    for (const auto& line : trace.Lines())
        if (line.text.find("Melk_Timing 0 is not open") != std::string::npos)
            ++skipped;
    EXPECT_EQ(skipped, 5); // Start, TriggerIn, EnableSoftwareTrigger, EnableGps, Stop

    const ClockInfo info = melk.GetInfo();
    EXPECT_EQ(info.Name, "Melk_Timing");
    EXPECT_EQ(info.Version, "N/A");
    EXPECT_EQ(info.PllLock, " - ");
    EXPECT_EQ(info.GpsSatellites, 0);
}

TEST(ClockModules, TheTypeTextChoosesTheWrapper)
{
    WorkingFolder folder;
    struct Case
    {
        const char* type;
        bool melk;
    };
    const Case cases[] = {{"melk-timing", true}, {"", true},       {"Harlo", true},
                          {"melk", true},        {"harlo", false}, {"quessa", false}};
    for (const auto& c : cases) {
        auto module = CreateClockModule(c.type, 0);
        if (!c.melk) {
            EXPECT_EQ(dynamic_cast<MelkClockWrapper*>(module.get()), nullptr) << c.type;
            continue;
        }
        auto* melk = dynamic_cast<MelkClockWrapper*>(module.get());
        ASSERT_NE(melk, nullptr) << c.type;
        EXPECT_EQ(melk->Name(), "melk-timing") << c.type;
        EXPECT_EQ(melk->Index(), 0);
    }
}

TEST(ClockProxy, EditsOfTheTimingTabReachTheMelkSettingsFile)
{
    WorkingFolder folder;
    {
        ClockProxy proxy;
        proxy.Add(CreateClockModule("melk-timing", 0).release());
        EXPECT_EQ(proxy.Settings(), ClockModuleSettings{});
        EXPECT_TRUE(proxy.AnyMelkKind());
        EXPECT_FALSE(proxy.AnyHarloKind());
        proxy.Settings() = Edited();
        proxy.Open();
        proxy.Start();
        ASSERT_EQ(proxy.Info().size(), 1u);
        EXPECT_EQ(proxy.Info()[0].Name, "Melk_Timing");
        proxy.Stop();
        proxy.Close();
        proxy.Settings().TriggerInSec = 9; // edited after the last Start: saved all the same
    }
    MelkClockWrapper again("melk-timing", 0);
    ClockModuleSettings loaded;
    again.GetSettings(loaded);
    auto expected = Edited();
    expected.TriggerInSec = 9;
    EXPECT_EQ(loaded, expected);
}

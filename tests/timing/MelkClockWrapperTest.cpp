/*
 * Checks that clock settings survive the way from the timing tab's record through wrapper and
 * proxy into a settings file and back, and that bad texts in such a file are refused. A module
 * reads its file when built and writes it when destroyed, so the wrapper tests set up a
 * WorkingFolder first, close an inner scope to force the save, and build a second wrapper to load
 * the result. No hardware is present, so Open leaves the module closed while its settings record
 * still works. The last tests go below the wrapper to the rules for single keys and rates.
 */
#include "timing/MelkClockWrapper.h"
#include "tests/common/RuleRoundTrip.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/FakeClock.h"
#include "tests/timing/SettingsFileCases.h"
#include "timing/ClockModules.h"
#include "timing/ClockProxy.h"
#include "timing/SettingChecks.h"
#include "timing/melk/MelkClockSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The modules' settings files live in the user's settings folder ("lumo" below
// XDG_CONFIG_HOME): each test gets a fresh one, and a fresh working folder where none may go.
class WorkingFolder
{
public:
    // The old folder is noted in the initializer, before the body moves the process into the new
    // one.
    WorkingFolder() : m_previous(std::filesystem::current_path())
    {
        std::filesystem::create_directories(m_folder / "work");
        std::filesystem::current_path(m_folder / "work");
    }
    // Leaves the scratch folder before the members, and that folder with them, are destroyed. The
    // error_code form keeps a failed return from throwing out of the destructor.
    ~WorkingFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    // A settings file of that name.
    std::string Path(const std::string& name) const { return m_folder / ("lumo/" + name); }
    // A missing file reads as empty text, the same as an empty one, so a test that cares asks Has
    // first.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    // The files written into the working folder.
    std::vector<std::string> Stray() const
    {
        std::vector<std::string> names;
        // Looks one level deep and lists folders as well as files, so a settings folder made in
        // the wrong place would show up too.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "work"))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    // The order matters: m_config takes its value from m_folder, so the folder must exist first.
    // On the way out the environment is restored before the folder goes.
    TestSupport::ScratchFolder m_folder;
    TestSupport::ScopedEnvironment m_config{"XDG_CONFIG_HOME", m_folder.Path()};
    std::filesystem::path m_previous;
};

// A record whose values all lie within what the file's rules admit, such as reference source 2,
// the highest of three. A value outside them would be refused on loading, and the round trips that
// compare with this record would fail.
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
    s.TriggerType = 1;
    s.ExtClockSource = 0; // the module lists one external clock source
    s.PpsSource = 1;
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
    // The module was never opened, so a register read answers 0.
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
    // A value no default has: the comparison below holds only if GetSettings really writes the
    // field.
    fresh.FrameSize = -1;
    melk.GetSettings(fresh);
    EXPECT_EQ(fresh, ClockModuleSettings{}); // the module's defaults are the record's

    melk.SetSettings(Edited());
    // The tab's record has one reference source while the module has a source per output, so the
    // one value 2 must reach every InMux output. The two rates go to FrontPanelInputRate and
    // PllFrequency.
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
    EXPECT_EQ(s.TriggerType, 1);
    EXPECT_EQ(s.ExtClockSrc, 0);
    EXPECT_EQ(s.PpsSource, 1);
    EXPECT_EQ(s.TriggerInSec, 6);

    // The record reads the first mux output back.
    melk.Application().Record().InMux[0].Source = 1;
    ClockModuleSettings back;
    melk.GetSettings(back);
    // The other InMux outputs still hold 2, so the 1 shows that output 0 alone decides. Putting
    // the 2 back lets all other fields be compared in one go.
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
        // Written straight into the module's record with no call after it, so finding the 7 in the
        // file later proves that destruction saves.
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
    // These two are asked of the module's own record because the tab's record cannot show them: it
    // reads back only the first InMux output and has no phase.
    EXPECT_EQ(again.Application().Record().InMux[4].Source, 2);
    EXPECT_EQ(again.Application().Record().PxiMux[3].Phase, 7u);
    EXPECT_FALSE(folder.Has("ClockSettings0.ini"));
}

TEST(MelkClockWrapper, AModuleThatIsNotOpenReportsAndKeepsItsSettings)
{
    WorkingFolder folder;
    TestSupport::TraceCapture trace;
    MelkClockWrapper melk("melk-timing", 0);
    // With no module on the bus this fails quietly. The calls after it must neither throw nor
    // reach for hardware, only report and update the record.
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

    // Six calls were made on the closed module but five lines are expected: ArmPps leaves none.
    int skipped = 0;
    for (const auto& line : trace.Lines())
        if (line.text.find("Melk_Timing 0 is not open") != std::string::npos)
            ++skipped;
    EXPECT_EQ(skipped, 5); // Start, TriggerIn, EnableSoftwareTrigger, EnableGps, Stop

    EXPECT_EQ(melk.GetInfo(), ClockInfo{});
    // What its next Open applies.
    EXPECT_EQ(melk.GpsEnabled(), false);
    EXPECT_EQ(melk.SoftwareTriggerEnabled(), false);
}

TEST(ClockModules, TheTypeTextChoosesTheWrapper)
{
    WorkingFolder folder;
    struct Case
    {
        const char* type;
        bool melk;
    };
    // The text is matched exactly, case included, and whatever is not recognised falls back to
    // Melk: "Harlo" with a capital gives a Melk wrapper, "harlo" does not.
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
        // The name is the wrapper's own, not the text asked for: an empty type also answers
        // "melk-timing".
        EXPECT_EQ(melk->Name(), "melk-timing") << c.type;
        EXPECT_EQ(melk->Index(), 0);
    }
}

// Every kind of module keeps its settings file, under its own name, in the settings folder and
// writes nothing into the working folder; a file it writes holds its settings, never nothing.
TEST(ClockModules, EveryKindKeepsItsSettingsFileInTheSettingsFolder)
{
    const std::pair<const char*, const char*> kinds[] = {
        {"melk-timing", "ClockSettings0.ini"},
        {"harlo", "HarloClockSettings0.ini"},
        {"quessa", "QuessaClockSettings0.ini"},
    };
    for (const auto& [type, name] : kinds) {
        SCOPED_TRACE(type);
        // A new folder for each kind, so one module's file cannot satisfy the check of the next.
        WorkingFolder folder;
        {
            const auto module = CreateClockModule(type, 0);
            // Whether a kind writes its file already when built is left open, but if it does, the
            // file must hold settings at once. After the scope closes the file is required.
            if (folder.Has(name)) {
                EXPECT_NE(folder.Read(name).find("FrameSize="), std::string::npos)
                    << "written when built";
            }
        }
        ASSERT_TRUE(folder.Has(name));
        EXPECT_NE(folder.Read(name).find("FrameSize="), std::string::npos);
        EXPECT_EQ(folder.Stray(), std::vector<std::string>{});
    }
}

TEST(ClockProxy, EditsOfTheTimingTabReachTheMelkSettingsFile)
{
    WorkingFolder folder;
    {
        ClockProxy proxy;
        // The proxy takes a raw pointer, so the unique_ptr gives up ownership here; the module is
        // then destroyed, and its file saved, with the proxy.
        proxy.Add(CreateClockModule("melk-timing", 0).release());
        EXPECT_EQ(proxy.Settings(), ClockModuleSettings{});
        EXPECT_TRUE(proxy.AnyMelkKind());
        EXPECT_FALSE(proxy.AnyHarloKind());
        // Settings gives a reference, so the tab edits the proxy's record in place; the module
        // gets it later, from the proxy.
        proxy.Settings() = Edited();
        proxy.Open();
        proxy.Start();
        // No Melk on the bus: the module is absent and gives no row of readings.
        EXPECT_FALSE(proxy.AnyPresent());
        EXPECT_TRUE(proxy.Info().empty());
        proxy.Stop();
        proxy.Close();
        proxy.Settings().TriggerInSec = 9; // edited after the last Start: saved all the same
    }
    // Built only after the proxy is gone, since the 9 reaches the file no earlier than the proxy's
    // end: nothing was called after that edit.
    MelkClockWrapper again("melk-timing", 0);
    ClockModuleSettings loaded;
    again.GetSettings(loaded);
    auto expected = Edited();
    expected.TriggerInSec = 9;
    EXPECT_EQ(loaded, expected);
}

TEST(MelkClockSettings, EveryKeyRefusesBadTextsWithOneLineAndKeepsWhatItAdmits)
{
    using TimingTest::KeyCase;
    using TimingTest::KeyKind;
    const auto flag = TimingTest::Flag;
    // Mux sources pick one of the three CDCE inputs, divider positions one of its 26 listed
    // dividers, phases one step of the largest (80); rates in MHz up to 2^32 - 1 Hz; positions
    // are those of the timing page's lists.
    std::vector<KeyCase> cases{
        {"FrontPanelInputRate", "20", "4294.97", KeyKind::Number, "4294.967295"},
        {"PllFrequency", "250", "4294.97", KeyKind::Number, "4294.967295"},
        {"PllOutPhase", "0", "80", KeyKind::Number, "79"},
        {"DebugOutPhase", "0", "80", KeyKind::Number, "79"},
        {"PhaseDetectorFrequency", "0.01", "4294.97", KeyKind::Number, "4294.967295"},
        {"PllBoost", "0", "2", KeyKind::Number, "1"},
        {"ExtClockSrc", "0", "1", KeyKind::Number, "0"},
        flag("GpsEnabled", "1"),
        {"ExternalTrigger", "0", "2", KeyKind::Number, "1"},
        {"Framed", "0", "2", KeyKind::Number, "1"},
        {"FrameSize", "16384", "16777216", KeyKind::Number, "16777215"},
        flag("TriggerMasterEnable", "1"),
        flag("TriggerActivate", "1"),
        {"TriggerSampleClockSrc", "0", "3", KeyKind::Number, "2"},
        {"TriggerType", "0", "2", KeyKind::Number, "1"},
        {"PpsSource", "0", "2", KeyKind::Number, "1"},
        {"TriggerInSec", "1", "2147483648", KeyKind::Number, "2147483647"},
    };
    // Thirteen outputs with three keys each add 39 rows to the 17 above. As there, the third text
    // is too large and the last is the largest admitted: source 3 is refused, source 2 kept.
    for (const auto& [mux, outputs] : {std::pair{"InMux", 5}, {"OutMux", 4}, {"PxiMux", 4}})
        for (int i = 0; i < outputs; ++i) {
            const std::string key = mux + std::to_string(i);
            cases.push_back({key + "Source", "0", "3", KeyKind::Number, "2"});
            cases.push_back({key + "DivIdx", "0", "26", KeyKind::Number, "25"});
            cases.push_back({key + "Phase", "0", "80", KeyKind::Number, "79"});
        }
    TestSupport::ScratchFolder folder;
    {
        // A fresh record is saved to get the full list of keys the module registers. That list is
        // held against the rows, so a new key needs its own row above.
        Corvane::IniSaver store(folder / "fresh.ini", false, false);
        Corvane::Melk_Clock::Settings fresh;
        fresh.RegisterSettings(store);
        store.Save();
        TimingTest::ExpectEveryKeyListed(store.Protocol(), cases, {});
    }
    // Loads the file into a new record and gives back the text of one key as saved again, so the
    // caller sees what the record kept and not what the file said. A key that is not there gives
    // "missing".
    const auto load = [](const std::string& file, const std::string& section,
                         const std::string& key, std::vector<std::string>& lines) {
        Corvane::IniSaver store(file, false, false);
        Corvane::Melk_Clock::Settings settings;
        settings.RegisterSettings(store);
        // The sink must be set before Load, which is when the refusals arise.
        store.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
        store.Load();
        store.Save();
        return store.Protocol().Lookup(section, key, "missing");
    };
    const std::string path = folder / "ClockSettings0.ini";
    TimingTest::ExpectBadTextsRefused(cases, path, "ClockSettings0.ini", load);
    TimingTest::ExpectAdmittedValuesKept(cases, path, load);
}

TEST(MelkClockWrapper, RefusalsOfItsSettingsFileReachTheSinkGivenLater)
{
    WorkingFolder folder;
    // WorkingFolder makes only the work folder, and an ofstream does not create folders, so the
    // settings folder is made here. Path with an empty name gives that folder itself.
    std::filesystem::create_directories(std::filesystem::path(folder.Path("")));
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // wrapper is built and loads it.
    std::ofstream(folder.Path("ClockSettings0.ini")) << "FrameSize=-1\nPllFrequency=nan\n";
    MelkClockWrapper melk("melk-timing", 0);
    // A refused text leaves the default in place, here 16384.
    EXPECT_EQ(melk.Application().Record().FrameSize, 16384);
    std::vector<std::string> lines;
    IClockCtrl& module = melk;
    // The file was loaded in the constructor, before any sink existed, so the refusals have to be
    // kept until one is given and handed over then.
    module.SetMessageSink([&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(lines.size(), 2u);
    // The refusals come in the module's order of keys, not the file's, where FrameSize stands
    // first. Searching with rfind from position 0 tests for a prefix, so the wording after the
    // value stays free.
    EXPECT_EQ(lines[0].rfind("ClockSettings0.ini: PllFrequency nan ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("ClockSettings0.ini: FrameSize -1 ", 0), 0u) << lines[1];
}

// The timing modules' rates, in float and double files alike, load back as they were admitted.
TEST(TimingRules, WhatARateRuleAdmitsLoadsBackAdmitted)
{
    namespace R = Corvane::TimingRules;
    // The extra values sit at the edges: 4294.967295 is the limit itself, 2^32 - 1 Hz in MHz, and
    // 1e-300 is a tiny rate that a float could not hold.
    TestSupport::ExpectAdmittedValuesLoadBack(R::Rate<float>("Clk.SampleRate"), {4294.967f});
    TestSupport::ExpectAdmittedValuesLoadBack(R::Rate<double>("OutputFrequency"),
                                              {4294.967295, 1e-300});
    // As a float this is about 4294.9668, below the limit, and is refused all the same: rounded to
    // six digits it becomes 4294.97, which lies past the limit and would not load back.
    EXPECT_FALSE(R::Rate<float>("Clk.SampleRate").Admits(4294.967f));
}

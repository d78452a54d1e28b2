#include "timing/quessa/QuessaClockSettings.h"
#include "settings/IniFile.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/SettingsFileCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Corvane::Quessa_Clock::ApplicationSettings;
using Corvane::Quessa_Clock::PulsePattern;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of the file's lines in order; a section header fails the test.
std::vector<std::string> KeysOf(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        EXPECT_NE(line.front(), '[') << line;
        keys.push_back(line.substr(0, line.find('=')));
    }
    return keys;
}

// The settings folder of the scratch configuration.
struct ConfigRig
{
    ScratchFolder scratch;
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch.Path()};
    std::string File() const { return scratch / "lumo/QuessaClockSettings0.ini"; }
    void Write(const std::string& text) const
    {
        std::filesystem::create_directories(scratch / "lumo");
        std::ofstream(File()) << text;
    }
};

} // namespace

TEST(QuessaClockSettings, AFreshFileHoldsEveryKeyWithItsDefault)
{
    ConfigRig rig;
    {
        ApplicationSettings settings;
        EXPECT_EQ(settings.SampleRate, 400.0f);
        EXPECT_EQ(settings.ReferenceRate, 10.0f);
        EXPECT_EQ(settings.PulsePatternIniFile, "PulsePattern.ini");
        EXPECT_FALSE(settings.PllOverride);
    }
    std::vector<std::string> keys = {"Target",
                                     "ExtClockSrcSelection",
                                     "ReferenceClockSource",
                                     "ReferenceRate",
                                     "SampleClockSource",
                                     "Clk.SampleRate",
                                     "ExternalTrigger",
                                     "EdgeTrigger",
                                     "Framed",
                                     "FrameSize",
                                     "ExtTriggerSrcSelection",
                                     "DecimationEnable",
                                     "DecimationFactor",
                                     "TriggerType",
                                     "PpsSource",
                                     "TriggerInSec",
                                     "TriggerActivate",
                                     "Pulse.Enable",
                                     "Pulse.Period",
                                     "Pulse.FiniteFrames",
                                     "Pulse.FiniteFrameRearm",
                                     "Pulse.FiniteFrameCount",
                                     "Pulse.PulsePatternINIFile",
                                     "Debug Script",
                                     "DebugVerbosity"};
    // The store writes its keys sorted.
    auto written = KeysOf(ReadFile(rig.File()));
    std::sort(written.begin(), written.end());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(written, keys);

    // The file read back as INI gives the defaults.
    Corvane::IniFile file(rig.File(), false, 1000, false);
    EXPECT_EQ(file.ReadReal("Clk.SampleRate", 0), 400.0);
    EXPECT_EQ(file.ReadInt("FrameSize", 0), 16384);
    EXPECT_EQ(file.ReadUInt("Pulse.Period", 0), 10000000u);
    EXPECT_EQ(file.ReadInt("ReferenceClockSource", 0), 1);
    EXPECT_EQ(file.ReadInt("DebugVerbosity", 0), 5);
}

TEST(QuessaClockSettings, NegativeTargetIsUsedAndSavedAsTheFirstBoard)
{
    ConfigRig rig;
    rig.Write("Target=-3\nFrameSize=1000\nClk.SampleRate=250.5\n");
    {
        ApplicationSettings settings;
        EXPECT_EQ(settings.Target, 0);
        EXPECT_EQ(settings.FrameSize, 1000);
        EXPECT_EQ(settings.SampleRate, 250.5f);
        settings.Target = -1; // set by hand after loading: the save clamps it too
    }
    Corvane::IniFile file(rig.File(), false, 1000, false);
    EXPECT_EQ(file.ReadInt("Target", -9), 0);
    EXPECT_EQ(file.ReadInt("FrameSize", 0), 1000);
}

// Each list takes its own count; entries the count takes in that the section lacks read 256 and
// are said once, a count that is no whole number from 0 to 4096 is refused with one line (one
// above takes 4096), the list keeping what it had before the file: nothing.
TEST(PulsePattern, ListsFollowTheirOwnCountsAndDefaults)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<unsigned> delays;
        std::vector<unsigned> widths;
        std::vector<std::string> lines;
    };
    const std::vector<unsigned> three(3, 256);
    const Case cases[] = {
        {"missing elements read 256",
         "[Delay]\nArraySize=3\nP0=500\n[Width]\nArraySize=3\n",
         {500, 256, 256},
         three,
         {"Delay/ArraySize 3 counts 2 entries the section lacks (first P1); they read 256",
          "Width/ArraySize 3 counts 3 entries the section lacks (first P0); they read 256"}},
        {"independent counts",
         "[Delay]\nArraySize=5\nP0=1\nP1=2\nP2=3\nP3=4\nP4=7\n[Width]\nArraySize=2\nP0=8\nP1=9\n",
         {1, 2, 3, 4, 7},
         {8, 9},
         {}},
        {"no width section", "[Delay]\nArraySize=2\nP0=1\nP1=2\n", {1, 2}, {}, {}},
        {"zero count ignores elements", "[Delay]\nArraySize=0\nP0=1\n", {}, {}, {}},
        // A refused count keeps the entries the section holds.
        {"negative count",
         "[Delay]\nArraySize=-5\nP0=1\n[Width]\nArraySize=1\nP0=3\n",
         {1},
         {3},
         {"Delay/ArraySize -5 is out of range; using 1"}},
        {"fraction",
         "[Delay]\nArraySize=2.5\nP0=1\nP1=2\nP2=3\n",
         {1, 2, 3},
         {},
         {"Delay/ArraySize 2.5 is not a whole number; using 3"}},
        {"leading digits",
         "[Delay]\nArraySize=3 entries\nP0=1\nP1=2\nP2=3\n",
         {1, 2, 3},
         {},
         {"Delay/ArraySize 3 entries is not a number; using 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Corvane::IniMemory ini(c.text, 1000);
        std::vector<std::string> lines;
        ini.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
        std::vector<unsigned> delays{1, 2, 3, 4}, widths{5};
        PulsePattern::Read(ini, delays, widths);
        EXPECT_EQ(delays, c.delays);
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(PulsePattern, AHugeCountIsCutWithALine)
{
    Corvane::IniMemory ini("[Delay]\nArraySize=2147483647\nP1=3\n[Width]\nArraySize=99999999999\n",
                           1000);
    std::vector<std::string> lines;
    ini.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
    std::vector<unsigned> delays, widths;
    PulsePattern::Read(ini, delays, widths);
    ASSERT_EQ(delays.size(), std::size_t(PulsePattern::MaxCount));
    EXPECT_EQ(delays[1], 3u);
    EXPECT_EQ(widths.size(), std::size_t(PulsePattern::MaxCount));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Delay/ArraySize 2147483647 is out of range; using 4096",
                         "Width/ArraySize 99999999999 is out of range; using 4096"}));
}

TEST(PulsePattern, TheFileIsReadByItsNameInTheWorkingFolderAndNeverWritten)
{
    ConfigRig rig;
    ScratchFolder work;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    {
        ApplicationSettings settings;
        settings.PulseDelays = {9};
        settings.LoadPulsePattern(); // no file: both lists empty
        EXPECT_TRUE(settings.PulseDelays.empty());
        EXPECT_TRUE(settings.PulseWidths.empty());
        EXPECT_FALSE(std::filesystem::exists(work / "PulsePattern.ini"));

        const std::string text = "[Delay]\nArraySize=1\nP0=12\n[Width]\nArraySize=1\nP0=34\n";
        std::ofstream(work / "pattern.ini") << text;
        settings.PulsePatternIniFile = "pattern.ini";
        settings.LoadPulsePattern();
        EXPECT_EQ(settings.PulseDelays, std::vector<unsigned>{12});
        EXPECT_EQ(settings.PulseWidths, std::vector<unsigned>{34});
        EXPECT_EQ(ReadFile(work / "pattern.ini"), text);
    }
    std::filesystem::current_path(previous);
}

TEST(QuessaClockSettings, EveryKeyRefusesBadTextsWithOneLineAndKeepsWhatItAdmits)
{
    using TimingTest::KeyCase;
    using TimingTest::KeyKind;
    const auto flag = TimingTest::Flag;
    // Positions are those of two-row lists; the decimation field has 12 bits, the finite frame
    // count 16; pulse words stop at 2^31 - 1; rates are floats in MHz up to 2^32 - 1 Hz.
    const std::vector<KeyCase> cases{
        {"Target", "0", "2147483648", KeyKind::Number, "2147483647"},
        {"ExtClockSrcSelection", "0", "2", KeyKind::Number, "1"},
        {"ReferenceClockSource", "1", "2", KeyKind::Number, "0"},
        {"ReferenceRate", "10", "4294.97", KeyKind::Number, "4294.96"},
        {"SampleClockSource", "1", "2", KeyKind::Number, "0"},
        {"Clk.SampleRate", "400", "4294.97", KeyKind::Number, "4294.96"},
        {"ExternalTrigger", "0", "2", KeyKind::Number, "1"},
        {"EdgeTrigger", "0", "2", KeyKind::Number, "1"},
        {"Framed", "0", "2", KeyKind::Number, "1"},
        {"FrameSize", "16384", "2147483648", KeyKind::Number, "2147483647"},
        {"ExtTriggerSrcSelection", "0", "2", KeyKind::Number, "1"},
        flag("DecimationEnable", "0"),
        {"DecimationFactor", "1", "4096", KeyKind::Number, "4095"},
        {"TriggerType", "1", "2", KeyKind::Number, "0"},
        {"PpsSource", "1", "2", KeyKind::Number, "0"},
        {"TriggerInSec", "1", "2147483648", KeyKind::Number, "2147483647"},
        flag("TriggerActivate", "0"),
        flag("Pulse.Enable", "0"),
        {"Pulse.Period", "10000000", "2147483648", KeyKind::Number, "2147483647"},
        flag("Pulse.FiniteFrames", "0"),
        flag("Pulse.FiniteFrameRearm", "0"),
        {"Pulse.FiniteFrameCount", "100", "65536", KeyKind::Number, "65535"},
        {"DebugVerbosity", "5", "2147483648", KeyKind::Number, "2147483647"},
    };
    ScratchFolder folder;
    {
        ApplicationSettings fresh(folder / "fresh.ini");
        fresh.Save();
        TimingTest::ExpectEveryKeyListed(fresh.Protocol(), cases,
                                         {"Pulse.PulsePatternINIFile", "Debug Script"});
    }
    const auto load = TimingTest::RecordLoader<ApplicationSettings>();
    const std::string path = folder / "QuessaClockSettings0.ini";
    TimingTest::ExpectBadTextsRefused(cases, path, "QuessaClockSettings0.ini", load);
    TimingTest::ExpectAdmittedValuesKept(cases, path, load);
}

TEST(PulsePattern, WordsRefuseNegativeAndBadTextsWithALineAtStart)
{
    ScratchFolder folder;
    const std::string path = folder / "pattern.ini";
    std::ofstream(path) << "[Delay]\nArraySize=2\nP0=-1\nP1=7\n[Width]\nArraySize=1\nP0=nan\n";
    ApplicationSettings settings(folder / "settings.ini");
    settings.PulsePatternIniFile = path;
    const auto lines = settings.LoadPulsePattern();
    EXPECT_EQ(settings.PulseDelays, (std::vector<unsigned>{256, 7}));
    EXPECT_EQ(settings.PulseWidths, (std::vector<unsigned>{256}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("pattern.ini: Delay/P0 -1 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("pattern.ini: Width/P0 nan ", 0), 0u) << lines[1];
}

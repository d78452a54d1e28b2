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

TEST(PulsePattern, ListsFollowTheirOwnCountsAndDefaults)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<unsigned> delays;
        std::vector<unsigned> widths;
        bool traced;
    };
    const std::vector<unsigned> three(3, 256);
    const Case cases[] = {
        {"missing elements read 256",
         "[Delay]\nArraySize=3\nP0=500\n[Width]\nArraySize=3\n",
         {500, 256, 256},
         three,
         false},
        {"independent counts",
         "[Delay]\nArraySize=5\nP4=7\n[Width]\nArraySize=2\nP1=9\n",
         {256, 256, 256, 256, 7},
         {256, 9},
         false},
        {"no width section", "[Delay]\nArraySize=2\nP0=1\nP1=2\n", {1, 2}, {}, false},
        {"zero count ignores elements", "[Delay]\nArraySize=0\nP0=1\n", {}, {}, false},
        {"negative count", "[Delay]\nArraySize=-5\nP0=1\n[Width]\nArraySize=1\n", {}, {256}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TraceCapture trace;
        Corvane::IniMemory ini(c.text, 1000);
        std::vector<unsigned> delays{1, 2, 3, 4}, widths{5};
        PulsePattern::Read(ini, delays, widths);
        EXPECT_EQ(delays, c.delays);
        EXPECT_EQ(widths, c.widths);
        bool traced = false;
        for (const auto& line : trace.Bodies())
            traced = traced || line.find("ArraySize") != std::string::npos;
        EXPECT_EQ(traced, c.traced);
    }
}

TEST(PulsePattern, AHugeCountIsCutWithATraceLine)
{
    TestSupport::TraceCapture trace;
    Corvane::IniMemory ini("[Delay]\nArraySize=2147483647\nP1=3\n[Width]\nArraySize=99999999999\n",
                           1000);
    std::vector<unsigned> delays, widths;
    PulsePattern::Read(ini, delays, widths);
    ASSERT_EQ(delays.size(), std::size_t(PulsePattern::MaxCount));
    EXPECT_EQ(delays[1], 3u);
    EXPECT_LE(widths.size(), std::size_t(PulsePattern::MaxCount));
    int lines = 0;
    for (const auto& line : trace.Bodies())
        if (line.find("ArraySize 2147483647 of [Delay]") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1);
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

TEST(QuessaClockSettings, EveryKeyRefusesBadTextsForItsDefaultWithOneLine)
{
    using TimingTest::KeyCase;
    using TimingTest::KeyKind;
    const auto flag = [](const char* key, const char* fallback) {
        return KeyCase{key, fallback, "2", KeyKind::Flag};
    };
    // Positions are those of two-row lists; the decimation field has 12 bits, the finite frame
    // count 16; pulse words stop at 2^31 - 1; rates are floats in MHz up to 2^32 - 1 Hz.
    const std::vector<KeyCase> cases{
        {"Target", "0", "2147483648"},
        {"ExtClockSrcSelection", "0", "2"},
        {"ReferenceClockSource", "1", "2"},
        {"ReferenceRate", "10", "4294.97"},
        {"SampleClockSource", "1", "2"},
        {"Clk.SampleRate", "400", "4294.97"},
        {"ExternalTrigger", "0", "2"},
        {"EdgeTrigger", "0", "2"},
        {"Framed", "0", "2"},
        {"FrameSize", "16384", "2147483648"},
        {"ExtTriggerSrcSelection", "0", "2"},
        flag("DecimationEnable", "0"),
        {"DecimationFactor", "1", "4096"},
        {"TriggerType", "1", "2"},
        {"PpsSource", "1", "2"},
        {"TriggerInSec", "1", "2147483648"},
        flag("Pulse.Enable", "0"),
        {"Pulse.Period", "10000000", "2147483648"},
        flag("Pulse.FiniteFrames", "0"),
        flag("Pulse.FiniteFrameRearm", "0"),
        {"Pulse.FiniteFrameCount", "100", "65536"},
        {"DebugVerbosity", "5", "2147483648"},
    };
    ScratchFolder folder;
    {
        ApplicationSettings fresh(folder / "fresh.ini");
        fresh.Save();
        TimingTest::ExpectEveryKeyListed(fresh.Protocol(), cases,
                                         {"Pulse.PulsePatternINIFile", "Debug Script"});
    }
    TimingTest::ExpectBadTextsRefused(
        cases, folder / "QuessaClockSettings0.ini", "QuessaClockSettings0.ini",
        [](const std::string& file, const std::string& section, const std::string& key,
           std::vector<std::string>& lines) {
            ApplicationSettings settings(file);
            settings.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
            settings.Save();
            return settings.Protocol().Lookup(section, key, "missing");
        });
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

#include "timing/harlo/HarloClockSettings.h"

#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/SettingsFileCases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using Corvane::Harlo_Clock::ApplicationSettings;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

bool Traced(const TestSupport::TraceCapture& trace, const std::string& part)
{
    for (const auto& line : trace.Lines())
        if (line.text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(HarloClockSettings, AFreshFileGetsEveryKeyWithItsDefault)
{
    TestSupport::ScratchFolder config;
    TestSupport::ScopedEnvironment xdg("XDG_CONFIG_HOME", config.Path());
    const std::string path = config / "lumo/HarloClockSettings0.ini";
    EXPECT_EQ(ApplicationSettings::DefaultPath(), path);
    {
        ApplicationSettings settings;
        EXPECT_EQ(settings.OutputFrequency, 3100.0);
        EXPECT_EQ(settings.Xmc0Direction, std::vector<char>(4, 0));
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string text = ReadFile(path);
    for (const char* line :
         {"Target=0", "SampleClockSource=1", "ReferenceClockSource=1", "OutputFrequency=3100",
          "ReferenceRate=10", "ExtClkSrc=0", "WhichGps=0", "FrameSize=16384", "TriggerInSec=1",
          "Pulse.Period=10000000", "Pulse.FiniteFrameCount=100",
          "Pulse.PulsePatternINIFile=PulsePattern.ini", "IoVoltage=0", "[Xmc0Direction]",
          "[Xmc1Direction]", "Direction3=0"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    const auto section = text.find("[Xmc1Direction]");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(text.find("ArraySize=4", section), std::string::npos) << text;
}

TEST(HarloClockSettings, EditedValuesAndDirectionListsSurviveASaveAndLoad)
{
    TestSupport::ScratchFolder folder;
    const std::string path = folder / "h.ini";
    {
        ApplicationSettings settings(path);
        settings.WhichGps = 1;
        settings.OutputFrequency = 2500.5;
        settings.PulsePatternIniFile = "../p/Pattern.ini";
        settings.Xmc1Direction = {1, 0, 1, 1, 0, 1};
        settings.DioDataA = 7; // no key: not kept
    }
    ApplicationSettings again(path);
    EXPECT_EQ(again.WhichGps, 1);
    EXPECT_EQ(again.OutputFrequency, 2500.5);
    EXPECT_EQ(again.PulsePatternIniFile, "../p/Pattern.ini");
    EXPECT_EQ(again.Xmc1Direction, (std::vector<char>{1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(again.Xmc0Direction, std::vector<char>(4, 0));
    EXPECT_EQ(again.DioDataA, 0);
}

// The direction counts come from a file: a count never sizes a list beyond the entries used,
// and one that is not trusted is said in a line.
TEST(HarloClockSettings, DirectionListCountsAreBounded)
{
    struct Case
    {
        const char* section;
        std::size_t length;
        const char* line; // part of the trace line; null: none
    };
    const Case cases[] = {
        {"", 4, nullptr},
        {"ArraySize=0\nDirection1=1\n", 4, nullptr},
        {"ArraySize=2\nDirection1=1\n", 2, nullptr},
        {"ArraySize=6\nDirection5=1\n", 6, nullptr},
        {"ArraySize=32\n", 32, nullptr},
        {"ArraySize=33\n", 32, "exceeds the 32 entries used"},
        {"ArraySize=2147483647\n", 32, "exceeds the 32 entries used"},
        {"ArraySize=99999999999999\n", 32, "exceeds the 32 entries used"},
        {"ArraySize=-1\nDirection1=1\n", 4, "is negative"},
        {"ArraySize=0xFFFFFFFF\n", 32, "exceeds"},
        {"ArraySize=many\n", 4, "is not a count"},
    };
    for (const auto& c : cases) {
        TestSupport::ScratchFolder folder;
        TestSupport::TraceCapture trace;
        const std::string path = folder / "h.ini";
        WriteFile(path, std::string("[Xmc0Direction]\n") + c.section);
        ApplicationSettings settings(path);
        EXPECT_EQ(settings.Xmc0Direction.size(), c.length) << c.section;
        if (c.length > 1) {
            EXPECT_EQ(settings.Xmc0Direction[1],
                      std::string(c.section).find("Direction1=1") != std::string::npos ? 1 : 0)
                << c.section;
        }
        if (c.length == 6) {
            EXPECT_EQ(settings.Xmc0Direction[5], 1);
        }
        if (c.line)
            EXPECT_TRUE(Traced(trace, std::string("of [Xmc0Direction] ") + c.line)) << c.section;
        else
            EXPECT_FALSE(Traced(trace, "ArraySize")) << c.section;
        EXPECT_EQ(settings.Xmc1Direction.size(), 4u);
    }
}

TEST(HarloClockSettings, PulsePatternListsAreReadBoundedAndEmptiedFirst)
{
    struct Case
    {
        std::string text;
        std::size_t delays;
        std::size_t widths;
        std::size_t lines;
        unsigned fourthDelay = 0; // a missing element reads 256
    };
    auto numbered = [](const char* section, int size, int count, unsigned base) {
        std::string text = "[";
        text += section;
        text += "]\nArraySize=" + std::to_string(size) + "\n";
        for (int i = 0; i < count; ++i)
            text += "P" + std::to_string(i) + "=" + std::to_string(base + unsigned(i)) + "\n";
        return text;
    };
    const Case cases[] = {
        {numbered("Delay", 10, 10, 100) + numbered("Width", 5, 5, 200), 10, 5, 0, 103},
        {numbered("Delay", 40, 40, 100) + numbered("Width", 40, 40, 200), 32, 32, 2, 103},
        {numbered("Delay", 1000000000, 3, 100) + numbered("Width", 2, 2, 200), 32, 2, 1, 256},
        {"[Delay]\nP0=5\n" + numbered("Width", 3, 3, 200), 0, 3, 0},
        {numbered("Delay", -4, 3, 100) + numbered("Width", 0, 3, 200), 0, 0, 1},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        TestSupport::ScratchFolder folder;
        ApplicationSettings settings(folder / "h.ini");
        settings.PulseDelays = {9, 9, 9};
        settings.PulseWidths = {9};
        const std::string pattern = folder / "PulsePattern.ini";
        WriteFile(pattern, c.text);
        const auto lines = settings.LoadPulsePattern(pattern);
        EXPECT_EQ(settings.PulseDelays.size(), c.delays) << c.text;
        EXPECT_EQ(settings.PulseWidths.size(), c.widths) << c.text;
        EXPECT_EQ(lines.size(), c.lines) << c.text;
        for (const auto& line : lines)
            EXPECT_EQ(line.rfind(pattern + ": ArraySize ", 0), 0u) << line;
        if (c.delays > 3) {
            EXPECT_EQ(settings.PulseDelays[0], 100u);
            EXPECT_EQ(settings.PulseDelays[3], c.fourthDelay) << c.text;
        }
        if (c.widths > 1) {
            EXPECT_EQ(settings.PulseWidths[1], 201u);
        }
    }
}

TEST(HarloClockSettings, AMissingPulsePatternFileGivesEmptyListsAndIsNotCreated)
{
    TestSupport::ScratchFolder folder;
    ApplicationSettings settings(folder / "h.ini");
    settings.PulseDelays = {1};
    settings.PulseWidths = {1};
    EXPECT_TRUE(settings.LoadPulsePattern(folder / "none.ini").empty());
    EXPECT_TRUE(settings.PulseDelays.empty());
    EXPECT_TRUE(settings.PulseWidths.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "none.ini"));
}

TEST(HarloClockSettings, EveryKeyRefusesBadTextsForItsDefaultWithOneLine)
{
    using TimingTest::KeyCase;
    using TimingTest::KeyKind;
    const auto flag = [](const char* key, const char* fallback) {
        return KeyCase{key, fallback, "2", KeyKind::Flag};
    };
    // Positions are those of two-row lists; voltages index four codes; the decimation field
    // has 12 bits, the finite frame count 16; pulse words stop at 2^31 - 1.
    const std::vector<KeyCase> cases{
        {"Target", "0", "2147483648"},
        {"SampleClockSource", "1", "2"},
        {"ReferenceClockSource", "1", "2"},
        {"OutputFrequency", "3100", "4294.97"},
        {"ReferenceRate", "10", "4294.97"},
        {"ExtClkSrc", "0", "2"},
        flag("LowLatencyTrigger", "0"),
        {"WhichGps", "0", "2"},
        {"PpsSource", "0", "2"},
        {"EdgeTrigger", "0", "2"},
        {"Framed", "0", "2"},
        {"FrameSize", "16384", "2147483648"},
        {"TriggerSource", "0", "2"},
        flag("DecimationEnable", "0"),
        {"DecimationFactor", "1", "4096"},
        {"TriggerType", "0", "2"},
        {"TriggerInSec", "1", "2147483648"},
        flag("Pulse.Enable", "0"),
        {"Pulse.Period", "10000000", "2147483648"},
        flag("Pulse.FiniteFrames", "0"),
        flag("Pulse.FiniteFrameRearm", "0"),
        {"Pulse.FiniteFrameCount", "100", "65536"},
        flag("Xmc0Enable", "0"),
        {"Xmc0Voltage", "0", "4"},
        {"Xmc0Direction/Direction0", "0", "2"},
        {"Xmc0Direction/Direction3", "0", "2"},
        flag("Xmc1Enable", "0"),
        {"Xmc1Voltage", "0", "4"},
        {"Xmc1Direction/Direction2", "0", "2"},
        flag("OutputEnable", "0"),
        {"IoVoltage", "0", "4"},
    };
    TestSupport::ScratchFolder folder;
    const std::string path = folder / "HarloClockSettings0.ini";
    {
        ApplicationSettings fresh(folder / "fresh.ini");
        fresh.Save();
        std::vector<KeyCase> listed = cases;
        for (const char* list : {"Xmc0Direction", "Xmc1Direction"})
            for (int bit = 0; bit < ApplicationSettings::DirectionBits; ++bit)
                listed.push_back({std::string(list) + "/Direction" + std::to_string(bit), "0", ""});
        TimingTest::ExpectEveryKeyListed(fresh.Protocol(), listed, {"Pulse.PulsePatternINIFile"});
    }
    TimingTest::ExpectBadTextsRefused(
        cases, path, "HarloClockSettings0.ini",
        [](const std::string& file, const std::string& section, const std::string& key,
           std::vector<std::string>& lines) {
            ApplicationSettings settings(file);
            settings.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
            settings.Save();
            return settings.Protocol().Lookup(section, key, "missing");
        });
}

TEST(HarloClockSettings, PulsePatternWordsRefuseNegativeAndBadTexts)
{
    TestSupport::ScratchFolder folder;
    const std::string path = folder / "PulsePattern.ini";
    WriteFile(path, "[Delay]\nArraySize=3\nP0=5\nP1=-1\nP2=abc\n[Width]\nArraySize=1\nP0=1e400\n");
    ApplicationSettings settings(folder / "settings.ini");
    const auto lines = settings.LoadPulsePattern(path);
    EXPECT_EQ(settings.PulseDelays, (std::vector<unsigned>{5, 256, 256}));
    EXPECT_EQ(settings.PulseWidths, (std::vector<unsigned>{256}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(path + ": Delay/P1 -1 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(path + ": Delay/P2 abc ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(path + ": Width/P0 1e400 ", 0), 0u) << lines[2];
    for (const auto& line : lines)
        EXPECT_NE(line.find("; using 256"), std::string::npos) << line;
}

#include "engine/AppConstants.h"
#include "engine/ManagerSettings.h"
#include "engine/ProviderSettings.h"

#include "tests/common/RuleRoundTrip.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include "settings/IniFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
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
        // Each target names its own board.
        ManagerCase{"ThreeTargetsNoLists", "DRC_Count=3\n", {0, 1, 2}, {1, 0, 0}, 3},
        // A list shorter than the count gains boards it does not name yet.
        ManagerCase{"ShortListGainsUnnamedBoards",
                    "DRC_Count=3\n[DRC_Targets]\nArraySize=1\nTarget0=1\n",
                    {1, 0, 2},
                    {1, 0, 0},
                    3},
        ManagerCase{"SeedZeroDisablesAll",
                    "DRC_Count=3\nDRC_Targets_Enabled0=0\n",
                    {0, 1, 2},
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

TEST(ManagerSettings, DefaultsAndOutOfRangeLines)
{
    TestSupport::TraceCapture trace;
    ScratchFolder scratch;
    const std::string path = scratch / "Settings_Manager.ini";
    WriteFile(path, "DRC_Count=100000\n[DRC_Targets]\nArraySize=1\nTarget0=x\n");
    LumoDrcManagerSettings settings(path);
    EXPECT_EQ(settings.Clock_Module_Enabled, 0u);
    EXPECT_EQ(settings.Clock_Module_Type, "harlo");
    EXPECT_EQ(settings.DebugVerbosity, 5);
    EXPECT_EQ(settings.DRC_Targets, (std::vector<int>{0}));
    EXPECT_TRUE(AnyLineHas(trace, "DRC_Count 100000 is out of range; using 1"));
    // Refused while the record was built, the lines wait for the message log.
    std::vector<std::string> lines;
    settings.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Settings_Manager.ini: DRC_Count 100000 is out of range; using 1",
                         "Settings_Manager.ini: DRC_Targets/Target0 x is not a number; using 0"}));
}

// Every numeric key, flag, name and list count of "Settings_Manager.ini" under every bad text:
// its default (for a module name, the module any other name makes; for a count above its limit,
// the limit) with one line naming the key, the text and the value used, and the file then holds
// it. The value at the far end of each key's range loads back as written, without a line; every
// key a fresh file holds is in the table.
TEST(ManagerSettings, EveryKeyRefusesBadTextsWithOneLineAndKeepsWhatItAdmits)
{
    struct Key
    {
        std::string header; // the section's, with its count or entries
        const char* key;
        const char* name; // as the line names it
        const char* fallback;
        const char* beyond;
        const char* inside;
        const char* used; // what `beyond` gives, when not the fallback
    };
    // Both lists of the most targets a file may name, each entry naming its own board.
    const int most = LumoDrcManagerSettings::MaxTargets;
    std::string enables = "[DRC_Targets_Enabled]\nArraySize=" + std::to_string(most) + "\n";
    std::string targets;
    for (int i = 0; i < most; ++i) {
        enables += "Target_Enabled" + std::to_string(i) + "=1\n";
        targets += "Target" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    const Key keys[] = {
        {"", "DRC_Count", "DRC_Count", "1", "65", "64", nullptr},
        {"[DRC_Targets]\nArraySize=1\n", "Target0", "DRC_Targets/Target0", "0", "64", "63",
         nullptr},
        {"[DRC_Targets_Enabled]\nArraySize=1\n", "Target_Enabled0",
         "DRC_Targets_Enabled/Target_Enabled0", "1", "2", "0", nullptr},
        // A refused count keeps the 64 entries the section holds.
        {enables + "[DRC_Targets]\n" + targets, "ArraySize", "DRC_Targets/ArraySize", "64", "65",
         "64", "64"},
        {"[DRC_Targets]\nArraySize=1\nTarget0=0\n" + enables.substr(0, enables.find('\n') + 1) +
             enables.substr(enables.find("Target_Enabled0")),
         "ArraySize", "DRC_Targets_Enabled/ArraySize", "64", "65", "64", "64"},
        {"", "Clock_Module_Enabled", "Clock_Module_Enabled", "0", "2", "1", nullptr},
        {"", "DebugVerbosity", "DebugVerbosity", "5", "2147483648", "2147483647", nullptr},
        {"", "DRC_Targets_Enabled0", "DRC_Targets_Enabled0", "1", "2", "0", nullptr},
        // Any other name would make the Melk wrapper; names are matched as written.
        {"", "Clock_Module_Type", "Clock_Module_Type", "melk-timing", "Harlo", "quessa", nullptr},
    };
    ScratchFolder scratch;
    const std::string path = scratch / "Settings_Manager.ini";
    {
        LumoDrcManagerSettings fresh(scratch / "fresh.ini");
        fresh.Save();
        for (const auto& [section, stored] : fresh.Protocol().Sections())
            for (const auto& [key, value] : stored) {
                const std::string name = section.empty() ? key : section + "/" + key;
                EXPECT_TRUE(std::any_of(std::begin(keys), std::end(keys),
                                        [&name](const Key& k) { return k.name == name; }))
                    << name << " has no case";
            }
    }
    // Loads the file, saves it as the engine does when it ends, and gives what it then holds.
    const auto load = [&path](std::vector<std::string>& lines, const std::string& section,
                              const std::string& key) {
        {
            LumoDrcManagerSettings settings(path);
            settings.SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
            settings.Save();
        }
        return Corvane::IniFile(path, false, 100000, false).Lookup(section, key, "missing");
    };
    for (const Key& k : keys) {
        const std::string name = k.name;
        const auto slash = name.find('/');
        const std::string section = slash == std::string::npos ? "" : name.substr(0, slash);
        for (const std::string bad : {"abc", "nan", "inf", "1e400", "-1", "", k.beyond}) {
            SCOPED_TRACE(name + "=" + bad);
            WriteFile(path, k.header + k.key + "=" + bad + "\n");
            std::vector<std::string> lines;
            const std::string stored = load(lines, section, k.key);
            ASSERT_EQ(lines.size(), 1u);
            const std::string shown = bad.empty() ? "\"\"" : bad;
            EXPECT_EQ(lines[0].rfind("Settings_Manager.ini: " + name + " " + shown + " ", 0), 0u)
                << lines[0];
            const std::string used = bad == k.beyond && k.used ? k.used : k.fallback;
            EXPECT_EQ(lines[0].substr(lines[0].size() - used.size() - 8), "; using " + used);
            // (The lists are then repaired to the targets' count.)
            if (section.empty()) {
                EXPECT_EQ(stored, used);
            }
            lines.clear();
            LumoDrcManagerSettings again(path);
            again.SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        SCOPED_TRACE(name + "=" + k.inside);
        WriteFile(path, k.header + k.key + "=" + k.inside + "\n");
        std::vector<std::string> lines;
        EXPECT_EQ(load(lines, section, k.key), k.inside);
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

// A target list's count beyond the entries its section holds: those entries read their default,
// said in one line; the file saved then holds them.
TEST(ManagerSettings, ACountBeyondTheEntriesPresentIsSaidOnce)
{
    ScratchFolder scratch;
    const std::string path = scratch / "Settings_Manager.ini";
    WriteFile(path, "DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=1\nTarget1=0\n"
                    "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=0\n");
    std::vector<std::string> lines;
    {
        LumoDrcManagerSettings settings(path);
        settings.SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(settings.DRC_Targets_Enabled, (std::vector<int>{0, 1}));
        settings.Save(); // as the engine does when it ends
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Settings_Manager.ini: DRC_Targets_Enabled/ArraySize 2 counts 1 entry "
                         "the section lacks (first Target_Enabled1); they read 1"}));
    lines.clear();
    LumoDrcManagerSettings again(path);
    again.SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(lines.empty()) << lines.front();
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

// Loads a board's "Settings.ini" from `path` with its defaults; its refusal lines go to `lines`.
std::unique_ptr<Drc_ProviderSettings> LoadRefusing(const std::string& path,
                                                   std::vector<std::string>& lines)
{
    auto settings = std::make_unique<Drc_ProviderSettings>(path);
    ApplyBoardDefaults(*settings);
    settings->SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
    settings->RegisterKeys();
    return settings;
}

TEST(ProviderSettings, MissingFileGivesEffectiveDefaults)
{
    ScratchFolder scratch;
    Drc_ProviderSettings settings(scratch / "Settings.ini");
    EXPECT_EQ(settings.SampleRate, 1800.0f); // one default, with or without a board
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
    EXPECT_TRUE(AnyLineHas(trace, "SampleClockSource 7 is out of range; using 1"));
    EXPECT_TRUE(AnyLineHas(trace, "ExtTriggerSrcSelection 99999 is out of range; using 0"));
}

// One numeric key of "Settings.ini": its default as the lines show it, texts beyond its range
// (one past each limit) and texts at its limits, which it takes.
struct KeyCase
{
    const char* key;
    bool real;
    const char* shownDefault;
    std::vector<const char*> outside;
    std::vector<const char*> inside;
    const char* limit = nullptr; // a high end the lines name, for the numbers above it
};

// Every numeric key, under every bad value: refused with one line naming the key, the value and
// the default used; the file then holds the default, so the next run is quiet. A value at a
// limit is taken, kept and loaded again without a line.
TEST(ProviderSettings, EveryNumericKeyRefusesBadValuesWithOneLine)
{
    const std::vector<KeyCase> keys{
        {"BMSize", false, "32", {"3", "4093", "0", "-1"}, {"4", "4092", "33"}},
        // The 32 MB region gives 0x7ffff7 payload words at most.
        {"PacketSize", false, "0x60000", {"0", "-1", "0x7ffff8", "0x1000000"}, {"1", "0x7ffff7"}},
        {"SampleClockSource", false, "1", {"-1", "2"}, {"0", "1"}},
        // Up to the board's limit.
        {"SampleRate", true, "1800", {"0", "-1", "3600.5", "4295"}, {"0.001", "3600"}, "3600"},
        {"DacSampleRate", true, "1800", {"0", "-1", "4295"}, {"4294.96"}},
        {"ExtClockSrcSelection", false, "0", {"-1", "2"}, {"1"}},
        {"ReferenceClockSource", false, "1", {"-1", "2"}, {"0"}},
        {"ReferenceRate", true, "10", {"0", "-1", "4295"}, {"100"}},
        {"ExternalTrigger", false, "0", {"-1", "2"}, {"1"}},
        {"ExtTriggerSrcSelection", false, "0", {"-1", "2"}, {"1"}},
        {"EdgeTrigger", false, "1", {"-1", "2"}, {"0"}},
        {"TriggerDelay", false, "2", {"-1", "2147483648"}, {"0", "2147483647"}},
        {"Framed", false, "0", {"-1", "2"}, {"1"}},
        // 24 bits of frame units of at least 8 samples.
        {"FrameSize", false, "16384", {"-1", "134217721", "2147483648"}, {"0", "134217720"}},
        {"SamplingDuration", true, "1", {"-1", "31536010"}, {"0", "31536000"}},
        {"PowerMeterCalibrationOffset", true, "0", {}, {"-1", "0", "-3.4e38"}},
        {"TsfMode", false, "1", {"-1", "4"}, {"0", "3"}}, // a 2-bit field
        {"PhaseDetectorFrequency", true, "100000", {"0", "-1", "4294967296"}, {"4294967295"}},
        {"TimerInterval", false, "1000", {"2147483648"}, {"-1", "0"}},
        {"CalibOffset", true, "0", {}, {"-1", "0"}},
    };
    struct Bad
    {
        const char* text;
        bool number; // a number written out, out of range for integer and real keys alike
    };
    const Bad common[] = {{"", false},    {"abc", false},  {"12 volts", false}, {"nan", false},
                          {"inf", false}, {"-inf", false}, {"1e39", true},      {"1e400", true}};
    ScratchFolder scratch;
    const std::string path = scratch / "Settings.ini";
    const auto load = [&](std::vector<std::string>& lines) { return LoadRefusing(path, lines); };
    for (const KeyCase& k : keys) {
        std::vector<std::pair<std::string, bool>> refused; // text, held as a number
        for (const Bad& bad : common)
            refused.emplace_back(bad.text, bad.number);
        for (const char* text : k.outside)
            refused.emplace_back(text, true);
        for (const auto& [text, number] : refused) {
            SCOPED_TRACE(std::string(k.key) + "=" + text);
            WriteFile(path, std::string(k.key) + "=" + text + "\n");
            std::vector<std::string> lines;
            load(lines).reset(); // written back at its end
            const std::string shown = text.empty() ? "\"\"" : text;
            std::string why = number ? " is out of range; using " : " is not a number; using ";
            if (number && k.limit && std::strtod(text.c_str(), nullptr) > 0)
                why = std::string(" is above the limit of ") + k.limit + "; using ";
            EXPECT_EQ(lines, std::vector<std::string>{"Settings.ini: " + std::string(k.key) + " " +
                                                      shown + why + k.shownDefault});
            lines.clear();
            load(lines);
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        // A value it takes is kept as it was written: the file then holds the same number.
        const auto number = [](const std::string& text) {
            double real = 0;
            int word = 0;
            if (Corvane::ParseNumber(text, real) == Corvane::NumberText::Number)
                return real;
            EXPECT_EQ(Corvane::ParseNumber(text, word), Corvane::NumberText::Number) << text;
            return static_cast<double>(word);
        };
        for (const char* text : k.inside) {
            SCOPED_TRACE(std::string(k.key) + "=" + text);
            WriteFile(path, std::string(k.key) + "=" + text + "\n");
            std::vector<std::string> lines;
            load(lines).reset(); // written back at its end
            EXPECT_TRUE(lines.empty()) << lines.front();
            EXPECT_EQ(number(Corvane::IniFile(path, false, 100000, false).Lookup("", k.key, "")),
                      number(text));
            load(lines);
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
    }
}

// Every flag of "Settings.ini" is "0" or "1", as the file writes it; any other text takes the
// flag's default with one line, and the file then holds the default.
TEST(ProviderSettings, EveryFlagRefusesOtherTextsWithOneLine)
{
    ScratchFolder scratch;
    const std::string path = scratch / "Settings.ini";
    const auto load = [&](std::vector<std::string>& lines) { return LoadRefusing(path, lines); };
    const std::vector<std::pair<std::string, std::string>> flags{
        // key (section/key), default
        {"LoggerEnable", "1"},
        {"PlotEnable", "1"},
        {"OverwriteTvx", "1"},
        {"ContinuousLogging", "0"},
        {"AutoStop", "1"},
        {"Utc", "1"},
        {"ExternalPps", "0"},
        {"EnablePowerMeterReads", "0"},
        {"EnableArithmeticOflowReads", "0"},
        {"EnablePlotting", "1"},
        {"EnableFFTLogging", "0"},
        {"EnableDateTimeLogging", "0"},
        {"LoggerWriteCoalesce", "1"},
        {"LoggerWriteThrough", "0"},
        {"Help", "1"},
        {"AdcCalibrated", "1"},
        {"AlertEnable/AlertField0", "0"},
        {"AlertEnable/AlertField2", "1"},
        {"AlertEnable/AlertField5", "1"},
    };
    // Every key of a file with the defaults is a flag above, a numeric key or a text.
    {
        std::vector<std::string> unused;
        auto fresh = load(unused);
        fresh->Save();
        const auto& r = Drc_ProviderSettings::Rules();
        const std::vector<std::string> others{r.BMSize.Key(),
                                              r.PacketSize.Key(),
                                              r.SampleClockSource.Key(),
                                              r.SampleRate.Key(),
                                              r.DacSampleRate.Key(),
                                              r.ExtClockSrcSelection.Key(),
                                              r.ReferenceClockSource.Key(),
                                              r.ReferenceRate.Key(),
                                              r.ExternalTrigger.Key(),
                                              r.ExtTriggerSrcSelection.Key(),
                                              r.EdgeTrigger.Key(),
                                              r.TriggerDelay.Key(),
                                              r.Framed.Key(),
                                              r.FrameSize.Key(),
                                              r.SamplingDuration.Key(),
                                              r.PowerMeterCalibrationOffset.Key(),
                                              r.TsfMode.Key(),
                                              r.PhaseDetectorFrequency.Key(),
                                              r.TimerInterval.Key(),
                                              r.CalibOffset.Key(),
                                              "Debug Script",
                                              "DestinationDirectory"};
        for (const auto& [section, keys] : fresh->Protocol().Sections())
            for (const auto& [key, value] : keys) {
                const std::string name = section.empty() ? key : section + "/" + key;
                const bool flag = std::any_of(flags.begin(), flags.end(),
                                              [&](const auto& f) { return f.first == name; });
                const bool other = std::find(others.begin(), others.end(), name) != others.end();
                EXPECT_TRUE(flag || other || section == "AlertEnable") << name;
            }
    }
    for (const auto& [name, fallback] : flags) {
        const auto slash = name.find('/');
        const std::string header =
            slash == std::string::npos ? "" : "[" + name.substr(0, slash) + "]\n";
        const std::string key = slash == std::string::npos ? name : name.substr(slash + 1);
        for (const std::string bad : {"abc", "nan", "inf", "1e400", "-1", "", "2", "true"}) {
            SCOPED_TRACE(name + "=" + bad);
            WriteFile(path, header + key + "=" + bad + "\n");
            std::vector<std::string> lines;
            load(lines).reset(); // written back at its end
            ASSERT_EQ(lines.size(), 1u);
            const std::string shown = bad.empty() ? "\"\"" : bad;
            EXPECT_EQ(lines[0].rfind("Settings.ini: " + name + " " + shown + " ", 0), 0u)
                << lines[0];
            EXPECT_NE(lines[0].find("; using " + fallback), std::string::npos) << lines[0];
            lines.clear();
            load(lines);
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        const std::string other = fallback == "0" ? "1" : "0";
        WriteFile(path, header + key + "=" + other + "\n");
        std::vector<std::string> lines;
        auto settings = load(lines);
        EXPECT_TRUE(lines.empty()) << lines.front();
        settings->Save();
        EXPECT_EQ(settings->Protocol().Lookup(
                      slash == std::string::npos ? "" : name.substr(0, slash), key, ""),
                  other);
    }
}

// A value any float or double rule admits is kept as text the next load admits as well.
TEST(ProviderSettings, WhatARuleAdmitsLoadsBackAdmitted)
{
    const auto& r = Drc_ProviderSettings::Rules();
    for (const auto* rule : {&r.SampleRate, &r.DacSampleRate, &r.ReferenceRate, &r.SamplingDuration,
                             &r.PowerMeterCalibrationOffset, &r.CalibOffset})
        TestSupport::ExpectAdmittedValuesLoadBack(*rule, {4294.967f, 4294.9673f, 1e-30f});
    TestSupport::ExpectAdmittedValuesLoadBack(r.PhaseDetectorFrequency, {4294967295.0, 1e-300});
    EXPECT_FALSE(r.DacSampleRate.Admits(4294.967f));
    EXPECT_TRUE(r.DacSampleRate.Admits(4294.96f));
    EXPECT_TRUE(r.SampleRate.Admits(3600.0f));
    EXPECT_FALSE(r.SampleRate.Admits(3600.001f));
}

// The values the start takes from the record; the window's fields keep them in their range.
TEST(ProviderSettings, StoredValuesReachTheirFields)
{
    ScratchFolder scratch;
    const std::string path = scratch / "Settings.ini";
    WriteFile(path, "BMSize=4\nPacketSize=0xffff7\nSamplingDuration=0\nSampleRate=250.5\n");
    Drc_ProviderSettings settings(path);
    settings.RegisterKeys();
    EXPECT_EQ(settings.BMSize, 4);
    EXPECT_EQ(settings.PacketSize, 0xFFFF7); // the largest the 4 MB region streams
    EXPECT_EQ(settings.SamplingDuration, 0.0f);
    EXPECT_EQ(settings.SampleRate, 250.5f);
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

/*
 * Checks how the Harlo clock settings are kept in an INI file and how bad texts in it are refused.
 * The constructor loads the file and the destructor writes it, so the inner scopes in these tests
 * are the save step, and a second object on the same path shows what was kept. Refusals of
 * settings keys go to the sink given to SetRefusalSink, while LoadPulsePattern reads a separate
 * file and returns its own lines. The larger tests run tables of file texts with the list sizes,
 * values and lines expected from them.
 */
#include "timing/harlo/HarloClockSettings.h"

#include "tests/common/ScratchFolder.h"
#include "tests/timing/SettingsFileCases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using Corvane::Harlo_Clock::ApplicationSettings;

namespace {

// A missing file and an empty one both come back as an empty string, so a test that cares about
// the difference has to check that the file exists first.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// text is on disk before a settings object reads it.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

} // namespace

TEST(HarloClockSettings, AFreshFileGetsEveryKeyWithItsDefault)
{
    TestSupport::ScratchFolder config;
    // Must be in place before the default path is asked for, so that the test works in the scratch
    // folder and not in the user's own configuration.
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
    // The search for the count starts at this section, because an ArraySize=4 in the Xmc0Direction
    // section would otherwise satisfy it.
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
        // Six entries instead of the default four, so the saved count is tested along with the
        // values.
        settings.Xmc1Direction = {1, 0, 1, 1, 0, 1};
        // Set to a value other than the 0 expected after loading, so the check below fails if this
        // member ever gets a key.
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

// The direction counts come from a file: a count is a whole number up to the 32 entries used; any
// other is refused with one line (one above 32 takes 32), never read by its leading digits, and a
// count beyond the entries the section holds is said once.
TEST(HarloClockSettings, DirectionListCountsAreBounded)
{
    // One text for the Xmc0Direction section with the list length and the refusal line it must
    // give.
    struct Case
    {
        // Holds only the body of the section; the loop writes the header in front of it.
        const char* section;
        std::size_t length;
        std::string line; // empty: none
    };
    const std::string count = "HarloClockSettings0.ini: Xmc0Direction/ArraySize ";
    // Whole numbers from 1 to 32 are taken by value, so 1e1 counts 10. Counts above 32 give 32,
    // even 99999999999999, which does not fit 32 bits. Zero, -1, 0xFFFFFFFF and texts that are no
    // whole number fall back to 4. With ArraySize=6 and only Direction5 present, entries 0 to 4
    // are missing, hence "5 entries" and "first Direction0". A refused count gives its own line
    // only, without a second one about missing entries.
    const Case cases[] = {
        {"", 4, ""},
        {"ArraySize=2\nDirection0=0\nDirection1=1\n", 2, ""},
        {"ArraySize=6\nDirection5=1\n", 6,
         count + "6 counts 5 entries the section lacks (first Direction0); they read 0"},
        {"ArraySize=32\n", 32,
         count + "32 counts 32 entries the section lacks (first Direction0); they read 0"},
        {"ArraySize=0\nDirection1=1\n", 4, count + "0 is out of range; using 4"},
        {"ArraySize=33\n", 32, count + "33 is out of range; using 32"},
        {"ArraySize=2147483647\n", 32, count + "2147483647 is out of range; using 32"},
        {"ArraySize=99999999999999\n", 32, count + "99999999999999 is out of range; using 32"},
        {"ArraySize=-1\nDirection1=1\n", 4, count + "-1 is out of range; using 4"},
        {"ArraySize=0xFFFFFFFF\n", 4, count + "0xFFFFFFFF is out of range; using 4"},
        {"ArraySize=many\n", 4, count + "many is not a number; using 4"},
        {"ArraySize=2.5\n", 4, count + "2.5 is not a whole number; using 4"},
        {"ArraySize=3 entries\n", 4, count + "3 entries is not a number; using 4"},
        {"ArraySize=4x\n", 4, count + "4x is not a number; using 4"},
        {"ArraySize=1e1\n", 10,
         count + "10 counts 10 entries the section lacks (first Direction0); they read 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        TestSupport::ScratchFolder folder;
        const std::string path = folder / "HarloClockSettings0.ini";
        WriteFile(path, std::string("[Xmc0Direction]\n") + c.section);
        // Declared outside the inner scope because the sink holds it by reference and must not
        // outlive it.
        std::vector<std::string> lines;
        {
            ApplicationSettings settings(path);
            // The constructor has already read the file, so refusals from loading are held back
            // and delivered once a sink is set.
            settings.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
            EXPECT_EQ(settings.Xmc0Direction.size(), c.length);
            if (c.length > 1) {
                // The expected value is taken from the case's own text. It matters most for the
                // counts 0 and -1: the count is refused, yet the Direction1=1 beside it still has
                // to be read.
                EXPECT_EQ(settings.Xmc0Direction[1],
                          std::string(c.section).find("Direction1=1") != std::string::npos ? 1 : 0);
            }
            // Only the ArraySize=6 case has this length, and its last entry is the one the section
            // really holds.
            if (c.length == 6) {
                EXPECT_EQ(settings.Xmc0Direction[5], 1);
            }
            // The file has no section for the second list, so that list keeps its default length
            // whatever the first one says.
            EXPECT_EQ(settings.Xmc1Direction.size(), 4u);
            EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.line});
        }
        // The file then holds the list in use, which loads back without a line.
        lines.clear();
        ApplicationSettings again(path);
        again.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(again.Xmc0Direction.size(), c.length);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

TEST(HarloClockSettings, PulsePatternListsAreReadBoundedAndEmptiedFirst)
{
    // One pattern file with the list lengths, the refusal lines and the fourth delay expected from
    // it.
    struct Case
    {
        std::string text;
        std::size_t delays;
        std::size_t widths;
        std::vector<std::string> lines; // after the file's name
        // Compared only when more than three delays are expected, so the shorter cases leave it at
        // 0.
        unsigned fourthDelay = 0;       // a missing element reads 256
    };
    // `size` is the count the section claims and `count` the number of entries written, so the two
    // can disagree. For example ("Delay", 5, 3, 100) claims five entries but writes only P0=100,
    // P1=101 and P2=102.
    auto numbered = [](const char* section, int size, int count, unsigned base) {
        std::string text = "[";
        text += section;
        text += "]\nArraySize=" + std::to_string(size) + "\n";
        for (int i = 0; i < count; ++i)
            text += "P" + std::to_string(i) + "=" + std::to_string(base + unsigned(i)) + "\n";
        return text;
    };
    // Counts stop at 32. The claim of 1000000000 with three entries gives 32 elements, the fourth
    // reading 256, and one line about the range only. A claim of 5 with three entries lacks P3 and
    // P4, hence "2 entries" and "first P3". No ArraySize at all means an empty list without a
    // line, even though P0 is there, and so does a count of 0.
    const Case cases[] = {
        {numbered("Delay", 10, 10, 100) + numbered("Width", 5, 5, 200), 10, 5, {}, 103},
        {numbered("Delay", 40, 40, 100) + numbered("Width", 40, 40, 200),
         32,
         32,
         {"Delay/ArraySize 40 is out of range; using 32",
          "Width/ArraySize 40 is out of range; using 32"},
         103},
        {numbered("Delay", 1000000000, 3, 100) + numbered("Width", 2, 2, 200),
         32,
         2,
         {"Delay/ArraySize 1000000000 is out of range; using 32"},
         256},
        {numbered("Delay", 5, 3, 100) + numbered("Width", 2, 2, 200),
         5,
         2,
         {"Delay/ArraySize 5 counts 2 entries the section lacks (first P3); they read 256"},
         256},
        {"[Delay]\nP0=5\n" + numbered("Width", 3, 3, 200), 0, 3, {}},
        // A refused count keeps the entries the section holds.
        {numbered("Delay", -4, 3, 100) + numbered("Width", 0, 3, 200),
         3,
         0,
         {"Delay/ArraySize -4 is out of range; using 3"}},
        {"", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestSupport::ScratchFolder folder;
        ApplicationSettings settings(folder / "h.ini");
        // Old contents that appear in no case, so elements left over from before the load would
        // show up in the sizes or values.
        settings.PulseDelays = {9, 9, 9};
        settings.PulseWidths = {9};
        const std::string pattern = folder / "PulsePattern.ini";
        WriteFile(pattern, c.text);
        const auto lines = settings.LoadPulsePattern(pattern);
        EXPECT_EQ(settings.PulseDelays.size(), c.delays);
        EXPECT_EQ(settings.PulseWidths.size(), c.widths);
        // These lines start with the full path that was passed in, unlike the direction list
        // refusals, which start with the bare file name.
        std::vector<std::string> expected;
        for (const auto& line : c.lines)
            expected.push_back(pattern + ": " + line);
        EXPECT_EQ(lines, expected);
        if (c.delays > 3) {
            // Every case with more than three delays numbers them from 100, so the fourth is 103
            // where the file holds it and 256 where it does not.
            EXPECT_EQ(settings.PulseDelays[0], 100u);
            EXPECT_EQ(settings.PulseDelays[3], c.fourthDelay);
        }
        if (c.widths > 1) {
            // The widths are numbered from 200, so the second one is 201.
            EXPECT_EQ(settings.PulseWidths[1], 201u);
        }
    }
}

TEST(HarloClockSettings, AMissingPulsePatternFileGivesEmptyListsAndIsNotCreated)
{
    TestSupport::ScratchFolder folder;
    ApplicationSettings settings(folder / "h.ini");
    // Filled beforehand, so that the empty lists below must come from the load and not from a new
    // object.
    settings.PulseDelays = {1};
    settings.PulseWidths = {1};
    // A missing pattern file is not an error: no line is returned. It is not created either, in
    // contrast to the settings file, which is written with its defaults.
    EXPECT_TRUE(settings.LoadPulsePattern(folder / "none.ini").empty());
    EXPECT_TRUE(settings.PulseDelays.empty());
    EXPECT_TRUE(settings.PulseWidths.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "none.ini"));
}

TEST(HarloClockSettings, EveryKeyRefusesBadTextsWithOneLineAndKeepsWhatItAdmits)
{
    using TimingTest::KeyCase;
    using TimingTest::KeyKind;
    const auto flag = TimingTest::Flag;
    // Positions are those of two-row lists; voltages index four codes; the decimation field
    // has 12 bits, the finite frame count 16; pulse words stop at 2^31 - 1.
    // A direction list's count is a whole number up to the 32 entries used: one above takes 32,
    // and a refused one keeps the 32 entries the section holds.
    std::string entries;
    // Writes all 32 entries, Direction0 to Direction31. Without them a count of 32 would also
    // bring the line about missing entries, and the case would no longer give a single line.
    for (std::size_t i = 0; i < ApplicationSettings::MaxListEntries; ++i)
        entries += "Direction" + std::to_string(i) + "=0\n";
    // Call it only after the loop above has filled `entries`, which it reads by reference.
    const auto count = [&entries](const char* list) {
        return KeyCase{
            std::string(list) + "/ArraySize", "32", "33", KeyKind::Number, "32", "32", entries};
    };
    // Each row has a key, its usual text, a text just outside the range and an admitted one, often
    // the limit itself: 4095 passes and 4096 does not for the 12-bit decimation factor. The
    // frequency limit 4294.967295 is (2^32 - 1) / 10^6, and 4294.97 lies just above it. A key
    // added to the settings needs a row here.
    const std::vector<KeyCase> cases{
        {"Target", "0", "2147483648", KeyKind::Number, "2147483647"},
        {"SampleClockSource", "1", "2", KeyKind::Number, "0"},
        {"ReferenceClockSource", "1", "2", KeyKind::Number, "0"},
        {"OutputFrequency", "3100", "4294.97", KeyKind::Number, "4294.967295"},
        {"ReferenceRate", "10", "4294.97", KeyKind::Number, "4294.967295"},
        {"ExtClkSrc", "0", "2", KeyKind::Number, "1"},
        flag("LowLatencyTrigger", "0"),
        {"WhichGps", "0", "2", KeyKind::Number, "1"},
        {"PpsSource", "0", "2", KeyKind::Number, "1"},
        {"EdgeTrigger", "0", "2", KeyKind::Number, "1"},
        {"Framed", "0", "2", KeyKind::Number, "1"},
        {"FrameSize", "16384", "2147483648", KeyKind::Number, "2147483647"},
        {"TriggerSource", "0", "2", KeyKind::Number, "1"},
        flag("DecimationEnable", "0"),
        {"DecimationFactor", "1", "4096", KeyKind::Number, "4095"},
        {"TriggerType", "0", "2", KeyKind::Number, "1"},
        {"TriggerInSec", "1", "2147483648", KeyKind::Number, "2147483647"},
        flag("TriggerActivate", "0"),
        flag("Pulse.Enable", "0"),
        {"Pulse.Period", "10000000", "2147483648", KeyKind::Number, "2147483647"},
        flag("Pulse.FiniteFrames", "0"),
        flag("Pulse.FiniteFrameRearm", "0"),
        {"Pulse.FiniteFrameCount", "100", "65536", KeyKind::Number, "65535"},
        flag("Xmc0Enable", "0"),
        {"Xmc0Voltage", "0", "4", KeyKind::Number, "3"},
        count("Xmc0Direction"),
        {"Xmc0Direction/Direction0", "0", "2", KeyKind::Number, "1"},
        {"Xmc0Direction/Direction3", "0", "2", KeyKind::Number, "1"},
        flag("Xmc1Enable", "0"),
        {"Xmc1Voltage", "0", "4", KeyKind::Number, "3"},
        count("Xmc1Direction"),
        {"Xmc1Direction/Direction2", "0", "2", KeyKind::Number, "1"},
        flag("OutputEnable", "0"),
        {"IoVoltage", "0", "4", KeyKind::Number, "3"},
    };
    TestSupport::ScratchFolder folder;
    const std::string path = folder / "HarloClockSettings0.ini";
    {
        // Uses a file of its own, so that `path` is still unused when the checks below write their
        // texts to it.
        ApplicationSettings fresh(folder / "fresh.ini");
        fresh.Save();
        // The table tries only a few direction bits, but the listing check needs a row for each of
        // them. The extra rows carry no refused text and go into this copy alone, so the checks on
        // values do not run them. The pattern file name has no row and is passed separately.
        std::vector<KeyCase> listed = cases;
        for (const char* list : {"Xmc0Direction", "Xmc1Direction"})
            for (int bit = 0; bit < ApplicationSettings::DirectionBits; ++bit)
                listed.push_back({std::string(list) + "/Direction" + std::to_string(bit), "0", ""});
        TimingTest::ExpectEveryKeyListed(fresh.Protocol(), listed, {"Pulse.PulsePatternINIFile"});
    }
    const auto load = TimingTest::RecordLoader<ApplicationSettings>();
    // The bare file name is passed along with the path because refusal lines begin with it.
    TimingTest::ExpectBadTextsRefused(cases, path, "HarloClockSettings0.ini", load);
    TimingTest::ExpectAdmittedValuesKept(cases, path, load);
}

TEST(HarloClockSettings, PulsePatternWordsRefuseNegativeAndBadTexts)
{
    TestSupport::ScratchFolder folder;
    const std::string path = folder / "PulsePattern.ini";
    // Two bad delays and one bad width: -1 must not wrap round to a huge unsigned number, abc is
    // no number, and 1e400 is beyond the range of a double.
    WriteFile(path, "[Delay]\nArraySize=3\nP0=5\nP1=-1\nP2=abc\n[Width]\nArraySize=1\nP0=1e400\n");
    ApplicationSettings settings(folder / "settings.ini");
    const auto lines = settings.LoadPulsePattern(path);
    // A refused word reads 256, the same as a missing one, and the list keeps its length, so the
    // good P0=5 stays in its place.
    EXPECT_EQ(settings.PulseDelays, (std::vector<unsigned>{5, 256, 256}));
    EXPECT_EQ(settings.PulseWidths, (std::vector<unsigned>{256}));
    // Has to be an ASSERT, since the lines are indexed next.
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 tests only the start of the line: file, key and offending text are
    // fixed, while the wording of the reason is left open.
    EXPECT_EQ(lines[0].rfind(path + ": Delay/P1 -1 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(path + ": Delay/P2 abc ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(path + ": Width/P0 1e400 ", 0), 0u) << lines[2];
    for (const auto& line : lines)
        EXPECT_NE(line.find("; using 256"), std::string::npos) << line;
}

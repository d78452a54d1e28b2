// The files in Config/ that the settings defaults name, opened by those very paths from a
// working folder two levels below the repository root, as the program runs from its build
// folder.

#include "dsp/ChannelInfo.h"
#include "dsp/ConfigFileReader.h"
#include "dsp/FftInfo.h"
#include "dsp/FilterConfig.h"
#include "dsp/FrequencyScheduleFile.h"
#include "dsp/ThresholdFile.h"

#include "support/FileSystem.h"
#include "tests/common/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The checkout the tests were built from.
const fs::path kSourceRoot = LUMO_SOURCE_DIR;

// Runs a test in `folder` as its working folder.
class WorkingFolder : public testing::Test
{
protected:
    // Called from SetUp, a failed change of folder keeps the test body from running. Called from a
    // test body, the ASSERT only returns from here and the body goes on.
    void Enter(const std::string& folder)
    {
        // Read before the change, as the way back for TearDown. Call Enter once per test: a second
        // call would store the first call's folder instead of the starting one.
        m_previous = Corvane::CurrentDirectory();
        ASSERT_EQ(Corvane::ChangeDirectory(folder), 0) << folder;
    }
    void TearDown() override
    {
        // Empty when Enter never ran, and then there is no change to undo.
        if (!m_previous.empty())
            Corvane::ChangeDirectory(m_previous);
    }

private:
    std::string m_previous;
};

// From tests/dsp, two steps up reach the checkout's root, so `..\..\Config\x.ini` means
// Config/x.ini of the checkout.
class DefaultConfigFiles : public WorkingFolder
{
protected:
    void SetUp() override { Enter((kSourceRoot / "tests" / "dsp").string()); }
};

// Reads in binary, so that no newline is translated before two files are compared. A file that
// can't be opened gives an empty string, not an error.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A FIR stage as designed: linear phase (symmetric), within the 18-bit coefficient field.
void ExpectLinearPhaseStage(const FilterTaps& taps)
{
    SCOPED_TRACE(taps.Name);
    // Ends this helper only; a caller's loop goes on to its next stage.
    ASSERT_FALSE(taps.Coefficients.empty());
    EXPECT_EQ(taps.Coefficients.size(), static_cast<std::size_t>(taps.TapsToLoad));
    const auto& c = taps.Coefficients;
    // Compares c[0] with c[n-1], c[1] with c[n-2] and so on: {3, 7, 3} passes, {3, 7, 4} doesn't.
    EXPECT_TRUE(std::equal(c.begin(), c.end(), c.rbegin()));
    // A signed 18-bit number runs from -2^17 to 2^17 - 1.
    for (const auto v : c)
        EXPECT_TRUE(v >= -131072 && v <= 131071) << v;
    EXPECT_GT(taps.ShiftNum, 0);
}

TEST_F(DefaultConfigFiles, DdcFilterDecimatesBy64ThroughCicAndThreeHalfBandStages)
{
    FilterConfig f;
    f.Load("..\\..\\Config\\ddc_2sorva_Fs1800MHz_BW10MHz.ini");
    EXPECT_THAT(f.Problems(), testing::IsEmpty());
    EXPECT_EQ(f.DecimationFactor, 64.0f);
    // Holds only for a CicRate of 8: 8 * 2 * 2 * 2 = 64, the same total that DecimationFactor
    // gives above.
    EXPECT_EQ(f.Cic.CicRate * 2 * 2 * 2, 64);
    EXPECT_EQ(f.Poly.NPoly, 0u);
    // Pointers, so that the list doesn't copy the stages' coefficients.
    for (const auto* taps : {&f.Cfir, &f.PFir, &f.Fir1, &f.Fir2})
        ExpectLinearPhaseStage(*taps);
}

TEST_F(DefaultConfigFiles, DucFilterHasFourPolyphaseBanks)
{
    FilterConfig f;
    f.Load("..\\..\\Config\\ddc_Fs250p0MHz_BW10p0MHz.ini");
    EXPECT_THAT(f.Problems(), testing::IsEmpty());
    EXPECT_EQ(f.InterpolationFactor, 16.0f);
    EXPECT_EQ(f.DecimationFactor, 16.0f);
    // Counted first, because the loop below would pass with no banks at all.
    ASSERT_EQ(f.Poly.Sections.size(), 4u);
    for (const auto& bank : f.Poly.Sections)
        EXPECT_EQ(bank.Coefficients.size(), 16u) << bank.Name;
    for (const auto* taps : {&f.Cfir, &f.PFir, &f.Fir1, &f.Fir2})
        ExpectLinearPhaseStage(*taps);
}

TEST_F(DefaultConfigFiles, ThresholdIsFlatOverEveryBin)
{
    const auto t = Lumo::ThresholdTable::Read("..\\..\\Config\\tlsRAM_40db.ini");
    EXPECT_THAT(t.Problems, testing::IsEmpty());
    // Fatal on a wrong count, because all_of is true for an empty table.
    ASSERT_EQ(t.Values.size(), 32768u);
    // Fixes no level: the bins must equal the first one, and that must be above zero.
    EXPECT_TRUE(std::all_of(t.Values.begin(), t.Values.end(),
                            [&t](std::int32_t v) { return v == t.Values[0] && v > 0; }));
}

TEST_F(DefaultConfigFiles, ScheduleHoldsAShortListForEachOfEightChannels)
{
    const auto s = Lumo::FrequencySchedule::Read("..\\..\\Config\\ddc_freq_schedule.ini");
    EXPECT_THAT(s.Problems, testing::IsEmpty());
    // Fatal, because Lists[0] is read below.
    ASSERT_EQ(s.Lists.size(), 8u);
    for (const auto& list : s.Lists) {
        EXPECT_EQ(list.size(), 4u);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
    EXPECT_EQ(s.Lists[0][0], 70.0);
}

// A relative "Config" path that names no file from the working folder is looked up in the
// shipped folders in turn; every other path is opened as given.
TEST_F(WorkingFolder, MissingConfigPathsAreLookedUpInTheShippedFolders)
{
    const TestSupport::ScratchFolder scratch;
    // From run/deep, `..\..\Config` is the scratch folder's own Config, which isn't created, so
    // those paths miss. `..\Config` is run/Config, which exists and so is found without a lookup.
    for (const char* folder : {"run/deep", "run/Config", "first/sub", "second", "outside"})
        std::filesystem::create_directories(scratch / folder);
    for (const char* file : {"run/Config/here.ini", "first/both.ini", "second/both.ini",
                             "second/second.ini", "first/sub/nested.ini", "outside.ini"})
        std::ofstream(scratch / file) << file;
    Enter(scratch / "run/deep");
    // The order counts: both.ini lies in both folders and must come from the first.
    const std::vector<std::string> shipped{scratch / "first/", scratch / "second/"};
    // Where `opened` equals `path`, no lookup may replace the path. `Config\..\outside.ini` must
    // stay although first/../outside.ini exists, so a path can't climb out of a shipped folder.
    // `Config\sub` must stay because first/sub is a folder, not a file.
    const struct
    {
        std::string path;
        std::string opened;
    } cases[] = {
        {"..\\..\\Config\\both.ini", scratch / "first/both.ini"},
        {"..\\..\\Config\\second.ini", scratch / "second/second.ini"},
        {"../../Config/second.ini", scratch / "second/second.ini"},
        {"Config\\second.ini", scratch / "second/second.ini"},
        {".\\Config\\sub\\nested.ini", scratch / "first/sub/nested.ini"},
        {"..\\Config\\here.ini", "..\\Config\\here.ini"}, // found from the working folder
        {"..\\..\\Config\\absent.ini", "..\\..\\Config\\absent.ini"},
        {"..\\..\\Other\\second.ini", "..\\..\\Other\\second.ini"},
        {"second.ini", "second.ini"},
        {"..\\..\\Config\\..\\outside.ini", "..\\..\\Config\\..\\outside.ini"},
        {"..\\..\\Config\\sub", "..\\..\\Config\\sub"},
        {"..\\..\\Config", "..\\..\\Config"},
        {scratch / "Config/second.ini", scratch / "Config/second.ini"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Lumo::ResolveConfigPath(c.path, shipped), c.opened);
    }
    // With no shipped folders to search, a missing path comes back as given.
    EXPECT_EQ(Lumo::ResolveConfigPath("..\\..\\Config\\second.ini", {}),
              "..\\..\\Config\\second.ini");
    EXPECT_TRUE(Lumo::ShippedConfigFolders("").empty()) << "an unknown program folder";
}

// The program finds the shipped files its defaults name from any working folder, as it runs
// from the user's data folder: the build puts them beside it.
TEST_F(WorkingFolder, EveryDefaultIsFoundBesideTheProgram)
{
    const TestSupport::ScratchFolder scratch;
    Enter(scratch.Path());
    // The program folder is passed with its closing slash.
    const auto shipped = Lumo::ShippedConfigFolders(std::string(LUMO_PROGRAM_DIR) + "/");
    const std::vector<std::string> defaults{Lumo::DefaultDdcFilterFile, Lumo::DefaultDucFilterFile,
                                            FftInfo().ThresholdFile,
                                            "..\\..\\Config\\ddc_freq_schedule.ini"};
    for (const std::string& path : defaults) {
        SCOPED_TRACE(path);
        const std::string opened = Lumo::ResolveConfigPath(path, shipped);
        // An unchanged path means that the lookup put no shipped file in its place, which leaves
        // nothing to compare.
        ASSERT_NE(opened, path);
        // Cuts the six characters of "../../", so `..\..\Config\ddc_freq_schedule.ini` becomes
        // Config/ddc_freq_schedule.ini, to be joined to the checkout's root.
        const std::string checkout = Corvane::NativePath(path).substr(std::string("../../").size());
        EXPECT_EQ(Contents(opened), Contents((kSourceRoot / checkout).string()));
    }
}

} // namespace

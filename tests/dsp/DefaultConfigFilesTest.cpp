// The files in Config/ that the settings defaults name, opened by those very paths from a
// working folder two levels below the repository root, as the program runs from its build
// folder.

#include "dsp/FilterConfig.h"
#include "dsp/FrequencyScheduleFile.h"
#include "dsp/ThresholdFile.h"

#include "support/FileSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The checkout the tests were built from.
const fs::path kSourceRoot = LUMO_SOURCE_DIR;

class DefaultConfigFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = Corvane::CurrentDirectory();
        ASSERT_EQ(Corvane::ChangeDirectory((kSourceRoot / "tests" / "dsp").string()), 0);
    }
    void TearDown() override
    {
        if (!m_previous.empty())
            Corvane::ChangeDirectory(m_previous);
    }

private:
    std::string m_previous;
};

// A FIR stage as designed: linear phase (symmetric), within the 18-bit coefficient field.
void ExpectLinearPhaseStage(const FilterTaps& taps)
{
    SCOPED_TRACE(taps.Name);
    ASSERT_FALSE(taps.Coefficients.empty());
    EXPECT_EQ(taps.Coefficients.size(), static_cast<std::size_t>(taps.TapsToLoad));
    const auto& c = taps.Coefficients;
    EXPECT_TRUE(std::equal(c.begin(), c.end(), c.rbegin()));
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
    EXPECT_EQ(f.Cic.CicRate * 2 * 2 * 2, 64);
    EXPECT_EQ(f.Poly.NPoly, 0u);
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
    ASSERT_EQ(t.Values.size(), 32768u);
    EXPECT_TRUE(std::all_of(t.Values.begin(), t.Values.end(),
                            [&t](std::int32_t v) { return v == t.Values[0] && v > 0; }));
}

TEST_F(DefaultConfigFiles, ScheduleHoldsAShortListForEachOfEightChannels)
{
    const auto s = Lumo::FrequencySchedule::Read("..\\..\\Config\\ddc_freq_schedule.ini");
    EXPECT_THAT(s.Problems, testing::IsEmpty());
    ASSERT_EQ(s.Lists.size(), 8u);
    for (const auto& list : s.Lists) {
        EXPECT_EQ(list.size(), 4u);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
    EXPECT_EQ(s.Lists[0][0], 70.0);
}

} // namespace

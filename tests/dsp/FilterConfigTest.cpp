/*
 * Loads small filter files into a FilterConfig and checks the values, coefficient lists and
 * problem lines that come out. Each load replaces what the record held before. A malformed or
 * out-of-range value gives way to a default or a cap and adds a line to Problems, while the rest
 * of the file is still read. One well-formed text covers the key forms; a table of faulty texts,
 * filled up with the sections they lack, runs through one parameterised test. Further tests cover
 * absent files, reloading and the limit on the number of lines.
 */
#include "dsp/FilterConfig.h"

#include "tests/dsp/ConfigFileFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class FilterConfigTest : public DspTest::ConfigFileTest
{
};

// Index keys pick which Coeff key fills a position, so the two numberings are independent. The
// text also carries CRLF line ends, keys ahead of the first section, hex values, blanks around a
// value and two alternative third-stage sections. It must load without a problem line, since other
// tests use it as the good state to be overwritten.
const char* const WellFormed = "DecimationFactor=16\r\n"
                               "InterpolationFactor=2.5\r\n"
                               "[Filt_Sel]\r\n"
                               "filt_sel1=3\r\n"
                               "filt_sel2=0x6\r\n"
                               "[Poly_Overview]\r\n"
                               "ShiftNum=7\r\n"
                               "ShiftDir=1\r\n"
                               "NPoly=2\r\n"
                               "[Poly0]\r\n"
                               "Taps=2\r\n"
                               "Index0=0\r\nIndex1=1\r\n"
                               "Coeff0=11\r\nCoeff1=-11\r\n"
                               "[Poly1]\r\n"
                               "Taps=1\r\n"
                               "Coeff0=21\r\n"
                               "[CIC]\r\n"
                               "ShiftNum=15\r\n"
                               "ShiftDir=1\r\n"
                               "CicRate=8\r\n"
                               "[Fir_i3]\r\n"
                               "Taps=1\r\nCoeff0=99\r\n"
                               "[fir_d3]\r\n"
                               "Taps=1\r\nCoeff0=33\r\n"
                               "[Cfir]\r\n"
                               "ShiftNum=3\r\n"
                               "ShiftDir=1\r\n"
                               "Taps=4\r\n"
                               "Index0=5\r\nIndex1=1\r\nIndex2=2\r\nIndex3=3\r\n"
                               "Coeff1=1\r\nCoeff2=0x3FFFF\r\nCoeff3=-1\r\nCoeff5=-12\r\n"
                               "[PFir]\r\n"
                               "Taps=3\r\nTapsToLoad=2\r\n"
                               "Index0=0\r\nIndex1=1\r\nIndex2=2\r\n"
                               "Coeff0=7\r\nCoeff1=8\r\nCoeff2=9\r\n"
                               "[Fir1]\r\n"
                               "Taps=3\r\nTapsToLoad=0\r\n"
                               "Coeff0=4\r\n"
                               "[Fir2]\r\n"
                               "ShiftNum=2\r\n"
                               "Taps=1\r\nIndex0=0\r\nCoeff0=  -5 \r\n";

TEST_F(FilterConfigTest, ReadsEveryKeyForm)
{
    FilterConfig f;
    const std::string path = Write(WellFormed);
    f.Load(path);
    // Fir2 has no ShiftDir and Poly1 no Index0, so this also shows that leaving out such keys is
    // not reported.
    EXPECT_THAT(f.Problems(), IsEmpty());
    EXPECT_EQ(f.Path, path);
    EXPECT_EQ(f.DecimationFactor, 16.0f);
    EXPECT_EQ(f.InterpolationFactor, 2.5f);
    EXPECT_EQ(f.filt_sel1, 3);
    EXPECT_EQ(f.filt_sel2, 6);

    EXPECT_EQ(f.Poly.Name, "Poly_Overview");
    EXPECT_EQ(f.Poly.ShiftNum, 7);
    EXPECT_EQ(f.Poly.ShiftDir, 1);
    EXPECT_EQ(f.Poly.NPoly, 2u);
    ASSERT_EQ(f.Poly.Sections.size(), 2u);
    EXPECT_EQ(f.Poly.Sections[0].Name, "Poly0");
    EXPECT_THAT(f.Poly.Sections[0].Coefficients, ElementsAre(11, -11));
    EXPECT_THAT(f.Poly.Sections[1].Coefficients, ElementsAre(21));

    EXPECT_EQ(f.Cic.ShiftNum, 15);
    EXPECT_EQ(f.Cic.ShiftDir, 1);
    EXPECT_EQ(f.Cic.CicRate, 8);

    // The second third-stage section replaces the first.
    EXPECT_EQ(f.ThirdStage.Name, "fir_d3");
    EXPECT_THAT(f.ThirdStage.Coefficients, ElementsAre(33));

    // Index0=5 makes Coeff5 the first coefficient; hex reads as its value.
    EXPECT_EQ(f.Cfir.Name, "Cfir");
    EXPECT_EQ(f.Cfir.ShiftNum, 3);
    EXPECT_EQ(f.Cfir.ShiftDir, 1);
    EXPECT_EQ(f.Cfir.Taps, 4);
    EXPECT_EQ(f.Cfir.TapsToLoad, 4);
    // Position 0 reads Coeff5 through Index0=5; positions 1 to 3 read Coeff1 to Coeff3. 0x3FFFF
    // stays 262143 here and is not turned into -1.
    EXPECT_THAT(f.Cfir.Coefficients, ElementsAre(-12, 1, 262143, -1));
    // -1 and 0x3FFFF fill the 18-bit coefficient field alike.
    EXPECT_EQ(f.Cfir.Coefficients[2] & 0x3FFFF, f.Cfir.Coefficients[3] & 0x3FFFF);

    // TapsToLoad, when not 0, is the count and is recorded as read.
    EXPECT_EQ(f.PFir.Taps, 3);
    // Two of the three taps are loaded, so Coeff2=9 is left out of the list.
    EXPECT_EQ(f.PFir.TapsToLoad, 2);
    EXPECT_THAT(f.PFir.Coefficients, ElementsAre(7, 8));

    // No Index keys: every position names Coeff0.
    EXPECT_EQ(f.Fir1.TapsToLoad, 3);
    EXPECT_THAT(f.Fir1.Coefficients, ElementsAre(4, 4, 4));

    EXPECT_EQ(f.Fir2.ShiftNum, 2);
    EXPECT_THAT(f.Fir2.Coefficients, ElementsAre(-5));
}

TEST_F(FilterConfigTest, FreshRecordIsAllZeroAndEmpty)
{
    const FilterConfig f;
    // A record that was never loaded has factor 0; the default of 1 is set by Load, even when
    // there is no file to read.
    EXPECT_EQ(f.DecimationFactor, 0.0f);
    EXPECT_EQ(f.Poly.NPoly, 0u);
    EXPECT_TRUE(f.Poly.Name.empty());
    EXPECT_TRUE(f.Cfir.Coefficients.empty());
    EXPECT_TRUE(f.Path.empty());
}

TEST_F(FilterConfigTest, MissingOrEmptyFileGivesTheDefaults)
{
    struct Case
    {
        std::string path;
        std::size_t lines;
    };
    const Case cases[] = {
        {Missing(), 1},       // reported once, not once per section
        {Folder().Path(), 1}, // a folder is no file
        {std::string(), 0},   // no file named
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FilterConfig f;
        // Fills the record first, so that the defaults below can only come from the second load
        // having cleared it.
        f.Load(Write(WellFormed));
        f.Load(c.path);
        EXPECT_EQ(f.DecimationFactor, 1.0f);
        EXPECT_EQ(f.InterpolationFactor, 1.0f);
        EXPECT_EQ(f.filt_sel1, 0);
        EXPECT_EQ(f.filt_sel2, 0);
        EXPECT_EQ(f.Cic.CicRate, 0);
        EXPECT_EQ(f.Poly.NPoly, 0u);
        EXPECT_TRUE(f.Poly.Sections.empty());
        for (const auto* taps : {&f.ThirdStage, &f.Cfir, &f.PFir, &f.Fir1, &f.Fir2}) {
            EXPECT_TRUE(taps->Coefficients.empty()) << taps->Name;
        }
        // ASSERT rather than EXPECT, because the first line is indexed below.
        ASSERT_EQ(f.Problems().size(), c.lines);
        if (c.lines != 0) {
            EXPECT_THAT(f.Problems()[0], HasSubstr(c.path + ": file not found; defaults used"));
        }
    }
}

TEST_F(FilterConfigTest, EmptyFileHasNoCoefficientsAndNamesItsMissingSections)
{
    FilterConfig f;
    // An existing file without content is treated unlike a missing one: instead of a single line
    // for the file there is one for each required section.
    f.Load(Write(""));
    EXPECT_EQ(f.DecimationFactor, 1.0f);
    EXPECT_TRUE(f.Cfir.Coefficients.empty());
    // Filt_Sel, Poly_Overview, CIC and the four FIR stages; the third stage is optional.
    EXPECT_EQ(f.Problems().size(), 7u);
    EXPECT_THAT(f.Problems()[0], HasSubstr("[Filt_Sel] section missing; defaults used"));
}

TEST_F(FilterConfigTest, PolyphaseListFollowsNPoly)
{
    FilterConfig f;
    // Poly1 and Poly2 have headers but no keys. They count as present sections with no
    // coefficients.
    f.Load(Write("[Poly_Overview]\nNPoly=3\n[Poly0]\nTaps=1\nCoeff0=1\n[Poly1]\n[Poly2]\n"));
    ASSERT_EQ(f.Poly.Sections.size(), 3u);

    // NPoly 2 with only Poly0: the second section is empty, and its absence is named.
    f.Load(Write("[Poly_Overview]\nNPoly=2\n[Poly0]\nTaps=1\nCoeff0=1\n", "two.ini"));
    ASSERT_EQ(f.Poly.Sections.size(), 2u);
    EXPECT_THAT(f.Poly.Sections[0].Coefficients, ElementsAre(1));
    EXPECT_EQ(f.Poly.Sections[1].Name, "Poly1");
    EXPECT_TRUE(f.Poly.Sections[1].Coefficients.empty());
    EXPECT_THAT(f.Problems(), testing::Contains(HasSubstr("two.ini: [Poly1] section missing")));
}

// One faulty text and what must come of it. The fragments in line must all appear in the first
// problem line, and lines is the exact total, so an extra report fails the case. check may be null
// when the message alone is of interest; omit names a section that WithSections must not add.
struct Malformed
{
    const char* name;
    const char* text;
    std::vector<std::string> line; // fragments of the first line expected
    void (*check)(const FilterConfig&);
    const char* omit = ""; // a required section left out
    std::size_t lines = 1; // lines expected in all
};

// The case's text followed by the required sections it does not hold itself, so that the
// case's fault gives the only line.
std::string WithSections(const Malformed& c)
{
    // The case's text goes first because DecimationFactor and InterpolationFactor stand ahead of
    // any section; after a header they would belong to that section.
    std::string text = c.text;
    // One case ends in the middle of a line, and without this break the first added header would
    // be joined to its last key.
    text += "\n";
    for (const char* name : {"Filt_Sel", "Poly_Overview", "CIC", "Cfir", "PFir", "Fir1", "Fir2"}) {
        const std::string header = std::string("[") + name + "]";
        // Converting omit to a string compares the text; two char pointers would be compared by
        // address. The default, an empty omit, matches no section name.
        if (std::string(c.text).find(header) == std::string::npos && name != std::string(c.omit))
            text += header + "\n";
    }
    return text;
}

// Values past a register field or not readable at all fall back to the default, while counts that
// are too large are cut to the limit and still used: NPoly=2147483647 gives 256 sections, but
// ShiftNum=256 gives 0. Required sections are added to each text by WithSections, so a row needs
// to hold only its fault.
const Malformed MalformedCases[] = {
    {"NegativeNPoly",
     "[Poly_Overview]\nNPoly=-3\n",
     {"[Poly_Overview] NPoly=-3 is negative; 0 used"},
     [](const FilterConfig& f) {
         // The corrected count is stored, so NPoly and the length of the section list agree.
         EXPECT_EQ(f.Poly.NPoly, 0u);
         EXPECT_TRUE(f.Poly.Sections.empty());
     }},
    {"HugeNPoly",
     "[Poly_Overview]\nNPoly=0x7fffffff\n[Poly0]\n",
     {"NPoly=2147483647 exceeds the polyphase bank limit; 256 used"},
     [](const FilterConfig& f) { EXPECT_EQ(f.Poly.Sections.size(), 256u); },
     "",
     33}, // then the missing Poly1 .. Poly255, summarised
    {"NegativeTaps",
     "[Cfir]\nTaps=-5\nCoeff0=1\n",
     {"[Cfir] Taps=-5 is negative; 0 used"},
     [](const FilterConfig& f) {
         // Taps is stored as 0 and not as the -5 read, and Coeff0 is then never asked for.
         EXPECT_EQ(f.Cfir.Taps, 0);
         EXPECT_TRUE(f.Cfir.Coefficients.empty());
     }},
    {"NegativeTapsToLoadFallsBackToTaps",
     "[Cfir]\nTaps=2\nTapsToLoad=-1\nCoeff0=1\n",
     {"[Cfir] TapsToLoad=-1 is negative; 0 used"},
     [](const FilterConfig& f) { EXPECT_EQ(f.Cfir.Coefficients.size(), 2u); }},
    {"BadInteger",
     "[Filt_Sel]\nfilt_sel1=12abc\n",
     {"[Filt_Sel] filt_sel1=12abc is not a 32-bit integer; default 0 used"},
     [](const FilterConfig& f) { EXPECT_EQ(f.filt_sel1, 0); }},
    {"IntegerBeyond32Bits",
     "[Cfir]\nTaps=1\nCoeff0=99999999999\n",
     {"[Cfir] Coeff0=99999999999 is not a 32-bit integer; default 0 used"},
     [](const FilterConfig& f) { EXPECT_THAT(f.Cfir.Coefficients, ElementsAre(0)); }},
    {"BadFloat",
     "DecimationFactor=fast\n",
     {"DecimationFactor=fast is not a number; default 1 used"},
     [](const FilterConfig& f) { EXPECT_EQ(f.DecimationFactor, 1.0f); }},
    {"FloatOutOfRange",
     "DecimationFactor=1e300\n",
     {"DecimationFactor is out of range; default 1 used"},
     nullptr},
    {"FactorBelowOne",
     "DecimationFactor=-3\nInterpolationFactor=0.5\n",
     {"DecimationFactor=-3 is below 1; default 1 used"},
     [](const FilterConfig& f) {
         // Both factors are faulty and each has its own line; only the first line's text is
         // compared.
         EXPECT_EQ(f.DecimationFactor, 1.0f);
         EXPECT_EQ(f.InterpolationFactor, 1.0f);
     },
     "",
     2},
    // The register, the logging's count and the plot's rate take one factor: a whole one.
    {"FractionalDecimation",
     "DecimationFactor=2.5\nInterpolationFactor=2.5\n",
     {"DecimationFactor=2.5 is not a whole number; default 1 used"},
     [](const FilterConfig& f) {
         EXPECT_EQ(f.DecimationFactor, 1.0f);
         // Only the decimation must be whole: the same 2.5 is kept as an interpolation factor.
         EXPECT_EQ(f.InterpolationFactor, 2.5f);
     }},
    {"FactorBeyondTheRegister",
     "InterpolationFactor=1e20\n",
     {"InterpolationFactor=1e+20 exceeds the 32-bit register; default 1 used"},
     [](const FilterConfig& f) { EXPECT_EQ(f.InterpolationFactor, 1.0f); }},
    // 2^32 - 1 rounds to 2^32 as a float.
    {"FactorRoundingBeyondTheRegister",
     "DecimationFactor=4294967295\n",
     {"DecimationFactor=4.29497e+09 exceeds the 32-bit register; default 1 used"},
     [](const FilterConfig& f) { EXPECT_EQ(f.DecimationFactor, 1.0f); }},
    {"TruncatedLine",
     "[Cfir]\nShiftNum=4\nTaps",
     {"[Cfir] Taps has no value; default 0 used"},
     [](const FilterConfig& f) {
         // The key before the cut-off line keeps its value.
         EXPECT_EQ(f.Cfir.ShiftNum, 4);
         EXPECT_TRUE(f.Cfir.Coefficients.empty());
     }},
    {"MissingSection",
     "",
     {"[CIC] section missing; defaults used"},
     [](const FilterConfig& f) { EXPECT_EQ(f.Cic.CicRate, 0); },
     "CIC"},
    {"MissingCoefficients",
     "[Cfir]\nTaps=3\nIndex0=0\nIndex1=7\nIndex2=8\nCoeff0=5\n",
     {"[Cfir] 2 of 3 coefficients missing (first Coeff7); 0 used"},
     [](const FilterConfig& f) { EXPECT_THAT(f.Cfir.Coefficients, ElementsAre(5, 0, 0)); }},
    {"HugeTaps",
     "[Cfir]\nTaps=2147483647\nCoeff0=1\n",
     {"[Cfir] Taps=2147483647 exceeds the coefficient port's count field; 262143 used"},
     [](const FilterConfig& f) {
         // 262143 is 2^18 - 1. TapsToLoad carries the limited count, so it matches the list's
         // length. With no Index keys every position reads Coeff0, so no coefficient is missing.
         EXPECT_EQ(f.Cfir.TapsToLoad, FilterConfig::MaxSectionTaps);
         EXPECT_EQ(f.Cfir.Coefficients.size(), 262143u);
     }},
    // Positions without an Index key name Coeff0; a faulty key is reported once, however many
    // positions name it.
    {"FewIndexesAmongManyTaps",
     "[Cfir]\nTaps=262143\nIndex5=3\nIndex262142=1\nCoeff0=x\nCoeff3=9\n",
     {"[Cfir] Coeff0=x is not a 32-bit integer; default 0 used"},
     [](const FilterConfig& f) {
         const auto& c = f.Cfir.Coefficients;
         ASSERT_EQ(c.size(), 262143u);
         // Position 5 reads Coeff3=9. Position 262142 reads the missing Coeff1 and the rest the
         // faulty Coeff0, all giving 0, so 262143 - 1 = 262142 zeros remain.
         EXPECT_EQ(std::count(c.begin(), c.end(), 0), 262142);
         EXPECT_EQ(c[5], 9);
     },
     "",
     2}, // then Coeff1, missing
    // Register fields: the shift counts 8 bits, the direction 1, the CIC rate 16, the filter
    // selections 3.
    {"ShiftBeyondItsField",
     "[Cfir]\nShiftNum=256\nShiftDir=1\nTaps=1\nCoeff0=1\n",
     {"[Cfir] ShiftNum=256 is outside 0 to 255 (the 8-bit shift field); default 0 used"},
     [](const FilterConfig& f) {
         EXPECT_EQ(f.Cfir.ShiftNum, 0);
         // A fault in one key leaves the others of its section as read.
         EXPECT_EQ(f.Cfir.ShiftDir, 1);
     }},
    {"NegativeShift",
     "[Poly_Overview]\nShiftNum=-1\n",
     {"[Poly_Overview] ShiftNum=-1 is outside 0 to 255"},
     [](const FilterConfig& f) { EXPECT_EQ(f.Poly.ShiftNum, 0); }},
    {"DirectionBeyondItsBit",
     "[Fir2]\nShiftDir=2\nTaps=1\nCoeff0=1\n",
     {"[Fir2] ShiftDir=2 is outside 0 to 1 (the direction bit); default 0 used"},
     [](const FilterConfig& f) { EXPECT_EQ(f.Fir2.ShiftDir, 0); }},
    {"CicRateBeyondItsField",
     "[CIC]\nShiftNum=3\nCicRate=65536\n",
     {"[CIC] CicRate=65536 is outside 0 to 65535 (the 16-bit rate field); default 0 used"},
     [](const FilterConfig& f) {
         // 65535 is the largest rate 16 bits hold, so 65536 is the first one refused.
         EXPECT_EQ(f.Cic.CicRate, 0);
         EXPECT_EQ(f.Cic.ShiftNum, 3);
     }},
    {"FilterSelectionBeyondItsField",
     "[Filt_Sel]\nfilt_sel1=8\nfilt_sel2=-1\n",
     {"[Filt_Sel] filt_sel1=8 is outside 0 to 7 (the 3-bit selection field); default 0 used"},
     [](const FilterConfig& f) {
         // Three bits hold 0 to 7, so 8 and -1 are each refused, with a line apiece.
         EXPECT_EQ(f.filt_sel1, 0);
         EXPECT_EQ(f.filt_sel2, 0);
     },
     "",
     2},
    {"CoefficientMemoryRunsOut",
     "[Cfir]\nTaps=262143\nCoeff0=1\n[PFir]\nTaps=10\nCoeff0=2\n",
     {"[PFir] Taps=10 exceeds the coefficient memory left (1); 1 used"},
     [](const FilterConfig& f) {
         // The sections share one memory of 262144 coefficients and take from it in the order they
         // are read. Cfir uses 262143, leaving 1 of the 10 that PFir asks for. Fir1 and Fir2 have
         // no taps, ask for nothing and so add no line.
         EXPECT_EQ(f.Cfir.Coefficients.size(), 262143u);
         EXPECT_THAT(f.PFir.Coefficients, ElementsAre(2));
         EXPECT_EQ(f.PFir.TapsToLoad, 1);
         EXPECT_TRUE(f.Fir1.Coefficients.empty());
     }},
};

// The file helpers come from the fixture and the parameter from WithParamInterface, because
// ConfigFileTest is not itself a parameterised test.
class FilterConfigMalformed : public DspTest::ConfigFileTest,
                              public testing::WithParamInterface<Malformed>
{
};

TEST_P(FilterConfigMalformed, NamesFileSectionAndKeyAndUsesTheDefault)
{
    const auto& c = GetParam();
    FilterConfig f;
    const std::string path = Write(WithSections(c));
    f.Load(path);
    // Must stop the test on a mismatch: the checks below index the first line. The printed list
    // shows which lines came instead.
    ASSERT_EQ(f.Problems().size(), c.lines) << testing::PrintToString(f.Problems());
    EXPECT_THAT(f.Problems()[0], testing::StartsWith(path + ": "));
    for (const auto& fragment : c.line)
        EXPECT_THAT(f.Problems()[0], HasSubstr(fragment));
    if (c.check)
        c.check(f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterConfigMalformed, testing::ValuesIn(MalformedCases),
                         [](const testing::TestParamInfo<Malformed>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FilterConfigTest, ReloadReplacesEverythingAndDropsSurplusBanks)
{
    FilterConfig f;
    f.Load(Write(WellFormed));
    // This file lacks most of what WellFormed sets, so a value left over from the first load would
    // show: factor 16, filt_sel2 6, a second polyphase section, or the coefficients of the third
    // stage and Cfir.
    f.Load(Write("[Poly_Overview]\nNPoly=1\n[Poly0]\nTaps=1\nCoeff0=3\n", "small.ini"));
    ASSERT_EQ(f.Poly.Sections.size(), 1u);
    EXPECT_THAT(f.Poly.Sections[0].Coefficients, ElementsAre(3));
    EXPECT_EQ(f.DecimationFactor, 1.0f);
    EXPECT_EQ(f.filt_sel2, 0);
    EXPECT_TRUE(f.ThirdStage.Coefficients.empty());
    EXPECT_TRUE(f.Cfir.Coefficients.empty());
}

TEST_F(FilterConfigTest, ManyFaultsAreSummarisedNotListedWithoutEnd)
{
    std::string text = "[Cfir]\nTaps=1000\n";
    for (int i = 0; i < 1000; ++i)
        text += "Index" + std::to_string(i) + "=x\n";
    FilterConfig f;
    f.Load(Write(text));
    // 32 lines are listed and the 33rd sums up the rest. The HugeNPoly case meets the same limit
    // with its 255 missing sections.
    ASSERT_EQ(f.Problems().size(), 33u);
    EXPECT_THAT(f.Problems().back(), HasSubstr("further problems not listed"));
}

} // namespace

/*
 * Runs a DUC channel from its settings and filter file down to the register words on the simulated
 * board. The fixture builds one channel from wrappers around the rig's submodules and hands it to
 * a collection. The tests then configure or reset it and compare the recorded stores, the
 * committed words and the problem lines. Those lines go to the status sink if there is one and to
 * the trace log otherwise.
 */
#include "dsp/DucChannel.h"
#include "dsp/DspSubmodules.h"
#include "tests/common/TraceCapture.h"
#include "tests/dsp/ConfigFileFixture.h"
#include "tests/dsp/DspRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using DspTest::DspRig;
using DspTest::Layout;
using D = Layout::Ddc;

// Holds channel DUC[0][0] ready to configure, with a sink that gathers its problem lines in
// status. Tests that need other file contents replace DucInfo().File and call Configure again.
class DucChannels : public DspTest::ConfigFileTest
{
protected:
    DucChannels()
    {
        auto& s = rig.set;
        Lumo::DucChannelInfo info;
        info.Source = 2;
        info.Sid = 0x1234;
        info.Frequency = 70.0f;
        // A complete file, so that configuring from it reports no problem. Each filter section has
        // one tap, NPoly matches the two Poly sections, and the six coefficients all differ.
        info.File = Write("DecimationFactor=4\nInterpolationFactor=16\n[Filt_Sel]\nfilt_sel1=1\n"
                          "[Poly_Overview]\nShiftNum=3\nNPoly=2\n[Poly0]\nTaps=1\nCoeff0=4\n"
                          "[Poly1]\nTaps=1\nCoeff0=5\n[CIC]\nCicRate=16\n"
                          "[Cfir]\nTaps=1\nCoeff0=1\n[PFir]\nTaps=1\nCoeff0=2\n"
                          "[Fir1]\nTaps=1\nCoeff0=3\n[Fir2]\nTaps=1\nCoeff0=6\n");
        auto c = std::make_unique<Lumo::DucChannelWrapper>(s.duc, "DUC", 0, info, &duc, 0);
        c->AddPeripheral(std::make_unique<Lumo::DucPeripheralWrapper>(&s.ducPeripheral, "P"));
        c->AddTuner(std::make_unique<Lumo::DucTunerWrapper>(&s.ducTuner, "T"));
        c->AddVitaFramer(std::make_unique<Lumo::DucVitaFramerWrapper>(&s.ducFramer, "F"));
        c->AddLowPassFilter(std::make_unique<Lumo::DucLowPassFilterWrapper>(&s.ducLowPass, "L"));
        c->AddPolyphaseFilter(
            std::make_unique<Lumo::DucPolyphaseFilterWrapper>(&s.ducPolyPhase, "PP"));
        c->SetStatusSink([this](const std::string& line) { status.push_back(line); });
        // The collection takes ownership here, so everything is attached to the channel beforehand
        // and tests reach it through duc.Channel(0).
        duc.Add(std::move(c));
        duc.SetSampleRate(250.0);
    }

    // Declared before duc and therefore destroyed after it: the channel's wrappers are given the
    // addresses of submodules that live in this rig.
    DspRig rig{{.duc = true}};
    DucChannelCollection duc;
    std::vector<std::string> status;
};

} // namespace

TEST_F(DucChannels, ConfigureAllWritesEverySettingAndEveryCoefficientEachTime)
{
    // The second round repeats the first with nothing changed and must write everything again, so
    // a skip of unchanged values would fail here. Record() clears the list each time, which leaves
    // the checks after the loop with the stores of the second round only.
    for (int round = 0; round < 2; ++round) {
        rig.Record();
        duc.ConfigureAll();
        EXPECT_EQ(rig.Writes(Layout::DucFamily, D::PolyPhaseCoeffs).empty(), false) << round;
        EXPECT_EQ(rig.Writes(Layout::DucFamily, D::CicRate), std::vector<std::uint32_t>{16});
    }
    const struct
    {
        const char* name;
        std::uint32_t index, value;
    } cases[] = {
        // Truncated: one less than the DDC tuner's word.
        {"70 MHz at 250 MHz", D::TunerFrequency, 1202590842},
        {"source", D::Source, 2},
        {"input stream id", D::InputStreamId, 0x1234},
        {"filter selection", D::FilterSelection1, 1},
        {"framer on", D::FramerEnable, 1},
        {"disabled stream id", D::FramerStreamId, 0x80000200},
        {"polyphase start", D::PolyPhaseBStart, 3},
    };
    // The tuner word comes from 70 / 250 * 2^32 = 1202590842.88 with the fraction dropped. The
    // stream id carries 0x8000 in its upper half as the disabled mark, while the framer itself is
    // on.
    for (const auto& k : cases)
        EXPECT_EQ(rig.dsp.Committed(Layout::DucFamily, 0, 0, k.index), k.value) << k.name;
    EXPECT_TRUE(rig.Writes(Layout::DucFamily, D::Bypass).empty());
    EXPECT_EQ(rig.Writes(Layout::DucFamily, Layout::Decimation), std::vector<std::uint32_t>{4});
    EXPECT_EQ(duc.Channel(0).DecimationFactor(), 4.0f);
    EXPECT_EQ(duc.Channel(0).Filter().InterpolationFactor, 16.0f);
    EXPECT_THAT(status, testing::IsEmpty());
}

TEST_F(DucChannels, ResetPulsesTheModuleResetAndTheFramer)
{
    rig.Record();
    duc.Reset(true);
    // Writes looks at one register at a time, so each pulse is checked as 1 then 0, but not the
    // order between module and framer.
    EXPECT_EQ(rig.Writes(Layout::DucFamily, Layout::ModuleReset),
              (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(rig.Writes(Layout::DucFamily, D::Framer + Layout::SubReset),
              (std::vector<std::uint32_t>{1, 0}));
    std::vector<std::string> names;
    duc.ChannelNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"DUC[0][0]"});
}

// The module word takes the decimation factor whole, up to the largest float below 2^32; a
// factor the register cannot hold is refused with a line and 1 written.
TEST_F(DucChannels, DecimationFactorsOutsideTheRegisterAreRefused)
{
    // A float has 24 significant bits, so just below 2^32 its values lie 256 apart and the largest
    // is 4294967040, or 0xFFFFFF00. A key that the file leaves out counts as 1 without a line,
    // which is why the last case also expects a decimation word of 1.
    const struct
    {
        const char* text;
        std::uint32_t word;
        const char* line; // empty: none
    } cases[] = {
        {"DecimationFactor=4294967040\n", 0xFFFFFF00u, ""},
        {"DecimationFactor=-3\n", 1, "DecimationFactor=-3 is below 1; default 1 used"},
        {"DecimationFactor=1e20\n", 1,
         "DecimationFactor=1e+20 exceeds the 32-bit register; default 1 used"},
        {"InterpolationFactor=0\n", 1, "InterpolationFactor=0 is below 1; default 1 used"},
    };
    auto& c = duc.Channel(0);
    for (const auto& k : cases) {
        status.clear();
        c.DucInfo().File = Write(k.text, "factors.ini");
        rig.Record();
        c.Configure();
        EXPECT_EQ(rig.Writes(Layout::DucFamily, Layout::Decimation),
                  std::vector<std::uint32_t>{k.word})
            << k.text;
        EXPECT_EQ(c.Filter().InterpolationFactor, 1.0f);
        // Only lines about a factor count, since these short files lack the filter sections and
        // may bring other lines.
        std::vector<std::string> refused;
        for (const auto& line : status)
            if (line.find("Factor") != std::string::npos)
                refused.push_back(line);
        if (*k.line) {
            // Exactly one line is expected. It is matched as a substring because the channel name
            // and file path stand before it.
            EXPECT_THAT(refused, testing::ElementsAre(testing::HasSubstr(k.line))) << k.text;
        } else {
            EXPECT_THAT(refused, testing::IsEmpty()) << k.text;
        }
    }
}

// DUC channels have no status sink in the engine: what their filter files get wrong reaches the
// trace log, or it would be said nowhere.
TEST_F(DucChannels, ProblemsWithoutASinkReachTheTraceLog)
{
    const std::string factors = Write("DecimationFactor=-3\n", "factors.ini");
    const struct
    {
        const char* name;
        // Owned strings, because the expected text is put together from paths known only at run
        // time.
        std::string file;
        std::string line;
    } cases[] = {
        {"a refused factor", factors,
         "DUC[0][0]: " + factors + ": DecimationFactor=-3 is below 1; default 1 used"},
        {"a missing file", Missing(), "DUC[0][0]: " + Missing() + ": file not found"},
    };
    auto& c = duc.Channel(0);
    c.SetStatusSink(nullptr);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A new capture for each case, so that a line from the previous file cannot satisfy this
        // one. Other trace lines may be among the bodies, hence Contains.
        TestSupport::TraceCapture capture(1);
        c.DucInfo().File = k.file;
        c.Configure();
        EXPECT_THAT(capture.Bodies(), testing::Contains(testing::HasSubstr(k.line)));
    }
    // Shows that the fixture's sink really was detached and did not receive the lines as well.
    EXPECT_THAT(status, testing::IsEmpty());
}

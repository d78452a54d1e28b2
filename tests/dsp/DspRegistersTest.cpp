/*
 * Checks the shadow registers that give the DSP's registers their names: what each write puts in
 * the trace, and when it reaches the board. Every test but the first captures the trace with
 * TraceCapture, and RegisterLines cuts it down to the "Reg[" lines. Most run on the simulated
 * board of DspRig, where Pending shows the word the firmware holds, while Writes lists recorded
 * stores and so needs Record() beforehand. The tests also pin down cases where trace and board
 * part: cached fields, unnamed indexes, a lowered verbosity and a closed board.
 */
#include "dsp/DspRegisters.h"
#include "tests/common/TraceCapture.h"
#include "tests/dsp/DspRig.h"

#include <gtest/gtest.h>

namespace {

using DspTest::DspRig;
using DspTest::Layout;

// The register trace lines among the captured ones, without their thread tag and prefix.
std::vector<std::string> RegisterLines(const TestSupport::TraceCapture& capture)
{
    // Capture order is kept, so callers may index the result or take its last entry as the latest
    // register write.
    std::vector<std::string> lines;
    for (const auto& body : capture.Bodies()) {
        const auto at = body.find("Reg[");
        if (at != std::string::npos)
            lines.push_back(body.substr(at));
    }
    return lines;
}

} // namespace

TEST(DspRegisters, NameTableHoldsEveryNameOfItsFamily)
{
    const auto& names = CommonShadowRegister::RegisterNameTable::Instance();
    EXPECT_EQ(names.Entries(), 204u);
    // The same index can be named in one family and not in another: 0x34 is empty in family 2 but
    // a coefficient port in family 3. An index without a name gives an empty string, a family
    // outside the table gives "no wish.", and the trailing spaces of the two frame names are part
    // of them.
    const struct
    {
        int family;
        std::uint32_t index;
        const char* name;
    } cases[] = {
        {0, 0x01, "mmPrj_MajorCores"},
        {1, 0x5a, "mmToneGenGain2"},
        {2, 0xe8, "mmDdcVitaFrmMode "},
        {2, 0xe9, "mmDdcVitaFrmSize "},
        {2, 0x34, ""},
        {2, 0x07, ""},
        {3, 0x34, "mmDucPolyPhaseCoeffs"},
        {4, 0x5c, "mmSaPostProcFasdCoeff"},
        {4, 0x56, ""},
        {5, 0xe6, "mmBfVitaSid"},
        {6, 0xf4, "mmPskDebugReg1"},
        {7, 0xe0, "mmFskVitaInfo"},
        {9, 0x24, "no wish."},
        {-1, 0x00, "no wish."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names.Name(c.family, c.index), c.name) << c.family << " " << c.index;
}

TEST(DspRegisters, WriteThroughTracesByNameAndWritesTheBoard)
{
    DspRig rig;
    TestSupport::TraceCapture capture(5);
    DdcShadowRegister frequency(rig.memory.Window(Layout::DdcFamily), 0x24);
    frequency.Write(0x12);
    EXPECT_EQ(RegisterLines(capture),
              std::vector<std::string>{"Reg[0x24] = 0x12  (mmDdcTunerFrequency)"});
    EXPECT_EQ(rig.dsp.Pending(Layout::DdcFamily, 0, 0, 0x24), 0x12u);

    DdcShadowRegister frameMode(rig.memory.Window(Layout::DdcFamily), 0xe8);
    frameMode.Write(0x101);
    EXPECT_EQ(RegisterLines(capture).back(), "Reg[0xe8] = 0x101  (mmDdcVitaFrmMode )");
}

TEST(DspRegisters, CachedRegisterTracesEachFieldWriteAndReachesTheBoardOnlyAtCommit)
{
    DspRig rig;
    rig.Record();
    TestSupport::TraceCapture capture(5);
    DdcCachedShadowRegister sid(rig.memory.Window(Layout::DdcFamily), Layout::Ddc::FramerStreamId);
    // Both groups work on the one shadow word of sid, so the second group's write keeps what the
    // first has put there.
    Corvane::RegisterBitGroup low(sid, Layout::Ddc::StreamIdLow);
    Corvane::RegisterBitGroup high(sid, Layout::Ddc::StreamIdHigh);
    low.Write(0x203);
    high.Write(0x8000);
    low.Write(0x204);
    EXPECT_EQ(RegisterLines(capture).size(), 3u);
    EXPECT_TRUE(rig.Writes(Layout::DdcFamily, Layout::Ddc::FramerStreamId).empty());
    // Commit sends the shadow as a single store and adds no trace line. The later low half has
    // replaced 0x203, so the word is 0x8000 << 16 | 0x204 = 0x80000204.
    sid.Commit();
    EXPECT_EQ(RegisterLines(capture).size(), 3u);
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, Layout::Ddc::FramerStreamId),
              std::vector<std::uint32_t>{0x80000204});
}

TEST(DspRegisters, UnnamedIndexWritesWithoutALine)
{
    DspRig rig;
    rig.Record();
    TestSupport::TraceCapture capture(5);
    rig.set.ddc.SetReset(true);
    DdcShadowRegister polyphase(rig.memory.Window(Layout::DdcFamily), 0x34);
    polyphase.Write(7);
    // The last argument is the family used for the name. Family 9 does not exist, and its "no
    // wish." is still a name that gets a line, whereas the empty names of the reset and of 0x34
    // suppress theirs.
    CommonShadowRegister stray(rig.memory.Window(Layout::DdcFamily), 0x14, 9);
    stray.Write(1);
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, Layout::ModuleReset), std::vector<std::uint32_t>{1});
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, 0x34), std::vector<std::uint32_t>{7});
    EXPECT_EQ(RegisterLines(capture), std::vector<std::string>{"Reg[0x14] = 0x1  (no wish.)"});
}

TEST(DspRegisters, EveryNewRegisterSetsTheVerbosityBackToFive)
{
    DspRig rig;
    TestSupport::TraceCapture capture(0);
    DspCommonShadowRegister gain(rig.memory.Window(Layout::CommonFamily), 0x56);
    // Has to follow the construction of gain, which would otherwise put the level back to 5. At 4
    // the write still reaches the board and only its line is missing.
    Corvane::SetTraceVerbosity(4);
    gain.Write(3);
    EXPECT_TRUE(RegisterLines(capture).empty());
    EXPECT_EQ(rig.dsp.Pending(Layout::CommonFamily, 0, 0, 0x56), 3u);
    // The level is shared by all registers: constructing this one makes the next write of gain, an
    // older register, show up again.
    SaShadowRegister another(rig.memory.Window(Layout::SpectralFamily), 0x24);
    EXPECT_EQ(Corvane::TraceVerbosity(), 5);
    gain.Write(4);
    EXPECT_EQ(RegisterLines(capture).size(), 1u);
}

TEST(DspRegisters, ClosedBoardDropsWritesAndReadsZeroWhileShadowsAndTracesWork)
{
    Corvane::AddressingSpace closed; // no base: the board is not open
    Corvane::LumoDspMemoryExtension memory(closed);
    Corvane::LumoDspModuleSet set(memory);
    TestSupport::TraceCapture capture(5);
    set.ddcTuner.SetFrequency(1, 70.0, 250.0);
    set.ddcFramer.SetStreamId(1, 1, 513);
    // Taken before the queries below, so that the count of seven covers the two setters alone.
    const auto lines = RegisterLines(capture);
    EXPECT_EQ(set.ddcFramer.PacketSize(1), 0u);
    EXPECT_EQ(set.ddc.SubmodulesPresent(), 0u);
    EXPECT_FALSE(set.projectInfo.IsComponentPresent(Layout::DdcFamily));
    EXPECT_EQ(set.spectralFft.CoreCount(), 0u);
    // The width answers 16 even here, where the other queries answer zero or false.
    EXPECT_EQ(set.ddc.SampleWidth(), 16);
    // Selection (parent, core), the frequency, selection, then the two stream id halves.
    ASSERT_EQ(lines.size(), 7u);
    // 70 / 250 * 2^32 is 1202590842.88, rounded up to 0x47ae147b.
    EXPECT_EQ(lines[2], "Reg[0x24] = 0x47ae147b  (mmDdcTunerFrequency)");
    // The last line shows the whole id, 1 << 16 | 513 = 0x10201, so the shadow has joined both
    // halves although the board took neither.
    EXPECT_EQ(lines[6], "Reg[0xe6] = 0x10201  (mmDdcVitaSid)");
}

// The DUC names its filter registers, the DDC does not.
TEST(DspRegisters, CoefficientLoadsAreTracedOnlyWhereTheFamilyNamesThePort)
{
    DspRig rig({.duc = true});
    TestSupport::TraceCapture capture(5);
    rig.Record();
    rig.set.ducLowPass.LoadCfirCoefficients(0, {5, -1});
    // The coefficient -1 goes out as its low 18 bits, 0x3FFFF.
    EXPECT_EQ(rig.Writes(Layout::DucFamily, Layout::Ddc::CfirCoeffs),
              (std::vector<std::uint32_t>{2, 0, 5, 0x3FFFF}));
    auto lines = RegisterLines(capture);
    ASSERT_EQ(lines.size(), 6u); // selection, then the four port writes
    EXPECT_EQ(lines[5], "Reg[0x46] = 0x3ffff  (mmDucLowpassCfirCoeff)");

    // Neither DDC call leaves a line for its own registers; each adds just the two lines of its
    // parent and core selection.
    rig.set.ddcLowPass.LoadCfirCoefficients(0, {5, -1});
    rig.set.ddcPolyPhase.SetStartAddress(0, 3, true);
    EXPECT_EQ(RegisterLines(capture).size(), lines.size() + 4); // the two selections only

    // The DUC packet size goes through without reading the board.
    rig.Record();
    // Only the low 16 bits of the size are written, 0x12345 becoming 0x2345. Recording was
    // restarted just before, so the loop sees the accesses of this call alone, and a
    // read-modify-write would fail it.
    rig.set.ducFramer.SetPacketSize(0, 0x12345);
    for (const auto& a : rig.board.Accesses())
        EXPECT_TRUE(a.write);
    EXPECT_EQ(rig.Writes(Layout::DucFamily, Layout::Ddc::FramerSize),
              std::vector<std::uint32_t>{0x2345});
}

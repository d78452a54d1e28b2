/*
 * Checks that the DSP module wrappers put the right words in the right registers. Most tests drive
 * a module set through DspRig and then look at the register model: Word reads through the current
 * parent and core selection, while Pending and Committed take an explicit bank. A setter changes
 * the pending word, and a command trigger pulse makes a module's pending words committed. SorvaDsp
 * instead goes through a complete simulated board, for what depends on board options. Tests about
 * write order call Record first and then compare the recorded accesses, and tests about held
 * commits pump events until the hold has ended.
 */
#include "board/sorva/SorvaBoard.h"
#include "dsp/DspSubmodules.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/RecordedSleeps.h"
#include "tests/common/ScratchFolder.h"
#include "tests/dsp/DspRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Corvane::LumoDspModuleSet;
using DspTest::DspRig;
using DspTest::Layout;
using D = Layout::Ddc;
using S = Layout::Spectral;
using C = Layout::Common;

// A simulated Tarvo-Sorva board as LUMO_SIM builds it, opened, with its DSP register model.
struct SorvaDsp
{
    // Builds from the bottom up: simulated board, board object, memory extension bound to that
    // board, module set on that memory. Open comes last, when all of these exist.
    explicit SorvaDsp(const std::vector<std::string>& options)
    {
        const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
        std::vector<const Sim::BoardOption*> chosen;
        // FindOption returns null for a name it does not know, so option names passed in must be
        // spelled as the board kind declares them.
        for (const auto& name : options)
            chosen.push_back(kind.FindOption(name));
        // The simulated board takes the DMA memory and the chosen options here, before the board
        // object that will be opened on it is created.
        sim = Sim::BuildBoard(kind, dma, 0, chosen);
        board = std::make_unique<Corvane::Tarvo_Sorva>();
        memory =
            std::make_unique<Corvane::LumoDspMemoryExtension_BindTo<Corvane::Tarvo_Sorva>>(*board);
        set = std::make_unique<LumoDspModuleSet>(*memory);
        board->Open();
    }
    // Takes down users before what they refer to: the set works on the memory extension, which is
    // bound to the board. The simulated board and its DMA memory are still alive at this point and
    // go afterwards with the remaining members.
    ~SorvaDsp()
    {
        set.reset();
        memory.reset();
        board.reset();
    }

    // Declaration order matters from here on. The folder must exist before its path is put into
    // the environment, and both must be in place before the constructor body builds the simulated
    // board.
    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", state.Path()};
    // Declared before the scope object that installs it, so that it is destroyed after that scope
    // has ended.
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource useClock{clock};
    // Handed to the simulated board, so it is declared ahead of it and outlives it.
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    std::unique_ptr<Corvane::Tarvo_Sorva> board;
    std::unique_ptr<Corvane::LumoDspMemoryExtension_BindTo<Corvane::Tarvo_Sorva>> memory;
    std::unique_ptr<LumoDspModuleSet> set;
};

} // namespace

// Runs each option set on a fresh board and compares what the discovery words report with the
// expected profile. A family's presence is checked twice, through the project info and through the
// module's own submodule word, and the two must agree.
TEST(DspModules, DiscoveryWordsFollowTheProfileOfTheSimulatedBoard)
{
    const struct
    {
        // At most one option per case; the empty list stands for the default profile. The counts
        // that follow drop to zero with their module, so "noddc" expects 0 groups of 0 channels
        // and "nofft" expects 0 FFT cores.
        std::vector<std::string> options;
        bool ddc, duc, fft;
        unsigned groups, perGroup, fftCores;
    } cases[] = {
        {{}, true, false, true, 2, 4, 1},         {{"noddc"}, false, false, true, 0, 0, 1},
        {{"nofft"}, true, false, false, 2, 4, 0}, {{"fft2"}, true, false, true, 2, 4, 2},
        {{"duc"}, true, true, true, 2, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
        SorvaDsp rig(c.options);
        auto& set = *rig.set;
        EXPECT_TRUE(set.projectInfo.IsComponentPresent(Layout::CommonFamily));
        EXPECT_EQ(set.projectInfo.IsComponentPresent(Layout::DdcFamily), c.ddc);
        EXPECT_EQ(set.projectInfo.IsComponentPresent(Layout::DucFamily), c.duc);
        EXPECT_EQ(set.projectInfo.IsComponentPresent(Layout::SpectralFamily), c.fft);
        EXPECT_FALSE(set.projectInfo.IsComponentPresent(8));
        // Compares two truth values: the word must equal the NoModule marker exactly when the
        // family is absent, and must differ from it when the family is present.
        EXPECT_EQ(set.ddc.SubmodulesPresent() == Layout::NoModule, !c.ddc);
        EXPECT_EQ(set.duc.SubmodulesPresent() == Layout::NoModule, !c.duc);
        EXPECT_EQ(set.spectral.SubmodulesPresent() == Layout::NoModule, !c.fft);
        EXPECT_EQ(set.ddc.CoreCount(), c.groups);
        EXPECT_EQ(set.ddc.ChannelsPerCore(), c.perGroup);
        EXPECT_EQ(set.spectralFft.CoreCount(), c.fftCores);
        EXPECT_EQ(set.spectralFft.IsConfigVariantOne(), c.fft);
        // Submodule bits, IQ and sample width are checked just for a DDC that exists; the absent
        // case is already covered by the marker and the zero counts above.
        if (c.ddc) {
            for (unsigned mask : {0x2u, 0x4u, 0x8u, 0x10u, 0x80u, 0x4000u})
                EXPECT_TRUE(set.ddc.IsSubmodulePresent(mask)) << mask;
            EXPECT_TRUE(set.ddc.IsIQEnabled());
            EXPECT_EQ(set.ddc.SampleWidth(), 16);
        }
        // The common module's counts do not follow the options, so the same numbers are expected
        // in all five cases.
        EXPECT_EQ(set.powerMeter.CoreCount(), 2u);
        EXPECT_EQ(set.overflow.CoreCount(), 1u);
        EXPECT_EQ(set.toneGenerator.CoreCount(), 1u);
        EXPECT_LE(Layout::SubVersionRouting.Get(set.projectInfo.ReadSubVersion()), 4u);
        EXPECT_EQ(set.projectInfo.VersionText(), "01_002_003");
        EXPECT_EQ(set.projectInfo.SubVersionText(), "v4.1.0.0");
    }
}

// An unknown name gives a null option, and an option carries the name of the one it cannot be
// combined with. The clash is read from the option itself, without building a board.
TEST(DspModules, UnknownAndClashingDspOptionsAreRefused)
{
    const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
    EXPECT_EQ(kind.FindOption("fft3"), nullptr);
    // ASSERT rather than EXPECT, since the next line dereferences the result.
    ASSERT_NE(kind.FindOption("nofft"), nullptr);
    EXPECT_EQ(kind.FindOption("nofft")->excludes, "fft2");
}

// Code that probes for a module relies on this: word 0 of an absent family holds the NoModule
// marker and the other words tested read zero, so absence can be told from a module whose
// registers happen to be empty.
TEST(DspModules, AbsentModuleAnswersOnlyAtItsFirstWord)
{
    DspRig rig({.ddc = false});
    for (int family : {Layout::DdcFamily, Layout::DucFamily, 5, 6, 7}) {
        EXPECT_EQ(rig.Word(family, 0), Layout::NoModule) << family;
        for (std::uint32_t index : {1u, 4u, 0x10u, 0x24u, 0xe5u, 0xffu})
            EXPECT_EQ(rig.Word(family, index), 0u) << family << " " << index;
    }
    // A write to the absent DDC must not stick. 10 of 100 would be a nonzero tuning word, so the
    // zero read back afterwards shows that nothing was stored.
    rig.set.ddcTuner.SetFrequency(0, 10, 100);
    EXPECT_EQ(rig.Word(Layout::DdcFamily, 0x24), 0u);
}

// The same register index holds a separate value for each parent and core. Different values go to
// neighbouring banks and are then read back from each, so a setter that skipped its selection
// would overwrite its neighbour.
TEST(DspModules, SubmoduleWordsAreBankedByParentAndCore)
{
    DspRig rig;
    auto& set = rig.set;
    set.ddcTuner.SetFrequency(0, 25.0, 100.0);
    set.ddcTuner.SetFrequency(1, 50.0, 100.0);
    set.ddcTuner.SetSecondCoreFrequency(1, 5.0, 0);
    // A tuning word is the frequency as a fraction of the rate, scaled to 32 bits: 25 of 100 is a
    // quarter, 0x40000000, and 50 of 100 is a half, 0x80000000.
    EXPECT_EQ(rig.dsp.Pending(Layout::DdcFamily, 0, 0, D::TunerFrequency), 0x40000000u);
    EXPECT_EQ(rig.dsp.Pending(Layout::DdcFamily, 1, 0, D::TunerFrequency), 0x80000000u);
    // The second core's word does not follow the rate argument: 5.0 gives 0x40000000 with a rate
    // of 0 here and with 1e9 in the operations table further down.
    EXPECT_EQ(rig.dsp.Pending(Layout::DdcFamily, 1, 1, D::TunerFrequency), 0x40000000u);
    // Plain words read back per channel; the framer size starts at 4104.
    set.ddcFramer.SetPacketSize(2, 1000);
    EXPECT_EQ(set.ddcFramer.PacketSize(2), 1000u);
    // Channel 3 was never written, so it shows both the starting value and that the write to
    // channel 2 stayed in its own bank.
    EXPECT_EQ(set.ddcFramer.PacketSize(3), 4104u);
    set.spectralWindowing.SetCoeffAddress(0, 17);
    set.spectralWindowing.SetCoeffAddress(1, 33);
    // Word reads whichever bank is selected, so the selection has to be made before each read; the
    // two coefficient addresses share one index.
    set.spectral.SelectCore(0, 0);
    EXPECT_EQ(rig.Word(Layout::SpectralFamily, S::CoeffAddress), 17u);
    set.spectral.SelectCore(1, 0);
    EXPECT_EQ(rig.Word(Layout::SpectralFamily, S::CoeffAddress), 33u);
    // Version words are shared by every selection.
    EXPECT_EQ(set.spectralFft.CoreCount(), 1u);
}

// Setters alone leave the committed value as it was. The pulse belongs to the module, so the
// framer's pulse and the one of the whole DDC have the same effect on the framer's words.
TEST(DspModules, CommandTriggerPulseCommitsWhatWasWrittenSinceTheLastOne)
{
    DspRig rig;
    auto& set = rig.set;
    // The two identifiers share one word, the first in the upper 16 bits: 1 and 515 (0x203) give
    // 0x10203. With 0x8000 the same packing gives 0x80000203, which also covers the top bit.
    set.ddcFramer.SetStreamId(3, 1, 515);
    EXPECT_EQ(rig.dsp.Committed(Layout::DdcFamily, 3, 0, D::FramerStreamId), 0u);
    set.ddcFramer.PulseCommandTrigger();
    EXPECT_EQ(rig.dsp.Committed(Layout::DdcFamily, 3, 0, D::FramerStreamId), 0x10203u);
    EXPECT_EQ(rig.dsp.Commits(Layout::DdcFamily), 1u);
    set.ddcFramer.SetStreamId(3, 0x8000, 515);
    // The new identifier is only pending, so the committed word still shows the previous one.
    EXPECT_EQ(rig.dsp.Committed(Layout::DdcFamily, 3, 0, D::FramerStreamId), 0x10203u);
    // Another module's pulse commits only its own module.
    set.spectral.PulseCommandTrigger();
    EXPECT_EQ(rig.dsp.Committed(Layout::DdcFamily, 3, 0, D::FramerStreamId), 0x10203u);
    set.ddc.PulseCommandTrigger();
    EXPECT_EQ(rig.dsp.Committed(Layout::DdcFamily, 3, 0, D::FramerStreamId), 0x80000203u);
    // The trigger word is back at zero after a pulse, which leaves it ready for the next one.
    EXPECT_EQ(rig.Word(Layout::DdcFamily, Layout::CommandTrigger), 0u);
}

// Covers two scopes of reset. Both clear pending and committed values, but the submodule reset is
// limited to one block of one channel, while the module reset reaches all banks.
TEST(DspModules, ResetsClearTheBanksTheyAddress)
{
    DspRig rig;
    auto& set = rig.set;
    // Two channels with two blocks each are filled and committed, so that each reset has both
    // something to clear and something it must leave alone.
    for (unsigned channel : {0u, 1u}) {
        set.ddcTuner.SetFrequency(channel, 10, 100);
        set.ddcFramer.SetFrameSize(channel, 99);
    }
    set.ddc.PulseCommandTrigger();
    // A submodule reset clears its block of the selected channel only.
    set.ddcTuner.SetReset(1, 0, true);
    set.ddcTuner.SetReset(1, 0, false);
    // Channel 1 loses its tuner words but keeps its frame size, which belongs to the framer block,
    // and channel 0 keeps its tuner word.
    EXPECT_EQ(rig.dsp.Pending(Layout::DdcFamily, 1, 0, D::TunerFrequency), 0u);
    EXPECT_EQ(rig.dsp.Committed(Layout::DdcFamily, 1, 0, D::TunerFrequency), 0u);
    EXPECT_EQ(rig.dsp.Pending(Layout::DdcFamily, 1, 0, D::FrameSize), 99u);
    EXPECT_NE(rig.dsp.Pending(Layout::DdcFamily, 0, 0, D::TunerFrequency), 0u);
    // A module reset clears every bank of the module and restores the framer size.
    set.ddcFramer.SetPacketSize(0, 64);
    set.ddc.SetReset(true);
    set.ddc.SetReset(false);
    EXPECT_EQ(rig.dsp.Pending(Layout::DdcFamily, 0, 0, D::TunerFrequency), 0u);
    EXPECT_EQ(rig.dsp.Committed(Layout::DdcFamily, 0, 0, D::FrameSize), 0u);
    // The packet size goes back to its starting value of 4104, not to zero and not to the 64
    // written just before the reset.
    EXPECT_EQ(set.ddcFramer.PacketSize(0), 4104u);
    EXPECT_EQ(rig.Word(Layout::DdcFamily, Layout::ModuleReset), 0u);
}

// Each operation lands in the bank of its channel or core with the value the register map
// gives it.
TEST(DspModules, OperationsReachTheFirmwareWithTheirCore)
{
    // The DUC is asked for explicitly because the table holds operations on it; the rig leaves it
    // out by default, as the test for absent modules shows.
    DspRig rig({.duc = true});
    auto& s = rig.set;
    const struct
    {
        const char* name;
        // Arguments are often wider than their field, and the expected value shows which bits
        // survive: 0x12345 becomes 0x2345 in a 16-bit field, and an FFT output mode of 2 becomes 0
        // while 1 stays 1. Start addresses and the CIC shift carry their flag in bit 8, so address
        // 4 with true gives 0x104 and 4 with false gives 4.
        std::function<void()> run;
        int family;
        // The bank the value must land in. Channels of the DDC are parents, with the tuner's
        // second frequency in core 1 of the same parent; power meter and tone generator numbers
        // are cores below parent 0.
        unsigned parent, core;
        // Rounding differs by block. 70 of 250 is 1202590842.88 in 32-bit scale: the DDC tuner
        // expects ...843, the DUC tuner ...842. The tone generator drops the fraction of
        // 171798691.84 and negates that result for -10. A frequency equal to the rate wraps to 0.
        // Tone gain is scaled by 32767 and cut, so 0.5 gives 16383, and 2.0 is not limited to one
        // but gives 0xfffe.
        std::uint32_t index, value;
    } cases[] = {
        {"ddc bypass", [&] { s.ddcPeripheral.SetBypass(2, true); }, 2, 2, 0, D::Bypass, 1},
        {"ddc source", [&] { s.ddcPeripheral.SetSource(3, 0x1ff); }, 2, 3, 0, D::Source, 0xff},
        {"ddc inversion", [&] { s.ddcPeripheral.SetSpectrumInversion(1, true); }, 2, 1, 0,
         D::SpectrumInversion, 1},
        {"ddc filter 1", [&] { s.ddcPeripheral.SetFilterSelection1(4, 9); }, 2, 4, 0,
         D::FilterSelection1, 1},
        {"ddc filter 2", [&] { s.ddcPeripheral.SetFilterSelection2(4, 5); }, 2, 4, 0,
         D::FilterSelection2, 5},
        {"ddc tuner", [&] { s.ddcTuner.SetFrequency(5, 70.0, 250.0); }, 2, 5, 0, D::TunerFrequency,
         1202590843},
        {"ddc tuner negative", [&] { s.ddcTuner.SetFrequency(5, -62.5, 250.0); }, 2, 5, 0,
         D::TunerFrequency, 0xC0000001},
        {"ddc tuner at rate", [&] { s.ddcTuner.SetFrequency(6, 250.0, 250.0); }, 2, 6, 0,
         D::TunerFrequency, 0},
        {"ddc second core", [&] { s.ddcTuner.SetSecondCoreFrequency(6, 5.0, 1e9); }, 2, 6, 1,
         D::TunerFrequency, 0x40000000},
        {"ddc phase", [&] { s.ddcTuner.SetPhaseOffset(7, 90.0); }, 2, 7, 0, D::TunerPhase,
         0x40000000},
        {"ddc schedule enable", [&] { s.ddcTuner.SetScheduleEnable(1, true); }, 2, 1, 0,
         D::ScheduleCount, 0x80000000},
        {"ddc cic rate", [&] { s.ddcLowPass.SetCicRate(2, 0x12345); }, 2, 2, 0, D::CicRate, 0x2345},
        {"ddc cic lsb", [&] { s.ddcLowPass.SetCicLsb(2, 0x1ff, true); }, 2, 2, 0, D::CicLsb, 0x1ff},
        {"ddc fir2 start", [&] { s.ddcLowPass.SetFir2StartAddress(3, 7, false); }, 2, 3, 0,
         D::Fir2BStart, 7},
        {"ddc polyphase start", [&] { s.ddcPolyPhase.SetStartAddress(3, 4, true); }, 2, 3, 0,
         D::PolyPhaseBStart, 0x104},
        {"ddc scale", [&] { s.ddcChannelizer.SetScaleSchedule(4, 0x7ff); }, 2, 4, 0,
         D::ChannelizerScale, 0x7ff},
        {"ddc framer enable", [&] { s.ddcFramer.SetEnable(5, true); }, 2, 5, 0, D::FramerEnable, 1},
        {"ddc frame mode", [&] { s.ddcFramer.SetFrameMode(5, true, false, true); }, 2, 5, 0,
         D::FrameMode, 0x101},
        {"ddc frame size", [&] { s.ddcFramer.SetFrameSize(6, 8192); }, 2, 6, 0, D::FrameSize, 8192},
        {"ddc frame delay", [&] { s.ddcFramer.SetFrameDelay(6, 12); }, 2, 6, 0, D::FrameDelay, 12},
        {"ddc re-enable", [&] { s.ddcFramer.SetFrameReEnable(7, 0x102); }, 2, 7, 0,
         D::FrameReEnable, 2},
        {"duc tuner", [&] { s.ducTuner.SetFrequency(0, 70.0, 250.0); }, 3, 0, 0, D::TunerFrequency,
         1202590842},
        {"duc phase", [&] { s.ducTuner.SetPhaseOffset(0, -90.0); }, 3, 0, 0, D::TunerPhase,
         0xC0000000},
        {"duc input stream", [&] { s.ducPeripheral.SetInputStreamId(0, 0x12345); }, 3, 0, 0,
         D::InputStreamId, 0x2345},
        {"duc packet size", [&] { s.ducFramer.SetPacketSize(0, 0x12345); }, 3, 0, 0, D::FramerSize,
         0x2345},
        {"duc stream id", [&] { s.ducFramer.SetStreamId(0, 1, 0x100); }, 3, 0, 0, D::FramerStreamId,
         0x10100},
        {"meter points", [&] { s.powerMeter.SetAccumulatePoints(1, 16); }, 1, 0, 1,
         C::AccumulatePoints, 16},
        {"meter source", [&] { s.powerMeter.SetSource(1, 9); }, 1, 0, 1, C::PowerSource, 1},
        {"tone frequency", [&] { s.toneGenerator.SetFrequency1(0, 10.0, 250.0); }, 1, 0, 0,
         C::ToneFrequency1, 171798691},
        {"tone negative", [&] { s.toneGenerator.SetFrequency1(1, -10.0, 250.0); }, 1, 0, 1,
         C::ToneFrequency1, 0u - 171798691u},
        {"tone phase", [&] { s.toneGenerator.SetPhase1(0, 90.0); }, 1, 0, 0, C::TonePhase1,
         0x40000000},
        {"tone gain", [&] { s.toneGenerator.SetGain1(0, 0.5); }, 1, 0, 0, C::ToneGain1, 16383},
        {"tone gain above one", [&] { s.toneGenerator.SetGain1(1, 2.0); }, 1, 0, 1, C::ToneGain1,
         0xfffe},
        {"fft bypass", [&] { s.spectralPeripheral.SetBypassWindowing(0, true); }, 4, 0, 0,
         S::BypassWindowing, 1},
        {"fft output mode 2", [&] { s.spectralPeripheral.SetOutputMode(0, 2); }, 4, 0, 0,
         S::OutputMode, 0},
        {"fft window size", [&] { s.spectralMultiBuffer.SetWindowSize(0, 50000000); }, 4, 0, 0,
         S::WindowSize, 50000000},
        {"fft trigger mode", [&] { s.spectralPostProc.SetTriggerMode(0, 6); }, 4, 0, 0,
         S::TriggerMode, 2},
        {"fft single trigger", [&] { s.spectralPostProc.SetSingleTrigger(0, 5); }, 4, 0, 0,
         S::SingleTrigger, 1},
        {"fft decimation", [&] { s.spectralPostProc.SetFrameDecimation(0, 762); }, 4, 0, 0,
         S::FrameDecimation, 762},
        {"fft fasd", [&] { s.spectralPostProc.SetFasdCoeff(0, 0x18000); }, 4, 0, 0, S::FasdCoeff,
         0x8000},
        {"fft stream id", [&] { s.spectralFramer.SetStreamId(0, 1, 0x400); }, 4, 0, 0,
         S::FramerStreamId, 0x10400},
        {"ddc cfir start", [&] { s.ddcLowPass.SetCfirStartAddress(1, 3, true); }, 2, 1, 0,
         D::CfirBStart, 0x103},
        {"ddc pfir start", [&] { s.ddcLowPass.SetPfirStartAddress(1, 4, false); }, 2, 1, 0,
         D::PfirBStart, 4},
        {"ddc fir1 start", [&] { s.ddcLowPass.SetFir1StartAddress(1, 5, true); }, 2, 1, 0,
         D::Fir1BStart, 0x105},
        {"ddc cfir load",
         [&] {
             // All coefficients go to one register, so the pending word shows the last of them. It
             // is an 18-bit two's complement number: -2 becomes 0x40000 - 2 = 0x3FFFE.
             s.ddcLowPass.LoadCfirCoefficients(2, {1, -2});
         },
         2, 2, 0, D::CfirCoeffs, 0x3FFFE},
        {"ddc pfir load", [&] { s.ddcLowPass.LoadPfirCoefficients(2, {6}); }, 2, 2, 0,
         D::PfirCoeffs, 6},
        {"ddc fir1 load", [&] { s.ddcLowPass.LoadFir1Coefficients(2, {7}); }, 2, 2, 0,
         D::Fir1Coeffs, 7},
        {"ddc fir2 load", [&] { s.ddcLowPass.LoadFir2Coefficients(2, {}); }, 2, 2, 0, D::Fir2Coeffs,
         0},
        {"ddc packet size", [&] { s.ddcFramer.SetPacketSize(3, 0x11008); }, 2, 3, 0, D::FramerSize,
         0x1008},
        {"duc bypass", [&] { s.ducPeripheral.SetBypass(0, true); }, 3, 0, 0, D::Bypass, 1},
        {"duc source", [&] { s.ducPeripheral.SetSource(0, 3); }, 3, 0, 0, D::Source, 3},
        {"duc inversion", [&] { s.ducPeripheral.SetSpectrumInversion(0, true); }, 3, 0, 0,
         D::SpectrumInversion, 1},
        {"duc filter 1", [&] { s.ducPeripheral.SetFilterSelection1(0, 2); }, 3, 0, 0,
         D::FilterSelection1, 2},
        {"duc filter 2", [&] { s.ducPeripheral.SetFilterSelection2(0, 3); }, 3, 0, 0,
         D::FilterSelection2, 3},
        {"duc cic rate", [&] { s.ducLowPass.SetCicRate(0, 40); }, 3, 0, 0, D::CicRate, 40},
        {"duc cic lsb", [&] { s.ducLowPass.SetCicLsb(0, 9, true); }, 3, 0, 0, D::CicLsb, 0x109},
        {"duc cfir start", [&] { s.ducLowPass.SetCfirStartAddress(0, 1, false); }, 3, 0, 0,
         D::CfirBStart, 1},
        {"duc pfir start", [&] { s.ducLowPass.SetPfirStartAddress(0, 2, false); }, 3, 0, 0,
         D::PfirBStart, 2},
        {"duc fir1 start", [&] { s.ducLowPass.SetFir1StartAddress(0, 3, false); }, 3, 0, 0,
         D::Fir1BStart, 3},
        {"duc fir2 start", [&] { s.ducLowPass.SetFir2StartAddress(0, 4, true); }, 3, 0, 0,
         D::Fir2BStart, 0x104},
        {"duc cfir load",
         [&] {
             // As with the DDC load, the last coefficient remains in the word: -1 in 18 bits is
             // 0x3FFFF.
             s.ducLowPass.LoadCfirCoefficients(0, {5, -1});
         },
         3, 0, 0, D::CfirCoeffs, 0x3FFFF},
        {"duc pfir load", [&] { s.ducLowPass.LoadPfirCoefficients(0, {8}); }, 3, 0, 0,
         D::PfirCoeffs, 8},
        {"duc fir1 load", [&] { s.ducLowPass.LoadFir1Coefficients(0, {9}); }, 3, 0, 0,
         D::Fir1Coeffs, 9},
        {"duc fir2 load", [&] { s.ducLowPass.LoadFir2Coefficients(0, {10}); }, 3, 0, 0,
         D::Fir2Coeffs, 10},
        {"duc polyphase start", [&] { s.ducPolyPhase.SetStartAddress(0, 6, true); }, 3, 0, 0,
         D::PolyPhaseBStart, 0x106},
        {"duc polyphase load", [&] { s.ducPolyPhase.LoadCoefficients(0, 1, {11}); }, 3, 0, 0,
         D::PolyPhaseCoeffs, 11},
        {"duc framer enable", [&] { s.ducFramer.SetEnable(0, true); }, 3, 0, 0, D::FramerEnable, 1},
        {"fft bypass chain", [&] { s.spectralPeripheral.SetBypass(1, true); }, 4, 1, 0, S::Bypass,
         1},
        {"fft output mode 1", [&] { s.spectralPeripheral.SetOutputMode(1, 1); }, 4, 1, 0,
         S::OutputMode, 1},
        {"fft program enable", [&] { s.spectralWindowing.SetProgramEnable(1, 7); }, 4, 1, 0,
         S::CoeffProgramEnable, 3},
        {"fft coefficient", [&] { s.spectralWindowing.SetCoeffData(1, 0x1fff2); }, 4, 1, 0,
         S::CoeffData, 0xfff2},
        {"fft threshold enable", [&] { s.spectralPostProc.SetTLSProgEnable(1, 1); }, 4, 1, 0,
         S::ThresholdProgramEnable, 1},
        {"fft threshold address", [&] { s.spectralPostProc.SetTLSAddress(1, 0x8001); }, 4, 1, 0,
         S::ThresholdAddress, 1},
        {"fft threshold data", [&] { s.spectralPostProc.SetTLSData(1, 0x12345); }, 4, 1, 0,
         S::ThresholdData, 0x2345},
        {"fft framer enable", [&] { s.spectralFramer.SetEnable(1, true); }, 4, 1, 0,
         S::FramerEnable, 1},
        {"fft framer size", [&] { s.spectralFramer.SetSize(1, 0x14040); }, 4, 1, 0, S::FramerSize,
         0x4040},
    };
    // The cases share one rig and run in table order without a reset, so earlier values stay in
    // their banks. A new row needs a bank and index whose expected value does not depend on a row
    // before it. The empty FIR2 load expects 0 on that basis: no earlier row writes coefficients
    // to that channel's register.
    for (const auto& c : cases) {
        c.run();
        // Reads the pending side, because the setters are run without a command trigger.
        EXPECT_EQ(rig.dsp.Pending(c.family, c.parent, c.core, c.index), c.value) << c.name;
    }
    // Header words and the tone-2 setters, which only select.
    s.ddcPeripheral.SetDecimation(3, 16);
    // Decimation is a word of the module header rather than of a channel bank, so it is read
    // without regard to the channel given to the setter.
    EXPECT_EQ(rig.Word(Layout::DdcFamily, Layout::Decimation), 16u);
    EXPECT_EQ(s.ddc.Decimation(), 16u);
    s.common.SetClockRate(250);
    EXPECT_EQ(s.common.ClockRate(), 250u);
    // Recording starts after the table has run, so that the loop below judges the accesses of the
    // three tone-2 setters.
    rig.Record();
    s.toneGenerator.SetFrequency2(1, 10.0, 250.0);
    s.toneGenerator.SetPhase2(1, 90.0);
    s.toneGenerator.SetGain2(1, 1.0);
    for (const auto& a : rig.board.Accesses()) {
        if (a.write) {
            // The recorded index is relative to the board, so the window offset is taken off
            // first. What remains must lie within the header words, where the parent and core
            // selection is; a write beyond them would have reached a submodule register.
            EXPECT_LT(a.index - Layout::WindowOffset(Layout::CommonFamily), Layout::HeaderWords);
        }
    }
}

// The recorded list must hold the single value 8, so the setter writes the module's decimation
// word once and with no intermediate value.
TEST(DspModules, DucDecimationGoesToTheModuleWordWithoutTrace)
{
    DspRig rig({.duc = true});
    rig.Record();
    rig.set.ducPeripheral.SetDecimation(0, 8);
    EXPECT_EQ(rig.Writes(Layout::DucFamily, Layout::Decimation), std::vector<std::uint32_t>{8});
    EXPECT_EQ(rig.Word(Layout::DucFamily, Layout::Decimation), 8u);
}

// Final register contents cannot show the order of a load, so this test compares the full list of
// values written to one register, and then the memories that were filled through it.
TEST(DspModules, WriteSequencesOfLoadsAndSchedules)
{
    DspRig rig;
    auto& s = rig.set;
    rig.Record();
    s.ddcPolyPhase.LoadCoefficients(1, 2, {5, -1});
    // Two leading words of 2 precede the coefficients in the same register, and the coefficients
    // follow in list order, with -1 as the 18-bit value 0x3FFFF.
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, D::PolyPhaseCoeffs),
              (std::vector<std::uint32_t>{2, 2, 5, 0x3FFFF}));

    s.ddcTuner.ProgramSchedule(2, {10.0, 20.0, 30.0}, 100.0);
    // Programming is switched on before the entries are written and off again after them.
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, D::ScheduleProgramEnable),
              (std::vector<std::uint32_t>{1, 0}));
    // One write carries both the enable flag in bit 31 and the number of entries: three
    // frequencies give 0x80000003.
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, D::ScheduleCount),
              std::vector<std::uint32_t>{0x80000003});
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, D::ScheduleAddress),
              (std::vector<std::uint32_t>{0, 1, 2}));
    // FrequencyWord takes the fraction of the rate, so 10, 20 and 30 of 100 are 0.1, 0.2 and 0.3.
    // The last bits of 3 * 0.1 and 30 / 100 may differ as doubles, but that is far below one step
    // of a 32-bit word.
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(rig.dsp.ScheduleEntry(2, i), Corvane::FrequencyWord((i + 1) * 0.1)) << i;

    // Window and threshold memories load through their address and data words.
    s.spectralWindowing.LoadCoefficients(0, {-14, 51054, 7});
    // The window load switches its program enable on and off by itself. The threshold load below
    // does not, and leaves that to its caller.
    EXPECT_EQ(rig.Writes(Layout::SpectralFamily, S::CoeffProgramEnable),
              (std::vector<std::uint32_t>{1, 0}));
    // Window coefficients are kept as 16 bits, whether given signed or unsigned: -14 is stored as
    // 0xfff2 and 51054 as 0xc76e.
    EXPECT_EQ(rig.dsp.WindowCoefficient(0, 0), 0xfff2u);
    EXPECT_EQ(rig.dsp.WindowCoefficient(0, 1), 0xc76eu);
    // Must come before the load, because threshold data written with the enable off does not reach
    // the memory.
    s.spectralPostProc.SetTLSProgEnable(0, 1);
    s.spectralPostProc.LoadThresholds(0, {3, 4});
    s.spectralPostProc.SetTLSProgEnable(0, 0);
    // Each load counts its addresses from 0, so two thresholds use addresses 0 and 1. This is
    // checked before the later load adds an address of its own.
    EXPECT_EQ(rig.Writes(Layout::SpectralFamily, S::ThresholdAddress),
              (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(rig.dsp.Threshold(0, 1), 4u);
    s.spectralPostProc.LoadThresholds(0, {9}); // program enable off: memory keeps its value
    EXPECT_EQ(rig.dsp.Threshold(0, 0), 3u);

    // A source outside the code list selects the channel and writes nothing.
    s.spectralPeripheral.SetSourceCodes({4, 5});
    // The argument is a position in the code list, not a code. The list {4, 5} has positions 0 and
    // 1, so 2 is outside it, and position 1 below writes the code 5.
    s.spectralPeripheral.SetSource(0, 2);
    EXPECT_TRUE(rig.Writes(Layout::SpectralFamily, S::Source).empty());
    s.spectralPeripheral.SetSource(0, 1);
    EXPECT_EQ(rig.Writes(Layout::SpectralFamily, S::Source), std::vector<std::uint32_t>{5});
}

// The bank must be selected before the register is written, or the value would land in whichever
// bank was selected last. The recorded order pins this down: parent, core, then the submodule's
// own word.
TEST(DspModules, SelectionWritesParentThenCoreAndPulseEndsAtZero)
{
    DspRig rig;
    rig.Record();
    // The power meter takes just a core number, yet the parent index is written as well, so a
    // parent left over from an earlier call cannot misdirect the write.
    rig.set.powerMeter.SetReset(3, true);
    const auto accesses = rig.board.Accesses();
    std::vector<std::uint32_t> order;
    for (const auto& a : accesses)
        if (a.write)
            order.push_back(a.index - Layout::WindowOffset(Layout::CommonFamily));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{Layout::ParentIndex, Layout::CoreIndex,
                                                 C::PowerMeter + Layout::SubReset}));
    // Recording is started anew for the pulse, after the first list has been copied out and
    // compared.
    rig.Record();
    rig.set.ddc.PulseCommandTrigger();
    // The pulse is two writes, 1 and then 0, so the trigger word does not stay set.
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, Layout::CommandTrigger),
              (std::vector<std::uint32_t>{1, 0}));
}

// The delay's commit comes two frame periods later from a timer, never from a sleep of the
// caller; a commit asked for meanwhile waits for it, and so does whatever follows the commits.
TEST(DspModules, DelayCommitsTwoFramePeriodsLaterWithoutSleeping)
{
    // Each round follows one hold from start to end: the delay starts it, a pulse and a callback
    // are queued behind it, the timer ends it, and a last pulse shows that commits are immediate
    // again.
    DspRig rig;
    TestSupport::RecordedSleeps sleeps;
    auto& spectral = rig.set.spectral;
    for (float fps : {10.0f, 4.0f}) {
        SCOPED_TRACE(fps);
        // The recorded timers would otherwise still include the one from the previous round.
        sleeps.Clear();
        const auto before = rig.dsp.Commits(Layout::SpectralFamily);
        // The frame rate has to be set before the delay, because the hold is computed from it: two
        // periods are 200 ms at 10 frames per second and 500 ms at 4.
        rig.set.spectralMultiBuffer.SetFramesPerSecond(fps);
        rig.set.spectralMultiBuffer.SetDelay(0, 4096);
        spectral.PulseCommandTrigger();
        bool after = false;
        // Runs after the held commit. The count has risen by exactly one by then, so the delay's
        // own commit and the pulse asked for meanwhile are served together.
        spectral.AfterCommits([&] {
            after = true;
            EXPECT_EQ(rig.dsp.Commits(Layout::SpectralFamily), before + 1);
        });
        EXPECT_TRUE(sleeps.Taken().empty());
        EXPECT_EQ(sleeps.Timers(), std::vector<int>{fps == 10.0f ? 200 : 500});
        // Up to here nothing has been committed: the pulse was accepted but is waiting for the
        // timer.
        EXPECT_EQ(rig.dsp.Commits(Layout::SpectralFamily), before);
        EXPECT_TRUE(spectral.CommitsHeld());
        // The timer is served by the event pump, so the hold cannot end until events are processed
        // here.
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return after; }));
        EXPECT_FALSE(spectral.CommitsHeld());
        EXPECT_EQ(rig.dsp.Committed(Layout::SpectralFamily, 0, 0, S::Delay), 4096u);
        // Without a hold, commits go at once.
        spectral.PulseCommandTrigger();
        EXPECT_EQ(rig.dsp.Commits(Layout::SpectralFamily), before + 2);
    }
}

// A hold that ends later stays when a shorter one is asked for.
TEST(DspModules, AShorterHoldKeepsTheLongerOne)
{
    // Two delays are set during one hold. At 2 frames per second the first asks for 1000 ms; at 20
    // the second asks for just 100 ms, which would end sooner.
    DspRig rig;
    TestSupport::RecordedSleeps sleeps;
    auto& buffer = rig.set.spectralMultiBuffer;
    buffer.SetFramesPerSecond(2.0f);
    buffer.SetDelay(0, 100);
    buffer.SetFramesPerSecond(20.0f);
    buffer.SetDelay(1, 200);
    // A single timer of 1000 ms shows that the second delay neither shortened the hold nor started
    // a timer of its own.
    EXPECT_EQ(sleeps.Timers(), std::vector<int>{1000});
    const auto before = rig.dsp.Commits(Layout::SpectralFamily);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.set.spectral.CommitsHeld(); }));
    // One commit at the end covers both delays, including the value of 200 that was set while the
    // hold was running.
    EXPECT_EQ(rig.dsp.Commits(Layout::SpectralFamily), before + 1);
    EXPECT_EQ(rig.dsp.Committed(Layout::SpectralFamily, 1, 0, S::Delay), 200u);
}

TEST(DspModules, VersionTextsGroupTheDigits)
{
    // The project version is split by hex digits into groups of two, three and three. The
    // sub-version puts the lower 16 bits first: 0x04030201 has the lower half 02 01 and the upper
    // half 04 03, giving v2.1.4.3. Four different bytes make a mix-up in their order visible.
    DspRig rig({.projectVersion = 0x01002003, .subVersion = 0x04030201});
    EXPECT_EQ(rig.set.projectInfo.VersionText(), "01_002_003");
    EXPECT_EQ(rig.set.projectInfo.SubVersionText(), "v2.1.4.3");
}

TEST(DspModules, OverflowOptionRaisesTheFlags)
{
    // The run without the option makes sure that the flag comes from the option and is not raised
    // by default.
    for (bool fault : {false, true}) {
        // Both branches spell out the vector type because the conditional operator cannot take
        // bare braced lists.
        SorvaDsp rig(fault ? std::vector<std::string>{"dspoverflow"} : std::vector<std::string>{});
        EXPECT_EQ(rig.set->overflow.ReadFlags(0), fault ? 1u : 0u);
    }
}

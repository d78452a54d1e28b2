/*
 * Runs the engine against simulated boards and checks what it finds and sets up there: core
 * counts, channel groups, packetizer streams, data counts and the order of register writes. A test
 * passes Configure a function that edits the firmware profile; the rig installs that profile
 * before it creates the engine, then opens and configures the board. Results are read back from
 * the engine's channel lists, the messages the window recorded, or the simulated board itself. FFT
 * commits arrive later from a timer, so tests that look at them call Settle first.
 */
#include "dsp/DspLayout.h"
#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedBoard.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/PacketizerModel.h"
#include "support/FileSystem.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "tests/engine/RecordingWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

namespace {

using namespace Corvane;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;
using Profile = Sim::DspFirmwareModel::Profile;

// The checkout the tests were built from.
const std::filesystem::path kSourceRoot = LUMO_SOURCE_DIR;

using Window = TestSupport::RecordingWindow;

// One simulated Tarvo-Sorva board whose DSP firmware carries `profile`, opened and configured
// by the engine as the window does it.
class DiscoveryRig : public ::testing::Test
{
protected:
    // The order of the members matters, as they are destroyed in reverse: the environment
    // variables point into the scratch folder, and the engine holds pointers to the window. The
    // redirected folders also keep a test away from the user's own settings.
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    std::unique_ptr<Sim::SimulatedBoard> second; // a default board beside the first, when asked
    Window window;
    std::unique_ptr<LumoDspManager> engine;

    // With secondBoard a default board is built and given target 1, but its provider stays
    // disabled and only the first target is enabled. A test that wants it to run must enable both
    // and open again.
    void Configure(const std::function<void(Profile&)>& change = {}, bool secondBoard = false)
    {
        sim = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, 0, {});
        if (secondBoard)
            second = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, 1, {});
        auto* dsp = sim->Find<Sim::DspFirmwareModel>();
        // The change works on a copy of the current profile, so a test names only the fields it
        // cares about. An empty function leaves the default firmware.
        Profile profile = dsp->CurrentProfile();
        if (change)
            change(profile);
        dsp->SetProfile(profile);
        engine = std::make_unique<LumoDspManager>(&window, &window);
        engine->Init();
        engine->ProviderSettings().DestinationDirectory = scratch.Path();
        engine->ManagerSettings().DRC_Targets_Enabled = {1};
        if (secondBoard) {
            engine->ManagerSettings().DRC_Targets = {0, 1};
            engine->Provider(1)->SetTarget(1);
        }
        // The provider is enabled before Open, and Configure follows Open; the tests rely on
        // discovery being complete after this sequence.
        engine->Provider(0)->SetEnabled(true);
        engine->Open();
        engine->Configure();
        TestSupport::PumpFor(std::chrono::milliseconds(20));
    }
    // Ends the engine while the window, the boards and the clock it works with still exist.
    ~DiscoveryRig() override { engine.reset(); }

    Tarvo_Sorva_Drc& Module(unsigned board = 0) { return engine->Provider(board)->SorvaModule(); }
    // The FFT's commits come from a timer once its delay has settled.
    void Settle()
    {
        // A timeout here is a fatal failure of Settle only; the calling test continues after it.
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return !Module().DspModuleSet().spectral.CommitsHeld(); }));
    }
    IOvraPacketizer& Packetizer(unsigned board = 0)
    {
        return Module(board).Board().OvraPacketizer();
    }
    bool Said(const std::string& text) const
    {
        // The whole message must match, so a count of 8 is not satisfied by a line that says 80.
        return std::find(window.messages.begin(), window.messages.end(), "[0]-> " + text) !=
               window.messages.end();
    }
    // The group of each channel, in channel order.
    std::vector<int> Groups()
    {
        std::vector<int> groups;
        for (int i = 0; i < engine->DdcChannels().Count(); ++i)
            groups.push_back(engine->DdcChannels().Wrapper(i).ChannelizerIndex());
        return groups;
    }
    // The number of channelizers each channel carries. In the default layout the first channel of
    // a group has one and the others none.
    std::vector<std::size_t> Channelizers()
    {
        std::vector<std::size_t> counts;
        for (int i = 0; i < engine->DdcChannels().Count(); ++i)
            counts.push_back(engine->DdcChannels().Wrapper(i).ChannelizerCount());
        return counts;
    }
};

TEST_F(DiscoveryRig, DefaultFirmwareGivesEveryKindOfCore)
{
    Configure();
    // Eight channels in two groups of four; channels 0 and 4 open their groups and carry the
    // channelizers.
    EXPECT_EQ(Groups(), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(Channelizers(), (std::vector<std::size_t>{1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(engine->DdcChannels().Wrapper(7).CoreIndex(), 7u);
    EXPECT_EQ(engine->DdcChannels().Wrapper(7).DdcInfo().Frequency, 70.0f);
    EXPECT_EQ(engine->FftChannels().Count(), 1);
    EXPECT_EQ(engine->PowerMeters().Count(), 2);
    EXPECT_EQ(engine->OverflowMonitors().Count(), 1);
    EXPECT_EQ(engine->OverflowMonitors().Monitor(0)->DisplayName(), "DDC[0][0]");
    EXPECT_EQ(engine->ToneGenerators().Count(), 1);
    EXPECT_EQ(engine->ToneGenerators().Generator(0)->Name(), "Module[0]0");
    EXPECT_EQ(Module().DdcChannelCount(), 8u);
    EXPECT_EQ(Module().FftCoreCount(), 1u);
    for (const char* line :
         {"Number of DDC Cores : 8", "Number of FFT Cores : 1", "Number of Power Meter Cores : 2",
          "Number of Overflow Cores : 1", "Number of Tone Generator Cores : 1"})
        EXPECT_TRUE(Said(line)) << line;
}

TEST_F(DiscoveryRig, DdcChannelsAreCappedAtTwoHundred)
{
    Configure([](Profile& p) {
        // 20 groups of 16 would be 320 channels, so the cap of 200 falls inside a group. The last
        // channel, 199, is in group 199 / 16 = 12, and that group starts at 12 * 16 = 192, where a
        // channelizer is expected. Group 12 thus keeps 8 of its 16 channels.
        p.ddcGroups = 20;
        p.ddcChannelsPerGroup = 16;
    });
    EXPECT_TRUE(Said("Core count is more than MAX. Defaulted to MAX"));
    EXPECT_TRUE(Said("Number of DDC Cores : 200"));
    ASSERT_EQ(engine->DdcChannels().Count(), 200);
    EXPECT_EQ(Groups().back(), 12);
    EXPECT_EQ(Channelizers()[192], 1u);
    // Channels beyond the eight default records take the last one.
    EXPECT_EQ(engine->DdcChannels().Wrapper(199).DdcInfo().ModFrequency, 5.0f);
}

TEST_F(DiscoveryRig, NoChannelsPerGroupGivesOneChannelPerGroup)
{
    // A count of 0 is taken as 1, so three groups give three channels, each the first of its group
    // with a channelizer.
    Configure([](Profile& p) {
        p.ddcGroups = 3;
        p.ddcChannelsPerGroup = 0;
    });
    EXPECT_EQ(Groups(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Channelizers(), (std::vector<std::size_t>{1, 1, 1}));
}

TEST_F(DiscoveryRig, FirmwareWithoutDdcOrFftSaysSo)
{
    Configure([](Profile& p) {
        p.ddc = false;
        p.fftCores = 0;
    });
    EXPECT_TRUE(Said("No DDC Cores."));
    EXPECT_TRUE(Said("No FFT Cores."));
    // The queries must also cope with empty lists: the device count is 0 and the source name
    // empty.
    EXPECT_EQ(engine->DdcChannels().Count(), 0);
    EXPECT_EQ(engine->FftChannels().Count(), 0);
    EXPECT_EQ(engine->DeviceCount(0), 0);
    EXPECT_EQ(engine->SourceName(0), "");
}

// Streams 2 + 2i and 3 + 2i of `cores` FFT cores carry their spectra and peaks.
void ExpectSpectrumRouting(IOvraPacketizer& pk, std::uint32_t cores)
{
    // Two streams per core follow streams 0 and 1. For two cores that makes 6: streams 2 and 4
    // carry spectra with ids 0x40 and 0x42, streams 3 and 5 carry peaks with ids 0x41 and 0x43.
    // The two kinds differ in packet size.
    EXPECT_EQ(pk.StreamCount(), 2 * cores + 2);
    EXPECT_TRUE(pk.ForcedPacketSizeEnable(0));
    EXPECT_TRUE(pk.ForcedPacketSizeEnable(1));
    for (std::uint32_t s = 2; s < 2 * cores + 2; ++s) {
        const bool spectrum = s % 2 == 0;
        EXPECT_EQ(pk.PeripheralId(s), 0x40 + s - 2) << s;
        EXPECT_EQ(pk.PacketSize(s), spectrum ? 0x4040u : 0x208u) << s;
        EXPECT_TRUE(pk.ForcedPacketSizeEnable(s)) << s;
    }
}

TEST_F(DiscoveryRig, TwoFftCoresRouteTheirSpectrumStreams)
{
    Configure([](Profile& p) { p.fftCores = 2; });
    EXPECT_EQ(engine->FftChannels().Count(), 2);
    ExpectSpectrumRouting(Packetizer(), 2);
}

// The reset of every Open clears the packetizer: each Open routes the spectrum streams again,
// also on a board enabled after the cores were discovered.
TEST_F(DiscoveryRig, EveryOpenRoutesTheSpectrumStreams)
{
    // The profile change reaches the first board only; the second keeps the default firmware with
    // one FFT core. That is why the routing below is checked for two cores on board 0 and one on
    // board 1.
    Configure([](Profile& p) { p.fftCores = 2; }, true);
    engine->ManagerSettings().DRC_Targets_Enabled = {1, 1};
    engine->Provider(1)->SetEnabled(true);
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        // Closing first makes the Open a real one, with its reset. Two rounds show that the
        // routing does not depend on what an earlier Open left behind.
        engine->Close();
        engine->Open();
        ASSERT_TRUE(Module(0).IsOpen());
        ASSERT_TRUE(Module(1).IsOpen());
        ExpectSpectrumRouting(Packetizer(0), 2);
        ExpectSpectrumRouting(Packetizer(1), 1);
    }
    // The core of the second board does not join the list, although that board is open by now.
    EXPECT_EQ(engine->FftChannels().Count(), 2); // discovery ran once
}

TEST_F(DiscoveryRig, NewerFirmwareRoutesItsOwnStreams)
{
    Configure([](Profile& p) {
        p.fftCores = 2;
        p.subVersion = 0x00000501;
    });
    auto& pk = Packetizer();
    // Six is also what the engine's own routing would give for two cores, so the count alone
    // proves nothing. The checks after it do: stream 2 has no forced size, and stream 3 lacks the
    // id 0x41 it would have been given.
    EXPECT_EQ(pk.StreamCount(), 6u);
    EXPECT_FALSE(pk.ForcedPacketSizeEnable(2));
    EXPECT_NE(pk.PeripheralId(3), 0x41u);
}

TEST_F(DiscoveryRig, FourFftCoresExceedThePacketizer)
{
    Configure([](Profile& p) { p.fftCores = 4; });
    EXPECT_EQ(engine->FftChannels().Count(), 4);
    auto& pk = Packetizer();
    const std::uint32_t count = pk.StreamCount();
    // Four cores would need 2 * 4 + 2 = 10 streams, more than the packetizer offers. The streams
    // that do exist must still be routed by the usual rule.
    EXPECT_LT(count, 10u);
    for (std::uint32_t s = 2; s < count; ++s)
        EXPECT_EQ(pk.PeripheralId(s), 0x40 + s - 2) << s;
}

TEST_F(DiscoveryRig, EveryFurtherToneGeneratorHasItsOwnCore)
{
    Configure([](Profile& p) { p.toneGenerators = 3; });
    auto& tones = engine->ToneGenerators();
    ASSERT_EQ(tones.Count(), 3);
    // Generator 0 is of another type than the further ones, so the loop starts at 1.
    EXPECT_EQ(dynamic_cast<DucToneGeneratorWrapper*>(tones.Generator(0)), nullptr);
    for (int i = 1; i < 3; ++i) {
        EXPECT_NE(dynamic_cast<DucToneGeneratorWrapper*>(tones.Generator(i)), nullptr);
        EXPECT_EQ(tones.Generator(i)->Name(), "Module[0]" + std::to_string(i));
        EXPECT_EQ(tones.Generator(i)->Settings().freq1, 71.0f);
        EXPECT_EQ(tones.Generator(i)->Settings().gain1, 1.0f);
    }
}

TEST_F(DiscoveryRig, PlotDescriptorCountsTheEnabledGroups)
{
    Configure();
    auto& ddc = engine->DdcChannels();
    // Channels 1 and 2 belong to the first group and channel 5 to the second, hence two devices.
    // Sources 0, 1 and 2 show up in the name as ADC0, ADC1 and Test.
    for (int i : {1, 2, 5})
        ddc.Wrapper(i).DdcInfo().Enable = true;
    ddc.Wrapper(5).DdcInfo().Source = 1;
    ddc.Wrapper(2).DdcInfo().Source = 2; // the test source
    // Three streams of two groups, each stream its I and Q.
    EXPECT_EQ(engine->DeviceCount(0), 2);
    EXPECT_EQ(engine->ChannelCount(0), 6);
    EXPECT_EQ(engine->DeviceCount(1), 0);
    EXPECT_EQ(engine->ChannelizerWrapperCount(), 0);
    EXPECT_EQ(engine->SourceName(0), " DDC1<= ADC0,  DDC2<= Test,  DDC5<= ADC1, ");
    // Bypassed, each enabled channel sends a stream of its own.
    ddc.SetBypassDdc(1);
    EXPECT_EQ(engine->DecimationFactor(0), 1.0f);
    EXPECT_EQ(engine->DeviceCount(0), 3);
    EXPECT_EQ(engine->ChannelCount(0), 3);
}

TEST_F(DiscoveryRig, ExpectedDataCount)
{
    Configure();
    auto& ddc = engine->DdcChannels();
    engine->ProviderSettings().SampleRate = 1800.0f;
    ddc.Wrapper(0).DdcInfo().Enable = true;
    ddc.Wrapper(3).DdcInfo().Enable = true;
    ddc.SetBypassDdc(1);
    // 1800 million a second times two channels and two seconds is 7.2 billion. That is beyond 32
    // bits, so the count has to be computed in 64.
    EXPECT_EQ(engine->ExpectedDataCount(2.0f), 7'200'000'000u);
    // Without an enabled target nothing streams: no division by zero.
    ddc.SetBypassDdc(0);
    engine->ManagerSettings().DRC_Targets_Enabled = {0};
    EXPECT_EQ(engine->ExpectedDataCount(2.0f), 0u);
}

// Each enabled channel adds the rate its filter leaves; any non-zero entry enables a target.
TEST_F(DiscoveryRig, ExpectedDataCountFollowsTheFilters)
{
    Configure();
    // The working directory belongs to the whole process, so the old one is kept and put back.
    const std::string previous = CurrentDirectory();
    // The default filter file lies at "../../Config" from here.
    ASSERT_EQ(ChangeDirectory((kSourceRoot / "tests" / "engine").string()), 0);
    auto& ddc = engine->DdcChannels();
    engine->ProviderSettings().SampleRate = 1800.0f;
    ddc.Wrapper(0).DdcInfo().Enable = true;
    ddc.Wrapper(3).DdcInfo().Enable = true;
    engine->ManagerSettings().DRC_Targets_Enabled = {2};
    // Taken while the directory is changed, because the filter file is found by a relative path.
    const std::uint64_t count = engine->ExpectedDataCount(2.0f);
    ChangeDirectory(previous);
    EXPECT_EQ(ddc.Wrapper(3).DecimationFactor(), 64.0f);
    EXPECT_EQ(Module().IsIQEnabled(), true);
    EXPECT_EQ(Module().SampleWidth(), 16u);
    // 1800 million divided by the decimation of 64 leaves 28,125,000 a second; the three factors
    // of two bring that to 225,000,000.
    EXPECT_EQ(count, 2u * 28'125'000u * 2u * 2u);
}

TEST_F(DiscoveryRig, FftSourcesListTheDdcChannelsFirst)
{
    Configure([](Profile& p) { p.fftCores = 2; });
    const auto names = engine->FftSourceNames(0);
    // Guards names[8], the first entry after the eight DDC channels.
    ASSERT_GT(names.size(), 8u);
    EXPECT_EQ(names[0], "DDC[0]");
    EXPECT_EQ(names[7], "DDC[7]");
    EXPECT_EQ(names[8], AppConstants::AdcSourceNames().front());
}

// The FFT reading a DDC channel takes its decimation from the channel's filter file; a factor
// the register cannot hold is refused there, and one beyond an int is cut to the largest.
TEST_F(DiscoveryRig, DdcFftSourceTakesTheChannelsCheckedDecimation)
{
    Configure();
    auto& ddc = engine->DdcChannels();
    auto& fft = engine->FftChannels();
    ASSERT_GT(ddc.Count(), 2);
    ASSERT_GT(fft.Count(), 0);
    std::vector<std::string> lines;
    // Collects the status lines, through which a refused factor is reported.
    ddc.SetStatusSink([&lines](const std::string& line) { lines.push_back(line); });
    // 4294967040 is 2^32 - 256, the largest float below 2^32: it still fits the register, but not
    // an int, so it is cut to 2147483647 without a message. The two refused factors fall back to
    // 1, each with one line.
    const struct
    {
        const char* factor;
        int decimation;
        const char* line; // empty: none
    } cases[] = {
        {"16", 16, ""},
        {"4294967040", std::numeric_limits<int>::max(), ""},
        {"-3", 1, "DecimationFactor=-3 is below 1; default 1 used"},
        {"1e20", 1, "DecimationFactor=1e+20 exceeds the 32-bit register; default 1 used"},
    };
    // Source 2 is the third DDC channel, as the DDC channels come first in the source list. The
    // filter file is therefore set on Wrapper(2).
    fft.Cached().Source = 2;
    for (const auto& k : cases) {
        const auto file = scratch / "filter.ini";
        // The file is rewritten in place for each case and closed at the end of the statement,
        // before the engine reads it.
        std::ofstream(file, std::ios::trunc) << "DecimationFactor=" << k.factor << "\n";
        ddc.Wrapper(2).DdcInfo().File = file;
        // Drops the lines of the case before, so that the count below belongs to this factor
        // alone.
        lines.clear();
        engine->SelectDdcFftSource(0);
        EXPECT_EQ(fft.Channel(0).SourceDecimation(), k.decimation) << k.factor;
        // Counting shows that a refusal is said exactly once, and that an accepted factor causes
        // no line.
        const auto refused = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.find("DecimationFactor") != std::string::npos;
        });
        EXPECT_EQ(refused, *k.line ? 1 : 0) << k.factor;
        if (*k.line) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&k](const auto& line) {
                return line.find(k.line) != std::string::npos;
            })) << k.factor;
        }
    }
}

// The rate hand-off resets every core, tunes, commits, and applies the FFT last.
TEST_F(DiscoveryRig, UpdateRatesRunsTheStartSequenceInOrder)
{
    Configure();
    // Forgets the accesses made by Configure, so the record starts with the hand-off.
    sim->ClearAccesses();
    sim->RecordAccesses(true);
    engine->UpdateRates(0);
    // The FFT's commit comes from a timer; without this wait the last run could be absent from the
    // record.
    Settle();
    using L = DspLayout;
    // Neighbouring writes to the same family are folded into one run, which keeps the order of the
    // steps but not the number of registers each writes.
    std::vector<std::pair<int, std::uint32_t>> runs; // family, its last register written
    // Keeps only writes that fall in the core windows; reads and accesses elsewhere on the board
    // would break up the runs.
    for (const auto& a : sim->Accesses()) {
        if (!a.write || a.region != Sim::SimulatedBoard::Second || a.index < L::WindowOffset(0) ||
            a.index >= L::WindowOffset(L::Windows))
            continue;
        // The windows are equally long, so dividing the distance from the first one gives the
        // family. The register is then the distance from that family's own window.
        const int family = static_cast<int>((a.index - L::WindowOffset(0)) / L::WindowWords);
        const std::uint32_t reg = a.index - L::WindowOffset(static_cast<std::uint32_t>(family));
        // A new run begins when the family changes; otherwise the write only replaces the run's
        // last register.
        if (runs.empty() || runs.back().first != family)
            runs.emplace_back(family, reg);
        runs.back().second = reg;
    }
    // Resets of DDC, common and FFT cores; tuning; tone generators and power meters; the commit
    // of the DDC, then of the common cores; the FFT last.
    std::string families;
    for (auto [f, r] : runs)
        families += std::to_string(f);
    // Read by digit, 2 is the DDC, 1 the common cores and 4 the FFT: resets 2, 1, 4, tuning 2,
    // tone generators and power meters 1, commits 2 and 1, then the FFT's 4. Fatal, because the
    // checks below index up to run 7.
    ASSERT_EQ(families, "21421214");
    // Runs 0, 5, 6 and 7 must end with the trigger: the registers written before it in the same
    // run are in place when the command goes out.
    EXPECT_EQ(runs[0].second, L::CommandTrigger);
    EXPECT_EQ(runs[5].second, L::CommandTrigger);
    EXPECT_EQ(runs[6].second, L::CommandTrigger);
    EXPECT_EQ(runs[7].second, L::CommandTrigger);
}

// The reset clears every framer's stream id; the hand-off gives each FFT core its own again,
// committed, so spectra leave the enabled cores from the stream start on.
TEST_F(DiscoveryRig, UpdateRatesLetsTheEnabledFftCoresStream)
{
    Configure([](Profile& p) { p.fftCores = 2; });
    auto& fft = engine->FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    // One core is on and one off, so a hand-off that gave both the same setting would fail one of
    // the two checks.
    fft.Channel(1).Settings().Enable = false;
    fft.Cached().Enable = false; // each core keeps its own setting
    auto* dsp = sim->Find<Sim::DspFirmwareModel>();
    using S = DspLayout::Spectral;
    // The second round begins with a reset of cores already set up, so the ids must be restored by
    // each hand-off, not just the first.
    for (int run = 0; run < 2; ++run) {
        engine->UpdateRates(0);
        Settle();
        // Reads the committed value, so a register that was written but not committed fails here.
        EXPECT_EQ(dsp->Committed(DspLayout::SpectralFamily, 0, 0, S::FramerStreamId), 0x10400u);
        EXPECT_EQ(dsp->Committed(DspLayout::SpectralFamily, 1, 0, S::FramerStreamId), 0x80000401u);
    }
}

} // namespace

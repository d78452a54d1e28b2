#include "board/stream/PacketizerLayout.h"
#include "dsp/CommonChannels.h"
#include "dsp/FftChannelMath.h"
#include "dsp/SampleFormat.h"
#include "tests/common/RecordedSleeps.h"
#include "tests/dsp/DspRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <vector>

namespace {

using DspTest::DspRig;
using DspTest::Layout;
using P = Corvane::PacketizerLayout;
using S = Layout::Spectral;
using D = Layout::Ddc;

constexpr std::uint32_t kAllStreams = 0x3F;

std::uint32_t Tag(const std::vector<std::uint32_t>& packet)
{
    return P::Id.Get(packet.at(0));
}

// The bin holding the largest value of a spectrum packet.
std::uint32_t PeakBin(const std::vector<std::uint32_t>& packet)
{
    const auto bins = packet.begin() + P::HeaderWords + S::SpectrumHeaderWords;
    return static_cast<std::uint32_t>(std::max_element(bins, packet.end()) - bins);
}

std::uint32_t ExpectedBin(double toneHz, double rateHz)
{
    return static_cast<std::uint32_t>(std::lround(toneHz / rateHz * S::Points));
}

// FFT core `core` reading ADC input `input`, its framer enabled, in `mode`.
void SetUpFft(DspRig& rig, unsigned core, int input, unsigned mode, unsigned decimation = 0)
{
    auto& s = rig.set;
    s.spectralPeripheral.SetSourceCodes(
        {std::int32_t{S::AdcSource(0)}, std::int32_t{S::AdcSource(1)}});
    s.spectralPeripheral.SetSource(core, input);
    s.spectralPeripheral.SetBypassWindowing(core, true);
    s.spectralPostProc.SetTriggerMode(core, mode);
    s.spectralPostProc.SetFrameDecimation(core, decimation);
    s.spectralFramer.SetStreamId(core, D::StreamEnabled, S::FirstStream + core);
    s.spectral.PulseCommandTrigger();
}

} // namespace

// The window selects a source and reads at once, with no commit between.
TEST(DspFirmwareData, PowerMeterReadsTheSourceJustSelected)
{
    DspRig rig;
    TestSupport::RecordedSleeps sleeps;
    PowerMeterWrapper meter(rig.set.powerMeter, "Module[0]", 0);
    rig.dsp.SetSignal(0, {{70e6, 0.1}});
    rig.dsp.SetSignal(1, {{40e6, 1.0}});
    const double quiet = meter.ReadPowerDb(0);
    const double loud = meter.ReadPowerDb(1);
    EXPECT_NEAR(quiet, 20 * std::log10(0.1) - 3.0103, 0.01);
    EXPECT_NEAR(loud, -3.0103, 0.01);
    rig.dsp.SetSignal(0, {{70e6, 0.5}});
    EXPECT_GT(meter.ReadPowerDb(0), quiet + 10);
    EXPECT_EQ(rig.dsp.Commits(Layout::CommonFamily), 0u);
    EXPECT_EQ(sleeps.Taken(), (std::vector<int>{10, 10, 10}));
    // A core the firmware lacks reads nothing.
    EXPECT_EQ(rig.set.powerMeter.ReadPowerDb(2), -std::numeric_limits<double>::infinity());
}

TEST(DspFirmwareData, PowerWordConvertsToDb)
{
    std::vector<std::uint32_t> memory(Layout::Base + Layout::Words, 0);
    Corvane::AddressingSpace plain(memory.data());
    Corvane::LumoDspMemoryExtension windows(plain);
    Corvane::LumoDspModuleSet set(windows);
    TestSupport::RecordedSleeps sleeps;
    const std::uint32_t word =
        Layout::WindowOffset(Layout::CommonFamily) + Layout::Common::PowerData;
    memory[word] = 1;
    EXPECT_NEAR(set.powerMeter.ReadPowerDb(0), -92.3296, 1e-9);
    memory[word] = 0x7FFFFFFF;
    EXPECT_NEAR(set.powerMeter.ReadPowerDb(0), 0.9897, 1e-4);
    memory[word] = 0;
    EXPECT_EQ(set.powerMeter.ReadPowerDb(0), -std::numeric_limits<double>::infinity());
}

TEST(DspFirmwareData, OverflowFlagsComeFromTheFault)
{
    DspRig rig;
    EXPECT_EQ(rig.set.overflow.ReadFlags(0), 0u);
    rig.dsp.SetOverflowFlags(0x1A5);
    EXPECT_EQ(rig.set.overflow.ReadFlags(0), 0xA5u);
    EXPECT_EQ(rig.set.overflow.ReadFlags(1), 0u); // one monitor only
}

TEST(DspFirmwareData, SingleTriggerSendsOneSpectrumWithThePeakInTheToneBin)
{
    DspRig rig;
    rig.dsp.SetSignal(0, {{70e6, 0.5}});
    SetUpFft(rig, 0, 0, S::TriggerSingle);
    rig.RunInput(kAllStreams);
    EXPECT_TRUE(rig.NextPacket().empty());

    rig.set.spectralPostProc.SetSingleTrigger(0, 1);
    const auto spectrum = rig.NextPacket();
    ASSERT_EQ(spectrum.size(), P::HeaderWords + S::SpectrumPayload);
    EXPECT_EQ(Tag(spectrum), 0x40u);
    EXPECT_EQ(P::Size.Get(spectrum[0]), spectrum.size());
    EXPECT_EQ(spectrum[P::HeaderWords], 0x10400u); // the framer's stream id
    const double rate = 2.5e8;                     // 1 GHz halved twice
    EXPECT_EQ(PeakBin(spectrum), ExpectedBin(70e6, rate));

    const auto peaks = rig.NextPacket();
    ASSERT_EQ(peaks.size(), P::HeaderWords + S::AuxiliaryPayload);
    EXPECT_EQ(Tag(peaks), 0x41u);
    EXPECT_EQ(peaks[P::HeaderWords + 2], ExpectedBin(70e6, rate));
    EXPECT_TRUE(rig.NextPacket().empty());
    EXPECT_EQ(rig.dsp.SpectraSent(0), 1u);
}

// The FFT's codes: a DDC channel's number for that channel's input, 1 << (16 + n) for ADC input
// n, 1 << 24 for the test signal (tone generator 0). The DDC's: n for ADC input n, 2 for the test
// signal.
TEST(DspFirmwareData, SourceCodesSelectTheirInputs)
{
    DspRig rig;
    auto& s = rig.set;
    rig.dsp.SetSignal(0, {{70e6, 0.5}});
    rig.dsp.SetSignal(1, {{40e6, 0.5}});
    s.toneGenerator.SetFrequency1(0, 20.0, 1000.0); // the sample clock is 1 GHz
    s.toneGenerator.SetGain1(0, 0.5);
    s.common.PulseCommandTrigger();
    // The channels of a channelizer group (four here) share the input their first one selects:
    // the source words of the others select nothing.
    const std::pair<unsigned, unsigned> ddcSources[] = {
        {0, 1}, {2, 2}, {3, 0}, {4, D::TestSource}, {6, 0}};
    for (const auto& [channel, source] : ddcSources)
        s.ddcPeripheral.SetSource(channel, source);
    s.ddc.PulseCommandTrigger();

    const struct
    {
        const char* name;
        std::uint32_t code;
        double hz; // 0: silence
    } cases[] = {
        {"adc 0", S::AdcSource(0), 70e6},
        {"adc 1", S::AdcSource(1), 40e6},
        {"test signal", S::TestSource, 20e6},
        {"ddc 0 reads adc 1", 0, 40e6},
        {"ddc 2 reads its group's adc 1", 2, 40e6},
        {"ddc 3 reads its group's adc 1", 3, 40e6},
        {"ddc 4 reads the test signal", 4, 20e6},
        {"ddc 6 reads its group's test signal", 6, 20e6},
        {"no adc 2 on this board", S::AdcSource(2), 0},
        {"no such ddc channel", 8, 0},
    };
    std::vector<std::int32_t> codes;
    for (const auto& k : cases)
        codes.push_back(static_cast<std::int32_t>(k.code));
    s.spectralPeripheral.SetSourceCodes(codes);
    s.spectralPeripheral.SetBypassWindowing(0, true);
    for (int i = 0; const auto& k : cases) {
        s.spectralPeripheral.SetSource(0, i++);
        s.spectral.PulseCommandTrigger();
        const auto payload = rig.dsp.SpectrumPayload(0);
        const auto bins = payload.begin() + S::SpectrumHeaderWords;
        const auto peak = std::max_element(bins, payload.end());
        if (k.hz == 0) {
            EXPECT_EQ(*peak, 0u) << k.name;
        } else {
            EXPECT_EQ(peak - bins, ExpectedBin(k.hz, 2.5e8)) << k.name;
        }
    }

    // A DDC channel on the test signal, tuned onto it: a steady I near half scale and Q near 0.
    s.ddcPeripheral.SetDecimation(4, 8);
    s.ddcTuner.SetFrequency(4, 20.0, 1000.0);
    s.ddcFramer.SetStreamId(4, D::StreamEnabled, D::FirstStream + 4);
    s.ddcFramer.SetEnable(4, true);
    s.ddc.PulseCommandTrigger();
    rig.RunInput(0x1);
    // A packet falls due once its last sample is taken.
    rig.now += 1'000'000;
    const auto packet = rig.NextPacket();
    ASSERT_FALSE(packet.empty());
    const std::uint32_t sample = packet[P::HeaderWords + D::VitaHeaderWords + 101];
    EXPECT_NEAR(static_cast<std::int16_t>(sample & 0xFFFF), 16383, 2);
    EXPECT_NEAR(static_cast<std::int16_t>(sample >> 16), 0, 2);
}

TEST(DspFirmwareData, ContinuousModeDropsTheDecimatedFrames)
{
    DspRig rig({.fftCores = 2});
    rig.dsp.SetSignal(1, {{40e6, 0.25}});
    rig.sampleClockHz = 2.5e8;
    SetUpFft(rig, 1, 1, S::TriggerContinuous, 762);
    rig.RunInput(kAllStreams);
    EXPECT_TRUE(rig.NextPacket().empty());
    const std::int64_t frameNs = std::llround(763.0 * S::Points / 2.5e8 * 1e9);
    for (int n = 0; n < 3; ++n) {
        rig.now += frameNs;
        const auto spectrum = rig.NextPacket();
        ASSERT_FALSE(spectrum.empty()) << n;
        EXPECT_EQ(Tag(spectrum), 0x42u);
        EXPECT_EQ(spectrum[1], std::uint32_t(n)); // sequence number of its stream
        EXPECT_EQ(PeakBin(spectrum), ExpectedBin(40e6, 2.5e8));
        EXPECT_EQ(Tag(rig.NextPacket()), 0x43u);
        EXPECT_TRUE(rig.NextPacket().empty());
    }
    // A disabled stream id stops the spectra; a windowed spectrum keeps its peak.
    rig.set.spectralFramer.SetStreamId(1, D::StreamDisabled, S::FirstStream + 1);
    rig.set.spectral.PulseCommandTrigger();
    rig.now += 10 * frameNs;
    EXPECT_TRUE(rig.NextPacket().empty());
}

TEST(DspFirmwareData, WindowMemoryShapesTheSpectrum)
{
    DspRig rig;
    rig.dsp.SetSignal(0, {{70e6, 0.5}});
    SetUpFft(rig, 0, 0, S::TriggerSingle);
    std::vector<std::int32_t> hann(S::Points);
    for (std::uint32_t n = 0; n < S::Points; ++n)
        hann[n] = static_cast<std::int32_t>(
            std::lround(32767 * 0.5 * (1 - std::cos(2 * M_PI * n / S::Points))));
    rig.set.spectralPeripheral.SetBypassWindowing(0, false);
    rig.set.spectralWindowing.LoadCoefficients(0, hann);
    rig.set.spectral.PulseCommandTrigger();
    const auto payload = rig.dsp.SpectrumPayload(0);
    const auto bins = payload.begin() + S::SpectrumHeaderWords;
    const std::uint32_t peak = ExpectedBin(70e6, 2.5e8);
    EXPECT_EQ(std::max_element(bins, payload.end()) - bins, peak);
    // Far from the tone the Hann window leaves next to nothing.
    EXPECT_LT(bins[peak + 100], bins[peak] / 10000);
}

TEST(DspFirmwareData, DdcPacketsCarryTheStreamIdsOfTheEnabledChannels)
{
    DspRig rig;
    auto& s = rig.set;
    rig.dsp.SetSignal(0, {{70e6, 0.5}});
    for (unsigned c : {1u, 2u, 3u}) {
        s.ddcPeripheral.SetSource(c, 0);
        s.ddcPeripheral.SetDecimation(c, 8);
        s.ddcTuner.SetFrequency(c, 70.0, 1000.0);
        s.ddcFramer.SetStreamId(c, c == 2 ? D::StreamDisabled : D::StreamEnabled,
                                D::FirstStream + c);
        s.ddcFramer.SetEnable(c, true);
    }
    s.ddc.PulseCommandTrigger();
    rig.RunInput(0x1);
    std::set<std::uint32_t> ids;
    for (int n = 0; n < 6; ++n) {
        // Each packet falls due once its last sample is taken.
        rig.now += 1'000'000;
        const auto packet = rig.NextPacket();
        ASSERT_EQ(packet.size(), P::HeaderWords + D::DefaultPacketWords) << n;
        EXPECT_EQ(Tag(packet), 0x10u);
        const std::uint32_t* vita = packet.data() + P::HeaderWords;
        EXPECT_EQ(vita[0] & 0xFFFFu, D::DefaultPacketWords);
        ids.insert(vita[1]);
        // Tuned onto the tone: a steady I near half scale and Q near 0.
        const std::uint32_t sample = vita[D::VitaHeaderWords + 100];
        EXPECT_NEAR(static_cast<std::int16_t>(sample & 0xFFFF), 16384, 2);
        EXPECT_NEAR(static_cast<std::int16_t>(sample >> 16), 0, 2);
    }
    EXPECT_EQ(ids, (std::set<std::uint32_t>{1u << 16 | 513, 1u << 16 | 515}));
    EXPECT_EQ(rig.dsp.DdcPacketsSent(2), 0u);
}

namespace {

// The frequency a DDC packet's samples turn at, at the channel's output rate.
double TurnHz(const std::vector<std::uint32_t>& packet, double outRateHz)
{
    const std::uint32_t* vita = packet.data() + P::HeaderWords;
    const std::size_t samples =
        packet.size() - P::HeaderWords - D::VitaHeaderWords - D::VitaTrailerWords;
    const auto sample = [&](std::size_t m) {
        const std::uint32_t w = vita[D::VitaHeaderWords + m];
        return std::complex<double>(static_cast<std::int16_t>(w & 0xFFFFu),
                                    static_cast<std::int16_t>(w >> 16));
    };
    std::complex<double> turn = 0;
    for (std::size_t m = 0; m + 1 < samples; ++m)
        turn += sample(m + 1) * std::conj(sample(m));
    return std::arg(turn) / (2 * std::numbers::pi) * outRateHz;
}

} // namespace

// A channel with its spectrum inversion on sends the mirror image of its band: a tone 0.5 MHz
// above its tune comes out 0.5 MHz below it; the inversion is each channel's own, and one
// switched on while the channel sends turns its next packets over.
TEST(DspFirmwareData, SpectrumInversionMirrorsAChannelsBand)
{
    DspRig rig;
    auto& s = rig.set;
    rig.dsp.SetSignal(0, {{70.5e6, 0.5}});
    for (unsigned c : {0u, 1u}) {
        s.ddcPeripheral.SetSource(c, 0);
        s.ddcPeripheral.SetSpectrumInversion(c, c == 0);
        s.ddcPeripheral.SetDecimation(c, 8);
        s.ddcTuner.SetFrequency(c, 70.0, 1000.0);
        s.ddcFramer.SetStreamId(c, D::StreamEnabled, D::FirstStream + c);
        s.ddcFramer.SetEnable(c, true);
    }
    s.ddc.PulseCommandTrigger();
    rig.RunInput(0x1);
    const double outRate = 1e9 / 8;
    // The next packet of each channel, by core.
    const auto nextOfEach = [&] {
        std::map<std::uint32_t, double> hz;
        for (int n = 0; n < 20 && hz.size() < 2; ++n, rig.now += 1'000'000) {
            const auto packet = rig.NextPacket();
            if (packet.empty())
                continue;
            const std::uint32_t core = (packet[P::HeaderWords + 1] & 0xFFFFu) - D::FirstStream;
            hz.emplace(core, TurnHz(packet, outRate));
        }
        return hz;
    };
    auto hz = nextOfEach();
    ASSERT_EQ(hz.size(), 2u);
    EXPECT_NEAR(hz[0], -0.5e6, 1e3) << "inverted";
    EXPECT_NEAR(hz[1], 0.5e6, 1e3) << "not inverted";

    s.ddcPeripheral.SetSpectrumInversion(1, true);
    s.ddc.PulseCommandTrigger();
    hz = nextOfEach();
    ASSERT_EQ(hz.size(), 2u);
    EXPECT_NEAR(hz[0], -0.5e6, 1e3);
    EXPECT_NEAR(hz[1], -0.5e6, 1e3) << "switched on while sending";
}

TEST(DspFirmwareData, NothingIsSentWhileTheInputEngineIsStopped)
{
    DspRig rig;
    SetUpFft(rig, 0, 0, S::TriggerSingle);
    rig.set.spectralPostProc.SetSingleTrigger(0, 1);
    EXPECT_TRUE(rig.NextPacket().empty());
    rig.RunInput(0x1); // the spectrum streams are off
    EXPECT_TRUE(rig.NextPacket().empty());
}

namespace {

// A board streaming DDC channels 0 and 1 and spectra of FFT core 0, on the test's clock: runs it
// for `seconds` in 1 ms steps, takes the packets due (at most 50 a step, far more than these
// streams make) and, after each DDC packet, does what `after` says (the window's per-packet
// commits). Returns the spectra of core 0.
std::vector<std::vector<std::uint32_t>> RunSpectra(DspRig& rig, double seconds,
                                                   const std::function<void()>& after = {})
{
    std::vector<std::vector<std::uint32_t>> spectra;
    const auto steps = static_cast<int>(seconds * 1000);
    for (int step = 0; step < steps; ++step) {
        rig.now += 1'000'000;
        for (int n = 0; n < 50; ++n) {
            auto packet = rig.NextPacket();
            if (packet.empty())
                break;
            if (Tag(packet) == S::SpectrumTag(0))
                spectra.push_back(std::move(packet));
            else if (Tag(packet) == 0x10 && after)
                after();
        }
    }
    return spectra;
}

// DDC channels 0 and 1 on ADC input 0, decimating by `decimation`, framed or not.
void SetUpDdc(DspRig& rig, unsigned decimation, const FftChannelMath::FrameDescription& frame)
{
    auto& s = rig.set;
    for (unsigned c : {0u, 1u}) {
        s.ddcPeripheral.SetSource(c, 0);
        s.ddcPeripheral.SetDecimation(c, decimation);
        s.ddcTuner.SetFrequency(c, 69.0, rig.sampleClockHz / 1e6);
        s.ddcFramer.SetFrameMode(c, frame.mode != 0, false, true);
        s.ddcFramer.SetFrameSize(c, frame.size);
        s.ddcFramer.SetFrameDelay(c, frame.delay);
        s.ddcFramer.SetStreamId(c, D::StreamEnabled, D::FirstStream + c);
        s.ddcFramer.SetEnable(c, true);
    }
    s.ddc.PulseCommandTrigger();
}

} // namespace

// A core's frames keep their pace through the commits of other modules and other cores, as
// a board whose window retunes its DDC channels after every packet commits them; a change of
// the core's own settings restarts its frames.
TEST(DspFirmwareData, ACoreKeepsItsFramePaceThroughCommitsThatLeaveItUnchanged)
{
    using Frame = FftChannelMath::FrameDescription;
    struct Case
    {
        const char* name;
        Frame frame;
        bool retune;    // each DDC packet steps the tuning and re-enables the framers
        bool otherCore; // each DDC packet changes core 1's frame decimation
    };
    const Case cases[] = {
        {"unframed, nothing committed", {}, false, false},
        {"unframed, DDC retuned per packet", {}, true, false},
        {"framed, DDC retuned per packet", {1, 4096, 8, true, 1}, true, false},
        {"framed, the other core changed per packet", {1, 4096, 8, true, 1}, false, true},
    };
    constexpr float fps = 8.0f;
    constexpr double seconds = 3.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DspRig rig({.fftCores = 2});
        rig.sampleClockHz = 2.5e8;
        SetUpDdc(rig, 64, c.frame);
        const std::uint32_t decimation = FftChannelMath::FrameDecimation(fps, 2.5e8, c.frame);
        SetUpFft(rig, 0, 0, S::TriggerContinuous, decimation);
        rig.RunInput(kAllStreams);
        if (c.frame.mode != 0) {
            // Stream 0 as a framed start sizes it: a frame of each of the two channels a packet.
            using P = Corvane::PacketizerLayout;
            const std::uint32_t frameWords =
                c.frame.size + D::VitaHeaderWords + D::VitaTrailerWords;
            rig.packetizer.Write(P::FirstPacket,
                                 P::Id.Put(0x10) | P::Size.Put(P::HeaderWords + 2 * frameWords));
        }
        auto& s = rig.set;
        unsigned ticks = 0;
        const auto after = [&] {
            ++ticks;
            if (c.retune) {
                s.ddcTuner.SetFrequency(0, 69.0 + ticks % 4, 250.0);
                for (std::uint32_t value : {0u, 1u}) {
                    for (unsigned k : {0u, 1u})
                        s.ddcFramer.SetFrameReEnable(k, value);
                    s.ddc.PulseCommandTrigger();
                }
            }
            if (c.otherCore) {
                s.spectralPostProc.SetFrameDecimation(1, ticks % 100);
                s.spectral.PulseCommandTrigger();
            }
        };
        const auto spectra = RunSpectra(rig, seconds, after);
        EXPECT_GT(ticks, 1000u);
        EXPECT_NEAR(static_cast<double>(spectra.size()) / seconds, fps, 1.0);
    }

    // Core 0's own change, half a frame period on: its next frame comes a whole period later.
    DspRig rig;
    rig.sampleClockHz = 2.5e8;
    const std::int64_t periodNs = std::llround(954.0 * S::Points / 2.5e8 * 1e9);
    SetUpFft(rig, 0, 0, S::TriggerContinuous, 953);
    rig.RunInput(kAllStreams);
    rig.now += periodNs / 2;
    rig.set.spectralPostProc.SetFasdCoeff(0, 0x4000);
    rig.set.spectral.PulseCommandTrigger();
    rig.now += periodNs - 1;
    EXPECT_TRUE(rig.NextPacket().empty());
    rig.now += 1;
    const auto spectrum = rig.NextPacket();
    ASSERT_FALSE(spectrum.empty());
    EXPECT_EQ(Tag(spectrum), S::SpectrumTag(0));
}

// Spectra fall due at the input rate of their source: a DDC channel's output rate (200 MHz
// decimated by 64 gives 3.125 MHz, which frame decimation 23 turns into 4 frames a second), the
// ADC's otherwise; the spectrum header gives that rate, and a DDC source's tone lies at its
// offset from the channel's tuning.
TEST(DspFirmwareData, SpectraFallDueAtTheInputRateOfTheirSource)
{
    struct Case
    {
        const char* name;
        std::uint32_t code;
        FftChannelMath::FrameDescription frame;
        double rate;   // Hz
        double toneHz; // where the 70 MHz tone lies
    };
    const Case cases[] = {
        {"DDC channel 1", 1, {}, 3.125e6, 1e6},
        {"DDC channel 1, framed", 1, {1, 2048, 16, true, 0}, 3.125e6, 1e6},
        {"ADC input 0", S::AdcSource(0), {}, 2e8, 70e6},
    };
    constexpr double seconds = 5.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DspRig rig;
        rig.sampleClockHz = 2e8;
        rig.dsp.SetSignal(0, {{70e6, 0.5}});
        SetUpDdc(rig, 64, c.frame);
        // The window's decimation for 4 frames a second at the source's rate.
        constexpr float fps = 4.0f;
        const std::uint32_t decimation = FftChannelMath::FrameDecimation(fps, c.rate, c.frame);
        if (c.code == 1 && c.frame.mode == 0) {
            EXPECT_EQ(decimation, 23u);
        }
        auto& s = rig.set;
        s.spectralPeripheral.SetSourceCodes({std::int32_t(c.code)});
        s.spectralPeripheral.SetSource(0, 0);
        s.spectralPeripheral.SetBypassWindowing(0, true);
        s.spectralPostProc.SetTriggerMode(0, S::TriggerContinuous);
        s.spectralPostProc.SetFrameDecimation(0, decimation);
        s.spectralFramer.SetStreamId(0, D::StreamEnabled, S::FirstStream);
        s.spectral.PulseCommandTrigger();
        rig.RunInput(kAllStreams & ~1u);
        const auto spectra = RunSpectra(rig, seconds);
        EXPECT_NEAR(static_cast<double>(spectra.size()) / seconds, fps, 1.0);
        ASSERT_FALSE(spectra.empty());
        const std::uint32_t* header = spectra[0].data() + P::HeaderWords;
        EXPECT_EQ(header[3], static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(PeakBin(spectra[0]), ExpectedBin(c.toneHz, c.rate));
    }
}

// A channel whose peripheral bypasses its down-converter sends its input as it comes: two real
// samples a word (the earlier in the low half), untuned, undecimated and not inverted, at the ADC's
// rate with sample indices at that rate, while the channel beside it tunes and decimates by 8; an
// FFT core fed by the bypassed channel takes the ADC's samples (halved down from 1.6 GHz to 200
// MHz, where a DDC output of that rate gives none), the tone where the ADC has it.
TEST(DspFirmwareData, ABypassedChannelSendsItsInputAtTheInputsRate)
{
    DspRig rig;
    rig.sampleClockHz = 1.6e9;
    auto& s = rig.set;
    rig.dsp.SetSignal(0, {{70.5e6, 0.5}});
    for (unsigned c : {0u, 1u}) {
        s.ddcPeripheral.SetSource(c, 0);
        s.ddcPeripheral.SetBypass(c, c == 0);
        s.ddcPeripheral.SetSpectrumInversion(c, true);
        s.ddcPeripheral.SetDecimation(c, 8);
        s.ddcTuner.SetFrequency(c, 70.0, 1600.0);
        s.ddcFramer.SetStreamId(c, D::StreamEnabled, D::FirstStream + c);
        s.ddcFramer.SetEnable(c, true);
    }
    s.ddc.PulseCommandTrigger();
    s.spectralPeripheral.SetSourceCodes({0});
    s.spectralPeripheral.SetSource(0, 0);
    s.spectralPeripheral.SetBypassWindowing(0, true);
    s.spectralPostProc.SetTriggerMode(0, S::TriggerSingle);
    s.spectralFramer.SetStreamId(0, D::StreamEnabled, S::FirstStream);
    s.spectral.PulseCommandTrigger();
    s.spectralPostProc.SetSingleTrigger(0, 1);
    rig.RunInput(kAllStreams);
    EXPECT_EQ(rig.dsp.DdcOutputRate(0), 1.6e9);
    EXPECT_EQ(rig.dsp.DdcOutputRate(1), 2e8);

    std::map<std::uint32_t, std::uint64_t> next; // each channel's next sample index
    std::vector<std::uint32_t> spectrum;
    constexpr std::uint32_t payload =
        D::DefaultPacketWords - D::VitaHeaderWords - D::VitaTrailerWords;
    for (int step = 0; step < 20; ++step) {
        rig.now += 100'000;
        for (auto packet = rig.NextPacket(); !packet.empty(); packet = rig.NextPacket()) {
            if (Tag(packet) == S::SpectrumTag(0))
                spectrum = packet;
            if (Tag(packet) != 0x10)
                continue;
            const std::uint32_t* vita = packet.data() + P::HeaderWords;
            const std::uint32_t core = (vita[1] & 0xFFFFu) - D::FirstStream;
            const std::uint64_t first = std::uint64_t{vita[5]} << 32 | vita[6];
            ASSERT_EQ(first, next[core]) << "channel " << core;
            // The ADC's samples in its own bits, as a bypassed file's descriptor says them.
            const auto format =
                Corvane::SampleFormat::Bypassed(Sim::DspFirmwareModel::DefaultAdcBits);
            next[core] += payload * (core == 0 ? format.TimesPerWord() : 1);
            if (core == 1)
                continue;
            const double top = format.Upper() - 1;
            for (std::uint32_t m = 0; m < payload * 2; m += 7) {
                const std::uint32_t w = vita[D::VitaHeaderWords + m / 2];
                const double x = 0.5 * top *
                                 std::cos(2 * std::numbers::pi * 70.5e6 / 1.6e9 *
                                          static_cast<double>(first + m));
                ASSERT_NEAR(static_cast<std::int16_t>(w >> (16 * (m % 2))), x, 2) << first + m;
            }
        }
    }
    // 2 ms of the board's clock: 3,200,000 samples bypassed, 400,000 decimated, each within a
    // packet.
    EXPECT_NEAR(static_cast<double>(next[0]), 3.2e6, 2.0 * payload);
    EXPECT_NEAR(static_cast<double>(next[1]), 4e5, payload);
    ASSERT_FALSE(spectrum.empty());
    EXPECT_EQ(spectrum[P::HeaderWords + 3], 200'000'000u);
    EXPECT_EQ(PeakBin(spectrum), ExpectedBin(70.5e6, 2e8));
}

#include "board/frontend/FrontEndLayout.h"
#include "board/stream/PacketizerLayout.h"
#include "dsp/DspLayout.h"
#include "sim/board/BoardData.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/FrontEndModel.h"
#include "sim/board/PacketizerModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Corvane::FrontEndLayout;
using Corvane::PacketizerLayout;
using Sim::BoardPacket;

namespace {

using Packet = std::vector<std::uint32_t>;

// The packetizer's data path with the front end's words, a sample clock and a pacing clock of
// the test's own; packets are taken from the path as the packet engine takes them.
struct PathRig
{
    PathRig()
    {
        packetizer.SetFrontEnd([this](std::uint32_t word) { return frontEnd.Word(word); });
        packetizer.SetSampleClock([this] { return clockHz; });
        packetizer.SetClock([this] { return now; });
        packetizer.SetTimestampControl([this] { return timestampControl; });
        packetizer.SetTimestampSeconds([this] { return timestampSeconds; });
        frontEnd.OnInputRun([this](bool run) { packetizer.InputRun(run); });
        frontEnd.OnInputTrigger([this] { packetizer.SoftwareTrigger(); });
        frontEnd.OnInputTriggerConfig(
            [this](std::uint32_t word) { packetizer.InputTriggerConfig(word); });
        SetFrontEnd(FrontEndLayout::AdcEnable, 0b11);
    }

    void SetFrontEnd(std::uint32_t word, std::uint32_t value)
    {
        frontEnd.Write(word - FrontEndLayout::First, value);
    }
    void Run(bool on) { SetFrontEnd(FrontEndLayout::Engine, on ? 1u : 0u); }
    void Trigger()
    {
        SetFrontEnd(FrontEndLayout::SoftwareTrigger, 0);
        SetFrontEnd(FrontEndLayout::SoftwareTrigger, 1);
    }
    void SetStream(std::uint32_t s, std::uint32_t id, std::uint32_t words)
    {
        packetizer.Write(PacketizerLayout::FirstPacket + s,
                         PacketizerLayout::Id.Put(id) | PacketizerLayout::Size.Put(words));
    }

    // Every packet due now, at most `limit`.
    std::vector<Packet> Take(std::size_t limit = 100000)
    {
        std::vector<Packet> out;
        auto path = packetizer.DataPath();
        while (out.size() < limit) {
            const auto due = path->NextPacket();
            if (due.words == 0)
                break;
            Packet packet(due.words);
            EXPECT_TRUE(path->WritePacket(due, packet.data(), packet.size(), 0));
            out.push_back(std::move(packet));
        }
        return out;
    }

    // Checks each packet and returns their data sizes.
    std::vector<std::uint32_t> DataSizes(const std::vector<Packet>& packets)
    {
        std::vector<std::uint32_t> sizes;
        for (const auto& p : packets) {
            const std::string fault = tracker.Check(p);
            EXPECT_TRUE(fault.empty()) << fault;
            sizes.push_back(static_cast<std::uint32_t>(p.size()) - BoardPacket::HeaderWords);
        }
        return sizes;
    }

    Sim::FrontEndModel frontEnd;
    Sim::PacketizerModel packetizer;
    Sim::BoardPacketTracker tracker;
    double clockHz = 1e8;
    std::int64_t now = 0;
    std::uint32_t timestampControl = 0; // the VITA timestamp unit's control word
    std::uint32_t timestampSeconds = 0; // and the seconds loaded into it
};

using Input = Sim::PacketizerModel::TriggerInput;
constexpr std::uint32_t kTriggerEnable = 1u << FrontEndLayout::TriggerEnableBit;

} // namespace

TEST(SorvaDataPath, PacketsAreThoseThePacketizerRegistersAskFor)
{
    PathRig rig;
    rig.packetizer.Write(PacketizerLayout::StreamEnable, 0b101);
    rig.SetStream(0, 0x21, 104);
    rig.SetStream(1, 0x30, 50);
    rig.SetStream(2, 0x40, 41);
    rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0b1001'0000'0010); // three channels
    rig.packetizer.SetUnpaced(true);
    EXPECT_TRUE(rig.Take().empty()) << "nothing before the run bit";
    rig.Run(true);
    const auto packets = rig.Take(30);
    ASSERT_EQ(packets.size(), 30u);
    std::uint32_t perId[2] = {};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const BoardPacket p = BoardPacket::Decode(packets[i]);
        const bool first = i % 2 == 0; // the two streams take turns
        EXPECT_EQ(p.id, first ? 0x21u : 0x40u) << i;
        EXPECT_EQ(packets[i].size(), first ? 104u : 41u) << i;
        EXPECT_EQ(p.sequence, perId[first ? 0 : 1]++) << i;
        EXPECT_EQ(p.channels, 0b1001'0000'0010u);
        EXPECT_FALSE(p.test);
    }
    rig.DataSizes(packets);
    EXPECT_EQ(rig.tracker.Count(0x30), 0u) << "stream 1 is not enabled";
    // Stream 0's second packet goes on where the first ended: 200 samples over 3 channels.
    const BoardPacket second = BoardPacket::Decode(packets[2]);
    EXPECT_EQ(second.sampleTime, 66u);
    EXPECT_EQ(second.slot, 2u);
    // Channel 8 at sample time 0 is the packet's second sample.
    EXPECT_EQ(packets[0][4] >> 16, BoardPacket::Sample(0, 8, false, 0));
}

TEST(SorvaDataPath, IntervalFramesAndForcedSizesCutPackets)
{
    // 1e8 Hz, two channels: 2e8 samples a second, so one interval unit (4 us) holds 400 words.
    struct Case
    {
        const char* name;
        std::uint32_t interval;
        bool forced;
        std::uint32_t trigger; // trigger configuration word
        std::vector<std::uint32_t> sizes;
        std::vector<bool> frameStarts;
    };
    const std::uint32_t framed = 1u << FrontEndLayout::FramedBit;
    const Case cases[] = {
        {"whole packets", 0, false, 0, {1000, 1000, 1000}, {true, false, false}},
        {"cut at the interval", 1, false, 0, {400, 400, 400}, {true, false, false}},
        {"forced size", 1, true, 0, {1000, 1000, 1000}, {true, false, false}},
        // 10 units of 8 sample times, two channels: 80 words a frame.
        {"short frames", 0, false, framed | 10, {80, 80, 80}, {true, true, true}},
        // 1600 words a frame.
        {"long frames", 0, false, framed | 200, {1000, 600, 1000, 600}, {true, false, true, false}},
        {"interval in frames", 2, false, framed | 200, {800, 800, 800}, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathRig rig;
        rig.SetStream(0, 0, 1004);
        rig.packetizer.Write(PacketizerLayout::PacketInterval, c.interval);
        rig.packetizer.Write(PacketizerLayout::ForcedSizeEnable, c.forced ? 1 : 0);
        rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, c.trigger);
        rig.packetizer.SetUnpaced(true);
        rig.Run(true);
        const auto packets = rig.Take(c.sizes.size());
        EXPECT_EQ(rig.DataSizes(packets), c.sizes);
        for (std::size_t i = 0; i < packets.size() && i < c.frameStarts.size(); ++i)
            EXPECT_EQ(BoardPacket::Decode(packets[i]).frameStart, c.frameStarts[i]) << i;
    }
}

TEST(SorvaDataPath, TriggeredFramesWaitForTheSoftwareTrigger)
{
    PathRig rig;
    rig.SetStream(0, 0, 1004);
    const std::uint32_t trigger =
        1u << FrontEndLayout::TriggerEnableBit | 1u << FrontEndLayout::FramedBit | 200;
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, trigger);
    rig.packetizer.SetUnpaced(true);
    rig.Run(true);
    EXPECT_TRUE(rig.Take().empty()) << "armed, waiting";
    rig.Trigger();
    EXPECT_EQ(rig.DataSizes(rig.Take()), (std::vector<std::uint32_t>{1000, 600})) << "one frame";
    EXPECT_TRUE(rig.Take().empty());
    rig.SetFrontEnd(FrontEndLayout::SoftwareTrigger, 1);
    EXPECT_TRUE(rig.Take().empty()) << "only a rising trigger bit starts a frame";
    rig.Trigger();
    EXPECT_EQ(rig.DataSizes(rig.Take()), (std::vector<std::uint32_t>{1000, 600}));

    // Triggered without frames: data without end after one trigger.
    rig.Run(false);
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, 1u << FrontEndLayout::TriggerEnableBit);
    rig.Run(true);
    EXPECT_TRUE(rig.Take().empty());
    rig.Trigger();
    EXPECT_EQ(rig.Take(50).size(), 50u);
}

// The trigger enable counts whenever it is written: enabled in mid-run the streams wait from
// their next packet for a trigger, which the software trigger or the external input the sync
// select names gives; disabled, the data run free again. Nothing is lost or repeated.
TEST(SorvaDataPath, TheTriggerEnableGatesTheRunningInputWhenWritten)
{
    PathRig rig;
    rig.SetStream(0, 0, 104);
    rig.packetizer.SetUnpaced(true);
    rig.Run(true);
    EXPECT_EQ(rig.DataSizes(rig.Take(3)).size(), 3u) << "free before the enable";
    EXPECT_TRUE(rig.packetizer.Capturing());

    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
    EXPECT_TRUE(rig.Take().empty()) << "enabled in mid-run: waits";
    EXPECT_FALSE(rig.packetizer.Capturing());
    rig.packetizer.ExternalTrigger(Input::P16);
    EXPECT_TRUE(rig.Take().empty()) << "the sync select names the front panel";
    rig.packetizer.ExternalTrigger(Input::FrontPanel);
    EXPECT_EQ(rig.DataSizes(rig.Take(3)).size(), 3u);
    EXPECT_TRUE(rig.packetizer.Capturing());

    // A new enable waits for a new trigger; the sync select now names P16.
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, 0);
    rig.SetFrontEnd(FrontEndLayout::ExtSyncSelect, 1);
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
    EXPECT_TRUE(rig.Take().empty());
    rig.packetizer.ExternalTrigger(Input::FrontPanel);
    EXPECT_TRUE(rig.Take().empty());
    rig.packetizer.ExternalTrigger(Input::P16);
    EXPECT_EQ(rig.DataSizes(rig.Take(3)).size(), 3u);

    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
    EXPECT_EQ(rig.DataSizes(rig.Take(3)).size(), 3u) << "written again, still enabled: no new wait";
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, 0);
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
    rig.Trigger();
    EXPECT_EQ(rig.DataSizes(rig.Take(3)).size(), 3u) << "the software trigger counts too";

    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, 0);
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
    EXPECT_TRUE(rig.Take().empty());
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, 0);
    EXPECT_EQ(rig.DataSizes(rig.Take(3)).size(), 3u) << "disabled while waiting: free again";
    EXPECT_EQ(rig.tracker.Count(0), 18u);

    // With the input stopped, a trigger is not kept for the next run.
    rig.Run(false);
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
    rig.packetizer.ExternalTrigger(Input::P16);
    rig.Run(true);
    EXPECT_TRUE(rig.Take().empty());
}

// A run whose timestamp unit is on and follows the external PPS holds its first data until a
// pulse comes, one given or one of the pulses at each whole second of the board's clock, from
// which it captures, whether or not its data path has looked since.
TEST(SorvaDataPath, ARunFollowingTheExternalPpsWaitsForAPulse)
{
    using V = Corvane::VitaPacketizerLayout;
    constexpr std::uint32_t on = 1u << V::TimestampEnableBit;
    constexpr std::uint32_t pps = 1u << V::ExternalPpsBit;
    struct Case
    {
        const char* name;
        std::uint32_t control;
        bool everySecond;
        bool holds;
    };
    for (const Case c :
         {Case{"internal PPS", on, false, false}, Case{"timestamps off", pps, false, false},
          Case{"external PPS, a pulse given", on | pps, false, true},
          Case{"external PPS at each second", on | pps, true, true}}) {
        SCOPED_TRACE(c.name);
        PathRig rig;
        rig.SetStream(0, 0, 104);
        rig.timestampControl = c.control;
        rig.packetizer.SetPpsEverySecond(c.everySecond);
        rig.now = 2'400'000'000; // 0.6 s before the next whole second
        rig.Run(true);
        rig.now += 100'000'000;
        if (!c.holds) {
            EXPECT_FALSE(rig.Take(1).empty());
            continue;
        }
        EXPECT_TRUE(rig.Take().empty());
        EXPECT_FALSE(rig.packetizer.Capturing());
        if (c.everySecond) {
            rig.now = 2'999'999'999;
            EXPECT_TRUE(rig.Take().empty());
            rig.now = 3'000'000'000;
            // The pulse has come by itself: the capture runs from it before the path looks.
            const auto capture = rig.packetizer.CaptureState();
            EXPECT_TRUE(capture.on);
            EXPECT_EQ(capture.sinceNs, 3'000'000'000);
        } else {
            rig.now += 1'000'000'000;
            EXPECT_TRUE(rig.Take().empty()) << "no pulse of its own";
            rig.packetizer.PpsPulse();
        }
        EXPECT_TRUE(rig.Take().empty()) << "the first packet's samples are taken from the pulse";
        EXPECT_TRUE(rig.packetizer.Capturing());
        rig.now += rig.packetizer.PacketIntervalNs(0);
        const auto packets = rig.Take();
        ASSERT_EQ(rig.DataSizes(packets).size(), 1u);
        EXPECT_EQ(BoardPacket::Decode(packets[0]).sampleTime, 0u);
    }
}

TEST(SorvaDataPath, TestPatternModeAndTheCheckersFindFaults)
{
    PathRig rig;
    rig.SetStream(0, 7, 20);
    rig.SetFrontEnd(FrontEndLayout::TestControl, FrontEndLayout::InputTestMode.Put(0x5A) | 1);
    rig.packetizer.SetUnpaced(true);
    rig.Run(true);
    auto packets = rig.Take(3);
    ASSERT_EQ(packets.size(), 3u);
    const BoardPacket p = BoardPacket::Decode(packets[0]);
    EXPECT_TRUE(p.test);
    EXPECT_EQ(p.testMode, 0x5Au);
    EXPECT_EQ(packets[0][4], 0x5A5Au | 0x5A5Au << 16) << "a ramp from the mode, on each channel";
    EXPECT_EQ(packets[0][5], 0x5A5Bu | 0x5A5Bu << 16);
    rig.DataSizes(packets);

    Packet bad = packets[1];
    bad[9] ^= 0x100;
    EXPECT_NE(Sim::CheckBoardPacket(bad), "");
    bad = packets[1];
    bad[0] += 1; // size field
    EXPECT_NE(Sim::CheckBoardPacket(bad), "");
    Sim::BoardPacketTracker tracker;
    EXPECT_EQ(tracker.Check(packets[0]), "");
    EXPECT_NE(tracker.Check(packets[2]), "") << "packet 1 was lost";
}

TEST(SorvaDataPath, PacingFollowsTheSampleClock)
{
    // Data words of 8192-word packets over samples a second.
    struct Case
    {
        double clockHz;
        std::uint32_t channels;
        std::uint32_t decimation;
        std::int64_t intervalNs;
    };
    const Case cases[] = {
        {4e8, 0b11, 0, 20480},  // 16384 samples at 8e8 a second
        {4e8, 0b11, 1, 20480},  // decimation 1 is none
        {1e8, 0b11, 0, 81920},  // a quarter of the clock, four times the interval
        {1e8, 0b1, 0, 163840},  // one channel
        {1e8, 0b11, 4, 327680}, // decimated by 4
        {1.6e9, 0b11, 0, 5120}, // the fastest clock
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clockHz);
        SCOPED_TRACE(c.decimation);
        PathRig rig;
        rig.clockHz = c.clockHz;
        rig.SetFrontEnd(FrontEndLayout::AdcEnable, c.channels);
        rig.SetFrontEnd(FrontEndLayout::AdcDecimation, c.decimation);
        rig.Run(true);
        EXPECT_EQ(rig.packetizer.RunSettings().sampleClockHz, c.clockHz);
        EXPECT_EQ(rig.packetizer.PacketIntervalNs(0), c.intervalNs);

        // Packets fall due as the clock fills them, and only then.
        EXPECT_TRUE(rig.Take().empty());
        rig.now += c.intervalNs * 10 + c.intervalNs / 2;
        EXPECT_EQ(rig.Take().size(), 10u);
        rig.now += c.intervalNs / 2;
        EXPECT_EQ(rig.Take().size(), 1u);
        rig.now += c.intervalNs * 1000;
        EXPECT_EQ(rig.Take().size(), 1000u);
    }
}

TEST(SorvaDataPath, RunBitStartsAndStopsDataAndTheResetStartsItAgain)
{
    PathRig rig;
    rig.SetStream(0, 0, 104);
    rig.packetizer.SetUnpaced(true);
    rig.Run(true);
    EXPECT_EQ(rig.DataSizes(rig.Take(5)).size(), 5u);

    // A packet named but not yet written when the run stops is not sent.
    auto path = rig.packetizer.DataPath();
    const auto due = path->NextPacket();
    ASSERT_NE(due.words, 0u);
    rig.Run(false);
    Packet ring(due.words);
    EXPECT_FALSE(path->WritePacket(due, ring.data(), ring.size(), 0));
    EXPECT_TRUE(rig.Take().empty());
    EXPECT_FALSE(rig.packetizer.Running());

    // A new run goes on with the stream's numbers.
    rig.Run(true);
    const auto again = rig.Take(2);
    rig.DataSizes(again);
    EXPECT_EQ(BoardPacket::Decode(again[0]).sequence, 5u);

    path->ResetDataPath();
    const auto reset = rig.Take(1);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(BoardPacket::Decode(reset[0]).sequence, 0u);
    EXPECT_EQ(BoardPacket::Decode(reset[0]).sampleTime, 0u);
    EXPECT_TRUE(rig.packetizer.Running()) << "the reset leaves the run going";
}

TEST(SorvaDataPath, NoChannelOrNoClockMeansNoData)
{
    for (const bool channels : {false, true}) {
        PathRig rig;
        rig.packetizer.SetUnpaced(true);
        if (channels)
            rig.clockHz = 0;
        else
            rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0);
        rig.Run(true);
        EXPECT_TRUE(rig.Take().empty()) << channels;
        EXPECT_EQ(rig.packetizer.PacketIntervalNs(0), 0);
    }
}

namespace {

using L = Corvane::DspLayout;
using S = L::Spectral;

// The DSP firmware in front of the rig's packetizer, its one FFT core sending continuously on
// streams 2 and 3 beside raw samples on stream 0 (id 0x21); a frame period late at every call,
// so a spectrum is always due.
struct FirmwareRig : PathRig
{
    FirmwareRig()
    {
        packetizer.Write(PacketizerLayout::StreamEnable, 0b1101);
        SetStream(0, 0x21, 104);
        SetStream(2, S::SpectrumTag(0), S::SpectrumPayload);
        SetStream(3, S::SpectrumTag(0) + 1, S::AuxiliaryPayload);
        packetizer.SetUnpaced(true);
        dsp.SetPacketizer(&packetizer);
        dsp.SetSampleClock([] { return 250e6; });
        dsp.SetClock([this] { return dspNow; });
        const auto spectral = [](std::uint32_t word) {
            return static_cast<std::uint32_t>(L::SpectralFamily) * L::WindowWords + word;
        };
        dsp.Write(spectral(S::FramerStreamId), L::Ddc::StreamEnabled << 16 | S::FirstStream);
        dsp.Write(spectral(S::TriggerMode), S::TriggerModeField.Put(S::TriggerContinuous));
        dsp.Write(spectral(S::FrameDecimation), 0);
        dsp.Write(spectral(L::CommandTrigger), 1);
        dsp.Write(spectral(L::CommandTrigger), 0);
    }
    // The ids of the next `count` packets of the firmware's path; fewer when none is due.
    std::map<std::uint32_t, int> Ids(int count)
    {
        std::map<std::uint32_t, int> perId;
        for (int i = 0; i < count; ++i) {
            dspNow += 1'000'000;
            const auto due = path->NextPacket();
            if (due.words == 0)
                break;
            Packet packet(due.words);
            EXPECT_TRUE(path->WritePacket(due, packet.data(), packet.size(), 0)) << i;
            ++perId[PacketizerLayout::Id.Get(packet[0])];
        }
        return perId;
    }

    Sim::DspFirmwareModel dsp;
    std::int64_t dspNow = 0;
    std::shared_ptr<Sim::PacketEngineModel::DataPath> path = dsp.DataPath(packetizer.DataPath());
};

} // namespace

// A spectrum due at every call (no frame decimation, a consumer slower than the frames) still
// leaves turns to the raw samples.
TEST(SorvaDataPath, FirmwareSpectraLeaveTurnsToTheRawStream)
{
    FirmwareRig rig;
    rig.Run(true);
    auto perId = rig.Ids(30);
    EXPECT_GE(perId[S::SpectrumTag(0)], 5);
    EXPECT_GE(perId[S::SpectrumTag(0) + 1], 5);
    EXPECT_GE(perId[0x21], 10);
    EXPECT_EQ(perId[S::SpectrumTag(0)] + perId[S::SpectrumTag(0) + 1] + perId[0x21], 30);
}

// The firmware's input is the ADC's: while the input waits for its trigger, no spectrum comes
// either.
TEST(SorvaDataPath, FirmwareOutputsWaitWithTheInputForItsTrigger)
{
    FirmwareRig rig;
    rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
    rig.Run(true);
    EXPECT_TRUE(rig.Ids(10).empty());
    rig.packetizer.ExternalTrigger(Input::FrontPanel);
    auto perId = rig.Ids(30);
    EXPECT_GE(perId[S::SpectrumTag(0)], 5);
    EXPECT_GE(perId[0x21], 10);
}

// An FFT core fed by a DDC channel takes the channel's output whether or not the channel's
// stream is on, at the channel's decimated rate: the 70 MHz tone the channel is tuned onto lies
// at 0 Hz at its level. A channel that decimates too little for the FFT (no filter at 1.8 GHz)
// gives it no input, and no spectrum comes.
TEST(SorvaDataPath, AnFftTakesItsDdcChannelsOutputWhetherOrNotTheChannelSends)
{
    struct Case
    {
        std::uint32_t decimation;
        std::uint32_t inputHz; // of the FFT; 0: none
    };
    for (const Case c : {Case{64, 28'125'000}, Case{4, 225'000'000}, Case{1, 0}}) {
        SCOPED_TRACE(c.decimation);
        FirmwareRig rig;
        rig.dsp.SetSampleClock([] { return 1.8e9; });
        const auto ddc = [](std::uint32_t word) {
            return static_cast<std::uint32_t>(L::DdcFamily) * L::WindowWords + word;
        };
        rig.dsp.Write(ddc(L::ParentIndex), 0);
        rig.dsp.Write(ddc(L::Decimation), c.decimation);
        rig.dsp.Write(ddc(L::Ddc::TunerFrequency),
                      static_cast<std::uint32_t>(std::llround(70.0 / 1800.0 * 4294967296.0)));
        rig.dsp.Write(ddc(L::CommandTrigger), 1);
        rig.dsp.Write(ddc(L::CommandTrigger), 0);
        const auto spectral = [](std::uint32_t word) {
            return static_cast<std::uint32_t>(L::SpectralFamily) * L::WindowWords + word;
        };
        rig.dsp.Write(spectral(S::BypassWindowing), 1);
        rig.dsp.Write(spectral(L::CommandTrigger), 1);
        rig.dsp.Write(spectral(L::CommandTrigger), 0);
        ASSERT_EQ(rig.dsp.Committed(L::SpectralFamily, 0, 0, S::Source), 0u); // DDC channel 0
        rig.Run(true);
        auto perId = rig.Ids(60);
        EXPECT_EQ(rig.dsp.DdcPacketsSent(0), 0u);
        if (c.inputHz == 0) {
            EXPECT_EQ(perId[S::SpectrumTag(0)], 0);
            continue;
        }
        EXPECT_GE(perId[S::SpectrumTag(0)], 5);
        const auto payload = rig.dsp.SpectrumPayload(0);
        EXPECT_EQ(payload[3], c.inputHz);
        const auto bins = payload.begin() + S::SpectrumHeaderWords;
        EXPECT_EQ(std::max_element(bins, payload.end()) - bins, 0);
        EXPECT_NEAR(bins[0], 0.5 * S::FullScaleBin, 0.01 * S::FullScaleBin);
    }
}

// The ADC set up for a clock above 1.8 GHz takes two samples a cycle of the AD9516's clock: the
// run goes at twice that clock and a unit of the frame-size field is 16 sample times.
TEST(SorvaDataPath, TheAdcsSamplesPerCycleSetTheRateAndTheFrameUnit)
{
    struct Case
    {
        double clockHz;
        std::uint32_t multiplier;
        double rate;
        std::uint32_t frameTimes; // of 62 units
    };
    const Case cases[] = {
        {9e8, 1, 9e8, 62 * 8},
        {9e8, 2, 1.8e9, 62 * 16},
        {9.8333e8, 2, 1.96666e9, 62 * 16},
        {1.6e9, 1, 1.6e9, 62 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clockHz << " Hz x" << c.multiplier);
        PathRig rig;
        rig.clockHz = c.clockHz;
        rig.packetizer.SetClockMultiplier([&] { return c.multiplier; });
        rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, 1u << FrontEndLayout::FramedBit | 62);
        rig.Run(true);
        const auto settings = rig.packetizer.RunSettings();
        EXPECT_EQ(settings.sampleClockHz, c.rate);
        EXPECT_EQ(settings.frameTimes, c.frameTimes);
        // Frames of two inputs: 2 x frameTimes samples, that many words / 2.
        rig.packetizer.SetUnpaced(true);
        EXPECT_EQ(rig.DataSizes(rig.Take(2)), (std::vector<std::uint32_t>(2, c.frameTimes)));
    }
    Sim::AdcCalibratorModel calibrator;
    using A = Corvane::AdcCalibratorLayout;
    for (const auto& [mhz, multiplier] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {1800, 1}, {1801, 2}, {2000, 2}, {250, 1}}) {
        calibrator.Write(0, A::ClockMhz.Put(mhz));
        calibrator.Write(0, A::ClockMhz.Put(mhz) | 1u << A::StartBit);
        EXPECT_EQ(calibrator.ClockMultiplier(), multiplier) << mhz;
    }
}

namespace {

using D = L::Ddc;

// The DSP firmware's DDC channels in front of the rig's packetizer on the rig's clocks, their
// packets on stream 0 (id 0).
struct DdcRig : PathRig
{
    DdcRig()
    {
        packetizer.Write(PacketizerLayout::StreamEnable, 0b1);
        SetStream(0, 0, 4108);
        // VITA packets stamped with their sample counts, as the engine loads by default.
        using V = Corvane::VitaPacketizerLayout;
        timestampControl = V::Tsf.Put(V::TsfSampleCount);
        dsp.SetPacketizer(&packetizer);
        dsp.SetSampleClock([this] { return clockHz; });
        dsp.SetClock([this] { return now; });
    }
    static std::uint32_t Index(std::uint32_t word)
    {
        return static_cast<std::uint32_t>(L::DdcFamily) * L::WindowWords + word;
    }
    void Word(unsigned channel, std::uint32_t word, std::uint32_t value)
    {
        dsp.Write(Index(L::ParentIndex), channel);
        dsp.Write(Index(word), value);
    }
    void Commit()
    {
        dsp.Write(Index(L::CommandTrigger), 1);
        dsp.Write(Index(L::CommandTrigger), 0);
    }
    void Enable(unsigned channel)
    {
        Word(channel, D::FramerStreamId, D::StreamEnabled << 16 | (D::FirstStream + channel));
        Word(channel, D::FramerEnable, 1u << D::FramerOnBit);
    }
    // The window's re-arm: the re-enable word 0 on every channel, a commit, then 1 and a commit.
    void ReArm(const std::vector<unsigned>& channels)
    {
        for (const std::uint32_t value : {0u, 1u}) {
            for (const unsigned c : channels)
                Word(c, D::FrameReEnable, value);
            Commit();
        }
    }
    // `roomless`: each packet is first named to a ring with no room for it, as the packet engine
    // does while the host's credit is short, and taken at the next turn.
    std::vector<Packet> Take(std::size_t limit = 1000, bool roomless = false)
    {
        std::vector<Packet> out;
        while (out.size() < limit) {
            if (roomless && path->NextPacket().words == 0)
                break;
            const auto due = path->NextPacket();
            if (due.words == 0)
                break;
            Packet packet(due.words);
            EXPECT_TRUE(path->WritePacket(due, packet.data(), packet.size(), 0));
            out.push_back(std::move(packet));
        }
        return out;
    }

    Sim::DspFirmwareModel dsp;
    std::shared_ptr<Sim::PacketEngineModel::DataPath> path = dsp.DataPath(packetizer.DataPath());
};

// A VITA packet of a DDC channel, as read from the stream.
struct Vita
{
    unsigned channel;
    std::uint64_t first; // sample index of its first sample
    std::uint32_t samples;
};

// The VITA packets that the Ovra packets' data words hold, one after the other; a packet cut
// across two Ovra packets is taken whole.
std::vector<Vita> VitaPackets(const std::vector<Packet>& packets)
{
    std::vector<std::uint32_t> words;
    for (const Packet& p : packets)
        words.insert(words.end(), p.begin() + PacketizerLayout::HeaderWords, p.end());
    std::vector<Vita> out;
    for (std::size_t at = 0; at < words.size();) {
        const std::uint32_t size = words[at] & 0xFFFFu;
        if (size <= D::VitaHeaderWords + D::VitaTrailerWords || at + size > words.size()) {
            ADD_FAILURE() << "no whole VITA packet at word " << at;
            break;
        }
        out.push_back({D::StreamIdLow.Get(words[at + 1]) - D::FirstStream,
                       std::uint64_t{words[at + 5]} << 32 | words[at + 6],
                       size - D::VitaHeaderWords - D::VitaTrailerWords});
        at += size;
    }
    return out;
}

} // namespace

// A framed DDC channel sends one frame per re-arm (the run's start arms the first): the frame
// delay's samples passed over, then frame-size samples in VITA packets of the framer's packet
// size, each channel's frame whole; every enabled channel's frame counts alike. Stream 0's packets
// hold one frame of each channel when their size is the frames' sum, and each falls due once the
// last of its samples has been taken at the channel's own rate.
TEST(SorvaDataPath, FramedDdcChannelsSendOneWholeFramePerChannelAtEachReArm)
{
    struct Case
    {
        const char* name;
        std::uint32_t size;
        std::uint32_t delay;
        std::uint32_t packetWords;              // of the framer, VITA header and trailer included
        std::vector<std::uint32_t> decimations; // of channels 0, 1 and 3
    };
    const Case cases[] = {
        {"one packet a frame", 1000, 0, 4104, {1, 1, 1}},
        {"three packets, a delay, unlike decimations", 2500, 100, 1032, {1, 4, 2}},
    };
    const std::vector<unsigned> channels{0, 1, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdcRig rig;
        rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0); // no raw samples
        std::uint32_t frameWords = 0;                  // of one channel
        const std::uint32_t payload = c.packetWords - D::VitaHeaderWords - D::VitaTrailerWords;
        frameWords = c.size + (D::VitaHeaderWords + D::VitaTrailerWords) *
                                  ((c.size + payload - 1) / payload);
        const auto setWords = static_cast<std::uint32_t>(channels.size()) * frameWords;
        rig.SetStream(0, 0, setWords + PacketizerLayout::HeaderWords);
        std::int64_t slowestNs = 0; // of a frame and its delay, 10 ns a sample at the input
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const unsigned ch = channels[k];
            rig.Enable(ch);
            rig.Word(ch, D::FramerSize, c.packetWords);
            rig.Word(ch, D::FrameMode, 1u << D::FrameModeBit);
            rig.Word(ch, D::FrameSize, c.size);
            rig.Word(ch, D::FrameDelay, c.delay);
            rig.Word(ch, L::Decimation, c.decimations[k]);
            slowestNs = std::max<std::int64_t>(slowestNs, 10 * std::int64_t{c.delay + c.size} *
                                                              c.decimations[k]);
        }
        rig.Word(2, D::FrameMode, 1u << D::FrameModeBit); // framed, not enabled: sends nothing
        rig.Word(2, D::FrameSize, c.size);
        rig.Commit();
        rig.Run(true);
        std::map<unsigned, std::uint64_t> nextFirst; // per channel: where its last frame ended
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            const std::int64_t armed = rig.now;
            if (frame > 0)
                rig.ReArm(channels);
            rig.now = armed + slowestNs - 1;
            EXPECT_TRUE(rig.Take().empty()) << "before the slowest frame is whole";
            rig.now = armed + slowestNs;
            const auto packets = rig.Take();
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].size(), setWords + PacketizerLayout::HeaderWords);
            EXPECT_EQ(PacketizerLayout::Id.Get(packets[0][0]), 0u);
            std::map<unsigned, std::uint32_t> samples;
            std::map<unsigned, std::uint64_t> first;
            for (const Vita& v : VitaPackets(packets)) {
                if (!samples.count(v.channel))
                    first[v.channel] = v.first;
                else
                    EXPECT_EQ(v.first, first[v.channel] + samples[v.channel]) << "contiguous";
                EXPECT_LE(v.samples, payload);
                samples[v.channel] += v.samples;
            }
            for (std::size_t k = 0; k < channels.size(); ++k) {
                const unsigned ch = channels[k];
                EXPECT_EQ(samples[ch], c.size) << "channel " << ch;
                // The frame starts the delay after the sample its arm came at.
                const std::uint64_t armSample =
                    static_cast<std::uint64_t>(armed / (10 * c.decimations[k]));
                EXPECT_EQ(first[ch], std::max(armSample, nextFirst[ch]) + c.delay) << ch;
                nextFirst[ch] = first[ch] + c.size;
            }
            EXPECT_EQ(samples.size(), channels.size()) << "only the enabled channels";
            rig.now += 1'000'000;
            EXPECT_TRUE(rig.Take().empty()) << "no frame without a re-arm";
        }
        for (const unsigned ch : channels)
            EXPECT_EQ(rig.dsp.DdcPacketsSent(ch), rig.dsp.DdcPacketsSent(channels[0]));
        // A run started anew arms its first frames itself.
        rig.Run(false);
        EXPECT_TRUE(rig.Take().empty());
        rig.Run(true);
        rig.now += slowestNs;
        EXPECT_EQ(rig.Take().size(), 1u);
    }
}

// The framer takes one frame at a time: a frame armed while the last is still being taken
// follows it (after its own delay), so no sample index of the framed stream comes twice.
TEST(SorvaDataPath, AFrameArmedDuringTheLastOneFollowsIt)
{
    for (const std::uint32_t delay : {0u, 100u}) {
        SCOPED_TRACE(delay);
        DdcRig rig;
        rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0); // no raw samples
        rig.Enable(0);
        rig.Word(0, D::FramerSize, 1032);
        rig.Word(0, D::FrameMode, 1u << D::FrameModeBit);
        rig.Word(0, D::FrameSize, 4096);
        rig.Word(0, D::FrameDelay, delay);
        rig.Commit();
        rig.SetStream(0, 0, 1032 + PacketizerLayout::HeaderWords);
        rig.Run(true);
        std::vector<Packet> packets = rig.Take();
        // Two re-arms within the first frame (40960 ns at 1e8 samples a second).
        for (const std::int64_t at : {10'000, 20'000}) {
            rig.now = at;
            for (auto& p : rig.Take())
                packets.push_back(std::move(p));
            rig.ReArm({0});
        }
        rig.now = 1'000'000;
        for (auto& p : rig.Take())
            packets.push_back(std::move(p));
        const auto vita = VitaPackets(packets);
        std::uint64_t next = 0;
        std::vector<std::uint64_t> frames;
        std::uint32_t inFrame = 0;
        for (const Vita& v : vita) {
            if (inFrame == 0) {
                frames.push_back(v.first);
                EXPECT_GE(v.first, next + delay) << "a frame overlaps the one before";
            } else {
                EXPECT_EQ(v.first, next) << "contiguous within a frame";
            }
            next = v.first + v.samples;
            inFrame = (inFrame + v.samples) % 4096;
        }
        EXPECT_EQ(frames,
                  (std::vector<std::uint64_t>{delay, 4096 + 2 * delay, 2 * 4096 + 3 * delay}));
    }
}

// With the framer's scheduler bit the firmware re-arms each channel itself as its frame ends.
TEST(SorvaDataPath, TheFramersSchedulerReArmsByItself)
{
    DdcRig rig;
    rig.Enable(0);
    rig.Word(0, D::FrameMode, 1u << D::FrameModeBit | 1u << D::FrameSchedulerBit);
    rig.Word(0, D::FrameSize, 4096);
    rig.Commit();
    rig.SetStream(0, 0, 4104 + PacketizerLayout::HeaderWords);
    rig.Run(true);
    constexpr std::int64_t frameNs = 40960; // 4096 samples at 1e8
    std::uint64_t first = 0;
    for (int frame = 0; frame < 5; ++frame) {
        rig.now += frameNs;
        const auto packets = rig.Take();
        ASSERT_EQ(packets.size(), 1u) << frame;
        const auto vita = VitaPackets(packets);
        ASSERT_EQ(vita.size(), 1u);
        EXPECT_EQ(vita[0].first, first);
        first += 4096;
    }
}

// The firmware stamps its VITA packets as the timestamp unit is loaded (VITA-49 codes in header
// word 0): the integer timestamp counts the capture's seconds on from the loaded ones, the
// fractional one holds the sample index, the picoseconds of that second or the sample clocks
// since the capture began, or nothing. Unframed packets of 1024 samples at decimation 16384 are
// 0.16777216 s apart; framed ones begin after the frame delay of 1000 samples, also when a new
// packet size restarts the channel's timing in mid-run.
TEST(SorvaDataPath, VitaPacketsAreStampedAsTheTimestampUnitSays)
{
    using V = Corvane::VitaPacketizerLayout;
    constexpr std::uint32_t loaded = 1'700'000'000;
    constexpr double decimation = 16384;
    constexpr double sampleNs = 10 * decimation; // at 1e8 samples a second
    for (const bool framed : {false, true})
        for (const std::uint32_t tsf :
             {V::TsfNone, V::TsfSampleCount, V::TsfRealTime, V::TsfFreeCount}) {
            SCOPED_TRACE(std::string(framed ? "framed" : "unframed") + ", TSF " +
                         std::to_string(tsf));
            DdcRig rig;
            rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0);
            rig.timestampControl = 1u << V::TimestampEnableBit | V::Tsi.Put(1) | V::Tsf.Put(tsf);
            rig.timestampSeconds = loaded;
            rig.Enable(0);
            rig.Word(0, D::FramerSize, 1032);
            rig.Word(0, L::Decimation, static_cast<std::uint32_t>(decimation));
            if (framed) {
                rig.Word(0, D::FrameMode, 1u << D::FrameModeBit | 1u << D::FrameSchedulerBit);
                rig.Word(0, D::FrameSize, 2048);
                rig.Word(0, D::FrameDelay, 1000);
                rig.SetStream(0, 0, 2 * 1032 + PacketizerLayout::HeaderWords);
            } else {
                rig.SetStream(0, 0, 1032 + PacketizerLayout::HeaderWords);
            }
            rig.Commit();
            rig.now = 5'000'000'000; // the capture begins at 5 s of the pacing clock
            rig.Run(true);
            std::vector<Packet> packets;
            for (std::int64_t step = 1; step <= 25; ++step) {
                rig.now = 5'000'000'000 + step * 100'000'000;
                for (auto& p : rig.Take())
                    packets.push_back(std::move(p));
                // Framed, the channel's timing starts again at a new packet size: its frames keep
                // their time from the capture's start.
                if (framed && step == 12) {
                    rig.Word(0, D::FramerSize, 520);
                    rig.Commit();
                }
            }
            std::vector<std::uint32_t> words;
            for (const Packet& p : packets)
                words.insert(words.end(), p.begin() + PacketizerLayout::HeaderWords, p.end());
            std::uint64_t index = framed ? 1000 : 0; // of the next VITA packet's first sample
            std::size_t vitaPackets = 0;
            for (std::size_t at = 0; at < words.size(); at += words[at] & 0xFFFFu) {
                const std::uint32_t* vita = &words[at];
                ASSERT_GT(vita[0] & 0xFFFFu, D::VitaHeaderWords) << at;
                const double seconds = static_cast<double>(index) * sampleNs * 1e-9;
                EXPECT_EQ(D::VitaTsi.Get(vita[0]), 1u);
                EXPECT_EQ(D::VitaTsf.Get(vita[0]), tsf);
                EXPECT_EQ(vita[D::VitaIntegerStamp],
                          loaded + static_cast<std::uint32_t>(std::floor(seconds)))
                    << vitaPackets;
                const std::uint64_t fraction = std::uint64_t{vita[D::VitaFractionalStamp]} << 32 |
                                               vita[D::VitaFractionalStamp + 1];
                const std::uint64_t expected =
                    tsf == V::TsfSampleCount ? index
                    : tsf == V::TsfRealTime  ? static_cast<std::uint64_t>(std::llround(
                                                   (seconds - std::floor(seconds)) * 1e12))
                    : tsf == V::TsfFreeCount ? index * static_cast<std::uint64_t>(decimation)
                                             : 0;
                EXPECT_EQ(fraction, expected) << vitaPackets;
                const std::uint64_t samples =
                    (vita[0] & 0xFFFFu) - D::VitaHeaderWords - D::VitaTrailerWords;
                index += samples;
                // The scheduler's next frame follows its delay.
                if (framed && (index - 1000) % 3048 == 2048)
                    index += 1000;
                ++vitaPackets;
            }
            EXPECT_GE(vitaPackets, framed ? 8u : 14u) << "over 2.5 s";
        }
}

// The board's real-time clock runs from the seconds loaded into its timestamp unit, capturing or
// not: a capture that starts after the load, by a slow start, a trigger or the external PPS, is
// stamped with the time it starts, the seconds on from the loaded ones and the picoseconds of
// that second (TSF 2), or the sample clocks since the load (TSF 3). Following the external PPS,
// the unit takes the seconds at the pulse, which releases the capture too.
TEST(SorvaDataPath, ACaptureStartedAfterTheLoadIsStampedWhenItStarts)
{
    using V = Corvane::VitaPacketizerLayout;
    constexpr std::uint32_t loaded = 1'700'000'000;
    constexpr std::int64_t load = 2'300'000'000; // on the pacing clock
    enum class Start { Run, SoftwareTrigger, ExternalTrigger, Pps };
    struct Case
    {
        const char* name;
        Start start;
        std::int64_t at; // the capture's start
    };
    const Case cases[] = {
        {"a slow start", Start::Run, 2'890'000'000},
        {"a software trigger", Start::SoftwareTrigger, 3'550'000'000},
        {"an external trigger", Start::ExternalTrigger, 6'550'000'000},
        {"the external PPS's next pulse", Start::Pps, 3'000'000'000},
    };
    for (const Case& c : cases)
        for (const std::uint32_t tsf : {V::TsfRealTime, V::TsfFreeCount}) {
            SCOPED_TRACE(std::string(c.name) + ", TSF " + std::to_string(tsf));
            DdcRig rig;
            rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0);
            rig.timestampControl = 1u << V::TimestampEnableBit | V::Tsi.Put(1) | V::Tsf.Put(tsf) |
                                   (c.start == Start::Pps ? 1u << V::ExternalPpsBit : 0u);
            rig.timestampSeconds = loaded;
            rig.now = load;
            rig.packetizer.TimestampLoaded();
            rig.Enable(0);
            rig.Commit();
            const bool triggered =
                c.start == Start::SoftwareTrigger || c.start == Start::ExternalTrigger;
            if (triggered)
                rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
            rig.packetizer.SetPpsEverySecond(c.start == Start::Pps);
            rig.now = c.start == Start::Run ? c.at : 2'400'000'000;
            rig.Run(true);
            if (c.start != Start::Run) {
                rig.now = c.at - 1'000'000;
                EXPECT_TRUE(rig.Take().empty()) << "held until its start";
            }
            std::vector<std::uint32_t> words;
            const auto take = [&] {
                for (const Packet& p : rig.Take())
                    words.insert(words.end(), p.begin() + PacketizerLayout::HeaderWords, p.end());
            };
            rig.now = c.at;
            if (c.start == Start::SoftwareTrigger)
                rig.Trigger();
            if (c.start == Start::ExternalTrigger)
                rig.packetizer.ExternalTrigger(Input::FrontPanel);
            take();
            rig.now = c.at + 1'000'000;
            take();
            ASSERT_GT(words.size(), D::VitaHeaderWords);
            const std::uint64_t fraction = std::uint64_t{words[D::VitaFractionalStamp]} << 32 |
                                           words[D::VitaFractionalStamp + 1];
            // ns of the board's clock
            const std::int64_t since = c.at - (c.start == Start::Pps ? c.at : load);
            if (tsf == V::TsfRealTime) {
                EXPECT_EQ(words[D::VitaIntegerStamp],
                          loaded + static_cast<std::uint32_t>(since / 1'000'000'000));
                EXPECT_NEAR(static_cast<double>(fraction),
                            static_cast<double>(since % 1'000'000'000) * 1000.0, 1.0);
            } else {
                EXPECT_EQ(fraction, static_cast<std::uint64_t>(since) / 10) << "at 1e8 Hz";
            }
        }
}

// The timestamp unit's real-time clock takes a second written to it at once, or, following the
// external PPS, at the next pulse after the write: one of each whole second of UTC (which need not
// be the pacing clock's), or one given. The register's value at the pulse counts: a second
// rewrite before it replaces the first, and one after it waits for the next pulse. A capture that
// a trigger starts later (TSF 2) is stamped on that clock.
TEST(SorvaDataPath, TheLoadedSecondTakesEffectAtThePulseAfterItsWrite)
{
    using V = Corvane::VitaPacketizerLayout;
    constexpr std::uint32_t loaded = 1'700'000'000;
    constexpr std::int64_t second = 1'000'000'000;
    struct Write
    {
        std::int64_t at; // on the pacing clock
        std::uint32_t seconds;
    };
    struct Case
    {
        const char* name;
        bool external;
        bool everySecond;
        std::int64_t utcAhead; // UTC's lead on the pacing clock (0: none given)
        std::vector<Write> writes;
        std::int64_t pulse;    // one given (0: none)
        std::int64_t trigger;  // the capture's start
        std::int64_t loadsAt;  // when the clock takes the second it runs from
        std::uint32_t seconds; // that second
    };
    const Case cases[] = {
        {"internal PPS: at the write",
         false,
         true,
         0,
         {{2'300'000'000, loaded}},
         0,
         3'550'000'000,
         2'300'000'000,
         loaded},
        {"a pulse each second: at the next",
         true,
         true,
         0,
         {{2'300'000'000, loaded}},
         0,
         3'550'000'000,
         3'000'000'000,
         loaded},
        {"a pulse given: at it",
         true,
         false,
         0,
         {{2'300'000'000, loaded}},
         2'700'000'000,
         3'550'000'000,
         2'700'000'000,
         loaded},
        {"UTC's whole seconds 0.6 s into the pacing clock's",
         true,
         true,
         1'700'000'000LL * second + 400'000'000,
         {{2'300'000'000, loaded}},
         0,
         3'550'000'000,
         2'600'000'000,
         loaded},
        {"a rewrite before the pulse replaces the first",
         true,
         true,
         0,
         {{2'300'000'000, loaded - 7}, {2'600'000'000, loaded}},
         0,
         3'550'000'000,
         3'000'000'000,
         loaded},
        {"a rewrite after the pulse: the clock goes on until the next",
         true,
         true,
         0,
         {{2'300'000'000, loaded}, {3'200'000'000, loaded + 10}},
         0,
         3'550'000'000,
         3'000'000'000,
         loaded},
        {"a rewrite after the pulse: taken at the next",
         true,
         true,
         0,
         {{2'300'000'000, loaded}, {3'200'000'000, loaded + 10}},
         0,
         4'250'000'000,
         4'000'000'000,
         loaded + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdcRig rig;
        rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0);
        rig.timestampControl = 1u << V::TimestampEnableBit | V::Tsi.Put(1) |
                               V::Tsf.Put(V::TsfRealTime) |
                               (c.external ? 1u << V::ExternalPpsBit : 0u);
        if (c.utcAhead != 0)
            rig.packetizer.SetUtcClock([&rig, ahead = c.utcAhead] { return rig.now + ahead; });
        rig.packetizer.SetPpsEverySecond(c.everySecond);
        rig.Enable(0);
        rig.Commit();
        rig.SetFrontEnd(FrontEndLayout::AdcTriggerCfg, kTriggerEnable);
        // The run begins at 2.4 s; the host's writes, the pulse and the trigger come in their
        // order, the board looked at after each.
        std::vector<std::pair<std::int64_t, std::function<void()>>> events;
        for (const Write& w : c.writes)
            events.emplace_back(w.at, [&rig, w] {
                rig.timestampSeconds = w.seconds;
                rig.packetizer.TimestampLoaded();
            });
        events.emplace_back(2'400'000'000, [&rig] { rig.Run(true); });
        if (c.pulse != 0)
            events.emplace_back(c.pulse, [&rig] { rig.packetizer.PpsPulse(); });
        events.emplace_back(c.trigger, [&rig] { rig.Trigger(); });
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::uint32_t> words;
        const auto take = [&] {
            for (const Packet& p : rig.Take())
                words.insert(words.end(), p.begin() + PacketizerLayout::HeaderWords, p.end());
        };
        for (const auto& [at, event] : events) {
            EXPECT_TRUE(words.empty()) << "nothing before the trigger";
            rig.now = at;
            event();
            take();
        }
        const Sim::PacketizerModel::TimestampUnit unit = rig.packetizer.Timestamps();
        EXPECT_EQ(unit.loadedNs, std::optional<std::int64_t>(c.loadsAt));
        EXPECT_EQ(unit.seconds, c.seconds);
        rig.now = c.trigger + 1'000'000;
        take();
        ASSERT_GT(words.size(), D::VitaHeaderWords);
        const std::int64_t since = c.trigger - c.loadsAt;
        EXPECT_EQ(words[D::VitaIntegerStamp],
                  c.seconds + static_cast<std::uint32_t>(since / second));
        const std::uint64_t fraction =
            std::uint64_t{words[D::VitaFractionalStamp]} << 32 | words[D::VitaFractionalStamp + 1];
        EXPECT_NEAR(static_cast<double>(fraction), static_cast<double>(since % second) * 1000.0,
                    1.0);
    }
}

// Each capture counts a DDC channel's sample index from 0, as its stamps carry it (TSF 1):
// unframed, bypassed or framed (from the frame delay on), whatever the runs before it sent.
// Frames of one packet each follow one another a frame delay apart.
TEST(SorvaDataPath, EachCaptureCountsTheDdcSampleIndexAfresh)
{
    struct Case
    {
        const char* name;
        bool framed;
        bool bypassed;
    };
    const Case cases[] = {
        {"unframed", false, false}, {"bypassed", false, true}, {"framed", true, false}};
    constexpr std::uint64_t delay = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdcRig rig;
        rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0);
        rig.Enable(0);
        rig.Word(0, L::Decimation, 16);
        if (c.bypassed)
            rig.Word(0, D::Bypass, 1u << D::BypassBit);
        if (c.framed) {
            rig.Word(0, D::FrameMode, 1u << D::FrameModeBit | 1u << D::FrameSchedulerBit);
            rig.Word(0, D::FrameSize, 4096);
            rig.Word(0, D::FrameDelay, static_cast<std::uint32_t>(delay));
        }
        rig.Commit();
        for (const std::int64_t begin : {0, 100'000'000, 300'000'000}) {
            SCOPED_TRACE(begin);
            rig.now = begin;
            rig.Run(true);
            rig.now = begin + 20'000'000;
            const auto vita = VitaPackets(rig.Take());
            ASSERT_GE(vita.size(), 2u);
            EXPECT_EQ(vita.front().first, c.framed ? delay : 0u);
            // The next packet, framed the next frame after its delay; bypassed, each of the
            // first packet's words held two of the input's samples.
            const std::uint64_t held = vita[0].samples * (c.bypassed ? 2 : 1);
            EXPECT_EQ(vita[1].first, vita[0].first + held + (c.framed ? delay : 0));
            rig.Run(false);
        }
    }
}

// A run following the external PPS holds the DSP firmware's outputs as it holds the raw
// samples, and releases them at the pulse, with or without raw channels.
TEST(SorvaDataPath, ThePpsReleasesDdcDataWithOrWithoutRawChannels)
{
    using V = Corvane::VitaPacketizerLayout;
    for (const std::uint32_t raw : {0u, 0b11u}) {
        SCOPED_TRACE(raw);
        DdcRig rig;
        rig.SetFrontEnd(FrontEndLayout::AdcEnable, raw);
        rig.Enable(0);
        rig.Commit();
        rig.timestampControl |= 1u << V::TimestampEnableBit | 1u << V::ExternalPpsBit;
        rig.packetizer.SetPpsEverySecond(true);
        rig.now = 2'400'000'000;
        rig.Run(true);
        rig.now = 2'999'000'000;
        EXPECT_TRUE(rig.Take().empty());
        EXPECT_FALSE(rig.packetizer.Capturing());
        rig.now = 3'000'000'000;
        rig.Take();
        EXPECT_TRUE(rig.packetizer.Capturing());
        rig.now += 1'000'000;
        const auto packets = rig.Take();
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(VitaPackets(packets).front().channel, 0u);
        EXPECT_GT(rig.dsp.DdcPacketsSent(0), 0u);
    }
}

// Every output of the firmware keeps the board's time, framed or not: a consumer that takes
// nothing for a while then gets every packet the clock made meanwhile, so what it took covers
// the board's time since the run began, at each look, to within one packet and never beyond
// it (a packet goes once its last sample is taken, as the board sends it); a run begun later
// starts its time anew, with nothing of the time between the runs.
TEST(SorvaDataPath, AnOutputHeldBackByItsConsumerCatchesUpOnTheBoardsTime)
{
    enum class Kind { Ddc, FramedDdc, Spectra };
    constexpr std::int64_t sampleNs = 10; // 1e8 samples a second, no decimation
    constexpr std::int64_t spectrumNs = S::Points * sampleNs;
    for (const Kind kind : {Kind::Ddc, Kind::FramedDdc, Kind::Spectra}) {
        SCOPED_TRACE(static_cast<int>(kind));
        DdcRig rig;
        rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0); // no raw samples
        std::int64_t packetNs = 4096 * sampleNs;
        if (kind == Kind::Spectra) {
            packetNs = spectrumNs;
            rig.packetizer.Write(PacketizerLayout::StreamEnable, 0b1100);
            rig.SetStream(2, S::SpectrumTag(0), S::SpectrumPayload + PacketizerLayout::HeaderWords);
            rig.SetStream(3, S::SpectrumTag(0) + 1,
                          S::AuxiliaryPayload + PacketizerLayout::HeaderWords);
            const auto spectral = [](std::uint32_t word) {
                return static_cast<std::uint32_t>(L::SpectralFamily) * L::WindowWords + word;
            };
            rig.dsp.Write(spectral(S::Source), S::AdcSource(0));
            rig.dsp.Write(spectral(S::FramerStreamId), D::StreamEnabled << 16 | S::FirstStream);
            rig.dsp.Write(spectral(S::TriggerMode), S::TriggerModeField.Put(S::TriggerContinuous));
            rig.dsp.Write(spectral(L::CommandTrigger), 1);
            rig.dsp.Write(spectral(L::CommandTrigger), 0);
        } else {
            rig.Enable(0);
            if (kind == Kind::FramedDdc) {
                rig.Word(0, D::FrameMode, 1u << D::FrameModeBit | 1u << D::FrameSchedulerBit);
                rig.Word(0, D::FrameSize, 4096);
            }
            rig.Commit();
        }
        // The board's time that the packets of one run cover.
        const auto covered = [&](const std::vector<Packet>& packets) {
            std::int64_t ns = 0;
            if (kind == Kind::Spectra) {
                for (const Packet& p : packets)
                    if (PacketizerLayout::Id.Get(p[0]) == S::SpectrumTag(0))
                        ns += spectrumNs;
                return ns;
            }
            const auto vita = VitaPackets(packets);
            for (std::size_t n = 0; n < vita.size(); ++n) {
                if (n > 0) {
                    EXPECT_EQ(vita[n].first, vita[n - 1].first + vita[n - 1].samples)
                        << "no sample lost or repeated";
                }
                ns += vita[n].samples * sampleNs;
            }
            return ns;
        };
        // Taken at once, or each packet first named to a ring with no room: it waits for room
        // and is not passed over.
        for (const auto& [begin, roomless] :
             {std::pair{0, false}, std::pair{50'000'000, false}, std::pair{100'000'000, true}}) {
            SCOPED_TRACE(begin);
            rig.now = begin;
            rig.Run(true);
            std::vector<Packet> packets;
            for (const std::int64_t after : {5'000'000, 5'100'000, 12'000'000}) {
                SCOPED_TRACE(after);
                rig.now = begin + after;
                for (auto& p : rig.Take(100000, roomless))
                    packets.push_back(std::move(p));
                // A packet is sent once its last sample is taken, never before.
                EXPECT_LE(covered(packets), after);
                EXPECT_GE(covered(packets), after - packetNs);
            }
            rig.Run(false);
        }
    }
}

// The outputs that fall due take turns: a channel switched on while the others lag far behind
// their time (the host took nothing for a while) sends among the next packets once its first
// one is due, not once the others have caught up. It sends only the time since it was switched
// on, the others all of theirs, the packets the host took first among them.
TEST(SorvaDataPath, AChannelSwitchedOnBesideLaggingChannelsGetsItsTurn)
{
    constexpr std::uint64_t packet = 4096; // samples of one packet at most, 10 ns each
    DdcRig rig;
    rig.SetFrontEnd(FrontEndLayout::AdcEnable, 0); // no raw samples
    for (const unsigned c : {0u, 1u, 2u})
        rig.Enable(c);
    rig.Commit();
    rig.Run(true);
    rig.now = 10'000'000; // about 244 packets of each channel due
    rig.Enable(3);
    rig.Commit();
    // Channel 3's first packet falls due once its last sample is taken.
    rig.now += packet * 10;
    std::map<unsigned, int> perChannel;
    std::map<unsigned, std::uint64_t> samples;
    for (const Vita& v : VitaPackets(rig.Take(4))) {
        ++perChannel[v.channel];
        samples[v.channel] += v.samples;
    }
    EXPECT_EQ(perChannel, (std::map<unsigned, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    rig.now = 12'000'000;
    for (const Vita& v : VitaPackets(rig.Take(100000)))
        samples[v.channel] += v.samples;
    for (const unsigned c : {0u, 1u, 2u}) {
        EXPECT_NEAR(double(samples[c]), 1'200'000.0, double(packet)) << c;
    }
    EXPECT_NEAR(double(samples[3]), 200'000.0, double(packet));
}

// Stream 0 carries a DDC channel's packets in place of the raw samples only while the channel's
// framer is on and its stream id enabled: while no framer sends, the board sends raw samples on
// it.
TEST(SorvaDataPath, StreamZeroCarriesRawSamplesWhileNoDdcFramerSends)
{
    DdcRig rig;
    rig.Enable(0);
    rig.Commit();
    rig.Run(true);
    const struct
    {
        const char* name;
        std::function<void()> act;
        bool ddc; // what stream 0 carries after it
    } steps[] = {
        {"framer on", [] {}, true},
        {"framer off",
         [&] {
             rig.Word(0, D::FramerEnable, 0);
             rig.Commit();
         },
         false},
        {"framer on again",
         [&] {
             rig.Word(0, D::FramerEnable, 1u << D::FramerOnBit);
             rig.Commit();
         },
         true},
        {"framer held in reset", [&] { rig.Word(0, D::Framer + L::SubReset, 1); }, false},
        {"framer out of reset, its words cleared",
         [&] {
             rig.Word(0, D::Framer + L::SubReset, 0);
             rig.Commit();
         },
         false},
        {"stream id and framer on",
         [&] {
             rig.Enable(0);
             rig.Commit();
         },
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        rig.now += 1'000'000;
        const std::uint64_t before = rig.dsp.DdcPacketsSent(0);
        const auto packets = rig.Take();
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(rig.dsp.DdcPacketsSent(0) - before, step.ddc ? packets.size() : 0u);
        EXPECT_EQ(rig.packetizer.FedStreams(), step.ddc ? 1u : 0u);
    }
}

/*
 * Follows a test tone through a simulated board, from the ADC input to a listener on the data
 * stream. The packetizer, input, clock and DSP modules are set up first, each DSP family ending
 * with a command pulse, and only then does the stream start. The listener sorts the arriving
 * buffers by tag and gathers counts, peak bins and stream ids in shared sets, which the test
 * compares with values worked out from the tone and the channel setup once the stream has stopped.
 */
#include "board/map/IoDevices.h"
#include "board/sorva/SorvaBoard.h"
#include "board/stream/Packetizer.h"
#include "dsp/DspSubmodules.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/board/DspFirmwareModel.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/VitaPacketStream.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>

using namespace Corvane;

namespace {

using S = DspLayout::Spectral;
using D = DspLayout::Ddc;

// Sorts what arrives by Ovra tag; everything arrives on the GUI thread.
struct User
{
    void OnData(VitaPacketStreamDataEvent& e)
    {
        OvraBuffer b;
        e.stream->TakeReceived(b);
        // Without a header there is no tag to sort by.
        if (b.HeaderSizeInWords() == 0)
            return;
        const std::uint32_t tag = OvraHeaderLayout::Id.Get(b.HeaderArray().Words()[0]);
        const std::span<const std::uint32_t> data(b.DataArray().Words(), b.DataSizeInWords());
        ++count[tag];
        // The exact size is checked before the header words are skipped; a spectrum of another
        // size is counted but adds no peak. As `peaks` is a set, it keeps a single entry only if
        // the spectra agree on their bin.
        if (tag == S::SpectrumTag(0) && data.size() == S::SpectrumPayload) {
            const auto bins = data.subspan(S::SpectrumHeaderWords);
            peaks.insert(std::uint32_t(std::max_element(bins.begin(), bins.end()) - bins.begin()));
        }
        // The second word of a VITA packet holds its stream id; the size check makes sure that the
        // word is there.
        if (tag == kDdcTag && data.size() > D::VitaHeaderWords)
            streamIds.insert(data[1]);
    }

    // The test gives stream 0 this same tag, so the two must agree.
    static constexpr std::uint32_t kDdcTag = 0x10;
    std::map<std::uint32_t, std::uint64_t> count;
    std::set<std::uint32_t> peaks;
    std::set<std::uint32_t> streamIds;
};

} // namespace

// The board as the engine drives it: spectrum streams routed, one FFT core and two DDC channels
// set up through the DSP register model, a stream started. Spectra peak in the tone's bin and
// stream 0 carries the enabled channels' VITA packets only.
TEST(DspEndToEnd, SpectraAndDdcPacketsReachTheStream)
{
    TestSupport::ScratchFolder folder;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", folder.Path()};
    ManualTimeSource clock;
    ScopedTimeSource useClock(clock);
    Sim::DmaMemory dma;
    auto sim = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma);
    auto& firmware = *sim->Find<Sim::DspFirmwareModel>();
    firmware.SetSignal(0, {{70e6, 0.5}});

    Tarvo_Sorva board;
    LumoDspMemoryExtension_BindTo<Tarvo_Sorva> memory(board);
    LumoDspModuleSet set(memory);
    board.Open();
    board.Reset();

    // Routing as discovery programs it for one FFT core.
    IOvraPacketizer& packetizer = board.OvraPacketizer();
    // Stream 0 carries DDC packets, stream 1 is off, stream 2 carries spectra and stream 3 their
    // auxiliary packets, whose tag is one higher.
    packetizer.SetPeripheralId(0, User::kDdcTag);
    packetizer.SetStreamCount(4);
    packetizer.SetStreamEnable(1, false);
    for (std::uint32_t s : {0u, 1u, 2u, 3u})
        packetizer.SetForcedPacketSizeEnable(s, true);
    packetizer.SetPeripheralId(2, S::SpectrumTag(0));
    packetizer.SetPeripheralId(3, S::SpectrumTag(0) + 1);
    packetizer.SetPacketSize(2, S::SpectrumPayload);
    packetizer.SetPacketSize(3, S::AuxiliaryPayload);

    ITarvoIoDevice& input = board.InputDevice();
    input.DisableAllChannels();
    input.EnableChannel(0, true);
    input.TriggerCfg().SetTriggerEnabled(false);
    input.TriggerCfg().SetFramed(false);
    board.ClockIo().SetRate(250e6);

    set.spectralPeripheral.SetSourceCodes(
        {std::int32_t{S::AdcSource(0)}, std::int32_t{S::AdcSource(1)}});
    set.spectralPeripheral.SetSource(0, 0);
    set.spectralPeripheral.SetBypassWindowing(0, true);
    set.spectralPostProc.SetTriggerMode(0, S::TriggerContinuous);
    // Thirty frames are dropped for each one sent, so one frame in 31 goes out.
    set.spectralPostProc.SetFrameDecimation(0, 30);
    set.spectralFramer.SetStreamId(0, D::StreamEnabled, S::FirstStream);
    set.spectral.PulseCommandTrigger();
    // Channel 1 gets the same setup with its framer on, but a disabled stream id, which alone must
    // keep its packets out.
    for (unsigned c : {0u, 1u, 2u}) {
        set.ddcPeripheral.SetDecimation(c, 1000);
        // Both values are in MHz, while the signal and the clock rate above are in Hz.
        set.ddcTuner.SetFrequency(c, 70.0, 250.0);
        set.ddcFramer.SetStreamId(c, c == 1 ? D::StreamDisabled : D::StreamEnabled,
                                  D::FirstStream + c);
        set.ddcFramer.SetEnable(c, true);
    }
    set.ddc.PulseCommandTrigger();

    User user;
    auto stream = std::make_unique<VitaPacketStream>();
    stream->ConnectDevice(&board);
    stream->OnDataAvailable.Connect(&user, &User::OnData);
    stream->OnDataAvailable.SetSynchronization(2);
    stream->Preconfigure();
    stream->Start();
    // The map's [] makes a zero count for a tag not yet seen, so the condition can be tested
    // before the first packet.
    EXPECT_TRUE(TestSupport::PumpUntil([&] {
        return user.count[S::SpectrumTag(0)] >= 3 && user.count[S::SpectrumTag(0) + 1] >= 3 &&
               user.streamIds.size() >= 2;
    }));
    // The stream is stopped, disconnected and destroyed while the listener and the board it uses
    // still exist.
    stream->Stop();
    stream->DisconnectDevice();
    stream.reset();

    // The tone lies at 70 / 250 = 0.28 of the points, rounded to the nearest bin.
    const auto bin = std::uint32_t(std::lround(70e6 / 250e6 * S::Points));
    EXPECT_EQ(user.peaks, std::set<std::uint32_t>{bin});
    // Bit 16 marks an enabled stream and the low bits are FirstStream plus the channel: 512 for
    // channel 0 and 514 for channel 2. The missing 513 is the disabled channel 1.
    EXPECT_EQ(user.streamIds, (std::set<std::uint32_t>{1u << 16 | 512, 1u << 16 | 514}));
    board.Close();
}

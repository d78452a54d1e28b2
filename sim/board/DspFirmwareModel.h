#pragma once

#include "dsp/DspLayout.h"
#include "sim/BlockModel.h"
#include "sim/PacketEngineModel.h"
#include "sim/SimulatedBoard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Sim {

class PacketizerModel;

// The board's DSP firmware on the eight DSP windows (DspLayout). What it promises:
// - Identity: window 0 holds the project version, the component-enable mask and the
//   sub-version; each present module answers its submodule-present mask, the command trigger,
//   core and parent index and reset at its header, and every submodule block its version
//   (core count) and configuration words. A window without a module answers 0xDA55 at word 0
//   and 0 everywhere else, and takes no write.
// - Banking: words from block + 4 on are kept per (parent, core) as selected by header words 3
//   and 2. Header, version and configuration words are shared. A rising command trigger
//   commits every bank of the module: the data path works from committed words only. A module
//   reset clears every bank of the module; a submodule reset clears the selected bank's words
//   of that block. Coefficient, threshold and schedule memories load at once through their
//   address/data words while their program enable is 1.
// - Inputs: DDC and power-meter source codes 0 and 1 are the ADC inputs and 2 the test signal
//   (tone 1 of tone generator 0, as committed); spectral source codes follow DspLayout:
//   a DDC channel's number shows that channel's input, ADC input n is 1 << (16 + n), the test
//   signal 1 << 24. Any other code selects silence. The channels of one channelizer group share
//   one input: every DDC channel of a group takes the source its group's first channel's source
//   word selects. A DDC channel's spectrum inversion is its own: with it on, its output is the
//   mirror image (a tone 0.5 MHz above its tune comes out 0.5 MHz below).
// - Read-back: banked words read back as written (the DDC framer's packet size starts at
//   4104); the power word reads the power of the selected core's source as written, committed
//   or not, in the meter's scale (a louder tone reads more); the overflow word reads the flags
//   a fault set.
// - Data: while the packetizer's input engine runs, every FFT core whose framer stream id is
//   enabled (high half 1) sends, when its trigger mode asks (continuous: one spectrum every
//   frame decimation + 1 frames; single: one per single-trigger write), a spectrum packet on
//   packetizer stream 2 + 2i and a peak packet on 3 + 2i. Spectra are FFTs of 32768 windowed
//   points of the core's input at the FFT input rate (the sample clock halved down to
//   250 MHz). Every DDC channel whose framer is on (its committed enable bit) and whose stream
//   id is enabled sends VITA-49 packets of its packet size on stream 0: stream id word
//   (high << 16 | low), then the input tones tuned by the channel's frequency word and
//   decimated by its decimation, as the DDC module's configuration word says (Profile::
//   ddcConfig: I/Q pairs or, with its I/Q-off bit, real samples, of the width its code gives,
//   in the slots of Corvane::SampleFormat::Ddc: four 8-bit, two 16-bit or one 24- or 32-bit a
//   word, the earlier from the low end up, I before Q). A channel whose peripheral's bypass bit
//   is committed bypasses its down-converter: its packets carry its input's samples as they
//   come, two real samples a word (the earlier in the low half) in the ADC's bits (SetAdcBits),
//   untuned, unfiltered and not inverted, at the ADC's rate with sample indices at that rate,
//   framed or not. Each packet's trailer enables its user indicators and gives in them the
//   bytes its last word has left over (a frame that ends within a word: an odd one bypassed);
//   0 in every other packet;
//   an FFT core fed by it takes the ADC's samples. Streams fed this way carry no raw samples
//   (PacketizerModel::SetFedStreams): stream 0 carries raw samples again at once whenever no
//   DDC channel sends, a framer switched off or in reset too.
// - Time: every output keeps the ADC's time from the moment the input began to capture, framed
//   or not: a packet falls due when the board's clock has made it (a DDC channel's VITA packet
//   once its last sample is taken, a spectrum once its frame is), and a host slower than that
//   gets the packets due as fast as it credits them, none dropped, so a logged second of
//   samples is a second of the board's clock. The outputs due take turns, one packet each, so
//   one restarted while the others lag behind their time is not held back by their lag.
// - Frames: a DDC channel whose committed frame mode bit is set (with a frame size) sends one
//   frame per arm instead: after the frame delay, frame-size samples at its output rate, in
//   VITA packets of its packet size, the last one shorter. The input's capture arms every
//   framed channel once; a committed rise of a channel's frame re-enable word arms it again (a
//   frame armed while the last is still being taken follows it); with the scheduler bit the
//   firmware re-arms a channel as its frame ends. Stream 0 carries the frames' VITA packets in
//   the order their last samples are taken, cut into Ovra packets of stream 0's size, each sent
//   once its words have all been taken.
class DspFirmwareModel final : public BlockModel
{
public:
    using Layout = Corvane::DspLayout;
    static constexpr Window kWindow{SimulatedBoard::Second, Layout::Base, Layout::Words};

    // Which modules and cores the firmware carries.
    struct Profile
    {
        std::uint32_t projectVersion = 0x01002003;
        std::uint32_t subVersion = 0x00000401; // bits 8-15: 4, the spectrum streams are routed
        bool ddc = true;
        unsigned ddcGroups = 2;
        unsigned ddcChannelsPerGroup = 4;
        // The DDC module's configuration word: 16-bit I/Q samples, bits 4 and 7 clear.
        std::uint32_t ddcConfig = Layout::SampleWidthCode.Put(0);
        unsigned fftCores = 1;
        bool fftNaturalOrder = true;
        unsigned powerMeters = 2;
        unsigned overflowMonitors = 1;
        unsigned toneGenerators = 1;
        bool duc = false;
        unsigned ducChannels = 1;

        unsigned DdcChannels() const { return ddc ? ddcGroups * ddcChannelsPerGroup : 0; }
    };

    // A tone of the simulated ADC signal: amplitude 1.0 is full scale.
    struct Tone
    {
        double hz = 0;
        double amplitude = 0;
    };
    static constexpr unsigned Inputs = 2;

    DspFirmwareModel();
    explicit DspFirmwareModel(const Profile& profile);
    ~DspFirmwareModel() override;
    DspFirmwareModel(const DspFirmwareModel&) = delete;
    DspFirmwareModel& operator=(const DspFirmwareModel&) = delete;

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // Replaces the profile and powers the firmware up again.
    void SetProfile(const Profile& profile);
    Profile CurrentProfile() const;
    // The tones of ADC input 0 or 1 (by default 70 MHz at half scale and 40 MHz at a quarter).
    void SetSignal(unsigned input, std::vector<Tone> tones);
    // The overflow flags every core reads (a fault).
    void SetOverflowFlags(std::uint32_t flags);
    // The ADC sample clock in Hz; with none or 0 the firmware makes no data.
    void SetSampleClock(std::function<double()> hz);
    // The bits of the ADC's samples, which a bypassed DDC channel sends as they come
    // (Corvane::SampleFormat::Bypassed); DefaultAdcBits with none.
    static constexpr unsigned DefaultAdcBits = 12;
    void SetAdcBits(std::function<unsigned()> bits);
    // The clock that paces the data (nanoseconds); the steady clock by default. With one given,
    // call Wake after moving it on.
    void SetClock(std::function<std::int64_t()> nowNs);
    void Wake();
    // The packetizer whose input run, stream words and stream enables the data follow.
    void SetPacketizer(PacketizerModel* packetizer);
    // A data path that sends the firmware's packets and otherwise those of `inner`.
    std::shared_ptr<PacketEngineModel::DataPath>
    DataPath(std::shared_ptr<PacketEngineModel::DataPath> inner);

    // For tests: the words of one bank as written and as committed, and the memories.
    std::uint32_t Pending(int family, unsigned parent, unsigned core, std::uint32_t index) const;
    std::uint32_t Committed(int family, unsigned parent, unsigned core, std::uint32_t index) const;
    std::uint32_t WindowCoefficient(unsigned fftCore, std::uint32_t address) const;
    std::uint32_t Threshold(unsigned fftCore, std::uint32_t address) const;
    std::uint32_t ScheduleEntry(unsigned channel, std::uint32_t address) const;
    std::uint64_t Commits(int family) const;
    // The words written into a module's window, whatever they hit.
    std::uint64_t Writes(int family) const;
    // The payload of the next spectrum packet of `fftCore` as the firmware would compute it now.
    std::vector<std::uint32_t> SpectrumPayload(unsigned fftCore);
    std::uint64_t SpectraSent(unsigned fftCore) const;
    std::uint64_t DdcPacketsSent(unsigned channel) const;
    // The latest time on its clock (SetClock) by which the firmware had handed every packet of
    // its own that fell due to the packet engine, as it last looked: a test that moves the clock
    // on and wakes it waits for this to reach the new time before it counts what was sent.
    std::int64_t SentUpTo() const;
    // The VITA packets an unframed DDC channel has made by the pacing clock's time while the
    // input captures, sent or not (else those it sent). For a test's clock that waits for them.
    std::uint64_t DdcPacketsMade(unsigned channel) const;
    // The rate the firmware takes the ADC's samples at (Hz).
    double SampleClockHz() const;
    // The rate DDC channel `channel` makes its samples at (Hz): the sample clock over the
    // decimation it runs (none while it bypasses its down-converter).
    double DdcOutputRate(unsigned channel) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Sim

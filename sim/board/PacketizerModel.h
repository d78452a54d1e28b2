#pragma once

#include "sim/BlockModel.h"
#include "sim/PacketEngineModel.h"
#include "sim/board/PlainRegistersModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Sim {

// The board's Ovra packetizer (window 3) and the input data path behind it. Its words read back
// as written, from their reset values. While the input engine runs (the front end's run bit),
// every stream enabled in the stream-enable word sends packets of its size and peripheral id
// into the packet engine, holding 2-byte samples of the enabled channels (BoardPacket), each
// once its last sample has been taken at the ADC's rate over the decimation: the AD9516's ADC
// output times the samples the ADC takes a cycle (two above 1.8 GHz, when the frame-size field
// counts 16 sample times a unit, else 8). A packet is cut short at the packet interval's worth of
// data (unless its stream's forced-size bit is set) and at the end of a frame. With its trigger
// enabled the input gates its data: a stream waits for a trigger before its data (framed: before
// each frame), a rising software trigger or a pulse on the external trigger input that the sync
// select names. The trigger enable is taken whenever the trigger configuration word is written:
// enabled in mid-run, the streams wait from their next packet; disabled, they run free again. A run
// whose timestamp unit follows the external PPS holds its first data, raw or the DSP firmware's,
// until a pulse comes; the unit's real-time clock takes a second written to it at the next pulse. A
// run takes the rest of its configuration when the run bit rises; clearing it stops the data at
// once. No enabled channel or no clock means no raw data. A host slower than the clock gets the
// packets as fast as it credits them. The data-path reset (application reset, packet interface
// reset) starts sequence numbers and sample times again and keeps the run going.
class PacketizerModel final : public BlockModel
{
public:
    static constexpr Window kWindow = PlainRegistersModel::kPacketizerWindow;
    static constexpr std::uint32_t kStreams = Corvane::PacketizerLayout::Streams;

    // What a run takes from the board when it starts.
    struct Settings
    {
        double sampleClockHz = 0; // the ADC's clock
        std::uint32_t decimation = 1;
        std::uint32_t channels = 0; // enable bits
        bool test = false;
        std::uint32_t testMode = 0;
        bool triggerEnabled = false;
        bool framed = false;
        std::uint32_t frameTimes = 0; // sample times per frame (0: no frames)
        std::uint32_t streamEnables = 0;
        std::uint32_t packetWords[kStreams] = {}; // header included
        std::uint32_t ids[kStreams] = {};
        std::uint32_t forced = 0;
        double intervalSeconds = 0;

        // 2-byte samples per second of each stream.
        double SamplesPerSecond() const;
        // Data words of stream `s`'s packets when nothing cuts them short.
        std::uint32_t DataWords(std::uint32_t s) const;
    };

    PacketizerModel();
    ~PacketizerModel() override;
    PacketizerModel(const PacketizerModel&) = delete;
    PacketizerModel& operator=(const PacketizerModel&) = delete;

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // Where a run reads the front end's words (by index in window 7) and the sample clock.
    void SetFrontEnd(std::function<std::uint32_t(std::uint32_t)> word);
    void SetSampleClock(std::function<double()> hz);
    // How many samples the ADC takes a cycle of the sample clock (by default 1), read as a run
    // starts.
    void SetClockMultiplier(std::function<std::uint32_t()> samplesPerCycle);
    // Where a run reads the VITA timestamp unit's control word, and the seconds loaded into it.
    void SetTimestampControl(std::function<std::uint32_t()> word);
    void SetTimestampSeconds(std::function<std::uint32_t()> seconds);
    // The VITA timestamp unit as it stands: its control word, the seconds its real-time clock
    // took and when, on the pacing clock: the clock runs from them, capturing or not. While it
    // took none, the seconds word as written (0 for a word no one said where to read) and no
    // time.
    struct TimestampUnit
    {
        std::uint32_t control = 0;
        std::uint32_t seconds = 0;
        std::optional<std::int64_t> loadedNs;
    };
    TimestampUnit Timestamps() const;
    // The timestamp unit's seconds word was written now. Its real-time clock takes them at once,
    // or, while the control word names the external PPS, at the next pulse, as the hardware
    // does: the written second is that pulse's, and a later write before it replaces it.
    void TimestampLoaded();
    // The front end's input run bit changed; a software trigger rose; the input's trigger
    // configuration word was written.
    void InputRun(bool run);
    void SoftwareTrigger();
    void InputTriggerConfig(std::uint32_t word);
    // The external trigger inputs the sync select chooses from.
    enum class TriggerInput : std::uint32_t { FrontPanel = 0, P16 = 1 };
    // A pulse on an external trigger input, and one of the external PPS.
    void ExternalTrigger(TriggerInput input);
    void PpsPulse();
    // The external PPS pulses by itself at every whole second of UTC.
    void SetPpsEverySecond(bool on);
    // The clock the external PPS keeps to, UTC in nanoseconds since 1970. By default the system
    // clock, its pulses one line for every board of the process; for a model given its pacing
    // clock (SetClock) without one, the whole seconds of that clock.
    void SetUtcClock(std::function<std::int64_t()> utcNs);
    // Called, outside the model's lock, for every trigger a running input with triggers
    // enabled takes. Set up before the board is used.
    void OnTrigger(std::function<void()> triggered);

    // Packets go as fast as credit allows, without waiting for the sample clock.
    void SetUnpaced(bool on);
    // Streams (bit n: stream n) that another block feeds (the DSP firmware's outputs): they
    // send no raw samples.
    void SetFedStreams(std::uint32_t mask);
    std::uint32_t FedStreams() const;
    // The clock that paces the data (nanoseconds). By default the steady clock; with one given,
    // the engine looks again only when woken: call Wake after moving it on.
    void SetClock(std::function<std::int64_t()> nowNs);
    void Wake();

    // The data path the packet engine sends from.
    std::shared_ptr<PacketEngineModel::DataPath> DataPath() const;

    bool Running() const;
    // Running and taking samples: not held for a trigger or the PPS.
    bool Capturing() const;
    // The settings of the present run (or the last one).
    Settings RunSettings() const;
    // Time from one full packet of stream `s` to the next at the run's clock (0: none come).
    std::int64_t PacketIntervalNs(std::uint32_t s) const;
    // Packets of stream `s` sent since the last data-path reset.
    std::uint64_t Sent(std::uint32_t s) const;
    // Whether the input captures (as Capturing), the run (counted from construction, a data-path
    // reset beginning one too) and when the capture began on the pacing clock.
    struct Capture
    {
        bool on = false;
        std::uint64_t run = 0;
        std::int64_t sinceNs = 0;
    };
    Capture CaptureState() const;
    std::uint32_t Word(std::uint32_t index) const;

    class Path;

private:
    std::shared_ptr<Path> m_path;
};

} // namespace Sim

#pragma once

#include "engine/BoardModule.h"
#include "engine/FftFence.h"
#include "engine/KeptSamples.h"
#include "engine/ManagerInterfaces.h"
#include "engine/NoDataWatch.h"
#include "engine/ProviderLogging.h"
#include "engine/ProviderSettings.h"
#include "engine/RateMeter.h"
#include "engine/RunDuration.h"
#include "engine/SampleRateCheck.h"
#include "engine/StartPulseCheck.h"
#include "engine/StreamTriggerControl.h"
#include "streaming/VitaPacketStream.h"
#include "support/SingleShotTimer.h"
#include "support/SoftwareTimer.h"
#include "support/StopWatch.h"
#include "support/TimedSteps.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace Corvane {

class Drc_ProviderSettings;
class IDrcManagerInterface;

class LumoProviderBase
{
public:
    virtual ~LumoProviderBase() = default;
};

// Drives one board target for the engine: opens it through its board module, starts it on a
// whole second with a loaded timestamp, sorts the received packets into sample data and spectra,
// counts, meters and logs them, stops itself at the expected amount and hands the data file to
// the plot viewer. Everything runs on the GUI thread: the stream's data and stopped events hold
// their threads until the handler has run there. Only the file writes go to the logging's
// writer thread.
//
// Start and stop are states, never waits on the GUI thread. A start waits for the next whole
// second and then for the DSP cores' commits from timers and for the receive buffers that the
// stream's jobs thread prepares meanwhile, and only then starts the stream; a start asked for
// while a stop is under way follows once that stop has finished. A start that follows the
// external PPS is configured at once, up to the step that sets the input's run bit, and is then
// armed for a pulse with the other boards (ArmOnPulse). A stop is under way from the stream's
// stop until its stopped event has come and the writer has closed the files; a stop during a
// start ends the start before the stream runs.
class Drc_Provider : public LumoProviderBase
{
public:
    // Milliseconds since 1970 (UTC); replaced by tests.
    using WallClock = std::function<std::int64_t()>;
    // The host's monotonic time in nanoseconds, which the no-data watch reads at each status
    // tick: the time source in force (TimeSource) unless a test gives its own.
    using HostClock = std::function<std::int64_t()>;
    // Nanoseconds, summed since some start of its own, in which the host itself was held (its
    // process stopped or not run): the status timer's (SoftwareTimer::HeldNs) unless a test
    // gives its own. The no-data watch leaves them out of a board's silence, the rate check out
    // of its windows.
    using HostHolds = std::function<std::int64_t()>;

    Drc_Provider(Drc_ProviderSettings* settings, IDrcManagerInterface* manager);
    ~Drc_Provider() override;

    virtual void SoftwareTrigger(bool on) { m_module->SoftwareTrigger(on); }
    virtual void TriggerEnable(bool on) { m_module->TriggerEnable(on); }

    void Open();
    // Ends a start under way; a stop under way finishes later, on a closed board.
    void Close();
    void StartStream();
    void StopStream();
    // For a board that never reports its stop: the stop goes on as if the stream's stopped event
    // had come (the files are closed and the descriptor written), and that event, should it come
    // later, is ignored. Nothing when every stop was reported.
    void GiveUpStreamStop();
    void PostSoftwareAlert(int value);
    void PostStatus(const std::string& text);

    int Temperature() { return m_module->Temperature(); }
    bool PllLocked() { return m_module->PllLocked(); }
    unsigned BoardCount() { return m_module->BoardCount(); }
    std::string BoardTypeText() { return m_module->BoardTypeText(); }
    std::pair<std::string, std::string> ProjectInfo() { return m_module->ProjectInfo(); }
    void ClockOutputsText() { m_module->ClockOutputsText(); }
    int LogicRead(int address) { return m_module->LogicRead(address); }
    void LogicWrite(int address, int value) { m_module->LogicWrite(address, value); }
    void CreateFiclSystem(std::list<std::unique_ptr<FiclIo>>& consoles, IManager_FiclInterface* ui)
    {
        m_module->CreateFiclSystem(consoles, ui);
    }

    // Handlers.
    void RelayStatus(ProcessStatusEvent& event);
    void OnStarted(Tether::NotifyEvent& event);
    void OnData(VitaPacketStreamDataEvent& event);
    void OnIoStopped(Tether::NotifyEvent& event);
    void OnTimer(Tether::NotifyEvent& event);
    void OnTriggerNow(Tether::NotifyEvent& event);
    void OnTriggerEnable(Tether::NotifyEvent& event);
    void OnTriggerDisable(Tether::NotifyEvent& event);
    // The receive buffers a start asked for are in the pool.
    void OnBuffersReady(Tether::NotifyEvent& event);

    const Drc_ProviderSettings& Settings() const { return *m_settings; }
    unsigned Index() const { return m_index; }
    void SetIndex(unsigned index) { m_index = index; }
    int Target() const { return m_target; }
    void SetTarget(int target) { m_target = target; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Connected() const { return m_connected; }
    bool Stopped() const { return m_stopped; }
    // From StartStream until the stream runs (or the start ends without it).
    bool Starting() const { return m_starting; }
    // The start waits for its whole second, which the host's wall clock (`wallMs`) has reached.
    bool AwaitsStartSecond(std::int64_t wallMs) const;
    // The boards whose starts wait for the whole second `wallMs` has reached start on it
    // together: each takes it before any is configured, again should the host's second change
    // meanwhile, and then each is configured in a turn of its own.
    static void StartOnSecond(std::span<Drc_Provider* const> boards, std::int64_t wallMs);
    // The start follows the external PPS and its board is not armed for its pulse yet: it is
    // being configured, or waits for a stop under way, or is ready (AwaitsPulse).
    bool ArmsOnPulse() const { return m_starting && m_pulseStart && !m_pulseArmed; }
    // The start following the external PPS is configured up to the input's run bit.
    bool AwaitsPulse() const { return m_starting && m_awaitsPulse; }
    // Where a pulse start arms its boards: from this millisecond of the host's second, far from
    // the whole second where the host's clock and the pulse may lie either way of each other,
    // to ArmLateMs after it; a turn later than that waits for the next second's.
    static constexpr int ArmMs = 500;
    static constexpr int ArmLateMs = 100;
    // The host's clock this close to half a second off the pulses, by the least lag of the run's
    // packets, leaves the second a pulse is in doubt (StartPulseCheck). The host's clock tells
    // the second of a pulse only while it is within half a second of the pulses.
    static constexpr int PulseDoubtMs = static_cast<int>(StartPulseCheck::DoubtMs);
    // Arms the boards that await their pulse, in one turn at `wallMs` on the host's clock,
    // within the arming time of its second s: each takes second s + 1 into its timestamp unit,
    // which takes it at the next pulse, and then each sets its input's run bit, so that the
    // pulse at s + 1 loads the second into every board and releases every board's capture.
    static void ArmOnPulse(std::span<Drc_Provider* const> boards, std::int64_t wallMs);
    // Stops finished since construction: the stopped event handled and the files closed.
    std::uint64_t StoppedEvents() const { return m_stoppedEvents; }
    // From the stop of a running stream until that stop has finished.
    bool StopUnderWay() const { return m_stopsUnderWay > 0; }
    // From the stop of a running stream until its stopped event has come.
    bool StopUnreported() const { return m_unreportedStops > 0; }
    // The rate the board's clock runs at since its last Open, start or FollowClockSettings, in
    // MHz; 0 before an Open, or when the Open's SampleRate was refused. The shared setting keeps
    // the rate asked for.
    double RateInUse() const { return m_rateInUse; }
    // The frequency given for the board's clock input, in MHz, while RateInUse follows from it
    // (the board runs on its external clock): nothing on the board tells whether that input
    // carries it, or anything, so RateInUse is the rate given, not one seen. 0 while the board's
    // PLL makes its clock.
    double ClockInputGiven() const { return m_clockInputGiven; }
    bool RateGiven() const { return m_clockInputGiven > 0.0; }
    // Between runs (open, no start, run or stop under way) the clock takes the clock settings
    // when they changed since it last took them, as at the Open, so that RateInUse is the rate
    // the next run gives; otherwise they wait for the next start. True when RateInUse changed.
    bool FollowClockSettings();
    // The packet size of stream 0 for the run under way or the last one: the board's framed DDC
    // stream's, a raw framed capture's cut of its frames, else the PacketSize setting (also
    // before a start).
    int RunPacketSize() const;

    // What a run was started with, taken once at its start, before its stream starts: the packet
    // hook, the no-data watch, the descriptor, the logging and the automatic stop read it, so that
    // fields and records edited while it runs change nothing of the run. While it streams
    // (ShapeFixed) its DDC channels keep the shape taken here: the DDC collection refuses an edit
    // that would change it.
    struct RunSetup
    {
        // The front end captures framed (the Framed setting), in frames of `frameSize` samples:
        // the FrameSize asked, in whole frame units of this board's clock.
        bool rawFramed = false;
        std::uint64_t frameSize = 0;
        bool externalPps = false;
        // The board's trigger input was armed at the start: a trigger releases the capture.
        bool triggerHolds = false;
        DdcRunChannels ddc;
        unsigned boundTicks = 1; // of the no-data watch
        PlotDescriptorInputs inputs;
        // The samples are logged (LoggerEnable): all of them (ContinuousLogging) or the data
        // limit's; the stream stops at the limit (AutoStop).
        bool logs = false;
        bool continuous = false;
        bool autoStop = false;
        // The duration the run lasts on the board's clock, and how its packets tell their
        // sample times.
        RunDuration::Setup duration;
        // What its sample-data words carry: raw samples, a DDC channel's output (I/Q halves,
        // 8-bit ones four to a word) or, bypassed, the ADC's real samples two to a word.
        SampleFormat format;
    };
    // The run under way, or the last one.
    const RunSetup& Run() const { return m_run; }
    // What the run under way, or the last one, showed of the rate its samples came at.
    const SampleRateCheck& RateCheck() const { return m_rateCheck; }
    // From the start's configuration of the board, which takes Run().ddc, until its stop.
    bool ShapeFixed() const { return m_shapeFixed; }
    // For a change just written to FFT core `core` (its source, its input's rate): the spectra
    // and peak records of the core that the board has written by the time the change's commit
    // reaches the core (at once, or when the spectral module's held commit comes) are not of
    // its present set-up (FftFence). They are counted and logged as received, but neither
    // plotted nor counted as its frames. Nothing between runs.
    void DropSpectraInFlight(int core);

    IDrc_MakerModule& Module() { return *m_module; }
    Tarvo_Sorva_Drc& SorvaModule() { return *m_module; }
    VitaPacketStream& Stream() { return *m_stream; }
    StreamTriggerControl& TriggerControl() { return m_trigger; }
    SoftwareTimer& StatusTimer() { return m_timer; }
    ProviderLogging& Logging() { return m_logging; }
    void SetWallClock(WallClock clock) { m_wallClock = std::move(clock); }
    // The host's wall clock that the start reads, in milliseconds since 1970.
    std::int64_t WallClockMs() const { return m_wallClock(); }
    void SetHostClock(HostClock clock) { m_hostClock = std::move(clock); }
    void SetHostHolds(HostHolds holds) { m_hostHolds = std::move(holds); }

    // The most FFT cores an 8-bit packet tag names, from the first spectrum tag on.
    static constexpr unsigned TaggedFftCores = (0x100 - DspLayout::Spectral::SpectrumTag(0)) / 2;
    // Read by the window's status table. Spectra of each FFT core since the window last took
    // them: the peak record that follows a spectrum is no frame of its own.
    std::array<std::uint64_t, TaggedFftCores> SpectrumFrames{};
    // MB/s over the last status tick; 0 while stopped.
    double DataRate = 0.0;
    double SpectrumRate = 0.0;
    std::uint64_t SampleWordCount = 0;
    // The samples the run kept: on a logged run those it logs (those its duration or limit
    // keeps, or every one when it logs continuously), on an unlogged one every sample received;
    // each word counted with the samples it holds (RunSetup::format). Once a logged run ends,
    // those its data file holds: a frame its stop cut is not counted, nor, once the file took
    // no more (a failed write, the file removed), a packet the file did not keep.
    KeptSamples Kept;
    std::uint64_t SpectrumWordCount = 0;
    // Bins of the spectra received: a spectrum's words after its header, one a bin; once a
    // write to the spectrum file fails, those the file holds.
    std::uint64_t SpectrumBinCount = 0;
    // What a packet tag carries when the board has `fftCores` FFT cores (at least one is
    // assumed): 0 a spectrum, 1 its auxiliary record, -1 sample data.
    static int SpectrumKind(std::uint32_t tag, unsigned fftCores);
    // The FFT core whose spectrum or peak record `packet` is, by its tag; -1 for any other.
    static int SpectrumCore(const Buffer& packet);
    // Sample words after which a run without a duration stops; with one, the words its
    // duration holds at the channels' nominal rates.
    std::uint64_t DataLimit = 0; // sample words; 0: none
    // The sample times of the run under way or the last one, as its packets carry them.
    const RunDuration& Duration() const { return m_duration; }
    // The host has just re-armed one frame of each DDC channel the run sends.
    void FramesRearmed();

private:
    // The clock takes the clock settings unless it took them last (or SampleRate is refused);
    // true when its rate changed.
    bool SetUpClock();

    // RateInUse and ClockInputGiven from the board's clock as it is set up now.
    void TakeRateInUse();

    double m_rateInUse = 0.0;
    double m_clockInputGiven = 0.0;
    // What the clock was last set up from; none before the Open's set-up.
    std::optional<Drc_ProviderSettings::ClockRequest> m_clockTaken;
    int m_runPacketSize = 0;
    // The run under way or the last one frames its DDC stream: each packet holds a frame of
    // every enabled channel.
    bool m_runFramed = false;
    // The start's steps: the checks and the wait for the next whole second; at that second the
    // board's start time, clocks, start, the DSP cores' rates and the receive buffers asked for;
    // once the commits are done and the buffers ready, the stream's start a step at a time, the
    // files opening in its last step, which sets the input's run bit. Following the external
    // PPS, no whole second is waited for: the start time is loaded when the board is armed for
    // its pulse, just before that last step.
    void BeginStream();
    void WaitForNextSecond();
    // RunPacketSize for a start. A framed stream goes in packets of one size within the largest
    // framed packet (FramedPackets::Largest), each frame cut alike: raw samples in packets up to
    // PacketSize, a framed DDC stream in packets that end on whole VITA packets, a frame of
    // every channel when it fits. A cut into packets under half of what was asked
    // (FramedPackets::Poor) is said to `report` with the nearest frame size that cuts better; a
    // DDC frame that no packet size cuts so throws, with that line: the run cannot start.
    int RunPacketSizeChecked(const std::function<void(const std::string&)>& report);
    int RawFramedPacketSize(std::uint32_t largest,
                            const std::function<void(const std::string&)>& report);
    int FramedDdcPacketSize(const FramedPackets::DdcStream& ddc, std::uint32_t largest,
                            const std::function<void(const std::string&)>& report);
    void OnStartSecond(std::uint64_t start);
    // The start's second is loaded into the board's timestamp unit.
    void LoadStartTime(std::int64_t second);
    // A pulse start configured up to its run bit waits for its arming time; each such time that
    // comes, the boards armed together are armed, should none of them be still configured.
    void AwaitPulse();
    void WaitForArmingTime();
    void OnArmingTime(std::uint64_t start);
    // The sample-data packets of a run armed for a pulse, as RunDuration found their VITA
    // packets: the run's first stamp says whether the pulse it was armed for released it, or
    // else is said (a capture its trigger released after the pulse starts at the trigger, and a
    // stamp on a whole second says a late run bit only where the host's time of the run bit
    // proves it); each VITA packet's end, by its stamps, against the host's time it came
    // bounds the stamps' seconds off the pulses from above, the host's times before and after
    // the load from either side (StartPulseCheck).
    void TimeStartPulse(const RunDuration::Verdict& verdict);
    // The board's time of a VITA packet's first sample within its integer stamp's second, where
    // its stamps give it (the real time, or the sample clocks since the loaded second).
    std::optional<double> StampWithinSecond(const RunDuration::VitaStamp& vita) const;
    // The same where the run times its packets, also by the count of samples since its first
    // (counted at the pulse); none for a packet that the count places outside the second of its
    // stamp (the board's clock not the rate counted), whose run times no more.
    std::optional<double> PulseWithinSecond(const RunDuration::VitaStamp& vita);
    // Once the least lag has settled (StartPulseCheck::Settled, by `boardSeconds`, the board's
    // time of the packet just taken): stamps proven off the pulses, said once; else a doubt,
    // said once.
    void SayPulseSoFar(double boardSeconds);
    // At the run's end, what its packets proved, again where it was said during the run: stamps
    // a second or more off the pulses, or readings the run cannot tell apart (a host's clock
    // near half a second off them, PulseDoubtMs, or packets that came late), with the figures.
    void SayPulseDoubt();
    void SayPulse(const StartPulseCheck::Readings& readings);
    void SayLateRunBit(std::uint32_t second);
    void ConfigureInTurn();
    // At the start's second, in a turn of its own: the board's clocks and start, the DSP cores'
    // rates and the receive buffers asked for.
    void ConfigureStart(std::uint64_t start);
    void FinishStart(std::uint64_t start);
    // The samples this run may log: the manager's count of this board's own samples in the
    // seconds the expected amount stands for, once its clock runs; the amount as it is without
    // them.
    std::uint64_t ExpectedAmount();
    // The stream's start, a step at a time with the hardware's waits as timers.
    void StreamStartStep(std::uint64_t start);
    // In the stream's last step: the files, the trigger and the run's counters.
    void BeginRun();
    void StreamStarted();
    // Ends a start whose stream has not started.
    void CancelStart();
    // Ends a start before its run began with one line, `why`: the stream does not start, a board
    // between runs is left with its trigger input off and a run under way stops.
    void RefuseStart(const std::string& why);
    // A step of the start run from a timer: a failure ends the start with a line.
    void StartStep(const std::function<void()>& step);
    // Ends a run whose stream failed to start after BeginRun, as a stop ends one.
    void EndFailedRun();
    void StopLogging();
    void NotifyState();
    // Takes the packets announced while the logging has room, one by one in their order.
    void TakeAnnounced();
    void TakePacket();
    void SampleData(Buffer& packet);
    // To the data file; `whole`: the packets logged up to it end on whole frames and VITA
    // packets. The file ends on the last such packet however the run ends. The file sums the
    // packets' samples and the board's time they add to the span logged.
    void LogData(Buffer& packet, bool whole, std::uint64_t samples);
    // A file of the run took its last packet: its count becomes what it holds.
    void FileFailed(ProviderLogging::LoggedFile file, LoggedKept kept);
    RunDuration::Setup DurationSetup();
    // Once a run: the host's re-arms fell behind its framed DDC channels (RunDuration::LateRearm).
    void SayLateRearm();
    // Once at a run's end: the frames its host's late re-arms lost, of those its time on the
    // board's clock holds, when it lost any (RunDuration::MissedFrames).
    void SayFramesLost();
    // At a status tick: gives up a run that sends nothing, or says what it waits for.
    void CheckForData();
    // At a run's start: a board whose PLL should make its clock and has not locked is said,
    // with what its clock was set up from.
    void SayPllUnlocked();
    // The rate the run's samples come at against the one its clock settings give
    // (SampleRateCheck): from the board's real-time stamps as its packets come, else from the
    // host's clock at each status tick and at the run's end. A mismatch is said once found, again
    // at the run's end and in its descriptor; found by the stamps, the run's duration follows
    // them (RunDuration::FollowStampedRate).
    void StartRateCheck();
    void CheckStampedRate();
    // The DDC channels' real-time stamps (TsfMode 2) tell the rate, where they are unframed.
    bool StampsTellRate() const;
    // Once a run's mismatch is found by the stamps: their figure over the whole run, from the
    // channel whose stamps span the most.
    void RestampRate();
    // `end`: at the run's stop.
    void CheckHostRate(bool end);
    // The host's time the packet being taken reached it, on the host's clock.
    std::int64_t ArrivalNs() const;
    // Nanoseconds since the rate check began in which the host held the board's data back: its
    // own holds, and the room it held back from the board as its looks saw it.
    std::int64_t RateHeldNs() const;
    // The rate a channel's samples come at by the clock settings: the descriptor's.
    double SetRateHz() const;
    // "at about 781 kHz, twice the 390.625 kHz its clock settings give (Ext, Reference Freq 50
    // MHz), by its time stamps".
    std::string RateMismatchText() const;
    // What the board waits for before it sends (a trigger, the delayed release, the PPS of its
    // start); empty when nothing holds it.
    std::string WaitsFor() const;
    unsigned DataBoundTicks();
    // The board's time for one packet of the run at the rate its channels send; 0 unknown.
    double PacketSeconds();
    // The board's time from one frame of the run's framed DDC stream to the next, as its
    // settings ask (the frame delay and the frame, at the slowest channel's rate); 0 unframed.
    double FramePeriodSeconds() const;
    // The line for a start or stop asked of a board that is not connected.
    void NotConnected();
    void StopFinished();
    PlotDescriptorInputs DescriptorInputs();
    // RunSetup::format of the run being set up, whose DDC channels are taken.
    SampleFormat RunFormat();
    // The board's time that the run's kept samples span, its longest channel's; once its data
    // file took no more packets, the span the file holds; the host's time since the stream
    // started where the board's clock tells none.
    double KeptSeconds() const { return KeptSeconds(m_stopwatch.Elapsed()); }
    // The same, with `hostSeconds` as the host's time the stream ran.
    double KeptSeconds(double hostSeconds) const;
    // The board's time the kept samples span, 0 where its clock tells none.
    double BoardKeptSeconds() const;
    // The descriptor's comment for a file of raw samples: " ADC0, ADC1, " of the inputs enabled.
    std::string RawSourceName();

    Drc_ProviderSettings* m_settings;
    IDrcManagerInterface* m_manager;
    unsigned m_index = 0;
    int m_target = 0;
    bool m_enabled = true;
    std::unique_ptr<Tarvo_Sorva_Drc> m_module;
    // Created after the module and gone before it, so its threads never outlive the board.
    std::unique_ptr<VitaPacketStream> m_stream;
    StreamTriggerControl m_trigger;
    SoftwareTimer m_timer{false};
    StopWatch m_stopwatch;
    ProviderLogging m_logging;
    bool m_connected = false;
    bool m_stopped = true;
    bool m_starting = false;
    // From BeginRun until the stream has started.
    bool m_runBegun = false;
    // The start waits for a stop under way to finish.
    bool m_startAfterStop = false;
    // Counts starts, so that a step of a start that ended finds it gone.
    std::uint64_t m_startSerial = 0;
    std::int64_t m_startSecond = 0; // the whole second before the start's
    bool m_awaitsSecond = false;    // the start waits for its second
    // Loads of one start's second again, each time the host's second changed during the last.
    static constexpr int StartSecondReloads = 2;
    std::uint64_t m_startTime = 0; // the start's whole second, which the board was given
    // The start follows the external PPS (taken at StartStream); its board has been armed.
    bool m_pulseStart = false;
    bool m_pulseArmed = false;
    bool m_awaitsPulse = false; // configured up to its run bit
    // The run's first stamped packet is to be checked against the pulse it was armed for, with
    // the second the timestamp unit was loaded with, and the host's wall clock read before the
    // load and before the run bit.
    bool m_checkPulse = false;
    bool m_loadedUtc = false;
    std::uint32_t m_loadedSeconds = 0;
    std::int64_t m_loadWallMs = 0;
    std::int64_t m_loadedWallMs = 0; // read after the load
    std::int64_t m_runBitWallMs = 0; // before the run bit
    // Its packets are timed against the pulses; the verdict is owed at the run's end.
    bool m_timingPulse = false;
    bool m_pulseOwed = false;
    StartPulseCheck m_pulse;
    // The run's first stamp's second. Where the stamps give no time within the second, the
    // packets are placed by their samples' count from it (the pulse released the run at that
    // second).
    std::uint32_t m_pulseSecond = 0;
    bool m_pulseCounted = false;
    // A triggered run's first stamp on a later whole second: the pulse it says, once the host's
    // time of the run bit proves that it came after the pulse armed for.
    std::optional<std::uint32_t> m_lateRunBitOwed;
    // What was said during the run: stamps proven off, or a doubt.
    bool m_pulseProvenSaid = false;
    bool m_pulseDoubtSaid = false;
    SingleShotTimer m_startTimer;
    // The stream's start steps not yet taken.
    TimedSteps m_streamSteps;
    // Pool fillings asked for whose ready event has not come; a start whose commits are done
    // waits for them (m_finishWaits) before its stream starts.
    unsigned m_preparing = 0;
    bool m_finishWaits = false;
    // Data events of this run whose packets are still in the stream's queue.
    std::uint64_t m_announced = 0;
    NoDataWatch m_dataWatch;
    // The stream's count of room it gave back to the board, as the watch's last tick saw it.
    std::uint64_t m_roomReturns = 0;
    // The host's holds as the watch's last tick saw them.
    std::int64_t m_hostHeld = 0;
    RunSetup m_run;
    bool m_shapeFixed = false;
    std::uint64_t m_stoppedEvents = 0;
    unsigned m_stopsUnderWay = 0;
    unsigned m_unreportedStops = 0;
    // Stopped events of stops given up on, which are ignored when they come.
    unsigned m_ignoredStopEvents = 0;
    SampleRateCheck m_rateCheck;
    // The host's time just before the stream's start set the board's run bit: no sample of the
    // run is older. A start while the stream runs keeps it.
    std::int64_t m_rateStartNs = 0;
    // The host's holds when the rate check began, the time it held back the board's room since,
    // and what its last look saw: when, and the room given back.
    std::int64_t m_rateHeldBase = 0;
    std::int64_t m_rateHeldBackNs = 0;
    std::int64_t m_rateLookNs = 0;
    std::uint64_t m_rateRoomReturns = 0;
    // Since the rate check began: buffers delivered to the host (as the stream counted them at
    // its start), packets this thread took of them, the most sample words one of them held.
    std::uint64_t m_rateArrivalsBase = 0;
    std::uint64_t m_packetsTaken = 0;
    std::uint64_t m_packetWordsMost = 0;
    // The run's end line said its mismatch.
    bool m_rateEndSaid = false;
    RateMeter m_dataRate;
    RateMeter m_spectrumRate;
    RunDuration m_duration;
    // Per FFT core, since its last change.
    std::array<FftFence, TaggedFftCores> m_spectrumFences{};
    // The spectrum file took its last packet in this run: SpectrumBinCount counts no more.
    bool m_binsSettled = false;
    // The board's nanoseconds the packets logged in this run span, as the data file sums them.
    std::uint64_t m_spanLoggedNs = 0;
    // The frames the last run's late re-arms lost have been said, or it lost none.
    bool m_framesLostSaid = true;
    // The run stopped itself: its "Elasped (S)" line comes once its files are closed, after
    // every loss they met is counted.
    bool m_sayElapsed = false;
    // That line says the rate mismatch found by the stop.
    bool m_elapsedSaysRate = false;
    // The host's time the stream ran when it stopped itself.
    double m_hostSecondsAtStop = 0.0;
    Tether::ThunkedEventHandler<ProcessStatusEvent> m_statusPin;
    // Fired from the stream's jobs thread, which the destructor ends before the pin goes.
    Tether::ThunkedEventHandler<Tether::NotifyEvent> m_buffersPin;
    WallClock m_wallClock;
    HostClock m_hostClock;
    HostHolds m_hostHolds;
};

} // namespace Corvane

#include "engine/Provider.h"

#include "board/map/FieldValues.h"
#include "board/stream/PacketizerLayout.h"
#include "dsp/DspLayout.h"
#include "engine/AppConstants.h"
#include "engine/FramedPackets.h"
#include "engine/GiveUpBounds.h"
#include "engine/ManagerInterfaces.h"
#include "engine/ProviderSettings.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/PacketStreamBase.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Corvane {

namespace {

// FFT core i sends its spectra with tag SpectrumTag(i) and its auxiliary records with the next.
constexpr std::uint32_t SpectrumTag = DspLayout::Spectral::SpectrumTag(0);

std::int64_t SystemWallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Seconds, or milliseconds under one: a frame may take microseconds, a held window seconds.
std::string BoardTimeText(double seconds)
{
    return seconds >= 1.0 ? DoubleToString(seconds, 3, true) + " s"
                          : DoubleToString(seconds * 1e3, 3, true) + " ms";
}

std::uint32_t Tag(const Buffer& packet)
{
    using H = OvraHeaderLayout;
    return packet.HeaderSizeInWords() == 0 ? 0
                                           : H::Id.Get(packet.HeaderArray().Words()[H::SizeWord]);
}

} // namespace

Drc_Provider::Drc_Provider(Drc_ProviderSettings* settings, IDrcManagerInterface* manager)
    : m_settings(settings), m_manager(manager), m_module(Tarvo_Sorva_Drc::Create(this)),
      m_stream(std::make_unique<VitaPacketStream>()),
      m_logging(0, [this](const std::string& text) { PostStatus(text); }),
      m_wallClock(SystemWallClockMs), m_hostClock([] { return TimeSource().NowNs(); }),
      m_hostHolds([this] { return m_timer.HeldNs(); })
{
    m_statusPin.Connect(this, &Drc_Provider::RelayStatus);
    m_buffersPin.Connect(this, &Drc_Provider::OnBuffersReady);
    m_module->StatusPin.Connect(this, &Drc_Provider::RelayStatus);
    m_timer.SetInterval(1000);
    // Wired once: the timer's thread may be firing whenever the board opens again.
    m_timer.OnTimer.Connect(this, &Drc_Provider::OnTimer);
    m_logging.SetRoomHandler([this] { TakeAnnounced(); });
    m_logging.SetFailureHandler(
        [this](ProviderLogging::LoggedFile file, LoggedKept kept) { FileFailed(file, kept); });
}

Drc_Provider::~Drc_Provider()
{
    try {
        if (m_connected && (!m_stopped || m_starting))
            StopStream();
        Close();
    } catch (const std::exception& e) {
        TraceLog log(true, 5);
        log.Log(std::string("Drc_Provider: closing at destruction failed: ") + e.what());
    }
    // The timer's thread ends before its pin is unwired.
    m_timer.Terminate(true);
    m_timer.OnTimer.Disconnect();
    // The stream's pins go with it, once its threads have ended (its stoppage thread may still
    // be reporting the stop above); a handler it calls meanwhile finds the run stopped.
    m_stopped = true;
    m_stream.reset();
}

void Drc_Provider::PostStatus(const std::string& text)
{
    m_statusPin.Fire(ProcessStatusEvent(text));
}

void Drc_Provider::RelayStatus(ProcessStatusEvent& event)
{
    if (m_manager)
        m_manager->StatusMessage(static_cast<int>(m_index), event.Text());
}

void Drc_Provider::Open()
{
    m_rateInUse = 0.0;
    m_clockInputGiven = 0.0;
    m_trigger.OnTriggerDisable.Connect(this, &Drc_Provider::OnTriggerDisable);
    m_trigger.OnTriggerEnable.Connect(this, &Drc_Provider::OnTriggerEnable);
    m_trigger.OnTrigger.Connect(this, &Drc_Provider::OnTriggerNow);
    m_trigger.Delayed = true;

    VitaPacketStream& stream = *m_stream;
    stream.OnDataAvailable.Connect(this, &Drc_Provider::OnData);
    stream.OnDataAvailable.SetSynchronization(2);
    stream.SetDeliveryMode(Delivery::Queued);
    stream.OnStopped.Connect(this, &Drc_Provider::OnIoStopped);
    stream.OnStopped.SetSynchronization(2);
    stream.OnStarted.Connect(this, &Drc_Provider::OnStarted);
    stream.OnStarted.SetSynchronization(2);
    stream.SetThrottles(false, false);

    m_module->Open();
    if (!m_module->IsOpen())
        return;
    PostStatus("Module Device opened successfully...");
    m_module->EnsureCalibrationValid();
    m_module->ConnectStream(stream);
    m_connected = true;
    PostStatus("Stream Connected...");
    m_module->BoardInfoText();
    m_logging.SetProviderIndex(m_index);
    m_logging.Open();
    // The clock takes the asked rate now, so what the window shows before a start is the rate
    // the board makes; each start sets it again.
    m_clockTaken.reset();
    (void)SetUpClock();
}

bool Drc_Provider::FollowClockSettings()
{
    // A stop given up on may leave the board running its stream: its clock stays as it is.
    if (!m_connected || m_starting || !m_stopped || StopUnderWay() || m_ignoredStopEvents > 0)
        return false;
    return SetUpClock();
}

bool Drc_Provider::SetUpClock()
{
    const Drc_ProviderSettings::ClockRequest asked = m_settings->Clock();
    if (asked == m_clockTaken || !Drc_ProviderSettings::Rules().SampleRate.Admits(asked.SampleRate))
        return false;
    m_module->SetUpClocks();
    m_clockTaken = asked;
    const double was = m_rateInUse;
    const double given = m_clockInputGiven;
    TakeRateInUse();
    return m_rateInUse != was || m_clockInputGiven != given;
}

void Drc_Provider::TakeRateInUse()
{
    m_rateInUse = m_module->ClockRate() / 1e6;
    m_clockInputGiven = m_module->ExternalClock() ? m_module->ClockInputRate() / 1e6 : 0.0;
}

void Drc_Provider::Close()
{
    if (!m_module->IsOpen())
        return;
    CancelStart();
    m_timer.SetEnabled(false);
    m_module->DisconnectStream(*m_stream);
    m_connected = false;
    m_module->Close();
    PostStatus("Stream Disconnected...");
    NotifyState();
}

void Drc_Provider::NotConnected()
{
    if (m_module->AnswersNothing())
        PostStatus("The board's logic answers nothing: it takes no part in streaming");
    else
        PostStatus("Stream not connected! -- Open the boards");
}

void Drc_Provider::StartStream()
{
    if (!m_connected) {
        NotConnected();
        return;
    }
    if (m_starting)
        return;
    m_pulseStart = m_settings->ExternalPps;
    m_pulseArmed = false;
    if (StopUnderWay()) {
        // The last run's files are still being written: the new run starts once they are closed.
        m_starting = true;
        m_startAfterStop = true;
        ++m_startSerial;
        PostStatus("Stream start waits for the stop under way");
        NotifyState();
        return;
    }
    BeginStream();
}

void Drc_Provider::BeginStream()
{
    if (!m_connected) {
        NotConnected();
        return;
    }
    const auto report = [this](const std::string& text) { PostStatus(text); };
    m_settings->KeepPacketSizeValid(m_module->MaxPacketSize(), report);
    m_settings->KeepSampleRateValid(report);
    if (!m_module->CheckSampleRate()) {
        StopStream();
        return;
    }
    const std::int64_t now = m_wallClock();
    m_startSecond = now / 1000;
    PostStatus("Current time : " + std::to_string(static_cast<std::uint32_t>(m_startSecond)) +
               " \n");
    m_starting = true;
    ++m_startSerial;
    m_run.externalPps = m_pulseStart;
    m_pulseArmed = false;
    m_awaitsPulse = false;
    m_checkPulse = false;
    m_timingPulse = false;
    m_pulseOwed = false;
    m_awaitsSecond = !m_pulseStart;
    if (m_awaitsSecond)
        WaitForNextSecond();
    else
        // The pulse its boards are armed for times the start: the board is configured at once,
        // after the click.
        m_startTimer.Start(0, [this] { StartStep([this] { ConfigureInTurn(); }); });
    NotifyState();
}

void Drc_Provider::WaitForNextSecond()
{
    // A full second when the clock stands on a whole one.
    const std::int64_t now = m_wallClock();
    const auto ms = static_cast<int>(1000 - now % 1000);
    m_startTimer.Start(
        ms, [this, start = m_startSerial] { StartStep([this, start] { OnStartSecond(start); }); });
}

void Drc_Provider::StartStep(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        const std::string why = std::string("Stream start failed: ") + e.what();
        // Before its run began the start ends as a refused one: the trigger input its
        // configuration set is off again, and a run under way, whose trigger it disarmed, ends.
        if (!m_runBegun) {
            RefuseStart(why);
            return;
        }
        CancelStart();
        PostStatus(why);
        EndFailedRun();
        NotifyState();
    }
}

void Drc_Provider::EndFailedRun()
{
    if (!m_runBegun)
        return;
    // The stream's last step failed after the run began: its files close as at a stop, and the
    // board is left open and stopped.
    m_runBegun = false;
    m_streamSteps = TimedSteps();
    const bool streaming = m_stream->IsStreaming();
    if (!streaming)
        m_stream->AbandonStart();
    StopStream();
    if (!streaming) {
        // No stopped event comes for a stream that never ran.
        ++m_stopsUnderWay;
        StopLogging();
    }
}

void Drc_Provider::OnStartSecond(std::uint64_t start)
{
    if (!m_starting || start != m_startSerial || !m_awaitsSecond)
        return;
    const std::int64_t now = m_wallClock();
    // A timer may end a little before its time.
    if (now / 1000 <= m_startSecond) {
        WaitForNextSecond();
        return;
    }
    // The boards whose starts wait for this second take it together.
    if (!m_manager || !m_manager->StartOnSecond(static_cast<int>(m_index), now)) {
        Drc_Provider* alone = this;
        StartOnSecond({&alone, 1}, now);
    }
}

bool Drc_Provider::AwaitsStartSecond(std::int64_t wallMs) const
{
    return m_starting && m_awaitsSecond && wallMs / 1000 > m_startSecond;
}

void Drc_Provider::StartOnSecond(std::span<Drc_Provider* const> boards, std::int64_t wallMs)
{
    // Every board takes the second before any is configured, whatever their turns take; should
    // the host's second change while they take it, they all take the new one.
    const auto loadAll = [&](std::int64_t second) {
        for (Drc_Provider* board : boards)
            if (board->m_starting)
                board->StartStep([board, second] { board->LoadStartTime(second); });
    };
    std::int64_t second = wallMs / 1000;
    loadAll(second);
    for (int again = 0; again < StartSecondReloads; ++again) {
        const std::int64_t after = boards.front()->m_wallClock() / 1000;
        if (after == second)
            break;
        second = after;
        loadAll(second);
    }
    for (Drc_Provider* board : boards)
        board->ConfigureInTurn();
}

void Drc_Provider::LoadStartTime(std::int64_t second)
{
    m_awaitsSecond = false;
    m_awaitsPulse = false;
    m_startTimer.Stop();
    m_startTime = static_cast<std::uint64_t>(second);
    // The board takes the second at the first pulse after the write, which comes between these
    // two reads.
    m_loadWallMs = m_wallClock();
    m_module->SetStartTime(m_settings->Utc, m_run.externalPps, m_settings->TsfMode, m_startTime);
    m_loadedWallMs = m_wallClock();
    m_loadedUtc = m_settings->Utc;
    m_loadedSeconds = m_loadedUtc ? static_cast<std::uint32_t>(m_startTime) : 0;
}

void Drc_Provider::AwaitPulse()
{
    m_awaitsPulse = true;
    OnArmingTime(m_startSerial);
}

void Drc_Provider::WaitForArmingTime()
{
    const auto within = static_cast<int>(m_wallClock() % 1000);
    const int ms = (ArmMs - within + 1000) % 1000;
    m_startTimer.Start(ms == 0 ? 1000 : ms, [this, start = m_startSerial] {
        StartStep([this, start] { OnArmingTime(start); });
    });
}

void Drc_Provider::OnArmingTime(std::uint64_t start)
{
    if (!AwaitsPulse() || start != m_startSerial)
        return;
    const std::int64_t now = m_wallClock();
    // A timer may end a little early, and a busy host's turn late.
    if (const std::int64_t within = now % 1000; within >= ArmMs && within < ArmMs + ArmLateMs) {
        if (!m_manager || !m_manager->ArmOnPulse(static_cast<int>(m_index), now)) {
            Drc_Provider* alone = this;
            ArmOnPulse({&alone, 1}, now);
        }
    }
    // Not armed, while another board of the start is still being configured: at the next
    // arming time.
    if (AwaitsPulse())
        WaitForArmingTime();
}

void Drc_Provider::ArmOnPulse(std::span<Drc_Provider* const> boards, std::int64_t wallMs)
{
    const std::int64_t second = wallMs / 1000 + 1;
    // Every board takes the second before any run bit is set: one whose run bit comes after the
    // pulse all the same stamps its time right, and says that it started a pulse late.
    std::vector<Drc_Provider*> armed;
    for (Drc_Provider* board : boards) {
        if (!board->AwaitsPulse())
            continue;
        board->StartStep([board, second] {
            board->LoadStartTime(second);
            board->m_pulseArmed = true;
        });
        if (board->m_starting && board->m_pulseArmed)
            armed.push_back(board);
    }
    for (Drc_Provider* board : armed)
        board->StartStep([board] {
            // A stream that runs already started on an earlier pulse.
            board->m_checkPulse = !board->m_streamSteps.Done();
            board->StreamStartStep(board->m_startSerial);
        });
}

void Drc_Provider::ConfigureInTurn()
{
    if (!m_starting || m_awaitsSecond)
        return;
    const std::uint64_t start = m_startSerial;
    // The board's configuration takes a while: boards starting on the same second take turns.
    if (m_manager)
        m_manager->InTurn([this, start] { StartStep([this, start] { ConfigureStart(start); }); });
    else
        StartStep([this, start] { ConfigureStart(start); });
}

void Drc_Provider::ConfigureStart(std::uint64_t start)
{
    if (!m_starting || start != m_startSerial)
        return;
    m_run.rawFramed = m_settings->Framed != 0;

    m_trigger.TickReload = m_settings->TriggerDelay;
    m_trigger.Alternate = m_settings->ExternalTrigger == 1;
    m_trigger.Disarm();
    // In External mode the trigger input gates the data from the start: left disabled until the
    // delayed release, it would let the board send data that no trigger admitted. In Software
    // mode this does nothing.
    m_trigger.SoftwareTrigger(true);

    m_module->ConfigureClocks();
    m_clockTaken = m_settings->Clock();
    const auto report = [this](const std::string& text) { PostStatus(text); };
    // The run goes at the rate the clock makes, and the frame unit follows that rate.
    m_settings->TakeClockRate(m_module->ClockRate(), report);
    TakeRateInUse();
    m_run.frameSize = static_cast<std::uint64_t>(
        std::max(m_settings->WholeFrameSize(m_module->FrameUnit(), report), 0));
    m_runPacketSize = RunPacketSizeChecked(report);
    DataLimit = m_module->DataLimit(ExpectedAmount());
    m_stream->Preconfigure();
    m_module->DspModuleSet().common.SetClockRate(static_cast<std::int64_t>(m_module->ClockRate()));
    m_module->Start();
    // The DSP model takes the new rates before a stream starts anew; the FFT commits them some
    // frame periods later, and the stream waits for that.
    if (!m_stream->IsStreaming() && m_manager)
        m_manager->RatesChanged(static_cast<int>(m_index));
    // The board now runs what the records held: the run keeps it, whatever is edited later.
    DdcRunChannels ddc =
        m_manager ? m_manager->RunDdcChannels(static_cast<int>(m_index)) : DdcRunChannels{};
    // A descriptor holds one sample rate: the file of channels decimating unlike each other
    // would be misdescribed.
    if (m_settings->LoggerEnable && m_manager) {
        if (const std::string mixed = m_manager->MixedDecimations(ddc); !mixed.empty()) {
            RefuseStart("Stream not started: its channels differ in decimation (" + mixed +
                        "), and a data file's descriptor holds one sample rate: give them one "
                        "decimation or switch Data Logging off");
            return;
        }
    }
    m_run.ddc = std::move(ddc);
    // Its trigger input armed (External mode arms it from the start), a trigger releases the
    // capture, where it comes after the pulse too.
    m_run.triggerHolds = m_module->TriggerArmed();
    m_run.format = RunFormat();
    m_run.duration = DurationSetup();
    m_shapeFixed = true;
    m_run.inputs = DescriptorInputs();
    m_run.boundTicks = DataBoundTicks();
    // Buffers for what the receive path holds at once, made on the stream's jobs thread while
    // the commits are waited for; the stream starts once they are ready. Those the file writer
    // may hold besides (tens of MiB at large packets) are made after them, while the run goes.
    (void)m_stream->PrepareReceiveBuffers(m_module->PacketSize(), 1);
    ++m_preparing;
    m_stream->Jobs().Post([this] { m_buffersPin.Fire(Tether::NotifyEvent()); });
    const std::uint64_t packetBytes =
        (std::uint64_t{m_module->PacketSize()} + OvraHeaderLayout::HeaderWords) * 4;
    if (ProviderLogging::OpensFiles(*m_settings))
        (void)m_stream->PrepareReceiveBuffers(m_module->PacketSize(),
                                              m_logging.Writer().Limit() / packetBytes + 1);
    m_module->DspModuleSet().spectral.AfterCommits(
        [this, start] { StartStep([this, start] { FinishStart(start); }); });
}

int Drc_Provider::RunPacketSize() const
{
    return m_runPacketSize > 0 ? m_runPacketSize : m_settings->PacketSize;
}

int Drc_Provider::RunPacketSizeChecked(const std::function<void(const std::string&)>& report)
{
    // A board framing its DDC stream sends frames of its own enabled channels.
    FramedPackets::DdcStream ddc =
        m_manager ? m_manager->FramedStream(static_cast<int>(m_index)) : FramedPackets::DdcStream{};
    // Its words carry what the board's DDC module makes, or, bypassed, its input's samples.
    ddc.format =
        m_module->OutputFormat(ddc.bypassed ? SampleOutput::BypassedDdc : SampleOutput::Ddc);
    m_runFramed = ddc.FrameWords() != 0;
    const std::uint32_t largest = FramedPackets::Largest(m_module->MaxPacketSize());
    if (m_runFramed)
        return FramedDdcPacketSize(ddc, largest, report);
    if (m_settings->Framed == 0)
        return m_settings->PacketSize;
    return RawFramedPacketSize(largest, report);
}

int Drc_Provider::RawFramedPacketSize(std::uint32_t largest,
                                      const std::function<void(const std::string&)>& report)
{
    const std::uint64_t frameSize = m_run.frameSize;
    const auto asked =
        std::min(static_cast<std::uint32_t>(std::max(m_settings->PacketSize, 0)), largest);
    const unsigned packet = m_module->FramedPacketWords(frameSize, asked);
    const auto cut = [&](std::uint64_t size) {
        return FramedPackets::RawCut(m_module->FrameWords(size), asked);
    };
    if (m_module->FrameWords(frameSize) <= asked || !FramedPackets::Poor(packet, asked))
        return static_cast<int>(packet);
    const auto nearest = FramedPackets::NearestFrameSize(
        frameSize, m_module->FrameUnit(), Drc_ProviderSettings::MaxFrameSize,
        [&](std::uint64_t size) { return !FramedPackets::Poor(cut(size), asked); });
    const auto& rule = Drc_ProviderSettings::Rules().PacketSize;
    std::string text = "FrameSize " + std::to_string(frameSize) +
                       " cuts each frame into packets of " + std::to_string(packet) +
                       " words, under half of " +
                       (asked == static_cast<std::uint32_t>(m_settings->PacketSize)
                            ? "PacketSize " + rule.Show(static_cast<int>(asked))
                            : "the largest framed packet, " + std::to_string(asked) + " words");
    text += nearest ? "; FrameSize " + std::to_string(*nearest) + " cuts into packets of " +
                          std::to_string(cut(*nearest)) + " words"
                    : "; no FrameSize near it cuts into longer packets";
    report(text);
    return static_cast<int>(packet);
}

int Drc_Provider::FramedDdcPacketSize(const FramedPackets::DdcStream& ddc, std::uint32_t largest,
                                      const std::function<void(const std::string&)>& report)
{
    const std::uint64_t frame = ddc.FrameWords();
    const std::uint64_t packet = FramedPackets::DdcCut(ddc, largest);
    const auto good = [&](const FramedPackets::DdcStream& stream, std::uint64_t cut) {
        return cut != 0 &&
               !FramedPackets::Poor(cut, std::min<std::uint64_t>(stream.FrameWords(), largest));
    };
    if (good(ddc, packet))
        return static_cast<int>(packet);
    const auto with = [&](std::uint64_t size) {
        FramedPackets::DdcStream stream = ddc;
        stream.frameSamples = static_cast<std::uint32_t>(size);
        return stream;
    };
    const auto nearest = FramedPackets::NearestFrameSize(
        ddc.frameSamples, 1, FieldMax(DspLayout::Ddc::FrameField), [&](std::uint64_t size) {
            return good(with(size), FramedPackets::DdcCut(with(size), largest));
        });
    std::string text = "Framed DDC stream: frames of " + std::to_string(ddc.channels) +
                       (ddc.channels == 1 ? " channel of " : " channels of ") +
                       std::to_string(ddc.frameSamples) + " samples (" + std::to_string(frame) +
                       " words)";
    text += packet != 0
                ? " cut into packets of " + std::to_string(packet) +
                      " words, under half of the largest framed packet, " + std::to_string(largest)
                : " go in no packet of at most " + std::to_string(largest) +
                      " words that ends on whole VITA packets";
    text += nearest ? "; a frame size of " + std::to_string(*nearest) + " cuts into packets of " +
                          std::to_string(FramedPackets::DdcCut(with(*nearest), largest)) + " words"
                    : "; no frame size near it cuts better";
    if (packet == 0)
        throw std::runtime_error(text);
    report(text);
    return static_cast<int>(packet);
}

RunDuration::Setup Drc_Provider::DurationSetup()
{
    RunDuration::Setup setup;
    // The window counts the amount for a duration: the run lasts it on the board's clock.
    if (m_settings->ExpectedDataAmount != 0 && m_settings->ExpectedDataSeconds > 0.0f)
        setup.seconds = m_settings->ExpectedDataSeconds;
    setup.clockHz = m_module->ClockRate();
    // The board stamps its VITA packets as its timestamp unit was loaded at this start.
    setup.stamps = static_cast<RunDuration::Stamps>(
        std::clamp(m_settings->TsfMode, 0, static_cast<int>(RunDuration::Stamps::FreeCount)));
    setup.format = m_run.format;
    const bool ddc = m_manager && m_manager->DdcPacketWords(static_cast<int>(m_index)) > 0;
    if (!ddc) {
        setup.rawInputs = m_module->ActiveChannelCount();
        if (m_run.rawFramed)
            setup.frameSamples = m_run.frameSize;
        return setup;
    }
    setup.ddcPackets = true;
    const DdcRunChannels& run = m_run.ddc;
    for (const int i : run.sending) {
        const auto core = run.core.find(i);
        const auto decimation = run.decimation.find(i);
        if (core == run.core.end())
            continue;
        setup.ddc.push_back({core->second, run.bypass || decimation == run.decimation.end()
                                               ? 1.0
                                               : static_cast<double>(decimation->second)});
    }
    if (m_runFramed) {
        setup.frameSamples = run.frame.sz;
        setup.frameDelay = run.frame.delay;
        setup.scheduler = run.frame.sched != 0;
        // Its trigger input armed (External mode arms it from the start) or following the
        // external PPS, the capture starts when a trigger or pulse comes.
        setup.captureWaits = m_run.externalPps || m_run.triggerHolds;
    }
    return setup;
}

std::uint64_t Drc_Provider::ExpectedAmount()
{
    const std::uint64_t amount = m_settings->ExpectedDataAmount;
    const float seconds = m_settings->ExpectedDataSeconds;
    if (amount == 0 || !(seconds > 0.0f) || !m_manager)
        return amount;
    const std::uint64_t own = m_manager->ExpectedDataCount(static_cast<int>(m_index), seconds);
    return own != 0 ? own : amount;
}

void Drc_Provider::OnBuffersReady(Tether::NotifyEvent&)
{
    if (m_preparing > 0)
        --m_preparing;
    if (m_preparing == 0 && m_finishWaits) {
        m_finishWaits = false;
        StartStep([this, start = m_startSerial] { FinishStart(start); });
    }
}

void Drc_Provider::FinishStart(std::uint64_t start)
{
    if (!m_starting || start != m_startSerial)
        return;
    if (m_preparing > 0) {
        m_finishWaits = true;
        return;
    }
    // The packet interface's reset and the board's configuration wait for the hardware between
    // steps, each step in a turn of its own; the files open and the run begins in the last one,
    // just before the stream starts.
    m_streamSteps = TimedSteps();
    m_stream->StartSteps(m_streamSteps, [this] { BeginRun(); });
    StreamStartStep(start);
}

void Drc_Provider::StreamStartStep(std::uint64_t start)
{
    if (!m_starting || start != m_startSerial)
        return;
    // Following the external PPS, the step that sets the input's run bit waits to be armed.
    if (m_run.externalPps && !m_pulseArmed &&
        (m_streamSteps.Done() || m_streamSteps.LastStepNext())) {
        AwaitPulse();
        return;
    }
    // A stream that runs already has no steps to take.
    if (m_streamSteps.Done()) {
        BeginRun();
        StreamStarted();
        return;
    }
    const int wait = m_streamSteps.RunNext();
    if (m_streamSteps.Done()) {
        StreamStarted();
        return;
    }
    m_startTimer.Start(wait,
                       [this, start] { StartStep([this, start] { StreamStartStep(start); }); });
}

void Drc_Provider::BeginRun()
{
    m_starting = false;
    // The counters start over with the files: a start that ends before leaves the last run's.
    SampleWordCount = 0;
    Kept.Reset();
    SpectrumWordCount = 0;
    SpectrumBinCount = 0;
    m_binsSettled = false;
    m_spanLoggedNs = 0;
    SpectrumFrames.fill(0);
    m_spectrumFences.fill({});
    DataRate = 0.0;
    SpectrumRate = 0.0;
    m_dataRate.Reset();
    m_spectrumRate.Reset();
    // A start while streaming ends the last run here.
    SayFramesLost();
    m_framesLostSaid = false;
    m_sayElapsed = false;
    m_elapsedSaysRate = false;
    // What the run logs, with the files opened for it in the same turn.
    m_run.logs = m_settings->LoggerEnable;
    m_run.continuous = m_settings->ContinuousLogging;
    m_run.autoStop = m_settings->AutoStop;
    // Only a run of a duration times its frames: one that stops at it or logs only its samples.
    m_run.duration.lastsDuration = m_run.autoStop || (m_run.logs && !m_run.continuous);
    m_duration.Begin(m_run.duration);
    m_logging.SetProviderIndex(m_index);
    m_logging.StartStream(*m_settings, static_cast<std::time_t>(m_startTime));
    // A file the run logs into that it cannot write (it could not be created, the last run's
    // stop still holds it) keeps nothing, and its count says so from the start, as after a
    // failed write. The run's own spectrum file is created by its first spectrum, whenever its
    // FFT channels start sending.
    if (m_run.logs && !m_logging.DataOpen())
        Kept.Settle(0, 0.0);
    if (ProviderLogging::AsksSpectra(*m_settings) && !m_logging.LogsSpectra()) {
        SpectrumBinCount = 0;
        m_binsSettled = true;
    }
    const std::string unstamped =
        "The framed DDC packets carry no fractional time stamps (TsfMode 0): the run's duration ";
    const bool hasDuration = m_duration.Limits() && m_run.duration.lastsDuration;
    const RunDuration::FrameTiming timing =
        hasDuration ? m_duration.Timing() : RunDuration::FrameTiming::Stamps;
    if (timing == RunDuration::FrameTiming::Scheduler)
        PostStatus(unstamped + "is counted on the board's clock, each frame starting frame size " +
                   std::to_string(m_run.ddc.frame.sz) + " + frame delay " +
                   std::to_string(m_run.ddc.frame.delay) +
                   " samples after the last one (the framer's scheduler re-arms them)");
    else if (timing == RunDuration::FrameTiming::HostArms)
        PostStatus(unstamped +
                   "is timed from the host's re-arms of the frames (the start and "
                   "each frame re-enable), each frame starting frame delay " +
                   std::to_string(m_run.ddc.frame.delay) +
                   " samples after its re-arm or the last frame's end");

    m_trigger.Start();
    m_stopped = false;
    m_runBegun = true;
    // Read just before the stream's start sets the input's run bit: the run's first sample comes
    // after this time.
    m_runBitWallMs = m_wallClock();
    // A stream that starts anew drops the packets it holds, and their announcements; its
    // samples are all taken after the run bit this step sets next.
    if (!m_stream->IsStreaming()) {
        m_announced = 0;
        m_rateStartNs = m_hostClock();
    }
}

void Drc_Provider::StreamStarted()
{
    m_runBegun = false;
    m_stopwatch.Start();
    // The board's capture has begun: it arms the first frame.
    m_duration.Armed(TimeSource().NowNs());
    PostStatus("Stream Mode started");
    SayPllUnlocked();
    StartRateCheck();
    m_roomReturns = m_stream->ReceiveArrivals().roomReturns;
    m_hostHeld = m_hostHolds();
    const std::int64_t tickNs = std::int64_t{m_timer.Interval()} * 1'000'000;
    m_dataWatch.Start(std::int64_t{m_run.boundTicks} * tickNs, m_hostClock(), tickNs);
    m_timer.SetEnabled(true);
    NotifyState();
}

void Drc_Provider::CancelStart()
{
    if (!m_starting)
        return;
    m_starting = false;
    m_startAfterStop = false;
    m_awaitsSecond = false;
    m_awaitsPulse = false;
    m_checkPulse = false;
    m_timingPulse = false;
    m_pulseOwed = false;
    m_shapeFixed = false;
    ++m_startSerial;
    m_startTimer.Stop();
    m_finishWaits = false;
    if (!m_streamSteps.Done()) {
        m_streamSteps = TimedSteps();
        m_stream->AbandonStart();
    }
}

void Drc_Provider::RefuseStart(const std::string& why)
{
    PostStatus(why);
    CancelStart();
    // A run under way ends as a stop ends it; a board between runs stays as it was, its trigger
    // off again.
    if (m_stream->IsStreaming()) {
        StopStream();
        return;
    }
    m_trigger.TriggerOff();
    NotifyState();
}

void Drc_Provider::StopStream()
{
    if (!m_connected) {
        NotConnected();
        return;
    }
    // A start still waiting for its second, its commits or the last stop ends here; a stream
    // that runs stops.
    if (m_starting) {
        CancelStart();
        PostStatus("Stream start cancelled");
    }
    CheckHostRate(true);
    // Only a running stream raises a stopped event for its stop.
    if (m_stream->IsStreaming()) {
        ++m_stopsUnderWay;
        ++m_unreportedStops;
    }
    m_stream->Stop();
    m_stopped = true;
    m_shapeFixed = false;
    // The packets of a frame the stop cut are cut off the file when it closes.
    m_dataWatch.Stop();
    m_timer.SetEnabled(false);
    m_trigger.TriggerOff();
    NotifyState();
}

void Drc_Provider::GiveUpStreamStop()
{
    if (m_unreportedStops == 0)
        return;
    m_ignoredStopEvents += m_unreportedStops;
    m_unreportedStops = 0;
    StopLogging();
}

void Drc_Provider::PostSoftwareAlert(int value)
{
    PostStatus("Posting SW alert...");
    m_module->PostSoftwareAlert(value);
}

void Drc_Provider::OnStarted(Tether::NotifyEvent&)
{
    PostStatus("Analog I/O started");
}

int Drc_Provider::SpectrumKind(std::uint32_t tag, unsigned fftCores)
{
    const std::uint32_t streams = 2 * std::max(fftCores, 1u);
    if (tag < SpectrumTag || tag - SpectrumTag >= streams)
        return -1;
    return static_cast<int>((tag - SpectrumTag) % 2);
}

int Drc_Provider::SpectrumCore(const Buffer& packet)
{
    const std::uint32_t tag = Tag(packet);
    return tag < SpectrumTag ? -1 : static_cast<int>((tag - SpectrumTag) / 2);
}

void Drc_Provider::OnData(VitaPacketStreamDataEvent&)
{
    if (m_stopped)
        return;
    // While the file writer is behind, announced packets wait in the stream's queue, where they
    // hold back the board's credit, and are taken in their order once it has room again.
    ++m_announced;
    TakeAnnounced();
}

void Drc_Provider::TakeAnnounced()
{
    while (m_announced > 0 && !m_stopped && m_logging.HasRoom()) {
        --m_announced;
        TakePacket();
    }
}

void Drc_Provider::TakePacket()
{
    const std::uint64_t start = m_stream->ReceivedWordsTaken();
    Buffer packet = Buffer::Empty();
    m_stream->TakeReceived(packet);
    // A packet dropped by a stop leaves nothing to take.
    if (packet.HeaderSizeInWords() == 0)
        return;
    ++m_packetsTaken;
    if (m_manager)
        m_manager->PacketHeader(static_cast<int>(m_index), packet);
    const int kind = SpectrumKind(Tag(packet), m_module->DiscoveredFftCores());
    if (kind >= 0) {
        const bool auxiliary = kind == 1;
        const auto core = static_cast<std::size_t>(SpectrumCore(packet));
        const bool present = m_spectrumFences[core].Admits(start, auxiliary);
        std::uint64_t bins = 0; // a peak record holds none
        if (!auxiliary) {
            m_spectrumRate.Add(static_cast<double>(packet.DataSizeInBytes()));
            SpectrumWordCount += packet.DataSizeInWords();
            constexpr std::uint64_t header = DspLayout::Spectral::SpectrumHeaderWords;
            bins = std::max<std::uint64_t>(packet.DataSizeInWords(), header) - header;
            if (!m_binsSettled)
                SpectrumBinCount += bins;
            if (present)
                ++SpectrumFrames[core];
        }
        if (present && m_settings->EnablePlotting && m_manager)
            m_manager->PlotData(static_cast<int>(m_index), packet, auxiliary ? 1 : 0);
        // To the spectrum file when the run logs spectra, as its start said.
        (void)m_logging.WriteSpectrum(std::move(packet), bins);
        return;
    }
    SampleData(packet);
}

void Drc_Provider::DropSpectraInFlight(int core)
{
    if (m_stopped || core < 0 || static_cast<std::size_t>(core) >= m_spectrumFences.size())
        return;
    const auto at = static_cast<std::size_t>(core);
    m_spectrumFences[at].Raise();
    m_module->DspModuleSet().spectral.AfterCommits(
        [this, at] { m_spectrumFences[at].Land(m_stream->ReceivedWordsWritten()); });
}

void Drc_Provider::SampleData(Buffer& packet)
{
    const std::uint64_t bytes = packet.DataSizeInWords() * 4;
    // When the packet reached the host, not when this thread got to it.
    const RunDuration::Verdict verdict = m_duration.Take(
        packet.DataArray().Words(), packet.DataSizeInWords(), m_stream->HandOffNs());
    if (m_checkPulse || m_timingPulse)
        TimeStartPulse(verdict);
    // By the run's duration on the board's clock, else by the count of sample words; either
    // ends on a whole frame.
    const bool limited = m_duration.Limits();
    const bool keep =
        limited ? verdict.keep : DataLimit == 0 || SampleWordCount < DataLimit || !Kept.Whole();
    SampleWordCount += verdict.sampleWords;
    m_packetWordsMost = std::max(m_packetWordsMost, verdict.sampleWords);
    if (verdict.sampleWords > 0)
        m_rateCheck.Arrived(ArrivalNs(), SampleWordCount, RateHeldNs());
    CheckStampedRate();
    if (verdict.lateRearm)
        SayLateRearm();
    const std::uint64_t samples = verdict.samples;
    // Logged, Rx follows the file; unlogged, it counts every sample that came.
    if (!m_run.logs) {
        Kept.Add(samples, true);
    } else if (m_run.continuous || keep) {
        Kept.Add(samples, verdict.whole);
        LogData(packet, verdict.whole, samples);
    }

    m_dataRate.Add(static_cast<double>(bytes));
    const bool reached = limited ? m_duration.Done()
                                 : DataLimit != 0 && SampleWordCount >= DataLimit && verdict.whole;
    if (m_run.autoStop && reached && !m_stopped) {
        StopStream();
        PostStatus("Stream Mode Stopped automatically");
        m_sayElapsed = true;
        m_hostSecondsAtStop = m_stopwatch.Elapsed();
        // The end line says a mismatch found by now; the stop says one found later.
        m_elapsedSaysRate = m_rateEndSaid = m_rateCheck.Mismatch();
    }
    m_trigger.AddBytes(static_cast<unsigned>(bytes));
}

std::optional<double> Drc_Provider::StampWithinSecond(const RunDuration::VitaStamp& vita) const
{
    using V = VitaPacketizerLayout;
    const std::uint32_t tsf = DspLayout::Ddc::VitaTsf.Get(vita.header);
    if (tsf == V::TsfRealTime)
        return static_cast<double>(vita.fraction) / 1e12;
    // The sample clocks since the loaded second's pulse.
    const double clockHz = m_module->ClockRate();
    if (tsf == V::TsfFreeCount && clockHz > 0.0)
        return static_cast<double>(m_loadedSeconds) - static_cast<double>(vita.seconds) +
               static_cast<double>(vita.fraction) / clockHz;
    return std::nullopt;
}

std::optional<double> Drc_Provider::PulseWithinSecond(const RunDuration::VitaStamp& vita)
{
    // A count of samples or clocks places the packet only while the board's clock runs at the
    // rate counted: within a millisecond of the second its stamp gives.
    constexpr double slack = 1e-3;
    const std::optional<double> stamped = StampWithinSecond(vita);
    const bool real = DspLayout::Ddc::VitaTsf.Get(vita.header) == VitaPacketizerLayout::TsfRealTime;
    std::optional<double> within = stamped;
    if (!stamped && m_pulseCounted)
        within = static_cast<double>(m_pulseSecond) - static_cast<double>(vita.seconds) +
                 static_cast<double>(vita.index) * vita.sampleSeconds;
    if (!within || real || (*within > -slack && *within < 1.0 + slack))
        return within;
    m_timingPulse = false;
    return std::nullopt;
}

void Drc_Provider::TimeStartPulse(const RunDuration::Verdict& verdict)
{
    using D = DspLayout::Ddc;
    // Raw samples carry no time stamps.
    if (!m_run.duration.ddcPackets) {
        m_checkPulse = false;
        m_timingPulse = false;
        return;
    }
    if (m_checkPulse) {
        // The run's first VITA packet.
        if (!verdict.begun.seen)
            return;
        m_checkPulse = false;
        const RunDuration::VitaStamp& stamp = verdict.begun;
        if (D::VitaTsi.Get(stamp.header) == 0)
            return;
        // A capture the pulse released starts on its whole second; one its trigger released
        // after the pulse, at the trigger, whose second tells nothing of the run bit. Where the
        // stamps give no time within the second, the two cannot be told apart.
        const std::optional<double> within = StampWithinSecond(stamp);
        const double sampleSeconds = 1.0 / std::max(m_module->ClockRate(), 1.0);
        const bool onPulse = within && (*within < sampleSeconds || *within > 1.0 - sampleSeconds);
        const std::uint32_t second = stamp.seconds + (onPulse && *within > 0.5 ? 1 : 0);
        m_pulseSecond = stamp.seconds;
        m_pulse.Reset();
        m_lateRunBitOwed.reset();
        m_pulseProvenSaid = false;
        m_pulseDoubtSaid = false;
        // Without time in the second, an unframed run the pulse released is placed by its
        // samples' count from the pulse at its first stamp's second.
        m_pulseCounted = !within && !m_run.triggerHolds && !m_runFramed;
        m_timingPulse = m_loadedUtc && (within || m_pulseCounted);
        m_pulseOwed = m_timingPulse;
        // The board took its second at the first pulse after the load: the host's times before
        // and after it against that second bound c.
        const double loadedMs = static_cast<double>(m_loadedSeconds) * 1e3;
        m_pulse.AtLeast(static_cast<double>(m_loadWallMs) - loadedMs);
        m_pulse.Below(static_cast<double>(m_loadedWallMs + 1) - loadedMs + 1e3);
        if ((onPulse || !m_run.triggerHolds) && second != m_loadedSeconds) {
            // Released by a pulse, the run bit came after the pulse armed for; a trigger on a
            // whole second (one made from the pulses) says so only where the host's time of the
            // run bit proves it.
            if (m_run.triggerHolds)
                m_lateRunBitOwed = second;
            else
                SayLateRunBit(second);
        }
    }
    if (!m_timingPulse || !verdict.ended.seen)
        return;
    // The last VITA packet the packet ends, taken after its last sample: the host's time it was
    // handed over less the board's time of that sample's end by the stamps.
    const RunDuration::VitaStamp& stamp = verdict.ended;
    const std::optional<double> within = PulseWithinSecond(stamp);
    if (!within)
        return;
    // The wall clock's millisecond is read down: its time may be that millisecond's end.
    const double handOffMs =
        static_cast<double>(m_wallClock() + 1) -
        static_cast<double>(TimeSource().NowNs() - m_stream->HandOffNs()) / 1e6;
    const double endSeconds = static_cast<double>(stamp.seconds) + *within + stamp.fillSeconds;
    m_pulse.Came(handOffMs - endSeconds * 1e3, endSeconds);
    // The run bit came after the pulse that took the loaded second, which was at most c after
    // that second by the host's clock.
    if (m_lateRunBitOwed &&
        static_cast<double>(m_runBitWallMs) - static_cast<double>(m_loadedSeconds) * 1e3 >
            m_pulse.UpperMs())
        SayLateRunBit(*std::exchange(m_lateRunBitOwed, std::nullopt));
    SayPulseSoFar(endSeconds);
}

void Drc_Provider::SayLateRunBit(std::uint32_t second)
{
    PostStatus("The board started on the pulse of second " + std::to_string(second) +
               ", not on that of second " + std::to_string(m_loadedSeconds) +
               " that it was armed for: its input's run bit came after that pulse");
}

void Drc_Provider::SayPulseSoFar(double boardSeconds)
{
    const std::optional<StartPulseCheck::Readings> readings = m_pulse.Judge();
    if (!readings)
        return;
    // Once the least lag has settled: proven off, it stays so, said with the host's offset the
    // packets give; a doubt may still go, but not as they come.
    if (!m_pulse.Settled(boardSeconds) || m_pulseProvenSaid)
        return;
    if (const std::optional<std::int64_t> early = readings->Proven(); early && *early != 0) {
        m_pulseProvenSaid = true;
        SayPulse(*readings);
    } else if (!readings->Right() && !std::exchange(m_pulseDoubtSaid, true)) {
        SayPulse(*readings);
    }
}

void Drc_Provider::SayPulseDoubt()
{
    m_timingPulse = false;
    m_lateRunBitOwed.reset();
    // A run that timed no packet shows nothing.
    if (!std::exchange(m_pulseOwed, false)) {
        return;
    }
    const std::optional<StartPulseCheck::Readings> readings = m_pulse.Judge();
    const bool proven = readings && readings->Proven().value_or(0) != 0;
    if (!readings || (!proven && readings->Right()))
        return;
    SayPulse(*readings);
}

void Drc_Provider::SayPulse(const StartPulseCheck::Readings& readings)
{
    const auto clock = [](std::int64_t ms) {
        return std::to_string(std::llabs(ms)) + (ms >= 0 ? " ms ahead of" : " ms behind");
    };
    const auto stamps = [](std::int64_t seconds) {
        if (seconds == 0)
            return std::string("right");
        const std::string size = std::llabs(seconds) == 1
                                     ? std::string("a second")
                                     : std::to_string(std::llabs(seconds)) + " seconds";
        return size + (seconds > 0 ? " early" : " late");
    };
    // The host's clock ahead of the PPS by the least lag, for the stamps `early` seconds early.
    const auto offsetMs = [&](std::int64_t early) {
        return std::llround(readings.leastLagMs) - early * 1000;
    };
    if (const std::optional<std::int64_t> proven = readings.Proven(); proven && *proven != 0) {
        const std::int64_t early = *proven;
        PostStatus("The board's stamps are " + stamps(early) + ": it took second " +
                   std::to_string(m_loadedSeconds) +
                   ", which it was armed for, at the pulse of "
                   "second " +
                   std::to_string(std::int64_t{m_loadedSeconds} + early) +
                   " (by the stamps of its packets the host's clock is " + clock(offsetMs(early)) +
                   " the PPS; a host's clock over half a second off it cannot tell the second)");
        return;
    }
    if (readings.NearHalfSecond()) {
        // The reading nearer the least lag first.
        const bool above = readings.leastLagMs >= static_cast<double>(readings.fewest) * 1e3 + 500;
        const std::int64_t early = above ? readings.most : readings.fewest;
        const std::int64_t other = above ? readings.fewest : readings.most;
        PostStatus("The host's clock is " + clock(offsetMs(early)) +
                   " the PPS by the stamps of its packets" +
                   (early != 0 ? ", the stamps " + stamps(early) : std::string()) + ", or " +
                   clock(offsetMs(other)) + " it with the stamps " + stamps(other) +
                   ": too near half a second to tell which second a pulse is: the stamps may be "
                   "a second off");
        return;
    }
    const std::int64_t fewest = std::min(readings.fewest, readings.sureFewest);
    const std::int64_t most = std::max(readings.most, readings.sureMost);
    std::string which;
    for (std::int64_t early = fewest; early <= most; ++early)
        which += (early == fewest ? "" : early == most ? " or " : ", ") + stamps(early);
    PostStatus("The run cannot tell whether the board's stamps are right: they may be " + which +
               ", as its packets came " + std::to_string(std::llround(readings.leastLagMs)) +
               " ms after their stamps at the soonest by the host's clock, which is its offset "
               "from the PPS, a second for each second the stamps are early and the time they "
               "took to reach the host, long where the host was held or busy");
}

void Drc_Provider::SayLateRearm()
{
    const RunDuration::LateRearm& late = m_duration.FirstLateRearm();
    PostStatus("Frames missed: no frame was armed for " + BoardTimeText(late.idleSeconds) +
               " of the board's time, where a frame and its delay take " +
               BoardTimeText(late.cycleSeconds) + ": the host re-armed the frames late");
}

void Drc_Provider::SayFramesLost()
{
    if (std::exchange(m_framesLostSaid, true))
        return;
    const RunDuration::MissedFrames missed = m_duration.Missed();
    const std::uint64_t lost = missed.Lost();
    if (lost == 0)
        return;
    PostStatus("Frames missed in the run: no frame was armed for " +
               BoardTimeText(missed.idleSeconds) + " of the board's time in all, the longest gap " +
               BoardTimeText(missed.longestSeconds) + ", where a frame and its delay take " +
               BoardTimeText(missed.cycleSeconds) + ": " + std::to_string(lost) +
               (lost == 1 ? " frame" : " frames") + " lost to the host's late re-arms, of the " +
               std::to_string(missed.held) + " that its " + BoardTimeText(missed.runSeconds) +
               " on the board's clock hold");
}

void Drc_Provider::FramesRearmed()
{
    m_duration.Armed(TimeSource().NowNs());
}

void Drc_Provider::LogData(Buffer& packet, bool whole, std::uint64_t samples)
{
    // Each packet adds what the span grew by since the last one logged, so the file's sum over
    // the packets it keeps is the span up to its last one.
    const auto spanNs = static_cast<std::uint64_t>(std::llround(BoardKeptSeconds() * 1e9));
    const std::uint64_t added = spanNs > m_spanLoggedNs ? spanNs - m_spanLoggedNs : 0;
    m_spanLoggedNs += added;
    (void)m_logging.WriteData(std::move(packet), whole, samples, added);
}

void Drc_Provider::FileFailed(ProviderLogging::LoggedFile file, LoggedKept kept)
{
    // The packets counted since the file took its last one, on this thread, never reached it:
    // its writer's count replaces this thread's, and the rest of the run goes uncounted.
    if (file == ProviderLogging::LoggedFile::Data) {
        Kept.Settle(kept.count, static_cast<double>(kept.span) / 1e9);
    } else {
        SpectrumBinCount = kept.count;
        m_binsSettled = true;
    }
}

SampleFormat Drc_Provider::RunFormat()
{
    // Without a DDC channel the board sends its inputs' raw samples.
    if (!m_manager || m_manager->DdcPacketWords(static_cast<int>(m_index)) == 0)
        return m_module->OutputFormat(SampleOutput::Raw);
    return m_module->OutputFormat(m_run.ddc.bypass ? SampleOutput::BypassedDdc : SampleOutput::Ddc);
}

double Drc_Provider::BoardKeptSeconds() const
{
    double seconds = 0.0;
    for (std::size_t channel = 0; channel < m_duration.Channels(); ++channel)
        seconds = std::max(seconds, m_duration.KeptSeconds(channel));
    return seconds;
}

double Drc_Provider::KeptSeconds(double hostSeconds) const
{
    if (Kept.Settled())
        return Kept.SettledSeconds();
    const double seconds = BoardKeptSeconds();
    // Without the board's clock, the host's time since the stream started.
    return seconds > 0.0 ? seconds : hostSeconds;
}

PlotDescriptorInputs Drc_Provider::DescriptorInputs()
{
    PlotDescriptorInputs inputs;
    inputs.Format = m_run.format;
    inputs.PacketPayloadWords = m_module->SamplePacketWords();
    inputs.ClockRate = m_module->ClockRate();
    inputs.PlotSource = m_module->PlotSource();
    inputs.InputSpan = m_module->InputSpan();
    inputs.DdcConfigBit4 = m_module->DdcConfigBit4();
    inputs.DdcConfigBit7 = m_module->DdcConfigBit7();
    inputs.EnabledInputs = m_module->ActiveChannelCount();
    if (m_manager) {
        const int board = static_cast<int>(m_index);
        inputs.DecimationFactor = m_manager->DecimationFactor(board);
        inputs.ChannelCount = m_manager->ChannelCount(board);
        inputs.DeviceCount = m_manager->DeviceCount(board);
        inputs.SourceName = m_manager->SourceName(board);
        // Without a DDC channel the file holds the enabled inputs' samples: it names them.
        if (inputs.DeviceCount == 0)
            inputs.SourceName = RawSourceName();
        // DDC channels' packets replace the raw samples': unframed, the file holds theirs; a
        // framed stream's packets are the size the board was programmed with.
        if (const std::uint32_t words = m_manager->DdcPacketWords(board); words > 0)
            inputs.PacketPayloadWords = m_runFramed ? m_module->PacketSize() : words;
    }
    return inputs;
}

std::string Drc_Provider::RawSourceName()
{
    std::string name;
    ITarvoIoDevice& input = m_module->Board().InputDevice();
    for (int channel = 0; channel < input.ChannelCount(); ++channel)
        if (input.ChannelEnabled(static_cast<std::uint32_t>(channel))) {
            name += ' ';
            name += AppConstants::AdcInputName(static_cast<unsigned>(channel));
            name += ", ";
        }
    return name;
}

void Drc_Provider::OnIoStopped(Tether::NotifyEvent&)
{
    if (m_ignoredStopEvents > 0) {
        --m_ignoredStopEvents;
        return;
    }
    if (m_unreportedStops > 0)
        --m_unreportedStops;
    StopLogging();
}

void Drc_Provider::StopLogging()
{
    // The files are written and closed on the logging's writer thread; the stop finishes once
    // it is done, while the stream's stop thread goes on. The descriptor says what the run was
    // started with, on a board closed meanwhile too. The samples of a frame the stop cut go off
    // the count as off the file.
    SayFramesLost();
    SayPulseDoubt();
    Kept.End();
    PlotDescriptorInputs inputs = m_run.inputs;
    RestampRate();
    if (m_rateCheck.Mismatch()) {
        if (!std::exchange(m_rateEndSaid, true))
            PostStatus("The run's samples came " + RateMismatchText());
        inputs.RateNote = "Samples came " + RateMismatchText();
        // The board's own stamps prove the rate: the file is described at it.
        if (m_rateCheck.ByStamps())
            inputs.ClockRate *= m_rateCheck.Ratio();
    }
    try {
        m_logging.Stop(inputs, [this] { StopFinished(); });
    } catch (const std::exception& e) {
        PostStatus(std::string("Logging stop failed: ") + e.what());
        if (!m_logging.Stopping())
            StopFinished();
    }
}

void Drc_Provider::StopFinished()
{
    ++m_stoppedEvents;
    if (m_stopsUnderWay > 0)
        --m_stopsUnderWay;
    // A stopped board sends nothing: its rates are not those of its last packets.
    DataRate = 0.0;
    SpectrumRate = 0.0;
    // What the file kept, once the checks and the close have counted every loss.
    if (std::exchange(m_sayElapsed, false))
        PostStatus("Elasped (S): " + DoubleToString(KeptSeconds(m_hostSecondsAtStop), 3, true) +
                   (std::exchange(m_elapsedSaysRate, false)
                        ? "; its samples came " + RateMismatchText()
                        : ""));
    PostStatus("Analog I/O Stopped");
    if (m_manager)
        m_manager->StreamStopped(static_cast<int>(m_index));
    if (m_startAfterStop && !StopUnderWay()) {
        m_startAfterStop = false;
        m_starting = false;
        StartStep([this] { BeginStream(); });
    }
    NotifyState();
}

void Drc_Provider::NotifyState()
{
    if (m_manager)
        m_manager->StateChanged(static_cast<int>(m_index));
}

void Drc_Provider::OnTimer(Tether::NotifyEvent&)
{
    // A tick handed over before a stop or close finds the timer off.
    if (!m_timer.Enabled())
        return;
    // Each tick shows the rates over that tick: 0 for a kind of packet that came in none of it.
    DataRate = m_dataRate.Tick();
    SpectrumRate = m_spectrumRate.Tick();
    if (m_manager)
        m_manager->TimerTick(static_cast<int>(m_index));
    m_logging.CheckFiles();
    m_trigger.Tick();
    CheckHostRate(false);
    CheckForData();
}

unsigned Drc_Provider::DataBoundTicks()
{
    return NoDataWatch::BoundTicks(PacketSeconds(), m_timer.Interval(),
                                   GiveUpBoundsInForce().noDataSeconds, FramePeriodSeconds());
}

double Drc_Provider::PacketSeconds()
{
    if (!m_manager)
        return 0.0;
    const auto board = static_cast<int>(m_index);
    // Unframed, each DDC channel sends VITA packets of its own at its own rate: one comes at
    // least as often as the fastest channel fills one.
    if (const std::uint32_t ddcWords = m_manager->DdcPacketWords(board);
        ddcWords != 0 && !m_runFramed) {
        const DdcRunChannels& run = m_run.ddc;
        const double clockHz = m_module->ClockRate();
        double fastest = 0.0;
        // Words a second at each channel's rate of sample times, bypassed the input's.
        const double wordsPerTime = m_run.format.TimeBytes() / 4.0;
        for (const int i : run.sending) {
            if (run.bypass) {
                fastest = std::max(fastest, clockHz * wordsPerTime);
                continue;
            }
            if (const auto d = run.decimation.find(i); d != run.decimation.end() && d->second > 0)
                fastest = std::max(fastest, clockHz / d->second * wordsPerTime);
        }
        return fastest > 0.0 ? ddcWords / fastest : 0.0;
    }
    // The board's packets at the rate all its channels send.
    const std::uint64_t samples = m_manager->ExpectedDataCount(board, 1.0f);
    const std::uint64_t words = samples != 0 ? m_module->DataLimit(samples) : 0;
    return words != 0 ? static_cast<double>(m_module->PacketSize()) / static_cast<double>(words)
                      : 0.0;
}

double Drc_Provider::FramePeriodSeconds() const
{
    const DdcRunChannels& run = m_run.ddc;
    const double clockHz = m_module->ClockRate();
    if (!m_runFramed || !(clockHz > 0.0))
        return 0.0;
    // Each frame waits its frame delay, re-armed by the host or the framer's own schedule alike,
    // and its packet goes once its last sample is taken: the slowest channel's frame is the last.
    double decimation = 1.0;
    if (!run.bypass)
        for (const int i : run.sending)
            if (const auto d = run.decimation.find(i); d != run.decimation.end())
                decimation = std::max(decimation, static_cast<double>(d->second));
    const double samples = static_cast<double>(run.frame.delay) + run.frame.sz;
    return samples * decimation / clockHz;
}

std::string Drc_Provider::WaitsFor() const
{
    // The trigger's own state and the run's start settings, never fields edited since.
    if (m_trigger.Alternate)
        return "an external trigger";
    // A negative tick count never releases by itself: the run waits for a manual trigger.
    if (m_trigger.Delayed && !m_trigger.Fired && !m_trigger.Stopped)
        return m_trigger.TickCountdown < 0 ? "a software trigger" : "its delayed trigger release";
    // A framed capture waits for a trigger before each frame only while its trigger is armed;
    // unarmed, its frames run free and a silence is the board's own.
    if (m_run.rawFramed && m_module->TriggerArmed())
        return "a trigger of its framed capture";
    // Its first data may wait for the pulse that times its start.
    if (m_run.externalPps && !m_dataWatch.HadData())
        return "the external PPS that times its start";
    return {};
}

void Drc_Provider::CheckForData()
{
    if (m_stopped)
        return;
    const std::string waits = WaitsFor();
    // What reached the host, counted as it arrived however late this thread takes it; room the
    // host held back or gave back since the last tick makes a silence the host's.
    const PacketStreamBase::Arrivals arrivals = m_stream->ReceiveArrivals();
    const bool heldBack = arrivals.holding || arrivals.roomReturns != m_roomReturns;
    m_roomReturns = arrivals.roomReturns;
    const std::int64_t hostHeld = m_hostHolds();
    const NoDataWatch::Verdict verdict = m_dataWatch.Tick(m_hostClock(), arrivals.buffers, heldBack,
                                                          !waits.empty(), hostHeld - m_hostHeld);
    m_hostHeld = hostHeld;
    if (verdict == NoDataWatch::Verdict::None)
        return;
    const std::string seconds =
        DoubleToString(static_cast<double>(m_dataWatch.BoundNs()) / 1e9, 0, true);
    if (verdict == NoDataWatch::Verdict::Waits) {
        PostStatus("No data for " + seconds + " s: the board waits for " + waits);
        return;
    }
    // On its external clock the board sends nothing without a clock at its input, which no
    // register tells.
    const std::string input = RateGiven() ? ". Its clock comes from its clock input, given as " +
                                                Drc_ProviderSettings::Rules().ReferenceRate.Show(
                                                    static_cast<float>(m_clockInputGiven)) +
                                                " MHz: with no clock there it sends nothing"
                                          : "";
    switch (m_dataWatch.SilentSince()) {
    case NoDataWatch::Since::Data:
        PostStatus("The board stopped sending: no data for " + seconds + " s, its stream stops" +
                   input);
        break;
    case NoDataWatch::Since::Release:
        PostStatus("The board sent no data within " + seconds +
                   " s of its trigger release: its stream stops" + input);
        break;
    case NoDataWatch::Since::Start:
        PostStatus("The board sent no data within " + seconds +
                   " s of its start: its stream stops" + input);
        break;
    }
    StopStream();
}

void Drc_Provider::SayPllUnlocked()
{
    // On the external clock the PLL is powered down: it has nothing to lock.
    if (RateGiven() || !m_clockTaken || m_module->PllLocked())
        return;
    const auto& rules = Drc_ProviderSettings::Rules();
    const Drc_ProviderSettings::ClockRequest& clock = *m_clockTaken;
    PostStatus("The board's PLL has not locked: its clock was set up to make " +
               rules.SampleRate.Show(clock.SampleRate) + " MHz from the " +
               (clock.ReferenceClockSource == 1 ? "Int" : "Ext") + " reference given as " +
               rules.ReferenceRate.Show(clock.ReferenceRate) + " MHz, and may run at another rate");
}

void Drc_Provider::StartRateCheck()
{
    m_rateEndSaid = false;
    m_rateHeldBase = m_hostHolds();
    m_rateHeldBackNs = 0;
    m_rateLookNs = m_hostClock();
    const PacketStreamBase::Arrivals arrivals = m_stream->ReceiveArrivals();
    m_rateRoomReturns = arrivals.roomReturns;
    m_rateArrivalsBase = arrivals.buffers;
    m_packetsTaken = 0;
    m_packetWordsMost = 0;
    // Framed, the frames wait their delays and triggers: only the stamps within them tell.
    double words = 0.0;
    if (m_manager && !m_runFramed && !m_run.rawFramed) {
        const std::uint64_t samples = m_manager->ExpectedDataCount(static_cast<int>(m_index), 1.0f);
        words = static_cast<double>(samples != 0 ? m_module->DataLimit(samples) : 0);
    }
    m_rateCheck.Begin(words, m_rateStartNs);
}

bool Drc_Provider::StampsTellRate() const
{
    // Framed channels' stamps tell nothing of it (RunDuration::Stamped).
    return m_run.duration.stamps == RunDuration::Stamps::RealTime && m_run.duration.ddcPackets;
}

void Drc_Provider::CheckStampedRate()
{
    if (m_rateCheck.Mismatch() || !StampsTellRate())
        return;
    for (std::size_t channel = 0; channel < m_run.duration.ddc.size(); ++channel) {
        const RunDuration::StampedRate stamped = m_duration.Stamped(channel);
        const double expected = m_run.duration.clockHz / m_run.duration.ddc[channel].decimation;
        if (m_rateCheck.Stamped(stamped.TimesPerSecond(), stamped.seconds, expected)) {
            // The run lasts its duration by its stamps: its packets' lengths at their rate.
            m_duration.FollowStampedRate();
            PostStatus("The board's samples come " + RateMismatchText());
            return;
        }
    }
}

void Drc_Provider::RestampRate()
{
    if (!m_rateCheck.ByStamps())
        return;
    RunDuration::StampedRate longest;
    double expected = 0.0;
    for (std::size_t channel = 0; channel < m_run.duration.ddc.size(); ++channel) {
        const RunDuration::StampedRate stamped = m_duration.Stamped(channel);
        if (stamped.seconds > longest.seconds) {
            longest = stamped;
            expected = m_run.duration.clockHz / m_run.duration.ddc[channel].decimation;
        }
    }
    m_rateCheck.Restamped(longest.TimesPerSecond(), expected);
}

std::int64_t Drc_Provider::ArrivalNs() const
{
    // When the receive thread handed the packet over: the time since then, on the time source's
    // clock, before now on the host's.
    const std::int64_t since =
        std::max<std::int64_t>(TimeSource().NowNs() - m_stream->HandOffNs(), 0);
    return m_hostClock() - since;
}

std::int64_t Drc_Provider::RateHeldNs() const
{
    return m_hostHolds() - m_rateHeldBase + m_rateHeldBackNs;
}

void Drc_Provider::CheckHostRate(bool end)
{
    if (m_stopped)
        return;
    const PacketStreamBase::Arrivals arrivals = m_stream->ReceiveArrivals();
    const std::int64_t now = m_hostClock();
    // Room held back from the board since the last look, or now: the board may have had none
    // for all that time.
    if (arrivals.holding || arrivals.roomReturns != m_rateRoomReturns)
        m_rateHeldBackNs += std::max<std::int64_t>(now - m_rateLookNs, 0);
    m_rateRoomReturns = arrivals.roomReturns;
    m_rateLookNs = now;
    // Where the stamps tell, the host's clock judges only a run that ended before they could.
    if (StampsTellRate() && !end)
        return;
    SampleRateCheck::Host host;
    host.nowNs = now;
    // Packets in but not yet taken by this thread, each of the most sample words a packet held
    // so far: a spectrum among them only makes the count larger.
    const std::uint64_t arrived = arrivals.buffers - std::min(arrivals.buffers, m_rateArrivalsBase);
    host.waiting = (arrived - std::min(arrived, m_packetsTaken)) * m_packetWordsMost;
    host.packetWords = m_packetWordsMost;
    // Unframed DDC channels each send VITA packets of their own.
    host.channels =
        m_run.duration.ddcPackets ? std::max<std::size_t>(m_run.duration.ddc.size(), 1) : 1;
    host.heldNs = RateHeldNs();
    // A board that waits for a trigger or its pulse sends at no rate.
    host.waits = !WaitsFor().empty();
    if (m_rateCheck.Judge(host))
        PostStatus("The board's samples come " + RateMismatchText());
}

double Drc_Provider::SetRateHz() const
{
    const PlotDescriptorInputs& inputs = m_run.inputs;
    return inputs.ClockRate / (inputs.DecimationFactor > 0.0f ? inputs.DecimationFactor : 1.0f);
}

std::string Drc_Provider::RateMismatchText() const
{
    const auto& rules = Drc_ProviderSettings::Rules();
    std::string text = m_rateCheck.Text(SetRateHz());
    if (m_clockTaken)
        text += std::string(" (") + (RateGiven() ? "Ext" : "Int") + ", Reference Freq " +
                rules.ReferenceRate.Show(m_clockTaken->ReferenceRate) + " MHz)";
    return text + (m_rateCheck.ByStamps() ? ", by its time stamps" : ", by the host's clock");
}

void Drc_Provider::OnTriggerNow(Tether::NotifyEvent&)
{
    m_module->SoftwareTrigger(true);
}

void Drc_Provider::OnTriggerEnable(Tether::NotifyEvent&)
{
    m_module->TriggerEnable(true);
}

void Drc_Provider::OnTriggerDisable(Tether::NotifyEvent&)
{
    m_module->TriggerEnable(false);
}

} // namespace Corvane

/*
 * Runs a set of acquisition boards as one engine: it opens, starts, stops and closes them together
 * and keeps their signal-processing channels, settings, clock modules and consoles in step.
 * LumoManagerBase holds the sequence of each request and tells the GUI before and after it;
 * LumoDspManager carries out the steps over its providers, one for each board. What the providers
 * report comes back through LumoDspManagerInterface, which passes it to the engine, the GUI or
 * both. Init makes the providers that Configure and Open then work on. A close can outlast the
 * call that asks for it: m_closing stays set until no stop is under way, and State is worked out
 * afresh from the providers at each call.
 */
#include "engine/LumoDspManager.h"

#include "console/FiclIo.h"
#include "dsp/ThresholdFile.h"
#include "engine/AppConstants.h"
#include "engine/GiveUpBounds.h"
#include "support/StringUtils.h"
#include "support/TraceLog.h"
#include "timing/ClockModules.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

namespace Corvane {

namespace {

// A DDC channel's input as the plot descriptor names it: "ADC" and the input number, or the
// test source by its name.
std::string DdcInputName(int source)
{
    // Only the names past the ADC inputs come from the table. With 2 ADC sources and 3 names,
    // source 2 gives the third name, while source 1, or a source past the table's end, goes to
    // AdcInputName.
    const auto names = AppConstants::AdcSourceNames();
    if (source >= static_cast<int>(AppConstants::AdcSourceCount()) &&
        source < static_cast<int>(names.size()))
        return names[static_cast<std::size_t>(source)];
    return AppConstants::AdcInputName(static_cast<unsigned>(source));
}

} // namespace

// ---- manager interface -----------------------------------------------------------------------

void LumoDspManagerInterface::StatusMessage(int board, const std::string& text)
{
    // Without a GUI the text is dropped. Board 1 reporting "ready" shows as "[1]-> ready".
    auto* gui = m_engine->Gui();
    if (!gui)
        return;
    std::string line = "[";
    line += std::to_string(board);
    line += "]-> ";
    line += text;
    gui->AppendMessage(line);
}

// The GUI hears of the stop before the engine does, because StopFinished may complete a pending
// close on the spot: the boards then close and the GUI gets AfterClose within this call.
void LumoDspManagerInterface::StreamStopped(int board)
{
    if (auto* gui = m_engine->Gui())
        gui->StreamStopped(board);
    m_engine->StopFinished();
}

void LumoDspManagerInterface::StateChanged(int)
{
    m_engine->StateChanged();
}

void LumoDspManagerInterface::TimerTick(int board)
{
    if (auto* gui = m_engine->Gui())
        gui->RefreshStatus(board);
}

// The cores are set up for the new rates first, so the GUI finds the engine already updated when
// it is told.
void LumoDspManagerInterface::RatesChanged(int board)
{
    m_engine->UpdateRates(static_cast<unsigned>(board));
    if (auto* gui = m_engine->Gui())
        gui->RatesChanged(board);
}

void LumoDspManagerInterface::ReservedNotify()
{
    if (auto* gui = m_engine->Gui())
        gui->ReservedNotify();
}

int LumoDspManagerInterface::ChannelCount(int board)
{
    return m_engine->ChannelCount(board);
}

int LumoDspManagerInterface::DeviceCount(int board)
{
    return m_engine->DeviceCount(board);
}

FramedPackets::DdcStream LumoDspManagerInterface::FramedStream(int board)
{
    return m_engine->FramedStream(board);
}

std::uint32_t LumoDspManagerInterface::DdcPacketWords(int board)
{
    return m_engine->DdcPacketWords(board);
}

DdcRunChannels LumoDspManagerInterface::RunDdcChannels(int board)
{
    return m_engine->RunDdcChannels(board);
}

std::string LumoDspManagerInterface::MixedDecimations(const DdcRunChannels& run)
{
    return m_engine->MixedDecimations(run);
}

float LumoDspManagerInterface::DecimationFactor(int board)
{
    return m_engine->DecimationFactor(board);
}

int LumoDspManagerInterface::ChannelizerWrapperCount()
{
    return m_engine->ChannelizerWrapperCount();
}

void LumoDspManagerInterface::PlotData(int board, Buffer& packet, int kind)
{
    if (auto* gui = m_engine->Gui())
        gui->PlotData(board, packet, kind);
}

void LumoDspManagerInterface::PacketHeader(int board, Buffer& packet)
{
    m_engine->ShowPacketHeader(static_cast<unsigned>(board), packet);
}

std::string LumoDspManagerInterface::SourceName(int board)
{
    return m_engine->SourceName(board);
}

std::uint64_t LumoDspManagerInterface::ExpectedDataCount(int board, float seconds)
{
    // A negative board must be caught before the cast, which would turn -1 into the largest
    // unsigned index.
    return board < 0 ? 0 : m_engine->ExpectedDataCount(seconds, static_cast<unsigned>(board));
}

void LumoDspManagerInterface::InTurn(std::function<void()> step)
{
    m_engine->InTurn(std::move(step));
}

bool LumoDspManagerInterface::StartOnSecond(int board, std::int64_t wallMs)
{
    return board >= 0 && m_engine->StartOnSecond(static_cast<unsigned>(board), wallMs);
}

bool LumoDspManagerInterface::ArmOnPulse(int board, std::int64_t wallMs)
{
    return board >= 0 && m_engine->ArmOnPulse(static_cast<unsigned>(board), wallMs);
}

// ---- base ------------------------------------------------------------------------------------

LumoManagerBase::LumoManagerBase(IManager_GUIInterface* gui, IManager_FiclInterface* ficl)
    : m_gui(gui), m_ficl(ficl),
      m_settingsProblems(std::make_unique<SettingsMessageRoute>(
          [this, thread = std::this_thread::get_id()](const std::string& text) {
              // The message interface is the GUI thread's: a line said elsewhere goes where it
              // goes without a route.
              if (std::this_thread::get_id() == thread)
                  ShowLine(text);
              else
                  std::cerr << "warning: " << text << std::endl;
          }))
{
    SetTraceVerbosity(m_managerSettings.DebugVerbosity);
    m_managerSettings.SetRefusalSink([this](const std::string& line) { ShowLine(line); });
}

void LumoManagerBase::ShowLine(const std::string& line)
{
    if (m_gui)
        m_gui->AppendMessage(line);
}

void LumoManagerBase::ReportAbsentClocks()
{
    // One line for each absent module. The setting's type stands for them all, as
    // CreateClockModule makes the module from it.
    for (std::size_t i = 0; i < m_clocks.Count(); ++i)
        if (!m_clocks.Clock(i)->Present())
            ShowLine("Clock module \"" + m_managerSettings.Clock_Module_Type +
                     "\" (Clock_Module_Type) is not present: the Timing page shows nothing of "
                     "it and its requests reach nothing");
}

LumoManagerBase::~LumoManagerBase() = default;

// The order matters: CreateProviders counts the boards and makes their providers, and
// CreateFiclSystems then asks each provider for its consoles.
void LumoManagerBase::Init()
{
    CreateProviders();
    CreateFiclSystems();
    CreateClockModule();
}

// The DDC channels come first: their build drops the channel keys of an earlier build, and the FFT
// channels' number of sources is counted from them. LoadSettings follows the builds so that their
// registered keys exist when the values are read, and the threshold files can be read ahead only
// once the settings name them.
void LumoManagerBase::Configure()
{
    BuildDdcChannels();
    BuildDucChannels();
    BuildFftChannels();
    BuildToneGenerators();
    BuildPowerMeters();
    BuildOverflowMonitors();
    LoadSettings();
    ReadChannelFilesAhead();
}

void LumoManagerBase::Open()
{
    if (m_closing) {
        if (m_gui)
            m_gui->AppendMessage("Open refused: the boards are closing");
        return;
    }
    if (m_gui)
        m_gui->BeforeOpen();
    OpenProviders();
    // Configure's call passed over the boards that were not connected yet, so the files are asked
    // for again for those that have just opened.
    ReadChannelFilesAhead();
    // The clock modules go with the boards: an Open that opened no board leaves them closed, as
    // only a Close of open boards would close them again.
    if (State() != AcquisitionState::Closed) {
        m_clocks.Open();
        ReportAbsentClocks();
    }
    if (m_gui)
        m_gui->AfterOpen();
    StateChanged();
}

// A second Close while one is pending does nothing. m_closing is set before CloseProviders because
// ContinueClose works only while it is set; with no stop to wait for, the whole close, AfterClose
// included, ends inside this call.
void LumoManagerBase::Close()
{
    if (m_closing)
        return;
    if (m_gui)
        m_gui->BeforeClose();
    m_closing = true;
    StateChanged();
    CloseProviders();
}

// The last step of a close, reached from ContinueClose. The flag goes first, so that State gives
// the boards' real state again and an Open is no longer refused when the GUI hears AfterClose.
// Step keeps an exception from the clock modules from swallowing that call.
void LumoManagerBase::ProvidersClosed()
{
    m_closing = false;
    Step([this] { m_clocks.Close(); });
    if (m_gui)
        m_gui->AfterClose();
    StateChanged();
}

void LumoManagerBase::StartStream()
{
    if (m_closing) {
        if (m_gui)
            m_gui->AppendMessage("Start refused: the boards are closing");
        return;
    }
    if (m_gui)
        m_gui->BeforeStart();
    // A start that reaches no board leaves the clock modules as they were; one whose boards all
    // refuse it ends as any run ends.
    const bool reaches = AnyBoardToStart();
    // The clock modules start before the boards do. StopStream keeps the same order at the other
    // end: clocks first, then boards.
    if (reaches)
        m_clocks.Start();
    StartProviders();
    const AcquisitionState state = State();
    // The flag is taken from the state after the boards were asked, not from the request: a
    // StartProviders that left no board starting or streaming has no run for StateChanged to end
    // later, so EndRun is called here to stop the clock modules again.
    m_runUnderWay = state == AcquisitionState::Starting || state == AcquisitionState::Streaming;
    if (reaches && !m_runUnderWay)
        EndRun();
    if (m_gui)
        m_gui->AfterStart();
    StateChanged();
}

// EndRun comes before StopProviders: it clears m_runUnderWay, so a state change raised while the
// boards stop does not end the same run a second time. AfterStop therefore reaches the GUI before
// the boards have finished stopping.
void LumoManagerBase::StopStream()
{
    if (m_gui)
        m_gui->BeforeStop();
    EndRun();
    StopProviders();
    StateChanged();
}

// Shared by a Stop, a start that came to nothing and a run whose boards stopped by themselves. The
// flag is cleared before the clocks and the GUI are called, so that a StateChanged from within
// either does not come back here.
void LumoManagerBase::EndRun()
{
    m_runUnderWay = false;
    m_clocks.Stop();
    if (m_gui)
        m_gui->AfterStop();
}

// Does nothing once the destructor has set m_ending, as the GUI need not follow boards that are
// going away. Otherwise it first ends a finished run and then tells the GUI, which thus sees the
// state with the clocks already stopped.
void LumoManagerBase::StateChanged()
{
    if (m_ending)
        return;
    // A run whose boards have all stopped by themselves (their duration, given up, a refused or
    // failed start, a close) ends as a Stop ends it.
    if (m_runUnderWay) {
        const AcquisitionState state = State();
        // One board still starting or streaming keeps the run going. When the last one leaves
        // those states, Stopping and Closing already count as the end; the files need not be
        // written yet.
        if (state != AcquisitionState::Starting && state != AcquisitionState::Streaming)
            Step([this] { EndRun(); });
    }
    if (m_gui)
        m_gui->StateChanged();
}

// Turns a standard exception into a message and a false result, so that a loop over the boards
// goes on to the next one after a failure. Exceptions not derived from std::exception pass
// through, and without a GUI the result is the only sign of the failure.
bool LumoManagerBase::Step(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        if (m_gui)
            m_gui->AppendMessage(std::string("Error: ") + e.what());
    }
    return false;
}

void LumoManagerBase::ResetAllCores(bool level, int board)
{
    m_ddc.Reset(level, board);
    m_duc.Reset(level, board);
    m_powerMeters.Reset(level, board);
    m_overflows.Reset(level, board);
    m_toneGenerators.Reset(level, board);
    m_fft.Reset(level, board);
}

// Sets one board's cores up again after its clocks changed. The clocks come in Hz and are passed
// on in MHz: 250000000 becomes 250. The DUC and DDC channels come before the tone generators,
// which use the DUC interpolation, and the FFT channels come last, as what feeds them depends on
// the DDC decimation.
void LumoManagerBase::UpdateRates(unsigned board)
{
    const int only = static_cast<int>(board);
    ResetAllCores(true, only);
    const double adc = AdcClockRate(board) / 1e6;
    const double dac = DacClockRate(board) / 1e6;

    m_duc.SetSampleRate(dac);
    m_duc.ConfigureAll(only);

    m_ddc.SetSampleRate(adc, only);
    m_ddc.LoadFrequencySchedule(only);
    // The frequency schedule is loaded first and stepped only when the board's frame mode has it
    // enabled.
    if (m_ddc.BoardFrameMode(only).en)
        m_ddc.StepSchedule(true, only);

    ApplyToneGenerators(board);

    m_powerMeters.ApplyAll(only);
    CommitCores(3, only);

    // A board that gives no clock rate leaves 0 here, and the rate asked for in the settings takes
    // its place. Every FFT channel of the board then learns its feed before ApplyAll, and the
    // commit follows the framers' update so that it covers that too.
    m_fft.SetSampleRate(adc > 0.0 ? adc : SampleRate(), only);
    for (int i = 0; i < m_fft.Count(); ++i)
        if (m_fft.Channel(i).BoardIndex() == only)
            FeedFftChannel(m_fft.Channel(i));
    m_fft.ApplyAll(only);
    // The reset cleared the framers' stream ids: without them no spectrum leaves the cores.
    for (int i = 0; i < m_fft.Count(); ++i)
        if (m_fft.Channel(i).BoardIndex() == only)
            m_fft.Channel(i).UpdateFramer();
    m_fft.Commit(only);
    SayFftsWithoutInput(board);
}

// Applies all of the board's generators for a negative index; otherwise the one at `index`, and
// only if it exists and belongs to this board. The rates and the divisor are set on the whole
// collection, so they must be set again for each board just before its generators are applied.
void LumoManagerBase::ApplyToneGenerators(unsigned board, int index)
{
    const int only = static_cast<int>(board);
    const double adc = AdcClockRate(board) / 1e6;
    m_toneGenerators.SetSampleRates(adc > 0.0 ? adc : SampleRate(), DacClockRate(board) / 1e6);
    // The interpolation of the board's own first DUC channel; 1 without one.
    double divisor = 1.0;
    // Running backwards leaves the lowest index as the last one assigned: with the board's
    // channels at 2 and 3, the factor of 3 is set first and then replaced by that of 2.
    for (int i = m_duc.Count() - 1; i >= 0; --i)
        if (m_duc.Channel(i).BoardIndex() == only)
            divisor = m_duc.Channel(i).Filter().InterpolationFactor;
    m_toneGenerators.SetDucRateDivisor(divisor);
    if (index < 0)
        m_toneGenerators.ApplyAll(only);
    else if (const auto* generator = m_toneGenerators.Generator(index);
             generator && generator->BoardIndex() == only)
        m_toneGenerators.Apply(index);
}

void LumoManagerBase::SayFftsWithoutInput(unsigned board)
{
    for (int i = 0; i < m_fft.Count(); ++i) {
        FftChannelWrapper& channel = m_fft.Channel(i);
        if (channel.BoardIndex() != static_cast<int>(board))
            continue;
        if (const std::string why = FftWithoutInput(channel); !why.empty())
            ShowLine(channel.Name() + " " + why);
    }
}

// Gives the reason why a channel has no spectra, with advice that fits the cause, or an empty
// string when its input rate is above 0. The text starts with a verb because SayFftsWithoutInput
// puts the channel's name in front.
std::string LumoManagerBase::FftWithoutInput(const FftChannelWrapper& channel)
{
    if (channel.FftInputRate() > 0.0)
        return {};
    const int board = channel.BoardIndex();
    const double rateMHz = channel.SampleRate();
    // Source numbers run through the board's DDC channels first and then through AdcSourceNames,
    // as in FftSourceNames. With 4 DDC channels, source 1 is the second DDC channel and source 5
    // the second of the ADC source names. A number outside the list is shown as it is.
    std::vector<std::string> names;
    m_ddc.SourceNames(names, board);
    const auto ddcSources = names.size();
    for (auto& name : AppConstants::AdcSourceNames())
        names.push_back(std::move(name));
    const int source = channel.Settings().Source;
    const bool ddc = source >= 0 && static_cast<std::size_t>(source) < ddcSources;
    const std::string name = source >= 0 && static_cast<std::size_t>(source) < names.size()
                                 ? names[static_cast<std::size_t>(source)]
                                 : "source " + std::to_string(source);
    const bool bypassed = ddc && channel.SourceFeed().bypassed;
    // The rate after the DDC: 250 MHz with a decimation of 2 gives 125. A source without a
    // decimation counts as 1, which also keeps the division from a zero.
    const double mhz = ddc ? rateMHz / std::max(channel.SourceDecimation(), 1) : rateMHz;
    std::ostringstream line;
    line << "sends no spectra: its source " << name << (bypassed ? ", bypassed," : "")
         << " runs at " << mhz << " MHz, faster than the FFT takes; ";
    // The advice follows the cause: a bypassed DDC does not decimate whatever its filter, an ADC
    // source has no filter to change, a DDC whose filter was read needs one that decimates more,
    // and one without a filter needs a file.
    if (bypassed) {
        line << "choose the Output Data Format \"DDC Data\" or a lower SampleRate";
    } else if (!ddc) {
        line << "choose a DDC source or a lower SampleRate";
    } else if (const int d = m_ddc.IndexOnBoard(board, source);
               d >= 0 && m_ddc.Wrapper(d).Filter().Read) {
        // Its filter decimates too little.
        line << "give " << name << " a filter that decimates by at least "
             << FftChannelMath::LeastSourceDecimation(rateMHz) << " or choose another source";
    } else {
        line << "give " << name << " a filter file or choose another source";
    }
    return line.str();
}

// Gives the channel its rate, number of DDC sources, feed and frame, and returns whether any of
// them is new or the rate was never applied. It only sets the wrapper's values; applying and
// committing them is left to the caller, as UpdateRates does.
bool LumoManagerBase::FeedFftChannel(FftChannelWrapper& channel)
{
    const int board = channel.BoardIndex();
    // Also before the board's first start, whose rate hand-off would give it.
    const double adc = board >= 0 ? AdcClockRate(static_cast<unsigned>(board)) / 1e6 : 0.0;
    const double rate = adc > 0.0 ? adc : SampleRate();
    const int sources = m_ddc.CountOnBoard(board);
    const FftChannelMath::DdcFeed feed = FftSourceFeed(board, channel.Settings().Source);
    // A streaming board's channels frame as its run started, whatever the next start is to take.
    const DdcRunChannels* run = m_ddc.RunShape(board);
    const Lumo::DdcFrameMode mode = run ? run->frame : m_ddc.BoardFrameMode(board);
    const FftChannelMath::FrameDescription frame{mode.mode, mode.sz, mode.delay, mode.en,
                                                 mode.sched};
    // The comparison must come before the setters below, which overwrite the values it compares
    // with.
    const bool changed = rate != channel.SampleRate() || sources != channel.DdcSourceCount() ||
                         feed != channel.SourceFeed() || frame != channel.FrameInfo() ||
                         !channel.RateApplied();
    channel.SetSampleRate(rate);
    channel.SetDdcSourceCount(sources);
    channel.SetSourceFeed(feed);
    channel.SetFrameInfo(frame);
    return changed;
}

// Finds how much the FFT source is decimated and whether it is bypassed. A source that is not one
// of the board's DDC channels gets the default feed; a bypassed one gets a decimation of 1, as it
// runs at the input's rate.
FftChannelMath::DdcFeed LumoManagerBase::FftSourceFeed(int board, int source)
{
    const int d = m_ddc.IndexOnBoard(board, source);
    if (d < 0)
        return {};
    // The core runs what the start programmed, whatever has been chosen since.
    if (const DdcRunChannels* run = m_ddc.RunShape(board)) {
        if (run->bypass)
            return {1, true};
        // The run's map is keyed by the channel's index in the whole collection, not on its board.
        // A channel the run does not know is passed on with a factor of 0.
        const auto at = run->decimation.find(d);
        return {FftChannelMath::SourceDecimation(at != run->decimation.end() ? at->second : 0.0f),
                false};
    }
    if (m_ddc.BypassDdc() != 0)
        return {1, true};
    // Loading first makes DecimationFactor answer for the filter file now chosen, not for one read
    // earlier.
    m_ddc.Wrapper(d).LoadFilterFile();
    return {FftChannelMath::SourceDecimation(m_ddc.DecimationFactor(d)), false};
}

// Describes the board's framed stream from the current settings, as a start would take them. In
// any frame mode but 1 the default stream goes back, whose frame size of 0 stands for a stream
// that is not framed.
FramedPackets::DdcStream LumoManagerBase::FramedStream(int board)
{
    const Lumo::DdcFrameMode frame = m_ddc.BoardFrameMode(board);
    FramedPackets::DdcStream stream;
    if (frame.mode != 1)
        return stream;
    stream.frameSamples = frame.sz;
    stream.channels = static_cast<unsigned>(m_ddc.StreamsOnBoard(board));
    stream.bypassed = m_ddc.BypassDdc() != 0;
    float decimation = 0.0f;
    bool first = true;
    for (int i = 0; i < m_ddc.Count(); ++i) {
        auto& channel = m_ddc.Wrapper(i);
        if (channel.BoardIndex() != board || !channel.DdcInfo().Enable)
            continue;
        // The decimation of the filter the start programs, not the one last loaded.
        const float own = channel.LoadFilterFile();
        // The first enabled channel gives the VITA packet size and the decimation the others are
        // compared with. Decimations of 8, 8 and 16 clear oneRate at the third channel, and it
        // stays cleared whatever follows.
        if (std::exchange(first, false)) {
            stream.vitaWords = channel.FramerPacketSize();
            decimation = own;
        }
        // Bypassed, every channel sends at the input's rate.
        stream.oneRate = stream.oneRate && (m_ddc.BypassDdc() != 0 || own == decimation);
    }
    return stream;
}

// The first enabled DDC channel of the board speaks for all of them; 0 means that it has none.
std::uint32_t LumoManagerBase::DdcPacketWords(int board)
{
    for (int i = 0; i < m_ddc.Count(); ++i) {
        auto& channel = m_ddc.Wrapper(i);
        if (channel.BoardIndex() == board && channel.DdcInfo().Enable)
            return channel.FramerPacketSize();
    }
    return 0;
}

// Takes a copy of the board's DDC settings for a run, so that later changes to the settings do not
// reach it. Decimation and core are noted for every channel of the board, but only those that send
// go into `sending`; all are keyed by the index in the whole collection, which FftSourceFeed looks
// up.
DdcRunChannels LumoManagerBase::RunDdcChannels(int board)
{
    DdcRunChannels run;
    run.frame = m_ddc.BoardFrameMode(board);
    run.bypass = m_ddc.BypassDdc() != 0;
    for (int i = 0; i < m_ddc.Count(); ++i) {
        auto& channel = m_ddc.Wrapper(i);
        if (channel.BoardIndex() != board)
            continue;
        run.decimation[i] = channel.DecimationFactor();
        run.core[i] = channel.CoreIndex();
        if (channel.Sending())
            run.sending.push_back(i);
    }
    return run;
}

// Judges the run's own copy rather than the current settings, and only the channels that send.
// Bypassed, their decimations play no part, so there is nothing to report.
std::string LumoManagerBase::MixedDecimations(const DdcRunChannels& run)
{
    if (run.bypass)
        return {};
    std::map<int, float> decimations;
    for (const int index : run.sending) {
        const auto at = run.decimation.find(index);
        decimations[index] = at != run.decimation.end() ? at->second : 0.0f;
    }
    return m_ddc.MixedDecimations(decimations);
}

// Kind 0 commits the DDC channels, 1 the DUC channels, 2 the power meters, overflow monitors and
// tone generators, and 3 all of these in that order. The FFT channels are in none of them:
// UpdateRates commits them itself, after their framers.
void LumoManagerBase::CommitCores(int kind, int board)
{
    switch (kind) {
    case 0:
        m_ddc.Commit(board);
        break;
    case 1:
        m_duc.Commit(board);
        break;
    case 2:
        m_powerMeters.Commit(board);
        m_overflows.Commit(board);
        m_toneGenerators.Commit(board);
        break;
    case 3:
        CommitCores(0, board);
        CommitCores(1, board);
        CommitCores(2, board);
        break;
    default:
        break;
    }
}

void LumoManagerBase::CreateClockModule()
{
    TraceLog log(true, 5);
    log.LogBool("Clocks ", true);
    log.LogText("Selected Module ", m_managerSettings.Clock_Module_Type);
    if (m_managerSettings.Clock_Module_Enabled == 0)
        return;
    const std::string& type = m_managerSettings.Clock_Module_Type;
    // The leading :: is needed: within the class the plain name finds this method, which hides the
    // free function that makes the module.
    auto module = ::CreateClockModule(type, 0);
    if (!module) {
        log.Log("No clock module of the type " + type + " in this build");
        return;
    }
    if (type == MelkClockType)
        log.Log("Created MelkClockWrapper");
    else if (type == HarloClockType)
        log.Log("Created HarloClockWrapper");
    else if (type == QuessaClockType)
        log.Log("Created QuessaClockWrapper");
    else
        log.Log("Defaulted to MelkClockWrapper");
    module->SetMessageSink([this](const std::string& line) { ShowLine(line); });
    // The sink is set before the module is handed over. release gives up ownership here, so
    // m_clocks has the module from now on.
    m_clocks.Add(module.release());
}

// A board beyond the end of the list counts as not enabled, so the list may be shorter than the
// number of boards.
bool LumoManagerBase::TargetEnabled(unsigned board) const
{
    const auto& enabled = m_managerSettings.DRC_Targets_Enabled;
    return board < enabled.size() && enabled[board] != 0;
}

// The index is a position among the consoles in the order the boards added them. One past the end
// gives nullptr, which makes the console commands below do nothing.
FiclIo* LumoManagerBase::Console(unsigned index)
{
    if (index >= m_consoles.size())
        return nullptr;
    auto it = m_consoles.begin();
    std::advance(it, index);
    return it->get();
}

void LumoManagerBase::FiclCommand(unsigned console, const std::string& key)
{
    if (FiclIo* io = Console(console))
        io->OnConsoleKey(key);
}

void LumoManagerBase::FiclLoadScript(unsigned console, const std::string& file)
{
    if (FiclIo* io = Console(console))
        io->Execute("load " + file);
}

void LumoManagerBase::LogicWrite(unsigned console, const std::string& address,
                                 const std::string& value)
{
    if (FiclIo* io = Console(console))
        io->LogicPoke(address, value);
}

void LumoManagerBase::LogicRead(unsigned console, const std::string& address)
{
    if (FiclIo* io = Console(console))
        io->LogicPeek(address);
}

void LumoManagerBase::PortWrite(unsigned console, const std::string& address,
                                const std::string& value)
{
    if (FiclIo* io = Console(console))
        io->PciPoke(address, value);
}

void LumoManagerBase::PortRead(unsigned console, const std::string& address)
{
    if (FiclIo* io = Console(console))
        io->PciPeek(address);
}

void LumoManagerBase::DeviceWrite(unsigned console, const std::string& address,
                                  const std::string& device, const std::string& value)
{
    if (FiclIo* io = Console(console))
        io->DevicePoke(address, device, value);
}

void LumoManagerBase::DeviceRead(unsigned console, const std::string& address,
                                 const std::string& device)
{
    if (FiclIo* io = Console(console))
        io->DevicePeek(address, device);
}

// Adds to the list without clearing it, unlike ModuleNames.
void LumoManagerBase::FiclSystemNames(std::vector<std::string>& list)
{
    for (const auto& console : m_consoles)
        list.push_back(console->Name());
}

std::vector<unsigned> LumoManagerBase::EnabledTargets() const
{
    std::vector<unsigned> boards;
    for (std::uint32_t i = 0; i < m_managerSettings.DRC_Count; ++i)
        if (TargetEnabled(i))
            boards.push_back(i);
    return boards;
}

std::string LumoManagerBase::ModuleName(unsigned board)
{
    return "Module:" + std::to_string(board);
}

// With `enabled` set, a position in the list is not a board number: boards 0 and 2 ticked out of
// three give "Module:0" and "Module:2", so the second entry is board 2.
void LumoManagerBase::ModuleNames(std::vector<std::string>& list, bool enabled)
{
    list.clear();
    for (std::uint32_t i = 0; i < m_managerSettings.DRC_Count; ++i)
        if (!enabled || TargetEnabled(i))
            list.push_back(ModuleName(i));
}

void LumoManagerBase::SetVerbosity(int level)
{
    SetTraceVerbosity(level);
}

// ---- engine ----------------------------------------------------------------------------------

LumoDspManager::LumoDspManager(IManager_GUIInterface* gui, IManager_FiclInterface* ficl)
    : LumoManagerBase(gui, ficl), m_interface(std::make_unique<LumoDspManagerInterface>(this))
{
    m_providerSettings.SetRefusalSink([this](const std::string& line) { ShowLine(line); });
}

LumoDspManager::~LumoDspManager()
{
    // Streams stop while everything their handlers use still exists, without waiting for their
    // stops: the writers write what is queued as the providers go. The boards go before the
    // consoles their stream events call into.
    m_ending = true;
    // The last writes of the settings files say their problems where they did before the engine.
    m_settingsProblems.reset();
    try {
        for (auto& provider : m_providers)
            if (provider->Connected() && (provider->Starting() || !provider->Stopped()))
                provider->StopStream();
    } catch (const std::exception& e) {
        TraceLog(true, 5).Log(std::string("LumoDspManager: stop at destruction failed: ") +
                              e.what());
    }
    m_providerSettings.Save();
    // The wrappers refer to the board modules' register models.
    m_toneGenerators.DeleteWrappers();
    // These collections must be emptied while the providers still exist, since deleting a provider
    // takes the register models its wrappers use with it.
    m_overflows.DeleteWrappers();
    m_powerMeters.DeleteWrappers();
    m_fft.DeleteChannels();
    m_ddc.DeleteChannels();
    // Taken from the back, the boards go in the reverse of the order they were made in, which the
    // vector's own clearing does not promise.
    while (!m_providers.empty())
        m_providers.pop_back();
    // The providers were given this interface as a plain pointer, so it can go only after the last
    // of them.
    m_interface.reset();
    m_managerSettings.Save();
    while (!m_consoles.empty())
        m_consoles.pop_back();
}

// Visits the boards ticked at this moment. A provider's position in m_providers is its board
// number, which is what lets the same index serve the ticked list and the providers.
template <class Action> void LumoDspManager::ForEachEnabled(Action action)
{
    for (std::size_t i = 0; i < m_providers.size(); ++i)
        if (TargetEnabled(static_cast<unsigned>(i)))
            action(*m_providers[i]);
}

void LumoDspManager::CreateProviders()
{
    while (!m_providers.empty())
        m_providers.pop_back();
    auto& settings = m_managerSettings;
    {
        // This provider exists only to count the boards, and the block ends it before the real
        // ones are made.
        Drc_Provider probe(&m_providerSettings, m_interface.get());
        settings.DRC_Count = probe.BoardCount();
    }
    // The lists must reach the number of boards before the loop below indexes them.
    settings.ExtendTargetLists(settings.DRC_Count);
    for (std::uint32_t i = 0; i < settings.DRC_Count; ++i) {
        auto provider = std::make_unique<Drc_Provider>(&m_providerSettings, m_interface.get());
        provider->SetIndex(i);
        provider->SetTarget(settings.DRC_Targets[i]);
        provider->SetEnabled(settings.DRC_Targets_Enabled[i] != 0);
        m_providers.push_back(std::move(provider));
    }
    for (auto& provider : m_providers)
        provider->Module().ApplySettingsDefaults(m_providerSettings);
    // The keys are registered after every board's module has put in its defaults.
    m_providerSettings.RegisterKeys();
}

void LumoDspManager::CreateFiclSystems()
{
    while (!m_consoles.empty())
        m_consoles.pop_back();
    for (auto& provider : m_providers)
        provider->CreateFiclSystem(m_consoles, m_ficl);
}

// Takes in, besides the ticked boards, those unticked while open. Stops, closes and the state go
// through here; with ForEachEnabled, unticking a streaming board would leave it running, and Close
// would leave it open.
template <class Action> void LumoDspManager::ForEachActive(Action action)
{
    for (std::size_t i = 0; i < m_providers.size(); ++i)
        if (TargetEnabled(static_cast<unsigned>(i)) || m_providers[i]->Module().IsOpen())
            action(*m_providers[i]);
}

void LumoDspManager::OpenProviders()
{
    bool ticked = false;
    ForEachEnabled([&ticked](Drc_Provider&) { ticked = true; });
    if (!ticked) {
        ShowLine(m_providers.empty() ? "Open: no board was found; nothing to open"
                                     : "Open: no module is ticked; nothing to open");
        return;
    }
    ForEachEnabled([this](Drc_Provider& p) {
        // Two providers on one board would share its packet engine and interrupt waits: the
        // second one's start would take the board from the first.
        for (const auto& other : m_providers)
            if (other.get() != &p && other->Module().IsOpen() && other->Target() == p.Target()) {
                // With modules 0 and 1 both set to target 0, module 0 opens first and module 1
                // gets this message. Boards open in index order, so the lowest index wins unless
                // another was open before.
                p.PostStatus("Target " + std::to_string(p.Target()) +
                             " is open as Module:" + std::to_string(other->Index()) +
                             " already: not opened twice (give this module a target of its own)");
                return;
            }
        p.Open();
    });
}

void LumoDspManager::CloseProviders()
{
    // Each stream stops first, and its files are written, before the boards close.
    ForEachActive([this](Drc_Provider& p) {
        // Each stop has its own Step, so one board that fails to stop does not keep the others
        // from being asked.
        if (p.Connected() && (p.Starting() || !p.Stopped()))
            Step([&p] { p.StopStream(); });
    });
    bool unreported = false;
    ForEachActive([&unreported](Drc_Provider& p) {
        const std::uint64_t bytes = p.Logging().BytesToWrite();
        if (p.StopUnderWay() && bytes > 0)
            p.PostStatus("Close waits for the logging: " +
                         DoubleToString(static_cast<double>(bytes) / 1e6, 1, true) +
                         " MB remain to be written");
        unreported = unreported || p.StopUnreported();
    });
    // The wait for the boards to report their stops is bounded (GiveUpBounds); the writing of
    // the files that follows is not.
    if (unreported)
        m_stopBound.Start(GiveUpBoundsInForce().stopReportMs, [this] { GiveUpStops(); });
    // With no stop under way this closes the boards at once. Otherwise it returns without closing,
    // and StopFinished or GiveUpStops calls it again later.
    ContinueClose();
}

void LumoDspManager::StartProviders()
{
    bool ticked = false;
    ForEachEnabled([&ticked](Drc_Provider& p) {
        ticked = true;
        p.StartStream();
    });
    if (!ticked)
        ShowLine(m_providers.empty() ? "Start: no board was found; nothing to start"
                                     : "Start: no module is ticked; nothing to start");
}

// True when at least one ticked board is connected; StartStream asks this before it touches the
// clock modules.
bool LumoDspManager::AnyBoardToStart()
{
    bool any = false;
    ForEachEnabled([&any](Drc_Provider& p) { any = any || p.Connected(); });
    return any;
}

void LumoDspManager::StopProviders()
{
    ForEachActive([](Drc_Provider& p) { p.StopStream(); });
}

// Runs steps one at a time with TurnGapMs between them. The first of a series runs inside this
// call, as no timer is active; a step asked for while the timer runs waits in the queue, in the
// order of asking.
void LumoDspManager::InTurn(std::function<void()> step)
{
    m_turns.push_back(std::move(step));
    if (!m_turnTimer.Active())
        NextTurn();
}

// Starts together all boards waiting for the second `wallMs`, not just the one that asks. When
// `board` is not among them nothing is started and the result is false.
bool LumoDspManager::StartOnSecond(unsigned board, std::int64_t wallMs)
{
    std::vector<Drc_Provider*> due;
    bool among = false;
    ForEachActive([&](Drc_Provider& p) {
        if (!p.AwaitsStartSecond(wallMs))
            return;
        due.push_back(&p);
        among = among || p.Index() == board;
    });
    if (!among)
        return false;
    Drc_Provider::StartOnSecond(due, wallMs);
    return true;
}

// Arms the boards that start on a pulse together, once all of them are ready. True with
// `configuring` set means that nothing was armed yet: of three such boards, the first two to ask
// are put off while another configures, and the call that finds all three waiting arms them.
bool LumoDspManager::ArmOnPulse(unsigned board, std::int64_t wallMs)
{
    std::vector<Drc_Provider*> due;
    bool among = false;
    bool configuring = false;
    ForEachActive([&](Drc_Provider& p) {
        if (!p.ArmsOnPulse())
            return;
        if (!p.AwaitsPulse()) {
            configuring = true;
            return;
        }
        due.push_back(&p);
        among = among || p.Index() == board;
    });
    if (!among)
        return false;
    if (!configuring)
        Drc_Provider::ArmOnPulse(due, wallMs);
    return true;
}

void LumoDspManager::NextTurn()
{
    if (m_turns.empty())
        return;
    // The step is moved out and removed from the queue before it runs, because it may itself call
    // InTurn and add to the queue. An empty queue returns above without starting the timer again,
    // so the next InTurn runs its step at once.
    const std::function<void()> step = std::move(m_turns.front());
    m_turns.pop_front();
    // Whatever is asked for before the timer fires waits for that later turn.
    m_turnTimer.Start(TurnGapMs, [this] { NextTurn(); });
    step();
}

void LumoDspManager::StopFinished()
{
    if (m_closing && !m_ending)
        ContinueClose();
}

// Closes the boards once none has a stop under way. It may be called any number of times: while a
// stop is pending it returns, and after the close is done the cleared m_closing turns a late call
// away.
void LumoDspManager::ContinueClose()
{
    if (!m_closing)
        return;
    bool waiting = false;
    ForEachActive([&waiting](Drc_Provider& p) { waiting = waiting || p.StopUnderWay(); });
    if (waiting)
        return;
    m_stopBound.Stop();
    // Each Close has its own Step, so a board that fails to close does not keep the others open or
    // the close from being finished.
    ForEachActive([this](Drc_Provider& p) { Step([&p] { p.Close(); }); });
    ProvidersClosed();
}

// Gives up only on boards that have not reported their stop. One that has, but is still writing
// its files, keeps StopUnderWay set, so ContinueClose goes on waiting for it without a limit.
void LumoDspManager::GiveUpStops()
{
    ForEachActive([this](Drc_Provider& p) {
        if (!p.StopUnreported())
            return;
        p.PostStatus("The board did not report its stop within " +
                     DoubleToString(GiveUpBoundsInForce().stopReportMs / 1000.0, 0, true) +
                     " s: it closes without it");
        Step([&p] { p.GiveUpStreamStop(); });
    });
    ContinueClose();
}

// Sums up all active boards in one state by rank: Closing, Closed when none is connected,
// Starting, Streaming, Stopping, then Open. With one board streaming and another starting the
// answer is Starting; Open means that every connected board is idle.
AcquisitionState LumoDspManager::State()
{
    if (m_closing)
        return AcquisitionState::Closing;
    bool open = false;
    bool starting = false;
    bool streaming = false;
    bool stopping = false;
    ForEachActive([&](Drc_Provider& p) {
        if (!p.Connected())
            return;
        open = true;
        starting = starting || p.Starting();
        streaming = streaming || !p.Stopped();
        stopping = stopping || p.StopUnderWay();
    });
    if (!open)
        return AcquisitionState::Closed;
    if (starting)
        return AcquisitionState::Starting;
    if (streaming)
        return AcquisitionState::Streaming;
    return stopping ? AcquisitionState::Stopping : AcquisitionState::Open;
}

// The first build notes how many keys there were before any channel's; a later one cuts the
// settings back to that number. With 40 keys noted, everything registered from the 41st on goes,
// the FFT channels' and tone generators' keys included, so those builds must run again after this
// one.
void LumoDspManager::BuildDdcChannels()
{
    // The channels' keys go with them: a build for other boards registers its own.
    if (m_channelKeys)
        m_providerSettings.Truncate(*m_channelKeys);
    else
        m_channelKeys = m_providerSettings.Count();
    m_ddc.DeleteChannels();
    // Refused factors and other problems of the filter files reach the message log.
    m_ddc.SetStatusSink([this](const std::string& line) { ShowLine(line); });
    // A streaming board's channels keep the shape its run started with.
    m_ddc.SetRunShapes([this](int board) -> const DdcRunChannels* {
        // The pointer leads into the provider's own run data, so it must not be kept beyond the
        // provider. nullptr tells the collection that the board's channels follow the current
        // settings.
        const Drc_Provider* p = board >= 0 ? Provider(static_cast<unsigned>(board)) : nullptr;
        return p && p->ShapeFixed() ? &p->Run().ddc : nullptr;
    });
    ForEachEnabled([this](Drc_Provider& p) { p.SorvaModule().LoadDdcDefaults(m_ddc); });
    m_ddc.RegisterIniSettings(m_providerSettings);
}

void LumoDspManager::BuildFftChannels()
{
    m_fft.DeleteChannels();
    ForEachEnabled([this](Drc_Provider& p) { p.SorvaModule().DiscoverFftCores(m_fft); });
    for (int i = 0; i < m_fft.Count(); ++i)
        m_fft.Channel(i).SetStatusSink([this](const std::string& line) { ShowLine(line); });
    // The number of sources differs from board to board, as each has its own DDC channels, so it
    // is passed as a function of the board.
    m_fft.RegisterIniSettings(m_providerSettings, [this](int board) {
        return static_cast<int>(FftSourceNames(board).size());
    });
}

void LumoDspManager::BuildToneGenerators()
{
    m_toneGenerators.DeleteWrappers();
    ForEachEnabled(
        [this](Drc_Provider& p) { p.SorvaModule().DiscoverToneGeneratorCores(m_toneGenerators); });
    m_toneGenerators.RegisterIniSettings(m_providerSettings);
    m_providerSettings.Load();
}

void LumoDspManager::BuildPowerMeters()
{
    m_powerMeters.DeleteWrappers();
    ForEachEnabled(
        [this](Drc_Provider& p) { p.SorvaModule().DiscoverPowerMeterCores(m_powerMeters); });
}

void LumoDspManager::BuildOverflowMonitors()
{
    m_overflows.DeleteWrappers();
    ForEachEnabled([this](Drc_Provider& p) { p.SorvaModule().DiscoverOverflowCores(m_overflows); });
}

// Checks the rate and the duration where they enter, reporting a refused value to the message log,
// and then counts for one board. The rate must be put right before the count uses it. With no
// ticked board open the result is 0.
std::uint64_t LumoDspManager::ExpectedDataCount(float seconds)
{
    const auto report = [this](const std::string& text) { ShowLine(text); };
    m_providerSettings.KeepSampleRateValid(report);
    const float fallback = Drc_ProviderSettings::DefaultSamplingDuration;
    const auto duration = Drc_ProviderSettings::Rules().SamplingDuration.Keep(seconds, fallback);
    if (duration.Refused())
        report(duration.Refusal);
    // Each board counts its own at its start; the first enabled one that is open stands for
    // them here, at the rate asked for.
    for (std::size_t i = 0; i < m_providers.size(); ++i) {
        Drc_Provider& p = *m_providers[i];
        if (TargetEnabled(static_cast<unsigned>(i)) && p.Module().IsOpen())
            return CountedSamples(duration.Value, p, m_providerSettings.SampleRate, report);
    }
    return 0;
}

std::uint64_t LumoDspManager::ExpectedDataCount(float seconds, unsigned board)
{
    if (!InRange(board))
        return 0;
    // The duration was checked where it entered; a count beyond 64 bits is this board's own.
    const float fallback = Drc_ProviderSettings::DefaultSamplingDuration;
    seconds = Drc_ProviderSettings::Rules().SamplingDuration.Keep(seconds, fallback).Value;
    Drc_Provider& p = *m_providers[board];
    const double clock = p.Module().ClockRate();
    // The board's own clock goes before the rate asked for: a clock of 250000000 Hz counts at 250
    // MHz even if the setting says otherwise. A refused duration is replaced without a message
    // here.
    const float rate =
        clock > 0.0 ? static_cast<float>(clock / 1e6) : m_providerSettings.SampleRate;
    const auto report = [&p](const std::string& text) { p.PostStatus(text); };
    return CountedSamples(seconds, p, rate, report);
}

std::uint64_t LumoDspManager::CountedSamples(float seconds, Drc_Provider& board, float rate,
                                             const std::function<void(const std::string&)>& report)
{
    // At and beyond 2^64 the conversion has no result.
    const auto countable = [](double samples) {
        // The bound is 2^64 exactly and is itself excluded. A NaN fails the first comparison, so
        // it is not countable either.
        return samples >= 0.0 && samples < 18446744073709551616.0;
    };
    double samples = SamplesIn(seconds, board, rate);
    if (!countable(samples)) {
        // Both keys in range, but too many channels at that rate: name what gave the count.
        const float fallback = Drc_ProviderSettings::DefaultSamplingDuration;
        std::ostringstream line;
        line << "SamplingDuration " << seconds << " at SampleRate " << rate
             << " counts more samples than 64 bits hold; using " << fallback;
        report(line.str());
        seconds = fallback;
        samples = SamplesIn(seconds, board, rate);
    }
    if (!countable(samples))
        return 0;
    // Only a duration of 0 means no limit: a shorter one than a sample, or one at a rate too
    // slow to count one, still counts one.
    if (samples < 1.0 && seconds > 0.0f)
        return 1;
    return static_cast<std::uint64_t>(samples);
}

double LumoDspManager::SamplesIn(float seconds, Drc_Provider& board, float rate)
{
    // The board's own DDC channels; the others' are other boards' business.
    const auto index = static_cast<int>(board.Index());
    const int streams = m_ddc.StreamsOnBoard(index);
    auto& module = board.SorvaModule();
    // Bypassed, each stream carries its input's samples at the input's rate.
    if (m_ddc.BypassDdc() && streams > 0)
        return std::trunc(static_cast<double>(seconds * rate) * 1e6 * streams);
    // Without a DDC channel the board sends the raw samples of its inputs.
    if (streams == 0)
        return std::trunc(static_cast<double>(seconds) * rate * 1e6 * module.InputCount());
    // Counted in two-byte samples, as the board's data limit takes them: a sample time of the
    // DDC's words, in I/Q pairs or not, of their width, is as many as its bytes hold.
    const float factor =
        static_cast<float>(module.OutputFormat(SampleOutput::Ddc).TimeBytes()) / 2.0f;
    double sum = 0;
    for (int i = 0; i < m_ddc.Count(); ++i) {
        auto& channel = m_ddc.Wrapper(i);
        if (channel.BoardIndex() != index || !channel.DdcInfo().Enable)
            continue;
        channel.LoadFilterFile();
        // A channel without a readable filter has no decimation and adds nothing.
        const double decimation = channel.DecimationFactor();
        // The check also keeps the division from a decimation of 0. Rates of different channels
        // simply add up, so mixed decimations are counted correctly.
        if (decimation > 0)
            sum = std::trunc(sum + static_cast<double>(rate) * 1e6 / decimation);
    }
    return std::trunc(static_cast<double>(static_cast<float>(sum) * seconds * factor));
}

int LumoDspManager::DeviceCount(int board)
{
    return m_ddc.SentOnBoard(board).Devices();
}

int LumoDspManager::ChannelCount(int board)
{
    // The values of one sample time the board's file holds: each stream's, its I and Q apart.
    const DdcChannelCollection::SentStreams sent = m_ddc.SentOnBoard(board);
    Drc_Provider* provider = Provider(static_cast<unsigned>(board));
    if (!provider || sent.streams == 0)
        return 0;
    const SampleFormat format = provider->SorvaModule().OutputFormat(
        sent.bypassed ? SampleOutput::BypassedDdc : SampleOutput::Ddc);
    // Three streams of I/Q pairs give 6 values, three of real samples 3. The format is asked for
    // separately when bypassed, as it can differ from the DDC's.
    return sent.streams * (format.complex ? 2 : 1);
}

// The first enabled DDC channel speaks for the board. Bypassed, the factor is 1; a board with no
// enabled channel gives 0, so a caller must not divide by the result unchecked.
float LumoDspManager::DecimationFactor(int board)
{
    if (m_ddc.BypassDdc())
        return 1.0f;
    for (int i = 0; i < m_ddc.Count(); ++i)
        if (m_ddc.Wrapper(i).BoardIndex() == board && m_ddc.Wrapper(i).DdcInfo().Enable)
            return m_ddc.Wrapper(i).DecimationFactor();
    return 0.0f;
}

int LumoDspManager::ChannelizerWrapperCount()
{
    // Counts over the enabled DDC channels of all boards, not of one.
    std::size_t count = 0;
    for (int i = 0; i < m_ddc.Count(); ++i)
        if (m_ddc.Wrapper(i).DdcInfo().Enable)
            count += m_ddc.Wrapper(i).ChannelizerCount();
    return static_cast<int>(count);
}

std::string LumoDspManager::SourceName(int board)
{
    std::string name;
    int local = 0; // the channel's index on its board
    for (int i = 0; i < m_ddc.Count(); ++i) {
        auto& channel = m_ddc.Wrapper(i);
        if (channel.BoardIndex() != board)
            continue;
        if (channel.DdcInfo().Enable)
            name += " DDC" + std::to_string(local) +
                    "<= " + DdcInputName(channel.DdcInfo().Source) + ", ";
        // Disabled channels are counted too, so a name keeps its number whatever is enabled: with
        // the second of three channels off, the text names DDC0 and DDC2.
        ++local;
    }
    return name;
}

void LumoDspManager::DdcChannelNames(std::vector<std::string>& list)
{
    m_ddc.ChannelNames(list);
}

// The position in this list is the source number an FFT channel's settings hold: the board's DDC
// channels first, then the ADC source names. FftWithoutInput builds the same list, so a change of
// order must be made in both.
std::vector<std::string> LumoDspManager::FftSourceNames(int board)
{
    std::vector<std::string> names;
    m_ddc.SourceNames(names, board);
    for (auto& name : AppConstants::AdcSourceNames())
        names.push_back(std::move(name));
    return names;
}

// Falls back to the rate in the settings for a board that does not exist or has no rate in use.
double LumoDspManager::BoardSampleRate(int board)
{
    const Drc_Provider* p = board >= 0 ? Provider(static_cast<unsigned>(board)) : nullptr;
    const double rate = p ? p->RateInUse() : 0.0;
    return rate > 0.0 ? rate : static_cast<double>(m_providerSettings.SampleRate);
}

void LumoDspManager::FollowClockSettings()
{
    for (const auto& provider : m_providers)
        (void)provider->FollowClockSettings();
}

// Brings the DDC channels and tone generators of idle boards to a clock that has changed. A board
// that is starting, streaming or stopping is passed over, so its cores are not changed under a
// run.
void LumoDspManager::FollowBoardRates()
{
    for (unsigned board = 0; board < m_providers.size(); ++board) {
        const Drc_Provider& provider = *m_providers[board];
        if (!provider.Connected() || provider.Starting() || !provider.Stopped() ||
            provider.StopUnderWay())
            continue;
        const int only = static_cast<int>(board);
        const double adc = AdcClockRate(board) / 1e6;
        // Skips a board without a clock rate and one whose DDC channels already have this rate.
        // SetSampleRate below makes the next call find them equal, so repeated calls program the
        // cores only when the rate moves.
        if (!(adc > 0.0) || (m_ddc.KnowsRate(only) && m_ddc.SampleRate(only) == adc))
            continue;
        m_ddc.SetSampleRate(adc, only);
        m_ddc.Retune(only);
        ApplyToneGenerators(board);
        CommitCores(2, only);
    }
}

// Builds the table from source number to code in the order of FftSourceNames: DDC channels by
// number, then one bit for each ADC from bit 16 up, then bit 24. Two DDC channels and two ADCs
// give 0, 1, 65536, 131072 and 16777216. The limit of 8 keeps the ADC bits at 16 to 23, clear of
// bit 24.
void LumoDspManager::SetFftSourceCodes(unsigned adcCount)
{
    for (int i = 0; i < m_fft.Count(); ++i) {
        auto& channel = m_fft.Channel(i);
        const int ddcs = m_ddc.CountOnBoard(channel.BoardIndex());
        std::vector<std::int32_t> codes;
        for (int d = 0; d < ddcs; ++d)
            codes.push_back(d);
        for (unsigned a = 0; a < std::min(adcCount, 8u); ++a)
            codes.push_back(std::int32_t(1) << (16 + a));
        codes.push_back(std::int32_t(1) << 24);
        channel.SetSourceCodes(codes);
        FeedFftChannel(channel);
    }
}

void LumoDspManager::SelectAdcFftSource(unsigned fft)
{
    if (fft >= static_cast<unsigned>(m_fft.Count()))
        return;
    auto& channel = m_fft.Channel(static_cast<int>(fft));
    // An empty feed stands for a source that is not a DDC channel. It must be set before
    // ApplyBufferSizes, and the source itself is applied last.
    channel.SetSourceFeed({});
    channel.ApplyBufferSizes();
    m_fft.ApplySource(static_cast<int>(fft));
}

void LumoDspManager::SelectDdcFftSource(unsigned fft)
{
    if (fft >= static_cast<unsigned>(m_fft.Count()))
        return;
    auto& channel = m_fft.Channel(static_cast<int>(fft));
    // The source comes from the collection's cached settings, not from the channel's own, and its
    // decimation is looked up on the channel's board.
    channel.SetSourceFeed(FftSourceFeed(channel.BoardIndex(), m_fft.Cached().Source));
    channel.ApplyBufferSizes();
    m_fft.ApplySource(static_cast<int>(fft));
}

void LumoDspManager::LoadSettings()
{
    // The values are checked after the load, since the load is what brings in the ones to check.
    m_providerSettings.Load();
    m_providerSettings.CheckValues();
}

void LumoDspManager::ReadChannelFilesAhead()
{
    // A threshold file's parse takes longer than a turn of the event loop should: each open
    // board's jobs thread parses those of its own FFT channels, and the start's apply finds them
    // parsed.
    ForEachEnabled([this](Drc_Provider& p) {
        if (!p.Connected())
            return;
        // The file names are copied here and moved into the job, so the job's thread does not
        // touch the FFT channels, which may be rebuilt while it waits. The result of ReadCached is
        // dropped: the call is made only to fill the cache.
        std::vector<std::string> files;
        for (int i = 0; i < m_fft.Count(); ++i)
            if (m_fft.Channel(i).BoardIndex() == static_cast<int>(p.Index()))
                files.push_back(m_fft.Channel(i).Settings().ThresholdFile);
        if (!files.empty())
            p.Stream().Jobs().Post([files = std::move(files)] {
                for (const auto& file : files)
                    (void)Lumo::ThresholdTable::ReadCached(file);
            });
    });
}

// nullptr for a board that does not exist. The engine keeps ownership, and the pointer ends with
// the next CreateProviders.
Drc_Provider* LumoDspManager::Provider(unsigned board)
{
    return InRange(board) ? m_providers[board].get() : nullptr;
}

void LumoDspManager::PostSoftwareAlert(unsigned board, int value)
{
    if (InRange(board))
        m_providers[board]->PostSoftwareAlert(value);
}

void LumoDspManager::ReportClockOutputs(unsigned board)
{
    if (InRange(board))
        m_providers[board]->ClockOutputsText();
}

bool LumoDspManager::IsBoardOpen(unsigned board)
{
    // A board unticked while open is open until Close closes it.
    return InRange(board) && m_providers[board]->Module().IsOpen();
}

std::string LumoDspManager::BoardTypeText(unsigned board)
{
    return IsBoardOpen(board) ? m_providers[board]->BoardTypeText() : "N/A";
}

std::pair<std::string, std::string> LumoDspManager::ProjectInfo(unsigned board)
{
    if (!IsBoardOpen(board))
        return {"N/A", "N/A"};
    return m_providers[board]->ProjectInfo();
}

// In Hz; 0 for a board that does not exist, which callers such as UpdateRates take as a sign to
// use the rate from the settings.
double LumoDspManager::AdcClockRate(unsigned board)
{
    return InRange(board) ? m_providers[board]->Module().ClockRate() : 0.0;
}

double LumoDspManager::DacClockRate(unsigned board)
{
    return InRange(board) ? m_providers[board]->Module().DacClockRate() : 0.0;
}

void LumoDspManager::ShowPacketHeader(unsigned board, Buffer& packet)
{
    if (m_gui)
        m_gui->PacketHeader(static_cast<int>(board), packet);
}

void LumoDspManager::RearmFrames(unsigned board)
{
    if (!InRange(board))
        return;
    Drc_Provider& provider = *m_providers[board];
    // The tick goes to the channels the run started with, taken from the provider's run, not to
    // those enabled now. The provider is told afterwards.
    m_ddc.ScheduleTick(static_cast<int>(board), provider.Run().ddc.sending);
    provider.FramesRearmed();
}

int LumoDspManager::LogicRead(unsigned board, int address)
{
    // A board that does not exist reads as 0, which a caller cannot tell from a register that
    // holds 0.
    return InRange(board) ? m_providers[board]->LogicRead(address) : 0;
}

void LumoDspManager::LogicWrite(unsigned board, int address, int value)
{
    if (InRange(board))
        m_providers[board]->LogicWrite(address, value);
}

} // namespace Corvane

#pragma once

#include "dsp/ChannelCollectionSupport.h"
#include "dsp/CommonChannels.h"
#include "dsp/DdcChannelCollection.h"
#include "dsp/DucChannel.h"
#include "dsp/FftChannel.h"
#include "engine/ManagerInterfaces.h"
#include "engine/ManagerSettings.h"
#include "engine/Provider.h"
#include "engine/ProviderSettings.h"
#include "support/SingleShotTimer.h"
#include "timing/ClockProxy.h"

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class FiclIo;

namespace Corvane {

class LumoDspManager;

// The acquisition state of the enabled boards taken together: a close under way; else no board
// open; else a start under way on any board; else any board streaming; else a stop under way
// (its stopped event or the writing of its files); else open and idle.
enum class AcquisitionState { Closed, Open, Starting, Streaming, Stopping, Closing };

// The engine's side of the providers' callbacks: formats status lines and forwards to the
// window. GUI thread only.
class LumoDspManagerInterface : public IDrcManagerInterface
{
public:
    explicit LumoDspManagerInterface(LumoDspManager* engine) : m_engine(engine) {}

    void StatusMessage(int board, const std::string& text) override;
    void StreamStopped(int board) override;
    void StateChanged(int board) override;
    void TimerTick(int board) override;
    void RatesChanged(int board) override;
    void ReservedNotify() override;
    int ChannelCount(int board) override;
    int DeviceCount(int board) override;
    FramedPackets::DdcStream FramedStream(int board) override;
    std::uint32_t DdcPacketWords(int board) override;
    DdcRunChannels RunDdcChannels(int board) override;
    std::string MixedDecimations(const DdcRunChannels& run) override;
    float DecimationFactor(int board) override;
    int ChannelizerWrapperCount() override;
    void PlotData(int board, Buffer& packet, int kind) override;
    void PacketHeader(int board, Buffer& packet) override;
    std::string SourceName(int board) override;
    std::uint64_t ExpectedDataCount(int board, float seconds) override;
    void InTurn(std::function<void()> step) override;
    bool StartOnSecond(int board, std::int64_t wallMs) override;
    bool ArmOnPulse(int board, std::int64_t wallMs) override;

private:
    LumoDspManager* m_engine;
};

// Holds the engine's settings, clock modules, window interfaces and consoles, and runs the
// open, close, start and stop sequences around the providers. None of them waits on the GUI
// thread: a close completes once the stops under way have finished, from their completion.
class LumoManagerBase
{
public:
    LumoManagerBase(IManager_GUIInterface* gui, IManager_FiclInterface* ficl);
    virtual ~LumoManagerBase();
    LumoManagerBase(const LumoManagerBase&) = delete;
    LumoManagerBase& operator=(const LumoManagerBase&) = delete;

    void Init();
    void Configure();
    // Open and StartStream are refused with a line while a close is under way.
    void Open();
    // Stops what streams or starts; once every stop has finished, its files written however
    // long the disk takes, the boards close and the after-close hook runs (at once when nothing
    // is under way).
    void Close();
    void StartStream();
    void StopStream();
    virtual AcquisitionState State() = 0;
    // Every DSP core (of `board` only, when one is given) reset to `level`: DDC, DUC, power
    // meters, overflow, tone generators, FFT.
    virtual void ResetAllCores(bool level, int board = Lumo::AllBoards);
    // The board's clock rates into its own DSP cores, applied and committed. The other boards'
    // cores are left alone: a board may stream while another one starts.
    virtual void UpdateRates(unsigned board);
    // 0 DDC, 1 DUC, 2 power meters, overflow monitors and tone generators, 3 all of them; of
    // `board` only, when one is given.
    void CommitCores(int kind, int board = Lumo::AllBoards);
    // One line for each FFT channel of `board` whose source runs faster than the FFT takes: its
    // name, then FftWithoutInput.
    void SayFftsWithoutInput(unsigned board);
    // Why the channel, fed as it stands (FeedFftChannel), gets no input and sends no spectrum:
    // its source runs faster than the FFT takes, and what would mend it. Empty when it takes
    // an input.
    std::string FftWithoutInput(const FftChannelWrapper& channel);
    // What an FFT channel takes from its own board: the rate its clock makes, the count of the
    // board's DDC channels among its sources, what the one its source names feeds it and the
    // board's frame mode (its run's while it streams). True when any of it changed, or the
    // channel has run no rate yet: the rate it runs is then to be applied again
    // (FftChannelWrapper::ApplyRate).
    bool FeedFftChannel(FftChannelWrapper& channel);
    // `board`'s tone generators (the one at `index` only, when one is given) make their tones at
    // the rates of its clocks (the "SampleRate" setting while it runs none), as its start gives
    // them. No commit.
    void ApplyToneGenerators(unsigned board, int index = -1);
    // What DDC channel `source` of `board` feeds an FFT (decimation 1 for a source that is not
    // one of the board's DDC channels): while the board streams, the decimation and bypass its
    // run started with; between runs, the bypass setting's and its filter file's, read afresh.
    FftChannelMath::DdcFeed FftSourceFeed(int board, int source);
    // `board`'s framed DDC stream; no frame words while the board does not frame it.
    FramedPackets::DdcStream FramedStream(int board);
    // Words of each packet `board`'s enabled DDC channels send; 0 while none is enabled.
    std::uint32_t DdcPacketWords(int board);
    // `board`'s DDC channels as a start has just applied them: its frame mode, the channels that
    // send, each channel's decimation and the DDC bypass.
    DdcRunChannels RunDdcChannels(int board);
    // The channels `run` sends grouped by their decimation, when they run more than one; empty
    // when they run one or bypass the DDC.
    std::string MixedDecimations(const DdcRunChannels& run);

    virtual void PostSoftwareAlert(unsigned board, int value) = 0;
    virtual void ReportClockOutputs(unsigned board) = 0;
    virtual bool IsBoardOpen(unsigned board) = 0;
    virtual std::size_t ProviderCount() = 0;
    virtual std::string BoardTypeText(unsigned board) = 0;
    virtual std::pair<std::string, std::string> ProjectInfo(unsigned board) = 0;
    virtual double AdcClockRate(unsigned board) = 0;
    virtual double DacClockRate(unsigned board) = 0;
    virtual double SampleRate() = 0;

    // Consoles: nothing for an index beyond them.
    void FiclCommand(unsigned console, const std::string& key);
    void FiclLoadScript(unsigned console, const std::string& file);
    void LogicWrite(unsigned console, const std::string& address, const std::string& value);
    void LogicRead(unsigned console, const std::string& address);
    void PortWrite(unsigned console, const std::string& address, const std::string& value);
    void PortRead(unsigned console, const std::string& address);
    void DeviceWrite(unsigned console, const std::string& address, const std::string& device,
                     const std::string& value);
    void DeviceRead(unsigned console, const std::string& address, const std::string& device);
    void FiclSystemNames(std::vector<std::string>& list);
    void ModuleNames(std::vector<std::string>& list, bool enabled);
    void SetVerbosity(int level);
    void EnsureTargetLists() { m_managerSettings.EnsureTargetLists(); }
    // Whether DRC_Targets_Enabled marks the provider index enabled now.
    bool TargetEnabled(unsigned board) const;
    // The provider indexes below DRC_Count that are enabled now, in order.
    std::vector<unsigned> EnabledTargets() const;
    // "Module:" + the provider index.
    static std::string ModuleName(unsigned board);

    LumoDrcManagerSettings& ManagerSettings() { return m_managerSettings; }
    DdcChannelCollection& DdcChannels() { return m_ddc; }
    DucChannelCollection& DucChannels() { return m_duc; }
    FftChannelCollection& FftChannels() { return m_fft; }
    PowerMeterProxy& PowerMeters() { return m_powerMeters; }
    OverflowProxy& OverflowMonitors() { return m_overflows; }
    ToneGeneratorProxy& ToneGenerators() { return m_toneGenerators; }
    ClockProxy& Clocks() { return m_clocks; }
    IManager_GUIInterface* Gui() { return m_gui; }
    const std::list<std::unique_ptr<FiclIo>>& Consoles() const { return m_consoles; }

    // Tells the window that State may have changed; quiet while the engine is destroyed. A run
    // whose boards no longer start or stream ends here as StopStream ends it.
    void StateChanged();

protected:
    // CloseProviders calls it once the enabled providers have closed: completes the close.
    void ProvidersClosed();
    // Runs one step of a sequence; a failure becomes a line of the message log and the sequence
    // goes on. False when the step threw.
    bool Step(const std::function<void()>& step);

    virtual void CreateProviders() = 0;
    virtual void CreateFiclSystems() = 0;
    virtual void CreateClockModule();
    virtual void OpenProviders() = 0;
    virtual void CloseProviders() = 0;
    virtual void StartProviders() = 0;
    // Whether a Start reaches a board: one ticked and open.
    virtual bool AnyBoardToStart() = 0;
    virtual void StopProviders() = 0;
    virtual void BuildDdcChannels() {}
    virtual void BuildDucChannels() {}
    virtual void BuildFftChannels() {}
    virtual void BuildToneGenerators() {}
    virtual void BuildPowerMeters() {}
    virtual void BuildOverflowMonitors() {}
    virtual void LoadSettings() = 0;
    // Once the channels and their settings are known (after Configure and each Open): the large
    // files a start's apply reads are parsed on another thread meanwhile.
    virtual void ReadChannelFilesAhead() {}
    FiclIo* Console(unsigned index);
    // A line of the window's message log (settings refused, DSP file problems).
    void ShowLine(const std::string& line);
    // What ends every run, a Stop or the last board's own stop: the clock modules stop and the
    // window's after-stop hook runs (the modules' software trigger goes off).
    void EndRun();
    // After the clock modules' Open: one line for each one whose hardware did not answer.
    void ReportAbsentClocks();

    IManager_GUIInterface* m_gui;
    IManager_FiclInterface* m_ficl;
    // Problems of the settings files the engine loads (one that cannot be read or saved) reach
    // its message log too, window or no window: made before the first file loads, ended by the
    // engine's destruction before the files are written for the last time.
    std::unique_ptr<SettingsMessageRoute> m_settingsProblems;
    LumoDrcManagerSettings m_managerSettings;
    // The DSP wrappers of every enabled board. They refer to the board modules' register models,
    // so the engine deletes them before its providers.
    DdcChannelCollection m_ddc;
    DucChannelCollection m_duc;
    FftChannelCollection m_fft;
    PowerMeterProxy m_powerMeters;
    OverflowProxy m_overflows;
    ToneGeneratorProxy m_toneGenerators;
    ClockProxy m_clocks;
    std::list<std::unique_ptr<FiclIo>> m_consoles;
    bool m_closing = false;
    bool m_ending = false;      // the engine is being destroyed
    bool m_runUnderWay = false; // from a start that started a board until the run ends
};

template <class P> class ProviderMixin
{
public:
    std::vector<std::unique_ptr<P>>& Providers() { return m_providers; }

protected:
    std::vector<std::unique_ptr<P>> m_providers;
};

// The engine: one provider per board the driver found, their consoles and the clock module.
class LumoDspManager : public LumoManagerBase, public ProviderMixin<Drc_Provider>
{
public:
    LumoDspManager(IManager_GUIInterface* gui, IManager_FiclInterface* ficl);
    ~LumoDspManager() override;

    void PostSoftwareAlert(unsigned board, int value) override;
    void ReportClockOutputs(unsigned board) override;
    bool IsBoardOpen(unsigned board) override;
    std::size_t ProviderCount() override { return m_providers.size(); }
    std::string BoardTypeText(unsigned board) override;
    std::pair<std::string, std::string> ProjectInfo(unsigned board) override;
    double AdcClockRate(unsigned board) override;
    double DacClockRate(unsigned board) override;
    double SampleRate() override { return static_cast<double>(m_providerSettings.SampleRate); }
    AcquisitionState State() override;
    // A provider's stop has finished: a close under way may go on.
    void StopFinished();
    // Runs `step` now when no step ran in this turn of the event loop, else in a later turn of
    // its own, in the order asked.
    void InTurn(std::function<void()> step);
    // Every board whose start waits for the whole second `wallMs` has reached, `board` among
    // them, starts on that one second; false when `board` is not among them.
    bool StartOnSecond(unsigned board, std::int64_t wallMs);
    // The boards whose starts follow the external PPS are armed for one pulse, `board` among
    // them, once none of them is still being configured (or waits for a stop under way); false
    // when `board` is not among them.
    bool ArmOnPulse(unsigned board, std::int64_t wallMs);
    void ShowPacketHeader(unsigned board, Buffer& packet);
    // Re-arms one frame of each DDC channel `board`'s run sends (DdcChannelCollection::
    // ScheduleTick), and its provider times the run's frames from it.
    void RearmFrames(unsigned board);
    // Register access without a console; the console forms stay beside them.
    using LumoManagerBase::LogicRead;
    using LumoManagerBase::LogicWrite;
    int LogicRead(unsigned board, int address);
    void LogicWrite(unsigned board, int address, int value);

    Drc_ProviderSettings& ProviderSettings() { return m_providerSettings; }
    Drc_Provider* Provider(unsigned board);

    // Samples a board delivers in `seconds` of streaming at the "SampleRate" setting, counted
    // for the first enabled board that is open; 0 (no limit) for a duration of 0 or without
    // such a board, else at least 1. A duration or a "SampleRate" their rules refuse, or a count
    // beyond 64 bits, is refused with a line and the default counts.
    std::uint64_t ExpectedDataCount(float seconds);
    // Samples `board` delivers in `seconds` at the rate its clock runs at (the setting while it
    // has none), counted from its own DDC channels and sample format: what its start limits
    // the run to. At least 1 for a duration that is not 0; 0 for a board not found.
    std::uint64_t ExpectedDataCount(float seconds, unsigned board);
    // What the plot descriptor asks about the DDC channels, from what the board sends
    // (DdcChannelCollection::SentOnBoard). Devices: the channelizer groups of the board's
    // enabled channels, or, bypassed, the streams those channels send; channels: the values of
    // one sample time of all its streams, I and Q apart, or one a bypassed stream.
    int DeviceCount(int board);
    int ChannelCount(int board);
    float DecimationFactor(int board);
    int ChannelizerWrapperCount();
    std::string SourceName(int board);

    // The rate `board` runs at, in MHz: its clock's (Drc_Provider::RateInUse), else the
    // "SampleRate" setting asked for.
    double BoardSampleRate(int board);
    // Every open board between runs sets its clock up from the clock settings when they changed
    // since it last did (Drc_Provider::FollowClockSettings): its rate in use is the next run's.
    void FollowClockSettings();
    // Every open board between runs whose DSP channels were given another rate than its clock
    // runs at now, or none since they were built, gives them that rate as its start does: its
    // DDC channels tune at it (Lumo::ChannelWrapper::TuneInUse) and its tone generators make
    // their tones at it, committed. The FFT channels take it through FeedFftChannel.
    void FollowBoardRates();

    // FFT sources of a board: its own DDC channels first, then the ADC inputs and the test
    // source.
    void DdcChannelNames(std::vector<std::string>& list);
    std::vector<std::string> FftSourceNames(int board);
    // Every FFT channel's source codes, and what it takes from its board (FeedFftChannel).
    void SetFftSourceCodes(unsigned adcCount);
    void SelectAdcFftSource(unsigned fft);
    // The FFT channel takes the cached source, an index among its board's DDC channels, with
    // that channel's decimation.
    void SelectDdcFftSource(unsigned fft);

protected:
    void CreateProviders() override;
    void CreateFiclSystems() override;
    void OpenProviders() override;
    void CloseProviders() override;
    void StartProviders() override;
    bool AnyBoardToStart() override;
    void StopProviders() override;
    void LoadSettings() override;
    void ReadChannelFilesAhead() override;
    void BuildDdcChannels() override;
    void BuildFftChannels() override;
    void BuildToneGenerators() override;
    void BuildPowerMeters() override;
    void BuildOverflowMonitors() override;

private:
    template <class Action> void ForEachEnabled(Action action);
    // The enabled providers and those still open, though disabled since: stops and closes
    // reach every board that was opened.
    template <class Action> void ForEachActive(Action action);
    bool InRange(unsigned board) const { return board < m_providers.size(); }
    // Closes the boards once no stop is under way; nothing before.
    void ContinueClose();
    void NextTurn();
    // At the bound: the stops no board has reported go on without their stopped events.
    void GiveUpStops();
    // The count of `board` at `rate` MHz; a count beyond 64 bits is said to `report` and the
    // default duration counts.
    std::uint64_t CountedSamples(float seconds, Drc_Provider& board, float rate,
                                 const std::function<void(const std::string&)>& report);
    // CountedSamples' count before its conversion.
    double SamplesIn(float seconds, Drc_Provider& board, float rate);

    Drc_ProviderSettings m_providerSettings;
    // The count of provider-setting keys before the first DSP channel's: the channel builds
    // register theirs after it.
    std::optional<std::size_t> m_channelKeys;
    std::unique_ptr<LumoDspManagerInterface> m_interface;
    SingleShotTimer m_stopBound;
    // Steps waiting for a turn of their own; the timer runs for the turn after the last step.
    // A turn starts a little after the last one, so that the timers and input due meanwhile
    // come first.
    static constexpr int TurnGapMs = 2;
    std::deque<std::function<void()>> m_turns;
    SingleShotTimer m_turnTimer;
};

} // namespace Corvane

#pragma once

#include "board/sorva/SorvaBoard.h"
#include "board/sorva/SorvaIoDevices.h"
#include "board/stream/Alerts.h"
#include "dsp/ChannelInfo.h"
#include "dsp/DspLayout.h"
#include "dsp/DspRegisters.h"
#include "dsp/DspSubmodules.h"
#include "dsp/SampleFormat.h"
#include "dsp/ToneGeneratorDataType.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FiclIo;
class DdcChannelCollection;
class FftChannelCollection;
class PowerMeterProxy;
class OverflowProxy;
class ToneGeneratorProxy;

namespace Corvane {

class Drc_Provider;
class Drc_ProviderSettings;
class IOvraPacketizer;
class IManager_FiclInterface;
class VitaPacketStream;

// A board module: its status texts reach the provider through a type-1 pin, from any thread.
class IDrc_Module
{
public:
    IDrc_Module() { StatusPin.SetSynchronization(1); }
    virtual ~IDrc_Module() = default;
    IDrc_Module(const IDrc_Module&) = delete;
    IDrc_Module& operator=(const IDrc_Module&) = delete;

    Tether::ThunkedEventHandler<ProcessStatusEvent> StatusPin;
};

// What a provider asks of the board maker's module for its board. GUI thread only, but for
// the status texts.
class IDrc_MakerModule : public IDrc_Module
{
public:
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void ConnectStream(VitaPacketStream& stream) = 0;
    virtual void DisconnectStream(VitaPacketStream& stream) = 0;
    [[nodiscard]] virtual bool CheckSampleRate() = 0;
    virtual void ConfigureClocks() = 0;
    virtual void Start() = 0;
    virtual void SoftwareTrigger(bool on) = 0;
    virtual void TriggerEnable(bool on) = 0;
    virtual unsigned BoardCount() = 0;
    virtual bool IsOpen() = 0;
    // Samples into 32-bit words; any amount but 0 (no limit) gives at least one.
    virtual std::uint64_t DataLimit(std::uint64_t amount) = 0;
    virtual int Temperature() = 0;
    virtual bool PllLocked() = 0;
    virtual unsigned AdcBits() = 0;
    virtual bool IsUnipolar() = 0;
    virtual int InputSpan() = 0;
    virtual unsigned ActiveChannelCount() = 0;
    // Payload words of one packet of packetizer channel 0.
    virtual unsigned PacketSize() = 0;
    // Hz
    virtual double ClockRate() = 0;
    virtual double DacClockRate() = 0;
    // The samples one unit of the board's frame size counts at the clock configured.
    virtual unsigned FrameUnit() = 0;
    virtual void SetStartTime(bool utc, bool externalPps, int tsfMode, std::uint64_t seconds) = 0;
    virtual int PlotSource() = 0;
    virtual void CreateFiclSystem(std::list<std::unique_ptr<FiclIo>>& consoles,
                                  IManager_FiclInterface* ui) = 0;
    virtual void PostSoftwareAlert(int value) = 0;
    virtual void BoardInfoText() = 0;
    virtual void ClockOutputsText() = 0;
    virtual int LogicRead(int address) = 0;
    virtual void LogicWrite(int address, int value) = 0;
    virtual void EnsureCalibrationValid() = 0;
    virtual std::string BoardTypeText() = 0;
    virtual void ApplySettingsDefaults(Drc_ProviderSettings& settings) = 0;
    virtual std::string LogicRevisionText() = 0;
    virtual int HardwareVariant() = 0;
    virtual int PciLogicRevision() = 0;
    virtual int LogicSubRevision() = 0;
    virtual std::string FamilyName() = 0;
    virtual std::string BoardName() = 0;
    virtual std::string PcbRevisionText() = 0;
    virtual std::string ChipName() = 0;
    virtual std::string PcieGenText() = 0;
    virtual std::string DeviceName() = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> TargetIdentity() = 0;
    virtual std::string ModuleText() = 0;
    // The last Open found the board's logic answering nothing and left the board closed.
    virtual bool AnswersNothing() const = 0;
};

// The board module of the Tarvo-Sorva: opens, clocks, configures and starts the board for its
// provider and turns the board's alerts and identity into texts.
class Tarvo_Sorva_Drc : public IDrc_MakerModule
{
public:
    static std::unique_ptr<Tarvo_Sorva_Drc> Create(Drc_Provider* owner);
    explicit Tarvo_Sorva_Drc(Drc_Provider* owner);
    ~Tarvo_Sorva_Drc() override;

    void Open() override;
    void Close() override;
    void ConnectStream(VitaPacketStream& stream) override;
    void DisconnectStream(VitaPacketStream& stream) override;
    bool CheckSampleRate() override;
    void ConfigureClocks() override;
    // The clock sources, reference and sample rate of the settings, without the line that
    // ConfigureClocks posts.
    void SetUpClocks();
    void Start() override;
    void SoftwareTrigger(bool on) override;
    void TriggerEnable(bool on) override;
    // The input's trigger is enabled, as the board holds it now: its data wait for a trigger,
    // a framed capture's before each frame.
    bool TriggerArmed();
    unsigned BoardCount() override;
    bool IsOpen() override { return m_open; }
    std::uint64_t DataLimit(std::uint64_t amount) override;
    int Temperature() override;
    bool PllLocked() override;
    unsigned AdcBits() override;
    bool IsUnipolar() override;
    int InputSpan() override;
    unsigned ActiveChannelCount() override;
    unsigned PacketSize() override;
    // Payload words of the packets that carry the raw samples: the packetizer's size, or, while
    // the front end captures framed, one frame of every enabled input when that is shorter (a
    // frame starts a packet of its own).
    unsigned SamplePacketWords();
    // The packet size, in payload words, that a framed capture of `frameSamples` samples of
    // every enabled input is given when `packetWords` is asked: as asked when a frame fits in a
    // packet, else the largest size up to that which cuts a frame into packets of one size.
    unsigned FramedPacketWords(std::uint64_t frameSamples, unsigned packetWords);
    // Words of a frame of `frameSamples` samples of every enabled input.
    std::uint64_t FrameWords(std::uint64_t frameSamples);
    double ClockRate() override;
    // The board's clock is its clock input's, divided (the external clock), not its PLL's:
    // nothing on the board tells what reaches that input, so ClockRate follows from the
    // frequency given for it.
    bool ExternalClock();
    // Hz given for the clock input: the reference frequency the clock was set up with.
    double ClockInputRate();
    double DacClockRate() override { return 1.0; }
    unsigned FrameUnit() override;
    void SetStartTime(bool utc, bool externalPps, int tsfMode, std::uint64_t seconds) override;
    int PlotSource() override { return 4; }
    void CreateFiclSystem(std::list<std::unique_ptr<FiclIo>>& consoles,
                          IManager_FiclInterface* ui) override;
    void PostSoftwareAlert(int value) override;
    void BoardInfoText() override;
    void ClockOutputsText() override;
    int LogicRead(int address) override;
    void LogicWrite(int address, int value) override;
    void EnsureCalibrationValid() override;
    std::string BoardTypeText() override;
    // The DSP firmware's version and sub-version texts.
    std::pair<std::string, std::string> ProjectInfo();
    void ApplySettingsDefaults(Drc_ProviderSettings& settings) override;
    std::string LogicRevisionText() override;
    int HardwareVariant() override;
    int PciLogicRevision() override;
    int LogicSubRevision() override;
    std::string FamilyName() override;
    std::string BoardName() override;
    std::string PcbRevisionText() override;
    std::string ChipName() override;
    std::string PcieGenText() override;
    std::string DeviceName() override;
    std::pair<std::uint32_t, std::uint32_t> TargetIdentity() override;
    std::string ModuleText() override;
    bool AnswersNothing() const override { return m_answersNothing; }

    void PostStatusMessage(const std::string& text);
    Tarvo_Sorva& Board() { return m_board; }
    LumoDspModuleSet& DspModuleSet() { return m_dsp; }

    // What the board's DSP firmware carries; every register reads 0 while the board is closed.
    bool HasDdc();
    bool HasDuc();
    bool HasFft();
    unsigned SampleWidth();
    bool IsIQEnabled();
    // What each word of `output` carries on this board: its ADC's bits and its DDC module's
    // sample width and I/Q.
    SampleFormat OutputFormat(SampleOutput output);
    bool DdcConfigBit4();
    bool DdcConfigBit7();
    // As the DDC module reports it: 0 stands for 1.
    unsigned DdcChannelsPerCore();
    // The ADC inputs every stream start enables; without a DDC channel their raw samples are
    // what the board sends.
    unsigned InputCount();
    // Payload words of the largest packet the board streams with its incoming bus-master region.
    std::uint32_t MaxPacketSize();
    // The same for a region of `incomingBytes`: a packet and its header fit the header's size
    // field and the credit the stream gives at its start (the region less a reserve).
    static std::uint32_t PacketSizeLimit(std::uint32_t incomingBytes);
    // 0 unless open and the component is present.
    unsigned DdcChannelCount();
    unsigned DucCoreCount();
    unsigned FftCoreCount();
    // FFT cores the last discovery found; their streams carry tags 0x40 .. 0x40 + 2n - 1.
    unsigned DiscoveredFftCores() const { return m_fftCores; }

    // Discovery: one wrapper per core the firmware carries, added to the engine's lists.
    void LoadDdcDefaults(DdcChannelCollection& collection);
    void DiscoverFftCores(FftChannelCollection& collection);
    void DiscoverPowerMeterCores(PowerMeterProxy& proxy);
    void DiscoverOverflowCores(OverflowProxy& proxy);
    void DiscoverToneGeneratorCores(ToneGeneratorProxy& proxy);

    static constexpr unsigned MaxDdcChannels = 200;
    // Firmware sub-versions (bits 8-15) up to this one need the spectrum streams programmed.
    static constexpr unsigned LastRoutedSubVersion = 4;
    // Payload words of the two streams of an FFT core: spectrum, then its auxiliary record.
    static constexpr std::uint32_t SpectrumPayloadWords = DspLayout::Spectral::SpectrumPayload;
    static constexpr std::uint32_t AuxiliaryPayloadWords = DspLayout::Spectral::AuxiliaryPayload;

    // A record beyond a shorter list repeats its last one.
    void BuildDdcChannels(LumoDspModuleSet& set, DdcChannelCollection& collection,
                          const std::vector<Lumo::DdcChannelInfo>& defaults);
    void EnumerateFftCores(IOvraPacketizer& packetizer, LumoDspModuleSet& set,
                           FftChannelCollection& collection);
    // Gives each of `cores` FFT cores its spectrum and peak streams on the packetizer.
    static void RouteSpectrumStreams(IOvraPacketizer& packetizer, LumoDspModuleSet& set,
                                     unsigned cores);
    void BuildPowerMeterCores(DspPowerMeterSM& meter, PowerMeterProxy& proxy);
    void BuildOverflowCores(DspOverflowSM& overflow, OverflowProxy& proxy);
    // Core 0 takes the first record, every further core the second (the first again when the
    // list holds one).
    void BuildToneGeneratorCores(DspToneGeneratorSM& generator, ToneGeneratorProxy& proxy,
                                 const std::vector<ToneGeneratorDataType>& defaults);

    // Texts of the board's identity and alerts.
    static std::string FamilyNameOf(int code);
    static std::string BoardNameOf(int code);
    static std::string ChipNameOf(int code);
    static std::string BoardTypeTextOf(int boardType, int chip);
    static std::string MasterClocksText(std::int64_t stamp);
    static std::string AlertText(int alert, const AlertSignalEvent& event);
    // "Actual PLL Frequency: " with nine significant digits.
    static std::string PllFrequencyText(double hz);
    // Bus-master megabytes for a "BMSize": multiples of 4, at least 4 and at most the largest
    // whose byte count the board's 32-bit size takes.
    static int BusMasterMegabytes(int requested);
    static constexpr int MaxBusMasterMegabytes = 4092;
    // The fastest sample rate the board's ADC takes, in MHz.
    static constexpr float MaxSampleRate = Tarvo_Sorva_AnalogInInfo::MaxRate / 1e6f;

    void OnTimestampRolloverAlert(AlertSignalEvent& event);
    void OnSoftwareAlert(AlertSignalEvent& event);
    void OnTemperatureAlert(AlertSignalEvent& event);
    void OnVitaFramerOverflowAlert(AlertSignalEvent& event);
    void OnTriggerAlert(AlertSignalEvent& event);
    void OnInputOverrangeAlert(AlertSignalEvent& event);
    // After-stream-stop: software trigger, then trigger enable, off.
    void TriggersOff(Tether::NotifyEvent& event);

private:
    void BindAlertHandlers();
    // The board's reset clears the packetizer: every Open routes the spectra of the cores the
    // firmware carries again, whether or not they were discovered.
    void RouteSpectrumStreams();
    void CloseAfterFailedReset();
    // A board whose identity reads all zeros or all ones (no logic loaded, or a dead board) is
    // said in one line and closed again; false then.
    bool CheckLogicAnswers();
    const Drc_ProviderSettings& Settings() const;

    Drc_Provider* m_owner;
    int BoardIndex();

    Tarvo_Sorva m_board;
    // Over the board's logic space; destroyed before the board.
    LumoDspMemoryExtension_BindTo<Tarvo_Sorva> m_dspMemory{m_board};
    LumoDspModuleSet m_dsp{m_dspMemory};
    unsigned m_fftCores = 0;
    bool m_open = false;
    bool m_answersNothing = false;
};

} // namespace Corvane

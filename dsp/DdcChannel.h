#pragma once

#include "dsp/ChannelInfo.h"
#include "dsp/DspStatusSink.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FilterConfig.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DdcChannelCollection;

namespace Corvane {
class IniSettingsStore;
class Ddc_Module;
class DdcPeripheralSM;
class DdcTuner;
class DdcLowPassFilter;
class DdcPolyPhaseFilter;
class DdcVitaFramer;
class DdcChannelizer;
} // namespace Corvane

namespace Lumo {

// One DDC or DUC core as the engine and the window see it. Both kinds carry the DDC record, the
// DUC record and the filter record; each uses its own.
class IChannel
{
public:
    virtual void Reset(bool level) = 0;
    virtual void Configure() = 0;
    virtual void UpdateFramer() = 0;
    virtual std::string Name() = 0;
    virtual void RegisterIniSettings(Corvane::IniSettingsStore& store) = 0;
    virtual std::int32_t BoardIndex() = 0;
    virtual ~IChannel() = default;

    DdcChannelInfo& DdcInfo() { return m_ddc; }
    DucChannelInfo& DucInfo() { return m_duc; }
    FilterConfig& Filter() { return m_filter; }

protected:
    DdcChannelInfo m_ddc;
    DucChannelInfo m_duc;
    FilterConfig m_filter;
};

// Sub-wrappers: one submodule of the board's DDC module, shared by all its cores; every call
// passes the channel's core on unchanged.
template <class Submodule> class DdcSubWrapper
{
public:
    DdcSubWrapper(Submodule* submodule, std::string name)
        : m_sub(submodule), m_name(std::move(name))
    {
    }
    virtual ~DdcSubWrapper() = default;
    Submodule& Sub() { return *m_sub; }
    const std::string& DisplayName() const { return m_name; }
    int SubIndex() const { return m_subIndex; }

protected:
    Submodule* m_sub;
    std::string m_name;
    int m_subIndex = 0;
};

class DdcPeripheralWrapper : public DdcSubWrapper<Corvane::DdcPeripheralSM>
{
public:
    using DdcSubWrapper::DdcSubWrapper;
    void SetBypass(unsigned core, bool on) { m_sub->SetBypass(core, on); }
    void SetSource(unsigned core, unsigned code) { m_sub->SetSource(core, code); }
    void SetSpectrumInversion(unsigned core, bool on) { m_sub->SetSpectrumInversion(core, on); }
    void SetFilterSelection1(unsigned core, unsigned code)
    {
        m_sub->SetFilterSelection1(core, code);
    }
    void SetFilterSelection2(unsigned core, unsigned code)
    {
        m_sub->SetFilterSelection2(core, code);
    }
    void SetDecimation(unsigned core, unsigned value) { m_sub->SetDecimation(core, value); }
};

class DdcTunerWrapper : public DdcSubWrapper<Corvane::DdcTuner>
{
public:
    using DdcSubWrapper::DdcSubWrapper;
    void SetFrequency(unsigned core, double mhz, double rate)
    {
        m_sub->SetFrequency(core, mhz, rate);
    }
    void SetSecondCoreFrequency(unsigned core, double mhz, double rate)
    {
        m_sub->SetSecondCoreFrequency(core, mhz, rate);
    }
    void SetPhaseOffset(unsigned core, double degrees) { m_sub->SetPhaseOffset(core, degrees); }
    void ProgramSchedule(unsigned core, const std::vector<double>& mhz, double rate)
    {
        m_sub->ProgramSchedule(core, mhz, rate);
    }
    void SetScheduleEnable(unsigned core, bool on) { m_sub->SetScheduleEnable(core, on); }
    std::uint32_t ScheduleDataOut(unsigned core) { return m_sub->ScheduleDataOut(core); }
};

class DdcLowPassFilterWrapper : public DdcSubWrapper<Corvane::DdcLowPassFilter>
{
public:
    using DdcSubWrapper::DdcSubWrapper;
};

class DdcPolyphaseFilterWrapper : public DdcSubWrapper<Corvane::DdcPolyPhaseFilter>
{
public:
    using DdcSubWrapper::DdcSubWrapper;
    void SetStartAddress(unsigned core, unsigned shift, bool direction)
    {
        m_sub->SetStartAddress(core, shift, direction);
    }
    void LoadCoefficients(unsigned core, unsigned bank, const std::vector<std::int32_t>& c)
    {
        m_sub->LoadCoefficients(core, bank, c);
    }
};

class ChannelizerWrapper : public DdcSubWrapper<Corvane::DdcChannelizer>
{
public:
    using DdcSubWrapper::DdcSubWrapper;
    void SetScaleSchedule(unsigned core, std::uint32_t value);
};

class DdcVitaFramerWrapper : public DdcSubWrapper<Corvane::DdcVitaFramer>
{
public:
    using DdcSubWrapper::DdcSubWrapper;
    void SetPacketSize(unsigned core, unsigned size) { m_sub->SetPacketSize(core, size); }
    unsigned PacketSize(unsigned core) { return m_sub->PacketSize(core); }
    void SetStreamId(unsigned core, unsigned high, unsigned low)
    {
        m_sub->SetStreamId(core, high, low);
    }
    void SetFrameMode(unsigned core, bool mode, bool second, bool scheduler)
    {
        m_sub->SetFrameMode(core, mode, second, scheduler);
    }
    void SetFrameSize(unsigned core, std::uint32_t value) { m_sub->SetFrameSize(core, value); }
    std::uint32_t FrameCount(unsigned core) { return m_sub->FrameCount(core); }
    void SetFrameDelay(unsigned core, std::uint32_t value) { m_sub->SetFrameDelay(core, value); }
    // The framer's reset bit, then a commit of the module.
    void Reset(unsigned core, bool level);
    // The enable bit, then a commit of the module.
    void SetEnable(unsigned core, bool on);
    void SetFrameReEnable(unsigned core, bool on);
};

// One DDC core of one board.
class ChannelWrapper : public IChannel
{
public:
    ChannelWrapper(Corvane::Ddc_Module& module, const std::string& displayText, unsigned core,
                   const DdcChannelInfo& info, DdcChannelCollection* collection, int board);
    ~ChannelWrapper() override;

    void AddPeripheral(std::unique_ptr<DdcPeripheralWrapper> w);
    void AddTuner(std::unique_ptr<DdcTunerWrapper> w);
    void AddLowPassFilter(std::unique_ptr<DdcLowPassFilterWrapper> w);
    void AddPolyphaseFilter(std::unique_ptr<DdcPolyphaseFilterWrapper> w);
    void AddVitaFramer(std::unique_ptr<DdcVitaFramerWrapper> w);
    void AddChannelizer(std::unique_ptr<ChannelizerWrapper> w);

    void SetChannelizerIndex(int index) { m_channelizerIndex = index; }
    int ChannelizerIndex() const { return m_channelizerIndex; }
    std::size_t ChannelizerCount() const { return m_channelizers.size(); }
    unsigned CoreIndex() const { return m_core; }
    Corvane::Ddc_Module& Module() { return m_module; }
    float DecimationFactor() const { return m_decimation; }
    void SetScheduleFrequencies(std::vector<double> mhz) { m_schedule = std::move(mhz); }
    const std::vector<double>& ScheduleFrequencies() const { return m_schedule; }
    // Where the problems of a filter file go, once for each reading that finds other problems
    // than the one before; the trace when none is set.
    void SetStatusSink(DspStatusSink sink) { m_status = std::move(sink); }

    // The module reset to `level`, then each framer's reset with a commit.
    void Reset(bool level) override;
    // Filter reload when the file changed; framer off and reset, framing and the stream id the
    // reset cleared; peripheral; tuner; after a reload the filter coefficients; framer on with
    // the commit that takes it all over. The channel sends afterwards as it sent before
    // (Sending), so one re-programmed while its board streams goes on as its run started.
    // While the board streams (DdcChannelCollection::BoardStreams) the framer is neither
    // switched off nor reset, so that the board never goes without a sending channel, unless
    // its decimation or framing changes and another of the board's channels sends meanwhile.
    void Configure() override;
    // The tuners (tune, schedule, second core) at the board's rate as the collection now holds
    // it; what the tune gives way to there is the tune in use. No commit.
    void Retune();
    // Stream id 512 + core in the low half; 1 (enabled) or 0x8000 in the high half. No commit.
    void UpdateFramer() override;
    // The channel's framers were last given an enabled stream id: it sends, whatever its record
    // has said since.
    bool Sending() const { return m_sending; }
    // The record's source and spectrum inversion to the peripherals, for a channel whose group
    // took them from another channel. No commit.
    void ApplySourceAndInversion();
    std::string Name() override { return m_name; }
    void RegisterIniSettings(Corvane::IniSettingsStore& store) override;
    std::int32_t BoardIndex() override { return m_board; }

    // Reads `File` into the filter record without programming it.
    float LoadFilterFile();
    void SetTunerFrequency(double mhz);
    void SetFramerReEnable(int value);
    // The framing the next Configure programs in place of the record's: its board's channels
    // frame one stream, so one channel re-programmed alone keeps the framing its board runs.
    void SetFraming(const DdcFrameMode& frame) { m_framing = frame; }
    const DdcFrameMode& Framing() const { return m_framing ? *m_framing : m_ddc.FrameMode; }
    // The first framer's packet size; 4104 without a framer.
    std::uint32_t FramerPacketSize();
    // The tune the tuner was last given: the record's Frequency, or the tune in the band that
    // it gave way to at the rate then (TuneInBand). The record's Frequency before any tuning.
    float TuneInUse() const { return m_tuneInUse.value_or(m_ddc.Frequency); }

private:
    void LoadFilter();
    // A status line, to the status sink or else the trace log.
    void Say(const std::string& line) const;
    void WriteStreamId(bool enabled);

    unsigned m_core;
    float m_decimation = 0;
    std::string m_name;
    Corvane::Ddc_Module& m_module;
    std::vector<std::unique_ptr<DdcPeripheralWrapper>> m_peripherals;
    std::vector<std::unique_ptr<DdcTunerWrapper>> m_tuners;
    std::vector<std::unique_ptr<DdcLowPassFilterWrapper>> m_lowPass;
    std::vector<std::unique_ptr<DdcPolyphaseFilterWrapper>> m_polyphase;
    std::vector<std::unique_ptr<DdcVitaFramerWrapper>> m_framers;
    std::vector<std::unique_ptr<ChannelizerWrapper>> m_channelizers;
    std::string m_loadedFile;
    std::vector<std::string> m_reportedProblems; // of the filter file, as last said
    std::vector<double> m_schedule;
    int m_board;
    int m_channelizerIndex = -1;
    std::optional<DdcFrameMode> m_framing;
    // What the framer frames, as the last Configure programmed it: the channel's decimation
    // word and the framer's frame-mode words.
    struct FramerSetting
    {
        std::uint32_t decimation = 0;
        bool framed = false;
        std::uint32_t size = 0;
        std::uint32_t delay = 0;
        bool scheduler = false;
        bool operator==(const FramerSetting&) const = default;
    };
    std::optional<FramerSetting> m_framerSetting;
    bool m_sending = false;
    std::optional<float> m_tuneInUse; // none before the first tuning
    std::string m_tuneLine;           // the give-way line last said; empty: none
    DdcChannelCollection* m_collection;
    DspStatusSink m_status;
};

} // namespace Lumo

#pragma once

#include "dsp/DdcChannel.h"

#include <memory>
#include <string>
#include <vector>

class DucChannelCollection;

namespace Corvane {
class Duc_Module;
class DucPeripheralSM;
class DucTuner;
class DucVitaFramer;
class DucLowPassFilter;
class DucPolyPhaseFilter;
} // namespace Corvane

namespace Lumo {

// Sub-wrappers over the DUC submodules; the peripheral, tuner and lowpass wrappers also reset
// their submodule (without commit).
template <class Submodule> class DucResettableWrapper : public DdcSubWrapper<Submodule>
{
public:
    using DdcSubWrapper<Submodule>::DdcSubWrapper;
    void Reset(unsigned core, bool level)
    {
        this->m_sub->SetReset(core, static_cast<unsigned>(this->m_subIndex), level);
    }
};

class DucPeripheralWrapper : public DucResettableWrapper<Corvane::DucPeripheralSM>
{
public:
    using DucResettableWrapper::DucResettableWrapper;
    void SetBypass(unsigned core, bool on) { m_sub->SetBypass(core, on); }
};

class DucTunerWrapper : public DucResettableWrapper<Corvane::DucTuner>
{
public:
    using DucResettableWrapper::DucResettableWrapper;
    void SetPhaseOffset(unsigned core, double degrees) { m_sub->SetPhaseOffset(core, degrees); }
};

class DucLowPassFilterWrapper : public DucResettableWrapper<Corvane::DucLowPassFilter>
{
public:
    using DucResettableWrapper::DucResettableWrapper;
};

class DucPolyphaseFilterWrapper : public DdcSubWrapper<Corvane::DucPolyPhaseFilter>
{
public:
    using DdcSubWrapper::DdcSubWrapper;
};

class DucVitaFramerWrapper : public DdcSubWrapper<Corvane::DucVitaFramer>
{
public:
    using DdcSubWrapper::DdcSubWrapper;
    // The framer's reset bit, then a commit of the module.
    void Reset(unsigned core, bool level);
    // The enable bit, then a commit of the module.
    void SetEnable(unsigned core, bool on);
    void SetPacketSize(unsigned core, unsigned size) { m_sub->SetPacketSize(core, size); }
    void SetStreamId(unsigned core, unsigned high, unsigned low)
    {
        m_sub->SetStreamId(core, high, low);
    }
};

// One DUC core of one board. Unlike the DDC channel it reads its filter file and writes every
// coefficient on each Configure.
class DucChannelWrapper : public IChannel
{
public:
    DucChannelWrapper(Corvane::Duc_Module& module, const std::string& displayText, unsigned core,
                      const DucChannelInfo& info, DucChannelCollection* collection, int board);
    ~DucChannelWrapper() override;

    void AddPeripheral(std::unique_ptr<DucPeripheralWrapper> w);
    void AddTuner(std::unique_ptr<DucTunerWrapper> w);
    void AddVitaFramer(std::unique_ptr<DucVitaFramerWrapper> w);
    void AddLowPassFilter(std::unique_ptr<DucLowPassFilterWrapper> w);
    void AddPolyphaseFilter(std::unique_ptr<DucPolyphaseFilterWrapper> w);

    unsigned CoreIndex() const { return m_core; }
    float DecimationFactor() const { return m_decimation; }
    Corvane::Duc_Module& Module() { return m_module; }
    void SetStatusSink(DspStatusSink sink) { m_status = std::move(sink); }

    void Reset(bool level) override;
    void Configure() override;
    void UpdateFramer() override;
    std::string Name() override { return m_name; }
    void RegisterIniSettings(Corvane::IniSettingsStore& store) override;
    std::int32_t BoardIndex() override { return m_board; }

private:
    unsigned m_core;
    float m_decimation = 0;
    std::string m_name;
    Corvane::Duc_Module& m_module;
    std::vector<std::unique_ptr<DucPeripheralWrapper>> m_peripherals;
    std::vector<std::unique_ptr<DucTunerWrapper>> m_tuners;
    std::vector<std::unique_ptr<DucVitaFramerWrapper>> m_framers;
    std::vector<std::unique_ptr<DucLowPassFilterWrapper>> m_lowPass;
    std::vector<std::unique_ptr<DucPolyphaseFilterWrapper>> m_polyphase;
    int m_board;
    DucChannelCollection* m_collection;
    DspStatusSink m_status;
};

} // namespace Lumo

// The DUC channels of all boards with the cached record and the DAC-side rate.
class DucChannelCollection
{
public:
    DucChannelCollection();
    ~DucChannelCollection();
    DucChannelCollection(const DucChannelCollection&) = delete;
    DucChannelCollection& operator=(const DucChannelCollection&) = delete;

    void Add(std::unique_ptr<Lumo::DucChannelWrapper> channel);
    int Count() const { return static_cast<int>(m_channels.size()); }
    Lumo::DucChannelWrapper& Channel(int index)
    {
        return *m_channels[static_cast<std::size_t>(index)];
    }
    void SetSampleRate(double mhz) { m_rate = mhz; }
    double SampleRate() const { return m_rate; }
    Lumo::DucChannelInfo& Cached() { return m_cached; }

    // Every distinct board's first channel reset with `level`, then with its complement; with a
    // board given, that board's alone.
    void Reset(bool level, int board = -1);
    // One command-trigger pulse for every distinct board (or for `board` alone).
    void Commit(int board = -1);
    // Configure and UpdateFramer on every channel (of `board` only), then Commit.
    void ConfigureAll(int board = -1);
    void ChannelNames(std::vector<std::string>& names) const;
    void RegisterIniSettings(Corvane::IniSettingsStore& store);

private:
    template <class Action> void ForEachBoard(Action action, int board = -1);

    double m_rate = 1.0;
    Lumo::DucChannelInfo m_cached;
    std::vector<std::unique_ptr<Lumo::DucChannelWrapper>> m_channels;
};

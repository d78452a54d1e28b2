#pragma once

#include "dsp/ToneGeneratorDataType.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {
class DspPowerMeterSM;
class DspOverflowSM;
class DspToneGeneratorSM;
class IniSettingsStore;
} // namespace Corvane

// The cores of the DSP common module as the application sees them: one wrapper per core of one
// board, and one proxy per kind that fans calls out to the wrappers of all boards.

class IPowerMeter
{
public:
    virtual void SetAccumulatePoints(int code) = 0;
    virtual void SetSource(int source) = 0;
    virtual void Reset(bool level) = 0;
    virtual void Commit() = 0;
    virtual void SetDefaultAccumulatePoints() = 0;
    virtual double ReadPowerDb(int source) = 0;
    virtual ~IPowerMeter() = default;
};

class IOverflow
{
public:
    virtual unsigned ReadFlags() = 0;
    virtual void Reset(bool level) = 0;
    virtual void Commit() = 0;
    virtual ~IOverflow() = default;
};

class IToneGenerator
{
public:
    // `rates` points at {ADC-side rate, DAC-side rate} in MHz.
    virtual void SetFrequency1(double frequency, const double* rates, double dacRateDivisor) = 0;
    virtual void SetPhase1(double degrees) = 0;
    virtual void SetGain1(double gain) = 0;
    virtual void SetFrequency2(double frequency, double rate) = 0;
    virtual void SetPhase2(double degrees) = 0;
    virtual void SetGain2(double gain) = 0;
    virtual void Reset(bool level) = 0;
    virtual void Commit() = 0;
    virtual ~IToneGenerator() = default;
};

class PowerMeterWrapper : public IPowerMeter
{
public:
    PowerMeterWrapper(Corvane::DspPowerMeterSM& meter, std::string name, int core);
    void SetAccumulatePoints(int code) override;
    void SetSource(int source) override;
    // Reset with `level`, then with its complement.
    void Reset(bool level) override;
    // One pulse of the common module's command trigger: commits every core of the board.
    void Commit() override;
    void SetDefaultAccumulatePoints() override;
    // Selects the source, waits 10 ms and reads the power.
    double ReadPowerDb(int source) override;
    // The power of the source chosen last with SetSource, read at once: the caller has let the
    // meter settle since (DspPowerMeterSM::SettleMs).
    double SettledPowerDb();

    void SetBoardIndex(int board) { m_board = board; }
    int BoardIndex() const { return m_board; }
    std::string Name() const { return m_name; }

private:
    Corvane::DspPowerMeterSM& m_meter;
    std::string m_name;
    int m_core;
    int m_board = 0;
};

class OverflowWrapper : public IOverflow
{
public:
    OverflowWrapper(Corvane::DspOverflowSM& overflow, std::string name, int core);
    unsigned ReadFlags() override;
    void Reset(bool level) override;
    void Commit() override {}

    void SetBoardIndex(int board) { m_board = board; }
    int BoardIndex() const { return m_board; }
    // Name + "[" + core + "]".
    std::string DisplayName() const;

private:
    Corvane::DspOverflowSM& m_overflow;
    std::string m_name;
    int m_core;
    int m_board = 0;
};

// A tone generator of the ADC side: its frequency turns into a phase increment at the ADC-side
// rate.
class ToneGeneratorWrapper : public IToneGenerator
{
public:
    // Named prefix + core; both tones start from the first three values of `record`.
    ToneGeneratorWrapper(Corvane::DspToneGeneratorSM& generator, const std::string& namePrefix,
                         int core, const ToneGeneratorDataType& record);
    void SetFrequency1(double frequency, const double* rates, double dacRateDivisor) override;
    // The tone's word at `rate`; what the word makes there is the tone in use.
    void SetTone1(double frequency, double rate);
    void SetPhase1(double degrees) override;
    void SetGain1(double gain) override;
    void SetFrequency2(double frequency, double rate) override;
    void SetPhase2(double degrees) override;
    void SetGain2(double gain) override;
    // The reset bit takes `level` and stays there.
    void Reset(bool level) override;
    void Commit() override {}
    void RegisterIniSettings(Corvane::IniSettingsStore& store);

    const std::string& Name() const { return m_name; }
    ToneGeneratorDataType& Settings() { return m_settings; }
    void SetBoardIndex(int board) { m_board = board; }
    int BoardIndex() const { return m_board; }
    int CoreIndex() const { return m_core; }
    // The tone 1 its word was last given makes, in MHz: freq1, or what is left of it at a rate
    // it reaches (Lumo::MadeByPhaseWord). The record's freq1 before any.
    float ToneInUse() const { return m_toneInUse.value_or(m_settings.freq1); }

private:
    ToneGeneratorDataType m_settings;
    Corvane::DspToneGeneratorSM& m_generator;
    std::string m_name;
    int m_core;
    int m_board = 0;
    std::optional<float> m_toneInUse; // none before the first word
};

// A tone generator that feeds a DAC: it runs at the DAC-side rate over the divisor.
class DucToneGeneratorWrapper : public ToneGeneratorWrapper
{
public:
    using ToneGeneratorWrapper::ToneGeneratorWrapper;
    void SetFrequency1(double frequency, const double* rates, double dacRateDivisor) override;
};

class PowerMeterProxy
{
public:
    virtual ~PowerMeterProxy() = default;
    void Add(std::unique_ptr<PowerMeterWrapper> wrapper);
    void DeleteWrappers();
    // Accumulate-points code 16 on every meter (of `board` only, when one is given).
    void ApplyAll(int board = -1);
    void Reset(bool level, int board = -1);
    // One pulse through the first meter of every distinct board; nothing without meters.
    void Commit(int board = -1);
    std::vector<PowerMeterWrapper*> WrappersOnBoard(int board) const;
    int Count() const { return static_cast<int>(m_meters.size()); }
    PowerMeterWrapper* Meter(int index) const;
    void Names(std::vector<std::string>& names) const;

private:
    std::vector<std::unique_ptr<PowerMeterWrapper>> m_meters;
};

class OverflowProxy
{
public:
    virtual ~OverflowProxy() = default;
    void Add(std::unique_ptr<OverflowWrapper> wrapper);
    void DeleteWrappers();
    std::vector<OverflowWrapper*> WrappersOnBoard(int board) const;
    void Reset(bool level, int board = -1);
    // Every monitor (of `board` only, when one is given).
    void Commit(int board = -1);
    int Count() const { return static_cast<int>(m_monitors.size()); }
    int CountOnBoard(int board) const;
    OverflowWrapper* Monitor(int index) const;
    void Names(std::vector<std::string>& names) const;
    void NamesOnBoard(std::vector<std::string>& names, int board) const;

private:
    std::vector<std::unique_ptr<OverflowWrapper>> m_monitors;
};

class ToneGeneratorProxy
{
public:
    virtual ~ToneGeneratorProxy() = default;
    void Add(std::unique_ptr<ToneGeneratorWrapper> wrapper);
    void DeleteWrappers();
    int Count() const { return static_cast<int>(m_generators.size()); }
    ToneGeneratorWrapper* Generator(int index) const;
    void SetSampleRates(double adcRate, double dacRate);
    // The DUC channel's interpolation factor; one below 1 (a filter not loaded) counts as 1.
    void SetDucRateDivisor(double divisor) { m_divisor = divisor >= 1.0 ? divisor : 1.0; }
    // Tone 1 (frequency, phase, gain) of every generator (of `board` only), in list order.
    void ApplyAll(int board = -1);
    void Apply(int index);
    void Reset(bool level, int board = -1);
    void Commit(int board = -1);
    void CommitOne(int index);
    void RegisterIniSettings(Corvane::IniSettingsStore& store);

private:
    std::vector<std::unique_ptr<ToneGeneratorWrapper>> m_generators;
    double m_rates[2] = {1.0, 1.0}; // ADC side, DAC side (MHz)
    double m_divisor = 1.0;
};

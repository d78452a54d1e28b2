#pragma once

#include "support/TimedSteps.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <vector>

namespace Corvane {

// ceil(x) below zero, floor(x) otherwise.
double TruncateTowardZero(double x);

class IMultiTimebaseDevice
{
public:
    virtual ~IMultiTimebaseDevice() = default;
};

// A clock device with a fixed number of reference inputs and outputs: input frequencies,
// requested and achieved output frequencies, dividers, the used and enabled flags and the
// mapping between physical inputs and logical source numbers. It touches no hardware itself;
// the chip supplies the four hardware operations. Numbers outside the counts are ignored by
// setters and read as 0 or false.
class MultiTimebaseDevice : public IMultiTimebaseDevice
{
public:
    MultiTimebaseDevice(unsigned inputs, unsigned outputs);
    ~MultiTimebaseDevice() override;

    virtual unsigned InputCount() const;
    virtual unsigned OutputCount() const;
    virtual void SetInputFrequency(unsigned input, double hz);
    virtual double InputFrequency(unsigned input) const;
    virtual void SetOutputFrequency(unsigned output, double hz);
    virtual double OutputFrequency(unsigned output) const;
    virtual double ActualFrequency(unsigned output) const;
    virtual void SetDivider(unsigned output, std::uint32_t divider);
    virtual std::uint32_t Divider(unsigned output) const;
    virtual void SetOutputEnabled(unsigned output, bool enabled);
    virtual bool OutputEnabled(unsigned output) const;
    virtual void SetInputEnabled(unsigned input, bool enabled);
    virtual bool InputEnabled(unsigned input) const;
    virtual void MapInput(unsigned input, unsigned source);
    virtual unsigned SourceIndexOfInput(unsigned input) const;
    virtual unsigned InputOfSourceIndex(unsigned source) const;
    virtual void SetOutputUsed(unsigned output, bool used);
    virtual bool OutputUsed(unsigned output) const;
    virtual void BeforeUpdate() {}
    virtual void Update() {}
    virtual void AfterUpdate() {}
    virtual void SetDividerHdw(unsigned output, std::uint32_t divider) = 0;
    virtual bool IsValidDivider(unsigned output, std::uint32_t divider) = 0;
    virtual void FindDividers(unsigned output, float ratio, std::uint32_t& lower,
                              std::uint32_t& upper) = 0;
    virtual void ApplyOutputEnable(unsigned output, bool enabled) = 0;

    TraceLog& Log() const { return m_log; }

protected:
    // For a chip's plan: the achieved frequency of an output.
    void SetActualFrequency(unsigned output, double hz);
    // A clock fed by a source that runs at no known frequency (unprogrammed or silent) makes
    // none either: every output reports 0 Hz. The source said why; nothing more is said here.
    void ReportUnfed();
    // ReportUnfed when `sourceHz` is 0; true then.
    bool Unfed(double sourceHz);
    // For a chip whose output copies another's divider: stored without reaching the hardware.
    void StoreDivider(unsigned output, std::uint32_t divider);

    mutable TraceLog m_log;

private:
    std::vector<double> m_inputFrequencies;
    std::vector<double> m_requested;
    std::vector<double> m_achieved;
    std::vector<std::uint32_t> m_dividers;
    std::vector<std::uint32_t> m_outputUsed;
    std::vector<std::uint32_t> m_outputEnabled;
    std::vector<std::uint32_t> m_inputEnabled;
    std::vector<std::uint32_t> m_sourceOfInput;
    std::vector<std::uint32_t> m_inputOfSource;
};

class ITimebaseRate
{
public:
    virtual ~ITimebaseRate() = default;
    virtual void SetRate(double rate) = 0;
    virtual double Rate() = 0;
    virtual double ActualRate() = 0;
    virtual double ClockFrequency() = 0;
    virtual double ActualClockFrequency() = 0;
    virtual double ScaledClockFrequency() = 0;
    virtual double ActualScaledClockFrequency() = 0;
};

// The base of every PLL chip driver: the reference source, the active output (the faster of
// the ADC and DAC sides), frequency or divider mode, auto-apply and three rate views.
class PllTimebaseDevice : public MultiTimebaseDevice, public ITimebaseRate
{
public:
    // A view of the device's rate through one of its outputs, factor and multiplier.
    class ViewRate : public ITimebaseRate
    {
    public:
        explicit ViewRate(PllTimebaseDevice* device) : m_device(device) {}
        double Rate() override;
        double ActualRate() override;
        double ClockFrequency() override;
        double ActualClockFrequency() override;
        double ScaledClockFrequency() override;
        double ActualScaledClockFrequency() override;

    protected:
        virtual unsigned Output() = 0;
        virtual unsigned Factor() = 0;
        virtual unsigned Multiplier() = 0;

        PllTimebaseDevice* m_device;
    };

    class SystemTimebaseRate : public ViewRate
    {
    public:
        using ViewRate::ViewRate;
        void SetRate(double rate) override;

    protected:
        unsigned Output() override;
        unsigned Factor() override;
        unsigned Multiplier() override;
    };

    class AdcTimebaseRate : public ViewRate
    {
    public:
        using ViewRate::ViewRate;
        void SetRate(double rate) override;

    protected:
        unsigned Output() override;
        unsigned Factor() override;
        unsigned Multiplier() override;
    };

    class DacTimebaseRate : public ViewRate
    {
    public:
        using ViewRate::ViewRate;
        void SetRate(double rate) override;

    protected:
        unsigned Output() override;
        unsigned Factor() override;
        unsigned Multiplier() override;
    };

    PllTimebaseDevice(unsigned inputs, unsigned outputs);
    ~PllTimebaseDevice() override;
    PllTimebaseDevice(const PllTimebaseDevice&) = delete;
    PllTimebaseDevice& operator=(const PllTimebaseDevice&) = delete;

    // Plans nothing while the reference runs at 0 Hz (see ReportUnfed).
    void Update() override;
    virtual void Initialize() = 0;
    virtual void Reapply() = 0;
    // Reapply as steps with the chip's waits between them, for a caller that waits with a timer.
    virtual void ReapplySteps(TimedSteps& steps)
    {
        steps.Add([this] { Reapply(); });
    }
    void SetRate(double rate) override;
    double Rate() override;
    double ActualRate() override;
    double ClockFrequency() override;
    double ActualClockFrequency() override;
    double ScaledClockFrequency() override;
    double ActualScaledClockFrequency() override;
    virtual unsigned AdcOutputIndex() = 0;
    virtual unsigned DacOutputIndex() = 0;
    virtual unsigned AdcRateFactor() { return 1; }
    virtual unsigned DacRateFactor() { return 1; }
    virtual unsigned AdcClockMultiplier() { return 1; }
    virtual unsigned DacClockMultiplier() { return 1; }
    virtual void FrequencyModeUpdate() = 0;
    virtual void DividerModeUpdate() = 0;
    virtual void SetAdcClock(double hz) = 0;
    virtual void SetDacClock(double hz) = 0;

    void SelectActiveOutput();
    unsigned ActiveRateFactor();
    unsigned ActiveClockMultiplier();
    // The first used output whose requested and achieved frequencies differ by at least the
    // tolerance; the index is all ones when there is none.
    bool FindOutOfToleranceOutput(double tolerance, unsigned* index) const;

    SystemTimebaseRate& SystemView() { return m_systemView; }
    AdcTimebaseRate& AdcView() { return m_adcView; }
    DacTimebaseRate& DacView() { return m_dacView; }

    int ReferenceSource() const { return m_referenceSource; }
    void SetReferenceSource(int source) { m_referenceSource = source; }
    unsigned ActiveOutput() const { return m_activeOutput; }
    bool FrequencyMode() const { return m_frequencyMode != 0; }
    void SetFrequencyMode(bool on) { m_frequencyMode = on ? 1 : 0; }
    bool AutoApply() const { return m_autoApply; }
    void SetAutoApply(bool on) { m_autoApply = on; }
    double AdcRate() const { return m_adcRate; }
    double DacRate() const { return m_dacRate; }

private:
    // A rate no plan can follow (not finite, zero or negative) is refused with a log line; the
    // chip keeps its previous plan.
    bool AcceptRate(double rate, const char* name);
    // value × factor / multiplier, 0 with a log line when the multiplier is 0.
    double Scaled(double value, unsigned factor, unsigned multiplier);
    // rate × multiplier / factor into `side`; left alone with a log line when the factor is 0.
    void StoreSideRate(double& side, double rate, unsigned multiplier, unsigned factor,
                       const char* name);

    int m_referenceSource = 0;
    unsigned m_activeOutput = 0;
    std::uint32_t m_frequencyMode = 1;
    bool m_autoApply = true;
    SystemTimebaseRate m_systemView{this};
    AdcTimebaseRate m_adcView{this};
    DacTimebaseRate m_dacView{this};
    double m_adcRate = 0.0;
    double m_dacRate = 0.0;
};

// A clock multiplexer with dividers: each output selects one input and divides it.
class MuxTimebaseDevice : public MultiTimebaseDevice
{
public:
    MuxTimebaseDevice(unsigned inputs, unsigned outputs);
    ~MuxTimebaseDevice() override;

    void Update() override;
    virtual unsigned OutputSource(unsigned output) const;
    virtual void SetOutputSource(unsigned output, unsigned source);
    virtual void DividerModeUpdate();
    virtual void FrequencyModeUpdate();
    virtual void ApplyOutputSource(unsigned output, unsigned source) = 0;

    int Mode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }

private:
    std::vector<std::uint32_t> m_outputSource;
    int m_mode = 0;
};

} // namespace Corvane

#pragma once

#include "support/Noncopyable.h"

namespace Corvane {

// The frequency range of a VCO or VCXO and the way to steer it.
class IVcxoControl
{
public:
    virtual double MinFrequency() = 0;
    virtual double MaxFrequency() = 0;
    virtual bool IsValidFrequency(double hz) = 0;
    virtual double ClampFrequency(double hz) = 0;
    virtual void SetVcoFrequency(double hz) = 0;
    virtual void SetRange(double minimum, double maximum) = 0;
    virtual void SetMode(bool flag) = 0;
    // false when the last SetVcoFrequency was not carried out (the device could not be read,
    // or the request was refused): the VCXO then runs at its earlier frequency.
    virtual bool LastTuningTaken() { return true; }
    // false while the oscillator runs at a frequency not known here (never programmed from a
    // known start): a clock planned on it makes nothing known either.
    virtual bool FrequencyKnown() const { return true; }
    virtual ~IVcxoControl() = default;
};

// A fixed range that nothing steers.
class RangedVcxoControl : public IVcxoControl
{
public:
    RangedVcxoControl(double minimum, double maximum) : m_minimum(minimum), m_maximum(maximum) {}

    double MinFrequency() override { return m_minimum; }
    double MaxFrequency() override { return m_maximum; }
    bool IsValidFrequency(double hz) override { return m_minimum <= hz && hz <= m_maximum; }
    double ClampFrequency(double hz) override;
    void SetVcoFrequency(double) override {}
    void SetRange(double minimum, double maximum) override;
    void SetMode(bool) override {}

private:
    double m_minimum;
    double m_maximum;
};

// A generic clock: a frequency, a nominal rate and a trim factor. Setting the frequency
// reaches the hardware through ApplyFrequency unless the nominal rate is 0.
class ClockBase : public Noncopyable
{
public:
    explicit ClockBase(int kind);
    ClockBase(double frequency, double nominal, int index, int kind);
    virtual ~ClockBase();

    virtual void TrimChanged(double) {}
    virtual double TrimFactor() { return m_trim; }
    virtual void ApplyFrequency(double hz) = 0;
    virtual double Frequency() { return m_frequency; }
    virtual double Scale() { return m_scale; }
    virtual void SetScale(double scale) { m_scale = scale; }
    virtual double CurrentFrequency() = 0;
    virtual void SetEnabled(bool on) = 0;

    ClockBase& SetFrequency(double hz);
    ClockBase& SetPeriod(double seconds);
    double Period();
    // A trim outside 0.5 to 1.5 becomes 1.0.
    ClockBase& SetTrim(double trim);
    ClockBase& SetNominal(double hz);
    double Nominal() const { return m_nominal; }
    double TrimmedNominal() const { return m_nominal * m_trim; }
    int Index() const { return m_index; }
    int Kind() const { return m_kind; }

    double GetTrimFactor() { return TrimFactor(); }
    double GetFrequency() { return Frequency(); }
    double GetScale() { return Scale(); }
    ClockBase& PutScale(double scale)
    {
        SetScale(scale);
        return *this;
    }

protected:
    // For hardware that changes its frequency by itself (a reset to the startup frequency).
    void StoreFrequency(double hz) { m_frequency = hz; }

private:
    double m_frequency = 0.0;
    double m_nominal = 1000000.0;
    int m_index = 0;
    int m_kind;
    double m_scale = 1.0;
    double m_trim = 1.0;
};

} // namespace Corvane

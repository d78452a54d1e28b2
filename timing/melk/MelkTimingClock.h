#pragma once

#include "clocks/ClockBase.h"
#include "clocks/cdce/Cdce72010.h"
#include "support/TraceLog.h"

namespace Corvane {

class Melk_TimingDeviceMap;

// The module's CDCE72010 as the Melk software sees it: the active output serves both the ADC
// and the DAC side, and the operations the module adds.
class IMelk_TimingClock : public Cdce72010
{
public:
    using Cdce72010::Cdce72010;

    unsigned AdcOutputIndex() override { return m_activeOutput; }
    unsigned DacOutputIndex() override { return m_activeOutput; }
    void SetAdcClock(double hz) override { SetOutputFrequency(AdcOutputIndex(), hz); }
    void SetDacClock(double) override {}

    virtual void SelectVcxo(int fixed) = 0;
    virtual unsigned Output1Divider() = 0;
    virtual void SetOutput1Divider(unsigned divider) = 0;
    virtual void SetOutput1Phase(unsigned divider, unsigned index) = 0;
    virtual void SetOutput1Flag(bool on) = 0;
    virtual unsigned Output8Divider() = 0;
    virtual void SetOutput8Divider(unsigned divider) = 0;
    virtual void SetOutput8Phase(unsigned divider, unsigned index) = 0;
    virtual void SetOutput8Flag(bool on) = 0;
    virtual void AttachInputSource(MultiTimebaseDevice* source) = 0;
    virtual void SetPfdFrequency(double hz) = 0;

protected:
    unsigned m_activeOutput = 1;
};

// The module's main clock: a CDCE72010 whose PLL tunes the Si570 VCXO (or the fixed-range
// VCXO), aims its divider search at a settable phase-detector frequency and takes its two
// reference frequencies from outputs 0 and 1 of the input mux.
class Melk_TimingClock : public IMelk_TimingClock
{
public:
    // The fixed-range VCXO the PLL can tune instead of the Si570; nothing steers it.
    class VcxoIntf_1 : public RangedVcxoControl
    {
    public:
        VcxoIntf_1() : RangedVcxoControl(MinimumHz, MaximumHz) {}
        static constexpr double MinimumHz = 800000000.0;
        static constexpr double MaximumHz = 1.2e9;
    };

    static constexpr double ReferenceHz = 10000000.0;
    static constexpr double DefaultPfdHz = 10000.0;
    static constexpr float Output6MaximumHz = 100000000.0f;
    static constexpr float Output8MaximumHz = 250000000.0f;

    // The register pair {control/status, serial data} comes from the map's layout.
    explicit Melk_TimingClock(Melk_TimingDeviceMap* map);
    ~Melk_TimingClock() override;

    void BeforeUpdate() override;
    void ApplyDefaults() override;
    void BeforeReapply() override {}
    double PfdFrequency() override { return m_pfd; }
    IVcxoControl& Vcxo() override;

    void SelectVcxo(int fixed) override;
    unsigned Output1Divider() override { return DividerOf(1); }
    void SetOutput1Divider(unsigned divider) override { SetDivider(1, divider); }
    void SetOutput1Phase(unsigned divider, unsigned index) override
    {
        SetOutputPhase(1, divider, index);
    }
    void SetOutput1Flag(bool on) override { SetOutputFlag(1, on); }
    unsigned Output8Divider() override { return DividerOf(8); }
    void SetOutput8Divider(unsigned divider) override { SetDivider(8, divider); }
    void SetOutput8Phase(unsigned divider, unsigned index) override
    {
        SetOutputPhase(8, divider, index);
    }
    void SetOutput8Flag(bool on) override { SetOutputFlag(8, on); }
    void AttachInputSource(MultiTimebaseDevice* source) override { m_inputSource = source; }
    void SetPfdFrequency(double hz) override { m_pfd = hz; }

    int FixedVcxo() const { return m_fixedVcxo; }

private:
    Melk_TimingDeviceMap* m_map;
    int m_fixedVcxo = 0;
    TraceLog m_melkLog{true, 5};
    double m_pfd = DefaultPfdHz;
    VcxoIntf_1 m_fixedRange;
    MultiTimebaseDevice* m_inputSource = nullptr;
};

} // namespace Corvane

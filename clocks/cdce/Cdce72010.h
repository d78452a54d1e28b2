#pragma once

#include "clocks/ClockBase.h"
#include "clocks/TimebaseDevice.h"
#include "clocks/TuningEvent.h"
#include "clocks/cdce/Cdce72010Layout.h"
#include "clocks/cdce/CdceConversion.h"
#include "device/AddressingSpace.h"
#include "device/Register.h"

#include <array>
#include <cstdint>

namespace Corvane {

// Raised with the planned PLL values; a listener may change any of them before they are used.
class CdcePllTuningEvent : public Tether::Event
{
public:
    CdcePllTuningEvent(int& m, int& r, int& n, int& fb, int& x) : M(m), R(r), N(n), FB(fb), X(x) {}

    int& M;  // reference divider
    int& R;  // reference pre-divider, 1 or 2
    int& N;  // feedback counter
    int& FB; // feedback divider
    int& X;  // feedback factor, 1 or 2
};

// A CDCE72010 ten-output PLL clock chip behind a control/status word and a serial data word
// of the board logic. Keeps an image of the chip's twelve registers, plans the reference,
// feedback and output dividers, tunes the VCXO the PLL locks and writes the image. Every
// setter changes only the image; WriteDataRegisters sends it. The board subclass supplies the
// image defaults, the phase-detector target and the VCXO.
class Cdce72010 : public PllTimebaseDevice, public CdceConversion
{
public:
    class PllControlRegister : public ShadowRegister
    {
    public:
        PllControlRegister(IAddressingSpace& space, std::uint32_t index)
            : ShadowRegister(space, index, 0)
        {
        }
    };
    class StatusRegister : public ReadOnlyRegister
    {
    public:
        using ReadOnlyRegister::ReadOnlyRegister;
    };

    struct RegisterIndexes
    {
        std::int32_t control; // control on write, status on read
        std::int32_t data;
    };

    struct PllState
    {
        int M = 0;
        int R = 0;
        int N = 0;
        int FB = 0;
        int X = 0;
        double ReferenceFrequency = 0.0;
        double VcoFrequency = 0.0;
        double OutputFrequency = 0.0;
    };

    using Layout = Cdce72010Layout;
    static constexpr unsigned RegisterCount = Layout::Registers;
    static constexpr unsigned OutputCount = Layout::Outputs;
    static constexpr int LockedBit = Layout::LockedBit;
    static constexpr std::uint8_t ReadCommand = Layout::ReadCommand;
    static constexpr std::uint32_t OutputOff = Layout::OutputOff;
    static constexpr int MaxCounter =
        static_cast<int>(Layout::M.bits.Mask() >> Layout::M.bits.shift) + 1;
    static constexpr double MaxEnabledDividerInput = 1.175e9;
    static constexpr double MaxFeedbackInput = 2.5e8;

    Cdce72010(IAddressingSpace& space, const RegisterIndexes& indexes);
    ~Cdce72010() override;

    // PllTimebaseDevice
    void SetDividerHdw(unsigned output, std::uint32_t divider) override;
    bool IsValidDivider(unsigned output, std::uint32_t divider) override;
    void FindDividers(unsigned output, float ratio, std::uint32_t& lower,
                      std::uint32_t& upper) override;
    void ApplyOutputEnable(unsigned output, bool enabled) override;
    void Initialize() override;
    void Reapply() override;
    void FrequencyModeUpdate() override;
    void DividerModeUpdate() override;

    virtual void Hook() {}
    virtual void Write(std::uint8_t reg, std::uint32_t value);
    virtual std::uint32_t Read(std::uint8_t reg);
    virtual void ApplyDefaults() = 0;
    virtual void BeforeReapply() = 0;
    virtual void EnableHook(const bool& enabled);
    virtual double PfdFrequency() = 0;
    virtual IVcxoControl& Vcxo() = 0;

    void Enable(bool on);
    bool Enabled() const { return m_enabled; }
    bool PllLocked();
    void SetChipBit5(bool on) { m_control.SetBit(Layout::ControlBit5, on); }
    void SelectReference(int n);
    void SetAlternateMode(bool on);
    bool AlternateMode() const { return m_alternate; }

    void ReadAllRegisters();
    void WriteDataRegisters();
    std::uint32_t ImageWord(unsigned reg) const { return reg < RegisterCount ? m_image[reg] : 0; }

    // PLL fields; values wider than their field are clamped with a log line.
    void SetM(int m);
    void SetN(int n);
    void SetR(int r);
    void SetFB(int fb);
    void SetX(int x);
    int M() const;
    int N() const;
    int R() const;
    int FB() const;
    int X() const;

    // Output fields; outputs above 9 are ignored, outputs 0 and 9 share dividers 1 and 8.
    void SetOutputType(unsigned output, std::uint32_t type, bool remember);
    void SetDividerEnable(unsigned output, bool on);
    void SetOutputFlag(unsigned output, bool on);
    void SetOutputPhase(unsigned output, unsigned divider, unsigned index);
    unsigned DividerOf(unsigned output) const;
    bool DividerEnabledOf(unsigned output) const;
    void SetOutputMaximum(unsigned output, float hz);

    // Board default fields.
    void SetRegister0Field(std::uint32_t v) { SetField(Layout::Register0Field, v); }
    void SetRegister0Bit9(bool on) { SetField(Layout::Register0Bit9, on); }
    void SetRegister1Flags(bool a, bool b, bool c, bool d, bool e);
    void SetRegister7Bit9(bool on) { SetField(Layout::Register7Bit9, on); }
    void SetRegister8Field(std::uint32_t v) { SetField(Layout::Register8Field, v); }
    void SetRegister8Flags(bool a, bool b, bool c, bool d);
    void SetRegister9Flags(bool a, bool b);
    void SetRegister11Bit6(bool on) { SetField(Layout::Register11Bit6, !on); }
    void SetRegister11Bit7(bool on) { SetField(Layout::Register11Bit7, on); }
    void SetRegister11Bit23(bool on) { SetField(Layout::AlternateBit, !on); }

    void PlanOutputs(double vco, unsigned activeDivider);
    int ShiftFactor(int fb, int n) const;
    void SetPllManual(int m, int n, int fb, unsigned outputDivider);
    void ReadPllState(PllState& state);

    TuningEventHandler<CdcePllTuningEvent> OnPllTuning;
    int SelectedReference = 3;

private:
    void SetField(unsigned reg, int shift, int width, std::uint32_t value);
    std::uint32_t Field(unsigned reg, int shift, int width) const;
    void SetField(const Layout::RegisterField& field, std::uint32_t value)
    {
        SetField(field.reg, field.bits.shift, field.bits.width, value);
    }
    std::uint32_t Field(const Layout::RegisterField& field) const
    {
        return Field(field.reg, field.bits.shift, field.bits.width);
    }
    void SetField(unsigned reg, BitField bits, std::uint32_t value)
    {
        SetField(reg, bits.shift, bits.width, value);
    }
    std::uint32_t Field(unsigned reg, BitField bits) const
    {
        return Field(reg, bits.shift, bits.width);
    }
    void TracePlan(int m, int r, int n, int fb, int x);
    void Refuse(const std::string& why);

    std::array<std::uint32_t, RegisterCount> m_image{};
    std::array<float, OutputCount> m_outputMaxima;
    std::array<std::uint32_t, OutputCount> m_types;
    PllControlRegister m_control;
    StatusRegister m_status;
    Register m_data;
    bool m_alternate = false;
    bool m_enabled = false;
};

} // namespace Corvane

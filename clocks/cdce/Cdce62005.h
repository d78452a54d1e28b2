/*
 * Declares the driver for a clock synthesizer that is planned in software before anything reaches
 * the chip. Most setters work on fields of an eight-word image, located by the constants of
 * Cdce62005Layout, and the image reaches the chip through WriteDataRegisters. Enable and control
 * bits bypass the image and go through the control register. The planning steps hand dividers to
 * one another by reference, and OnPllTuning exposes such a plan to listeners. The class is
 * abstract: a board subclass supplies OnInit, OnReapply and TargetPfdFrequency, and may replace
 * the chip access and the VCXO control.
 */
#pragma once

#include "clocks/ClockBase.h"
#include "clocks/TimebaseDevice.h"
#include "clocks/TuningEvent.h"
#include "clocks/cdce/Cdce62005Layout.h"
#include "clocks/cdce/CdceConversion.h"
#include "device/AddressingSpace.h"
#include "device/Register.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace Corvane {

// Raised with the plan about to be applied; a listener may change any value.
class Cdce62005PllTuningEvent : public Tether::Event
{
public:
    // The members are bound to the caller's own variables, so a value a listener writes lands
    // directly in the plan. The event must not outlive those variables.
    Cdce62005PllTuningEvent(std::uint32_t& rp, std::uint32_t& m, std::uint32_t& i,
                            std::uint32_t& fbA, std::uint32_t& fbB, std::uint32_t& outputDivider)
        : R_P(rp), M(m), I(i), FB_A(fbA), FB_B(fbB), OutputDivider(outputDivider)
    {
    }

    std::uint32_t& R_P;
    std::uint32_t& M;
    std::uint32_t& I;
    std::uint32_t& FB_A;
    std::uint32_t& FB_B;
    std::uint32_t& OutputDivider;
};

// A CDCE62005 clock synthesizer (three reference inputs, five outputs) behind a control/status
// word and an SPI data word of the board logic. Keeps an image of the chip's eight registers,
// plans reference, feedback, prescaler and output dividers, writes the image, calibrates the
// VCO and reports lock. The board subclass supplies the output assignment and three hooks.
class Cdce62005 : public PllTimebaseDevice, public CdceConversion
{
public:
    // Adapter that lets planning code written against IVcxoControl drive the chip's built-in VCO
    // in the same way as an external oscillator. It holds no state of its own: range checks and
    // tuning are forwarded to the owning device.
    class InternalVcxo : public IVcxoControl
    {
    public:
        explicit InternalVcxo(Cdce62005* owner) : m_owner(owner) {}
        double MinFrequency() override { return m_owner->MinVcxoFrequency(); }
        double MaxFrequency() override { return m_owner->MaxVcxoFrequency(); }
        bool IsValidFrequency(double hz) override { return m_owner->IsValidVcxoFrequency(hz); }
        double ClampFrequency(double hz) override { return m_owner->ClampVcxoFrequency(hz); }
        void SetVcoFrequency(double hz) override { m_owner->Vco_SetVcoFrequency(hz); }
        // The range is fixed by MinVcxoFrequency and MaxVcxoFrequency, so a range or mode request
        // is accepted and has no effect.
        void SetRange(double, double) override {}
        void SetMode(bool) override {}

    private:
        // Not owned. The adapter is itself a member of the device it points to, so the pointer
        // stays valid as long as the adapter exists.
        Cdce62005* m_owner;
    };

    // The control index reads back as status, so a bit cannot be changed by reading the word and
    // writing it again; hence the shadowed base, started from 0.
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

    using Layout = Cdce62005Layout;
    static constexpr int LockedBit = Layout::LockedBit;
    static constexpr std::uint8_t ReadCommand = Layout::ReadCommand;
    static constexpr std::uint8_t CalibrationRegister = Layout::CalibrationRegister;
    static constexpr std::int32_t OutputOff = Layout::OutputOff;
    // With the pause below this bounds the wait for lock: 5 polls times 10000 us is 50 ms.
    static constexpr int LockPolls = 5;
    static constexpr int LockPollPauseUs = 10000;
    // Slightly below MaxVcxoFrequency: the top 3 MHz of the VCO output range, from 1.175 to 1.178
    // GHz, lies above this limit.
    static constexpr double MaxEnabledDividerInput = 1.175e9;

    Cdce62005(IAddressingSpace& space, const RegisterIndexes& indexes);
    ~Cdce62005() override;

    // PllTimebaseDevice
    void SetDividerHdw(unsigned output, std::uint32_t divider) override;
    bool IsValidDivider(unsigned output, std::uint32_t divider) override;
    void FindDividers(unsigned output, float ratio, std::uint32_t& lower,
                      std::uint32_t& upper) override;
    void ApplyOutputEnable(unsigned output, bool on) override;
    void Initialize() override;
    void Reapply() override;
    void FrequencyModeUpdate() override;
    void DividerModeUpdate() override;

    virtual void Write(std::uint8_t reg, std::uint32_t value);
    virtual std::uint32_t Read(std::uint8_t reg);
    virtual void OnInit() = 0;
    virtual void OnReapply() = 0;
    virtual void DriveChipEnable(const bool* enabled);
    virtual double TargetPfdFrequency() = 0;
    // Returns the internal VCO unless a subclass overrides it, for instance to hand out an
    // external oscillator.
    virtual IVcxoControl& VcxoControl() { return m_vcxo; }

    // Chip access.
    void WriteDataRegisters();
    void ReadAllRegisters();
    void LoadDefaultImage();
    void SetEnabled(bool on);
    bool Enabled() const { return m_enabled; }
    bool IsLocked();
    // Goes to the control register, not to the image, so it needs no WriteDataRegisters to follow.
    void SetControlBit5(bool on) { m_control.SetBit(Layout::ControlBit5, on); }
    void PulseControlBit7();
    // True when the PLL locked within the bounded wait (or no calibration is needed).
    bool Vco_Calibrate();
    // Returns 0 past the eight image words. Register 8, which starts a calibration, has no image
    // word and therefore also gives 0.
    std::uint32_t ImageWord(unsigned reg) const { return reg < 8 ? m_image[reg] : 0; }
    void SetImageWord(unsigned reg, std::uint32_t value);

    // Reference and clock source; image only.
    void SelectReferenceSource(int code);
    void SetExternalClockMode(bool external);

    // Output fields; outputs above 4 are ignored.
    void SetOutputMux(unsigned output, std::uint32_t value);
    void SetOutputPhase(unsigned output, unsigned divider, unsigned step);
    void SetDividerEnable(unsigned output, bool on);
    bool DividerEnabled(unsigned output) const;
    void SetOutputBit25(unsigned output, bool on);
    void SetOutputFormat(unsigned output, std::int32_t format, bool remember);
    unsigned ImageDivider(unsigned output) const;

    // PLL fields.
    void SetReferencePreDivider(std::uint32_t rp);
    std::uint32_t ReferencePreDivider() const;
    void SetReferenceDividerM(std::uint32_t m);
    // M - 1 is split over two registers: its low two bits in register 2 and its high bit in
    // register 3, so M runs from 1 to 8. For M = 6 the stored value is 5, binary 101: low part 1,
    // high part 1.
    std::uint32_t ReferenceDividerM() const;
    void SetInputDividerI(std::uint32_t i);
    std::uint32_t InputDividerI() const;
    void SetFeedbackDividerA(std::uint32_t value);
    void SetFeedbackDividerB(std::uint32_t value);
    // The field takes a code, not the divider: 5, 4, 3 and 2 are coded 0, 2, 1 and 3.
    void SetPrescaler(std::uint32_t value);
    std::uint32_t FeedbackDividerA() const;
    std::uint32_t FeedbackDividerB() const;
    std::uint32_t Prescaler() const;
    // The high range starts at 2.043 GHz at the VCO itself, before the prescaler. An output of 1.1
    // GHz with prescaler 2 means a VCO at 2.2 GHz, which is in the high range.
    void SetVcoHighRange(bool on) { SetField(Layout::VcoHighRange, on); }
    bool VcoHighRange() const { return Field(Layout::VcoHighRange) != 0; }
    void SetReg5Bits4To5(std::uint32_t value) { SetField(Layout::Register5Bits4To5, value); }
    void SetReg5Bit9(bool on) { SetField(Layout::Register5Bit9, on); }
    void SetReg5Bit31(bool on) { SetField(Layout::Register5Bit31, on); }
    void SetReg5Options(bool a, bool b, bool c, bool d, bool e, bool f);
    void SetReg6Bits28To29(bool bit28, bool bit29);
    // A divider is valid when it has a code. The feedback values are sparse: the layout lists 24
    // and 32 but not 28.
    bool IsValidFeedbackDivider(std::uint32_t v) const { return m_fbACodes.count(v) != 0; }
    bool IsValidBypassDivider(std::uint32_t v) const { return m_fbBCodes.count(v) != 0; }
    bool IsValidPrescaler(std::uint32_t v) const { return m_prescalerCodes.count(v) != 0; }
    std::uint32_t CodeForFeedbackDivider(std::uint32_t v) const;
    std::uint32_t CodeForBypassDivider(std::uint32_t v) const;
    std::uint32_t CodeForPrescaler(std::uint32_t v) const;
    std::uint32_t FeedbackDividerForCode(std::uint32_t c) const;
    std::uint32_t BypassDividerForCode(std::uint32_t c) const;
    std::uint32_t PrescalerForCode(std::uint32_t c) const;
    static std::uint32_t MaxDivider() { return 80; }

    // VCO output range (after the prescaler).
    static double MinVcxoFrequency() { return 3.5e8; }
    // The limits follow from the VCO range and the outermost prescalers: 1.75 GHz / 5 is 350 MHz
    // and 2.356 GHz / 2 is 1.178 GHz.
    static double MaxVcxoFrequency() { return 1.178e9; }
    static bool IsValidVcxoFrequency(double hz);
    static double ClampVcxoFrequency(double hz);
    double VcxoFrequency() const { return m_vcoOutput; }
    void Vco_SetVcoFrequency(double hz);

    // Planning steps.
    void FindReferenceDividers(std::uint32_t& rp, std::uint32_t& m, std::uint32_t& i);
    // False when no output divider puts the VCO in range; the outputs are then untouched.
    bool FindVcoPlan(double pfd, std::uint32_t& outputDivider, std::uint32_t& fbA,
                     std::uint32_t& fbB);
    void FindFeedbackDividers(double u, double pfd, std::uint32_t& fbA, std::uint32_t& fbB);
    void SetOutputDividers(double x, std::uint32_t planDivider);
    // False, with a log line, unless both are finite and positive.
    bool UsableFrequencies(double reference, double rate);

    TuningEventHandler<Cdce62005PllTuningEvent> OnPllTuning;
    std::int32_t ReferenceSelect = 1;
    std::int32_t ExternalClock = 0;

private:
    void BuildDividerTables();
    // The overloads below unpack a layout field and end here, so the way the image is edited is
    // decided in one place.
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
    // For fields that sit at the same bits in several registers, such as those of an output, where
    // the register is chosen at run time.
    void SetField(unsigned reg, BitField bits, std::uint32_t value)
    {
        SetField(reg, bits.shift, bits.width, value);
    }
    std::uint32_t Field(unsigned reg, BitField bits) const
    {
        return Field(reg, bits.shift, bits.width);
    }
    void TracePlan(std::uint32_t rp, std::uint32_t m, std::uint32_t i, std::uint32_t fbA,
                   std::uint32_t fbB, std::uint32_t d);

    // Zero until it is loaded or read. A change here has no effect on the chip until the word is
    // written.
    std::array<std::uint32_t, Layout::Registers> m_image{};
    std::array<float, Layout::Outputs> m_outputMaxima;
    std::array<std::int32_t, Layout::Outputs> m_formats;
    // Receives this while the device is still being constructed, which works because the adapter's
    // constructor only stores the pointer.
    InternalVcxo m_vcxo{this};
    PllControlRegister m_control;
    StatusRegister m_status;
    Register m_data;
    bool m_enabled = false;
    std::vector<std::uint32_t> m_fbA;
    // Keyed by divider with the register code as value, so 24 leads to 5. The presence of a key
    // doubles as the validity test; the bypass and prescaler maps follow the same pattern.
    std::map<std::uint32_t, std::uint32_t> m_fbACodes;
    std::map<std::uint32_t, std::uint32_t> m_fbAValues;
    std::vector<std::uint32_t> m_fbB;
    std::map<std::uint32_t, std::uint32_t> m_fbBCodes;
    std::map<std::uint32_t, std::uint32_t> m_fbBValues;
    std::vector<std::uint32_t> m_prescalers;
    std::map<std::uint32_t, std::uint32_t> m_prescalerCodes;
    std::map<std::uint32_t, std::uint32_t> m_prescalerValues;
    // Starts at the lower end of the range, so VcxoFrequency returns a usable value before the
    // first tuning.
    double m_vcoOutput = 3.5e8;
};

} // namespace Corvane

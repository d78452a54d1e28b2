#pragma once

#include "clocks/ClockBase.h"
#include "clocks/TimebaseDevice.h"
#include "clocks/TuningEvent.h"
#include "clocks/lmk/Lmk04800Layout.h"
#include "device/AddressingSpace.h"
#include "device/Register.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Corvane {

// Raised with the plan about to be programmed; a listener may change any value.
class Lmk04800PllTuningEvent : public Tether::Event
{
public:
    Lmk04800PllTuningEvent(std::uint32_t* clkin0PreDivider, std::uint32_t* clkin1PreDivider,
                           std::uint32_t* r1, std::uint32_t* n1, std::uint32_t* r2,
                           std::uint32_t* n2, std::uint32_t* n2Prescaler,
                           std::uint32_t* outputDivider)
        : Clkin0PreDivider(clkin0PreDivider), Clkin1PreDivider(clkin1PreDivider), R1(r1), N1(n1),
          R2(r2), N2(n2), N2Prescaler(n2Prescaler), OutputDivider(outputDivider)
    {
    }

    std::uint32_t* Clkin0PreDivider;
    std::uint32_t* Clkin1PreDivider;
    std::uint32_t* R1;
    std::uint32_t* N1;
    std::uint32_t* R2;
    std::uint32_t* N2;
    std::uint32_t* N2Prescaler;
    std::uint32_t* OutputDivider;
};

// A dual-loop clock chip of the LMK04800 family: PLL1 locks a VCXO to the selected clock input,
// PLL2's VCO takes that VCXO as its reference, and twelve outputs in six pairs share one divider
// per pair. The chip is reached through a uWire engine (a control/status word and a data word);
// the driver keeps an image of registers 0-30 and writes it register by register. The image
// starts from what the chip holds after its reset: a read that times out writes nothing
// computed from it, and the chip is not programmed until a later Initialize or Reapply reads it.
// A write of the image or the reset that the engine does not finish within its wait ends the
// writing and leaves the chip the same (unread, every output at 0 Hz); a reset whose release was
// not taken is released by the next Initialize or Reapply.
class Lmk04800 : public PllTimebaseDevice
{
public:
    class InternalVcxo : public IVcxoControl
    {
    public:
        explicit InternalVcxo(Lmk04800* owner) : m_owner(owner) {}
        double MinFrequency() override;
        double MaxFrequency() override;
        bool IsValidFrequency(double hz) override;
        double ClampFrequency(double hz) override;
        void SetVcoFrequency(double hz) override;
        void SetRange(double, double) override {}
        void SetMode(bool) override {}

    private:
        Lmk04800* m_owner;
    };

    class PllControlRegister : public Register
    {
    public:
        using Register::Register;
    };

    struct RegisterIndexes
    {
        std::uint32_t control;
        std::uint32_t data;
    };

    using Layout = Lmk04800Layout;
    static constexpr int HoldBit = Layout::HoldBit;
    static constexpr int LockedBit = Layout::LockedBit;
    static constexpr int ReadyBit = Layout::ReadyBit;
    static constexpr int ValidBit = Layout::ValidBit;
    static constexpr unsigned ImageWords = Layout::ImageWords;
    static constexpr unsigned ReadBackRegister = Layout::ReadBackRegister;
    static constexpr std::uint32_t MaxR2 = 4094;
    static constexpr int UWirePolls = 5;

    Lmk04800(IAddressingSpace& space, const RegisterIndexes* indexes, std::int32_t mode);
    ~Lmk04800() override;

    // PllTimebaseDevice
    void SetOutputFrequency(unsigned output, double hz) override;
    void SetDividerHdw(unsigned output, std::uint32_t divider) override;
    bool IsValidDivider(unsigned output, std::uint32_t divider) override;
    void FindDividers(unsigned output, float ratio, std::uint32_t& lower,
                      std::uint32_t& upper) override;
    void ApplyOutputEnable(unsigned output, bool enabled) override;
    void Initialize() override;
    void Reapply() override;
    void FrequencyModeUpdate() override;
    void DividerModeUpdate() override;

    // A raw write beside the image; a failure is traced (see TryWrite).
    virtual void Write(std::uint8_t reg, std::uint32_t value);
    // false, with a trace line, when the engine was not ready for the word (it is then not fed)
    // or did not finish the transfer within the wait: the chip did not take the word.
    [[nodiscard]] bool TryWrite(std::uint8_t reg, std::uint32_t value);
    // 0 when the read timed out (see TryRead).
    virtual std::uint32_t Read(std::uint8_t reg);
    // false, with a trace line, when the engine was not ready or the data never became valid;
    // `value` is then left as it was.
    [[nodiscard]] virtual bool TryRead(std::uint8_t reg, std::uint32_t& value);
    virtual void OnInit() = 0;
    virtual void OnReapply() = 0;
    virtual void ApplyChipEnable(const bool* enabled);
    virtual double ReferenceFrequency() = 0;
    virtual double VcxoFrequency() = 0;
    virtual double TargetPdf2Frequency() = 0;

    // Module operations.
    // A disable the chip did not take (its word not read or not written) leaves Enabled() true;
    // one taken reports every output at 0 Hz until the next enable.
    void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }
    bool IsLocked();
    void SetExternalClockMode(bool external);
    void SelectReferenceSource(int source);
    int SelectedReference() const { return m_selectedReference; }
    void SetReferenceSource(int source);
    std::int32_t ExternalClockFlag = 0;

    // Image and chip.
    void SetImageWord(std::uint8_t index, std::uint32_t value);
    std::uint32_t ImageWord(std::uint8_t index) const;
    // false, with the image unchanged, when a register could not be read.
    [[nodiscard]] bool ReadBackRegisters();
    bool ImageRead() const { return m_imageRead; }
    // Writes nothing, with a line, while the image was never read back.
    void WriteDataRegisters();
    void WriteDataRegistersHeld();
    void SetControlHold(bool on);
    // false, writing nothing, when the reset register could not be read; a release of a reset
    // this driver set goes ahead without the read (with a line). false too when the chip did not
    // take the word (the chip is then unprogrammed, see the class comment).
    [[nodiscard]] bool SetReset(bool on);
    void SetVcoRange(unsigned variant);
    void Vco_SetVcoFrequency(double hz);
    double VcoFrequency() const { return m_vcoFrequency; }
    double VcoMinimum() const { return m_vcoMinimum; }
    double VcoMaximum() const { return m_vcoMaximum; }
    InternalVcxo& Vco() { return m_vco; }

    // Values.
    static std::uint32_t MaxDivider() { return 1045; }
    static bool IsValidDividerValue(std::uint32_t d) { return d >= 1 && d <= 1045; }
    static std::uint32_t ClampDivider(std::uint32_t d) { return IsValidDividerValue(d) ? d : 1; }
    static std::uint32_t DividerCode(std::uint32_t d) { return d; }
    bool IsValidPreDivider(std::uint32_t v) const { return m_preCodes.count(v) != 0; }
    bool IsValidPrescaler(std::uint32_t v) const { return m_prescalerCodes.count(v) != 0; }
    bool IsValidVcoDivider(std::uint32_t v) const { return m_vcoDividerCodes.count(v) != 0; }
    std::uint32_t PreDividerCode(std::uint32_t v) const;
    std::uint32_t PrescalerCode(std::uint32_t v) const;
    std::uint32_t VcoDividerCode(std::uint32_t v) const;
    std::uint32_t PreDividerOfCode(std::uint32_t c) const;
    std::uint32_t PrescalerOfCode(std::uint32_t c) const;
    std::uint32_t VcoDividerOfCode(std::uint32_t c) const;
    bool IsValidVcoFrequency(double hz) const;
    double ClampVcoFrequency(double hz) const;
    static std::uint32_t RoundedRatio(double a, double b);
    void SplitPrescaler(std::uint32_t n, std::uint32_t& p, std::uint32_t& n2) const;
    std::uint32_t ImageOutputDivider(unsigned output) const;

    // Image fields; a pair above 5 selects register 0.
    void SetMode(int mode);
    void SetPairPowerDown(unsigned pair, bool on);
    void SetPairBit30(unsigned pair, bool on);
    void SetPairDelaySelect(unsigned pair, int value);
    void SetPairDigitalDelay(unsigned pair, std::uint32_t delay);
    void SetPairHalfStep(unsigned pair, bool on);
    void SetOutputFormat(unsigned output, int format, bool remember);
    void SetR10Bits31To30(int v) { SetField(Layout::R10Bits31To30, v); }
    void SetR10Bits27To24(int v) { SetField(Layout::R10Bits27To24, v); }
    void SetR10Bit23(bool on) { SetField(Layout::R10Bit23, on); }
    void SetR10Bit22(bool on) { SetField(Layout::R10Bit22, on); }
    void SetR10Bit12(bool on) { SetField(Layout::R10Bit12, on); }
    void SetR10Bit11(bool on) { SetField(Layout::R10Bit11, on); }
    void SetVcoDivider(std::uint32_t v) { SetField(Layout::VcoDivider, VcoDividerCode(v)); }
    void SetFeedbackMux(int v) { SetField(Layout::FeedbackMux, v); }
    void SetR11Bit26(bool on) { SetField(Layout::R11Bit26, on); }
    void SetR11Bit17(bool on) { SetField(Layout::R11Bit17, on); }
    void SetR11Bit16(bool on) { SetField(Layout::R11Bit16, on); }
    void SetR11Bit15(bool on) { SetField(Layout::R11Bit15, on); }
    void SetR11PairBit(unsigned pair, bool on);
    void SetR11Bits19To18(int v) { SetField(Layout::R11Bits19To18, v); }
    void SetR11Bits14To12(int v) { SetField(Layout::R11Bits14To12, v); }
    void SetR12Bits31To27(int v) { SetField(Layout::R12Bits31To27, v); }
    void SetR12Bits7To6(bool on) { SetField(Layout::R12Bits7To6, on ? 2 : 1); }
    void SetR13Bits31To27(int v) { SetField(Layout::R13Bits31To27, v); }
    void SetR13Bit8(bool on) { SetField(Layout::R13Bit8, on); }
    void SetClockInputType(bool input1, bool type)
    {
        SetField(Layout::ClockInputType(input1 ? 1 : 0), type);
    }
    void SetR26Bits31To30() { SetField(Layout::R26Bits31To30, 2); }
    void SetR26Bit29(bool on) { SetField(Layout::R26Bit29, on); }
    void SetClkin0PreDivider(std::uint32_t v)
    {
        SetField(Layout::Clkin0PreDivider, PreDividerCode(v));
    }
    void SetClkin1PreDivider(std::uint32_t v)
    {
        SetField(Layout::Clkin1PreDivider, PreDividerCode(v));
    }
    void SetPll1R(std::uint32_t v) { SetField(Layout::Pll1R, v); }
    void SetPll1N(std::uint32_t v) { SetField(Layout::Pll1N, v); }
    void SetPll2R(std::uint32_t v) { SetField(Layout::Pll2R, v); }
    void SetPll2N(std::uint32_t v) { SetField(Layout::Pll2N, v); }
    void SetPll2NCal(std::uint32_t v) { SetField(Layout::Pll2NCal, v); }
    void SetPll2Prescaler(std::uint32_t v) { SetField(Layout::Pll2Prescaler, PrescalerCode(v)); }
    void SetOscinFrequencyRange(double referenceMHz, double pdf2MHz);

    std::uint32_t Clkin0PreDivider() const
    {
        return PreDividerOfCode(Field(Layout::Clkin0PreDivider));
    }
    std::uint32_t Clkin1PreDivider() const
    {
        return PreDividerOfCode(Field(Layout::Clkin1PreDivider));
    }
    std::uint32_t Pll1R() const { return Field(Layout::Pll1R); }
    std::uint32_t Pll1N() const { return Field(Layout::Pll1N); }
    std::uint32_t Pll2R() const { return Field(Layout::Pll2R); }
    std::uint32_t Pll2N() const { return Field(Layout::Pll2N); }
    std::uint32_t Pll2NCal() const { return Field(Layout::Pll2NCal); }
    std::uint32_t Pll2Prescaler() const { return PrescalerOfCode(Field(Layout::Pll2Prescaler)); }
    std::uint32_t VcoDivider() const { return VcoDividerOfCode(Field(Layout::VcoDivider)); }

    // Planning steps.
    void CalculateBackEndPLL(double g, double& vco2, std::uint32_t& d, std::uint32_t& r2,
                             std::uint32_t& n2, std::uint32_t& p, double& pdf2);
    double CalculateFrontEndPLL(std::uint32_t& c0, std::uint32_t& c1, std::uint32_t& r1,
                                std::uint32_t& n1);
    double FeedbackFrequency();
    void SelectFeedbackOutput();
    std::int32_t FeedbackSelection() const { return m_feedbackSelection; }
    void SetOutputDividers(double vco, std::uint32_t d);
    void ApplyDefaults();
    void SetPll2Reference(double hz) { m_pll2Reference = hz; }
    double Pll2Reference() const { return m_pll2Reference; }
    void SetTargetPdf2(double hz) { m_targetPdf2 = hz; }

    TuningEventHandler<Lmk04800PllTuningEvent> PllTuningHandler;

private:
    void BuildValueTables();
    // Reset, read-back and the settings Initialize starts from; false, with every output at
    // 0 Hz, when the chip could not be read.
    bool PrepareImage();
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
    // True when the bit rose within the bounded poll.
    bool WaitControlBit(int bit);
    // Writes a word of the plan or the reset; a word not taken leaves the chip unprogrammed.
    bool Program(std::uint8_t reg, std::uint32_t value);
    // Every output at 0 Hz: the chip makes none of them.
    void ReportNoOutputs();
    // Every output at 0 Hz when the image holds the chip disabled.
    void ReportDisabledChip();
    // The chip-enable word with the chip disabled; false, with a line, when it was not written.
    bool WriteDisable();
    void TracePlan(std::uint32_t c0, std::uint32_t r1, std::uint32_t n1, std::uint32_t r2,
                   std::uint32_t n2, std::uint32_t p, std::uint32_t d);

    std::uint32_t m_vcoVariant = 2;
    std::int32_t m_selectedReference = 0;
    std::int32_t m_mode;
    std::int32_t m_feedbackSelection = 0;
    std::array<std::uint32_t, ImageWords> m_image{};
    bool m_imageRead = false;
    bool m_writeFailed = false; // a write of the plan was not taken since the chip was last read
    // The register-0 word of a reset this driver set and has not released.
    std::optional<std::uint32_t> m_resetWord;
    std::array<float, Layout::Outputs> m_outputMaxima;
    std::array<std::int32_t, Layout::Outputs> m_formats{};
    double m_boardReference = 0.0;
    double m_pll2Reference = 0.0;
    double m_targetPdf2 = 0.0;
    InternalVcxo m_vco{this};
    PllControlRegister m_control;
    Register m_data;
    bool m_enabled = false;
    double m_vcoMinimum = 0.0;
    double m_vcoMaximum = 0.0;
    double m_vcoFrequency = 0.0;
    std::vector<std::uint32_t> m_preDividers;
    std::map<std::uint32_t, std::uint32_t> m_preCodes;
    std::map<std::uint32_t, std::uint32_t> m_preValues;
    std::vector<std::uint32_t> m_prescalers;
    std::map<std::uint32_t, std::uint32_t> m_prescalerCodes;
    std::map<std::uint32_t, std::uint32_t> m_prescalerValues;
    std::vector<std::uint32_t> m_vcoDividers;
    std::map<std::uint32_t, std::uint32_t> m_vcoDividerCodes;
    std::map<std::uint32_t, std::uint32_t> m_vcoDividerValues;
};

} // namespace Corvane

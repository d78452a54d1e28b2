#pragma once

#include "clocks/ClockBase.h"
#include "clocks/TimebaseDevice.h"
#include "clocks/TuningEvent.h"
#include "clocks/lmk04820/Lmk04820Layout.h"
#include "device/AddressingSpace.h"
#include "device/Register.h"
#include "support/EventHandler.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Corvane {

class Lmk04820;

// Raised in the middle of a frequency plan with the ten planning values about to go into the
// register image; a listener may change any of them through the references.
class Lmk04820PllTuningEvent : public Tether::Event
{
public:
    Lmk04820PllTuningEvent(Lmk04820* sender, std::uint32_t& clkin0R, std::uint32_t& clkin1R,
                           std::uint32_t& clkin2R, std::uint32_t& n1, std::uint32_t& r2,
                           std::uint32_t& n2, std::uint32_t& n2Cal, std::uint32_t& n2Prescaler,
                           std::uint32_t& outputDivider, std::uint32_t& feedbackOutputDivider)
        : Sender(sender), Clkin0R(clkin0R), Clkin1R(clkin1R), Clkin2R(clkin2R), N1(n1), R2(r2),
          N2(n2), N2Cal(n2Cal), N2Prescaler(n2Prescaler), OutputDivider(outputDivider),
          FeedbackOutputDivider(feedbackOutputDivider)
    {
    }

    Lmk04820* Sender;
    std::uint32_t& Clkin0R;
    std::uint32_t& Clkin1R;
    std::uint32_t& Clkin2R;
    std::uint32_t& N1;
    std::uint32_t& R2;
    std::uint32_t& N2;
    std::uint32_t& N2Cal;
    std::uint32_t& N2Prescaler;
    std::uint32_t& OutputDivider;
    std::uint32_t& FeedbackOutputDivider;
};

// The two logic words of the chip: PLL control/status, then the SPI word.
struct Lmk04820RegisterIndexes
{
    std::int32_t pllControl;
    std::int32_t spi;
};

// A dual-loop jitter cleaner of the LMK0482x family behind the SPI engine of the board logic:
// 3 reference inputs, 14 outputs in 7 pairs (2p the device clock, 2p + 1 its SYSREF-capable
// partner). PLL1 locks the VCXO to the selected input, PLL2's VCO feeds the output dividers.
// Planning and the setters change a 512-word register image; the chip changes only when the
// image is written (Initialize, Reapply, WriteDataRegisters), when a setter is asked to write
// at once, or in the sync sequences. The image starts from what the chip holds after its soft
// reset: when a read times out, nothing is written from it and every output reports 0 Hz until
// a later Initialize or Reapply reads the chip. A write of the image the chip does not take (the
// engine did not finish it within the wait) ends the writing and leaves the chip the same:
// unread, unsynchronised, every output at 0 Hz. Abstract: a board supplies the hooks.
class Lmk04820 : public PllTimebaseDevice
{
public:
    using Layout = Lmk04820Layout;
    static constexpr int ReadyPolls = 10;
    static constexpr int PollPauseMs = 1;
    static constexpr int ChipEnableSettleMs = 10;
    static constexpr int SyncSettleMs = 100;
    static constexpr double MaxFeedbackFrequency = 750e6;
    static constexpr std::uint32_t MaxR2TestValue = 4094;

    // The VCO of variants 0 and 1: two bands.
    class InternalVcxo : public IVcxoControl
    {
    public:
        explicit InternalVcxo(Lmk04820& owner) : m_owner(owner) {}
        double MinFrequency() override { return m_vco0Low; }
        double MaxFrequency() override { return m_vco1High; }
        bool IsValidFrequency(double hz) override;
        double ClampFrequency(double hz) override;
        void SetVcoFrequency(double hz) override;
        void SetRange(double, double) override {}
        void SetMode(bool) override {}
        virtual double Frequency();
        void SetBands(double vco0Low, double vco0High, double vco1Low, double vco1High);
        void SetBands(const Layout::VcoBands& bands)
        {
            SetBands(bands.vco0Low, bands.vco0High, bands.vco1Low, bands.vco1High);
        }

    protected:
        Lmk04820& m_owner;
        double m_vco0Low = 0.0;
        double m_vco0High = 0.0;
        double m_vco1Low = 0.0;
        double m_vco1High = 0.0;
    };

    // The VCO of the LMK04821: VCO0, or VCO1 through its divider 2..8.
    class InternalVcxo_04821 : public InternalVcxo
    {
    public:
        using InternalVcxo::InternalVcxo;
        double MinFrequency() override { return m_vco1Low / 8; }
        double MaxFrequency() override { return m_vco0High; }
        bool IsValidFrequency(double hz) override;
        double ClampFrequency(double hz) override;
        void SetVcoFrequency(double hz) override;
        // Band k of eight, lowest first: VCO1 / 8 ... VCO1 / 2, then VCO0.
        double BandLowerEdge(unsigned k) const;
        double BandUpperEdge(unsigned k) const;
        std::uint32_t Vco1Divider() const { return m_vco1Divider; }

    private:
        std::uint32_t m_vco1Divider = 0;
    };

    class PllControlRegister : public Register
    {
    public:
        PllControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("Lmk04820::PllControlRegister", space, index)
        {
        }
    };
    class SpiControlRegister : public CachedShadowRegister
    {
    public:
        SpiControlRegister(IAddressingSpace& space, std::uint32_t index)
            : CachedShadowRegister("Lmk04820::SpiControlRegister", space, index, 0)
        {
        }
    };
    class SpiStatusRegister : public Register
    {
    public:
        SpiStatusRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("Ad951x::SpiStatusRegister", space, index)
        {
        }
    };

    Lmk04820(IAddressingSpace& space, const Lmk04820RegisterIndexes& indexes,
             std::int32_t operatingMode, std::int32_t syncRouting);
    ~Lmk04820() override;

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

    // Board hooks and chip access.
    virtual bool LimitsDividerSearch() { return false; }
    virtual std::uint32_t DividerSearchReduction(unsigned) { return 1; }
    // A raw write beside the image; a failure is traced (see TryWriteRegister).
    virtual void WriteRegister(std::uint32_t address, std::uint32_t value);
    // false, with a trace line, when the SPI engine was not ready or did not finish the transfer
    // within the wait: the chip did not take the word.
    [[nodiscard]] virtual bool TryWriteRegister(std::uint32_t address, std::uint32_t value);
    // 0 when the read timed out (see TryReadRegister).
    virtual std::uint32_t ReadRegister(std::uint32_t address);
    // false, with a trace line, when the SPI engine was not ready or the data never became
    // valid; `value` is then left as it was.
    [[nodiscard]] virtual bool TryReadRegister(std::uint32_t address, std::uint32_t& value);
    virtual bool UsesAdcClock() = 0;
    virtual void OnInit() = 0;
    virtual void OnReapply() = 0;
    virtual void ApplyChipEnable(bool& enabled);
    virtual double ReferenceFrequency() = 0;
    virtual double VcxoFrequency() = 0;
    virtual double TargetPdf2Frequency() = 0;
    virtual void OnAfterOutputSync() {}

    // External VCXO (not owned); null detaches.
    void SetExternalVcxo(IVcxoControl* vcxo);
    void UpdateExternalVcxo();
    void SetOutputPairFrequency(unsigned output, double hz);
    IVcxoControl& Vco();
    void SetVcoRanges(std::uint32_t variant);

    // Planning steps.
    double FeedbackFrequency();
    double ConverterClockFrequency();
    double ActualConverterClockFrequency();
    bool TuneMatchFound(std::vector<std::pair<double, std::uint32_t>>& list,
                        std::uint32_t maxDivider, std::uint32_t minDivider);
    void CalculateBackEndPLL(double f, double& vco, std::uint32_t& od, std::uint32_t& r2,
                             std::uint32_t& n2, std::uint32_t& n2Cal, std::uint32_t& p,
                             double& pdf);
    void CalculateFrontEndPLL(std::uint32_t& r0, std::uint32_t& r1, std::uint32_t& r2in,
                              std::uint32_t& n1);
    void AdjustFeedbackFactor(std::uint32_t& r0, std::uint32_t& r1, std::uint32_t& r2in,
                              std::uint32_t& n1, std::uint32_t od);
    void SetOutputDividers(double vco, std::uint32_t divider);
    void TuneExternalVcxo();
    // a / b rounded half down; 0 for what is no finite non-negative number.
    static std::uint32_t RoundedRatio(double a, double b);
    void SplitPrescaler(std::uint32_t n, std::uint32_t& p, std::uint32_t& n2);
    std::uint32_t MaxDividerOfActiveOutput();
    std::uint32_t MinDividerOfActiveOutput();
    static std::uint32_t DeviceClockDividerLimit() { return 32; }
    static void NearestDividerPair(double ratio, std::uint32_t& lower, std::uint32_t& upper);

    // Lifecycle and chip access.
    // A disable the chip did not take (its word not read or not written) leaves Enabled() true;
    // one taken reports every output at 0 Hz, unsynchronised, until the next enable.
    void SetEnabled(bool enable, bool defer);
    bool Enabled() const { return m_enabled; }
    bool IsLocked();
    // Both false, writing nothing, when a register could not be read; SoftReset false too when
    // the chip did not take the reset.
    [[nodiscard]] bool SoftReset(bool on);
    [[nodiscard]] bool ReadBackRegisters();
    // The image was read back from the chip (false again after a read-back that failed).
    bool ImageRead() const { return m_imageRead; }
    void ApplyDefaults();
    void DetectChipVariant();
    // These write nothing, with a line, while the image was never read back. A write of the
    // image the chip does not take ends the writing (see the class comment).
    void WriteDataRegisters();
    // Sets Synced once the sync sequence was written whole.
    void SyncOutputs();
    void WriteAndSync();
    void WriteImageRegister(std::uint32_t address);
    void SetImageWord(std::uint32_t address, std::uint32_t word);
    std::uint32_t ImageWord(std::uint32_t address) const;
    std::uint32_t ChipEnableWord() const { return ImageWord(Layout::ChipEnable); }
    std::uint32_t ProductId() const;
    std::uint32_t MaskRevision() const { return ImageWord(Layout::MaskRevision); }
    std::uint32_t VendorId() const;

    // Reference, mode and clocking.
    void SelectReferenceSource(std::int32_t input);
    void SetReferenceSource(std::int32_t input);
    void SetOperatingMode(std::int32_t mode);
    void SetExternalClockMode(bool on);
    void SetClockInputType(std::int32_t input, bool on);
    void SetClockInputEnable(std::int32_t input, bool on);
    void SetClkinSelectPolarity(bool on);
    void SetClkin0OutMux(std::uint32_t value, bool write);
    void SetClkin1OutMux(std::uint32_t value, bool write);
    void SetVcoMux(std::uint32_t value);
    void SetOscoutMux(std::uint32_t value);
    void SetOscoutFormat(std::uint32_t value);
    void SetPll1NclkMux(std::uint32_t value);
    void SetPll2NclkMux(std::uint32_t value);
    void SetFeedbackMux(std::uint32_t value);
    void SetFeedbackMuxEnable(std::uint32_t value);
    void SetPll1PowerDown(bool on);
    void SetVcoPowerDown(bool vco, bool regulator);
    void SetOscinPowerDown(bool on);
    void PowerDownPllAndVco(bool on);
    void SetPowerDownBit(int bit, bool on);
    void SetHoldoverEnable(bool on);
    void SetHoldoverHitlessSwitch(bool on);
    void SetPll2ReferenceDoubler(bool on);
    void SetPll2CrystalEnable(bool on);
    void SetOscinFrequencyRange(double mhz);
    void SetClkinR(std::int32_t input, std::uint32_t r);
    std::uint32_t ClkinR(std::int32_t input) const;
    void SetAllClkinR(std::uint32_t r);
    void SetPll1N(std::uint32_t n);
    std::uint32_t Pll1N() const;
    void SetPll2R(std::uint32_t r);
    std::uint32_t Pll2R() const;
    void SetPll2N(std::uint32_t n);
    std::uint32_t Pll2N() const;
    void SetPll2NCal(std::uint32_t n);
    std::uint32_t Pll2NCal() const;
    void SetPll2Prescaler(std::uint32_t p);
    std::uint32_t Pll2Prescaler() const;
    void SetVco1Divider(std::uint32_t divider);
    void SetPll1ChargePumpCurrent(std::uint32_t microamperes);
    void SetPll1WindowSize(double pdf1);
    void SetPll1DldCount(std::uint32_t count);
    void SetPll2WindowField();
    void SetPll1LockDetectMux(std::uint32_t value);
    void SetPll1LockDetectType(std::uint32_t value);
    void SetPll2LockDetectMux(std::uint32_t value);
    void SetPll2LockDetectType(std::uint32_t value);
    void SetDynamicDigitalDelayEnables(std::uint32_t bits);

    // Outputs.
    void SetOutputFormat(unsigned output, std::uint32_t format, bool remember, bool write);
    void EnableOutput(unsigned output, bool enable, bool write);
    void SetOutputPolarity(unsigned output, bool on);
    void SetOutputPairPowerDown(unsigned pair, bool on);
    void SetOutputDriveLevel(unsigned pair, bool on);
    void SetInputDriveLevel(unsigned pair, bool on);
    void SetDigitalDelayCounts(unsigned pair, std::uint32_t high, std::uint32_t low);
    void SetDeviceClockDivider(unsigned output, std::uint32_t divider);
    std::uint32_t DeviceClockDivider(unsigned output) const;
    void SetDeviceClockMux(unsigned output, std::uint32_t value);
    void SetAnalogDelay(unsigned output, std::uint32_t delay, bool write);
    void SetAnalogDelayMux(unsigned output, bool on);
    void SetHalfStep(unsigned output, bool on);
    void SetDigitalDelayPowerDown(unsigned output, bool on);
    void SetHalfStepPowerDown(unsigned output, bool on);
    void SetAnalogDelayGlitchlessPowerDown(unsigned output, bool on);
    void SetAnalogDelayPowerDown(unsigned output, bool on);
    bool IsAnalogDelayPoweredDown(unsigned output) const;
    void SetSysrefOutputMux(unsigned output, bool on);
    bool SysrefOutputMux(unsigned output) const;
    void SetSysrefDigitalDelayCode(unsigned output, std::uint32_t cycles);
    void SetSysrefAnalogDelayEnable(unsigned output, bool on);
    void SetSysrefAnalogDelay(unsigned output, std::uint32_t value);
    void SetSysrefDisableMode(unsigned output, std::uint32_t mode);
    void SetSysrefOutputPowerDown(unsigned output, bool on, bool write);
    void SetSysrefPowerDownIfOdd(unsigned output, bool on, bool write);
    void DisableSysrefOutput(unsigned output);
    void EnableSysrefOutput(unsigned output);

    // SYSREF and SYNC.
    void SetSysrefDivider(std::uint32_t divider);
    std::uint32_t SysrefDivider() const;
    void SetSysrefDigitalDelay(std::uint32_t value);
    void SetSysrefMux(std::uint32_t value, bool write);
    void SetSysrefClkin0Mux(bool on, bool write);
    void SetSysrefPulseCount(std::uint32_t code, bool write);
    void SetSysrefPulseCount(std::uint32_t code) { SetSysrefPulseCount(code, true); }
    void SetSysrefGlobalPowerDown(bool on, bool write);
    void SetSysrefPowerDown(bool on, bool write);
    void SetSysrefDelayPowerDown(bool on, bool write);
    void SetSysrefPulserPowerDown(bool on, bool write);
    void SetSysrefClear(bool on, bool write);
    void SetSyncPolarity(bool on, bool write);
    void SetSyncEnable(bool on, bool write);
    void SetSyncOneShot(bool on);
    void SetSyncPll2Dld(bool on);
    void SetSyncPll1Dld(bool on);
    void SetSyncMode(std::uint32_t value, bool write);
    void SetSyncDisable(int bit, bool on, bool write);
    void SetSyncDisableSysref(bool on, bool write);
    void EnablePulsorMode();
    void ExitPulsorMode();
    void PulsorSync();
    void SystemRefSync();
    void TriggerSyncSetup();

    // Value tables.
    bool IsValidPrescaler(std::uint32_t p) const;
    std::uint32_t PrescalerCode(std::uint32_t p) const;
    std::uint32_t PrescalerOfCode(std::uint32_t code) const;
    bool IsValidDividerValue(std::uint32_t value) const;
    std::uint32_t DividerCode(std::uint32_t value) const;
    std::uint32_t DividerOfCode(std::uint32_t code) const;
    bool IsValidVco1Divider(std::uint32_t divider) const;
    std::uint32_t Vco1DividerCode(std::uint32_t divider) const;
    static bool IsValidDeviceClockDivider(std::uint32_t d) { return d >= 1 && d <= 32; }
    static std::uint32_t DeviceClockDividerCode(std::uint32_t d);
    static std::uint32_t DeviceClockDividerOfCode(std::uint32_t code);
    static bool IsValidSysrefDivider(std::uint32_t d) { return d >= 8 && d <= 8191; }
    static std::uint32_t ClampSysrefDivider(std::uint32_t d);
    static std::uint32_t DigitalDelayCountCode(std::uint32_t count);
    static std::uint32_t SysrefDigitalDelayCode(std::uint32_t cycles);

    // State.
    std::uint32_t ChipVariant() const { return m_chipVariant; }
    std::int32_t SelectedReference() const { return m_selectedReference; }
    std::int32_t OperatingMode() const { return m_operatingMode; }
    std::int32_t SyncRouting() const { return m_syncRouting; }
    // Seen by the next TriggerSyncSetup (1 sync routed to the logic, 2 low-latency sync).
    void SetSyncRouting(std::int32_t mode) { m_syncRouting = mode; }
    // Set by each output synchronisation; a board's calibration after it may clear it, and a
    // soft reset of the chip clears it.
    bool Synced() const { return m_synced; }
    void SetSynced(bool ok) { m_synced = ok; }
    double StoredReferenceFrequency() const { return m_referenceFrequency; }
    double StoredVcxoFrequency() const { return m_vcxoFrequency; }
    double StoredTargetPdf2() const { return m_targetPdf2; }
    double VcoFrequency() const { return m_vcoFrequency; }
    double SysrefFrequency() const { return m_sysrefFrequency; }
    bool HasExternalVcxo() const { return m_hasExternalVcxo; }

    TuningEventHandler<Lmk04820PllTuningEvent> PllTuningHandler;
    // Set by the board and its owner.
    std::int32_t ExternalClockModeFlag = 0;
    std::int32_t SysrefMode = 0;
    bool FeedbackAdjust = false;
    std::int32_t FeedbackMux = 1;
    std::array<float, Layout::Outputs> MaxOutputFrequency;
    std::array<std::int32_t, Layout::Outputs> SyncSwitched{};
    std::array<std::int32_t, Layout::Outputs> FollowsPair{};

private:
    friend class InternalVcxo;
    friend class InternalVcxo_04821;

    void BuildValueTables();
    // Soft reset, read-back and the settings Initialize starts from; false, with every output
    // at 0 Hz, when the chip could not be read.
    bool PrepareImage();
    // The chip-enable word with the chip disabled; false, with a line, when it was not written.
    bool WriteDisable();
    // Every output at 0 Hz and no synchronisation while the image holds the chip disabled.
    void ReportDisabledChip();
    // The image may be written; otherwise false, with a line about `what` unless a write not
    // taken was said already.
    bool Programmable(const std::string& what);
    // Writes a word of the plan; a word not taken leaves the chip unprogrammed (false).
    bool Program(std::uint32_t address, std::uint32_t value);
    void Unprogrammed();
    bool WaitForBit(int bit);
    void SetBit(std::uint32_t address, int bit, bool on);
    void SetField(std::uint32_t address, int shift, int width, std::uint32_t value);
    std::uint32_t Field(std::uint32_t address, int shift, int width) const;
    void SetField(std::uint32_t address, BitField field, std::uint32_t value)
    {
        SetField(address, field.shift, field.width, value);
    }
    std::uint32_t Field(std::uint32_t address, BitField field) const
    {
        return Field(address, field.shift, field.width);
    }
    void WriteIf(std::uint32_t address, bool write);
    // A value split over a top field and whole lower words (see the setters).
    void SetSplit(std::uint32_t top, int topWidth, int words, std::uint32_t value, int width);
    std::uint32_t Split(std::uint32_t top, int words) const;
    void SetSplit(const Layout::SplitCounter& counter, std::uint32_t value)
    {
        SetSplit(counter.top, counter.topWidth, counter.words, value, counter.Width());
    }
    std::uint32_t Split(const Layout::SplitCounter& counter) const
    {
        return Split(counter.top, counter.words);
    }
    void LogPlanValues(std::uint32_t r0, std::uint32_t r1, std::uint32_t r2in, std::uint32_t n1,
                       std::uint32_t r2, std::uint32_t n2, std::uint32_t n2Cal, std::uint32_t p,
                       std::uint32_t od, std::uint32_t fbod);
    std::uint32_t SelectedR(std::uint32_t r0, std::uint32_t r1, std::uint32_t r2in) const;

    std::uint32_t m_chipVariant = 1;
    std::int32_t m_selectedReference = 0;
    std::int32_t m_operatingMode;
    std::int32_t m_syncRouting;
    bool m_synced = false;
    std::vector<std::uint32_t> m_image;
    bool m_imageRead = false;
    bool m_writeFailed = false; // a write of the image was not taken since the chip was last read
    std::array<std::int32_t, Layout::Outputs> m_rememberedFormat{};
    double m_referenceFrequency = 0.0;
    double m_vcxoFrequency = 0.0;
    double m_targetPdf2 = 0.0;
    std::array<std::uint32_t, 3> m_savedPulser{};
    InternalVcxo m_vco{*this};
    InternalVcxo_04821 m_vco04821{*this};
    IVcxoControl* m_externalVcxo = nullptr;
    bool m_hasExternalVcxo = false;
    PllControlRegister m_pllControl;
    SpiControlRegister m_spiControl;
    SpiStatusRegister m_spiStatus;
    bool m_enabled = false;
    double m_vcoFrequency = 0.0;
    double m_sysrefFrequency = 0.0;
    std::vector<std::uint32_t> m_prescalers;
    std::map<std::uint32_t, std::uint32_t> m_prescalerCodes;
    std::map<std::uint32_t, std::uint32_t> m_codePrescalers;
    std::map<std::uint32_t, std::uint32_t> m_dividerCodes;
    std::map<std::uint32_t, std::uint32_t> m_codeDividers;
    std::map<std::uint32_t, std::uint32_t> m_vco1DividerCodes;
    std::vector<std::uint32_t> m_vco1Dividers;
    std::vector<std::uint32_t> m_vco1DividersDescending;
};

} // namespace Corvane

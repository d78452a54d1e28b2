#pragma once

#include "clocks/ClockBase.h"
#include "clocks/TimebaseDevice.h"
#include "clocks/TuningEvent.h"
#include "clocks/ad951x/Ad9516Layout.h"
#include "support/EventHandler.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Corvane {

// Chip access of an AD951x timebase: register writes and reads over a serial engine of the
// board logic, the chip's reset line, a few control lines and the lock status.
class IAd951x_Tb_Hdw
{
public:
    virtual ~IAd951x_Tb_Hdw() = default;
    virtual void SetControlFlag(bool on) = 0;
    virtual void SetReferenceSelect(bool on) = 0;
    virtual void SetClockModeSelect(bool) {}
    virtual bool IsLocked() = 0;
    virtual void ResetPulse() = 0;
    virtual void WriteRegister(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t ReadRegister(std::uint16_t address) = 0;
    // false when the chip did not take the write. A back-end whose writes cannot fail makes it.
    [[nodiscard]] virtual bool TryWriteRegister(std::uint16_t address, std::uint8_t value)
    {
        WriteRegister(address, value);
        return true;
    }
    // false when the read did not complete; `value` is then left as it was. A back-end whose
    // reads cannot fail takes ReadRegister's value.
    [[nodiscard]] virtual bool TryReadRegister(std::uint16_t address, std::uint8_t& value)
    {
        value = ReadRegister(address);
        return true;
    }
    virtual void ExtraControl() {}
    virtual bool ExtraStatus() { return false; }
};

class Ad951x_Base_Tb;

// Raised in the middle of a plan with the counters about to be written; a listener may change
// them through the references.
class Ad951xPllTuningEvent : public Tether::Event
{
public:
    Ad951xPllTuningEvent(Ad951x_Base_Tb* sender, std::uint32_t& r, std::uint32_t& p,
                         std::uint32_t& b, std::uint32_t& a)
        : Sender(sender), R(r), P(p), B(b), A(a)
    {
    }

    Ad951x_Base_Tb* Sender;
    std::uint32_t& R;
    std::uint32_t& P;
    std::uint32_t& B;
    std::uint32_t& A;
};

// An AD951x clock chip (PLL, VCO, VCO divider, channel dividers, LVPECL and LVDS/CMOS drivers)
// as a PLL timebase. Plans the VCO frequency, R, N = P·B + A and one channel divider per
// output and writes the chip through its back-end, which it owns.
class Ad951x_Base_Tb : public PllTimebaseDevice
{
public:
    // The chip registers by name; the numbers live in the layout.
    enum Registers : std::uint16_t {
        SerialPortConfig = Ad9516Layout::SerialPortConfig,
        PartId = Ad9516Layout::PartId,
        ChargePump = Ad9516Layout::ChargePump,
        RLow = Ad9516Layout::RLow,
        RHigh = Ad9516Layout::RHigh,
        ACounter = Ad9516Layout::ACounter,
        BLow = Ad9516Layout::BLow,
        BHigh = Ad9516Layout::BHigh,
        Prescaler = Ad9516Layout::Prescaler,
        StatusPin = Ad9516Layout::StatusPin,
        VcoCalibration = Ad9516Layout::VcoCalibration,
        ReferenceControl = Ad9516Layout::ReferenceControl,
        LvpeclDriver = Ad9516Layout::LvpeclDriver,
        LvdsDriver = Ad9516Layout::LvdsDriver,
        LvpeclDivider = Ad9516Layout::LvpeclDivider,
        LvdsDivider = Ad9516Layout::LvdsDivider,
        VcoDivider = Ad9516Layout::VcoDivider,
        InputPath = Ad9516Layout::InputPath,
        UpdateAll = Ad9516Layout::UpdateAll,
    };
    // Outputs above this run through a divider on the clock-distribution side.
    static constexpr double MaxDistributionFrequency = 1.6e9;
    static constexpr double FrequencyTolerance = 1e-5;
    static constexpr std::uint32_t MaxB = Ad9516Layout::MaxB;

    Ad951x_Base_Tb(IAd951x_Tb_Hdw* hardware, unsigned lvpeclOutputs, unsigned lvdsOutputs);
    ~Ad951x_Base_Tb() override;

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

    virtual void SetPfdFrequency(double) {}
    // The rates the active output may run at: above `above` and at most `atMost` (a sampling
    // mode of the board the chip clocks). A rate outside is planned at the nearest within; with
    // none within, as without the window.
    void SetRateWindow(double above, double atMost);
    // The rate the active output makes when the next plan asks it `rate`, planned without a
    // write; 0 while the reference runs at 0 Hz.
    double PlannedRate(double rate);
    virtual void ResetChip();
    virtual void LoadPartIds() = 0;
    virtual void LoadOutputNumbers() = 0;
    virtual void ConfigureOutputs() = 0;
    virtual void BeforeReapply() = 0;
    virtual double PfdFrequency() = 0;
    virtual void SetLvpeclLevel(unsigned output, unsigned level);
    virtual void SetLvdsCurrent(unsigned output, unsigned value);
    virtual void WriteVcoDivider(std::uint32_t divider);

    bool IsLocked();
    void SetControlFlag(bool on) { m_controlFlag = on ? 1 : 0; }
    bool ControlFlag() const { return m_controlFlag != 0; }
    void SelectReferenceSource(std::int32_t source);
    void SetClockInputPath(bool pllMode);
    void WriteChipRegister(std::uint16_t address, std::uint8_t value);
    std::uint8_t ReadChipRegister(std::uint16_t address);
    // Takes ownership; null changes nothing.
    void SetVcxoControl(IVcxoControl* control);
    IVcxoControl& VcoRange() { return *m_vcoRange; }
    void SetVcoMaximum(double hz);
    double VcoMaximum();
    void SetMinimumOutputFrequency(double hz);
    double MinimumOutputFrequency();
    static std::uint32_t MaximumChannelDivider() { return 32; }
    void SetPfdPolarity(bool on) { m_pfdPolarity = on; }
    bool PfdPolarity() const { return m_pfdPolarity; }
    void SetDutyCycle(unsigned output, float duty);
    void SetUseVco(bool on);
    bool UseVco() const { return m_useVco; }
    void SetLvdsCmosSelect(unsigned output, bool cmos);
    bool IsLegalDivider(std::uint32_t divider) const;
    bool IsLegalVcoDivider(std::uint32_t divider) const;
    std::uint32_t NextDividerAbove(float x) const;
    std::uint32_t NextDividerBelow(float x) const;
    void NearestLegalDividers(float x, std::uint32_t& lower, std::uint32_t& upper) const;
    std::uint32_t ChipOutputNumber(unsigned output) const;
    static std::uint32_t DividerCycleCode(std::uint32_t divider, float duty);
    static std::uint32_t PrescalerCode(std::uint32_t p);
    // P, B and A for N at the VCO frequency `hz`.
    static void ComputePrescaler(std::uint32_t n, double hz, std::uint32_t& p, std::uint32_t& b,
                                 std::uint32_t& a, TraceLog* log = nullptr);

    void WriteSerialPortConfig();
    void UpdateRegisters();
    void CalibrateVco();
    void WriteRDivider(std::uint32_t r);
    void WritePrescaler(std::uint32_t p, std::uint32_t b);
    void WriteACounter(std::uint32_t a);
    void WriteBCounter(std::uint32_t b);
    void WriteChargePump();

    // The plan's results.
    double VcoFrequency() const { return m_vcoFrequency; }
    std::uint32_t VcoDividerValue() const { return m_vcoDivider; }
    bool MasterPassthrough() const { return m_masterPassthrough; }
    std::uint32_t MasterDivider() const { return m_masterDivider; }
    std::uint32_t R() const { return m_r; }
    std::uint32_t N() const { return m_n; }
    std::uint32_t P() const { return m_p; }
    std::uint32_t B() const { return m_b; }
    std::uint32_t A() const { return m_a; }
    bool Passthrough(unsigned output) const;
    // False from a write not taken until the next Initialize.
    bool Programmed() const { return !m_writeFailed; }
    const std::vector<std::uint32_t>& PartIds() const { return m_partIds; }

    TuningEventHandler<Ad951xPllTuningEvent> PllTuningHandler;
    std::int32_t ReferenceSelect = 1;
    std::int32_t ClockModeSelect = 1;

protected:
    IAd951x_Tb_Hdw& Hardware() { return *m_hardware; }
    unsigned LvpeclCount() const { return m_lvpeclCount; }
    unsigned LvdsCount() const { return m_lvdsCount; }

    std::vector<std::uint32_t> m_partIds;
    std::vector<std::uint32_t> m_outputNumbers;

private:
    struct LvpeclRecord
    {
        std::uint32_t driver = 0;
        std::uint32_t dividerControl = 0;
        float duty = 0.0f;
    };
    struct LvdsRecord
    {
        std::uint32_t driver = 0;
        std::uint32_t cycle = 0;
        std::uint32_t cycle2 = 0;
        std::uint32_t bypass = 0;
        std::uint32_t dutyControl = 0;
        float duty = 0.0f;
    };

    void BuildDividerTables();
    void LoadDefaults();
    void ChooseVcoFrequency();
    // The VCO frequency, VCO divider and master divider for the active output at `rate`; false
    // when no divider pair makes it within the rate window and the nearest is planned instead.
    bool ChooseVcoPlan(double rate);
    // For a rate no divider pair reaches: the plan whose active output comes nearest to `rate`
    // (VCO within its range, distribution within its limit, output within the rate window);
    // returns the rate it makes and scales the other outputs' requests by made over asked.
    double ChooseNearestPlan(double rate);
    bool InRateWindow(double rate) const { return rate > m_rateAbove && rate <= m_rateAtMost; }
    // The VCO's step: the phase-detector frequency R makes of the reference; 0 without a plan.
    double VcoStep();
    // What divides the VCO down to the active output in the plan.
    double ActiveDivision() const;
    // N for the planned VCO frequency at R `r`, one phase-detector step in when that puts the
    // active output outside the rate window.
    double WindowedN(double reference, std::uint32_t r) const;
    void ChooseVcoDivider();
    // R and N for the reference; false when they make no plan (R or N of 0).
    bool ComputeRN(double reference);
    void ChooseMasterDivider();
    // The VCO divider and master divider that divide the external clock to `rate`.
    void PlanMasterDivider(double rate);
    void PlanOutputDividers();
    void SetPassthrough(unsigned output, bool on);
    void WriteLvpeclDivider(unsigned output, std::uint32_t divider);
    void WriteLvdsDivider(unsigned index, std::uint32_t divider);
    void LogCounters();
    double ReferenceFrequency();
    // A write not taken ends the sequence: the chip counts as unprogrammed (every output 0 Hz),
    // says so once and takes no write until it is programmed whole again.
    void Write(std::uint16_t address, std::uint32_t value);

    std::unique_ptr<IAd951x_Tb_Hdw> m_hardware;
    bool m_writeFailed = false;
    std::unique_ptr<IVcxoControl> m_vcoRange;
    unsigned m_lvpeclCount;
    unsigned m_lvdsCount;
    unsigned m_outputCount;
    std::int32_t m_controlFlag = 0;
    bool m_useVco = true;
    bool m_masterPassthrough = false;
    std::uint32_t m_masterDivider = 0;
    bool m_pfdPolarity = false;
    std::uint32_t m_chargePumpCurrent = 0;
    std::uint32_t m_chargePumpMode = 0;
    std::uint8_t m_pllPowerDown = 0;
    std::vector<LvpeclRecord> m_lvpecl;
    std::vector<LvdsRecord> m_lvds;
    double m_vcoFrequency = 0.0;
    std::uint32_t m_vcoDivider = 0;
    // Made over asked rate of the active output; the other outputs keep their ratio to it.
    double m_rateScale = 1.0;
    double m_rateAbove = 0.0;
    double m_rateAtMost = std::numeric_limits<double>::infinity();
    std::vector<std::uint32_t> m_channelDividers;
    std::set<std::uint32_t> m_legalDividers;
    std::vector<std::uint32_t> m_vcoDividerCandidates;
    std::vector<std::uint32_t> m_vcoModeDividers;
    std::vector<std::uint32_t> m_clockInputDividers;
    std::map<std::uint32_t, std::uint32_t> m_vcoDividerCodes;
    std::vector<bool> m_passthrough;
    std::uint32_t m_r = 0;
    std::uint32_t m_n = 0;
    std::uint32_t m_p = 0;
    std::uint32_t m_b = 0;
    std::uint32_t m_a = 0;

private:
    // The planned values a refused plan puts back.
    struct PlanState
    {
        std::uint32_t r, n, p, b, a;
        double vcoFrequency;
        std::uint32_t vcoDivider;
        std::uint32_t masterDivider;
        bool masterPassthrough;
        double rateScale;
    };
    PlanState SavePlan() const;
    void RestorePlan(const PlanState& state);
};

// Six LVPECL outputs.
class Ad9516_Tb : public Ad951x_Base_Tb
{
public:
    explicit Ad9516_Tb(IAd951x_Tb_Hdw* hardware)
        : Ad951x_Base_Tb(hardware, Ad9516Layout::LvpeclOutputs, 0)
    {
    }
    void LoadPartIds() override
    {
        m_partIds.assign(std::begin(Ad9516Layout::PartIds), std::end(Ad9516Layout::PartIds));
    }
    void LoadOutputNumbers() override { m_outputNumbers = {0, 1, 2, 3, 4, 5}; }
};

// Four LVPECL and four LVDS/CMOS outputs.
class Ad9517_Tb : public Ad951x_Base_Tb
{
public:
    explicit Ad9517_Tb(IAd951x_Tb_Hdw* hardware)
        : Ad951x_Base_Tb(hardware, Ad9516Layout::Ad9517LvpeclOutputs,
                         Ad9516Layout::Ad9517LvdsOutputs)
    {
    }
    void LoadPartIds() override
    {
        m_partIds.assign(std::begin(Ad9516Layout::Ad9517PartIds),
                         std::end(Ad9516Layout::Ad9517PartIds));
    }
    void LoadOutputNumbers() override { m_outputNumbers = {0, 1, 4, 5}; }
};

} // namespace Corvane

#pragma once

#include "clocks/ClockBase.h"
#include "clocks/TimebaseDevice.h"
#include "clocks/TuningEvent.h"
#include "clocks/ad9510/Ad9510Layout.h"
#include "device/AddressingSpace.h"
#include "device/Register.h"
#include "support/EventHandler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Corvane {

// Raised with the counters about to be written; a listener may change them.
class Ad9510Tb_PllTuningEvent : public Tether::Event
{
public:
    Ad9510Tb_PllTuningEvent(std::uint32_t& r, std::uint32_t& pBits, std::uint32_t& b,
                            std::uint32_t& a, std::uint32_t& outputDivider)
        : R(r), PBits(pBits), B(b), A(a), OutputDivider(outputDivider)
    {
    }

    std::uint32_t& R;
    std::uint32_t& PBits;
    std::uint32_t& B;
    std::uint32_t& A;
    std::uint32_t& OutputDivider;
};

// Searches R, P, B, A, the active output's divider, a post divider and a decimation factor
// for a target frequency, within the range of an external VCXO.
struct Ad9510PllPlanner
{
    explicit Ad9510PllPlanner(IVcxoControl* vcxo);

    void BuildDividerList(std::vector<std::int32_t>& list) const;
    void BuildPostDividerList();
    void SetPostDividerEnabled(bool on);
    void SetAllowOddDividers(bool on);
    // Frequency mode: the VCXO locked to the reference. True when the target was in range
    // and a candidate was taken.
    bool Calculate();
    // Divider mode: the reference field holds the clock to divide.
    bool CalculateDividerMode();
    static void ComputePrescaler(std::int32_t n, std::int32_t& p, std::int32_t& pBits,
                                 std::int32_t& b, std::int32_t& a, double hz);

    // The R counter has 14 bits.
    static constexpr double MaxR = Ad9510Layout::MaxR;

    std::int32_t P = 0;
    std::int32_t PBits = 0;
    std::int32_t B = 0;
    std::int32_t A = 0;
    std::int32_t R = 0;
    std::int32_t OutputDivider = 0;
    std::int32_t PostDivider = 0;
    std::int32_t Decimation = 0;
    double Target = 0.0;
    std::int32_t FixedDivide = 1;
    double MinimumOutput = 0.0;
    double MaximumOutput = 0.0;
    double Reference = 1e8;
    double PfdTarget = 1e5;
    double PfdTolerance = 2.0; // percent
    bool PostDividersOn = false;
    std::int32_t PostDividerStyle = 0;
    double ActualPfdRate = 0.0;
    double DecimatedRate = 0.0;
    double OutputDividerRate = 0.0;
    double PostDividerRate = 0.0;
    double VcoFrequency = 0.0;
    bool AllowOddDividers = false;
    bool AllowDecimation = false;
    bool LimitMasterPll = false;
    double MasterPll_MaxOutput = 0.0;
    IVcxoControl* Vcxo;
    std::vector<std::int32_t> OutputDividers;
    std::vector<std::int32_t> PostDividers{1};
    std::vector<std::int32_t> PrescalerTable{std::begin(Ad9510Layout::PrescalerOfCode),
                                             std::end(Ad9510Layout::PrescalerOfCode)};

private:
    // Decimation and clamping of the target; true when it was in range.
    bool PrepareTarget(double& t);
    void FinishRates(double clock);
};

// A PLL timebase whose chip registers can be reached one at a time.
class SerialPllTimebaseDevice : public PllTimebaseDevice
{
public:
    using PllTimebaseDevice::PllTimebaseDevice;
    virtual void WriteRegister(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t ReadRegister(std::uint16_t address) = 0;
};

// An AD9510 clock chip (PLL locking an external VCXO, eight channel dividers, LVPECL outputs
// 0-3, LVDS/CMOS outputs 4-7) reached through a PLL word and a serial-engine word of the board
// logic. The board class supplies the output assignment and three hooks.
class Ad9510_Tb : public SerialPllTimebaseDevice
{
public:
    struct RegisterIndexes
    {
        std::int32_t pll;    // control on write, status on read
        std::int32_t serial; // serial-engine control on write, status on read
    };

    class PllControlRegister : public ShadowRegister
    {
    public:
        PllControlRegister(IAddressingSpace& space, std::uint32_t index)
            : ShadowRegister("Ad9510_Tb::PllControlRegister", space, index, 0)
        {
        }
        static constexpr int ReferenceSelectBit = Ad9510Layout::ReferenceSelectBit;
        static constexpr int ExternalClockSelectBit = Ad9510Layout::ExternalClockSelectBit;
    };
    class PllStatusRegister : public Register
    {
    public:
        PllStatusRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("Ad9510_Tb::PllStatusRegister", space, index)
        {
        }
        static constexpr int LockedBit = Ad9510Layout::LockedBit;
        static constexpr int ReadyBit = Ad9510Layout::ReadyBit;
        static constexpr int ValidBit = Ad9510Layout::ValidBit;
    };
    class SpiControlRegister : public CachedShadowRegister
    {
    public:
        SpiControlRegister(IAddressingSpace& space, std::uint32_t index)
            : CachedShadowRegister("Ad9510_Tb::SpiControlRegister", space, index, 0)
        {
        }
        static constexpr int ChipSelectBit = Ad9510Layout::ChipSelectBit;
        static constexpr int ReadBit = Ad9510Layout::ReadBit;
        static constexpr int DataShift = Ad9510Layout::SpiWriteData.shift;
    };
    class SpiStatusRegister : public Register
    {
    public:
        SpiStatusRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("Ad9510_Tb::SpiStatusRegister", space, index)
        {
        }
        static constexpr int ReadDataShift = Ad9510Layout::SpiReadData.shift;
    };

    // The chip registers by name; the numbers live in the layout.
    enum ChipRegisters : std::uint16_t {
        SerialConfig = Ad9510Layout::SerialConfig,
        ACounter = Ad9510Layout::ACounter,
        BHigh = Ad9510Layout::BHigh,
        BLow = Ad9510Layout::BLow,
        PfdControl = Ad9510Layout::PfdControl,
        ChargePump = Ad9510Layout::ChargePump,
        Prescaler = Ad9510Layout::Prescaler,
        RHigh = Ad9510Layout::RHigh,
        RLow = Ad9510Layout::RLow,
        Antibacklash = Ad9510Layout::Antibacklash,
        LvpeclDriver = Ad9510Layout::LvpeclDriver,
        LvdsDriver = Ad9510Layout::LvdsDriver,
        ClockSelect = Ad9510Layout::ClockSelect,
        DividerBase = Ad9510Layout::DividerBase,
        SyncControl = Ad9510Layout::SyncControl,
        UpdateRegisters = Ad9510Layout::UpdateRegisters,
    };
    static constexpr int ReadyPolls = 10;
    static constexpr double IntegerTolerance = 1e-5;

    Ad9510_Tb(IAddressingSpace& space, const RegisterIndexes& indexes, std::int32_t chipNumber);
    ~Ad9510_Tb() override;

    virtual double PfdFrequency() = 0;
    void WriteRegister(std::uint16_t address, std::uint8_t value) override;
    // False, said once, when the engine did not finish the write within its wait; the chip then
    // counts as unprogrammed (every output 0 Hz) and takes no write until the next Initialize or
    // Reapply.
    [[nodiscard]] bool TryWriteRegister(std::uint16_t address, std::uint8_t value);
    bool Programmed() const { return !m_writeFailed; }
    // 0, with a line, when the engine did not complete the read.
    std::uint8_t ReadRegister(std::uint16_t address) override;
    virtual void ConfigureOutputs() = 0;
    virtual void BeforeReapply() = 0;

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

    void SetReferenceSource(std::int32_t source);
    void SetExternalClockSelect(std::int32_t selection);
    void StoreExternalClockSelect(std::int32_t selection);
    std::int32_t ExternalClockSelect() const { return m_externalClockSelect; }
    void WriteClockSelect(std::int32_t mode);
    bool IsLocked();
    std::int32_t Decimation() const { return m_planner.Decimation; }
    static std::uint32_t MaximumChannelDivider() { return 32; }
    void SetPfdPolarity(bool on) { m_pll.pfdPolarity = on; }
    bool PfdPolarity() const { return m_pll.pfdPolarity; }
    // 0-7; wider values are clamped.
    void SetChargePumpCurrent(std::int32_t value);
    std::int32_t ChargePumpCurrent() const { return m_pll.chargePumpCurrent; }
    // Takes ownership; null changes nothing.
    void SetVcxoControl(IVcxoControl* control);
    void SetLvpeclLevel(unsigned output, std::uint32_t level);
    void SetLvdsCurrent(unsigned output, std::uint32_t value);
    void SetLvdsCmosSelect(unsigned output, bool cmos);
    void LoadOutputDefaults();
    void SoftReset();
    void SyncOutputs();
    void WriteRDivider(std::uint32_t r);
    void WritePrescaler(std::uint32_t p, std::uint32_t b);
    void WriteACounter(std::uint32_t a);
    void WriteBCounter(std::uint32_t b);
    void WriteChargePumpMode();
    void WriteChargePumpCurrent();
    void WriteAntibacklash();
    bool IsLegalDivider(std::uint32_t divider) const;
    void NearestLegalDividers(float x, std::uint32_t& lower, std::uint32_t& upper) const;
    std::uint32_t NextDividerAbove(float x) const;
    std::uint32_t NextDividerBelow(float x) const;
    void PlanOutputDividers(double clock, std::uint32_t outputDivider);
    static std::uint16_t DividerRegister(unsigned output, std::uint16_t offset);
    static std::uint16_t LvdsDriverRegister(unsigned output);
    static std::uint32_t DividerCycleCode(std::uint32_t divider);
    static std::uint32_t DividerBypassCode(std::uint32_t divider);
    static std::uint32_t PrescalerCode(std::uint32_t p);
    std::uint32_t PrescalerOfBits(std::uint32_t bits) const;

    Ad9510PllPlanner& Planner() { return m_planner; }
    double VcoFrequency() const { return m_pll.vcoFrequency; }
    double ActualPfdRate() const { return m_pll.actualPfdRate; }
    std::int32_t ChipNumber() const { return m_chipNumber; }

    TuningEventHandler<Ad9510Tb_PllTuningEvent> PllTuningHandler;
    std::int32_t ReferenceSourceSetting = 1;
    std::int32_t ClockMode = 1;

private:
    struct PllSettings
    {
        std::int32_t chargePumpCurrent = 0;
        bool pfdPolarity = true;
        std::int32_t statusPin = 1;
        std::int32_t chargePumpMode = 3;
        std::int32_t antibacklash = 0;
        bool flag5 = false;
        bool flag6 = false;
        double pfdRate = 0.0;
        double actualPfdRate = 0.0;
        double vcoFrequency = 0.0;
        double outputDividerRate = 0.0;
        double postDividerRate = 0.0;
        std::array<std::uint32_t, Ad9510Layout::LvpeclOutputs> lvpecl{};
        std::array<std::uint32_t, Ad9510Layout::LvdsOutputs> lvds{};
    };

    // True when the status bit rose within the bounded wait.
    bool WaitForStatus(int bit);
    void LoadCommand(std::uint16_t address, bool read, std::uint8_t value);
    void TraceControlAndStatus();
    void WriteChipSettings();
    void Unprogrammed();

    std::array<float, Ad9510Layout::Outputs> m_outputMaxima;
    std::unique_ptr<IVcxoControl> m_vcxo;
    Ad9510PllPlanner m_planner;
    std::int32_t m_chipNumber;
    std::int32_t m_externalClockSelect = 0;
    PllSettings m_pll;
    PllControlRegister m_pllControl;
    PllStatusRegister m_pllStatus;
    SpiControlRegister m_spiControl;
    SpiStatusRegister m_spiStatus;
    std::vector<std::uint32_t> m_channelDividers;
    std::set<std::uint32_t> m_legalDividers;
    bool m_writeFailed = false;
};

} // namespace Corvane

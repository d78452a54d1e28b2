#pragma once

#include "clocks/I2CDevice.h"
#include "clocks/Si5338Layout.h"
#include "clocks/TimebaseDevice.h"
#include "support/TraceLog.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Corvane {

class TarvoDeviceMap;

// An I2C clock generator with four inputs, one PLL (feedback multisynth, VCO) and four outputs
// with fractional multisynths. Planning edits an image of the chip's 256 registers; the
// programming sequence writes it. The image starts from what the chip holds: until every
// register was read, nothing is written, and a read that fails writes nothing computed from
// it (the status line says so). A write of the programming sequence that the chip does not
// take ends the sequence: the chip is then not programmed, every output reports 0 Hz and the
// next Initialize or Reapply reads the chip anew. A PLL that does not lock is traced only.
// The board supplies OnInit (its settings, before the first plan) and OnReapply.
class Si5338 : public PllTimebaseDevice
{
public:
    static constexpr unsigned Outputs = Si5338Layout::Outputs;
    static constexpr unsigned FeedbackIndex = 4;
    static constexpr double VcoTarget = 2.6e9;
    static constexpr int LockWaitMs = 25;

    struct Ratio
    {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::uint32_t c = 0;
        bool operator==(const Ratio&) const = default;
    };
    struct Multisynth
    {
        std::uint32_t p1 = 0;
        std::uint32_t p2 = 0;
        std::uint32_t p3 = 0;
        bool operator==(const Multisynth&) const = default;
    };

    explicit Si5338(I2CDevice* device);
    ~Si5338() override;

    // PllTimebaseDevice
    void SetDividerHdw(unsigned output, std::uint32_t divider) override;
    bool IsValidDivider(unsigned output, std::uint32_t divider) override;
    void FindDividers(unsigned output, float ratio, std::uint32_t& lower,
                      std::uint32_t& upper) override;
    void ApplyOutputEnable(unsigned output, bool enabled) override;
    void Initialize() override;
    void Reapply() override;
    void ReapplySteps(TimedSteps& steps) override;
    unsigned AdcOutputIndex() override { return ActiveOutput(); }
    unsigned DacOutputIndex() override { return ActiveOutput(); }
    void FrequencyModeUpdate() override;
    void DividerModeUpdate() override;
    void SetAdcClock(double hz) override;
    void SetDacClock(double) override {}
    virtual void OnInit() = 0;
    virtual void OnReapply() = 0;

    // Chip access. Read gives 0xFF for a read that failed; TryRead says so. TryWrite: false,
    // with a trace line, when the chip did not acknowledge the write.
    int Read(unsigned reg);
    [[nodiscard]] bool TryRead(unsigned reg, std::uint8_t& value);
    void Write(unsigned reg, unsigned value);
    [[nodiscard]] bool TryWrite(unsigned reg, unsigned value);

    // Register image.
    void SetInputConfiguration(int code, float frequency);
    void SetFeedbackInputConfiguration(unsigned code);
    void SelectReferenceSource(unsigned type);
    void SetPfdReferenceSelect(int type);
    void SetFeedbackSelect(bool external, int code);
    void SetInputDivider(unsigned divider);
    void SetFeedbackInputDivider(unsigned divider);
    unsigned InputDivider();
    unsigned FeedbackInputDivider();
    void SetPllEnabled(bool on);
    void SetDriverPowerDown(unsigned output, bool on);
    void SetMultisynthPowerDown(unsigned output, bool on);
    void SetOutputDividerSource(unsigned output, int source);
    void SetDriverSupply(unsigned output, int code);
    void SetDriverFormat(unsigned output, int format, int invert);
    void SetDriverTrim(int output, int trim);
    void SetOutputPhaseControl(unsigned output, int code);
    void SetMultisynth(unsigned index, unsigned p1, unsigned p2, unsigned p3);
    void SetFeedbackMultisynth(unsigned p1, unsigned p2, unsigned p3);
    void SetKPhi(double pfd, double vco);
    void SetLoopBandwidth(double pfd, double vco);
    void SetSlewCal(double vco);
    void SetPiCal();
    void SetAllOutputsEnabled(bool enabled);
    void SetLossOfLockPaused(bool paused);
    void SetFcalOverride(bool enabled);

    // Image to chip; while programming, after a write not taken these write nothing.
    void WriteAllOutputsEnabled(bool enabled);
    void WriteLossOfLockPaused(bool paused);
    void WriteFcalOverride(bool enabled);
    void WriteRegisterMap();
    void SoftReset();
    // false, with the image unchanged, when a register could not be read.
    [[nodiscard]] bool LoadRegisterImage();
    // The last LoadRegisterImage read the whole chip, and no programming since failed a write.
    bool ImageLoaded() const { return m_imageLoaded; }
    // Copies the FCAL results into the override registers; false, writing nothing, when one
    // of them could not be read.
    [[nodiscard]] bool CopyFcalValues();
    void ProgramDevice();
    // ProgramDevice as steps: the register map a few registers a step, then the lock wait.
    // Adds nothing while the image was not loaded from the chip.
    void ProgramSteps(TimedSteps& steps);
    // Registers of the map written by one step of ProgramSteps.
    static constexpr unsigned MapWritesPerStep = 16;

    // Status from the status register; a status read that failed reports no lock and no clock.
    bool IsPllLocked();
    bool IsInputClockPresent();
    bool IsFeedbackClockPresent();
    void CheckPllLockStatus();
    void CheckPllClockIn();

    bool IsValidOutputDivider(unsigned divider) const;
    unsigned NextLargerDivider(unsigned n) const;
    unsigned NextSmallerDivider(unsigned n) const;
    unsigned CodeOfDivider(unsigned divider) const;
    unsigned DividerOfCode(unsigned code) const;
    static Multisynth EncodeMultisynth(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    static double MinVcoFrequency() { return 2.2e9; }
    static double MaxVcoFrequency() { return 2.8e9; }

    std::uint32_t ImageRegister(unsigned reg) const
    {
        return reg < Si5338Layout::Registers ? m_image[reg] : 0;
    }
    // Denominators and rounding flags of output multisynths 0-3 and the feedback (4).
    void SetDenominator(unsigned index, std::uint32_t c);
    std::uint32_t Denominator(unsigned index) const;
    void SetRounding(unsigned index, bool on);
    Ratio MultisynthRatio(unsigned index) const;
    double PfdFrequency() const { return m_pfdFrequency; }
    double VcoFrequency() const { return m_vcoFrequency; }
    int PfdReferenceKind() const { return m_pfdReferenceKind; }

protected:
    I2CDevice* Device() const { return m_device; }

private:
    void BuildDividerTables();
    void SetField(unsigned reg, int shift, int width, std::uint32_t value);
    std::uint32_t Field(unsigned reg, int shift, int width) const;
    void SetField(unsigned reg, BitField field, std::uint32_t value)
    {
        SetField(reg, field.shift, field.width, value);
    }
    std::uint32_t Field(unsigned reg, BitField field) const
    {
        return Field(reg, field.shift, field.width);
    }
    void SetBit(unsigned reg, int bit, bool on);
    void SetMultisynthAt(unsigned base, unsigned p1, unsigned p2, unsigned p3);
    // The ratio of `target` / divisor split for multisynth `index`; false without a plan.
    bool PlanRatio(unsigned index, double ratio, Ratio& out);
    // A multisynth makes ratios from 4 up to what its 18-bit P1 holds; below 4, P1 would be
    // negative.
    static bool MultisynthCanMake(const Ratio& ratio);
    // The status bit, or nullopt when the status register could not be read.
    std::optional<bool> ReadStatusBit(int bit);
    // Loads the image and applies the settings Initialize starts from; false when the load
    // failed (then every output reports 0 Hz).
    bool PrepareImage();
    // Writes one register of the programming sequence; nothing once a write of the sequence
    // was not taken. The first write not taken marks the chip unprogrammed.
    void Program(unsigned reg, unsigned value);
    void Program(unsigned reg) { Program(reg, m_image[reg]); }
    void Unprogrammed();

    I2CDevice* m_device;
    std::array<std::uint32_t, Si5338Layout::Registers> m_image{};
    bool m_imageLoaded = false;
    bool m_programFailed = false; // a write of the running programming sequence was not taken
    std::map<std::uint32_t, std::uint32_t> m_codeOfDivider;
    std::map<std::uint32_t, std::uint32_t> m_dividerOfCode;
    std::vector<std::uint32_t> m_legalDividers;
    double m_pfdFrequency = 0.0;
    double m_vcoFrequency = 0.0;
    std::array<std::uint32_t, 5> m_denominators{100, 100, 100, 100, 100};
    std::array<std::uint8_t, 5> m_rounding{};
    std::array<Ratio, 5> m_ratios{};
    std::int32_t m_pfdReferenceKind = 0;

protected:
    TraceLog m_trace{false, 5};
};

// The driven board's Si5338: outputs 0, 1 and 3 at 100 MHz, output 2 off, the reference on
// input 1 at 10 MHz.
class Tarvo_Sorva_SioPll : public Si5338
{
public:
    static constexpr double BoardFrequency = 100e6;
    static constexpr double ReferenceFrequency = 10e6;

    Tarvo_Sorva_SioPll(TarvoDeviceMap* map, I2CDevice* device);

    void OnInit() override;
    void OnReapply() override {}
    TarvoDeviceMap* DeviceMap() const { return m_map; }
    TraceLog& Trace() { return m_trace; }

private:
    TarvoDeviceMap* m_map;
};

} // namespace Corvane

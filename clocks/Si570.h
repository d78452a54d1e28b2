#pragma once

#include "clocks/ClockBase.h"
#include "clocks/I2CDevice.h"
#include "clocks/Si570Layout.h"
#include "support/TraceLog.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Corvane {

// An I2C-programmable oscillator: output = fxtal × RFREQ / 2^28 / (HSDIV × N1), with the DCO
// (fxtal × RFREQ / 2^28) kept within 4.85-5.67 GHz. Small changes only adjust RFREQ; larger
// ones re-plan the dividers with the DCO frozen. Both start from the dividers read from the
// chip: when that read fails, nothing is written and the frequency stays as it was (a status
// line says so). A change whose write the chip does not take goes no further: the dividers it
// had are written back and the frequency stays as it was; a reset not taken keeps it too.
class Si570 : public ClockBase, public IVcxoControl
{
public:
    using Layout = Si570Layout;
    static constexpr std::uint32_t FirstImageRegister = Layout::FirstImageRegister;
    static constexpr std::uint32_t ControlRegister = Layout::ControlRegister;
    static constexpr std::uint32_t FreezeRegister = Layout::FreezeRegister;
    static constexpr std::uint32_t ResetBit = Layout::ResetBit;
    static constexpr std::uint32_t NewFreqBit = Layout::NewFreqBit;
    static constexpr std::uint32_t RecallBit = Layout::RecallBit;
    static constexpr std::uint32_t FreezeDcoBit = Layout::FreezeDcoBit;
    static constexpr double DcoMinimum = Layout::DcoMinimum;
    static constexpr double DcoMaximum = Layout::DcoMaximum;
    static constexpr double RfreqScale = Layout::RfreqScale;
    // Relative changes below this are made by RFREQ alone.
    static constexpr double QuickUpdateLimit = 0.0035;

    Si570(ISuppliesI2CDeviceRequirements* device, int grade, double startupMHz);
    ~Si570() override;

    void ApplyFrequency(double hz) override;
    double CurrentFrequency() override { return m_current; }
    void SetEnabled(bool) override {}

    virtual void Initialize();
    virtual void Reapply();
    virtual double SetStartupFrequency(double megahertz);

    double MinFrequency() override;
    double MaxFrequency() override;
    bool IsValidFrequency(double hz) override;
    double ClampFrequency(double hz) override;
    void SetVcoFrequency(double hz) override;
    void SetRange(double, double) override {}
    bool LastTuningTaken() override { return !m_lastChangeRefused; }
    // false: every NewFrequency and Recall also resets the chip's registers.
    void SetMode(bool flag) override { m_resetWithNewFrequency = !flag; }

    // Programs the dividers directly; the current frequency stays as it was. A write the chip
    // does not take ends it: the dividers read before are written back and the DCO unfrozen.
    // Refused, with a line, while the frequency in force is not known.
    void WriteRawSettings(std::uint32_t hsdiv, std::uint32_t n1, std::uint64_t rfreq);
    // The frequency in force: the startup one, or the one before when the reset was not taken.
    double ResetChip();
    // The chip runs at a frequency not known here (its startup frequency was never read): it
    // reports 0 Hz and takes no change, neither one computed from a guessed crystal nor raw
    // dividers, until a reset at a known startup frequency.
    void ForgetFrequency();
    bool FrequencyKnown() const override { return m_current > 0.0; }
    // These and WriteImage: false when the chip did not take a write (the image stops there).
    [[nodiscard]] bool NewFrequency();
    [[nodiscard]] bool Recall();
    [[nodiscard]] bool FreezeDco();
    [[nodiscard]] bool UnfreezeDco();
    // false, with the image unchanged, when a register could not be read.
    [[nodiscard]] bool ReadImage();
    [[nodiscard]] bool WriteImage();
    void WriteRegister(std::uint32_t reg, std::uint32_t value);
    // false, with a trace line, when the chip did not acknowledge the write.
    [[nodiscard]] bool TryWriteRegister(std::uint32_t reg, std::uint32_t value);
    std::uint32_t ReadRegister(std::uint32_t reg);
    [[nodiscard]] bool TryReadRegister(std::uint32_t reg, std::uint8_t& value);

    std::uint32_t HsDiv() const;
    void SetHsDiv(std::uint32_t hsdiv);
    std::uint32_t N1() const;
    void SetN1(std::uint32_t n1);
    std::uint64_t Rfreq() const;
    void SetRfreq(std::uint64_t rfreq);

    // The divider pair for `hz`; `hz` becomes the nearest reachable frequency when none
    // reaches it.
    void SearchDividers(double& hz, std::uint32_t& hsdiv, std::uint32_t& n1) const;

    int Grade() const { return m_grade; }
    double StartupFrequencyMHz() const { return m_startupMHz; }
    void SetResendAddress(bool on) { m_resendAddress = on; }
    void SetResetOnInitialize(bool on) { m_resetOnInitialize = on; }
    TraceLog& Log() { return m_log; }

private:
    void QuickUpdate(double hz);
    void FullUpdate(double hz);
    // Keeps the frequency in force after a change that could not be made.
    void RefuseChange(double hz, const char* why);
    using Image = std::array<std::uint32_t, Layout::ImageRegisters>;
    // After a write not taken: writes back the dividers the chip ran before, and unfreezes the
    // DCO when the change may have frozen it (a freeze not taken may have frozen it all the same).
    void RestoreImage(const Image& before, bool unfreeze);
    // RestoreImage, then the frequency in force is kept and the refusal said.
    void UndoChange(const Image& before, bool unfreeze, double hz);
    // Freeze, image, unfreeze, new frequency; false at the first write not taken.
    [[nodiscard]] bool WriteFrozen();
    void LogSettings(const char* frequencyText, double hz);

    int m_grade;
    ISuppliesI2CDeviceRequirements* m_device;
    double m_startupMHz;
    double m_current;
    bool m_resendAddress = false;
    int m_addressByte = 0xAA;
    bool m_resetWithNewFrequency = false;
    bool m_lastChangeRefused = false;
    Image m_image{};
    [[maybe_unused]] std::uint32_t m_control[2] = {};
    std::vector<std::uint32_t> m_hsdivs{11, 9, 7, 6, 5, 4};
    std::vector<std::uint32_t> m_n1s;
    bool m_resetOnInitialize = true;
    TraceLog m_log{true, 5};
};

} // namespace Corvane

#pragma once

#include "clocks/lmk04820/Lmk04820Layout.h"
#include "sim/BlockModel.h"
#include "sim/buses/RecentHistory.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"
#include "sim/chips/PllEngineBlockModel.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// An LMK0482x clock chip behind a serial engine: 512 eight-bit registers with reset values, a
// mask revision that tells the variant, a soft reset that restores the reset values. The model
// decodes PLL1 (selected CLKin R, N, feedback source), PLL2 (R, prescaler, N on the VCXO), the VCO
// mux and VCO1 divider, and each pair's dividers, muxes and formats into output frequencies. PLL2
// is locked while its VCO lies in the band the VCO mux selects; PLL1 while the phase detector sees
// the same frequency on its R and N sides. The chip-enable bit (set after reset) cleared, nothing
// locks and no output runs. It counts the SYNC edges and pulser bursts the sync sequences make.
// Every address and field comes from Corvane::Lmk04820Layout.
class Lmk04820Model : public ISerialChip
{
public:
    struct Config
    {
        std::uint8_t maskRevision = Corvane::Lmk04820Layout::Lmk04820Revision;
        double vcxoHz = 100e6;
        std::array<double, 3> clkinHz{20e6, 0.0, 0.0};
    };
    struct Write
    {
        std::uint32_t address;
        std::uint8_t data;
        bool operator==(const Write&) const = default;
    };

    Lmk04820Model();
    explicit Lmk04820Model(const Config& config);

    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    std::uint32_t ReadRegister(std::uint32_t address) override;

    std::uint8_t Register(std::uint32_t address) const;
    // The most recent register writes, oldest first.
    std::vector<Write> Writes() const;
    void ClearWrites();
    void SetClockInput(unsigned input, double hz);

    std::uint32_t Pll2R() const;
    std::uint32_t Pll2N() const;
    std::uint32_t Pll2Prescaler() const;
    std::uint32_t Pll1N() const;
    std::uint32_t ClkinR(unsigned input) const;
    double VcoFrequency() const;
    double OutputFrequency(unsigned output) const;
    bool Pll1Locked() const;
    bool Pll2Locked() const;
    int SoftResets() const;
    // Falling edges of the SYNC polarity bit while SYNC is enabled.
    int SyncEdges() const;
    // Pulse-count writes while the SYSREF mux selects the pulser.
    int PulserBursts() const;

    // Faults: the PLLs never lock; a mask revision other than the configured one.
    void SetNeverLock(bool on);
    void SetMaskRevision(std::uint8_t revision);

private:
    void ResetLocked();
    bool EnabledLocked() const;
    double VcoLocked() const;
    double DistributionLocked() const;
    double SysrefLocked() const;
    double OutputLocked(unsigned output) const;
    double FeedbackTapLocked(unsigned output) const;
    bool Pll1LockedLocked() const;
    bool Pll2LockedLocked() const;
    std::uint32_t Join(const Corvane::Lmk04820Layout::SplitCounter& counter) const;

    Config m_config;
    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint8_t, Corvane::Lmk04820Layout::ImageWords> m_registers{};
    RecentHistory<Write> m_writes;
    bool m_neverLock = false;
    int m_softResets = 0;
    int m_syncEdges = 0;
    int m_pulserBursts = 0;
};

// The LMK0482x block of an external clock board: the PLL control/status word (the two locked
// bits, SPI ready, read data valid) and the SPI word (address, read flag, write data; read
// data), as Lmk04820Layout places them.
class Lmk04820BlockModel : public PllEngineBlockModel
{
public:
    explicit Lmk04820BlockModel(Lmk04820Model& chip);

    static SerialEngineModel::Layout EngineLayout();
};

} // namespace Sim

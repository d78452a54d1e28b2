#pragma once

#include "clocks/lmk/Lmk04800Layout.h"
#include "sim/BlockModel.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// An LMK04800 clock chip on uWire: 32-bit words that carry their register number; a write of
// the read-back register selects the register that the next read returns, and the reset bit
// resets the register file. The model decodes both PLLs and the pair dividers and reports the
// output frequencies; PLL1 and PLL2 lock once the chip is enabled and the programmed loops
// balance with PLL2's VCO inside the range of the part. Every register and field comes from
// Corvane::Lmk04800Layout.
class Lmk04800Model : public ISerialChip
{
public:
    struct Config
    {
        double clkinHz[2] = {10e6, 10e6};
        double vcxoHz = 100e6;
        double vcoMinimum =
            Corvane::Lmk04800Layout::VcoRanges[Corvane::Lmk04800Layout::DefaultVariant].minimum;
        double vcoMaximum =
            Corvane::Lmk04800Layout::VcoRanges[Corvane::Lmk04800Layout::DefaultVariant].maximum;
    };

    Lmk04800Model();
    explicit Lmk04800Model(const Config& config);

    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    std::uint32_t ReadRegister(std::uint32_t address) override;
    // The register the last write of the read-back register selected.
    std::uint32_t ReadBack() const;

    std::uint32_t Register(unsigned reg) const;
    void SetRegister(unsigned reg, std::uint32_t value);
    int Resets() const;
    // A reset bit written 1 and not yet written 0.
    bool InReset() const;

    double Vco2Frequency() const;
    std::uint32_t PairDivider(unsigned pair) const;
    double OutputFrequency(unsigned output) const;
    bool Locked() const;
    void SetHold(bool on);

    // Fault: the PLLs never lock.
    void SetNeverLock(bool on);

private:
    std::uint32_t FieldLocked(const Corvane::Lmk04800Layout::RegisterField& field) const;
    unsigned InputLocked() const;
    bool ExternalLocked() const;
    double Vco2Locked() const;
    double OutputLocked(unsigned output) const;
    bool LockedLocked() const;

    const Config m_config;
    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint32_t, Corvane::Lmk04800Layout::ImageWords> m_registers{};
    unsigned m_readBack = 0;
    int m_resets = 0;
    bool m_inReset = false;
    bool m_hold = false;
    bool m_neverLock = false;
};

// The uWire engine of a board logic with an LMK04800 behind it: the control word on write (hold)
// and status on read (hold, PLL lock, engine ready, read data valid), and the data word: a store
// transfers one 32-bit word, a load returns the register read back. Lmk04800Layout places the
// bits.
class Lmk04800BlockModel : public BlockModel
{
public:
    explicit Lmk04800BlockModel(Lmk04800Model& chip);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    SerialEngineModel& Engine() { return m_engine; }
    // Faults: the engine never reports ready, or never read data valid.
    void SetNeverReady(bool on) { m_engine.SetNeverReady(on); }
    // Status reads that show not ready after a write failed by Faults (see SerialEngineModel).
    void SetStallReads(int reads) { m_engine.SetStallReads(reads); }
    void SetNeverValid(bool on);
    // Counts read-backs; the one chosen never shows valid data (timeout).
    TransferFaults& Faults() { return m_engine.Faults(); }
    // Data-word stores made while the hold bit was set.
    int HeldWrites() const;

    static SerialEngineModel::Layout EngineLayout();

private:
    Lmk04800Model& m_chip;
    SerialEngineModel m_engine;
    mutable std::mutex m_mutex; // guards the fields below
    bool m_hold = false;
    bool m_readPending = false;
    bool m_readLost = false;
    bool m_neverValid = false;
    int m_heldWrites = 0;
};

} // namespace Sim

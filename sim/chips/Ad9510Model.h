#pragma once

#include "clocks/ad9510/Ad9510Layout.h"
#include "sim/BlockModel.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// An AD9510 clock chip behind a serial engine: writes land in a buffer that reaches the active
// registers when the update bit is written; the serial configuration carries a soft reset. The
// model decodes R, P, B, A and the channel dividers of the active registers; the external VCXO
// follows the PLL when (P·B + A)·reference / R lies in its range, and the PLL then reports lock.
// The clock-select register can put the clock input in place of the VCXO. Every address and
// field comes from Corvane::Ad9510Layout.
class Ad9510Model : public ISerialChip
{
public:
    struct Config
    {
        double referenceHz = 1e8;
        double clockInputHz = 0.0;
        double vcxoMinimum = 1e8;
        double vcxoMaximum = 1.4e8;
    };

    Ad9510Model();
    explicit Ad9510Model(const Config& config);

    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    std::uint32_t ReadRegister(std::uint32_t address) override;

    std::uint8_t Register(std::uint32_t address) const;
    void SetReference(double hz);
    void SetClockInput(double hz);

    // Decoded from the active registers; 0 where the setting makes no frequency.
    std::uint32_t R() const;
    std::uint32_t N() const;
    double VcxoFrequency() const;
    std::uint32_t Divider(unsigned output) const;
    double OutputFrequency(unsigned output) const;
    bool Locked() const;
    int Updates() const;

    // Fault: the PLL never locks.
    void SetNeverLock(bool on);

private:
    std::uint32_t RLocked() const;
    std::uint32_t NLocked() const;
    double VcxoLocked() const;

    const Config m_config;
    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint8_t, Corvane::Ad9510Layout::Registers> m_buffer{};
    std::array<std::uint8_t, Corvane::Ad9510Layout::Registers> m_active{};
    double m_reference;
    double m_clockInput;
    bool m_neverLock = false;
    int m_updates = 0;
};

// One or two AD9510 chips on one serial engine of the board logic: the PLL word (control on
// write; status on read with locked, engine ready and read data valid) and the serial word
// (address, chip select, read flag and write data; read data), as Ad9510Layout places them.
// The lock bit is the first chip's.
class Ad9510BlockModel : public BlockModel, private ISerialChip
{
public:
    explicit Ad9510BlockModel(Ad9510Model& chip0, Ad9510Model* chip1 = nullptr);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    SerialEngineModel& Engine() { return m_engine; }
    std::uint32_t PllControl() const;
    // Faults: the engine never reports ready, or never read data valid.
    void SetNeverReady(bool on) { m_engine.SetNeverReady(on); }
    void SetNeverValid(bool on);

    static SerialEngineModel::Layout EngineLayout();

private:
    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    std::uint32_t ReadRegister(std::uint32_t address) override;
    Ad9510Model* Selected(std::uint32_t address) const;

    Ad9510Model& m_chip0;
    Ad9510Model* m_chip1;
    SerialEngineModel m_engine;
    mutable std::mutex m_mutex; // guards the two fields below
    std::uint32_t m_pllControl = 0;
    bool m_neverValid = false;
};

} // namespace Sim

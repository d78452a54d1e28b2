#pragma once

#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CSlaves.h"
#include "sim/chips/Lmk04820Model.h"
#include "timing/quessa/QuessaLayout.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Sim {

struct BlockContext;

// Words 0-2 of the Quessa logic's window 0: the logic version (board type 4), the LED and
// application-reset word (read back as written, application resets counted) and the
// sub-revision. The version words are read-only to the host.
class QuessaIdentityModel final : public BlockModel
{
public:
    using Layout = Corvane::QuessaLayout;

    struct Identity
    {
        std::uint32_t revision = 0x0103;
        std::uint32_t variant = 0;
        std::uint32_t pcbRevision = 1; // 'B'
        std::uint32_t boardType = Layout::BoardType;
        std::uint32_t chip = Layout::ChipLx75t;
        std::uint32_t subRevision = 0x0200;
        // The PCI interface logic's version word, in the PCI space.
        std::uint32_t pciRevision = 0x0105;
        std::uint32_t pciFamily = 4;
    };

    static constexpr Window kWindow{SimulatedBoard::Second, Layout::Window0 + Layout::LogicVersion,
                                    Layout::SubRevision + 1};

    QuessaIdentityModel() : QuessaIdentityModel(Identity{}) {}
    explicit QuessaIdentityModel(const Identity& identity) : m_identity(identity) {}

    void Attach(SimulatedBoard& board, const Window& window) override;
    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    static std::uint32_t VersionWord(const Identity& identity);
    static std::uint32_t PciVersionWord(const Identity& identity);
    std::uint32_t LedResetWord() const;
    int ApplicationResets() const;

private:
    mutable std::mutex m_mutex; // guards the two fields below
    std::uint32_t m_ledReset = 0;
    int m_appResets = 0;
    const Identity m_identity;
};

// The identification EEPROM on its pins (the modern form: drive and input bits of their own),
// seeded with a valid image of the board.
class QuessaEepromModel final : public I2CBusModel
{
public:
    static constexpr Window kWindow{SimulatedBoard::Second, Corvane::QuessaLayout::PmcEeprom, 1};

    QuessaEepromModel();

    I2CEepromSlave& Eeprom() { return m_eeprom; }
    // Name "Quessa", revision 'A' and a correct sum.
    static std::vector<std::uint8_t> SeedImage();

private:
    I2CEepromSlave m_eeprom;
};

// The LMK04820 with its PLL control and SPI words (window 0, words 6 and 7). Its three clock
// inputs carry 10 MHz and its VCXO runs at 100 MHz.
class QuessaPllModel final : public Lmk04820BlockModel
{
public:
    static constexpr Window kWindow{
        SimulatedBoard::Second,
        Corvane::QuessaLayout::Window0 + Corvane::QuessaLayout::Clock.pllControl, 2};

    QuessaPllModel();

    Lmk04820Model& Chip() { return *m_chip; }
    // The analog delay now programmed into the clock output the calibration moves.
    unsigned SerDesDelay() const;

private:
    explicit QuessaPllModel(std::unique_ptr<Lmk04820Model> chip);

    std::unique_ptr<Lmk04820Model> m_chip;
};

// The board table's lines of the Quessa board and its options.
struct QuessaBoard
{
    static constexpr Window kClockControlWindow{
        SimulatedBoard::Second,
        Corvane::QuessaLayout::Window0 + Corvane::QuessaLayout::Clock.clockControl, 1};
    static constexpr Window kSerDesWindow{
        SimulatedBoard::Second,
        Corvane::QuessaLayout::Window0 + Corvane::QuessaLayout::Trigger.serDesControl, 1};
    static constexpr Window kPriWindow{
        SimulatedBoard::Second, Corvane::QuessaLayout::Window0 + Corvane::QuessaLayout::PriFirst,
        Corvane::QuessaLayout::PriWords};
    static constexpr Window kFlashWindow{
        SimulatedBoard::Second, Corvane::QuessaLayout::Window1 + Corvane::QuessaLayout::FlashFirst,
        Corvane::QuessaLayout::FlashWords};
    static constexpr Window kThermalWindow{SimulatedBoard::Second,
                                           Corvane::QuessaLayout::Window2 +
                                               Corvane::QuessaLayout::ThermalFirst,
                                           Corvane::QuessaLayout::ThermalWords};

    static std::unique_ptr<BlockModel> Identity(BlockContext& c);
    static std::unique_ptr<BlockModel> Eeprom(BlockContext& c);
    static std::unique_ptr<BlockModel> ClockControl(BlockContext& c);
    static std::unique_ptr<BlockModel> Pll(BlockContext& c);
    static std::unique_ptr<BlockModel> Trigger(BlockContext& c);
    // After the PLL: its delay drives the SerDes word.
    static std::unique_ptr<BlockModel> SerDes(BlockContext& c);
    static std::unique_ptr<BlockModel> Pri(BlockContext& c);
    static std::unique_ptr<BlockModel> Flash(BlockContext& c);
    static std::unique_ptr<BlockModel> Thermal(BlockContext& c);

    // Options.
    static void LogicZeros(SimulatedBoard& board);
    static void NeverValid(SimulatedBoard& board);
};

} // namespace Sim

/*
 * Describes the simulated Harlo carrier as a table that pairs each register window with a function
 * building the model behind it. Blocks() holds the table, and the small factories above it supply
 * the carrier's settings, such as clock inputs, I2C addresses and seed data. Only the identity and
 * flash factories use the context they are given: one to store a word in the board's memory, the
 * other for the board's number.
 */
#include "sim/harlo/HarloBoard.h"

#include "board/identity/IdentityLayout.h"
#include "images/idrom/PmcIdromLayout.h"
#include "sim/SimulatedBoard.h"
#include "sim/board/HarloQSfpModel.h"
#include "sim/board/IdentityModel.h"
#include "sim/board/ThermalModel.h"
#include "sim/chips/PmcIdromSeed.h"
#include "sim/fmc/FmcTriggerModel.h"
#include "sim/harlo/HarloTimeModulesModel.h"
#include "sim/k7/K7RomModel.h"
#include "sim/k7/K7UartModel.h"
#include "sim/k7/Ltc2494Model.h"
#include "timing/k7/K7RomLayout.h"
#include "timing/k7/K7UartLayout.h"

#include <string>

namespace Sim {

namespace {

using L = Corvane::HarloLayout;
using Rom = Corvane::PmcIdromLayout;

Lmk04820Model::Config LmkConfig()
{
    Lmk04820Model::Config config;
    config.clkinHz = {10e6, 10e6, 10e6};
    return config;
}

// The PMC EEPROM and the XMC sites use the same pin word: drive bits 0 (SDA) and 1 (SCL),
// input bits 2 (SDA) and 3 (SCL).
constexpr I2CBusModel::Pins kPins{0, 1, 0, 3, 2};

// Shared by the version word and the identity block, so that both describe the same board.
IdentityModel::Identity CarrierIdentity()
{
    IdentityModel::Identity identity;
    identity.boardType = L::BoardType;
    identity.pcbRevision = 1;
    identity.chip = L::Lx25tChip;
    return identity;
}

// Identity words; the PCI logic version word lies in the PCI space.
std::unique_ptr<BlockModel> Identity(BlockContext& c)
{
    c.board.SetWord(SimulatedBoard::First, L::PciLogicVersion,
                    IdentityModel::PciVersionWord(CarrierIdentity()));
    return std::make_unique<IdentityModel>(CarrierIdentity());
}

std::unique_ptr<BlockModel> Eeprom(BlockContext&)
{
    auto bus = std::make_unique<HarloI2CBusModel>(kPins);
    // The device code forms the upper four bits of the 7-bit address and the lower three take
    // every value. A code of 0b1010 would give 0x50 to 0x57, all answered by the one slave.
    const auto code = static_cast<std::uint8_t>(Rom::DeviceCode << 3);
    auto& rom = bus->Own({code, std::uint8_t(code + 1), std::uint8_t(code + 2),
                          std::uint8_t(code + 3), std::uint8_t(code + 4), std::uint8_t(code + 5),
                          std::uint8_t(code + 6), std::uint8_t(code + 7)},
                         std::make_unique<I2CEepromSlave>());
    // The reference stays valid after the bus is returned, since the bus keeps the slave on the
    // heap.
    rom.Load(0, HarloBoard::SeedIdrom());
    return bus;
}

// Runs once for each of the two sites, so each has a bus and a register slave of its own, and
// their equal device addresses do not clash.
std::unique_ptr<BlockModel> XmcSite(BlockContext&)
{
    auto bus = std::make_unique<HarloI2CBusModel>(kPins);
    bus->Own({HarloBoard::XmcDevice}, std::make_unique<I2CRegisterSlave>());
    return bus;
}

std::unique_ptr<BlockModel> Lmk(BlockContext&)
{
    return std::make_unique<HarloLmkModel>();
}

std::unique_ptr<BlockModel> QSfp(BlockContext&)
{
    return std::make_unique<HarloQSfpModel>();
}

std::unique_ptr<BlockModel> Trigger(BlockContext&)
{
    // Must be the same layout that HarloWindow() takes its word count from.
    return std::make_unique<FmcTriggerModel>(FmcTriggerModel::Harlo());
}

std::unique_ptr<BlockModel> Ltc(BlockContext&)
{
    return std::make_unique<Ltc2494Model>();
}

// Each board of the kind keeps its own configuration flash.
std::unique_ptr<BlockModel> Flash(BlockContext& c)
{
    K7RomModel::Options options;
    // Board 0 uses "harlo-0-config-flash.bin". Without the number, boards would share one state
    // name.
    options.stateName = "harlo-" + std::to_string(c.number) + "-config-flash.bin";
    return std::make_unique<K7RomModel>(options);
}

std::unique_ptr<BlockModel> Thermal(BlockContext&)
{
    return std::make_unique<ThermalModel>();
}

std::unique_ptr<BlockModel> TimeModules(BlockContext&)
{
    HarloTimeModulesModel::Config config;
    // A pace above 0 makes the model start a pacer that ticks it, so sentences and interrupts
    // arrive even while no one touches its registers.
    config.paceMs = 20;
    return std::make_unique<HarloTimeModulesModel>(std::move(config));
}

std::unique_ptr<BlockModel> DualUart(BlockContext&)
{
    return std::make_unique<K7UartBlockModel>(2, Corvane::K7DualUartLayout::Words);
}

} // namespace

// LmkChip is the first base, so the chip is constructed before the block model receives a
// reference to it. As a member of this class it would be constructed only after both bases.
HarloLmkModel::HarloLmkModel() : LmkChip(LmkConfig()), Lmk04820BlockModel(chip) {}

std::vector<std::uint8_t> HarloBoard::SeedIdrom()
{
    auto entries = PmcIdromEntries("Harlo", 'A');
    // The layout gives a byte position and the entries are 32-bit words, hence the division by 4.
    // The shift puts 'A' in the word's second-lowest byte, 0x4100. This has to come before
    // sealing, so that the sum covers it.
    entries[Rom::ConfigurationCharByte / 4] = std::uint32_t('A') << 8;
    return SealedPmcIdrom(std::move(entries));
}

std::vector<BlockPlacement> HarloBoard::Blocks()
{
    // LogicWords() adds the word index to the start of the given logic window. The trigger's line
    // takes its window from the model instead, which works it out from the placement.
    return {
        {LogicWords(0, L::LogicVersion, Corvane::IdentityLayout::Words), Identity},
        {LogicWords(0, L::PmcEeprom, 1), Eeprom},
        {LogicWords(0, L::LmkPllControl, 2), Lmk},
        {LogicWords(0, L::XmcSite0, 1), XmcSite},
        {LogicWords(0, L::XmcSite1, 1), XmcSite},
        {LogicWords(0, L::QSfpFirst, L::QSfpWords), QSfp},
        {FmcTriggerModel::HarloWindow(), Trigger},
        {LogicWords(0, L::LtcWrite, 2), Ltc},
        {LogicWords(L::FlashWindow, 0, Corvane::K7RomLayout::Words), Flash},
        {LogicWords(L::ThermalWindow, 0, ThermalModel::Words), Thermal},
        {LogicWords(L::GpsUartWindow, 0, Corvane::HarloGpsUartLayout::Words), TimeModules},
        {LogicWords(L::DualUartWindow, 0, Corvane::K7DualUartLayout::Words), DualUart},
    };
}

} // namespace Sim

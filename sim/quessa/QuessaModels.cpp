/*
 * Supplies the simulated blocks of the Quessa board: its identity words, identification EEPROM and
 * PLL, plus the factory functions that build these and the board's other blocks. The identity
 * model keeps one writable word under a mutex and answers the rest from constant data. The PLL
 * model owns its chip, and the SerDes factory looks that model up on the board, so that reads of
 * the SerDes word follow the delay programmed into the chip. This ties the order of construction:
 * the PLL must be on the board before the SerDes word is built.
 */
#include "sim/quessa/QuessaModels.h"

#include "board/identity/IdentityLayout.h"
#include "images/idrom/PmcIdromLayout.h"
#include "sim/Boards.h"
#include "sim/board/PlainRegistersModel.h"
#include "sim/board/ThermalModel.h"
#include "sim/chips/PmcIdromSeed.h"
#include "sim/fmc/FmcTriggerModel.h"
#include "sim/k7/K7RomModel.h"
#include "sim/quessa/QuessaSerDesModel.h"
#include "timing/k7/K7LcdLayout.h"

#include <stdexcept>
#include <string>

namespace Sim {

namespace {

using L = Corvane::QuessaLayout;
using Id = Corvane::IdentityLayout;
using Rom = Corvane::PmcIdromLayout;
using Pins = Corvane::ModernRomI2CPinsLayout;
using Lmk = Corvane::Lmk04820Layout;

Lmk04820Model::Config ChipConfig()
{
    Lmk04820Model::Config config;
    config.vcxoHz = Corvane::QuessaPllLayout::VcxoHz;
    config.clkinHz = {Corvane::QuessaPllLayout::InputHz, Corvane::QuessaPllLayout::InputHz,
                      Corvane::QuessaPllLayout::InputHz};
    return config;
}

constexpr I2CBusModel::Pins EepromPins{0, Pins::SclDrive, Pins::SdaDrive, Pins::SclIn, Pins::SdaIn};

} // namespace

// --- identity ---

void QuessaIdentityModel::Attach(SimulatedBoard& board, const Window&)
{
    // This word lies in the board's first region, outside the model's own window, so Read never
    // serves it. It is stored once here, which is enough because the identity is const.
    board.SetWord(SimulatedBoard::First, L::PciLogicVersion, PciVersionWord(m_identity));
}

// Packs the identity's fields into one word by OR-ing them, which relies on the layout's fields
// not overlapping. The sub-revision has a word of its own and is left out.
std::uint32_t QuessaIdentityModel::VersionWord(const Identity& identity)
{
    return Id::Revision.Put(identity.revision) | Id::Variant.Put(identity.variant) |
           Id::PcbRevision.Put(identity.pcbRevision) | Id::BoardType.Put(identity.boardType) |
           Id::Chip.Put(identity.chip);
}

std::uint32_t QuessaIdentityModel::PciVersionWord(const Identity& identity)
{
    return Id::PciRevision.Put(identity.pciRevision) | Id::PciFamily.Put(identity.pciFamily);
}

// The mutex is taken just for the LED word, since the version words come from const data that no
// write can change.
std::uint32_t QuessaIdentityModel::Read(std::uint32_t index)
{
    switch (index) {
    case L::LogicVersion:
        return VersionWord(m_identity);
    case L::LedReset: {
        std::lock_guard hold(m_mutex);
        return m_ledReset;
    }
    case L::SubRevision:
        return m_identity.subRevision;
    default:
        return 0;
    }
}

void QuessaIdentityModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index != L::LedReset)
        return;
    std::lock_guard hold(m_mutex);
    // Resets are counted on the 0 to 1 edge, so the old word must be compared before it is
    // replaced. Writing the reset bit twice in a row counts one reset; writing it, clearing it and
    // writing it again counts two.
    const std::uint32_t rising = value & ~m_ledReset;
    m_ledReset = value;
    if (rising >> Corvane::K7LedResetLayout::ApplicationResetBit & 1)
        ++m_appResets;
}

std::uint32_t QuessaIdentityModel::LedResetWord() const
{
    std::lock_guard hold(m_mutex);
    return m_ledReset;
}

int QuessaIdentityModel::ApplicationResets() const
{
    std::lock_guard hold(m_mutex);
    return m_appResets;
}

// --- EEPROM ---

QuessaEepromModel::QuessaEepromModel() : I2CBusModel(EepromPins)
{
    m_eeprom.Load(0, SeedImage());
    // Shifting by three leaves the low three bits clear for the block number, so adding 0 to 7
    // cannot disturb the device code. Eight blocks of 256 bytes make up the 2 KiB.
    const auto code = static_cast<std::uint8_t>(Rom::DeviceCode << 3);
    // A 2 KiB 24Cxx answers eight addresses: the block bits follow the device code.
    for (std::uint8_t block = 0; block < 8; ++block)
        Attach(static_cast<std::uint8_t>(code + block), m_eeprom);
}

std::vector<std::uint8_t> QuessaEepromModel::SeedImage()
{
    auto entries = PmcIdromEntries("Quessa", 'A');
    return SealedPmcIdrom(std::move(entries));
}

// --- PLL ---

QuessaPllModel::QuessaPllModel() : QuessaPllModel(std::make_unique<Lmk04820Model>(ChipConfig())) {}

// The base class needs a reference to the chip before the member that owns it exists. The chip is
// therefore made first and passed in: the base binds to the object, then the pointer moves into
// m_chip. The object itself stays where it is on the heap, so the reference remains good.
QuessaPllModel::QuessaPllModel(std::unique_ptr<Lmk04820Model> chip)
    : Lmk04820BlockModel(*chip), m_chip(std::move(chip))
{
}

unsigned QuessaPllModel::SerDesDelay() const
{
    // Outputs share a register in pairs, so halving the output number selects the pair: outputs 0
    // and 1 give pair 0, 2 and 3 give pair 1.
    const std::uint32_t reg =
        Lmk::PairRegister(Lmk::PairAnalogDelay, Corvane::QuessaPllLayout::DelayOutput / 2);
    return Lmk::AnalogDelay.Get(m_chip->Register(reg));
}

// --- the board table's lines ---

std::unique_ptr<BlockModel> QuessaBoard::Identity(BlockContext&)
{
    return std::make_unique<QuessaIdentityModel>();
}

std::unique_ptr<BlockModel> QuessaBoard::Eeprom(BlockContext&)
{
    return std::make_unique<QuessaEepromModel>();
}

std::unique_ptr<BlockModel> QuessaBoard::ClockControl(BlockContext&)
{
    return std::make_unique<PlainRegistersModel>(PlainRegistersModel::Zeros(1));
}

std::unique_ptr<BlockModel> QuessaBoard::Pll(BlockContext&)
{
    return std::make_unique<QuessaPllModel>();
}

std::unique_ptr<BlockModel> QuessaBoard::Trigger(BlockContext&)
{
    return std::make_unique<FmcTriggerModel>(FmcTriggerModel::Quessa());
}

std::unique_ptr<BlockModel> QuessaBoard::SerDes(BlockContext& c)
{
    auto* pll = c.board.Find<QuessaPllModel>();
    if (!pll)
        throw std::logic_error("the Quessa PLL goes before the SerDes word");
    // The lambda keeps a plain pointer to the PLL model, which must outlive the SerDes model. It
    // is called at each read of the word, so a newly programmed delay shows at once.
    return std::make_unique<QuessaSerDesModel>([pll] { return pll->SerDesDelay(); },
                                               QuessaSerDesModel::Config{});
}

std::unique_ptr<BlockModel> QuessaBoard::Pri(BlockContext&)
{
    return std::make_unique<PlainRegistersModel>(PlainRegistersModel::Zeros(L::PriWords));
}

std::unique_ptr<BlockModel> QuessaBoard::Flash(BlockContext&)
{
    return std::make_unique<K7RomModel>();
}

std::unique_ptr<BlockModel> QuessaBoard::Thermal(BlockContext&)
{
    return std::make_unique<ThermalModel>();
}

void QuessaBoard::LogicZeros(SimulatedBoard& board)
{
    board.SetAnswer(SimulatedBoard::Second, SimulatedBoard::Answer::Zeros);
}

void QuessaBoard::NeverValid(SimulatedBoard& board)
{
    // Does nothing when the board has no SerDes model yet, so this option must be applied after
    // that block is built.
    if (auto* serDes = board.Find<QuessaSerDesModel>())
        serDes->SetFault(QuessaSerDesModel::Fault::NeverValid, true);
}

} // namespace Sim

/*
 * Shows each cage as two words, a control word and an I2C pin word. Writes are stored whole and
 * pin words are also passed to the cage, while reads combine stored host bits with the cage's
 * present state, so a word can read back differently from what was written.
 */
#include "sim/board/HarloQSfpModel.h"

#include "device/BitField.h"

namespace Sim {

HarloQSfpModel::HarloQSfpModel()
{
    for (int t = 0; t < L::Cages; ++t) {
        I2CBusModel::Pins pins;
        pins.sclDrive = L::SclDriveBit;
        pins.sdaDrive = L::SdaDriveBit;
        pins.sclIn = L::SclInBit;
        pins.sdaIn = L::SdaInBit;
        m_cages[std::size_t(t)] =
            std::make_unique<TransceiverCage>(TransceiverCage::Kind::Qsfp, pins, t);
    }
}

std::uint32_t HarloQSfpModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    if (index >= Words)
        return 0;
    // Index 5, for example, is cage 2, and being odd it is the pin word.
    TransceiverCage& cage = *m_cages[index / 2];
    if (index % 2 == 1)
        return cage.Read();
    const std::uint32_t host = Corvane::Bit(L::ModuleEnableNBit).Mask() |
                               Corvane::Bit(L::ModuleResetNBit).Mask() |
                               Corvane::Bit(L::LowPowerNBit).Mask();
    std::uint32_t v = m_words[index] & host;
    // The two lines have opposite senses: a set bit here means no interrupt, while a set bit below
    // means no module.
    v |= m_interrupt[index / 2] ? 0 : Corvane::Bit(L::InterruptNBit).Mask();
    v |= cage.ModulePresent() ? 0 : Corvane::Bit(L::ModuleAbsentBit).Mask();
    return v;
}

void HarloQSfpModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    if (index >= Words)
        return;
    m_words[index] = value;
    if (index % 2 == 1)
        m_cages[index / 2]->Write(value);
}

void HarloQSfpModel::Plug(int cage, bool module)
{
    std::lock_guard hold(m_lock);
    Cage(cage).SetModulePresent(module);
}

void HarloQSfpModel::SetInterrupt(int cage, bool asserted)
{
    std::lock_guard hold(m_lock);
    // The mask wraps the number as Cage does, so 4 selects cage 0 and stays in bounds.
    m_interrupt[static_cast<std::size_t>(cage) & 3] = asserted;
}

std::uint32_t HarloQSfpModel::Written(std::uint32_t index) const
{
    std::lock_guard hold(m_lock);
    return index < Words ? m_words[index] : 0;
}

} // namespace Sim

/*
 * Provides a byte-register chip that logs its traffic, a serial engine laid out to reach such a
 * chip, and a bank of words that counts software trigger edges. The engine works with the
 * ISerialChip it is given, while the word bank stands apart from both.
 */
#include "sim/fmc/FmcAfeModels.h"

#include "clocks/SpiDevices.h"

namespace Sim {

void BriskoCpldModel::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    // Logged before the address check, so writes to Status or beyond the registers also show up,
    // with their full 32 bits, though they change no register.
    m_accesses.Add({true, address, data});
    if (address < m_registers.size() && address != Corvane::BriskoCpldLayout::Status)
        m_registers[address] = static_cast<std::uint8_t>(data);
}

std::uint32_t BriskoCpldModel::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
    const std::uint32_t value = address < m_registers.size() ? m_registers[address] : 0;
    m_accesses.Add({false, address, value});
    return value;
}

// Unlike ReadRegister, this leaves no entry in the access log.
std::uint8_t BriskoCpldModel::Register(std::uint32_t address) const
{
    std::lock_guard hold(m_mutex);
    return address < m_registers.size() ? m_registers[address] : 0;
}

void BriskoCpldModel::SetStatus(std::uint8_t status)
{
    std::lock_guard hold(m_mutex);
    m_registers[Corvane::BriskoCpldLayout::Status] = status;
}

std::vector<SerialRegisterChip::Access> BriskoCpldModel::Accesses() const
{
    std::lock_guard hold(m_mutex);
    return m_accesses.Snapshot();
}

FmcCpldEngineModel::FmcCpldEngineModel(ISerialChip& chip, std::uint32_t statusWord,
                                       std::uint32_t commandWord)
    : SerialEngineModel(EngineLayout(statusWord, commandWord))
{
    AttachChip(&chip);
}

// Runs before the base class is constructed, so it must not use instance state. It adjusts a copy
// of the shared Engine layout, with commands and read data on one word.
SerialEngineModel::Layout FmcCpldEngineModel::EngineLayout(std::uint32_t statusWord,
                                                           std::uint32_t commandWord)
{
    Layout l = Corvane::FmcCpldSpiDevice::Engine;
    l.commandWord = commandWord;
    l.statusWord = statusWord;
    l.readDataWord = commandWord;
    return l;
}

std::uint32_t FmcAfeCommonModel::Read(std::uint32_t index)
{
    return Word(index);
}

void FmcAfeCommonModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    if (index >= Words)
        return;
    if (index == SoftwareTrigger) {
        // Needs the old word, so it comes before the store below. A bit written as 1 twice counts
        // once; it must be written 0 before it counts again.
        const std::uint32_t rising = value & ~m_words[index];
        m_edges[0] += rising >> L::SoftwareTrigger0 & 1;
        m_edges[1] += rising >> L::SoftwareTrigger1 & 1;
    }
    m_words[index] = value;
}

std::uint32_t FmcAfeCommonModel::Word(std::uint32_t index) const
{
    std::lock_guard hold(m_mutex);
    return index < Words ? m_words[index] : 0;
}

int FmcAfeCommonModel::TriggerEdges(int channel) const
{
    std::lock_guard hold(m_mutex);
    return channel == 0 || channel == 1 ? m_edges[std::size_t(channel)] : 0;
}

} // namespace Sim

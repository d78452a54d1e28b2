/*
 * Simulates a serial clock buffer as an array of whole register words and works out output
 * frequencies from them on demand. The block model splits a stored word into register number and
 * data, and the chip joins the two again, records the word, then stores it or answers a read
 * instruction. A read takes two steps: the instruction copies a register into m_returned, and a
 * later load hands out that copy. One mutex guards the chip's state.
 */
#include "sim/chips/Cdce18005Model.h"

#include "clocks/cdce/Cdce18005Layout.h"
#include "clocks/cdce/CdceConversion.h"

namespace Sim {

namespace {
using L = Corvane::Cdce18005Layout;
} // namespace

Cdce18005Model::Cdce18005Model()
{
    // Reset: every output off, divider 1 on input 0.
    for (unsigned r = 0; r < L::Registers; ++r)
        m_words[r] = L::RegisterNumber.Put(r);
    // The output registers are the first L::Outputs words, so this ORs into words that already
    // carry their number.
    for (unsigned r = 0; r < L::Outputs; ++r)
        m_words[r] |= L::OutputType.Put(L::TypeOff) | L::DividerCode.Put(L::BypassDividerCode);
    m_words[L::Register5Reset.reg] |= L::Register5Reset.bits.Mask();
}

void Cdce18005Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    const std::uint32_t word = data << L::AddressWidth | L::RegisterNumber.Put(address);
    m_shifted.Add(word);
    if (address == L::ReadInstruction) {
        const std::uint32_t reg = L::ReadSelect.Get(word);
        // The value is copied now, so a later write to the same register does not change what
        // Returned() gives. A number past the last register returns 0.
        m_returned = reg < m_words.size() ? m_words[reg] : 0;
        return;
    }
    if (address < m_words.size())
        m_words[address] = word;
}

std::uint32_t Cdce18005Model::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
    return address < m_words.size() ? m_words[address] : 0;
}

std::uint32_t Cdce18005Model::Returned() const
{
    std::lock_guard hold(m_mutex);
    return m_returned;
}

std::uint32_t Cdce18005Model::Word(unsigned reg) const
{
    std::lock_guard hold(m_mutex);
    return reg < m_words.size() ? m_words[reg] : 0;
}

std::vector<std::uint32_t> Cdce18005Model::Shifted() const
{
    std::lock_guard hold(m_mutex);
    return m_shifted.Snapshot();
}

void Cdce18005Model::SetInput(unsigned input, double hz)
{
    std::lock_guard hold(m_mutex);
    if (input < m_inputs.size())
        m_inputs[input] = hz;
}

double Cdce18005Model::OutputFrequency(unsigned output) const
{
    // Built once, on the first call, and shared by the instances.
    static const Corvane::CdceConversion tables;
    std::lock_guard hold(m_mutex);
    if (output >= L::Outputs)
        return 0.0;
    const std::uint32_t word = m_words[output];
    if (L::OutputType.Get(word) == L::TypeOff || !L::DividerEnable.Get(word))
        return 0.0;
    const unsigned input = L::SourceOfSelect(L::Select.Get(word));
    const unsigned divider = tables.DividerForCode(L::DividerCode.Get(word));
    // m_inputs starts at 0.0, so an enabled output reads 0 Hz until SetInput sets its source.
    return m_inputs[input] / divider;
}

std::uint32_t Cdce18005BlockModel::Read(std::uint32_t index)
{
    return index == L::SerialWord ? m_chip.Returned() : 0;
}

void Cdce18005BlockModel::Write(std::uint32_t index, std::uint32_t value)
{
    // Undoes the join in WriteRegister: the number goes in as the address, the bits above it as
    // the data.
    if (index == L::SerialWord)
        m_chip.WriteRegister(L::RegisterNumber.Get(value), value >> L::AddressWidth);
}

} // namespace Sim

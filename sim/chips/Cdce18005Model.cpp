#include "sim/chips/Cdce18005Model.h"

#include "clocks/cdce/Cdce18005.h"
#include "clocks/cdce/CdceConversion.h"

namespace Sim {

namespace {
using L = Corvane::Cdce18005Layout;
} // namespace

Cdce18005Model::Cdce18005Model()
{
    // Reset: every output off, divider 1 on input 0.
    for (unsigned r = 0; r < 5; ++r)
        m_words[r] = L::TypeOff << L::TypeShift | 32u << L::DividerShift | r;
    m_words[5] = 0x100 | 5;
    m_words[6] = 6;
}

void Cdce18005Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    const std::uint32_t word = data << L::AddressWidth | (address & 0xF);
    m_shifted.Add(word);
    if (address == L::ReadInstruction) {
        const std::uint32_t reg = data & 0xF;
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
    static const Corvane::CdceConversion tables;
    std::lock_guard hold(m_mutex);
    if (output >= 5)
        return 0.0;
    const std::uint32_t word = m_words[output];
    const std::uint32_t type = word >> L::TypeShift & 0x3F;
    if (type == L::TypeOff || !(word >> L::DividerEnableBit & 1))
        return 0.0;
    const std::uint32_t select = word >> L::SelectShift & 3;
    const unsigned input = select == 2 ? 1 : select == 1 ? 2 : 0;
    const unsigned divider = tables.DividerForCode(word >> L::DividerShift & 0x7F);
    return m_inputs[input] / divider;
}

std::uint32_t Cdce18005BlockModel::Read(std::uint32_t index)
{
    return index == 0 ? m_chip.Returned() : 0;
}

void Cdce18005BlockModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index == 0)
        m_chip.WriteRegister(value & 0xF, value >> L::AddressWidth);
}

} // namespace Sim

#include "sim/chips/Si570Model.h"

#include <cmath>

namespace Sim {

namespace {

constexpr double RfreqScale = 268435456.0;
constexpr double DcoMinimum = 4.85e9;
constexpr double DcoMaximum = 5.67e9;

std::uint32_t CodeOfHsDiv(std::uint32_t hsdiv)
{
    switch (hsdiv) {
    case 4:
        return 0;
    case 5:
        return 1;
    case 6:
        return 2;
    case 7:
        return 3;
    case 9:
        return 5;
    default:
        return 4;
    }
}

} // namespace

Si570Model::Si570Model() : Si570Model(Config{}) {}

Si570Model::Si570Model(const Config& config) : m_config(config)
{
    Settings factory;
    for (std::uint32_t hs : {4u, 5u, 6u, 7u, 9u, 11u}) {
        for (std::uint32_t n1 = 1; n1 <= 128; n1 = n1 == 1 ? 2 : n1 + 2) {
            const double dco = config.startupHz * hs * n1;
            if (dco >= DcoMinimum && dco <= DcoMaximum && factory.rfreq == 0) {
                factory.hsdiv = hs;
                factory.n1 = n1;
                factory.rfreq =
                    static_cast<std::uint64_t>(std::llround(dco / config.crystalHz * RfreqScale));
            }
        }
    }
    const std::uint32_t n1 = factory.n1 - 1;
    m_factory[0] = static_cast<std::uint8_t>(CodeOfHsDiv(factory.hsdiv) << 5 | n1 >> 2);
    m_factory[1] = static_cast<std::uint8_t>((n1 & 3) << 6 | ((factory.rfreq >> 32) & 0x3F));
    for (int i = 2; i < 6; ++i)
        m_factory[i] = static_cast<std::uint8_t>(factory.rfreq >> (8 * (5 - i)));
    LoadFactory();
}

std::uint32_t Si570Model::HsDivOfCode(std::uint32_t code)
{
    static const std::uint32_t values[] = {4, 5, 6, 7, 11, 9};
    return code < 6 ? values[code] : 11;
}

void Si570Model::LoadFactory()
{
    for (int i = 0; i < 6; ++i)
        m_registers[7 + i] = m_factory[i];
    m_running = FromRegisters();
}

Si570Model::Settings Si570Model::FromRegisters() const
{
    Settings s;
    s.hsdiv = HsDivOfCode(m_registers[7] >> 5);
    s.n1 = ((m_registers[7] & 0x1Fu) << 2 | m_registers[8] >> 6) + 1;
    s.rfreq = m_registers[8] & 0x3Fu;
    for (int r = 9; r <= 12; ++r)
        s.rfreq = s.rfreq << 8 | m_registers[r];
    return s;
}

double Si570Model::Frequency(const Settings& s) const
{
    return m_config.crystalHz * static_cast<double>(s.rfreq) / RfreqScale / (s.hsdiv * s.n1);
}

void Si570Model::RegisterWritten(std::size_t index, std::uint8_t value)
{
    if (index == 135) {
        if (value & 0x81) {
            LoadFactory();
        } else if ((value & 0x40) && !m_frozen) {
            ++m_newFrequencyStrobes;
            m_running = FromRegisters();
        }
        m_registers[135] = 0;
        return;
    }
    m_registers[index] = value;
    if (index == 137) {
        m_frozen = value & 0x10;
        return;
    }
    if (index < 7 || index > 12)
        return;
    if (m_frozen)
        return;
    const Settings next = FromRegisters();
    if (next.hsdiv != m_running.hsdiv || next.n1 != m_running.n1)
        ++m_unfrozenDividerChanges;
    m_running = next;
}

double Si570Model::OutputFrequency() const
{
    std::lock_guard hold(m_mutex);
    return Frequency(m_running);
}

double Si570Model::DcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return m_config.crystalHz * static_cast<double>(m_running.rfreq) / RfreqScale;
}

bool Si570Model::Frozen() const
{
    std::lock_guard hold(m_mutex);
    return m_frozen;
}

int Si570Model::UnfrozenDividerChanges() const
{
    std::lock_guard hold(m_mutex);
    return m_unfrozenDividerChanges;
}

int Si570Model::NewFrequencyStrobes() const
{
    std::lock_guard hold(m_mutex);
    return m_newFrequencyStrobes;
}

} // namespace Sim

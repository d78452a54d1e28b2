/*
 * Models a programmable oscillator with two views of its settings: the raw registers, and
 * m_running, from which the frequency queries work. A write to the settings registers reaches
 * m_running at once when unfrozen, otherwise through the new-frequency bit after the freeze is
 * released. Factory settings are planned as a register image and decoded by the same FromRegisters
 * as written ones.
 */
#include "sim/chips/Si570Model.h"

#include "clocks/Si570Layout.h"

#include <cmath>

namespace Sim {

using L = Corvane::Si570Layout;

Si570Model::Si570Model() : Si570Model(Config{}) {}

Si570Model::Si570Model(const Config& config) : m_config(config)
{
    // During construction the virtual StartupFrequency call resolves to this class's own, so an
    // override first counts at a later Reset() or a reset or recall bit.
    LoadFactory();
}

std::uint32_t Si570Model::HsDivOfCode(std::uint32_t code)
{
    return L::HsDivOfCode(code);
}

bool Si570Model::PlanFactory(double startupHz, std::uint8_t (&image)[6]) const
{
    Settings factory;
    for (std::uint32_t hs : {4u, 5u, 6u, 7u, 9u, 11u}) {
        for (std::uint32_t n1 = 1; n1 <= 128; n1 = n1 == 1 ? 2 : n1 + 2) {
            const double dco = startupHz * hs * n1;
            // The first pair in range wins, since rfreq is nonzero from then on. For 100 MHz, hs 4
            // with n1 12 gives 4.8 GHz, too low; n1 14 gives 5.6 GHz and is kept.
            if (dco >= L::DcoMinimum && dco <= L::DcoMaximum && factory.rfreq == 0) {
                factory.hsdiv = hs;
                factory.n1 = n1;
                factory.rfreq = static_cast<std::uint64_t>(
                    std::llround(dco / m_config.crystalHz * L::RfreqScale));
            }
        }
    }
    if (factory.rfreq == 0)
        return false;
    // N1 is stored minus one across two registers: 14 becomes 13, which puts 3 in the low bits of
    // image[0] and 1 in the top two bits of image[1].
    const std::uint32_t n1 = factory.n1 - 1;
    image[0] = static_cast<std::uint8_t>(L::CodeOfHsDiv(factory.hsdiv) << 5 | n1 >> 2);
    image[1] = static_cast<std::uint8_t>((n1 & 3) << 6 | ((factory.rfreq >> 32) & 0x3F));
    for (int i = 2; i < 6; ++i)
        image[i] = static_cast<std::uint8_t>(factory.rfreq >> (8 * (5 - i)));
    return true;
}

void Si570Model::LoadFactory()
{
    // PlanFactory leaves the image untouched on failure, so if both plans fail RFREQ is 0 and the
    // output reads 0.
    std::uint8_t factory[6] = {};
    // A startup frequency no divider pair reaches leaves the configured one.
    if (!PlanFactory(StartupFrequency(), factory))
        (void)PlanFactory(m_config.startupHz, factory);
    for (int i = 0; i < 6; ++i)
        m_registers[L::FirstImageRegister + i] = factory[i];
    m_running = FromRegisters();
}

void Si570Model::Reset()
{
    std::lock_guard hold(m_mutex);
    LoadFactory();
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

double Si570Model::Dco(const Settings& s) const
{
    return m_config.crystalHz * static_cast<double>(s.rfreq) / L::RfreqScale;
}

namespace {

// A plan at a band edge lands within an RFREQ step (below 1e-9) of the DCO limit.
bool Oscillates(double dco)
{
    constexpr double slack = 1e-9;
    return L::DcoMinimum * (1 - slack) <= dco && dco <= L::DcoMaximum * (1 + slack);
}

} // namespace

double Si570Model::Frequency(const Settings& s) const
{
    const double dco = Dco(s);
    return Oscillates(dco) ? dco / (s.hsdiv * s.n1) : 0.0;
}

void Si570Model::RegisterWritten(std::size_t index, std::uint8_t value)
{
    if (index == L::ControlRegister) {
        // Reset and recall win over new-frequency and load m_running even while frozen. A
        // new-frequency bit written while frozen is dropped, not kept for later.
        if (value & (L::ResetBit | L::RecallBit)) {
            LoadFactory();
        } else if ((value & L::NewFreqBit) && !m_frozen) {
            ++m_newFrequencyStrobes;
            m_running = FromRegisters();
        }
        m_registers[L::ControlRegister] = 0;
        return;
    }
    m_registers[index] = value;
    if (index == L::FreezeRegister) {
        m_frozen = value & L::FreezeDcoBit;
        return;
    }
    if (index < L::FirstImageRegister || index >= L::FirstImageRegister + L::ImageRegisters)
        return;
    if (m_frozen)
        return;
    // Each byte takes effect alone: changing N1 from 14 to 20, register 7 first, passes through 18
    // and counts as two changes.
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
    return Dco(m_running);
}

bool Si570Model::DcoInRange() const
{
    std::lock_guard hold(m_mutex);
    return Oscillates(Dco(m_running));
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

#include "sim/chips/Si5338Model.h"

#include "support/TimeSource.h"

namespace Sim {

namespace {

constexpr std::size_t StatusRegister = 218;
constexpr std::size_t SoftResetRegister = 246;
constexpr std::size_t PllRegister = 50;
constexpr std::size_t OutputConfig = 31;
constexpr std::size_t OutputMultisynth = 53;
constexpr std::size_t FeedbackMultisynth = 97;
constexpr std::size_t OutputEnable = 230;
constexpr unsigned Outputs = 4;
constexpr unsigned OwnMultisynth = 6;

} // namespace

Si5338Model::Si5338Model() : Si5338Model(Config{}) {}

Si5338Model::Si5338Model(const Config& config) : m_config(config)
{
    m_registers[0] = 0x01; // revision
    m_registers[2] = 0x03;
    m_registers[3] = 0x8A; // part number
}

bool Si5338Model::LockedLocked() const
{
    return m_resetDone && !m_neverLock && m_inputPresent && m_feedbackPresent &&
           (m_registers[PllRegister] >> 6) == 3 && Corvane::TimeSource().NowNs() >= m_lockAt;
}

void Si5338Model::RegisterWritten(std::size_t index, std::uint8_t value)
{
    if (index == StatusRegister || (index >= 235 && index <= 237))
        return;
    if (index == SoftResetRegister) {
        if (value & 2) {
            ++m_softResets;
            m_resetDone = true;
            m_lockAt = Corvane::TimeSource().NowNs() + m_config.lockTimeNs;
        }
        m_registers[index] = 0;
        return;
    }
    // A new input set-up, loop filter or feedback ratio loses the lock until the next soft
    // reset.
    const bool pll = (index >= 28 && index <= 30) || index == 48 || index == 50 || index == 51 ||
                     (index >= 97 && index <= 106);
    if (pll && m_registers[index] != value)
        m_resetDone = false;
    m_registers[index] = value;
}

std::uint8_t Si5338Model::RegisterRead(std::size_t index)
{
    if (index == StatusRegister) {
        std::uint8_t status = 0;
        if (!m_inputPresent)
            status |= 1u << 2;
        if (!m_feedbackPresent)
            status |= 1u << 3;
        if (!LockedLocked())
            status |= 1u << 4;
        return status;
    }
    if (index >= 235 && index <= 237)
        return m_resetDone ? m_config.fcal[index - 235] : 0;
    return m_registers[index];
}

double Si5338Model::MultisynthRatioLocked(std::size_t base) const
{
    const std::uint32_t p1 =
        m_registers[base] | m_registers[base + 1] << 8 | (m_registers[base + 2] & 3u) << 16;
    const std::uint32_t p2 = m_registers[base + 2] >> 2 | m_registers[base + 3] << 6 |
                             m_registers[base + 4] << 14 | m_registers[base + 5] << 22;
    const std::uint32_t p3 = m_registers[base + 6] | m_registers[base + 7] << 8 |
                             m_registers[base + 8] << 16 | (m_registers[base + 9] & 0x3Fu) << 24;
    if (p3 == 0)
        return 0.0;
    return (p1 + 512.0 + static_cast<double>(p2) / p3) / 128.0;
}

double Si5338Model::VcoLocked() const
{
    return m_config.pfdHz * MultisynthRatioLocked(FeedbackMultisynth);
}

double Si5338Model::VcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoLocked();
}

double Si5338Model::OutputFrequency(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    if (output >= Outputs)
        return 0.0;
    const std::uint8_t config = m_registers[OutputConfig + output];
    if ((config & 3) != 0 || (config >> 5) != OwnMultisynth ||
        (m_registers[OutputEnable] & (1u << output)))
        return 0.0;
    const double ms = MultisynthRatioLocked(OutputMultisynth + 11 * output);
    if (ms == 0.0)
        return 0.0;
    const std::uint32_t r = 1u << ((config >> 2) & 7);
    return VcoLocked() / ms / r;
}

bool Si5338Model::Locked() const
{
    std::lock_guard hold(m_mutex);
    return LockedLocked();
}

int Si5338Model::SoftResets() const
{
    std::lock_guard hold(m_mutex);
    return m_softResets;
}

void Si5338Model::SetInputClockPresent(bool on)
{
    std::lock_guard hold(m_mutex);
    m_inputPresent = on;
}

void Si5338Model::SetFeedbackClockPresent(bool on)
{
    std::lock_guard hold(m_mutex);
    m_feedbackPresent = on;
}

void Si5338Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
}

} // namespace Sim

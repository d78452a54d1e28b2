/*
 * Simulates a converter whose results lag one load behind its settings. A write to the write word
 * computes the result of the previous setting, puts the new setting in force and starts a busy
 * count; reads of the read word run that count down and show the result with its ready bit. Input
 * voltages and temperature are sampled at the load, so they must be set before it.
 */
#include "sim/k7/Ltc2494Model.h"

#include <algorithm>
#include <cmath>

namespace Sim {

using L = Corvane::Ltc2494Layout;

std::uint32_t Ltc2494Model::Encode(std::int32_t code)
{
    // Inputs beyond full scale saturate here, as Conversion does not limit its counts.
    code = std::clamp(code, -0xFFFF, 0xFFFF);
    if (code < 0)
        return L::Code.Put(static_cast<std::uint32_t>(code + 0xFFFF)) | 1u << L::NegativeBit;
    return L::Code.Put(static_cast<std::uint32_t>(code)) | 1u << L::SignBit;
}

std::int32_t Ltc2494Model::Conversion(std::uint16_t setting) const
{
    if ((setting >> L::ImBit) & 1u)
        return static_cast<std::int32_t>(
            std::lround((m_options.celsius + L::ZeroCelsius) / L::KelvinPerCount));
    const std::uint32_t code = L::ChannelCode.Get(setting);
    // Each address names two neighbouring pins. Address 3 starts at pin 6: single-ended, the odd
    // bit picks pin 7; differential, it swaps the polarity to pin 7 minus pin 6.
    const std::uint32_t pair = L::ChannelAddress.Get(code) * 2;
    const bool odd = (code >> L::OddBit) & 1u;
    double volts = 0;
    if ((code >> L::SglBit) & 1u)
        volts = m_inputs[pair + (odd ? 1 : 0)];
    else
        volts = odd ? m_inputs[pair + 1] - m_inputs[pair] : m_inputs[pair] - m_inputs[pair + 1];
    return static_cast<std::int32_t>(
        std::lround(volts / m_options.fullScaleVolts * L::CountsPerFullScale));
}

std::uint32_t Ltc2494Model::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    if (index != L::ReadWord)
        return index == L::Write ? L::Input.Put(m_loads.empty() ? 0 : m_loads.back()) : 0;
    // Ready is judged before the count drops, so with busyReads at 1 the first read after a load
    // is not ready and the second is.
    bool ready = !m_neverReady && !m_stalled && m_busy == 0;
    if (m_busy > 0)
        --m_busy;
    return L::Result.Put(m_result) | (ready ? 1u << L::ReadyBit : 0u);
}

void Ltc2494Model::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    if (index != L::Write)
        return;
    const auto word = static_cast<std::uint16_t>(L::Input.Get(value));
    m_loads.push_back(word);
    // This must use m_setting before it is replaced below: after loads A, B and C the result is
    // that of B. The first load converts setting 0, the difference of pins 0 and 1.
    m_result = Encode(Conversion(m_setting));
    // Without EN the chip keeps its channel selection.
    std::uint16_t next = word;
    if ((word >> L::EnBit) & 1u)
        m_channel = L::ChannelCode.Get(word);
    // Just the channel bits are replaced; the other bits of the word take effect even without EN.
    next =
        static_cast<std::uint16_t>((next & ~L::ChannelCode.Mask()) | L::ChannelCode.Put(m_channel));
    m_setting = next;
    m_busy = m_options.busyReads;
    m_stalled = m_faults.NextRead() != BusFault::None;
}

void Ltc2494Model::SetInput(std::uint32_t pin, double volts)
{
    std::lock_guard hold(m_lock);
    if (pin < m_inputs.size())
        m_inputs[pin] = volts;
}

void Ltc2494Model::SetCelsius(double celsius)
{
    std::lock_guard hold(m_lock);
    m_options.celsius = celsius;
}

void Ltc2494Model::SetNeverReady(bool on)
{
    std::lock_guard hold(m_lock);
    m_neverReady = on;
}

std::vector<std::uint16_t> Ltc2494Model::Loads() const
{
    std::lock_guard hold(m_lock);
    return m_loads;
}

} // namespace Sim

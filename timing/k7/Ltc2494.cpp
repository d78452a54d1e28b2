/*
 * Runs conversions on an LTC2494 and turns their codes into degrees or scaled readings. A reading
 * goes from BuildConfigWord through Convert, which leaves the time-out flag for the caller, to
 * Decode and then to a scale. The plan lists must be filled first: BuildChannelTable makes the
 * channel codes from the mode list. SelfMeasurementDevice owns one converter and runs its plan on
 * Reset.
 */
#include "timing/k7/Ltc2494.h"

#include <limits>

namespace Corvane {

using L = Ltc2494Layout;

LTC2494::LTC2494(IAddressingSpace& space, const Indexes& indexes, const std::string& name)
    : m_spi(space, {indexes.write, indexes.read}, name)
{
}

double LTC2494::ReadTemperature()
{
    const std::int32_t code = Convert(BuildConfigWord(true, 0));
    if (m_timedOut)
        return std::numeric_limits<double>::quiet_NaN();
    return code * L::KelvinPerCount - L::ZeroCelsius;
}

double LTC2494::ReadVoltage(std::uint32_t channel)
{
    // An entry needs both a code and a scale; this is checked first, so a missing one starts no
    // conversion.
    if (channel >= m_codes.size() || channel >= m_scales.size())
        return 0.0;
    const std::int32_t code = Convert(BuildConfigWord(false, channel));
    if (m_timedOut)
        return std::numeric_limits<double>::quiet_NaN();
    return Scale(code, 0, channel);
}

std::int32_t LTC2494::Convert(std::uint16_t word)
{
    // A ready wait that ran out at either load leaves the engine's word unread.
    std::uint32_t result = 0;
    m_timedOut = !m_spi.TryReadConversion(word, result);
    return Decode(result);
}

// Bit 20 selects the negative range; a timed-out conversion arrives here as whatever result holds,
// so callers test m_timedOut before using the code.
std::int32_t LTC2494::Decode(std::uint32_t result)
{
    const auto value = static_cast<std::int32_t>(L::Code.Get(result));
    return (result >> L::NegativeBit) & 1u ? value - 0xFFFF : value;
}

std::uint16_t LTC2494::BuildConfigWord(bool temperature, std::uint32_t channel)
{
    // The temperature argument replaces the plan's im on each call, so a voltage reading after a
    // temperature reading does not keep the sensor selected.
    im = temperature;
    const std::uint32_t code =
        channel < m_codes.size() ? static_cast<std::uint32_t>(m_codes[channel]) : 0u;
    std::uint32_t word = L::Preamble | L::ChannelCode.Put(code);
    const auto bit = [&word](bool on, int b) { word |= on ? 1u << b : 0u; };
    bit(en, L::EnBit);
    bit(en2, L::En2Bit);
    bit(im, L::ImBit);
    bit(fa, L::FaBit);
    bit(fb, L::FbBit);
    bit(spd, L::SpdBit);
    bit(gs2, L::Gs2Bit);
    bit(gs1, L::Gs1Bit);
    bit(gs0, L::Gs0Bit);
    return static_cast<std::uint16_t>(word);
}

double LTC2494::Scale(std::int32_t code, int kind, std::uint32_t channel)
{
    if (kind == 1)
        return code * L::KelvinPerCount - L::ZeroCelsius;
    if (kind != 0 || channel >= m_scales.size())
        return 0.0;
    return m_scales[channel] < 0 ? ScaleNegative(code, channel) : ScalePositive(code, channel);
}

double LTC2494::ScalePositive(std::int32_t code, std::uint32_t channel)
{
    if (channel >= m_scales.size() || m_scales[channel] < 0)
        return 0.0;
    const float fraction = static_cast<float>(code) * (1.0f / 65536.0f);
    return m_scales[channel] * static_cast<double>(fraction);
}

double LTC2494::ScaleNegative(std::int32_t code, std::uint32_t channel)
{
    if (channel >= m_scales.size() || !(m_scales[channel] < 0))
        return 0.0;
    // A negative scale counts down from full scale: code 16384 with scale -16 gives 0.75 * -16 =
    // -12.
    const float fraction = static_cast<float>(65536 - code) * (1.0f / 65536.0f);
    return static_cast<double>(fraction) * m_scales[channel];
}

void LTC2494::BuildChannelTable()
{
    m_codes.clear();
    std::uint32_t input = 0;
    constexpr std::uint32_t sgl = 1u << L::SglBit, odd = 1u << L::OddBit;
    for (std::size_t k = 0; k < m_modes.size() && input <= 15; ++k) {
        switch (m_modes[k]) {
        case SingleEnded:
            m_codes.push_back(static_cast<std::int32_t>(sgl | ((input & 1u) ? odd : 0u) |
                                                        L::ChannelAddress.Put(input / 2)));
            input += 1;
            break;
        case Differential:
        case Differential2:
            // A pair starts on an even input, so an odd one is skipped. Modes 0, 1, 0 give codes
            // 0x10 (input 0), 0x09 (inputs 2 and 3) and 0x12 (input 4).
            input = (input + 1) & ~1u;
            if (input > 15)
                return;
            m_codes.push_back(static_cast<std::int32_t>(odd | L::ChannelAddress.Put(input / 2)));
            input += 2;
            break;
        case Off:
            // An unused entry still takes a code and an input, which keeps later entries at their
            // plan positions.
            m_codes.push_back(0);
            input += 1;
            break;
        default:
            return;
        }
    }
}

void SelfMeasurementDevice::ResolveRequirements()
{
    m_ltc = m_supplier->CreateLtc2494();
}

void SelfMeasurementDevice::Reset()
{
    if (m_ltc)
        m_ltc->SetupPlan();
}

} // namespace Corvane

/*
 * Models an I2C oscillator whose output frequency follows a tuning word spread over two registers.
 * RegisterWritten accepts stores to those two alone and counts them, while SetTemperature fills
 * the temperature registers through SetRegister.
 */
#include "sim/chips/Ds4026Model.h"

#include "timing/melk/Ds4026Layout.h"

#include <algorithm>
#include <cmath>

namespace Sim {

namespace {

using L = Corvane::Ds4026Layout;

constexpr std::uint32_t CentreCode = 0x4000;

} // namespace

Ds4026Model::Ds4026Model() : Ds4026Model(Config{}) {}

Ds4026Model::Ds4026Model(const Config& config) : I2CRegisterSlave(L::Registers), m_config(config)
{
    SetTemperature(config.degrees);
}

void Ds4026Model::RegisterWritten(std::size_t index, std::uint8_t value)
{
    // The temperature registers are read-only.
    if (index == L::Control || index == L::TuningLow) {
        m_registers[index] = value;
        ++m_tuningWrites;
    }
}

bool Ds4026Model::OutputEnabled() const
{
    return L::OutputDisable.Get(Register(L::Control)) == 0;
}

std::uint32_t Ds4026Model::Tuning() const
{
    return L::TuningHigh.Get(Register(L::Control)) << L::TuningHighShift | Register(L::TuningLow);
}

double Ds4026Model::OutputFrequency() const
{
    if (!OutputEnabled())
        return 0.0;
    // Converted to double before the subtraction, so codes below the centre turn negative instead
    // of wrapping. At 0.5 ppb a count, 200 counts above the centre add 100 ppb, or 1 Hz at 10 MHz.
    const double counts = static_cast<double>(Tuning()) - CentreCode;
    return m_config.nominalHz * (1.0 + counts * m_config.ppbPerCount * 1e-9);
}

void Ds4026Model::SetTemperature(double degrees)
{
    const double counts = std::round(degrees / L::DegreesPerCount);
    // The clamp keeps the count within 12 bits and makes the conversion to unsigned defined. 31.5
    // degrees is 504 counts, 0x1F8, so the high register gets 0x1F.
    const auto code = static_cast<std::uint32_t>(std::clamp(counts, 0.0, 4095.0));
    SetRegister(L::TemperatureHigh, static_cast<std::uint8_t>(code >> 4));
    SetRegister(L::TemperatureLow, static_cast<std::uint8_t>(L::TemperatureLowBits.Put(code)));
}

int Ds4026Model::TuningWrites() const
{
    std::lock_guard hold(m_mutex);
    return m_tuningWrites;
}

} // namespace Sim

/*
 * Binds the port and temperature mix-ins to their registers and converts between register counts
 * and degrees Celsius. Reads mask a count to 16 bits and multiply it by the scale; set-point
 * writes go the other way through Counts.
 */
#include "clocks/BoardPorts.h"

#include <cmath>

namespace Corvane {

IUsesDioPort::IUsesDioPort(IAddressingSpace& space, std::uint32_t dataIndex,
                           std::uint32_t directionIndex)
    : m_data(space, dataIndex), m_direction(space, directionIndex, 0)
{
}

// The base takes the low data word and the direction register; the high word is the one member
// added here.
IUsesExtendedDioPort::IUsesExtendedDioPort(IAddressingSpace& space, std::uint32_t dataIndex,
                                           std::uint32_t dataHighIndex,
                                           std::uint32_t directionIndex)
    : IUsesDioPort(space, dataIndex, directionIndex), m_dataHigh(space, dataHighIndex)
{
}

IUsesFrontPanelPort::IUsesFrontPanelPort(IAddressingSpace& space, std::uint32_t dataIndex,
                                         std::uint32_t directionIndex)
    : m_data(space, dataIndex), m_direction(space, directionIndex, 0)
{
}

IUsesLogicTemperature::TempRegister::TempRegister(IAddressingSpace& space, std::uint32_t index)
    : ReadOnlyRegister(space, index), value(*this, Layout::FieldShift, Layout::FieldWidth)
{
}

IUsesLogicTemperature::SetpointRegister::SetpointRegister(IAddressingSpace& space,
                                                          std::uint32_t index)
    : Register(space, index), value(*this, Layout::FieldShift, Layout::FieldWidth)
{
}

IUsesLogicTemperature::IUsesLogicTemperature(IAddressingSpace& space,
                                             std::uint32_t temperatureIndex,
                                             std::uint32_t warningIndex, std::uint32_t failureIndex)
    : m_temperature(space, temperatureIndex), m_warning(space, warningIndex),
      m_failure(space, failureIndex)
{
}

// The count is taken as unsigned: 0x0190 is 400 counts and gives 25.0 degC.
float IUsesLogicTemperature::Temperature()
{
    return static_cast<float>(m_temperature.value.Read() & 0xFFFF) * m_scale;
}

float IUsesLogicTemperature::WarningSetpoint()
{
    return static_cast<float>(m_warning.value.Read() & 0xFFFF) * m_scale;
}

float IUsesLogicTemperature::FailureSetpoint()
{
    return static_cast<float>(m_failure.value.Read() & 0xFFFF) * m_scale;
}

void IUsesLogicTemperature::SetWarningSetpoint(float celsius)
{
    m_warning.value.Write(Counts(celsius));
}

void IUsesLogicTemperature::SetFailureSetpoint(float celsius)
{
    m_failure.value.Write(Counts(celsius));
}

// For 85.03 the division by 0.0625 gives 1360.48, which truncates to 1360 and is returned as
// 0x0550.
std::uint32_t IUsesLogicTemperature::Counts(float celsius) const
{
    const double counts = std::trunc(static_cast<double>(celsius / m_scale));
    // NaN, infinity and a quotient too large for float end here with 0, since converting them to
    // an integer would be undefined.
    if (!std::isfinite(counts))
        return 0;
    // The remainder keeps the low 16 bits of any size without an out-of-range conversion.
    const auto low = static_cast<std::int64_t>(std::fmod(counts, 65536.0));
    // A negative count becomes 16-bit two's complement: -1.0 degC gives -16 and so 0xFFF0.
    return static_cast<std::uint32_t>(low) & 0xFFFF;
}

} // namespace Corvane

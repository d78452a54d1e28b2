/*
 * Reads and writes a TMP175 sensor over bit-banged I2C and uses its device id to prepare the read
 * of the EEPROM beside it. Two-byte registers go through ReadWord and WriteWord, the configuration
 * byte straight to the device object, and a pair of static functions converts between degrees and
 * 1/256 °C counts. Sensor and EEPROM share the same pins, so their transfers must not overlap.
 * Failed sensor reads come back as NaN or -1.
 */
#include "timing/fmc/FmcStdI2CBus.h"

#include <array>
#include <cmath>
#include <limits>

namespace Corvane {

// Both devices take the address of m_pins, which refers to m_bus. Members are built in declaration
// order, so the header must keep bus, pins and devices in that sequence.
FmcStd_I2C_Bus::FmcStd_I2C_Bus(IRequires_Nothing& supplier, IAddressingSpace& space,
                               const FmcStdI2CBusRecord& record,
                               const FmcStdI2CBusAddresses& addresses)
    : m_supplier(&supplier), m_bus(space, record.bus), m_sensor(&m_pins, addresses.sensor),
      m_eeprom(&m_pins, addresses.eeprom)
{
    m_sensor.SetFinalNack(true);
    m_eeprom.SetFinalNack(true);
}

FmcStd_I2C_Bus::~FmcStd_I2C_Bus() = default;

void FmcStd_I2C_Bus::Reset()
{
    if (!Enabled())
        return;
    // Has to precede the ROM read, which depends on the page layout chosen here. A failed id is -1
    // and stays -1 after the shift, so the sign test catches it; an id of 0x2280 gives 0x22 and
    // selects two pages.
    const int high = m_tmp175.DeviceIdHigh();
    if (high < 0) {
        // The all-ones of a released bus say nothing of the EEPROM's page layout.
        Log().Log("FMC IDROM DevID not read, page layout kept");
    } else {
        Log().LogInt("FMC IDROM DevID=", high, 16);
        m_idrom.SetTwoPages(static_cast<std::uint32_t>(high) == Layout::TwoPageDeviceId);
    }
    // The outcome stays in the FRU object's result text; a failed read or parse says so itself.
    (void)m_romInfo.Read();
}

// --- TMP175 ---

bool FmcStd_I2C_Bus::Tmp175::ReadWord(std::uint32_t reg, int& raw)
{
    std::array<std::uint32_t, 2> bytes{};
    if (!m_bus->m_sensor.ReadRegisters(reg, bytes)) {
        m_bus->Log().LogInt("TMP175 read not acknowledged, register", static_cast<int>(reg), 10);
        return false;
    }
    // No register of the sensor reads all ones (the low four bits of a temperature are 0):
    // that is a released bus, a slave that stopped driving.
    if ((bytes[0] & 0xFF) == 0xFF && (bytes[1] & 0xFF) == 0xFF) {
        m_bus->Log().LogInt("TMP175 read gave the released bus, register", static_cast<int>(reg),
                            10);
        return false;
    }
    // Most significant byte first: 0x19 and 0x80 make 0x1980, which is 25.5 °C as a temperature.
    raw = static_cast<int>((bytes[0] & 0xFF) << 8 | (bytes[1] & 0xFF));
    return true;
}

float FmcStd_I2C_Bus::Tmp175::ReadCelsius(std::uint32_t reg)
{
    int raw = 0;
    // NaN fails every ordered comparison, so a caller's limit check must test for it explicitly.
    return ReadWord(reg, raw) ? RawToCelsius(raw) : std::numeric_limits<float>::quiet_NaN();
}

bool FmcStd_I2C_Bus::Tmp175::WriteWord(std::uint32_t reg, int raw)
{
    const auto value = static_cast<std::uint32_t>(raw) & 0xFFFF;
    const std::array<std::uint32_t, 2> bytes{value >> 8, value & 0xFF};
    if (m_bus->m_sensor.WriteRegisters(reg, bytes))
        return true;
    m_bus->Log().LogInt("TMP175 write not acknowledged, register", static_cast<int>(reg), 10);
    return false;
}

float FmcStd_I2C_Bus::Tmp175::RawToCelsius(int raw)
{
    // The 16-bit cast restores the sign: 0xE700 becomes -6400, hence -25 °C; without it the result
    // would be 231 °C.
    return static_cast<float>(static_cast<std::int16_t>(raw & 0xFFFF)) / Layout::RawPerDegree;
}

int FmcStd_I2C_Bus::Tmp175::CelsiusToRaw(float celsius)
{
    const double raw = std::trunc(double(celsius) * Layout::RawPerDegree);
    // Tested before the final cast, as converting NaN to int is undefined; a NaN limit is
    // therefore written as 0 °C.
    if (std::isnan(raw))
        return 0;
    constexpr double low = std::numeric_limits<std::int16_t>::min();
    constexpr double high = std::numeric_limits<std::int16_t>::max();
    // 200 °C would be 51200 and is held at 32767; unclamped, its low 16 bits would read back as
    // -56 °C.
    return static_cast<int>(raw < low ? low : raw > high ? high : raw);
}

float FmcStd_I2C_Bus::Tmp175::Temperature()
{
    return ReadCelsius(Layout::Temperature);
}

float FmcStd_I2C_Bus::Tmp175::LowLimit()
{
    return ReadCelsius(Layout::LowLimit);
}

float FmcStd_I2C_Bus::Tmp175::HighLimit()
{
    return ReadCelsius(Layout::HighLimit);
}

void FmcStd_I2C_Bus::Tmp175::SetLowLimit(float celsius)
{
    (void)WriteWord(Layout::LowLimit, CelsiusToRaw(celsius));
}

void FmcStd_I2C_Bus::Tmp175::SetHighLimit(float celsius)
{
    (void)WriteWord(Layout::HighLimit, CelsiusToRaw(celsius));
}

int FmcStd_I2C_Bus::Tmp175::Configuration()
{
    std::uint8_t value = 0;
    if (!m_bus->m_sensor.TryReadRegister(Layout::Configuration, value))
        return -1;
    return value;
}

bool FmcStd_I2C_Bus::Tmp175::SetConfiguration(int value)
{
    if (m_bus->m_sensor.WriteRegister(Layout::Configuration,
                                      static_cast<std::uint8_t>(value & 0xFF)))
        return true;
    m_bus->Log().LogInt("TMP175 write not acknowledged, register",
                        static_cast<int>(Layout::Configuration), 10);
    return false;
}

bool FmcStd_I2C_Bus::Tmp175::SetConfiguration(bool oneShot, int resolution, int faultQueue,
                                              bool polarity, bool thermostat, bool shutdown)
{
    // Builds the whole byte afresh: resolution 3 with shutdown on and the rest zero gives 0x60 |
    // 0x01 = 0x61.
    const std::uint32_t value = Bit(Layout::OneShotBit).Put(oneShot) |
                                Layout::Resolution.Put(static_cast<std::uint32_t>(resolution)) |
                                Layout::FaultQueue.Put(static_cast<std::uint32_t>(faultQueue)) |
                                Bit(Layout::PolarityBit).Put(polarity) |
                                Bit(Layout::ThermostatBit).Put(thermostat) |
                                Bit(Layout::ShutdownBit).Put(shutdown);
    return SetConfiguration(static_cast<int>(value));
}

int FmcStd_I2C_Bus::Tmp175::DeviceId()
{
    int raw = -1;
    return ReadWord(Layout::DeviceId, raw) ? raw : -1;
}

} // namespace Corvane

#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The standard I2C bus of an FMC site, bit-banged through one logic word, and the TMP175
// temperature sensor on it.
struct FmcStdI2CBusLayout
{
    // Bus word.
    static constexpr int SdaOut = 0;
    static constexpr int SclOut = 1;
    static constexpr int SdaIn = 2;
    static constexpr int SclIn = 3;

    // TMP175 registers (pointer byte, then data, most significant byte first).
    static constexpr std::uint32_t Temperature = 0;
    static constexpr std::uint32_t Configuration = 1;
    static constexpr std::uint32_t LowLimit = 2;
    static constexpr std::uint32_t HighLimit = 3;
    static constexpr std::uint32_t DeviceId = 7;
    // Temperatures and limits: signed 16-bit, 1/256 °C.
    static constexpr int RawPerDegree = 256;

    // Configuration byte.
    static constexpr int OneShotBit = 7;
    static constexpr BitField Resolution{5, 2};
    static constexpr BitField FaultQueue{3, 2};
    static constexpr int PolarityBit = 2;
    static constexpr int ThermostatBit = 1;
    static constexpr int ShutdownBit = 0;

    // The high byte of the device id that tells a two-page EEPROM.
    static constexpr std::uint32_t TwoPageDeviceId = 0x22;
};

// The word index and the two 8-bit address bytes a device map gives the bus.
struct FmcStdI2CBusRecord
{
    std::uint32_t bus;
};

struct FmcStdI2CBusAddresses
{
    int sensor;
    int eeprom;
};

} // namespace Corvane

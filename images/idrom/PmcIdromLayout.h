#pragma once

#include <cstdint>

namespace Corvane {

// The identification EEPROM of the clock and timing modules: a 2 KiB 24Cxx (device code
// 0b1010) seen as 512 signed 32-bit entries, least significant byte first.
struct PmcIdromLayout
{
    static constexpr std::uint32_t Entries = 512;
    static constexpr std::uint32_t ImageBytes = 4 * Entries;
    static constexpr int DeviceCode = 0b1010;
    static constexpr std::uint32_t PageBytes = 16;

    // System area: the name one character per entry, two values, four configuration bytes
    // and the revision character.
    static constexpr std::uint32_t NameEntries = 13;
    static constexpr std::uint32_t ValueA = 13;
    static constexpr std::uint32_t ValueB = 14;
    static constexpr std::uint32_t ConfigurationCodeByte = 60; // entry 15, signed
    static constexpr std::uint32_t ConfigurationCharByte = 61;
    static constexpr std::uint32_t ConfigurationByte2 = 62; // signed
    static constexpr std::uint32_t ConfigurationByte3 = 63; // signed
    static constexpr std::uint32_t Revision = 16;
    static constexpr std::uint32_t SystemAreaSize = 17;
    // The second area follows the system area; the user area takes what is left before the
    // checksum entry.
    static constexpr std::uint32_t AreasSize = Entries - SystemAreaSize - 1; // 494
    static constexpr std::uint32_t ChecksumEntries = 1;
    static constexpr std::uint32_t ChecksumEntry = Entries - ChecksumEntries;

    // Second-area sizes the modules choose.
    static constexpr std::int32_t MelkSecondArea = 64;
    static constexpr std::int32_t HarloSecondArea = 64;
    static constexpr std::int32_t QuessaSecondArea = 2048;
};

// Clock and data of the EEPROM's bit-banged bus in one logic register word. The first form
// reads SDA back on its drive bit and SCL from the value last driven; the modern form has
// input bits of its own.
struct RomI2CPinsLayout
{
    static constexpr int SdaDrive = 0;
    static constexpr int SclDrive = 1;
    static constexpr int SdaIn = 0;
};

struct ModernRomI2CPinsLayout
{
    static constexpr int SdaDrive = 0;
    static constexpr int SclDrive = 1;
    static constexpr int SdaIn = 2;
    static constexpr int SclIn = 3;
};

} // namespace Corvane

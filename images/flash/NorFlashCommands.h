#pragma once

#include <cstdint>

namespace Corvane {

// The command set of the 16-bit NOR flash chips behind the board CPLD, as command bytes and
// word addresses. On the CPLD's 32-bit bus two chips sit side by side, so a command byte c is
// sent to both as c * DualChip.
struct NorFlashCommands
{
    static constexpr std::uint32_t DualChip = 0x10001;

    static constexpr std::uint32_t Unlock1Address = 0x555;
    static constexpr std::uint32_t Unlock2Address = 0x2AA;
    static constexpr std::uint32_t Unlock1Data = 0xAA;
    static constexpr std::uint32_t Unlock2Data = 0x55;

    static constexpr std::uint32_t QueryAddress = 0x55;
    static constexpr std::uint32_t Query = 0x98;
    static constexpr std::uint32_t ReadArray = 0xF0;
    static constexpr std::uint32_t Autoselect = 0x90;
    static constexpr std::uint32_t Program = 0xA0;
    static constexpr std::uint32_t UnlockBypass = 0x20;
    static constexpr std::uint32_t UnlockBypassReset = 0x00; // after Autoselect, in bypass
    static constexpr std::uint32_t EraseSetup = 0x80;
    static constexpr std::uint32_t SectorErase = 0x30;
    static constexpr std::uint32_t ChipErase = 0x10;
    static constexpr std::uint32_t WriteToBuffer = 0x25;
    static constexpr std::uint32_t BufferConfirm = 0x29;

    // Query mode: "QRY" from this address on.
    static constexpr std::uint32_t QuerySignatureAddress = 0x10;
    static constexpr std::uint32_t QuerySignature = 0x51;
    // Autoselect mode.
    static constexpr std::uint32_t ManufacturerAddress = 0x00;
    static constexpr std::uint32_t DeviceIdAddress = 0x01;
    static constexpr std::uint32_t ProtectAddress = 0x02;   // bit 0, per sector
    static constexpr std::uint32_t DeviceId2Address = 0x0E; // its low byte sets the size
    static constexpr std::uint32_t DeviceId3Address = 0x0F;

    // Returns both chips of the 32-bit bus to reading the array from whatever mode they were
    // left in: an all-ones word ends a program command still waiting for its data without
    // changing a bit, the bypass reset ends unlock bypass, the read-array command ends query,
    // autoselect and any unfinished command.
    struct Cycle
    {
        std::uint32_t address;
        std::uint32_t data;
    };
    static constexpr Cycle DualChipReset[] = {
        {0, 0xFFFFFFFF},
        {Unlock1Address, Autoselect* DualChip},
        {Unlock2Address, UnlockBypassReset* DualChip},
        {0, ReadArray* DualChip},
    };

    // Low byte of the second id word -> sectors of 0x10000 words.
    static constexpr std::uint32_t SectorsForIdByte(std::uint32_t idByte)
    {
        switch (idByte & 0xFF) {
        case 0x22:
            return 256;
        case 0x28:
            return 1024;
        case 0x48:
            return 2048;
        default:
            return 512;
        }
    }
};

} // namespace Corvane

#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The Kintex-7 SPI flash command engine: address/control, data and command words relative to
// the engine's first word, and the flash commands it runs.
struct K7RomLayout
{
    static constexpr std::uint32_t AddressControl = 0;
    static constexpr std::uint32_t Data = 1;
    static constexpr std::uint32_t Command = 2;
    static constexpr std::uint32_t Words = 3;

    static constexpr BitField Address{0, 24}; // address/control, write
    static constexpr int PageModeBit = 26;    // address/control: data writes fill the page buffer
    static constexpr int ReadValidBit = 30;   // address/control, read
    static constexpr int ReadyBit = 31;       // address/control, read
    static constexpr BitField CommandCode{0, 8};

    // Byte addresses the address field can carry.
    static constexpr std::uint64_t AddressSpan = std::uint64_t{1} << 24;

    static constexpr std::uint32_t WriteEnable = 0x06;
    static constexpr std::uint32_t ReadStatus = 0x05;
    static constexpr std::uint32_t WriteStatus = 0x01;
    static constexpr std::uint32_t Read = 0x03;
    static constexpr std::uint32_t PageProgram = 0x02;
    static constexpr std::uint32_t Erase4K = 0x20;
    static constexpr std::uint32_t Erase64K = 0xD8;
    static constexpr std::uint32_t ReadJedecId = 0x9F;
    static constexpr std::uint32_t ReadDeviceId = 0x90;
    static constexpr std::uint32_t SoftwareReset = 0xF0;

    // Status register.
    static constexpr std::uint32_t StatusBusy = 1u << 0;
    static constexpr std::uint32_t StatusWriteEnabled = 1u << 1;
    static constexpr std::uint32_t PageBytes = 256;
    static constexpr std::uint32_t IdromPageBytes = 4096;
    static constexpr std::uint32_t IdromPageWords = 1024;
    static constexpr std::uint32_t SectorBytes = 65536;
};

// The fixed configuration of an engine.
struct K7RomConfig
{
    std::uint32_t first;
    std::uint32_t pageSize;
    std::uint32_t sectorSize;
    std::uint32_t protectValue;
    std::uint32_t unprotectValue;
    std::uint32_t protectionMask;
    std::uint32_t third;
    int statusWaitUs;
    int pageCompleteUs;
    bool quad; // the quad-SPI engine, which logs its erase and page steps
};

inline constexpr K7RomConfig K7SpiRomConfig{32,   4096, 65536, 0x9C, 0x80,
                                            0xFC, 512,  1000,  2000, false};
inline constexpr K7RomConfig K7QSpiRomConfig{16,   4096, 65536, 0xFC, 0xA0,
                                             0xDC, 512,  2000,  5000, true};

} // namespace Corvane

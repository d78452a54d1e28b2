#pragma once

#include "board/map/LogicWindows.h"
#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The SPI flash command engine in window 6, and the flash commands it runs.
struct FlashRomLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W6;
    static constexpr std::uint32_t AddressControl = 0;
    static constexpr std::uint32_t Data = 1;
    static constexpr std::uint32_t Command = 2;
    static constexpr std::uint32_t Words = 3;

    static constexpr BitField Address{0, 24};
    static constexpr int ReadValidBit = 30;
    static constexpr int ReadyBit = 31;

    // SPI command codes.
    static constexpr std::uint32_t WriteEnable = 0x06;
    static constexpr std::uint32_t ReadStatus = 0x05;
    static constexpr std::uint32_t ReadWord = 0x03;
    static constexpr std::uint32_t ProgramByte = 0x02;
    static constexpr std::uint32_t SectorErase = 0x20;
    static constexpr std::uint32_t ChipErase = 0xC7;
    static constexpr std::uint32_t JedecId = 0x9F;
    static constexpr std::uint32_t DeviceId = 0x90;
    static constexpr std::uint32_t EnableWriteStatus = 0x50;
    static constexpr std::uint32_t WriteStatus = 0x01;
    static constexpr std::uint32_t GlobalUnlock = 0x98;

    static constexpr std::uint32_t StatusBusy = 1u << 0;
    static constexpr std::uint32_t StatusWriteEnable = 1u << 1;
    static constexpr std::uint32_t SectorBytes = 4096;
    static constexpr std::uint32_t PageWords = 1024;

    // The chips whose JEDEC id (manufacturer, type, capacity, manufacturer again) takes the
    // global unlock command; the others clear their protection through the status register.
    static constexpr bool GlobalUnlockJedec(std::uint32_t jedec)
    {
        const std::uint32_t b3 = jedec >> 24, b2 = (jedec >> 16) & 0xFF, b1 = (jedec >> 8) & 0xFF,
                            b0 = jedec & 0xFF;
        return b3 == 0xBF && b2 == 0x26 && (b1 == 0x41 || b1 == 0x42) && b0 == 0xBF;
    }
};

} // namespace Corvane

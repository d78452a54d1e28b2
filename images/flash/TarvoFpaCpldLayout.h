#pragma once

#include "device/BitField.h"

#include <array>
#include <cstdint>

namespace Corvane {

// The board CPLD that runs the configuration flash's bus cycles: three words at logic word
// 256. The host loads the flash word address and data, writes a command and watches the
// status bits of the command word.
struct TarvoFpaCpldLayout
{
    static constexpr std::uint32_t WindowOffset = 256; // logic word of the first register
    static constexpr std::uint32_t WindowWords = 3;

    // Word indexes within the window.
    static constexpr std::uint32_t Address = 0;
    static constexpr std::uint32_t Data = 1;
    static constexpr std::uint32_t Command = 2;

    static constexpr std::uint32_t AddressMask = 0x07FFFFFF; // bits 0-26
    static constexpr std::uint32_t CommandMask = 0x7F;       // bits 0-6

    // Commands.
    static constexpr std::uint32_t WriteWord = 1;
    static constexpr std::uint32_t ReadWord = 2;
    static constexpr std::uint32_t Poll = 16;
    static constexpr std::uint32_t LockControl = 32;
    static constexpr std::uint32_t ReadStatus = 64;

    // Status bits of the command word.
    static constexpr std::uint32_t Bit15 = 1u << 15;
    static constexpr std::uint32_t Busy = 1u << 16;
    static constexpr std::uint32_t ReadValid = 1u << 17;
    static constexpr std::uint32_t FlashReady = 1u << 18;
    static constexpr std::uint32_t Bit19 = 1u << 19;
    static constexpr std::uint32_t Bit23 = 1u << 23;
    static constexpr BitField Type{24, 4};
    static constexpr BitField Revision{28, 4};

    // Write lock: four unlock words through the address register, then a fifth whose bits
    // 24-26 lock (all set) or unlock (all clear), then the lock command.
    static constexpr std::array<std::uint32_t, 4> UnlockWords = {0x05A5A5A, 0x02C3C3C, 0x0696969,
                                                                 0x01E1E1E};
    static constexpr std::uint32_t LockBits = 0x07000000;
    // Status word of ReadStatus: bit 0 set while writes are locked out.
    static constexpr std::uint32_t StatusLocked = 1;
};

} // namespace Corvane

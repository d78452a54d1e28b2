#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The interrupt and credit words of a packet board's PCI register space: word indexes and the
// fields of the words the board and the host exchange.
struct PacketDeviceMapLayout
{
    static constexpr std::uint32_t InterruptEnable = 0x14400;
    static constexpr std::uint32_t CreditQueue = 0x14800;
    static constexpr std::uint32_t OutgoingReadPosition = 0x16400;  // bus address read next
    static constexpr std::uint32_t IncomingWritePosition = 0x16800; // bus address written next
    static constexpr std::uint32_t TransmitCreditStatus = 0x17800;
    static constexpr std::uint32_t ReceiveCreditStatus = 0x17C00;

    // Interrupt enable word.
    static constexpr int IncomingEnableBit = 0;
    static constexpr int TransmitEnableBit = 1;
    static constexpr int CustomEnableBit = 2;

    // Credit queue word: one write per credit.
    static constexpr BitField CreditWords{0, 28};
    static constexpr BitField CreditChannel{28, 4};
    static constexpr std::uint32_t TransmitChannel = 0;
    static constexpr std::uint32_t ReceiveChannel = 1;

    // Interrupt status word: packets written to the incoming ring, packets taken from the
    // outgoing ring, and a custom interrupt with its code.
    static constexpr int IncomingDataBit = 0;
    static constexpr BitField IncomingCount{10, 6};
    static constexpr int TransmitCreditBit = 1;
    static constexpr BitField TransmitCount{4, 6};
    static constexpr int CustomBit = 2;
    static constexpr BitField CustomCode{16, 8};
};

} // namespace Corvane

#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace CorvaneKernel {

// The multi-channel bus-master block: word indexes of its space and the fields the host and the
// board share. Both directions lay out their channel registers alike from their select word on.
struct McbmLayout
{
    enum Word : std::uint32_t {
        Control = 0,
        InterruptEnable = 1,
        ClearWord = 3,
        IncomingSelect = 16,
        IncomingAddressLow = 17,
        IncomingAddressHigh = 18,
        IncomingSizeBytes = 19,
        IncomingNotifySize = 20,
        IncomingCredit = 21,
        IncomingNotification = 22,
        IncomingDepth = 23,
        RxTimerPeriod = 24,
        Unused = 25,
        OutgoingSelect = 32,
        OutgoingAddressLow = 33,
        OutgoingAddressHigh = 34,
        OutgoingSizeBytes = 35,
        OutgoingNotifySize = 36,
        OutgoingCredit = 37,
        OutgoingNotification = 38,
        OutgoingDepth = 39,
        TxArbRequestLimit = 40,
        AlertWordCount = 48,
        AlertDepth = 49,
        AlertWord = 50,
        ExternalIntWord = 51,
        ExternalIntDepth = 52,
        ExternalIntEnable = 53,
        DeviceLink = 64,
    };
    static constexpr std::uint32_t Words = DeviceLink + 1;

    // Offset of a channel register from its direction's select word.
    static constexpr std::uint32_t ChannelOffset(Word incomingWord)
    {
        return incomingWord - IncomingSelect;
    }

    static constexpr Corvane::BitField SelectedChannel{0, 4};
    static constexpr Corvane::BitField AddressHigh{0, 4}; // bus address bits 32-35
    static constexpr Corvane::BitField NotifySize{0, 28};
    // Credit add and read-back words.
    static constexpr Corvane::BitField Credits{0, 28};
    static constexpr Corvane::BitField CreditChannel{28, 4};
    // Queue depths of notifications, alerts and external-interrupt words.
    static constexpr Corvane::BitField Depth{0, 9};
};

static_assert(McbmLayout::OutgoingDepth - McbmLayout::OutgoingSelect ==
                  McbmLayout::ChannelOffset(McbmLayout::IncomingDepth),
              "both directions lay out their channel registers alike");

} // namespace CorvaneKernel

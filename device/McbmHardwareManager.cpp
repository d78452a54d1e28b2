/*
 * Drives the register block of a multi-channel bus-master board through registers that share one
 * space, m_space. AttachSpace must give that space the owner's port base before accesses can reach
 * the board, and DetachSpace takes it away again. Both directions run the same code on their own
 * ChannelBlock, whose select register names the channel that the following accesses concern.
 * Addresses and sizes come from the owner, so its buffers must exist before LoadAddresses runs.
 * The queue readers take a depth first and then read that many items.
 */
#include "device/McbmHardwareManager.h"

#include "device/MultiChannelBMDeviceDriver.h"
#include "support/OsHelpers.h"

namespace CorvaneKernel {

using Corvane::CriticalSectionLock;

// The offsets are taken from the incoming words but hold for both directions: with select word 32,
// the size register lands on 32 + (19 - 16) = 35, the outgoing size word. creditAdd and
// creditReadback share one word, the first for writes, the second for reads.
StandardMcbmHardwareManager::ChannelBlock::ChannelBlock(Corvane::AddressingSpace& space,
                                                        std::uint32_t selectWord)
    : select(space, selectWord),
      addressLow(space, selectWord + Layout::ChannelOffset(Layout::IncomingAddressLow)),
      addressHigh(space, selectWord + Layout::ChannelOffset(Layout::IncomingAddressHigh)),
      size(space, selectWord + Layout::ChannelOffset(Layout::IncomingSizeBytes)),
      notifySize(space, selectWord + Layout::ChannelOffset(Layout::IncomingNotifySize)),
      creditAdd(space, selectWord + Layout::ChannelOffset(Layout::IncomingCredit)),
      creditReadback(space, selectWord + Layout::ChannelOffset(Layout::IncomingCredit)),
      notification(space, selectWord + Layout::ChannelOffset(Layout::IncomingNotification)),
      depth(space, selectWord + Layout::ChannelOffset(Layout::IncomingDepth))
{
}

StandardMcbmHardwareManager::StandardMcbmHardwareManager(Supplies_MultiChanDevice& owner)
    : m_owner(&owner)
{
    // The space has no base yet: this reaches no board.
    m_control.bit1.Set();
}

StandardMcbmHardwareManager::~StandardMcbmHardwareManager() = default;

void StandardMcbmHardwareManager::AttachSpace()
{
    m_space.SetBase(m_owner->PortBase());
}

void StandardMcbmHardwareManager::DetachSpace()
{
    m_space.SetBase(nullptr);
}

void StandardMcbmHardwareManager::LoadAddresses()
{
    m_control.bit3.Clear();
    m_control.bit4.Clear();
    LoadAddresses(m_incoming, &Supplies_MultiChanDevice::IncomingChannel);
    LoadAddresses(m_outgoing, &Supplies_MultiChanDevice::OutgoingChannel);
}

void StandardMcbmHardwareManager::LoadAddresses(ChannelBlock& block, ChannelOf channelOf)
{
    for (int i = 0; i < Supplies_MultiChanDevice::ChannelCount; ++i) {
        const auto& channel = (m_owner->*channelOf)(i);
        // The select comes first, since the registers below exist once per direction and act on
        // the selected channel. The size goes out in bytes, so 2048 words are written as 8192.
        block.select.channel.Write(static_cast<std::uint32_t>(i));
        block.size.Write(static_cast<std::uint32_t>(channel.sizeWords) * 4u);
        block.addressLow.Write(static_cast<std::uint32_t>(channel.region.busAddress));
        // The high register has room for bits 32-35 only; bus address 0x240000000 is split into
        // low word 0x40000000 and high value 2.
        block.addressHigh.address.Write(
            static_cast<std::uint32_t>(channel.region.busAddress >> 32));
    }
}

int StandardMcbmHardwareManager::ReadNotifications(ChannelBlock& block,
                                                   Corvane::BoundedList<std::uint32_t>& list)
{
    // The depth is read once, so words arriving during the loop stay for the next call. Each read
    // takes place before Append can refuse the word, which keeps a full list from stopping the
    // drain.
    const auto count = static_cast<int>(block.depth.depth.Read());
    for (int i = 0; i < count; ++i)
        list.Append(block.notification.Read());
    return count;
}

int StandardMcbmHardwareManager::ReadIncomingNotifications(
    Corvane::BoundedList<std::uint32_t>& list)
{
    return ReadNotifications(m_incoming, list);
}

int StandardMcbmHardwareManager::ReadOutgoingNotifications(
    Corvane::BoundedList<std::uint32_t>& list)
{
    return ReadNotifications(m_outgoing, list);
}

int StandardMcbmHardwareManager::ReadAlerts(Corvane::BoundedList<Corvane::McAlert>& list)
{
    const auto count = static_cast<int>(m_alertDepth.depth.Read());
    for (int i = 0; i < count; ++i) {
        Corvane::McAlert alert;
        alert.Resize(4);
        // The count belongs to the alert at hand and is read before its words. Resize caps it at
        // 34, the length of the alert's array, so the loop below cannot run past it.
        alert.Resize(m_alertWordCount.Read());
        for (std::uint64_t w = 0; w < alert.SizeInWords(); ++w)
            alert.Words()[w] = m_alertWord.Read();
        list.Append(alert);
    }
    return count;
}

int StandardMcbmHardwareManager::ReadExternalInterrupts(
    Corvane::BoundedList<Corvane::McExternalInt>& list)
{
    const auto count = static_cast<int>(m_externalIntDepth.depth.Read());
    for (int i = 0; i < count; ++i)
        list.Append(Corvane::McExternalInt(m_externalIntWord.Read()));
    return count;
}

void StandardMcbmHardwareManager::Clear()
{
    m_clear.Write(0);
}

// Both field writes change only the register's cached copy, and Flush sends it as one word: 1024
// credits for channel 3 go out as 0x30000400. The lock keeps two callers from mixing their fields
// in that shared copy.
void StandardMcbmHardwareManager::AddCredits(ChannelBlock& block, int channel,
                                             std::uint32_t credits)
{
    CriticalSectionLock hold(block.lock);
    block.creditAdd.channel.Write(static_cast<std::uint32_t>(channel));
    block.creditAdd.credits.Write(credits);
    block.creditAdd.Flush();
}

std::uint32_t StandardMcbmHardwareManager::Credits(ChannelBlock& block, int channel)
{
    // Without the lock, another caller could select a different channel between these two steps,
    // and this one would read that channel's credits.
    CriticalSectionLock hold(block.lock);
    block.select.channel.Write(static_cast<std::uint32_t>(channel));
    return block.creditReadback.credits.Read();
}

void StandardMcbmHardwareManager::AddIncomingCredits(int channel, std::uint32_t credits)
{
    AddCredits(m_incoming, channel, credits);
}

void StandardMcbmHardwareManager::AddOutgoingCredits(int channel, std::uint32_t credits)
{
    AddCredits(m_outgoing, channel, credits);
}

std::uint32_t StandardMcbmHardwareManager::IncomingCredits(int channel)
{
    return Credits(m_incoming, channel);
}

std::uint32_t StandardMcbmHardwareManager::OutgoingCredits(int channel)
{
    return Credits(m_outgoing, channel);
}

void StandardMcbmHardwareManager::ExternalInterruptEnable(int bit, int kind, bool on)
{
    if (bit < 0 || bit >= 12)
        return;
    if (kind == 1 || kind == 2)
        m_externalIntEnable.high.SetBit(bit, on);
    if (kind != 1)
        m_externalIntEnable.low.SetBit(bit, on);
}

void StandardMcbmHardwareManager::SetControlBit8(bool on)
{
    m_control.bit8.Assign(on);
}

void StandardMcbmHardwareManager::LoadNotifySizes()
{
    LoadNotifySizes(m_incoming, &Supplies_MultiChanDevice::IncomingChannel);
    LoadNotifySizes(m_outgoing, &Supplies_MultiChanDevice::OutgoingChannel);
}

void StandardMcbmHardwareManager::LoadNotifySizes(ChannelBlock& block, ChannelOf channelOf)
{
    for (int i = 0; i < Supplies_MultiChanDevice::ChannelCount; ++i) {
        block.select.channel.Write(static_cast<std::uint32_t>(i));
        // Written as stored, without the factor 4 that LoadAddresses applies to the buffer size.
        block.notifySize.size.Write(
            static_cast<std::uint32_t>((m_owner->*channelOf)(i).notifySize));
    }
}

bool StandardMcbmHardwareManager::TestAndSetControlBit1()
{
    const bool was = m_control.bit1.Test();
    m_control.bit1.Set();
    return was;
}

void StandardMcbmHardwareManager::SetAndClearControlBit4()
{
    m_control.bit4.Set();
    m_control.bit4.Clear();
}

// Blocks the caller for about 20 ms; the second wait keeps the caller's next step apart from the
// clearing of the bit.
void StandardMcbmHardwareManager::Pulse(Corvane::RegisterBit& bit)
{
    bit.Set();
    Corvane::SleepMs(10);
    bit.Clear();
    Corvane::SleepMs(10);
}

void StandardMcbmHardwareManager::PulseControlBit0()
{
    Pulse(m_control.bit0);
}

void StandardMcbmHardwareManager::PulseControlBit3()
{
    Pulse(m_control.bit3);
}

void StandardMcbmHardwareManager::EnableInterrupts(bool on)
{
    m_interruptEnable.firstFour.Write(on ? 0xFu : 0u);
}

void StandardMcbmHardwareManager::GiveIncomingCredits()
{
    const int active = m_owner->IncomingActiveCount();
    for (int i = 0; i < active && i < Supplies_MultiChanDevice::ChannelCount; ++i) {
        const auto& channel = m_owner->IncomingChannel(i);
        // One credit is given per word of the buffer, so a 2048-word channel gets 2048; a channel
        // without a buffer gets none.
        if (channel.allocated)
            AddIncomingCredits(i, static_cast<std::uint32_t>(channel.sizeWords));
    }
}

} // namespace CorvaneKernel

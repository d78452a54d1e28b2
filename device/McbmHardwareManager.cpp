#include "device/McbmHardwareManager.h"

#include "device/MultiChannelBMDeviceDriver.h"
#include "support/OsHelpers.h"

namespace CorvaneKernel {

using Corvane::CriticalSectionLock;

DovuControlStatusRegister::DovuControlStatusRegister(Corvane::IAddressingSpace& space,
                                                     std::uint32_t index)
    : Register(space, index)
{
}

DovuInterruptEnableRegister::DovuInterruptEnableRegister(Corvane::IAddressingSpace& space,
                                                         std::uint32_t index)
    : Register(space, index)
{
}

DovuChannelSelectorRegister::DovuChannelSelectorRegister(Corvane::IAddressingSpace& space,
                                                         std::uint32_t index)
    : Register(space, index)
{
}

DovuBusmasterHiAddrRegister::DovuBusmasterHiAddrRegister(Corvane::IAddressingSpace& space,
                                                         std::uint32_t index)
    : Register(space, index)
{
}

DovuBusmasterNotifySizeRegister::DovuBusmasterNotifySizeRegister(Corvane::IAddressingSpace& space,
                                                                 std::uint32_t index)
    : Register(space, index)
{
}

DovuCreditAddRegister::DovuCreditAddRegister(Corvane::IAddressingSpace& space, std::uint32_t index)
    : CachedShadowRegister(space, index, 0)
{
}

DovuCreditReadbackRegister::DovuCreditReadbackRegister(Corvane::IAddressingSpace& space,
                                                       std::uint32_t index)
    : ReadOnlyRegister(space, index)
{
}

DovuSampleQDepthRegister::DovuSampleQDepthRegister(Corvane::IAddressingSpace& space,
                                                   std::uint32_t index)
    : ReadOnlyRegister(space, index)
{
}

DovuRxTimerPeriodRegister::DovuRxTimerPeriodRegister(Corvane::IAddressingSpace& space,
                                                     std::uint32_t index)
    : Register(space, index)
{
}

DovuTxArbRequestLimitRegister::DovuTxArbRequestLimitRegister(Corvane::IAddressingSpace& space,
                                                             std::uint32_t index)
    : Register(space, index)
{
}

DovuExternalIntEnableRegister::DovuExternalIntEnableRegister(Corvane::IAddressingSpace& space,
                                                             std::uint32_t index)
    : Register(space, index)
{
}

DovuDeviceLinkCSRRegister::DovuDeviceLinkCSRRegister(Corvane::IAddressingSpace& space,
                                                     std::uint32_t index)
    : Register(space, index)
{
}

StandardMcbmHardwareManager::StandardMcbmHardwareManager(Supplies_MultiChanDevice& owner)
    : m_owner(&owner), m_sleep(&Corvane::SleepMs)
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
    for (int i = 0; i < Supplies_MultiChanDevice::ChannelCount; ++i) {
        const auto& channel = m_owner->IncomingChannel(i);
        m_incomingSelect.channel.Write(static_cast<std::uint32_t>(i));
        m_incomingSize.Write(static_cast<std::uint32_t>(channel.sizeWords) * 4u);
        m_incomingAddressLow.Write(static_cast<std::uint32_t>(channel.region.busAddress));
        m_incomingAddressHigh.address.Write(
            static_cast<std::uint32_t>(channel.region.busAddress >> 32));
    }
    for (int i = 0; i < Supplies_MultiChanDevice::ChannelCount; ++i) {
        const auto& channel = m_owner->OutgoingChannel(i);
        m_outgoingSelect.channel.Write(static_cast<std::uint32_t>(i));
        m_outgoingSize.Write(static_cast<std::uint32_t>(channel.sizeWords) * 4u);
        m_outgoingAddressLow.Write(static_cast<std::uint32_t>(channel.region.busAddress));
        m_outgoingAddressHigh.address.Write(
            static_cast<std::uint32_t>(channel.region.busAddress >> 32));
    }
}

int StandardMcbmHardwareManager::ReadIncomingNotifications(
    Corvane::BoundedList<std::uint32_t>& list)
{
    const auto count = static_cast<int>(m_incomingDepth.depth.Read());
    for (int i = 0; i < count; ++i)
        list.Append(m_incomingNotification.Read());
    return count;
}

int StandardMcbmHardwareManager::ReadOutgoingNotifications(
    Corvane::BoundedList<std::uint32_t>& list)
{
    const auto count = static_cast<int>(m_outgoingDepth.depth.Read());
    for (int i = 0; i < count; ++i)
        list.Append(m_outgoingNotification.Read());
    return count;
}

int StandardMcbmHardwareManager::ReadAlerts(Corvane::BoundedList<Corvane::McAlert>& list)
{
    const auto count = static_cast<int>(m_alertDepth.depth.Read());
    for (int i = 0; i < count; ++i) {
        Corvane::McAlert alert;
        alert.Resize(4);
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

void StandardMcbmHardwareManager::AddIncomingCredits(int channel, std::uint32_t credits)
{
    CriticalSectionLock hold(m_incomingLock);
    m_incomingCreditAdd.channel.Write(static_cast<std::uint32_t>(channel));
    m_incomingCreditAdd.credits.Write(credits);
    m_incomingCreditAdd.Flush();
}

void StandardMcbmHardwareManager::AddOutgoingCredits(int channel, std::uint32_t credits)
{
    CriticalSectionLock hold(m_outgoingLock);
    m_outgoingCreditAdd.channel.Write(static_cast<std::uint32_t>(channel));
    m_outgoingCreditAdd.credits.Write(credits);
    m_outgoingCreditAdd.Flush();
}

std::uint32_t StandardMcbmHardwareManager::IncomingCredits(int channel)
{
    CriticalSectionLock hold(m_incomingLock);
    m_incomingSelect.channel.Write(static_cast<std::uint32_t>(channel));
    return m_incomingCreditReadback.credits.Read();
}

std::uint32_t StandardMcbmHardwareManager::OutgoingCredits(int channel)
{
    CriticalSectionLock hold(m_outgoingLock);
    m_outgoingSelect.channel.Write(static_cast<std::uint32_t>(channel));
    return m_outgoingCreditReadback.credits.Read();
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
    for (int i = 0; i < Supplies_MultiChanDevice::ChannelCount; ++i) {
        m_incomingSelect.channel.Write(static_cast<std::uint32_t>(i));
        m_incomingNotifySize.size.Write(
            static_cast<std::uint32_t>(m_owner->IncomingChannel(i).notifySize));
    }
    for (int i = 0; i < Supplies_MultiChanDevice::ChannelCount; ++i) {
        m_outgoingSelect.channel.Write(static_cast<std::uint32_t>(i));
        m_outgoingNotifySize.size.Write(
            static_cast<std::uint32_t>(m_owner->OutgoingChannel(i).notifySize));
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

void StandardMcbmHardwareManager::Pulse(Corvane::RegisterBit& bit)
{
    bit.Set();
    m_sleep(10);
    bit.Clear();
    m_sleep(10);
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
        if (channel.allocated)
            AddIncomingCredits(i, static_cast<std::uint32_t>(channel.sizeWords));
    }
}

} // namespace CorvaneKernel

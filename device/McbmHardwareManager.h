#pragma once

#include "device/AddressingSpace.h"
#include "device/McRecords.h"
#include "device/McbmLayout.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "support/CriticalSection.h"

#include <cstdint>
#include <functional>

namespace CorvaneKernel {

class Supplies_MultiChanDevice;
namespace StandardMcbm {
class ChannelRegionInfo;
}

// Registers of the multi-channel bus-master block, by word index of its space.
class DovuControlStatusRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    Corvane::RegisterBit bit0{*this, 0};
    Corvane::RegisterBit bit1{*this, 1};
    Corvane::RegisterBit bit3{*this, 3};
    Corvane::RegisterBit bit4{*this, 4};
    Corvane::RegisterBit bit5{*this, 5};
    Corvane::RegisterBit bit8{*this, 8};
    Corvane::RegisterBitGroup field12{*this, 12, 4};
    Corvane::RegisterBitGroup field16{*this, 16, 4};
};

class DovuInterruptEnableRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    // One bit per source, 0-4; the first four are switched together.
    Corvane::RegisterBitGroup firstFour{*this, 0, 4};
};

class DovuChannelSelectorRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    Corvane::RegisterBitGroup channel{*this, McbmLayout::SelectedChannel};
};

class DovuBusmasterHiAddrRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    // Bus address bits 32-35.
    Corvane::RegisterBitGroup address{*this, McbmLayout::AddressHigh};
};

class DovuBusmasterNotifySizeRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    Corvane::RegisterBitGroup size{*this, McbmLayout::NotifySize};
};

// Field writes collect in the copy; one flush hands credits and channel to the board together.
class DovuCreditAddRegister : public Corvane::CachedShadowRegister
{
public:
    DovuCreditAddRegister(Corvane::IAddressingSpace& space, std::uint32_t index)
        : CachedShadowRegister(space, index, 0)
    {
    }
    Corvane::RegisterBitGroup credits{*this, McbmLayout::Credits};
    Corvane::RegisterBitGroup channel{*this, McbmLayout::CreditChannel};
};

class DovuCreditReadbackRegister : public Corvane::ReadOnlyRegister
{
public:
    using Corvane::ReadOnlyRegister::ReadOnlyRegister;
    Corvane::ReadOnlyRegisterBitGroup credits{*this, McbmLayout::Credits};
    Corvane::ReadOnlyRegisterBitGroup channel{*this, McbmLayout::CreditChannel};
};

class DovuSampleQDepthRegister : public Corvane::ReadOnlyRegister
{
public:
    using Corvane::ReadOnlyRegister::ReadOnlyRegister;
    Corvane::ReadOnlyRegisterBitGroup depth{*this, McbmLayout::Depth};
};

class DovuRxTimerPeriodRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    Corvane::RegisterBitGroup period{*this, 0, 8};
};

class DovuTxArbRequestLimitRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    Corvane::RegisterBitGroup limit{*this, 0, 8};
};

class DovuExternalIntEnableRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    Corvane::RegisterBitGroup low{*this, 0, 12};
    Corvane::RegisterBitGroup high{*this, 12, 12};
};

class DovuDeviceLinkCSRRegister : public Corvane::Register
{
public:
    using Corvane::Register::Register;
    Corvane::RegisterBitGroup field14{*this, 14, 3};
    Corvane::RegisterBitGroup field17{*this, 17, 3};
    Corvane::RegisterBitGroup field23{*this, 23, 3};
    Corvane::RegisterBitGroup field26{*this, 26, 5};
};

// Programs the channels of a multi-channel bus-master board, hands out channel credits and
// drains its notification, alert and external-interrupt queues.
class IMcbmHardwareManager
{
public:
    // Gives the register space the owner's port base (null while the board is not mapped).
    virtual void AttachSpace() = 0;
    // Tells the board every channel's bus address and size.
    virtual void LoadAddresses() = 0;
    // Each drains the board's queue; items beyond the list's room are dropped. Returns the
    // number of items the board reported.
    virtual int ReadIncomingNotifications(Corvane::BoundedList<std::uint32_t>& list) = 0;
    virtual int ReadOutgoingNotifications(Corvane::BoundedList<std::uint32_t>& list) = 0;
    virtual int ReadAlerts(Corvane::BoundedList<Corvane::McAlert>& list) = 0;
    virtual int ReadExternalInterrupts(Corvane::BoundedList<Corvane::McExternalInt>& list) = 0;
    virtual void Clear() = 0;
    virtual void AddIncomingCredits(int channel, std::uint32_t credits) = 0;
    virtual void AddOutgoingCredits(int channel, std::uint32_t credits) = 0;
    virtual std::uint32_t IncomingCredits(int channel) = 0;
    virtual std::uint32_t OutgoingCredits(int channel) = 0;
    // Kind 1: the bit in the field of bits 12-23; kind 2: in both fields; any other kind: in
    // the field of bits 0-11.
    virtual void ExternalInterruptEnable(int bit, int kind, bool on) = 0;
    virtual void SetControlBit8(bool on) = 0;
    virtual ~IMcbmHardwareManager() = default;
};

class StandardMcbmHardwareManager : public IMcbmHardwareManager
{
public:
    using Layout = McbmLayout;

    explicit StandardMcbmHardwareManager(Supplies_MultiChanDevice& owner);
    ~StandardMcbmHardwareManager() override;

    void AttachSpace() override;
    void LoadAddresses() override;
    int ReadIncomingNotifications(Corvane::BoundedList<std::uint32_t>& list) override;
    int ReadOutgoingNotifications(Corvane::BoundedList<std::uint32_t>& list) override;
    int ReadAlerts(Corvane::BoundedList<Corvane::McAlert>& list) override;
    int ReadExternalInterrupts(Corvane::BoundedList<Corvane::McExternalInt>& list) override;
    void Clear() override;
    void AddIncomingCredits(int channel, std::uint32_t credits) override;
    void AddOutgoingCredits(int channel, std::uint32_t credits) override;
    std::uint32_t IncomingCredits(int channel) override;
    std::uint32_t OutgoingCredits(int channel) override;
    void ExternalInterruptEnable(int bit, int kind, bool on) override;
    void SetControlBit8(bool on) override;

    // Writes every channel's notify size.
    void LoadNotifySizes();
    // Returns the bit as it was and sets it.
    bool TestAndSetControlBit1();
    void SetAndClearControlBit4();
    // Set, wait 10 ms, clear, wait 10 ms.
    void PulseControlBit0();
    void PulseControlBit3();
    // Interrupt-enable bits 0-3 together.
    void EnableInterrupts(bool on);
    // Every allocated incoming channel below the active count gets its size in words.
    void GiveIncomingCredits();
    // Detaches the space, so that nothing reaches an unmapped board.
    void DetachSpace();

    Corvane::AddressingSpace& Space() { return m_space; }

private:
    // The registers of one direction's channels; both directions lay them out alike from their
    // select word on.
    struct ChannelBlock
    {
        ChannelBlock(Corvane::AddressingSpace& space, std::uint32_t selectWord);

        DovuChannelSelectorRegister select;
        Corvane::Register addressLow;
        DovuBusmasterHiAddrRegister addressHigh;
        Corvane::Register size;
        DovuBusmasterNotifySizeRegister notifySize;
        DovuCreditAddRegister creditAdd;
        DovuCreditReadbackRegister creditReadback;
        Corvane::Register notification;
        DovuSampleQDepthRegister depth;
        Corvane::CriticalSection lock; // keeps each credit add and read-back whole
    };
    using ChannelOf = StandardMcbm::ChannelRegionInfo& (Supplies_MultiChanDevice::*)(int);

    void LoadAddresses(ChannelBlock& block, ChannelOf channelOf);
    void LoadNotifySizes(ChannelBlock& block, ChannelOf channelOf);
    static int ReadNotifications(ChannelBlock& block, Corvane::BoundedList<std::uint32_t>& list);
    static void AddCredits(ChannelBlock& block, int channel, std::uint32_t credits);
    static std::uint32_t Credits(ChannelBlock& block, int channel);
    void Pulse(Corvane::RegisterBit& bit);

    Supplies_MultiChanDevice* m_owner;
    Corvane::AddressingSpace m_space;
    DovuControlStatusRegister m_control{m_space, Layout::Control};
    DovuInterruptEnableRegister m_interruptEnable{m_space, Layout::InterruptEnable};
    Corvane::Register m_clear{m_space, Layout::ClearWord};
    ChannelBlock m_incoming{m_space, Layout::IncomingSelect};
    DovuRxTimerPeriodRegister m_rxTimerPeriod{m_space, Layout::RxTimerPeriod};
    Corvane::Register m_unused{m_space, Layout::Unused};
    ChannelBlock m_outgoing{m_space, Layout::OutgoingSelect};
    DovuTxArbRequestLimitRegister m_txArbRequestLimit{m_space, Layout::TxArbRequestLimit};
    Corvane::Register m_alertWordCount{m_space, Layout::AlertWordCount};
    DovuSampleQDepthRegister m_alertDepth{m_space, Layout::AlertDepth};
    Corvane::Register m_alertWord{m_space, Layout::AlertWord};
    Corvane::Register m_externalIntWord{m_space, Layout::ExternalIntWord};
    DovuSampleQDepthRegister m_externalIntDepth{m_space, Layout::ExternalIntDepth};
    DovuExternalIntEnableRegister m_externalIntEnable{m_space, Layout::ExternalIntEnable};
    DovuDeviceLinkCSRRegister m_deviceLink{m_space, Layout::DeviceLink};
};

} // namespace CorvaneKernel

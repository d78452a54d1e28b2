#pragma once

#include "device/AddressingSpace.h"
#include "device/BusMasterLayout.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "streaming/NullStreamPartners.h"
#include "streaming/PacketDevice.h"
#include "streaming/PacketDeviceMapLayout.h"
#include "streaming/PacketDeviceRegs.h"
#include "streaming/PacketInterruptScheme.h"
#include "streaming/SafeLink.h"
#include "streaming/StreamLinks.h"
#include "support/CriticalSection.h"
#include "support/TraceLog.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Corvane {

// Registers of a packet board's interrupt and credit block.
class PacketInterruptRegMixin
{
public:
    // One write per credit (PacketDeviceMapLayout::CreditWords, CreditChannel).
    class CreditQueueRegister : public CachedShadowRegister
    {
    public:
        CreditQueueRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup credit;
        RegisterBitGroup channel;
    };

    class InterruptEnableRegister : public ShadowRegister
    {
    public:
        static constexpr int kIncomingBit = PacketDeviceMapLayout::IncomingEnableBit;
        static constexpr int kTransmitBit = PacketDeviceMapLayout::TransmitEnableBit;
        static constexpr int kCustomBit = PacketDeviceMapLayout::CustomEnableBit;
        InterruptEnableRegister(IAddressingSpace& space, std::uint32_t index);
    };

    // The same timer register as the packet device's.
    using PacketTimerRegister = PacketDeviceRegMixin::PacketTimerRegister;
};

class PacketDeviceMap;

namespace PacketDevMap {

// What the interrupt scheme asks of the device and of the map.
class DeviceToScheme : public IPacket_DeviceToScheme
{
public:
    explicit DeviceToScheme(PacketDeviceMap* map) : m_map(map), m_log(true, 5) {}

    Event& InterruptEvent() override;
    std::uint64_t PendingInterrupts() override;
    std::uint32_t NextInterrupt() override;
    void Trace(std::uint32_t code, std::int32_t value) override;
    void TraceDetails(std::span<const TracePoint> points) override;
    bool TraceRegisterValues() override;
    CorvaneKernel::IDeviceDriverBmManagerUI* BusMasterInfo() override;
    std::uint32_t IncomingSize() override;
    std::uint32_t OutgoingSize() override;
    bool IsAlertPacket(std::uint32_t peripheralId) override;
    bool Accept(Buffer& buffer) override;
    void OnCustomInterrupt(std::int32_t code) override;
    PacketStreamInternalsLink* StreamLink() override;
    std::uint32_t ReadPciWord(std::uint32_t index) override;
    void SetBusMasterSize(std::uint32_t words) override;

private:
    PacketDeviceMap* m_map;
    TraceLog m_log;
};

// Starts the map's interrupt threads when the device opens and stops them when it closes.
class PacketDevicePluginImpl : public IPacketDevicePlugin
{
public:
    explicit PacketDevicePluginImpl(PacketDeviceMap* map) : m_map(map) {}
    void OnOpen() override;
    void OnClose() override;

private:
    PacketDeviceMap* m_map;
};

} // namespace PacketDevMap

// The device side of a packet stream: configures, starts, stops and credits the board for the
// stream, raises the seven stream events to the board, and owns the interrupt scheme that moves
// the packets. A board's device map derives from it and overrides IsAlertPacket and Accept.
class PacketDeviceMap : public IPacketStreamDeviceInternals,
                        public IStreamDeviceEvents,
                        public PacketInterruptRegMixin
{
public:
    // Word indexes: interrupt enable, credit queue, two bus-master words kept for the board.
    using RegisterTable = std::array<std::uint32_t, 4>;
    static constexpr RegisterTable kStandardRegisters = {
        PacketDeviceMapLayout::InterruptEnable, PacketDeviceMapLayout::CreditQueue,
        CorvaneKernel::BusMasterLayout::OutgoingBusLow,
        CorvaneKernel::BusMasterLayout::OutgoingWords};
    static constexpr std::uint32_t kReceiveCreditStatus =
        PacketDeviceMapLayout::ReceiveCreditStatus;
    static constexpr std::uint32_t kTransmitCreditStatus =
        PacketDeviceMapLayout::TransmitCreditStatus;
    // Words of the incoming ring not credited at start.
    static constexpr std::uint32_t kStartCreditReserve = 5;
    // Trace level from which trace words that need a register read (credit status, ring
    // positions) are recorded.
    static constexpr int kRegisterTraceLevel = 5;
    static bool RegisterTracesOn() { return TraceLevelActive(kRegisterTraceLevel); }

    // `pciSpace` is the device's PCI register space. Without a scheme interface the map makes
    // its own DeviceToScheme.
    PacketDeviceMap(IPacketDevice* device, IAddressingSpace& pciSpace,
                    const RegisterTable& registers = kStandardRegisters,
                    std::unique_ptr<IPacket_DeviceToScheme> scheme = nullptr);
    ~PacketDeviceMap() override;
    PacketDeviceMap(const PacketDeviceMap&) = delete;
    PacketDeviceMap& operator=(const PacketDeviceMap&) = delete;

    void Configure() override;
    void StartTransmit() override;
    void Preconfigure() override;
    void Start() override;
    void Stop() override;
    void Credit(std::uint32_t channel, std::uint32_t words) override;
    void NotifyTransmit() override;
    bool IsAlertPacket(std::uint32_t peripheralId) override;
    bool Accept(Buffer& buffer) override;
    void ResetPacketInterface() override;
    void ResetAndConfigureSteps(TimedSteps& steps) override;
    void Trace(std::uint32_t code, std::int32_t value) override;
    void TraceAll(std::span<const TracePoint> points) override;
    std::uint64_t PendingStatusCount() override;
    void SetBusMasterSize(std::uint32_t words) override;
    // Ring sizes in words: those of the regions allocated at the last open while they exist,
    // else the sizes the next open will allocate.
    std::uint32_t IncomingSize() override;
    std::uint32_t OutgoingSize() override;
    std::uint64_t IncomingWordsWritten() override;

    // Configure as steps: the rings, the board's part, the one-time configuration.
    void ConfigureSteps(TimedSteps& steps);
    // The board's part of the configuration; by default the OnConfigure pin.
    virtual void BoardConfigureSteps(TimedSteps& steps);

    virtual void StartInterrupts();
    virtual void StopInterrupts();
    virtual void SetIncomingSize(std::uint32_t words);
    virtual void SetOutgoingSize(std::uint32_t words);
    virtual void OnCustomInterrupt(std::int32_t code);

    // Links the stream's internals (installing the plug-in that runs the interrupt threads), or
    // with null falls back to the null internals; the threads keep running.
    void AttachStreamInternals(IPacketStreamManagerInternals* internals);
    void FillRing(std::int32_t ring, std::uint32_t value, bool increment);
    void SetStreamInterruptEnables(bool on);
    void SetCustomInterruptEnable(bool on);

    PacketStreamInternalsLink& StreamLink() { return m_link; }
    IPacketDevice& Device() { return *m_device; }
    IAddressingSpace& PciSpace() { return *m_pciSpace; }
    PacketInterruptScheme& Scheme() { return *m_scheme; }
    InterruptEnableRegister& InterruptEnable() { return m_interruptEnable; }

private:
    void FireEvent(Tether::EventHandler<Tether::NotifyEvent>& pin);
    // Words of an allocated bus-master region (0 incoming, 1 outgoing); 0 when none is.
    std::uint32_t AllocatedWords(int region);

    IPacketDevice* m_device;
    IAddressingSpace* m_pciSpace;
    std::unique_ptr<PacketInterruptScheme> m_scheme;
    PacketStreamInternalsLink m_link;
    CriticalSection m_creditLock;
    [[maybe_unused]] RegisterTable m_registers;
    CreditQueueRegister m_creditQueue;
    InterruptEnableRegister m_interruptEnable;
    bool m_transmitSwitch = true;
    bool m_startCreditSwitch = true;
    bool m_preconfigured = true;
};

// A board that accepts a VITA stream manager: attaching links the manager and hands its
// internals to the board's device map.
class IIsAVitaPacketStreamBoard;

class VitaPacketStreamManagerSafeLink
    : public SafeLink<IVitaPacketStreamManager, SafeVitaPacketStreamManagerImpl>
{
public:
    explicit VitaPacketStreamManagerSafeLink(IIsAVitaPacketStreamBoard* owner) : m_owner(owner) {}
    void OnConnect() override;
    void OnDisconnect() override;

private:
    IIsAVitaPacketStreamBoard* m_owner;
};

class IIsAVitaPacketStreamBoard : public IVitaPacketStreamDevice
{
public:
    explicit IIsAVitaPacketStreamBoard(PacketDeviceMap* map) : m_map(map) {}

    void AttachStreamManager(IVitaPacketStreamManager* manager) override;

    PacketDeviceMap* DeviceMap() const { return m_map; }
    VitaPacketStreamManagerSafeLink& ManagerLink() { return m_managerLink; }

protected:
    void SetDeviceMap(PacketDeviceMap* map) { m_map = map; }

private:
    PacketDeviceMap* m_map;
    VitaPacketStreamManagerSafeLink m_managerLink{this};
};

class IIsAPacketStreamBoard;

class PacketStreamManagerSafeLink
    : public SafeLink<IPacketStreamManager, SafePacketStreamManagerImpl>
{
public:
    explicit PacketStreamManagerSafeLink(IIsAPacketStreamBoard* owner) : m_owner(owner) {}
    void OnConnect() override;
    void OnDisconnect() override;

private:
    IIsAPacketStreamBoard* m_owner;
};

class IIsAPacketStreamBoard : public IPacketStreamDevice
{
public:
    explicit IIsAPacketStreamBoard(PacketDeviceMap* map) : m_map(map) {}

    void AttachStreamManager(IPacketStreamManager* manager) override;

    PacketDeviceMap* DeviceMap() const { return m_map; }
    PacketStreamManagerSafeLink& ManagerLink() { return m_managerLink; }

private:
    PacketDeviceMap* m_map;
    PacketStreamManagerSafeLink m_managerLink{this};
};

} // namespace Corvane

#pragma once

#include "streaming/BufferManagers.h"
#include "streaming/StreamLinks.h"
#include "support/TraceLog.h"

namespace Corvane {

// Null partners: what a link answers while nothing is connected. Every call writes
// "INVALID CALL to unconnected <kind>...: " through the object's own log and returns a neutral
// value, so a call made too early or too late shows in the trace instead of failing.

class SafePacketStreamDeviceInternalsImpl : public IPacketStreamDeviceInternals
{
public:
    SafePacketStreamDeviceInternalsImpl();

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
    void Trace(std::uint32_t code, std::int32_t value) override;
    std::uint64_t PendingStatusCount() override;
    void SetBusMasterSize(std::uint32_t words) override;
    std::uint32_t IncomingSize() override;
    std::uint32_t OutgoingSize() override;

private:
    void Report();
    TraceLog m_log;
};

class SafePacketStreamManagerInternalsImpl : public IPacketStreamManagerInternals
{
public:
    SafePacketStreamManagerInternalsImpl();

    void DeliverDirectPacket(const RingSegment& segment) override;
    void DeliverDirectAlert(const RingSegment& segment) override;
    void DeliverBuffer(Buffer& buffer) override;
    void DeliverDirectData(PacketImage image) override;
    void DeliverDirectImage(PacketImage image) override;
    // A buffer without data.
    Buffer PeekTransmit() override;
    void PopTransmit() override;
    std::uint64_t TransmitQueueCount() override;
    std::uint64_t ReceiveQueueCount() override;
    std::int32_t DeliveryMode() override;
    bool IsStreaming() override;
    void ReleaseTransmitSlots(std::int32_t count) override;
    void RaiseCustomInterrupt(std::int32_t code) override;
    // Its own manager, without a message.
    IOvraniaBufferManager* BufferManager() override;

private:
    void Report();
    TraceLog m_log;
    PmcBufferManager m_bufferManager;
};

class SafePacketStreamManagerImpl : public IPacketStreamManager
{
public:
    SafePacketStreamManagerImpl();

    void SendWithPeripheralId(std::int32_t id, OvraBuffer& buffer) override;
    void Send(Buffer& buffer) override;
    void TakeReceived(Buffer& out) override;
    bool ConnectDevice(IPacketStreamDevice* device) override;
    void DisconnectDevice() override;
    bool IsStreaming() override;
    IPacketStreamManagerInternals* Internals() override;

private:
    void Report();
    TraceLog m_log;
    SafePacketStreamManagerInternalsImpl m_internals;
};

class SafeVitaPacketStreamManagerImpl : public IVitaPacketStreamManager
{
public:
    SafeVitaPacketStreamManagerImpl();

    void SendWithPeripheralId(std::int32_t id, OvraBuffer& buffer) override;
    void Send(Buffer& buffer) override;
    void TakeReceived(Buffer& out) override;
    bool ConnectDevice(IVitaPacketStreamDevice* device) override;
    void DisconnectDevice() override;
    bool IsStreaming() override;
    IPacketStreamManagerInternals* Internals() override;

private:
    void Report();
    TraceLog m_log;
    SafePacketStreamManagerInternalsImpl m_internals;
};

class SafeVitaPacketStreamDeviceImpl : public IVitaPacketStreamDevice
{
public:
    SafeVitaPacketStreamDeviceImpl();

    void AttachStreamManager(IVitaPacketStreamManager* manager) override;
    void Reset() override;
    IPacketStreamDeviceInternals* DeviceInternals() override;
    void Trace(std::uint32_t code, std::int32_t value) override;

private:
    void Report();
    TraceLog m_log;
    SafePacketStreamDeviceInternalsImpl m_internals;
};

} // namespace Corvane

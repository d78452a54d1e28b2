#pragma once

#include "streaming/BufferManagers.h"
#include "streaming/StreamLinks.h"
#include "support/TraceLog.h"

#include <string>

namespace Corvane {

// Null partners: what a link answers while nothing is connected. Every call writes
// "INVALID CALL to unconnected <kind>...: " through the object's own log and returns a neutral
// value, so a call made too early or too late shows in the trace instead of failing.

// The trace line of one kind of null partner, written through the partner's own log.
class InvalidCallReport
{
public:
    explicit InvalidCallReport(const std::string& kind);
    void operator()();

private:
    TraceLog m_log;
    std::string m_line;
};

class SafePacketStreamDeviceInternalsImpl : public IPacketStreamDeviceInternals
{
public:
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
    InvalidCallReport m_report{"StreamDeviceInternals"};
};

class SafePacketStreamManagerInternalsImpl : public IPacketStreamManagerInternals
{
public:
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
    InvalidCallReport m_report{"StreamManagerInternals"};
    PmcBufferManager m_bufferManager;
};

// The plain and the VITA null manager differ only in the kind of device they would connect.
template <class Manager, class Device> class SafeStreamManager : public Manager
{
public:
    void SendWithPeripheralId(std::int32_t id, OvraBuffer& buffer) override;
    void Send(Buffer& buffer) override;
    void TakeReceived(Buffer& out) override;
    bool ConnectDevice(Device* device) override;
    void DisconnectDevice() override;
    bool IsStreaming() override;
    IPacketStreamManagerInternals* Internals() override;

protected:
    explicit SafeStreamManager(const std::string& kind) : m_report(kind) {}

private:
    InvalidCallReport m_report;
    SafePacketStreamManagerInternalsImpl m_internals;
};

class SafePacketStreamManagerImpl
    : public SafeStreamManager<IPacketStreamManager, IPacketStreamDevice>
{
public:
    SafePacketStreamManagerImpl() : SafeStreamManager("StreamManager") {}
};

class SafeVitaPacketStreamManagerImpl
    : public SafeStreamManager<IVitaPacketStreamManager, IVitaPacketStreamDevice>
{
public:
    SafeVitaPacketStreamManagerImpl() : SafeStreamManager("VITA StreamManager") {}
};

class SafeVitaPacketStreamDeviceImpl : public IVitaPacketStreamDevice
{
public:
    void AttachStreamManager(IVitaPacketStreamManager* manager) override;
    void Reset() override;
    IPacketStreamDeviceInternals* DeviceInternals() override;
    void Trace(std::uint32_t code, std::int32_t value) override;

private:
    // The kind's spelling is what existing trace filters look for.
    InvalidCallReport m_report{"VITA Stream Devicve"};
    SafePacketStreamDeviceInternalsImpl m_internals;
};

} // namespace Corvane

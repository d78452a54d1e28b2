#include "streaming/NullStreamPartners.h"

namespace Corvane {

// --- device internals ---

SafePacketStreamDeviceInternalsImpl::SafePacketStreamDeviceInternalsImpl() : m_log(true, 5) {}

void SafePacketStreamDeviceInternalsImpl::Report()
{
    m_log.Log("INVALID CALL to unconnected StreamDeviceInternals...: ");
}

void SafePacketStreamDeviceInternalsImpl::Configure()
{
    Report();
}
void SafePacketStreamDeviceInternalsImpl::StartTransmit()
{
    Report();
}
void SafePacketStreamDeviceInternalsImpl::Preconfigure()
{
    Report();
}
void SafePacketStreamDeviceInternalsImpl::Start()
{
    Report();
}
void SafePacketStreamDeviceInternalsImpl::Stop()
{
    Report();
}
void SafePacketStreamDeviceInternalsImpl::Credit(std::uint32_t, std::uint32_t)
{
    Report();
}
void SafePacketStreamDeviceInternalsImpl::NotifyTransmit()
{
    Report();
}

bool SafePacketStreamDeviceInternalsImpl::IsAlertPacket(std::uint32_t)
{
    Report();
    return false;
}

bool SafePacketStreamDeviceInternalsImpl::Accept(Buffer&)
{
    Report();
    return false;
}

void SafePacketStreamDeviceInternalsImpl::ResetPacketInterface()
{
    Report();
}
void SafePacketStreamDeviceInternalsImpl::Trace(std::uint32_t, std::int32_t)
{
    Report();
}

std::uint64_t SafePacketStreamDeviceInternalsImpl::PendingStatusCount()
{
    Report();
    return 0;
}

void SafePacketStreamDeviceInternalsImpl::SetBusMasterSize(std::uint32_t)
{
    Report();
}

std::uint32_t SafePacketStreamDeviceInternalsImpl::IncomingSize()
{
    Report();
    return 0;
}

std::uint32_t SafePacketStreamDeviceInternalsImpl::OutgoingSize()
{
    Report();
    return 0;
}

// --- manager internals ---

SafePacketStreamManagerInternalsImpl::SafePacketStreamManagerInternalsImpl() : m_log(true, 5) {}

void SafePacketStreamManagerInternalsImpl::Report()
{
    m_log.Log("INVALID CALL to unconnected StreamManagerInternals...: ");
}

void SafePacketStreamManagerInternalsImpl::DeliverDirectPacket(const RingSegment&)
{
    Report();
}
void SafePacketStreamManagerInternalsImpl::DeliverDirectAlert(const RingSegment&)
{
    Report();
}
void SafePacketStreamManagerInternalsImpl::DeliverBuffer(Buffer&)
{
    Report();
}
void SafePacketStreamManagerInternalsImpl::DeliverDirectData(PacketImage)
{
    Report();
}
void SafePacketStreamManagerInternalsImpl::DeliverDirectImage(PacketImage)
{
    Report();
}

Buffer SafePacketStreamManagerInternalsImpl::PeekTransmit()
{
    Report();
    return Buffer();
}

void SafePacketStreamManagerInternalsImpl::PopTransmit()
{
    Report();
}

std::uint64_t SafePacketStreamManagerInternalsImpl::TransmitQueueCount()
{
    Report();
    return 0;
}

std::uint64_t SafePacketStreamManagerInternalsImpl::ReceiveQueueCount()
{
    Report();
    return 0;
}

std::int32_t SafePacketStreamManagerInternalsImpl::DeliveryMode()
{
    Report();
    return 0;
}

bool SafePacketStreamManagerInternalsImpl::IsStreaming()
{
    Report();
    return false;
}

void SafePacketStreamManagerInternalsImpl::ReleaseTransmitSlots(std::int32_t)
{
    Report();
}
void SafePacketStreamManagerInternalsImpl::RaiseCustomInterrupt(std::int32_t)
{
    Report();
}

IOvraniaBufferManager* SafePacketStreamManagerInternalsImpl::BufferManager()
{
    return &m_bufferManager;
}

// --- plain stream manager ---

SafePacketStreamManagerImpl::SafePacketStreamManagerImpl() : m_log(true, 5) {}

void SafePacketStreamManagerImpl::Report()
{
    m_log.Log("INVALID CALL to unconnected StreamManager...: ");
}

void SafePacketStreamManagerImpl::SendWithPeripheralId(std::int32_t, OvraBuffer&)
{
    Report();
}
void SafePacketStreamManagerImpl::Send(Buffer&)
{
    Report();
}
void SafePacketStreamManagerImpl::TakeReceived(Buffer&)
{
    Report();
}

bool SafePacketStreamManagerImpl::ConnectDevice(IPacketStreamDevice*)
{
    Report();
    return false;
}

void SafePacketStreamManagerImpl::DisconnectDevice()
{
    Report();
}

bool SafePacketStreamManagerImpl::IsStreaming()
{
    Report();
    return false;
}

IPacketStreamManagerInternals* SafePacketStreamManagerImpl::Internals()
{
    Report();
    return &m_internals;
}

// --- VITA stream manager ---

SafeVitaPacketStreamManagerImpl::SafeVitaPacketStreamManagerImpl() : m_log(true, 5) {}

void SafeVitaPacketStreamManagerImpl::Report()
{
    m_log.Log("INVALID CALL to unconnected VITA StreamManager...: ");
}

void SafeVitaPacketStreamManagerImpl::SendWithPeripheralId(std::int32_t, OvraBuffer&)
{
    Report();
}
void SafeVitaPacketStreamManagerImpl::Send(Buffer&)
{
    Report();
}
void SafeVitaPacketStreamManagerImpl::TakeReceived(Buffer&)
{
    Report();
}

bool SafeVitaPacketStreamManagerImpl::ConnectDevice(IVitaPacketStreamDevice*)
{
    Report();
    return false;
}

void SafeVitaPacketStreamManagerImpl::DisconnectDevice()
{
    Report();
}

bool SafeVitaPacketStreamManagerImpl::IsStreaming()
{
    Report();
    return false;
}

IPacketStreamManagerInternals* SafeVitaPacketStreamManagerImpl::Internals()
{
    Report();
    return &m_internals;
}

// --- VITA stream device ---

SafeVitaPacketStreamDeviceImpl::SafeVitaPacketStreamDeviceImpl() : m_log(true, 5) {}

// The kind's spelling is what existing trace filters look for.
void SafeVitaPacketStreamDeviceImpl::Report()
{
    m_log.Log("INVALID CALL to unconnected VITA Stream Devicve...: ");
}

void SafeVitaPacketStreamDeviceImpl::AttachStreamManager(IVitaPacketStreamManager*)
{
    Report();
}
void SafeVitaPacketStreamDeviceImpl::Reset()
{
    Report();
}

IPacketStreamDeviceInternals* SafeVitaPacketStreamDeviceImpl::DeviceInternals()
{
    Report();
    return &m_internals;
}

void SafeVitaPacketStreamDeviceImpl::Trace(std::uint32_t, std::int32_t)
{
    Report();
}

} // namespace Corvane

/*
 * Answers calls on links that have no partner. All methods but BufferManager log one fixed line
 * through InvalidCallReport, and those with a result return a neutral value such as false, 0 or an
 * empty buffer. Arguments are ignored, so buffers passed by reference stay as they were. Where a
 * caller asks for a further interface, it gets an object owned by the null partner, so a chained
 * call has a valid pointer to work on.
 */
#include "streaming/NullStreamPartners.h"

namespace Corvane {

// The line is put together once, since the kind stays the same for the object's lifetime.
InvalidCallReport::InvalidCallReport(const std::string& kind)
    : m_log(true, 5), m_line("INVALID CALL to unconnected " + kind + "...: ")
{
}

void InvalidCallReport::operator()()
{
    m_log.Log(m_line);
}

// --- device internals ---

void SafePacketStreamDeviceInternalsImpl::Configure()
{
    m_report();
}
void SafePacketStreamDeviceInternalsImpl::StartTransmit()
{
    m_report();
}
void SafePacketStreamDeviceInternalsImpl::Preconfigure()
{
    m_report();
}
void SafePacketStreamDeviceInternalsImpl::Start()
{
    m_report();
}
void SafePacketStreamDeviceInternalsImpl::Stop()
{
    m_report();
}
void SafePacketStreamDeviceInternalsImpl::Credit(std::uint32_t, std::uint32_t)
{
    m_report();
}
void SafePacketStreamDeviceInternalsImpl::NotifyTransmit()
{
    m_report();
}

bool SafePacketStreamDeviceInternalsImpl::IsAlertPacket(std::uint32_t)
{
    m_report();
    return false;
}

bool SafePacketStreamDeviceInternalsImpl::Accept(Buffer&)
{
    m_report();
    // Tells the caller that the buffer was not taken; its content is untouched.
    return false;
}

void SafePacketStreamDeviceInternalsImpl::ResetPacketInterface()
{
    m_report();
}
void SafePacketStreamDeviceInternalsImpl::Trace(std::uint32_t, std::int32_t)
{
    m_report();
}

std::uint64_t SafePacketStreamDeviceInternalsImpl::PendingStatusCount()
{
    m_report();
    return 0;
}

void SafePacketStreamDeviceInternalsImpl::SetBusMasterSize(std::uint32_t)
{
    m_report();
}

std::uint32_t SafePacketStreamDeviceInternalsImpl::IncomingSize()
{
    m_report();
    return 0;
}

std::uint32_t SafePacketStreamDeviceInternalsImpl::OutgoingSize()
{
    m_report();
    return 0;
}

// --- manager internals ---

void SafePacketStreamManagerInternalsImpl::DeliverDirectPacket(const RingSegment&)
{
    m_report();
}
void SafePacketStreamManagerInternalsImpl::DeliverDirectAlert(const RingSegment&)
{
    m_report();
}
void SafePacketStreamManagerInternalsImpl::DeliverBuffer(Buffer&)
{
    m_report();
}
void SafePacketStreamManagerInternalsImpl::DeliverDirectData(PacketImage)
{
    m_report();
}
void SafePacketStreamManagerInternalsImpl::DeliverDirectImage(PacketImage)
{
    m_report();
}

Buffer SafePacketStreamManagerInternalsImpl::PeekTransmit()
{
    m_report();
    // Matches TransmitQueueCount, which reports an empty queue.
    return Buffer();
}

void SafePacketStreamManagerInternalsImpl::PopTransmit()
{
    m_report();
}

std::uint64_t SafePacketStreamManagerInternalsImpl::TransmitQueueCount()
{
    m_report();
    // A loop that sends until the queue is empty ends at once.
    return 0;
}

std::uint64_t SafePacketStreamManagerInternalsImpl::ReceiveQueueCount()
{
    m_report();
    return 0;
}

std::int32_t SafePacketStreamManagerInternalsImpl::DeliveryMode()
{
    m_report();
    // This is a regular mode, not an error marker, so only the log line shows that nothing is
    // connected.
    return Delivery::Queued;
}

bool SafePacketStreamManagerInternalsImpl::IsStreaming()
{
    m_report();
    return false;
}

void SafePacketStreamManagerInternalsImpl::ReleaseTransmitSlots(std::int32_t)
{
    m_report();
}
void SafePacketStreamManagerInternalsImpl::RaiseCustomInterrupt(std::int32_t)
{
    m_report();
}

IOvraniaBufferManager* SafePacketStreamManagerInternalsImpl::BufferManager()
{
    // The pointer is valid as long as this object lives. Buffers made through it have two-word
    // headers.
    return &m_bufferManager;
}

// --- stream managers ---

template <class Manager, class Device>
void SafeStreamManager<Manager, Device>::SendWithPeripheralId(std::int32_t, OvraBuffer&)
{
    m_report();
}
template <class Manager, class Device> void SafeStreamManager<Manager, Device>::Send(Buffer&)
{
    m_report();
}
template <class Manager, class Device>
void SafeStreamManager<Manager, Device>::TakeReceived(Buffer&)
{
    // The output buffer keeps whatever it held before, so its content must not be taken for a
    // received packet.
    m_report();
}

template <class Manager, class Device>
bool SafeStreamManager<Manager, Device>::ConnectDevice(Device*)
{
    m_report();
    // The device pointer is not stored, and IsStreaming stays false afterwards.
    return false;
}

template <class Manager, class Device> void SafeStreamManager<Manager, Device>::DisconnectDevice()
{
    m_report();
}

template <class Manager, class Device> bool SafeStreamManager<Manager, Device>::IsStreaming()
{
    m_report();
    return false;
}

template <class Manager, class Device>
IPacketStreamManagerInternals* SafeStreamManager<Manager, Device>::Internals()
{
    // Logs here, and the returned internals log again under their own kind, so one chained call
    // such as Internals()->PopTransmit() leaves two lines.
    m_report();
    return &m_internals;
}

// The member templates are defined in this source file, so these instantiations supply their code
// to other translation units. Another pair of manager and device types needs its own line here, or
// it fails to link.
template class SafeStreamManager<IPacketStreamManager, IPacketStreamDevice>;
template class SafeStreamManager<IVitaPacketStreamManager, IVitaPacketStreamDevice>;

// --- VITA stream device ---

void SafeVitaPacketStreamDeviceImpl::AttachStreamManager(IVitaPacketStreamManager*)
{
    m_report();
}
void SafeVitaPacketStreamDeviceImpl::Reset()
{
    m_report();
}

IPacketStreamDeviceInternals* SafeVitaPacketStreamDeviceImpl::DeviceInternals()
{
    m_report();
    // Calls on the returned object are logged as StreamDeviceInternals, not under this device's
    // kind.
    return &m_internals;
}

void SafeVitaPacketStreamDeviceImpl::Trace(std::uint32_t, std::int32_t)
{
    m_report();
}

} // namespace Corvane

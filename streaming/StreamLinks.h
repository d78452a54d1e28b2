#pragma once

#include "streaming/Buffer.h"
#include "streaming/BufferManagers.h"
#include "streaming/PacketImage.h"
#include "streaming/SafeLink.h"
#include "support/EventHandler.h"
#include "support/TimedSteps.h"

#include <cstdint>
#include <span>

namespace Corvane {

// How the device side hands received packets to its stream.
namespace Delivery {
enum Mode : std::int32_t {
    Queued = 0, // each packet copied into a buffer and queued
    Image = 1,  // quarters of the ring as packet images
    Direct = 2, // packets left in the ring, announced as ring segments
};
} // namespace Delivery
class Event;
} // namespace Corvane

namespace CorvaneKernel {
class IDeviceDriverBmManagerUI;
}

namespace Corvane {

// Where one packet lies in a ring of 32-bit words: `first` up to the packet's end or the ring's
// end, then `second` (the ring's base) for the rest when the packet wraps.
struct RingSegment
{
    std::uint32_t* first = nullptr;
    std::uint64_t firstCount = 0;
    std::uint32_t* second = nullptr;
    std::uint64_t secondCount = 0;

    std::uint64_t Size() const { return firstCount + secondCount; }
    // The segment of a `size`-word packet at `index` of a ring of `ringWords` words.
    static RingSegment InRing(std::uint32_t* ring, std::uint64_t ringWords, std::uint64_t index,
                              std::uint64_t size);
};

// One diagnostic (code, value) pair.
struct TracePoint
{
    std::uint32_t code;
    std::int32_t value;
};

// What a stream asks of its device.
class IPacketStreamDeviceInternals
{
public:
    virtual ~IPacketStreamDeviceInternals() = default;
    virtual void Configure() = 0;
    virtual void StartTransmit() = 0;
    virtual void Preconfigure() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Channel 1 receive (incoming ring), 0 transmit; words more may be written.
    virtual void Credit(std::uint32_t channel, std::uint32_t words) = 0;
    virtual void NotifyTransmit() = 0;
    virtual bool IsAlertPacket(std::uint32_t peripheralId) = 0;
    // False: the device consumed the buffer.
    virtual bool Accept(Buffer& buffer) = 0;
    virtual void ResetPacketInterface() = 0;
    // ResetPacketInterface then Configure, as steps with the waits the hardware needs.
    virtual void ResetAndConfigureSteps(TimedSteps& steps)
    {
        steps.Add([this] {
            ResetPacketInterface();
            Configure();
        });
    }
    virtual void Trace(std::uint32_t code, std::int32_t value) = 0;
    // Several trace words at once, in order.
    virtual void TraceAll(std::span<const TracePoint> points)
    {
        for (const TracePoint& point : points)
            Trace(point.code, point.value);
    }
    virtual std::uint64_t PendingStatusCount() = 0;
    virtual void SetBusMasterSize(std::uint32_t words) = 0;
    virtual std::uint32_t IncomingSize() = 0;
    virtual std::uint32_t OutgoingSize() = 0;
    // The words the board has written into the incoming ring since the stream's start, as the
    // board says now, less those the device side dropped (corrupt sizes); 0 without a ring.
    // Queued delivery; asked by the thread that starts the stream.
    virtual std::uint64_t IncomingWordsWritten() { return 0; }
};

// What the device side asks of its stream (from the interrupt-service and transmit threads).
class IPacketStreamManagerInternals
{
public:
    virtual ~IPacketStreamManagerInternals() = default;
    virtual void DeliverDirectPacket(const RingSegment& segment) = 0;
    virtual void DeliverDirectAlert(const RingSegment& segment) = 0;
    virtual void DeliverBuffer(Buffer& buffer) = 0;
    virtual void DeliverDirectData(PacketImage image) = 0;
    virtual void DeliverDirectImage(PacketImage image) = 0;
    // The device side runs the direct and image handlers outside its own locks, so that a
    // handler may wait on a thread that is detaching the stream. It pins the stream under its
    // lock before it lets go (so a detach that returns has seen the pin) and unpins it after
    // the handlers; the stream is not destroyed while pinned.
    virtual void PinForHandlers() {}
    virtual void UnpinForHandlers() {}
    virtual Buffer PeekTransmit() = 0;
    virtual void PopTransmit() = 0;
    virtual std::uint64_t TransmitQueueCount() = 0;
    virtual std::uint64_t ReceiveQueueCount() = 0;
    // A Delivery::Mode.
    virtual std::int32_t DeliveryMode() = 0;
    virtual bool IsStreaming() = 0;
    virtual void ReleaseTransmitSlots(std::int32_t count) = 0;
    virtual void RaiseCustomInterrupt(std::int32_t code) = 0;
    virtual IOvraniaBufferManager* BufferManager() = 0;
    // The buffers of one interrupt word, in order; each as DeliverBuffer would take it.
    virtual void DeliverBuffers(std::span<Buffer> buffers)
    {
        for (Buffer& buffer : buffers)
            DeliverBuffer(buffer);
    }
};

class IVitaPacketStreamDevice;
class IPacketStreamDevice;

// The board's and the user's view of a VITA stream.
class IVitaPacketStreamManager
{
public:
    virtual ~IVitaPacketStreamManager() = default;
    virtual void SendWithPeripheralId(std::int32_t id, OvraBuffer& buffer) = 0;
    virtual void Send(Buffer& buffer) = 0;
    virtual void TakeReceived(Buffer& out) = 0;
    virtual bool ConnectDevice(IVitaPacketStreamDevice* device) = 0;
    virtual void DisconnectDevice() = 0;
    virtual bool IsStreaming() = 0;
    virtual IPacketStreamManagerInternals* Internals() = 0;
};

// The plain-packet counterpart of IVitaPacketStreamManager.
class IPacketStreamManager
{
public:
    virtual ~IPacketStreamManager() = default;
    virtual void SendWithPeripheralId(std::int32_t id, OvraBuffer& buffer) = 0;
    virtual void Send(Buffer& buffer) = 0;
    virtual void TakeReceived(Buffer& out) = 0;
    virtual bool ConnectDevice(IPacketStreamDevice* device) = 0;
    virtual void DisconnectDevice() = 0;
    virtual bool IsStreaming() = 0;
    virtual IPacketStreamManagerInternals* Internals() = 0;
};

// The stream's view of its board.
class IVitaPacketStreamDevice
{
public:
    virtual ~IVitaPacketStreamDevice() = default;
    // A manager links it (after unlinking an earlier one); null unlinks.
    virtual void AttachStreamManager(IVitaPacketStreamManager* manager) = 0;
    virtual void Reset() = 0;
    virtual IPacketStreamDeviceInternals* DeviceInternals() = 0;
    virtual void Trace(std::uint32_t code, std::int32_t value) = 0;
};

class IPacketStreamDevice
{
public:
    virtual ~IPacketStreamDevice() = default;
    virtual void AttachStreamManager(IPacketStreamManager* manager) = 0;
    virtual void Reset() = 0;
    virtual IPacketStreamDeviceInternals* DeviceInternals() = 0;
    virtual void Trace(std::uint32_t code, std::int32_t value) = 0;
};

class SafePacketStreamManagerInternalsImpl;
using PacketStreamInternalsLink =
    SafeLink<IPacketStreamManagerInternals, SafePacketStreamManagerInternalsImpl>;

// What the interrupt scheme asks of its device and device map.
class IPacket_DeviceToScheme
{
public:
    virtual Event& InterruptEvent() = 0;
    virtual std::uint64_t PendingInterrupts() = 0;
    virtual std::uint32_t NextInterrupt() = 0;
    virtual void Trace(std::uint32_t code, std::int32_t value) = 0;
    virtual void TraceDetail(std::uint32_t code, std::int32_t value) { Trace(code, value); }
    // Several detail words at once, in order.
    virtual void TraceDetails(std::span<const TracePoint> points)
    {
        for (const TracePoint& point : points)
            TraceDetail(point.code, point.value);
    }
    // Whether trace words whose values take a register read are recorded: the read costs a bus
    // access per packet.
    virtual bool TraceRegisterValues() { return true; }
    virtual CorvaneKernel::IDeviceDriverBmManagerUI* BusMasterInfo() = 0;
    virtual std::uint32_t IncomingSize() = 0;
    virtual std::uint32_t OutgoingSize() = 0;
    virtual bool IsAlertPacket(std::uint32_t peripheralId) = 0;
    virtual bool Accept(Buffer& buffer) = 0;
    virtual void OnCustomInterrupt(std::int32_t code) = 0;
    // The scheme keeps this and reads the link's target at every stream call.
    virtual PacketStreamInternalsLink* StreamLink() = 0;
    virtual std::uint32_t ReadPciWord(std::uint32_t index) = 0;
    virtual ~IPacket_DeviceToScheme() = default;
    virtual void SetBusMasterSize(std::uint32_t words) = 0;
};

// Open and close hook installed into a packet device.
class IPacketDevicePlugin
{
public:
    virtual void OnOpen() = 0;
    virtual void OnClose() = 0;
    virtual ~IPacketDevicePlugin() = default;
};

// The seven stream events the device side raises to its board, each on the thread that
// drives the stream.
class IStreamDeviceEvents
{
public:
    Tether::EventHandler<Tether::NotifyEvent> OnPreconfig;
    Tether::EventHandler<Tether::NotifyEvent> OnSingleTimeAtStartConfig;
    Tether::EventHandler<Tether::NotifyEvent> OnConfigure;
    Tether::EventHandler<Tether::NotifyEvent> OnBeforeStreamStart;
    Tether::EventHandler<Tether::NotifyEvent> OnAfterStreamStart;
    Tether::EventHandler<Tether::NotifyEvent> OnBeforeStreamStop;
    Tether::EventHandler<Tether::NotifyEvent> OnAfterStreamStop;
};

} // namespace Corvane

/*
 * Drives one PCI board through control requests on two handles, one to the board driver and one to
 * the DMA memory driver. Construction scans the machine for matching interfaces, and Open then
 * takes one by its enumeration index. RegionDescriptor has to be asked for region 0 first, since
 * that request fills the record from which both regions are described. With interrupts enabled, a
 * pool thread blocks in the board driver, moves interrupt words into the queue and sets the
 * registered event, while the owner takes the words out with NextInterrupt. The board handle and
 * the event pointer are atomics because both threads use them.
 */
#include "device/OsDevice.h"

#include "platform/Os.h"
#include "support/Event.h"
#include "support/OstrelException.h"

#include <Poco/Format.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace Corvane {

using namespace CorvaneKernel::Osal;
namespace DeviceError = Platform::DeviceError;

namespace {

// Reads one text of an enumerated interface the two-step way: ask the size (the answer must
// be "buffer too small"), allocate, read. False on any failure.
template <typename Query> bool ReadText(Query query, std::string& text, bool& outOfMemory)
{
    std::uint32_t required = 0;
    if (query(nullptr, 0, &required) != DeviceError::InsufficientBuffer)
        return false;
    // The nothrow form turns a failed allocation into a flag, which lets ReadTextOrThrow choose
    // the out-of-memory text. Scan reports the same text for either failure.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[required]);
    if (!buffer) {
        outOfMemory = true;
        return false;
    }
    if (query(buffer.get(), required, &required) != DeviceError::Success)
        return false;
    // Assigned as a C string: the query must have terminated it, and whatever follows the first
    // null character is dropped.
    text.assign(buffer.get());
    return true;
}

// ReadText that throws `failure`, or the out-of-memory text, when the text cannot be read.
template <typename Query> std::string ReadTextOrThrow(Query query, const char* failure)
{
    std::string text;
    bool outOfMemory = false;
    if (!ReadText(query, text, outOfMemory))
        throw OstrelException(outOfMemory ? "Insufficient memory.\n" : failure);
    return text;
}

} // namespace

// The activity only stores its body here; the thread starts with EnableInterrupts. Scan runs while
// the OsDevice is still under construction, which works because it reads only m_id, a member
// declared before m_controller and so already set.
DriverController::DriverController(OsDevice& device, std::int32_t deviceId)
    : m_deviceId(deviceId), m_device(&device), m_activity([this] { WaitLoop(); }), m_log(true, 5)
{
    Scan();
}

DriverController::~DriverController() = default;

void DriverController::Scan()
{
    m_log.Log("Scanning for CV devices.");
    const auto id = m_device->m_id;
    const Platform::DeviceInterfaceSet set(BoardInterfaceClass, {id.vendor, id.device});
    std::int64_t count = 0;
    // The first index that is refused ends the count: with two boards, 0 and 1 succeed, 2 fails,
    // and count is 2.
    while (set.EnumerateInterface(static_cast<std::uint32_t>(count)))
        ++count;
    m_count = count;

    m_descriptions.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string path, description;
        bool outOfMemory = false;
        // The order matters: each interface is enumerated before its texts are read. The path is
        // not kept, but a board whose path cannot be read fails the whole scan, and with it the
        // construction.
        const bool ok =
            set.EnumerateInterface(i) &&
            ReadText([&](char* b, std::uint32_t s,
                         std::uint32_t* r) { return set.InterfacePath(i, b, s, r); },
                     path, outOfMemory) &&
            ReadText(
                [&](char* b, std::uint32_t s, std::uint32_t* r) {
                    return set.Property(i, Platform::DeviceProperty::Description, b, s, r);
                },
                description, outOfMemory);
        if (!ok)
            throw OstrelException("SetupDiGetDeviceInterfaceDetail failed!");
        m_descriptions.push_back(description);
        m_log.Log("Found " + description + " as target: " + std::to_string(i));
    }
}

// Runs on the pool thread until Stop. Each pass blocks in the driver's wait, then fetches the
// words in a second request.
void DriverController::WaitLoop()
{
    InterruptWords record;
    while (!m_activity.IsStopped()) {
        const auto waited = m_device->SendToBoard(IoctlWaitInterrupt, nullptr, 0, nullptr, 0);
        // Checked again because the wait may have ended through a disable or a close rather than
        // an interrupt. DisableInterrupts calls Stop before it ends the wait, so that case is seen
        // here and no words are fetched.
        if (m_activity.IsStopped())
            break;
        if (!waited.ok) {
            // A wait that fails at once (handle gone, driver error) must not spin the CPU.
            Platform::SleepMilliseconds(1);
            continue;
        }
        // The record is reused by every pass and is also the request's input. Without the reset, a
        // reply that writes nothing would deliver the previous pass's words again.
        record.count = 0;
        const auto read = m_device->SendToBoard(IoctlReadInterruptWords, &record, sizeof record,
                                                &record, sizeof record);
        std::uint32_t count = read.ok ? record.count : 0;
        // Bounds the index into record.words, whatever count the driver reports.
        if (count > MaxInterruptWords) {
            m_log.Log("Interrupt word count " + std::to_string(count) + " clamped to " +
                      std::to_string(MaxInterruptWords));
            count = MaxInterruptWords;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // The word is queued before the event is set, so a thread woken by the event finds it
            // there. The handler is loaded anew for each word, so a change takes effect between
            // two words of one batch; without a handler the words still queue up.
            m_device->m_queue->Push(record.words[i]);
            if (Event* handler = m_handler.load())
                handler->Set();
        }
    }
}

} // namespace Corvane

namespace CorvaneKernel::Osal {

using Corvane::OstrelException;
namespace DeviceError = Platform::DeviceError;

// The hook must not be null, as the queue is given a reference to it. Member order carries the
// lifetimes: the controller is declared last, so it is destroyed before the queue, and the queue
// before the hook.
OsDevice::OsDevice(const PciDeviceId& id, IOsDeviceDebugUI* debugHook)
    : m_id(id), m_debugHook(debugHook), m_queue(std::make_unique<InterruptWordQueue>(*debugHook)),
      m_controller(*this, static_cast<std::int32_t>(id.device))
{
}

OsDevice::~OsDevice()
{
    // Owners disable interrupts first. Should a waiter still block in the driver, closing the
    // handles releases it, so the activity ends before the queue and the hook go.
    m_controller.m_activity.Stop();
    if (m_controller.m_activity.IsRunning() || IsOpen())
        Close();
    // Unlike the wait in Close, this one has no time limit: the waiter uses this object, so
    // destruction cannot go on while it runs.
    m_controller.m_activity.Wait();
}

Platform::ControlResult OsDevice::SendToBoard(std::uint32_t code, const void* in,
                                              std::uint32_t inBytes, void* out,
                                              std::uint32_t outBytes)
{
    // The handle is loaded for each request, so once Close has swapped it out, later requests
    // carry the invalid handle instead of the closed one.
    return Platform::DeviceControl(m_controller.m_board.load(), code, in, inBytes, out, outBytes);
}

// Returns 1 or throws. A board already open is closed first, which also empties the resource
// record, so region 0 must be asked for again after a reopen.
int OsDevice::Open(int index)
{
    auto& c = m_controller;
    if (IsOpen())
        Close();
    const Platform::DeviceInterfaceSet set(BoardInterfaceClass, {m_id.vendor, m_id.device});
    const auto i = static_cast<std::uint32_t>(index);
    set.EnumerateInterface(i);

    const std::string path = Corvane::ReadTextOrThrow(
        [&](char* b, std::uint32_t s, std::uint32_t* r) { return set.InterfacePath(i, b, s, r); },
        "SetupDiGetDeviceInterfaceDetail failed");
    // Needed only for the log line, yet a description that cannot be read stops the open.
    const std::string description = Corvane::ReadTextOrThrow(
        [&](char* b, std::uint32_t s, std::uint32_t* r) {
            return set.Property(i, Platform::DeviceProperty::Description, b, s, r);
        },
        "SetupDiGetDeviceRegistryProperty failed");

    c.m_log.Log("Trying to open " + description);

    // The location is read when the driver reports one; nothing uses it.
    std::uint32_t required = 0;
    if (set.Property(i, Platform::DeviceProperty::Location, nullptr, 0, &required) ==
            DeviceError::InsufficientBuffer &&
        required > 1) {
        std::unique_ptr<char[]> location(new (std::nothrow) char[required]);
        if (location)
            set.Property(i, Platform::DeviceProperty::Location, location.get(), required,
                         &required);
    }

    std::uint32_t error = 0;
    const auto board = Platform::OpenDevice(path, error);
    if (board == Platform::InvalidDeviceHandle)
        throw OstrelException("Device open failed");
    // Stored only after the check, so a failed open leaves IsOpen false.
    c.m_board = board;
    // A DMA memory driver that does not open shows later as failed allocations.
    c.m_dmaMemory = Platform::OpenDevice(DmaMemoryDevicePath, error);
    return 1;
}

// Does not itself ask the waiter to stop; it only waits, for a limited time, for one that was
// already told to.
int OsDevice::Close()
{
    auto& c = m_controller;
    c.m_log.Log("Closing Device");
    int result = 0;
    // Swapping the handle out before closing it means it is closed once: a second Close finds the
    // invalid value, and with neither handle open the result is 0.
    const auto board = c.m_board.exchange(Platform::InvalidDeviceHandle);
    if (board != Platform::InvalidDeviceHandle)
        result = Platform::CloseDevice(board) ? 1 : 0;
    const auto dma = c.m_dmaMemory.exchange(Platform::InvalidDeviceHandle);
    if (dma != Platform::InvalidDeviceHandle)
        result = Platform::CloseDevice(dma) ? 1 : 0;
    // The next open asks the driver again; nothing of this one is handed out any more.
    c.m_resources = BoardResources{};
    // A waiter given up at the disable ends now that its handle is closed.
    if (c.m_activity.IsStopped() && c.m_activity.IsRunning() &&
        !c.m_activity.WaitFor(InterruptWaitBoundMs))
        c.m_log.Log("The interrupt waiter has not ended at the handle's close");
    return result;
}

bool OsDevice::IsOpen() const
{
    return m_controller.m_board.load() != Platform::InvalidDeviceHandle;
}

// Counted once, at construction; boards that appear later do not change it.
std::int64_t OsDevice::DeviceCount()
{
    return m_controller.m_count;
}

PciDeviceId OsDevice::PciId()
{
    return m_id;
}

Osal::ConfigRecord OsDevice::ConfigRecord()
{
    return m_config;
}

std::vector<std::string> OsDevice::DeviceDescriptions() const
{
    return m_controller.m_descriptions;
}

void OsDevice::RegionDescriptor(MemoryRegion& region, int which)
{
    auto& c = m_controller;
    if (which == 0) {
        c.m_log.Log("Getting Board Resource Information.");
        BoardResources answer{};
        const auto result = SendToBoard(IoctlBoardResources, nullptr, 0, &answer, sizeof answer);
        // A reply shorter than the record counts as a failure too and is reported as
        // InsufficientBuffer. The answer goes into a local first, so a partial one never reaches
        // m_resources.
        if (!result.ok || result.bytes < sizeof answer) {
            // Cleared before the report, because ReportError leaves by an exception and stale
            // addresses would otherwise survive it.
            c.m_resources = BoardResources{};
            region = MemoryRegion{};
            m_osSupport.ReportError(
                "Getting Board Resource Information failed.",
                static_cast<int>(result.ok ? DeviceError::InsufficientBuffer : result.error));
        }
        c.m_resources = answer;
    }
    // Any value but 0 selects the second entry, without a new request. Before region 0 has been
    // asked for, or after Close, that entry comes from an empty record.
    const int entry = which == 0 ? 0 : 1;
    const BoardRegionEntry& e = c.m_resources.region[entry];
    region.address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(e.mappedAddress));
    region.secondAddress = e.secondAddress;
    region.busAddress = e.busAddress;
    region.size = e.length;
    region.start = e.busAddress;
    // The first region gets kind 0 and the second kind 2, the values that UnmapRegion and
    // RegionSize test for; DMA memory gets -1.
    region.kind = entry == 0 ? 0 : 2;
    region.reserved = 0;
    region.mapped = true;
}

void OsDevice::RegionDescriptor(MemoryRegion& region, int which, int)
{
    RegionDescriptor(region, which);
}

// The region is written only after the driver has succeeded, so an exception leaves the caller's
// region as it was. The flag is ignored.
void OsDevice::AllocateDmaRegion(MemoryRegion& region, std::uint32_t bytes, bool)
{
    DmaAllocateRequest request{bytes, 0};
    DmaReply reply{};
    const auto result = Platform::DeviceControl(m_controller.m_dmaMemory.load(), IoctlDmaAllocate,
                                                &request, sizeof request, &reply, sizeof reply);
    if (!result.ok)
        throw OstrelException("MD: MemDriver BM allocate failed.");
    region.address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(reply.address));
    region.secondAddress = reply.secondAddress;
    region.busAddress = reply.busAddress;
    region.size = bytes;
    region.start = reply.busAddress;
    // Marks DMA memory as belonging to neither board region. The log line below casts it to
    // unsigned, so it shows as 4294967295.
    region.kind = -1;
    region.reserved = 0;
    region.mapped = false;
    m_controller.m_log.Log(Poco::format("DMA memory [%u] of %u bytes alloced.",
                                        static_cast<unsigned>(region.kind),
                                        static_cast<unsigned>(bytes)));
}

// The request names the memory by its address alone. When it fails, the region keeps that address,
// so the free can be tried again.
void OsDevice::FreeDmaRegion(MemoryRegion& region, bool)
{
    DmaFreeRequest request{0, reinterpret_cast<std::uintptr_t>(region.address)};
    DmaReply ignored{};
    const auto result = Platform::DeviceControl(m_controller.m_dmaMemory.load(), IoctlDmaFree,
                                                &request, sizeof request, &ignored, sizeof ignored);
    m_controller.m_log.Log(
        Poco::format("DMA memory [%u] freed.", static_cast<unsigned>(region.kind)));
    // The memory is gone: keep no address of it.
    if (result.ok) {
        region.address = nullptr;
        region.busAddress = 0;
        region.start = 0;
    }
}

int OsDevice::UnmapRegion(const MemoryRegion& region)
{
    m_controller.m_log.Log(Poco::format("BAR %u unmapped.", static_cast<unsigned>(region.kind)));
    // Only the first region is unmapped through the driver. For the others the kind itself is the
    // result: 2 for the second region, -1 for DMA memory.
    if (region.kind != 0)
        return region.kind;
    return SendToBoard(IoctlUnmapRegion, nullptr, 0, nullptr, 0).ok ? 1 : 0;
}

// A failed request gives 0, which the caller cannot tell from a word that is 0.
std::uint32_t OsDevice::QueryWord()
{
    std::uint32_t word = 0;
    if (!SendToBoard(IoctlQueryWord, &word, sizeof word, &word, sizeof word).ok)
        return 0;
    return word;
}

// Fixed sizes by kind, independent of the length the driver reports in region.size. DMA memory,
// kind -1, falls to the default and gives 0.
std::uint32_t OsDevice::RegionSize(int kind)
{
    switch (kind) {
    case 0:
        return 0x40000;
    case 2:
        return 0x100000;
    default:
        return 0;
    }
}

void OsDevice::ReportError(const std::string& text)
{
    // ReportError is declared noreturn, so ThrowError must always leave by an exception.
    m_osSupport.ThrowError(text);
}

// Tells whether the waiter's thread is still running, so after a DisableInterrupts that returned 0
// it stays true until that waiter ends.
bool OsDevice::InterruptsEnabled()
{
    return m_controller.m_activity.IsRunning();
}

int OsDevice::SetInterruptHandler(Corvane::Event* handler)
{
    m_controller.m_handler = handler;
    return 1;
}

int OsDevice::ClearInterruptHandler()
{
    m_controller.m_handler = nullptr;
    return 1;
}

int OsDevice::EnableInterrupts()
{
    auto& c = m_controller;
    // A waiter given up at the last disable ends with the handle it waited on, or later when
    // the driver ends its wait late: the new one starts on its thread as soon as it has ended,
    // never beside it, and nothing here waits for that.
    const bool running = c.m_activity.IsRunning() && !c.m_activity.IsStopped();
    // False covers both a fresh start and a waiter already at work. `running`, taken before the
    // call, tells them apart, so a repeated enable logs nothing.
    if (c.m_activity.StartAfterEnd())
        c.m_log.Log("The last interrupt waiter has not ended: the new one starts once it has");
    else if (!running)
        c.m_log.Log("enableInterrupt");
    // A deferred start returns 1 as well; WaiterDeferred tells the difference.
    return 1;
}

int OsDevice::DisableInterrupts()
{
    auto& c = m_controller;
    // Stop comes before the request, so the waiter finds the flag set when its wait ends;
    // otherwise it could start another wait. It also drops a restart still pending from
    // EnableInterrupts.
    c.m_activity.Stop();
    SendToBoard(IoctlDisableInterrupts, nullptr, 0, nullptr, 0);
    // The driver ends the wait at once. Should it not, the caller (the GUI thread, closing the
    // board) is not held: the handle's close, which ends every wait on it, releases the waiter.
    if (!c.m_activity.WaitFor(InterruptWaitBoundMs)) {
        m_waitAbandoned = true;
        c.m_log.Log("The driver did not end the interrupt wait within " +
                    std::to_string(InterruptWaitBoundMs) + " ms; the handle's close ends it");
        return 0;
    }
    c.m_log.Log("disableInterrupt");
    return 1;
}

bool OsDevice::WaiterDeferred() const
{
    return m_controller.m_activity.RestartPending();
}

bool OsDevice::TakeAbandonedWait()
{
    // Reading clears the flag, so several disables that gave up since the last call are reported
    // as one.
    return std::exchange(m_waitAbandoned, false);
}

std::int64_t OsDevice::PendingInterrupts()
{
    return m_queue->Pending();
}

std::uint32_t OsDevice::NextInterrupt()
{
    return m_queue->Next();
}

// The driver's words go before the local queue is emptied. The other way round, the waiter could
// move old words from the driver into the queue just cleared.
void OsDevice::ClearInterruptQueue()
{
    m_controller.m_log.Log("Clearing Interrupt Queue.");
    // The driver answers the clear at once; its result is not needed.
    SendToBoard(IoctlClearInterruptQueue, nullptr, 0, nullptr, 0);
    m_queue->Clear();
}

void OsDevice::SetInterruptConfig(std::uint32_t first, std::uint32_t second, std::uint32_t third)
{
    // The record holds the values in reverse: a call with (1, 2, 3) sends 3, 2, 1. The driver's
    // reply overwrites this local copy and is dropped.
    InterruptConfig record{{third, second, first}};
    SendToBoard(IoctlInterruptConfig, &record, sizeof record, &record, sizeof record);
}

void OsDevice::SetAcknowledgeRegister(Corvane::IAddressingSpace& space, std::uint32_t index)
{
    m_queue->SetAcknowledgeRegister(space, index);
}

} // namespace CorvaneKernel::Osal

#pragma once

#include "device/DriverRecords.h"
#include "device/InterruptWordQueue.h"
#include "device/MemoryRegion.h"
#include "device/PciDeviceId.h"
#include "device/PoolActivity.h"
#include "platform/DeviceInterfaces.h"
#include "support/OsSupport.h"
#include "support/TraceLog.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {
class Event;
class IAddressingSpace;
} // namespace Corvane

namespace CorvaneKernel {

namespace Osal {

// Where the device reports queued interrupt words and debug notes (the driver object).
class IOsDeviceDebugUI
{
public:
    virtual ~IOsDeviceDebugUI() = default;
    virtual void RecordInterrupt(std::uint32_t word) = 0;
    virtual void NotifyDebug(int code, std::uint32_t value) = 0;
};

// Three values that stay zero.
struct ConfigRecord
{
    std::uint32_t value[3] = {0, 0, 0};
};

} // namespace Osal

namespace OsalSupport {

// A board as the driver layer sees it.
class IOsPciDriver
{
public:
    virtual ~IOsPciDriver() = default;
    virtual int Open(int index) = 0;
    virtual int Close() = 0;
    virtual std::int64_t DeviceCount() = 0;
    virtual PciDeviceId PciId() = 0;
    virtual Osal::ConfigRecord ConfigRecord() = 0;
    virtual void AllocateDmaRegion(Osal::MemoryRegion& region, std::uint32_t bytes, bool flag) = 0;
    virtual void FreeDmaRegion(Osal::MemoryRegion& region, bool flag) = 0;
    virtual bool InterruptsEnabled() = 0;
    virtual int SetInterruptHandler(Corvane::Event* handler) = 0;
    virtual int ClearInterruptHandler() = 0;
    virtual int EnableInterrupts() = 0;
    virtual int DisableInterrupts() = 0;
    [[noreturn]] virtual void ReportError(const std::string& text) = 0;
    virtual std::int64_t PendingInterrupts() = 0;
    virtual std::uint32_t NextInterrupt() = 0;
};

} // namespace OsalSupport

namespace Osal {

class OsDevice;

} // namespace Osal
} // namespace CorvaneKernel

namespace Corvane {

// The driver side of an OsDevice: the board scan, the handles, the resource record and the
// interrupt waiter, an activity on Poco's default thread pool.
class DriverController
{
public:
    DriverController(CorvaneKernel::Osal::OsDevice& device, std::int32_t deviceId);
    ~DriverController();
    DriverController(const DriverController&) = delete;
    DriverController& operator=(const DriverController&) = delete;

private:
    friend class CorvaneKernel::Osal::OsDevice;

    void Scan();
    void WaitLoop();

    [[maybe_unused]] std::int32_t m_deviceId;
    [[maybe_unused]] std::int32_t m_unused[2] = {-1, -1};
    CorvaneKernel::Osal::OsDevice* m_device;
    PoolActivity m_activity;
    std::atomic<Corvane::Event*> m_handler{nullptr};
    TraceLog m_log;
    CorvaneKernel::Osal::BoardResources m_resources{};
    std::atomic<Platform::DeviceHandle> m_board{Platform::InvalidDeviceHandle};
    std::atomic<Platform::DeviceHandle> m_dmaMemory{Platform::InvalidDeviceHandle};
    std::int64_t m_count = 0;
    std::vector<std::string> m_descriptions;
};

} // namespace Corvane

namespace CorvaneKernel::Osal {

// One board of a PCI identity behind the board driver: scanned at construction, opened by
// index; gives the mapped regions, DMA memory from the DMA memory driver and the board's
// interrupt words.
class OsDevice : public OsalSupport::IOsPciDriver
{
public:
    // Takes ownership of the debug hook. Throws Corvane::OstrelException when the scan fails.
    OsDevice(const PciDeviceId& id, IOsDeviceDebugUI* debugHook);
    ~OsDevice() override;
    OsDevice(const OsDevice&) = delete;
    OsDevice& operator=(const OsDevice&) = delete;

    int Open(int index) override;
    int Close() override;
    std::int64_t DeviceCount() override;
    PciDeviceId PciId() override;
    Osal::ConfigRecord ConfigRecord() override;
    void AllocateDmaRegion(MemoryRegion& region, std::uint32_t bytes, bool flag) override;
    void FreeDmaRegion(MemoryRegion& region, bool flag) override;
    bool InterruptsEnabled() override;
    int SetInterruptHandler(Corvane::Event* handler) override;
    int ClearInterruptHandler() override;
    int EnableInterrupts() override;
    int DisableInterrupts() override;
    [[noreturn]] void ReportError(const std::string& text) override;
    std::int64_t PendingInterrupts() override;
    std::uint32_t NextInterrupt() override;

    // Longest wait for the interrupt waiter to end at a disable or a close.
    static constexpr int InterruptWaitBoundMs = 1000;
    // Whether a disable since the last call gave up waiting for the interrupt waiter.
    bool TakeAbandonedWait();
    // Whether the last EnableInterrupts found the waiter given up at a disable still in the
    // driver's wait, and the new one has not started yet (it starts once that one ends).
    bool WaiterDeferred() const;

    std::vector<std::string> DeviceDescriptions() const;
    std::string InfoString() const { return {}; }
    bool IsOpen() const;

    // Region 0 asks the driver for both regions and describes the first; any other value
    // describes the second from that answer. A failed request throws and forgets every
    // address it had.
    void RegionDescriptor(MemoryRegion& region, int which);
    void RegionDescriptor(MemoryRegion& region, int which, int ignored);
    int UnmapRegion(const MemoryRegion& region);
    std::uint32_t QueryWord();
    static std::uint32_t RegionSize(int kind);

    void ClearInterruptQueue();
    void SetInterruptConfig(std::uint32_t first, std::uint32_t second, std::uint32_t third);
    void SetAcknowledgeRegister(Corvane::IAddressingSpace& space, std::uint32_t index);

    Corvane::TraceLog& Log() { return m_controller.m_log; }
    OsSupport& Support() { return m_osSupport; }

private:
    friend class Corvane::DriverController;

    Platform::ControlResult SendToBoard(std::uint32_t code, const void* in, std::uint32_t inBytes,
                                        void* out, std::uint32_t outBytes);

    PciDeviceId m_id;
    Osal::ConfigRecord m_config;
    std::unique_ptr<IOsDeviceDebugUI> m_debugHook;
    std::unique_ptr<InterruptWordQueue> m_queue;
    OsSupport m_osSupport;
    bool m_waitAbandoned = false;
    Corvane::DriverController m_controller;
};

} // namespace CorvaneKernel::Osal

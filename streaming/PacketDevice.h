#pragma once

#include "device/AddressingSpace.h"
#include "device/DeviceDriver.h"
#include "streaming/PacketDeviceRegs.h"
#include "streaming/PacketInterfaceLayout.h"
#include "streaming/StreamLinks.h"
#include "support/CriticalSection.h"
#include "support/OsHelpers.h"
#include "support/TraceLog.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Corvane {

// A packet board as its device map and stream see it.
class IPacketDevice
{
public:
    // Plug-in places: the device map's stream plug-in, and the board's hardware plug-in.
    static constexpr int kStreamPlugin = 0;
    static constexpr int kBoardPlugin = 1;

    virtual ~IPacketDevice() = default;
    virtual bool IsOpen() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual CorvaneKernel::IDeviceDriverBmManagerUI* BusMasterInfo() = 0;
    // Bus-master region sizes in 32-bit words; they take effect at the next open.
    virtual void SetBusMasterSize(std::uint32_t words) = 0;
    virtual void SetIncomingSize(std::uint32_t words) = 0;
    virtual void SetOutgoingSize(std::uint32_t words) = 0;
    virtual std::uint32_t IncomingSize() = 0;
    virtual std::uint32_t OutgoingSize() = 0;
    virtual Event& InterruptEvent() = 0;
    virtual std::uint64_t PendingInterrupts() = 0;
    virtual std::uint32_t NextInterrupt() = 0;
    virtual void SetPciControlBit5Low(bool low) = 0;
    virtual void SetWaitOnStop(bool wait) = 0;
    virtual void StartPacketEngine() = 0;
    virtual void StopPacketEngine() = 0;
    virtual void SetPciControlBit10(bool on) = 0;
    virtual void SetPciControlBit9(bool on) = 0;
    virtual void ResetPacketInterface() = 0;
    // ResetPacketInterface as steps with its settling waits between them.
    virtual void ResetPacketInterfaceSteps(TimedSteps& steps)
    {
        steps.Add([this] { ResetPacketInterface(); });
    }
    // Appends code << 24 | (value & 0xFFFFFF) to the diagnostic trace words.
    virtual void Trace(std::uint32_t code, std::int32_t value) = 0;
    // Appends several trace words together, in order.
    virtual void TraceAll(std::span<const TracePoint> points)
    {
        for (const TracePoint& point : points)
            Trace(point.code, point.value);
    }
    virtual std::uint32_t ReadPciStatus() = 0;
    virtual float PciBusClockMhz() = 0;
    virtual int PciBusWidth() = 0;
    virtual std::uint32_t PciExpressLanes() = 0;
    virtual bool IsPciExpressGen2() = 0;
    virtual std::uint32_t PciStatusByte2() = 0;
    virtual std::uint32_t PacketTimer1() = 0;
    virtual std::uint32_t PacketTimer2() = 0;

    // The plug-in place takes ownership; a plug-in already there is deleted.
    virtual void SetPlugin(int place, std::unique_ptr<IPacketDevicePlugin> plugin) = 0;
    virtual IPacketDevicePlugin* Plugin(int place) = 0;
};

// PCI bus figures for the board information text.
class IPciBusDiagnostics
{
public:
    virtual std::uint32_t PacketTimer1() = 0;
    virtual std::uint32_t PacketTimer2() = 0;
    virtual float PciBusClockMhz() = 0;
    virtual int PciBusWidth() = 0;
    virtual std::uint32_t PciStatusByte2() = 0;
    virtual ~IPciBusDiagnostics() = default;
};

// The packet board's device object: its driver, the PCI and logic spaces, the packet-interface
// registers, two plug-in places and the diagnostic trace words.
class BasicPacketDeviceImpl : public IPacketDevice,
                              public IPciBusDiagnostics,
                              public PacketDeviceRegMixin
{
public:
    // Word indexes of PCI control, PCI status, packet timer 1, packet timer 2, link control.
    using RegisterTable = std::array<std::uint32_t, 5>;
    static constexpr RegisterTable kStandardRegisters = {
        PacketInterfaceLayout::Control, PacketInterfaceLayout::Status,
        PacketInterfaceLayout::Timer1, PacketInterfaceLayout::Timer2,
        PacketInterfaceLayout::LinkControl};
    static constexpr std::size_t kTraceLimit = 10000;
    // The packet interface's settling time after each step of its reset.
    static constexpr int kResetSettleMs = 10;

    BasicPacketDeviceImpl(std::unique_ptr<CorvaneKernel::PacketBusMasterDeviceDriver> driver,
                          const RegisterTable& registers);
    ~BasicPacketDeviceImpl() override;
    BasicPacketDeviceImpl(const BasicPacketDeviceImpl&) = delete;
    BasicPacketDeviceImpl& operator=(const BasicPacketDeviceImpl&) = delete;

    bool IsOpen() override;
    void Open() override;
    void Close() override;
    CorvaneKernel::IDeviceDriverBmManagerUI* BusMasterInfo() override;
    void SetBusMasterSize(std::uint32_t words) override;
    void SetIncomingSize(std::uint32_t words) override;
    void SetOutgoingSize(std::uint32_t words) override;
    std::uint32_t IncomingSize() override;
    std::uint32_t OutgoingSize() override;
    Event& InterruptEvent() override;
    std::uint64_t PendingInterrupts() override;
    std::uint32_t NextInterrupt() override;
    void SetPciControlBit5Low(bool low) override;
    void SetWaitOnStop(bool wait) override;
    void StartPacketEngine() override;
    void StopPacketEngine() override;
    void SetPciControlBit10(bool on) override;
    void SetPciControlBit9(bool on) override;
    void ResetPacketInterface() override;
    void ResetPacketInterfaceSteps(TimedSteps& steps) override;
    void Trace(std::uint32_t code, std::int32_t value) override;
    void TraceAll(std::span<const TracePoint> points) override;
    std::uint32_t ReadPciStatus() override;
    float PciBusClockMhz() override;
    int PciBusWidth() override;
    std::uint32_t PciExpressLanes() override;
    bool IsPciExpressGen2() override;
    std::uint32_t PciStatusByte2() override;
    std::uint32_t PacketTimer1() override;
    std::uint32_t PacketTimer2() override;
    void SetPlugin(int place, std::unique_ptr<IPacketDevicePlugin> plugin) override;
    IPacketDevicePlugin* Plugin(int place) override;

    // Opens the device unless it is open, then runs OnOpen of the board plug-in and then of
    // the stream plug-in. Returns false when the device was already open.
    bool OpenWithPlugins();
    // When open: OnClose of the stream plug-in, then of the board plug-in, then Close.
    void CloseWithPlugins();

    std::uint32_t LastStatus() const { return m_lastStatus; }
    bool WaitOnStop() const { return m_waitOnStop; }
    // A copy of the diagnostic trace words.
    std::vector<std::uint32_t> TraceWords();

    bool PciControlBit1();
    void SetPciControlBit1(bool on);
    void SetPciControlMode(std::uint32_t mode);
    std::uint32_t PciControlMode();
    void SetPacketInterfaceEnable();
    // Bit 0 set for 10 ms, then cleared for 10 ms.
    void PulseReset();
    void SetScatterGather(bool on);

    AddressingSpace& PciSpace() { return m_pciSpace; }
    AddressingSpace& LogicSpace() { return m_logicSpace; }
    PciControlRegister& PciControl() { return m_pciControl; }

    // Tells whether a stream runs on the device. While one does, Close, CloseWithPlugins and
    // SetTarget refuse with an exception: the stream's threads read the rings they would free.
    void SetStreamingCheck(std::function<bool()> streaming) { m_streaming = std::move(streaming); }

protected:
    CorvaneKernel::PacketBusMasterDeviceDriver& BaseDriver() { return *m_driver; }
    // Timed register sequences wait on the project's time source, which tests replace.
    void Sleep(int ms) { Corvane::SleepMs(ms); }
    // Drops the driver before the base part goes; used by owners that need it gone first.
    void DeleteDriver();
    // Throws when a stream runs on the device; `what` names the refused operation.
    void RefuseWhileStreaming(const char* what);
    TraceLog& Log() { return m_log; }

private:
    void ClearTraceWords();
    // Claims `n` consecutive places for trace words (a full buffer starts again); npos when
    // the words are to be dropped.
    std::size_t ClaimTrace(std::size_t n);

    AddressingSpace m_pciSpace;
    AddressingSpace m_logicSpace;
    std::unique_ptr<IPacketDevicePlugin> m_plugins[2];
    std::uint32_t m_lastStatus = 0;
    std::unique_ptr<CorvaneKernel::PacketBusMasterDeviceDriver> m_driver;
    PciControlRegister m_pciControl;
    PciStatusRegister m_pciStatus;
    PacketTimerRegister m_timer1;
    PacketTimerRegister m_timer2;
    LinkControlRegister m_linkControl;
    // Trace words are appended without a lock: a writer claims a place by advancing the count
    // and then stores its word there. Many threads trace, at packet rate.
    std::unique_ptr<std::atomic<std::uint32_t>[]> m_traceWords;
    std::atomic<std::size_t> m_traceCount{0};
    bool m_restartTrace = true;
    bool m_waitOnStop = false;
    std::function<bool()> m_streaming;
    TraceLog m_log;
};

// The driver debug hook the device installs: the driver's notes land in the trace words.
class StandardDeviceDriverDebugUI : public CorvaneKernel::IDeviceDriverDebugUI
{
public:
    explicit StandardDeviceDriverDebugUI(BasicPacketDeviceImpl* device);
    void NotifyDebug(int code, std::uint32_t value) override;

private:
    BasicPacketDeviceImpl* m_device;
};

// A packet board with a dual-region driver: the logic region is mapped at open as well.
class PacketDeviceImpl : public BasicPacketDeviceImpl
{
public:
    PacketDeviceImpl(std::unique_ptr<CorvaneKernel::DualRegionDeviceDriver> driver,
                     const RegisterTable& registers);
    ~PacketDeviceImpl() override;

    void Open() override;

    // Boards of this kind that the driver found.
    std::int64_t DeviceCount();
    CorvaneKernel::DualRegionDeviceDriver& Driver() { return *m_dualDriver; }
    int Target();
    // An open board is closed and opened again on the new number.
    void SetTarget(int index);

    // One word of the PCI or logic region. Only while open and inside the region the driver
    // reported; anything else is refused with a trace line, and a refused read gives 0.
    std::uint32_t PciRead(std::uint32_t index);
    void PciWrite(std::uint32_t index, std::uint32_t value);
    std::uint32_t LogicRead(std::uint32_t index);
    void LogicWrite(std::uint32_t index, std::uint32_t value);

private:
    bool InPciRegion(std::uint32_t index, const char* what);
    bool InLogicRegion(std::uint32_t index, const char* what);

    CorvaneKernel::DualRegionDeviceDriver* m_dualDriver;
};

} // namespace Corvane

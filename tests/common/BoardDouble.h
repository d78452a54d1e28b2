#pragma once

#include "device/DeviceDriver.h"
#include "device/PciInterruptLayout.h"
#include "sim/DmaMemory.h"
#include "sim/PacketInterfaceModel.h"
#include "sim/SimulatedBoard.h"
#include "streaming/NullStreamPartners.h"
#include "streaming/PacketDevice.h"
#include "tests/common/RecordedSleeps.h"

#include <memory>
#include <string>
#include <vector>

namespace StreamingTest {

// PCI identity of the boards these tests build: no product driver looks for it.
constexpr std::uint32_t TestVendor = 0xF00D;
constexpr std::uint32_t TestDevice = 0x50;

inline Sim::SimulatedBoard::Config BoardConfig(const std::string& description)
{
    Sim::SimulatedBoard::Config config;
    config.pci = {TestVendor, TestDevice};
    config.description = description;
    return config;
}

// The packet board's driver kind with the driven board's settings, for the test identity.
inline std::unique_ptr<CorvaneKernel::DualRegionDeviceDriver> MakeDriver()
{
    auto driver = std::make_unique<CorvaneKernel::DualRegionDeviceDriver>(
        CorvaneKernel::PciDeviceId{TestVendor, TestDevice},
        CorvaneKernel::PciInterruptLayout::Status, 15, 2);
    driver->SetBusMasterSize(0x1000);
    return driver;
}

// A packet device whose timed sequences sleep no time and remember what they would have slept.
class TestPacketDevice : public Corvane::PacketDeviceImpl
{
public:
    TestPacketDevice() : PacketDeviceImpl(MakeDriver(), kStandardRegisters) {}
    TestSupport::RecordedSleeps sleeps;
};

// The board side of a stream as the board object presents it: open and close run the device's
// plug-ins, Reset resets the packet interface, Trace lands in the device's trace words.
class BoardDouble : public Corvane::IVitaPacketStreamDevice
{
public:
    explicit BoardDouble(Corvane::BasicPacketDeviceImpl& device) : m_device(device) {}

    bool Open() { return m_device.OpenWithPlugins(); }
    void Close() { m_device.CloseWithPlugins(); }

    void AttachStreamManager(Corvane::IVitaPacketStreamManager* manager) override
    {
        attached = manager;
    }
    void Reset() override { m_device.ResetPacketInterface(); }
    Corvane::IPacketStreamDeviceInternals* DeviceInternals() override { return &m_internals; }
    void Trace(std::uint32_t code, std::int32_t value) override { m_device.Trace(code, value); }

    Corvane::IVitaPacketStreamManager* attached = nullptr;

private:
    Corvane::BasicPacketDeviceImpl& m_device;
    Corvane::SafePacketStreamDeviceInternalsImpl m_internals;
};

} // namespace StreamingTest

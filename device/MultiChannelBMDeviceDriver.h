#pragma once

#include "device/DeviceDriver.h"
#include "device/McbmHardwareManager.h"
#include "device/MemoryRegion.h"
#include "support/TraceLog.h"

#include <array>
#include <cstdint>
#include <string>

namespace Corvane {

// Channel sizes of one direction, in 32-bit words.
class IMultiChanConfiguration
{
public:
    // Channels below the active count get `words`, the others the default size.
    virtual void SetBusMasterSize(std::int32_t words) = 0;
    // Rounded up to a multiple of 1024.
    virtual void BusMasterSize(int channel, std::int32_t words) = 0;
    virtual std::int32_t BusMasterSize(int channel) const = 0;
    virtual void SetNotifySize(std::int32_t words) = 0;
    virtual void NotifySize(int channel, std::int32_t words) = 0;
    virtual std::int32_t NotifySize(int channel) const = 0;
    virtual int Capacity() const = 0;
    virtual int ActiveCount() const = 0;
    // Below the active count and enabled.
    virtual bool ChannelEnabled(int channel) const = 0;
    virtual ~IMultiChanConfiguration() = default;
};

class IMultiChanInitialization
{
public:
    virtual void SetActiveCount(int count) = 0;
    virtual void SetDefaultSize(std::int32_t words) = 0;
    virtual void EnableChannel(int channel, bool on) = 0;

protected:
    ~IMultiChanInitialization() = default;
};

} // namespace Corvane

namespace CorvaneKernel {

// Supplies the trace log that a driver writes to.
class ITraceLogProvider
{
public:
    virtual Corvane::TraceLog& Log() = 0;

protected:
    ~ITraceLogProvider() = default;
};

namespace StandardMcbm {

// One DMA channel: its region and size in words.
class ChannelRegionInfo
{
public:
    virtual ~ChannelRegionInfo() = default;

    Osal::MemoryRegion region;
    std::int32_t sizeWords = 0;
    bool allocated = false;
    std::int32_t notifySize = 0;
};

} // namespace StandardMcbm

// What the hardware manager asks of its driver about channels.
class Supplies_MultiChanDevice
{
public:
    static constexpr int ChannelCount = 8;

    // The primary region's address while mapped, else null.
    virtual std::uint32_t* PortBase() = 0;
    virtual int IncomingCapacity() const = 0;
    virtual int OutgoingCapacity() const = 0;
    virtual int IncomingActiveCount() const = 0;
    virtual int OutgoingActiveCount() const = 0;
    virtual StandardMcbm::ChannelRegionInfo& IncomingChannel(int index) = 0;
    virtual StandardMcbm::ChannelRegionInfo& OutgoingChannel(int index) = 0;
    virtual ITraceLogProvider& TraceLogProvider() = 0;

protected:
    ~Supplies_MultiChanDevice() = default;
};

// A board with eight incoming and eight outgoing DMA channels behind one register block.
class MultiChannelBMDeviceDriver : public IsrDeviceDriver, public Supplies_MultiChanDevice
{
public:
    using Channels = std::array<StandardMcbm::ChannelRegionInfo, ChannelCount>;

    class DirectionConfig : public Corvane::IMultiChanConfiguration,
                            public Corvane::IMultiChanInitialization
    {
    public:
        static constexpr std::int32_t InitialDefaultSize = 0x4000;

        DirectionConfig(MultiChannelBMDeviceDriver& driver, Channels& channels, std::string name);

        void SetBusMasterSize(std::int32_t words) override;
        void BusMasterSize(int channel, std::int32_t words) override;
        std::int32_t BusMasterSize(int channel) const override;
        void SetNotifySize(std::int32_t words) override;
        void NotifySize(int channel, std::int32_t words) override;
        std::int32_t NotifySize(int channel) const override;
        int Capacity() const override { return ChannelCount; }
        int ActiveCount() const override { return m_activeCount; }
        bool ChannelEnabled(int channel) const override;
        // Kept within 0..8.
        void SetActiveCount(int count) override;
        void SetDefaultSize(std::int32_t words) override { m_defaultSize = words; }
        void EnableChannel(int channel, bool on) override;

        const std::string& Name() const { return m_name; }
        std::int32_t DefaultSize() const { return m_defaultSize; }

    private:
        static bool InRange(int channel) { return channel >= 0 && channel < ChannelCount; }
        Corvane::TraceLog& Log() const;

        MultiChannelBMDeviceDriver* m_driver;
        Channels* m_channels;
        std::string m_name;
        std::array<std::uint32_t, ChannelCount> m_enabled{};
        int m_activeCount = ChannelCount;
        std::int32_t m_defaultSize = InitialDefaultSize;
    };

    // The interrupt part gets (a, b, 0, 0).
    MultiChannelBMDeviceDriver(ITraceLogProvider& logProvider, const PciDeviceId& id,
                               std::uint32_t a, std::uint32_t b,
                               std::int32_t secondRegionNumber = 1);
    ~MultiChannelBMDeviceDriver() override;

    // Maps both regions and allocates every channel; a failed allocation frees the channels
    // allocated so far before the exception goes on.
    void InitializeResources() override;
    // Resets the block and tells it every channel's address and size.
    void FinalizeResources() override;
    void ReleaseResources() override;

    std::uint32_t* PortBase() override;
    int IncomingCapacity() const override { return ChannelCount; }
    int OutgoingCapacity() const override { return ChannelCount; }
    int IncomingActiveCount() const override { return m_incomingConfig.ActiveCount(); }
    int OutgoingActiveCount() const override { return m_outgoingConfig.ActiveCount(); }
    StandardMcbm::ChannelRegionInfo& IncomingChannel(int index) override;
    StandardMcbm::ChannelRegionInfo& OutgoingChannel(int index) override;
    ITraceLogProvider& TraceLogProvider() override { return *m_logProvider; }

    DirectionConfig& IncomingConfig() { return m_incomingConfig; }
    DirectionConfig& OutgoingConfig() { return m_outgoingConfig; }
    StandardMcbmHardwareManager& HardwareManager() { return m_manager; }
    std::uint32_t* SecondRegionBase() const { return SecondBase(); }
    const Osal::MemoryRegion& SecondRegion() const { return m_second; }
    void SetAllocationFlag(std::uint8_t flag) { m_allocationFlag = flag; }

private:
    // `direction` ("Incoming", "Outgoing") names the channels in the trace.
    void AllocateChannels(Channels& channels, const std::string& direction);
    void AllocateChannel(StandardMcbm::ChannelRegionInfo& channel);
    void TraceAddresses(const Channels& channels, const std::string& direction);
    void ReleaseChannels(Channels& channels, const std::string& direction);
    void FreeChannel(StandardMcbm::ChannelRegionInfo& channel);
    void FreeChannels(Channels& channels);
    Corvane::TraceLog& Log() { return m_logProvider->Log(); }

    ITraceLogProvider* m_logProvider;
    Channels m_incoming;
    Channels m_outgoing;
    StandardMcbmHardwareManager m_manager{*this};
    DirectionConfig m_incomingConfig{*this, m_incoming,
                                     "MultiChannelBMDeviceDriver::IncomingConfig"};
    DirectionConfig m_outgoingConfig{*this, m_outgoing,
                                     "MultiChannelBMDeviceDriver::OutgoingConfig"};
    std::uint8_t m_allocationFlag = 0;
};

} // namespace CorvaneKernel

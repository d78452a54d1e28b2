/*
 * Keeps the per-channel settings of both directions, gives each channel a DMA buffer and programs
 * the board with the results. DirectionConfig writes sizes into the driver's channel arrays;
 * InitializeResources allocates buffers from those sizes, FinalizeResources hands their addresses
 * to the board through m_manager, and ReleaseResources frees them. Sizes therefore have to be set
 * before InitializeResources, which must precede FinalizeResources. A channel's allocated flag
 * records whether it owns a buffer, and the cleanup relies on it.
 */
#include "device/MultiChannelBMDeviceDriver.h"

#include "support/OstrelException.h"

#include <algorithm>

namespace CorvaneKernel {

using DirectionConfig = MultiChannelBMDeviceDriver::DirectionConfig;

DirectionConfig::DirectionConfig(MultiChannelBMDeviceDriver& driver, Channels& channels,
                                 std::string name)
    : m_driver(&driver), m_channels(&channels), m_name(std::move(name))
{
}

Corvane::TraceLog& DirectionConfig::Log() const
{
    return m_driver->TraceLogProvider().Log();
}

// Depends on the active count at the time of the call: channels below it get the given size, the
// others the default size. SetActiveCount does not redo this, so it has to be called first.
void DirectionConfig::SetBusMasterSize(std::int32_t words)
{
    Log().LogInt("+++ " + m_name + " words=", words, 10);
    for (int i = 0; i < ChannelCount; ++i)
        BusMasterSize(i, i < m_activeCount ? words : m_defaultSize);
    Log().Log("--- " + m_name + " ");
}

void DirectionConfig::BusMasterSize(int channel, std::int32_t words)
{
    const std::string what = m_name + "::BusMasterSize(chan, words) ";
    Log().LogInt("+++ " + what, words, 10);
    Log().LogInt("      chan =", channel, 10);
    Log().LogInt("      words =", words, 10);
    if (InRange(channel)) {
        const auto bits = static_cast<std::uint32_t>(words);
        // Rounds up to a multiple of 1024 words: 1500 has 476 left over and becomes 1024 + 1024 =
        // 2048, while 2048 stays as it is. A size of 0 also stays and is replaced in
        // AllocateChannel.
        const std::uint32_t rounded = (bits & 0x3FFu) ? (bits & ~0x3FFu) + 1024u : bits;
        (*m_channels)[static_cast<std::size_t>(channel)].sizeWords =
            static_cast<std::int32_t>(rounded);
    }
    Log().Log("--- " + what);
}

std::int32_t DirectionConfig::BusMasterSize(int channel) const
{
    return InRange(channel) ? (*m_channels)[static_cast<std::size_t>(channel)].sizeWords : 0;
}

void DirectionConfig::SetNotifySize(std::int32_t words)
{
    for (int i = 0; i < ChannelCount; ++i)
        NotifySize(i, words);
}

void DirectionConfig::NotifySize(int channel, std::int32_t words)
{
    Log().LogInt("+++ " + m_name + "::NotifySize(chan, words) ", words, 10);
    Log().LogInt("      chan =", channel, 10);
    Log().LogInt("      words =", words, 10);
    if (InRange(channel))
        (*m_channels)[static_cast<std::size_t>(channel)].notifySize = words;
}

std::int32_t DirectionConfig::NotifySize(int channel) const
{
    return InRange(channel) ? (*m_channels)[static_cast<std::size_t>(channel)].notifySize : 0;
}

// EnableChannel stores its flag even for a channel beyond the active count; the flag shows here
// only once SetActiveCount covers that channel.
bool DirectionConfig::ChannelEnabled(int channel) const
{
    return InRange(channel) && channel < m_activeCount &&
           m_enabled[static_cast<std::size_t>(channel)] != 0;
}

void DirectionConfig::SetActiveCount(int count)
{
    m_activeCount = std::clamp(count, 0, static_cast<int>(ChannelCount));
}

void DirectionConfig::EnableChannel(int channel, bool on)
{
    if (InRange(channel))
        m_enabled[static_cast<std::size_t>(channel)] = on ? 1u : 0u;
}

MultiChannelBMDeviceDriver::MultiChannelBMDeviceDriver(ITraceLogProvider& logProvider,
                                                       const PciDeviceId& id, std::uint32_t a,
                                                       std::uint32_t b,
                                                       std::int32_t secondRegionNumber)
    : IsrDeviceDriver(id, a, b, 0, 0), m_logProvider(&logProvider)
{
    m_secondRegionNumber = secondRegionNumber;
}

MultiChannelBMDeviceDriver::~MultiChannelBMDeviceDriver()
{
    // Closing has to happen here: once the base class destructor runs, virtual calls no longer
    // reach this class's overrides.
    MultiChannelBMDeviceDriver::Close();
}

std::uint32_t* MultiChannelBMDeviceDriver::PortBase()
{
    return m_primary.mapped ? static_cast<std::uint32_t*>(m_primary.address) : nullptr;
}

StandardMcbm::ChannelRegionInfo& MultiChannelBMDeviceDriver::IncomingChannel(int index)
{
    // A bad index makes at() throw std::out_of_range; a negative one becomes a huge unsigned value
    // and throws too.
    return m_incoming.at(static_cast<std::size_t>(index));
}

StandardMcbm::ChannelRegionInfo& MultiChannelBMDeviceDriver::OutgoingChannel(int index)
{
    return m_outgoing.at(static_cast<std::size_t>(index));
}

void MultiChannelBMDeviceDriver::AllocateChannels(Channels& channels, const std::string& direction)
{
    Log().Log("Allocate " + direction + " Regions");
    // Channels get a buffer whether active or not, since LoadAddresses later programs them all.
    for (int i = 0; i < ChannelCount; ++i) {
        Log().LogInt("Region=", i, 10);
        AllocateChannel(channels[static_cast<std::size_t>(i)]);
    }
}

void MultiChannelBMDeviceDriver::AllocateChannel(StandardMcbm::ChannelRegionInfo& channel)
{
    Log().LogInt("Allocate Region Size = ", channel.sizeWords, 10);
    if (channel.sizeWords <= 0) {
        // The replacement is stored in the channel, so the size that LoadAddresses and
        // GiveIncomingCredits use later matches the allocated one.
        channel.sizeWords = DirectionConfig::InitialDefaultSize;
        Log().LogInt("...Instead using Size = ", channel.sizeWords, 10);
    }
    // Stays false if AllocateDmaRegion throws, so that FreeChannel does not release a buffer that
    // was never obtained.
    channel.allocated = false;
    m_device->AllocateDmaRegion(channel.region, static_cast<std::uint32_t>(channel.sizeWords) * 4u,
                                m_allocationFlag != 0);
    channel.allocated = true;
}

void MultiChannelBMDeviceDriver::TraceAddresses(const Channels& channels,
                                                const std::string& direction)
{
    for (int i = 0; i < ChannelCount; ++i) {
        Log().LogInt(direction + " Region=", i, 10);
        Log().LogUInt64("PhysAddr=", channels[static_cast<std::size_t>(i)].region.busAddress, 16);
    }
}

void MultiChannelBMDeviceDriver::ReleaseChannels(Channels& channels, const std::string& direction)
{
    for (int i = 0; i < ChannelCount; ++i) {
        auto& channel = channels[static_cast<std::size_t>(i)];
        Log().LogInt(direction + " Channel = ", i, 10);
        Log().LogInt("Free Region Size = ", channel.sizeWords, 10);
        FreeChannel(channel);
    }
}

void MultiChannelBMDeviceDriver::FreeChannel(StandardMcbm::ChannelRegionInfo& channel)
{
    if (channel.allocated) {
        // Cleared before the release, so a second call, or one after an exception from
        // FreeDmaRegion, does nothing.
        channel.allocated = false;
        m_device->FreeDmaRegion(channel.region, m_allocationFlag != 0);
    }
}

void MultiChannelBMDeviceDriver::FreeChannels(Channels& channels)
{
    for (auto& channel : channels)
        FreeChannel(channel);
}

void MultiChannelBMDeviceDriver::InitializeResources()
{
    IsrDeviceDriver::InitializeResources();
    MapSecondRegion();
    try {
        AllocateChannels(m_incoming, "Incoming");
        AllocateChannels(m_outgoing, "Outgoing");
    } catch (const Corvane::OstrelException&) {
        // Allocation may have stopped halfway: if outgoing channel 1 fails, the incoming buffers
        // and that of outgoing channel 0 are freed, and channels whose flag is false are skipped.
        FreeChannels(m_incoming);
        FreeChannels(m_outgoing);
        throw;
    }
    Log().Log("End Initialize Resources");
}

void MultiChannelBMDeviceDriver::FinalizeResources()
{
    Log().Log("+++FinalizeResources()");
    // Without a base, neither the pulses nor the addresses would reach the board. The two pulses
    // alone take about 40 ms.
    m_manager.AttachSpace();
    m_manager.PulseControlBit0();
    m_manager.PulseControlBit3();
    Log().Log("Load Busmaster Address Info");
    m_manager.LoadAddresses();
    TraceAddresses(m_incoming, "Incoming");
    TraceAddresses(m_outgoing, "Outgoing");
    Log().Log("---FinalizeResources()");
}

void MultiChannelBMDeviceDriver::ReleaseResources()
{
    Log().Log("+++MultiChannelBMDeviceDriver::ReleaseResources(");
    // Channels without a buffer are logged but not freed, so this can also run when some or all
    // buffers are already gone.
    ReleaseChannels(m_incoming, "Incoming");
    ReleaseChannels(m_outgoing, "Outgoing");
    // The regions are about to be unmapped.
    m_manager.DetachSpace();
    Log().Log("---MultiChannelBMDeviceDriver::ReleaseResources(");
}

} // namespace CorvaneKernel

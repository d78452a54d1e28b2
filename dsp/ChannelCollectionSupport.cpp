/*
 * Steps channels through their frequency lists and computes the size of a framed stream. SetLists
 * sets up one position per list, which Step reads and advances and Restart resets.
 */
#include "dsp/ChannelCollectionSupport.h"

namespace Lumo {

void FrequencyScheduleStepper::SetLists(std::vector<std::vector<double>> lists)
{
    m_lists = std::move(lists);
    // Step indexes both vectors with the same j, so they must stay equally long.
    m_positions.assign(m_lists.size(), 0);
}

std::vector<std::optional<double>> FrequencyScheduleStepper::Step(std::span<const bool> enabled)
{
    if (m_lists.empty())
        return {};
    std::vector<std::optional<double>> tuned(enabled.size());
    for (std::size_t j = 0; j < enabled.size() && j < m_lists.size(); ++j) {
        const auto& list = m_lists[j];
        if (!enabled[j] || list.empty())
            continue;
        auto& position = m_positions[j];
        if (position >= list.size())
            position = 0;
        tuned[j] = list[position];
        // In a list of 3, position 2 is followed by 0.
        position = (position + 1) % list.size();
    }
    return tuned;
}

void FrequencyScheduleStepper::Restart(std::span<const bool> channels)
{
    for (std::size_t j = 0; j < channels.size() && j < m_positions.size(); ++j)
        if (channels[j])
            m_positions[j] = 0;
}

std::uint64_t FramedStreamBytes(std::uint32_t enabledChannels, std::uint32_t packetSize,
                                std::uint32_t frameSize)
{
    constexpr std::uint32_t overhead = 8;
    // This also keeps the subtraction below from wrapping and the division from meeting a zero
    // payload.
    if (enabledChannels == 0 || packetSize <= overhead)
        return 0;
    // In 64 bits: a frame near the 32-bit limit with its packet headers passes it.
    const std::uint64_t payload = packetSize - overhead;
    // Rounded up: frame 100 in packets of 40 has payload 32, so 4 packets and 100 + 8 * 4 = 132
    // per channel.
    const std::uint64_t packets = frameSize / payload + (frameSize % payload != 0 ? 1 : 0);
    const std::uint64_t perChannel = frameSize + overhead * packets;
    return std::uint64_t{enabledChannels} * perChannel;
}

} // namespace Lumo

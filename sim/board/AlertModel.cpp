/*
 * Turns register writes and board events into alert packets for a sink. All conditions meet in
 * Raise, which checks the enable state, fills in the packet and numbers it under the lock, then
 * calls the sink with the lock released. Write follows the same pattern: it notes what to raise
 * while locked and raises it afterwards.
 */
#include "sim/board/AlertModel.h"

#include "board/stream/AlertLayout.h"

namespace Sim {

using L = Corvane::AlertLayout;

std::uint32_t AlertModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::Enable:
        return m_enable;
    case L::Control:
        return m_control;
    case L::SoftwareAlert:
        return m_software;
    case L::Force:
        return m_force;
    default:
        return 0;
    }
}

void AlertModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::vector<int> forced;
    bool software = false;
    {
        std::lock_guard hold(m_lock);
        switch (index) {
        case L::Enable:
            m_enable = value;
            break;
        case L::Control: {
            const std::uint32_t reset = 1u << L::RolloverResetBit;
            // Counts the rising edge only; writing the bit again while it is set adds nothing.
            if ((value & reset) && !(m_control & reset))
                ++m_rolloverResets;
            m_control = value;
            break;
        }
        case L::SoftwareAlert:
            m_software = value;
            software = true;
            break;
        case L::Force:
            // A rising bit forces its alert.
            for (int b = 0; b < 32; ++b)
                if (((value >> b) & 1u) && !((m_force >> b) & 1u))
                    forced.push_back(b);
            // Replaced after the comparison above, which needs the old value: writing 5 over 1
            // forces bit 2 alone.
            m_force = value;
            break;
        default:
            break;
        }
    }
    // Raise takes m_lock itself, so calling it inside the block above would deadlock.
    if (software)
        Raise(L::SoftwareBit, value);
    for (int b : forced)
        Raise(b, 0);
}

void AlertModel::SetSink(std::function<void(Packet)> sink)
{
    std::lock_guard hold(m_lock);
    m_sink = std::move(sink);
}

void AlertModel::TemperatureWarning(int degrees)
{
    // A negative temperature goes out in two's complement: -5 becomes 0xFFFFFFFB.
    Raise(L::TemperatureBit, std::uint32_t(degrees));
}

void AlertModel::Trigger(std::uint32_t direction)
{
    Raise(L::TriggerBit, direction & 3u);
}

void AlertModel::Rollover()
{
    Raise(L::RolloverBit, 0);
}

void AlertModel::SetTimestamp(std::uint32_t seconds)
{
    std::lock_guard hold(m_lock);
    m_timestamp = seconds;
}

void AlertModel::SetTimestampSource(std::function<std::uint32_t()> seconds)
{
    m_timestampSource = std::move(seconds);
}

void AlertModel::Raise(int bit, std::uint32_t data)
{
    std::function<void(Packet)> sink;
    Packet packet(HeaderWords + L::PayloadWords, 0);
    // The source is asked before the lock is taken and even when the alert turns out to be
    // disabled.
    const bool sourced = bool(m_timestampSource);
    const std::uint32_t sourcedTime = sourced ? m_timestampSource() : 0;
    {
        std::lock_guard hold(m_lock);
        const bool on = (m_control >> L::AlertsOnBit) & 1u;
        // Returning here leaves m_sent alone, so suppressed alerts make no gap in the packet
        // numbers.
        if (!on || !((m_enable >> bit) & 1u) || !m_sink)
            return;
        packet[Corvane::OvraHeaderLayout::SizeWord] =
            Corvane::OvraHeaderLayout::Word0(L::StreamId, std::uint32_t(packet.size()));
        // The low 32 bits of the count before this packet, so the first packet carries 0.
        packet[1] = std::uint32_t(m_sent);
        packet[HeaderWords + 0] = 1u << bit;
        packet[HeaderWords + L::TimestampWord] = sourced ? sourcedTime : m_timestamp;
        const std::uint32_t dataWord = std::uint32_t(bit) + L::DataWordOffset;
        // With 32 payload words and an offset of 4, bit 27 uses the last word; alerts from bit 28
        // up go out without data.
        if (dataWord < L::PayloadWords)
            packet[HeaderWords + dataWord] = data;
        ++m_sent;
        // A copy lets the sink run unlocked, even if SetSink replaces m_sink meanwhile.
        sink = m_sink;
    }
    sink(std::move(packet));
}

std::uint32_t AlertModel::RolloverResets() const
{
    std::lock_guard hold(m_lock);
    return m_rolloverResets;
}

std::uint64_t AlertModel::PacketsSent() const
{
    std::lock_guard hold(m_lock);
    return m_sent;
}

} // namespace Sim

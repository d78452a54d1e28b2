/*
 * Configures how streams are packed into and unpacked from Ovra and VITA packets, with one class
 * per direction and format. The constructors create accessors for all the stream registers;
 * ResolveRequirements then takes the stream counts from the requirements object, cut to those
 * registers. Reset loops over these counts, so it has to come later, and it gives the streams
 * their starting ids. Per-stream setters ignore a stream out of range, and the getters return 0
 * for it. Packet words mean the whole packet, while packet size leaves out the header and, for
 * VITA, the trailer.
 */
#include "board/stream/Packetizer.h"

#include "board/map/FieldValues.h"

#include <cmath>
#include <string>

namespace Corvane {

namespace {

// A requested count above the registers there are is cut to them.
std::uint32_t CheckedCount(TraceLog& log, const char* what, std::uint32_t count,
                           std::uint32_t registers)
{
    if (count <= registers)
        return count;
    log.Log(std::string(what) + " stream count " + std::to_string(count) + " limited to " +
            std::to_string(registers));
    return registers;
}

} // namespace

TarvoPacketizerCfg::TarvoPacketizerCfg(IRequires_OvraInCount& requirements,
                                       IAddressingSpace& window, const Record& record)
    : m_requirements(&requirements), m_enable(window, record.streamEnable),
      m_control(window, record.controlWord), m_forced(window, record.forcedSizeEnable),
      m_interval(window, record.packetInterval)
{
    for (std::uint32_t s = 0; s < PacketizerLayout::Streams; ++s)
        m_packets.Add(window, record.firstPacket + s);
}

void TarvoPacketizerCfg::ResolveRequirements()
{
    m_count = CheckedCount(Log(), "Ovra packetizer", m_requirements->OvraInCount(),
                           PacketizerLayout::Streams);
}

void TarvoPacketizerCfg::Reset()
{
    if (!Enabled())
        return;
    // Stream s starts with peripheral id s. The default size counts data words, and SetPacketSize
    // adds the header.
    for (std::uint32_t s = 0; s < m_count; ++s) {
        SetStreamEnable(s, true);
        SetPeripheralId(s, s);
        SetPacketSize(s, PacketizerLayout::DefaultDataWords);
    }
    SetControlWord(0);
}

// Leaves the enable bits as they are, unlike SetStreamCount. A count above the registers is
// ignored, not cut.
void TarvoPacketizerCfg::SetStreamCountOnly(std::uint32_t n)
{
    if (n <= PacketizerLayout::Streams)
        m_count = n;
}

void TarvoPacketizerCfg::SetPeripheralId(std::uint32_t s, std::uint32_t id)
{
    if (InRange(s))
        m_packets[s].Id.Write(id);
}

std::uint32_t TarvoPacketizerCfg::PeripheralId(std::uint32_t s)
{
    return InRange(s) ? m_packets[s].Id.Read() : 0;
}

void TarvoPacketizerCfg::SetPacketWords(std::uint32_t s, std::uint32_t words)
{
    if (InRange(s))
        m_packets[s].Size.Write(
            Clamped(Log(), "Ovra packet words", words, FieldMax(PacketizerLayout::Size)));
}

std::uint32_t TarvoPacketizerCfg::PacketWords(std::uint32_t s)
{
    return InRange(s) ? m_packets[s].Size.Read() : 0;
}

void TarvoPacketizerCfg::SetPacketSize(std::uint32_t s, std::uint32_t words)
{
    if (!InRange(s))
        return;
    // The sum is made in 64 bits so that a count near 2^32 is cut to the field maximum instead of
    // wrapping to a tiny packet.
    m_packets[s].Size.Write(Clamped(Log(), "Ovra packet words",
                                    std::uint64_t(words) + PacketizerLayout::HeaderWords,
                                    FieldMax(PacketizerLayout::Size)));
}

std::uint32_t TarvoPacketizerCfg::PacketSize(std::uint32_t s)
{
    const std::uint32_t words = PacketWords(s);
    // A register value no larger than the header gives 0; the unsigned subtraction would wrap
    // otherwise.
    return words > PacketizerLayout::HeaderWords ? words - PacketizerLayout::HeaderWords : 0;
}

void TarvoPacketizerCfg::SetForcedPacketSize(bool on)
{
    m_forced.Bits.Write(on ? FieldMax(PacketizerLayout::Forced) : 0);
}

bool TarvoPacketizerCfg::ForcedPacketSize()
{
    // True only when all the forced-size bits are set; with just some streams forced it is false.
    return m_forced.Bits.Read() == FieldMax(PacketizerLayout::Forced);
}

void TarvoPacketizerCfg::SetForcedPacketSizeEnable(std::uint32_t s, bool on)
{
    // Checked against the registers, not the active count, so the bit can be set for a stream that
    // isn't counted yet.
    if (s < PacketizerLayout::Streams)
        m_forced.Bits.SetBit(int(s), on);
}

bool TarvoPacketizerCfg::ForcedPacketSizeEnable(std::uint32_t s)
{
    return s < PacketizerLayout::Streams && m_forced.Bits.TestBit(int(s));
}

void TarvoPacketizerCfg::SetPacketInterval(float seconds)
{
    const double units = std::trunc(double(seconds) * PacketizerLayout::IntervalUnitsPerSecond);
    const std::uint32_t max = FieldMax(PacketizerLayout::Interval);
    std::uint32_t value;
    // Written as a negation because each of these comparisons is false for NaN, so NaN lands here
    // too. Zero, and a negative fraction that truncates to -0, become 0 without a log line.
    if (!(units > 0)) { // negative or NaN
        if (units < 0 || std::isnan(units))
            Log().Log("Ovra packet interval " + std::to_string(seconds) + " s set to 0");
        value = 0;
    } else {
        // Converting a double too large for 64 bits is undefined, so the units are capped at 1e18
        // first; infinity takes this path as well. Clamped then applies the field maximum.
        value = Clamped(Log(), "Ovra packet interval units",
                        units >= 1e18 ? std::uint64_t(1e18) : std::uint64_t(units), max);
    }
    m_interval.Interval.Write(value);
}

float TarvoPacketizerCfg::PacketInterval()
{
    return float(m_interval.Interval.Read() / PacketizerLayout::IntervalUnitsPerSecond);
}

void TarvoPacketizerCfg::SetAllPacketWords(std::uint32_t words)
{
    for (std::uint32_t s = 0; s < m_count; ++s)
        SetPacketWords(s, words);
}

void TarvoPacketizerCfg::SetAllPacketSizes(std::uint32_t words)
{
    for (std::uint32_t s = 0; s < m_count; ++s)
        SetPacketSize(s, words);
}

void TarvoPacketizerCfg::SetStreamCount(std::uint32_t n)
{
    // Too large a count changes nothing. Otherwise the new count is stored before the enables,
    // which pass through the InRange check.
    if (n > PacketizerLayout::Streams)
        return;
    m_count = n;
    for (std::uint32_t s = 0; s < n; ++s)
        SetStreamEnable(s, true);
}

void TarvoPacketizerCfg::AddSpectrumStreams(std::uint32_t n, bool odd)
{
    // Added in 64 bits so a huge n can't wrap past the check. When the total doesn't fit, the
    // count stays.
    const std::uint32_t c = StreamCount();
    if (std::uint64_t(c) + n <= PacketizerLayout::Streams)
        m_count = c + n;
    // Only streams that can exist have registers; the forced-size bit ignores the others.
    const std::uint32_t last = std::min<std::uint32_t>(n, PacketizerLayout::Streams);
    for (std::uint32_t i = 0; i < last; ++i) {
        // Even and odd calls aim at alternate streams: with n = 2, even takes streams 2 and 4 with
        // ids 0x40 and 0x42, odd takes 3 and 5 with 0x41 and 0x43.
        const std::uint32_t t = 2 * i + (odd ? 3 : 2);
        SetPeripheralId(t, (odd ? 0x41 : 0x40) + 2 * i);
        SetPacketSize(t, odd ? 520 : 16448);
        SetForcedPacketSizeEnable(t, true);
        SetStreamEnable(t, true);
    }
}

void TarvoPacketizerCfg::SetStreamEnable(std::uint32_t s, bool on)
{
    if (InRange(s))
        m_enable.SetBit(int(s), on);
}

TarvoDepacketizerCfg::TarvoDepacketizerCfg(IRequires_OvraOutCount& requirements,
                                           IAddressingSpace& window, const Record& record)
    : m_requirements(&requirements), m_default(window, record.defaultId)
{
    for (std::uint32_t s = 0; s < DepacketizerLayout::Streams; ++s)
        m_streams.Add(window, record.firstStream + s);
}

void TarvoDepacketizerCfg::ResolveRequirements()
{
    const std::uint32_t streams = DepacketizerLayout::Streams;
    m_primary = CheckedCount(Log(), "Ovra depacketizer", m_requirements->OvraOutCount(), streams);
    // The secondary count gets what the primary leaves, so the total can't exceed the registers.
    m_secondary = CheckedCount(Log(), "Ovra depacketizer secondary",
                               m_requirements->ExtraOvraOutCount(), streams - m_primary);
    m_count = m_primary + m_secondary;
}

void TarvoDepacketizerCfg::Reset()
{
    if (!Enabled())
        return;
    SetDefaultPeripheralId(DepacketizerLayout::DefaultId);
    for (std::uint32_t s = 0; s < m_primary; ++s)
        SetStreamPeripheralId(s, s);
    // Secondary streams follow the primary ones in the registers. The unsigned subtraction wraps
    // and the mask keeps the low byte, so ids start at 0x80: with 2 primary and 2 secondary,
    // streams 2 and 3 get 0x80 and 0x81.
    for (std::uint32_t j = 0; j < m_secondary; ++j)
        SetStreamPeripheralId(m_primary + j, (j - 128) & 0xFF);
}

void TarvoDepacketizerCfg::SetStreamPeripheralId(std::uint32_t s, std::uint32_t id)
{
    if (s < m_count && s < DepacketizerLayout::Streams)
        m_streams[s].Id.Write(id);
}

std::uint32_t TarvoDepacketizerCfg::StreamPeripheralId(std::uint32_t s)
{
    return s < m_count && s < DepacketizerLayout::Streams ? m_streams[s].Id.Read() : 0;
}

// Counts that would make the primary count negative or the total exceed the registers are
// refused.
void TarvoDepacketizerCfg::SetStreamCount(std::uint32_t n)
{
    // The secondary count stays and the primary takes the rest: a total of 6 with 2 secondary
    // leaves 4 primary.
    if (n <= DepacketizerLayout::Streams && n >= m_secondary) {
        m_count = n;
        m_primary = n - m_secondary;
    }
}

void TarvoDepacketizerCfg::SetSecondaryStreamCount(std::uint32_t n)
{
    // n is tested by itself first; a value near 2^32 could otherwise wrap the sum to a small
    // number and pass.
    if (n <= DepacketizerLayout::Streams && m_primary + n <= DepacketizerLayout::Streams) {
        m_secondary = n;
        m_count = m_primary + n;
    }
}

// Secondary streams sit after the primary ones, so a new primary count moves their registers. No
// ids are written here; Reset lays them out again.
void TarvoDepacketizerCfg::SetPrimaryStreamCount(std::uint32_t n)
{
    if (n <= DepacketizerLayout::Streams && n + m_secondary <= DepacketizerLayout::Streams) {
        m_primary = n;
        m_count = n + m_secondary;
    }
}

TarvoVitaPacketizerCfg::TarvoVitaPacketizerCfg(IRequires_VitaInCount& requirements,
                                               IAddressingSpace& window, const Record& record)
    : m_requirements(&requirements), m_timestamp(window, record.timestamp),
      m_control(window, record.timestampControl)
{
    for (std::uint32_t s = 0; s < VitaPacketizerLayout::Streams; ++s) {
        m_sizes.Add(window, record.firstPacketSize + s);
        m_ids.Add(window, record.firstStreamId + s);
    }
}

void TarvoVitaPacketizerCfg::ResolveRequirements()
{
    m_count = CheckedCount(Log(), "VITA packetizer", m_requirements->VitaInCount(),
                           VitaPacketizerLayout::Streams);
}

void TarvoVitaPacketizerCfg::Reset()
{
    if (!Enabled())
        return;
    // The depacketizer's Reset uses the same numbers, so stream s has one low id in both
    // directions by default.
    for (std::uint32_t s = 0; s < m_count; ++s)
        SetStreamIdLow(s, VitaPacketizerLayout::FirstStreamIdLow + s);
}

void TarvoVitaPacketizerCfg::Configure()
{
    if (Enabled())
        SetTimestampEnable(true);
}

void TarvoVitaPacketizerCfg::AfterStreamStop()
{
    if (Enabled())
        SetTimestampEnable(false);
}

void TarvoVitaPacketizerCfg::SetTimestampEnable(bool on)
{
    // Changes to the control fields are finished by Flush here and in the setters below; a new
    // setter has to do the same.
    m_control.Enable.Assign(on);
    m_control.Flush();
}

void TarvoVitaPacketizerCfg::SetStreamIdLow(std::uint32_t s, std::uint32_t value)
{
    if (InRange(s))
        m_ids[s].Low.Write(value);
}

std::uint32_t TarvoVitaPacketizerCfg::StreamIdLow(std::uint32_t s)
{
    return InRange(s) ? m_ids[s].Low.Read() : 0;
}

void TarvoVitaPacketizerCfg::SetStreamIdHigh(std::uint32_t s, std::uint32_t value)
{
    if (InRange(s))
        m_ids[s].High.Write(value);
}

std::uint32_t TarvoVitaPacketizerCfg::StreamIdHigh(std::uint32_t s)
{
    return InRange(s) ? m_ids[s].High.Read() : 0;
}

void TarvoVitaPacketizerCfg::SetPacketWords(std::uint32_t s, std::uint32_t words)
{
    if (InRange(s))
        m_sizes[s].Write(words);
}

std::uint32_t TarvoVitaPacketizerCfg::PacketWords(std::uint32_t s)
{
    return InRange(s) ? m_sizes[s].Read() : 0;
}

void TarvoVitaPacketizerCfg::SetPacketSize(std::uint32_t s, std::uint32_t words)
{
    constexpr std::uint32_t frame =
        VitaPacketizerLayout::HeaderWords + VitaPacketizerLayout::TrailerWords;
    // Summed in 64 bits and cut at the largest 32-bit value: 0xFFFFFFFF data words would otherwise
    // wrap to one less than the frame.
    if (InRange(s))
        m_sizes[s].Write(
            Clamped(Log(), "VITA packet words", std::uint64_t(words) + frame, 0xFFFFFFFFu));
}

std::uint32_t TarvoVitaPacketizerCfg::PacketSize(std::uint32_t s)
{
    constexpr std::uint32_t frame =
        VitaPacketizerLayout::HeaderWords + VitaPacketizerLayout::TrailerWords;
    const std::uint32_t words = PacketWords(s);
    return words > frame ? words - frame : 0;
}

void TarvoVitaPacketizerCfg::SetExternalPps(bool on)
{
    m_control.ExternalPps.Assign(on);
    m_control.Flush();
}

void TarvoVitaPacketizerCfg::SetIntegerTimestampMode(std::uint32_t code)
{
    m_control.Tsi.Write(code);
    m_control.Flush();
}

void TarvoVitaPacketizerCfg::SetFractionalTimestampMode(std::uint32_t code)
{
    m_control.Tsf.Write(code);
    m_control.Flush();
}

void TarvoVitaPacketizerCfg::SetTimestampControl(bool externalPps, std::uint32_t tsi,
                                                 std::uint32_t tsf)
{
    // Three settings and the enable go out under one Flush, so calling this also switches
    // timestamps on.
    m_control.ExternalPps.Assign(externalPps);
    m_control.Tsi.Write(tsi);
    m_control.Tsf.Write(tsf);
    m_control.Enable.Set();
    m_control.Flush();
}

TarvoVitaDepacketizerCfg::TarvoVitaDepacketizerCfg(IRequires_VitaOutCount& requirements,
                                                   IAddressingSpace& window, const Record& record)
    : m_requirements(&requirements)
{
    // Built for all streams up front, so stream numbers below m_count have a register once
    // ResolveRequirements has cut the count to the same total.
    for (std::uint32_t s = 0; s < VitaPacketizerLayout::Streams; ++s)
        m_ids.Add(window, record.firstStreamId + s);
}

void TarvoVitaDepacketizerCfg::ResolveRequirements()
{
    m_count = CheckedCount(Log(), "VITA depacketizer", m_requirements->VitaOutCount(),
                           VitaPacketizerLayout::Streams);
}

void TarvoVitaDepacketizerCfg::Reset()
{
    if (!Enabled())
        return;
    for (std::uint32_t s = 0; s < m_count; ++s)
        SetStreamIdLow(s, VitaPacketizerLayout::FirstStreamIdLow + s);
}

void TarvoVitaDepacketizerCfg::SetStreamIdLow(std::uint32_t s, std::uint32_t value)
{
    // Streams at or past the count are ignored, even where a register exists.
    if (s < m_count)
        m_ids[s].Low.Write(value);
}

std::uint32_t TarvoVitaDepacketizerCfg::StreamIdLow(std::uint32_t s)
{
    return s < m_count ? m_ids[s].Low.Read() : 0;
}

void TarvoVitaDepacketizerCfg::SetStreamIdHigh(std::uint32_t s, std::uint32_t value)
{
    if (s < m_count)
        m_ids[s].High.Write(value);
}

std::uint32_t TarvoVitaDepacketizerCfg::StreamIdHigh(std::uint32_t s)
{
    return s < m_count ? m_ids[s].High.Read() : 0;
}

} // namespace Corvane

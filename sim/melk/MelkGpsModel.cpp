/*
 * Turns elapsed time into GPS sentences and shows them through UART words. Advance must be called
 * with the current time: it finds the seconds begun since the last call and queues their
 * sentences, which reads of the data word then take byte by byte. Writes change the control state
 * that decides whether sentences flow, and collect the transmitted bytes and trigger arms.
 */
#include "sim/melk/MelkGpsModel.h"

#include "timing/melk/MelkTimingLayout.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace Sim {

namespace {

using L = Corvane::MelkTimingGpsLayout;

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t MostBursts = 8;

} // namespace

// The starting second counts as already handled, so the first burst is for startUtc + 1, one
// second after nowNs.
MelkGpsModel::MelkGpsModel(const Config& config, std::int64_t nowNs)
    : m_config(config), m_t0(nowNs),
      m_startUtc(config.startUtc >= 0 ? config.startUtc : std::int64_t(std::time(nullptr))),
      m_lastSecond(m_startUtc), m_nowSecond(m_startUtc)
{
}

// Times before the start count as the first second; 2.5 s after it gives startUtc + 2.
std::int64_t MelkGpsModel::Second(std::int64_t nowNs) const
{
    return m_startUtc + std::max<std::int64_t>(0, nowNs - m_t0) / NsPerSecond;
}

bool MelkGpsModel::Streaming() const
{
    return !m_silent && L::ReceiverEnable.Get(m_control) != 0 &&
           L::ReceiverReset.Get(m_control) == 0;
}

void MelkGpsModel::Advance(std::int64_t nowNs)
{
    const std::int64_t second = Second(nowNs);
    m_nowSecond = second;
    if (second <= m_lastSecond)
        return;
    if (Streaming()) {
        // After a long gap just the newest seconds are sent: from 100 to 120 the loop runs 113 to
        // 120. With the default position a burst is 111 bytes, so eight take 888 and fit an empty
        // buffer.
        for (std::int64_t s = std::max(m_lastSecond + 1, second - MostBursts + 1); s <= second;
             ++s) {
            for (char c : Burst(m_config, s))
                if (m_received.size() < L::ReceiveCapacity)
                    m_received.push_back(c);
            m_lastBurst = s;
        }
    }
    // Moves on even when nothing streams, so seconds that pass while the receiver is off are not
    // sent later.
    m_lastSecond = second;
}

std::uint32_t MelkGpsModel::Read(std::uint32_t index)
{
    switch (index) {
    case L::UartStatus: {
        const auto waiting = static_cast<std::uint32_t>(m_received.size());
        return L::UartMode.Put(m_uartMode) | L::TransmitReady.Put(m_transmitStuck ? 0 : 1) |
               L::ReceiveCount.Put(std::min(waiting, L::ReceiveCapacity));
    }
    case L::UartData: {
        if (m_received.empty())
            return 0;
        // The unsigned cast keeps bytes of 0x80 and above from being sign-extended into the upper
        // bits of the word.
        const auto c = static_cast<unsigned char>(m_received.front());
        m_received.pop_front();
        return c;
    }
    case L::GpsControl:
        return m_control;
    case L::GpsTrigger:
        return m_trigger;
    default:
        return 0;
    }
}

void MelkGpsModel::Write(std::uint32_t index, std::uint32_t value)
{
    switch (index) {
    case L::UartStatus:
        m_uartMode = L::UartMode.Get(value);
        break;
    case L::UartData:
        if (!m_transmitStuck)
            m_sent.push_back(static_cast<char>(L::DataByte.Get(value)));
        break;
    case L::GpsControl:
        m_control = value;
        // A receiver held in reset forgets what it had not sent.
        if (L::ReceiverReset.Get(value) != 0)
            m_received.clear();
        break;
    case L::GpsTrigger:
        // An arm records the second of the last Advance, since a write carries no time of its own.
        m_trigger = value;
        if (L::TriggerArm.Get(value) == 0)
            m_armed.push_back(m_nowSecond);
        break;
    default:
        break;
    }
}

std::string MelkGpsModel::WithChecksum(const std::string& body)
{
    // The checksum is the XOR of the characters between "$" and "*": the body "AB" gives 0x41 ^
    // 0x42 = 0x03, hence "$AB*03".
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
    return "$" + body + tail;
}

std::string MelkGpsModel::Burst(const Config& config, std::int64_t utc)
{
    // The text depends on the arguments alone and is in UTC whatever the host's time zone;
    // 14:05:09 becomes "140509.00".
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d%02d%02d.00", tm.tm_hour, tm.tm_min, tm.tm_sec);
    char date[32];
    std::snprintf(date, sizeof date, "%02d,%02d,%04d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900);
    char fix[16];
    std::snprintf(fix, sizeof fix, "%d,%02d", config.quality, config.satellites);
    const std::string zda = std::string("GPZDA,") + clock + "," + date + ",00,00";
    const std::string gga = std::string("GPGGA,") + clock + "," + config.latitude + "," +
                            config.latitudeHemisphere + "," + config.longitude + "," +
                            config.longitudeHemisphere + "," + fix + ",0.9,152.4,M,-32.1,M,,";
    return WithChecksum(zda) + WithChecksum(gga);
}

} // namespace Sim

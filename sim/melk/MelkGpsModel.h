#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Sim {

// The Melk module's GPS receiver and its UART, as the logic words show them. While the
// receiver is enabled and out of reset it sends one $GPZDA and one $GPGGA sentence for every
// second of simulated time; the bytes wait in a 1023-byte receive buffer (a full buffer drops
// what arrives) and each read of the data word takes one. Written bytes go onto the line.
// Writing the trigger word with bit 0 clear arms the trigger on the receiver's current second;
// it fires at the next one.
//
// Not thread-safe: its owner guards it with its own lock.
class MelkGpsModel
{
public:
    struct Config
    {
        std::int64_t startUtc = -1; // the receiver's first second; -1: the wall clock's
        int quality = 1;            // GGA fix quality
        int satellites = 9;
        std::string latitude = "4530.1250"; // ddmm.mmmm
        std::string latitudeHemisphere = "N";
        std::string longitude = "07334.5000"; // dddmm.mmmm
        std::string longitudeHemisphere = "W";
    };

    MelkGpsModel(const Config& config, std::int64_t nowNs);

    // Words of the UART block; the index is the layout's word index.
    std::uint32_t Read(std::uint32_t index);
    void Write(std::uint32_t index, std::uint32_t value);

    // Sends the bursts of every second begun up to `nowNs` (the last eight at most).
    void Advance(std::int64_t nowNs);
    bool BytesWaiting() const { return !m_received.empty(); }
    bool Streaming() const;

    std::int64_t Second(std::int64_t nowNs) const;
    // The second of the last burst sent; -1 before the first.
    std::int64_t LastBurstSecond() const { return m_lastBurst; }
    std::vector<std::int64_t> ArmedSeconds() const { return m_armed; }
    const std::string& Sent() const { return m_sent; }
    std::uint32_t Control() const { return m_control; }

    // Faults: no sentences; a transmitter that never reads ready.
    void SetSilent(bool on) { m_silent = on; }
    void SetTransmitStuck(bool on) { m_transmitStuck = on; }

    // The sentences of one second, each with its checksum and line end.
    static std::string Burst(const Config& config, std::int64_t utc);
    static std::string WithChecksum(const std::string& body);

private:
    const Config m_config;
    std::int64_t m_t0;
    std::int64_t m_startUtc;
    std::int64_t m_lastSecond;
    std::int64_t m_lastBurst = -1;
    std::deque<char> m_received;
    std::string m_sent;
    std::uint32_t m_uartMode = 0;
    std::uint32_t m_control = 0;
    std::uint32_t m_trigger = 0;
    std::int64_t m_nowSecond;
    std::vector<std::int64_t> m_armed;
    bool m_silent = false;
    bool m_transmitStuck = false;
};

} // namespace Sim

// NMEA sentences from a GPS receiver's UART: the line parser and the three sentence views.
#include "board/monitor/Gps.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the pieces the bytes arrive in.
    const std::size_t piece = std::size_t(data[0] % 64) + 1;
    Corvane::StandardGpsMessageParser parser;
    std::string buffer;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = at + piece <= size ? piece : size - at;
        buffer.append(reinterpret_cast<const char*>(data + at), n);
        std::vector<Corvane::GpsMessage> list;
        parser.Parse(buffer, list);
        for (const auto& message : list) {
            Corvane::NmeaZda zda(message);
            Corvane::NmeaGga gga(message);
            Corvane::NmeaRmc rmc(message);
            (void)message.FieldAsDouble(1);
        }
        (void)Corvane::GpsMessage::JoinAll(list, "\n", ",");
    }
    return 0;
}

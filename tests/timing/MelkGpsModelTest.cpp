/*
 * Checks the simulated GPS receiver from both ends: the text of a burst goes through the real
 * message parser, and the model's registers are driven as a driver would drive them. Time is
 * passed in as nanoseconds, so no test waits. The streaming test is one sequence, in which each
 * count builds on the bytes left unread before it.
 */
#include "sim/melk/MelkGpsModel.h"

#include "timing/gps/GpsReceivers.h"
#include "timing/melk/MelkTimingLayout.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(MelkGpsModel, BurstsParseIntoTimePositionAndFix)
{
    Sim::MelkGpsModel::Config config;
    const std::string burst = Sim::MelkGpsModel::Burst(config, 1797144700);
    StandardGpsMessageParser parser;
    // Parse consumes the buffer it is given, so it gets a copy; the sentence loop below still
    // needs the whole burst.
    std::string buffer = burst;
    std::vector<GpsMessage> messages;
    parser.Parse(buffer, messages);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(buffer.empty());
    const auto reading = GpsReading::FromZdaAndGga(messages);
    ASSERT_TRUE(reading.Time.has_value());
    ASSERT_TRUE(reading.FixState.has_value());
    EXPECT_EQ(reading.FixState->Quality, 1);
    EXPECT_EQ(reading.FixState->Satellites, 9);
    ASSERT_TRUE(reading.Latitude.has_value());
    EXPECT_EQ(reading.Latitude->Degrees, 45);
    EXPECT_EQ(reading.Longitude->Hemisphere, "W");
    // Every line is a checked NMEA sentence of at most 82 characters.
    std::size_t start = 0;
    while (start < burst.size()) {
        const std::size_t end = burst.find("\r\n", start);
        // Must stop the test here: npos + 2 wraps to 1, which would send the loop back near the
        // start.
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end + 2 - start, StandardGpsMessageParser::MaxSentenceBytes);
        const std::string line = burst.substr(start, end - start);
        const std::size_t star = line.find('*');
        // The text between '$' and '*' is framed again, so a wrong checksum digit shows as a
        // difference.
        EXPECT_EQ(Sim::MelkGpsModel::WithChecksum(line.substr(1, star - 1)), line + "\r\n");
        start = end + 2;
    }
}

TEST(MelkGpsModel, StreamsOneBurstPerSecondOnlyWhileEnabled)
{
    using G = MelkTimingGpsLayout;
    Sim::MelkGpsModel::Config config;
    config.startUtc = 1000;
    Sim::MelkGpsModel gps(config, 0);
    gps.Advance(3'000'000'000);
    EXPECT_FALSE(gps.BytesWaiting()); // disabled: nothing sent, nothing kept back
    gps.Write(G::GpsControl, G::ReceiverEnable.Mask());
    // Half a second after enabling, no new whole second has begun.
    gps.Advance(3'500'000'000);
    EXPECT_FALSE(gps.BytesWaiting());
    gps.Advance(4'000'000'000);
    // Start 1000 plus 4 elapsed seconds.
    EXPECT_EQ(gps.LastBurstSecond(), 1004);
    const std::uint32_t count = G::ReceiveCount.Get(gps.Read(G::UartStatus));
    EXPECT_EQ(count, Sim::MelkGpsModel::Burst(config, 1004).size());
    EXPECT_EQ(char(gps.Read(G::UartData)), '$');
    // A long gap sends the last eight seconds, within the buffer's room.
    gps.Advance(100'000'000'000);
    EXPECT_EQ(gps.LastBurstSecond(), 1100);
    // Reading UartData above took one byte out of the buffer.
    std::size_t expected = count - 1;
    // Eight seconds ending at 1000 + 100: 1093 to 1100.
    for (std::int64_t second = 1093; second <= 1100; ++second)
        expected += Sim::MelkGpsModel::Burst(config, second).size();
    EXPECT_EQ(G::ReceiveCount.Get(gps.Read(G::UartStatus)), expected);
    gps.Advance(109'000'000'000); // the buffer holds 1023 bytes at most
    EXPECT_EQ(G::ReceiveCount.Get(gps.Read(G::UartStatus)), G::ReceiveCapacity);
    // Reset drops what waits.
    gps.Write(G::GpsControl, G::ReceiverReset.Mask());
    EXPECT_FALSE(gps.BytesWaiting());
}

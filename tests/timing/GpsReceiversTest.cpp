/*
 * Feeds recorded and hand-made NMEA sentences to GPS receivers that sit on a fake plugin, and
 * checks the readings, the trigger arming and the calls that reach the plugin. SocketRig ties
 * receiver, plugin and call record together, and its Deliver passes bytes on in pieces of a given
 * size. The Cw25 and CSAC receivers take time from ZDA and position, quality and satellites from
 * GGA, while the Ieee1588 receiver takes time and position from RMC. Tests of refused input
 * compare a snapshot of the readings from before a delivery with one from after it.
 */
#include "tests/common/EventPump.h"
#include "tests/common/RecordedSleeps.h"
#include "tests/timing/GpsRig.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Corvane;
using TimingTest::FakePlugin;
using TimingTest::PluginRecord;
using TimingTest::SocketRig;
using TimingTest::UtcZone;

namespace {

// 4 July 2018, 20:15:30 UTC.
constexpr std::int64_t kT30 = 1530735330;

// A recorded ZDA/GGA receiver: one second without a fix, then three seconds with one.
const std::string kNoFixSecond = "$GPGGA,,,,,,0,00,,,M,,M,,*66\r\n"
                                 "$GPZDA,,,,,00,00*48\r\n";
// Time, position, quality and satellite count change from second to second, so a stale reading
// shows. The first second also holds a GSV sentence, which makes it three sentences long.
const std::string kZdaGgaSeconds[] = {
    "$GPGGA,201530.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*61\r\n"
    "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75\r\n"
    "$GPZDA,201530.00,04,07,2018,00,00*6B\r\n",
    "$GPGGA,201531.00,4807.0381,N,01131.0002,E,2,09,0.9,545.5,M,46.9,M,,*60\r\n"
    "$GPZDA,201531.00,04,07,2018,00,00*6A\r\n",
    "$GPGGA,201532.00,4807.0382,N,01131.0004,E,1,07,1.0,545.6,M,46.9,M,,*60\r\n"
    "$GPZDA,201532.00,04,07,2018,00,00*69\r\n",
};

// A recorded RMC receiver: one second with status V, then three with a fix.
const std::string kRmcNoFix = "$GPRMC,201529.00,V,,,,,,,040718,,,N*7A\r\n";
const std::string kRmcSeconds[] = {
    "$GPRMC,201530.00,A,4916.4500,N,12311.1200,W,000.5,054.7,040718,020.3,E,A*22\r\n",
    "$GPRMC,201531.00,A,4916.4510,N,12311.1210,W,000.5,054.7,040718,020.3,E,A*23\r\n",
    "$GPRMC,201532.00,A,4916.4520,S,12311.1220,W,000.5,054.7,040718,020.3,E,A*3D\r\n",
};

// An empty optional means no sentence has given the value yet. Quality has no such state: it is 0
// both before the first sentence and without a fix.
struct Snapshot
{
    std::optional<std::int64_t> time;
    std::optional<GpsAngle> latitude, longitude;
    std::int32_t quality;
    std::optional<std::int32_t> satellites;
};

Snapshot Take(IGps& gps)
{
    return {gps.Readings().Time, gps.Latitude(), gps.Longitude(), gps.FixQuality(),
            gps.Satellites()};
}

// ASSERT_EQ leaves just this helper, not the calling test, and keeps the dereferences below from
// running when one side is empty. Two empty angles count as equal.
void ExpectSameAngle(const std::optional<GpsAngle>& a, const std::optional<GpsAngle>& b,
                     const std::string& what)
{
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (!a)
        return;
    EXPECT_EQ(a->Degrees, b->Degrees) << what;
    EXPECT_EQ(a->Minutes, b->Minutes) << what;
    EXPECT_EQ(a->Hemisphere, b->Hemisphere) << what;
}

void ExpectSame(const Snapshot& a, const Snapshot& b, const std::string& what)
{
    EXPECT_EQ(a.time, b.time) << what;
    ExpectSameAngle(a.latitude, b.latitude, what);
    ExpectSameAngle(a.longitude, b.longitude, what);
    EXPECT_EQ(a.quality, b.quality) << what;
    EXPECT_EQ(a.satellites, b.satellites) << what;
}

struct Notifications
{
    void OnNotify(Tether::NotifyEvent&) { ++count; }
    int count = 0;
};

// One byte at a time splits every sentence, 5 and 64 cut at uneven places, and 4096 is longer than
// any recorded second, so that one arrives whole. The results must not depend on the cut.
const std::size_t kPieces[] = {1, 5, 64, 4096};

} // namespace

template <class T> class ZdaGgaReceiver : public ::testing::Test
{
};
using ZdaGgaTypes = ::testing::Types<Gps_Cw25, Gps_CSAC>;
TYPED_TEST_SUITE(ZdaGgaReceiver, ZdaGgaTypes);

TYPED_TEST(ZdaGgaReceiver, RecordedStreamGivesTimePositionSatellitesAndFix)
{
    UtcZone utc;
    for (std::size_t piece : kPieces) {
        SocketRig<TypeParam> rig;
        // Nothing is a reading before a sentence gave it.
        const Snapshot initial = Take(*rig.gps);
        ExpectSame(initial, {std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt},
                   "before any sentence");

        // Without a fix only the quality and the satellite count are readings.
        rig.Deliver(kNoFixSecond, piece);
        // Satellites goes from empty to 0 because the GGA says 00. Time stays empty since the ZDA
        // has no time or date.
        ExpectSame(Take(*rig.gps), {std::nullopt, std::nullopt, std::nullopt, 0, 0}, "no fix yet");
        // The qualified call skips virtual dispatch and gets the receiver's own answer, without
        // asking the plugin.
        EXPECT_FALSE(rig.gps->TypeParam::HasFix());

        struct Second
        {
            // Minutes carry float precision and EXPECT_EQ compares exactly: double(7.0381f)
            // differs from 7.0381, so the expected values start as floats too. The sentence packs
            // both parts into one field, 4807.0381 being 48 degrees and 7.0381 minutes.
            float latitudeMinutes, longitudeMinutes;
            std::int32_t quality, satellites;
        };
        const Second expected[] = {
            {7.038f, 31.0f, 1, 8}, {7.0381f, 31.0002f, 2, 9}, {7.0382f, 31.0004f, 1, 7}};
        for (int s = 0; s < 3; ++s) {
            rig.Deliver(kZdaGgaSeconds[s], piece);
            const std::string what =
                "second " + std::to_string(s) + ", pieces of " + std::to_string(piece);
            EXPECT_EQ(rig.gps->GpsTime(), kT30 + s) << what;
            EXPECT_EQ(rig.gps->Latitude()->Degrees, 48) << what;
            EXPECT_EQ(rig.gps->Latitude()->Minutes, double(expected[s].latitudeMinutes)) << what;
            EXPECT_EQ(rig.gps->Latitude()->Hemisphere, "N") << what;
            EXPECT_EQ(rig.gps->Latitude()->Seconds, 0.0) << what;
            EXPECT_EQ(rig.gps->Longitude()->Degrees, 11) << what;
            EXPECT_EQ(rig.gps->Longitude()->Minutes, double(expected[s].longitudeMinutes)) << what;
            EXPECT_EQ(rig.gps->Longitude()->Hemisphere, "E") << what;
            EXPECT_EQ(rig.gps->FixQuality(), expected[s].quality) << what;
            EXPECT_EQ(rig.gps->Satellites(), expected[s].satellites) << what;
            EXPECT_TRUE(rig.gps->TypeParam::HasFix()) << what;
        }
    }
}

TYPED_TEST(ZdaGgaReceiver, LosingTheFixKeepsThePositionAndTime)
{
    UtcZone utc;
    SocketRig<TypeParam> rig;
    rig.Deliver(kZdaGgaSeconds[0], 4096);
    const Snapshot fixed = Take(*rig.gps);
    // Quality 0 and 00 satellites are taken from this GGA, but its position fields and the ZDA's
    // time are empty, so the last known values stand.
    rig.Deliver(kNoFixSecond, 4096);
    const Snapshot lost = Take(*rig.gps);
    EXPECT_EQ(lost.quality, 0);
    EXPECT_EQ(lost.satellites, 0);
    EXPECT_FALSE(rig.gps->TypeParam::HasFix());
    EXPECT_EQ(lost.time, fixed.time);
    ASSERT_TRUE(lost.latitude && lost.longitude);
    EXPECT_EQ(lost.latitude->Degrees, 48);
    EXPECT_EQ(lost.longitude->Hemisphere, "E");
}

TYPED_TEST(ZdaGgaReceiver, OnlyTheFirstSentenceOfEachTypeInAPassCounts)
{
    UtcZone utc;
    SocketRig<TypeParam> rig;
    // Two GGA and two ZDA sentences compete here. The first of each wins: the time is 20:15:31 and
    // the satellites are 9, not the 7 of the later second.
    rig.Deliver(kZdaGgaSeconds[1] + kZdaGgaSeconds[2], 4096); // one pass
    EXPECT_EQ(rig.gps->GpsTime(), kT30 + 1);
    EXPECT_EQ(rig.gps->Satellites(), 9);

    // Position without time: the time stays.
    rig.Deliver("$GPGGA,201533.00,4807.0383,N,01131.0006,E,1,05,1.0,545.6,M,46.9,M,,*60\r\n", 4096);
    // The GGA carries 20:15:33, yet these receivers take the time from ZDA alone.
    EXPECT_EQ(rig.gps->GpsTime(), kT30 + 1);
    EXPECT_EQ(rig.gps->Satellites(), 5);
}

TEST(Ieee1588Receiver, RecordedStreamGivesTimeAndPosition)
{
    UtcZone utc;
    for (std::size_t piece : kPieces) {
        SocketRig<Gps_Ieee1588> rig;
        const Snapshot initial = Take(*rig.gps);
        rig.Deliver(kRmcNoFix, piece);
        // The sentence has a complete time and date, 20:15:29 on 4 July 2018, but status V keeps
        // them from becoming a reading.
        ExpectSame(Take(*rig.gps), initial, "status V");
        EXPECT_EQ(rig.gps->Readings().Time, std::nullopt);
        EXPECT_EQ(rig.gps->Latitude(), std::nullopt);

        const char* hemispheres[] = {"N", "N", "S"};
        const float minutes[] = {16.45f, 16.451f, 16.452f};
        for (int s = 0; s < 3; ++s) {
            rig.Deliver(kRmcSeconds[s], piece);
            const std::string what =
                "second " + std::to_string(s) + ", pieces of " + std::to_string(piece);
            EXPECT_EQ(rig.gps->GpsTime(), kT30 + s) << what;
            EXPECT_EQ(rig.gps->Latitude()->Degrees, 49) << what;
            EXPECT_EQ(rig.gps->Latitude()->Minutes, double(minutes[s])) << what;
            EXPECT_EQ(rig.gps->Latitude()->Hemisphere, hemispheres[s]) << what;
            EXPECT_EQ(rig.gps->Longitude()->Degrees, 123) << what;
            EXPECT_EQ(rig.gps->Longitude()->Hemisphere, "W") << what;
        }
        // RMC carries no fix quality or satellite count.
        EXPECT_EQ(rig.gps->FixQuality(), 0);
        EXPECT_EQ(rig.gps->Satellites(), std::nullopt);
        EXPECT_TRUE(rig.gps->Gps_Ieee1588::HasFix());
    }
}

namespace {

// Plays one no-fix second and three good ones against a trigger time of kT30 + 2. Nothing may arm
// at kT30, arming must have happened once kT30 + 1 is in, and the third second must not add an arm
// with a different time.
template <class T>
void ExpectTriggerArmedAtTheSecondBefore(const std::string& noFix, const std::string (&seconds)[3])
{
    UtcZone utc;
    SocketRig<T> rig;
    Notifications notifications;
    rig.gps->NotifyEvent.Connect(&notifications, &Notifications::OnNotify);
    rig.gps->SetTriggerTime(kT30 + 2); // the trigger fires at 20:15:32, armed a second before

    rig.Deliver(noFix, 9);
    rig.Deliver(seconds[0], 9);
    EXPECT_TRUE(rig.record->armedAt.empty());
    rig.Deliver(seconds[1], 9);
    ASSERT_FALSE(rig.record->armedAt.empty());
    rig.Deliver(seconds[2], 9);
    for (auto at : rig.record->armedAt)
        EXPECT_EQ(at, kT30 + 1);
    // The number of arms is left open; what must hold is one notification for each arm. Events are
    // pumped until the counts match, so a notification need not have arrived when Deliver returns.
    const int arms = int(rig.record->armedAt.size());
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return notifications.count == arms; }));
}

} // namespace

TEST(GpsTrigger, ArmedOnlyWhileTheGpsTimeIsTheSecondBeforeTheTrigger)
{
    ExpectTriggerArmedAtTheSecondBefore<Gps_Cw25>(kNoFixSecond, kZdaGgaSeconds);
    ExpectTriggerArmedAtTheSecondBefore<Gps_CSAC>(kNoFixSecond, kZdaGgaSeconds);
    ExpectTriggerArmedAtTheSecondBefore<Gps_Ieee1588>(kRmcNoFix, kRmcSeconds);
}

TEST(GpsTrigger, ANoFixTimeNeverArms)
{
    UtcZone utc;
    SocketRig<Gps_Ieee1588> rig;
    rig.gps->SetTriggerTime(kT30); // armed at 20:15:29, the time of the status V sentence
    rig.Deliver(kRmcNoFix + kRmcNoFix, 4096);
    EXPECT_TRUE(rig.record->armedAt.empty());
}

TEST(GpsReceivers, GarbageAndBrokenSentencesChangeNothingAndReceptionGoesOn)
{
    UtcZone utc;
    const std::string overlong =
        "$GPZDA,201531.00,04,07,2018,00,00," + std::string(200, '7') + "\r\n";
    struct Bad
    {
        const char* what;
        std::string bytes;
    };
    // Each of these has to be refused as a whole. In the checksum cases 6B and 61 belong to the
    // sentences of 20:15:30, while those of 20:15:31 need 6A and 60. Where no checksum is present
    // the named fault alone must cause the refusal, since a sentence without one is accepted, as
    // the leap day at the end shows. A good ZDA has 7 fields and a good GGA 15, counting the
    // sentence name.
    const Bad zdaGga[] = {
        {"binary junk", std::string("\x00\xff\x13$$$\r\n\r\n,,,,*\x80", 14)},
        {"overlong line", overlong},
        {"overlong line without end, then its end", "$GPGGA," + std::string(300, '9') + "\r\n"},
        {"ZDA with 8 fields", "$GPZDA,201531.00,04,07,2018,00,00,00\r\n"},
        {"GGA with 14 fields",
         "$GPGGA,201531.00,4807.0381,N,01131.0002,E,2,09,0.9,545.5,M,46.9,M,\r\n"},
        {"ZDA without time", "$GPZDA,,04,07,2018,00,00\r\n"},
        {"ZDA with partial time", "$GPZDA,2015,04,07,2018,00,00\r\n"},
        {"ZDA with seven time digits", "$GPZDA,2015151,04,07,2018,00,00\r\n"},
        {"ZDA with a wrong checksum", "$GPZDA,201531.00,04,07,2018,00,00*6B\r\n"},
        {"GGA with a wrong checksum",
         "$GPGGA,201531.00,4807.0381,N,01131.0002,E,2,09,0.9,545.5,M,46.9,M,,*61\r\n"},
        {"ZDA without day", "$GPZDA,201531.00,,07,2018,00,00\r\n"},
        {"ZDA month 13", "$GPZDA,201531.00,04,13,2018,00,00\r\n"},
        {"ZDA hour 24", "$GPZDA,241531.00,04,07,2018,00,00\r\n"},
        {"ZDA before 1970", "$GPZDA,201531.00,04,07,1969,00,00\r\n"},
        {"ZDA year 2147483647", "$GPZDA,201531.00,04,07,2147483647,00,00*6B\r\n"},
        {"ZDA five-digit year", "$GPZDA,201531.00,04,07,20180,00,00\r\n"},
        {"ZDA 31 June", "$GPZDA,201531.00,31,06,2018,00,00\r\n"},
        {"ZDA 29 February of a common year", "$GPZDA,201531.00,29,02,2018,00,00\r\n"},
        {"GGA quality -1",
         "$GPGGA,201531.00,4807.0381,N,01131.0002,E,-1,09,0.9,545.5,M,46.9,M,,\r\n"},
        {"GGA satellites -8",
         "$GPGGA,201531.00,4807.0381,N,01131.0002,E,1,-8,0.9,545.5,M,46.9,M,,\r\n"},
        {"sentence cut by the next", "$GPZDA,201531.0$GPZDA,201531.00,04,07\r\n"},
        {"other talker", "$GNZDA,201531.00,04,07,2018,00,00\r\n"},
    };
    // The wrong checksum 22 is that of the 20:15:30 sentence; the one for 20:15:31 is 23. Status
    // has to be A: both V and an empty status refuse a sentence whose time, date and position are
    // well formed.
    const Bad rmc[] = {
        {"binary junk", std::string("\x00\xff\x13$$$\r\n\r\n,,,,*\x80", 14)},
        {"overlong line",
         "$GPRMC,201531.00,A,4916.4510,N,12311.1210,W," + std::string(200, '0') + "\r\n"},
        {"status V", "$GPRMC,201531.00,V,4916.4510,N,12311.1210,W,0.5,54.7,040718,20.3,E\r\n"},
        {"status missing", "$GPRMC,201531.00,,4916.4510,N,12311.1210,W,0.5,54.7,040718,20.3,E\r\n"},
        {"12 fields", "$GPRMC,201531.00,A,4916.4510,N,12311.1210,W,0.5,54.7,040718,20.3\r\n"},
        {"short date", "$GPRMC,201531.00,A,4916.4510,N,12311.1210,W,0.5,54.7,04071,20.3,E\r\n"},
        {"month 13", "$GPRMC,201531.00,A,4916.4510,N,12311.1210,W,0.5,54.7,041318,20.3,E\r\n"},
        {"no time", "$GPRMC,,A,4916.4510,N,12311.1210,W,0.5,54.7,040718,20.3,E\r\n"},
        {"time with seven digits",
         "$GPRMC,2015151,A,4916.4510,N,12311.1210,W,000.5,054.7,040718,020.3,E,A\r\n"},
        {"31 June", "$GPRMC,201531.00,A,4916.4510,N,12311.1210,W,0.5,54.7,310618,20.3,E\r\n"},
        {"wrong checksum",
         "$GPRMC,201531.00,A,4916.4510,N,12311.1210,W,000.5,054.7,040718,020.3,E,A*22\r\n"},
    };

    // A single receiver takes the whole list, so bytes left over from one bad case would be
    // carried into the next. The snapshot is from 20:15:30 while many of the bad sentences name
    // 20:15:31, which makes a wrongly accepted one visible.
    SocketRig<Gps_Cw25> cw25;
    cw25.Deliver(kZdaGgaSeconds[0], 4096);
    const Snapshot beforeZdaGga = Take(*cw25.gps);
    for (const auto& bad : zdaGga) {
        for (std::size_t piece : {std::size_t(3), std::size_t(4096)}) {
            cw25.Deliver(bad.bytes, piece);
            ExpectSame(Take(*cw25.gps), beforeZdaGga, bad.what);
        }
    }
    cw25.Deliver(kZdaGgaSeconds[1], 7);
    EXPECT_EQ(cw25.gps->GpsTime(), kT30 + 1);
    EXPECT_EQ(cw25.gps->Satellites(), 9);

    SocketRig<Gps_Ieee1588> ieee;
    ieee.Deliver(kRmcSeconds[0], 4096);
    const Snapshot beforeRmc = Take(*ieee.gps);
    for (const auto& bad : rmc) {
        for (std::size_t piece : {std::size_t(3), std::size_t(4096)}) {
            ieee.Deliver(bad.bytes, piece);
            ExpectSame(Take(*ieee.gps), beforeRmc, bad.what);
        }
    }
    ieee.Deliver(kRmcSeconds[2], 7);
    EXPECT_EQ(ieee.gps->GpsTime(), kT30 + 2);
    EXPECT_EQ(ieee.gps->Latitude()->Hemisphere, "S");

    // The day a leap year adds is a date.
    cw25.Deliver("$GPZDA,201531.00,29,02,2016,00,00\r\n", 4096);
    // This is 29 February 2016, 20:15:31 UTC. It lies before the 2018 time already held, so a new
    // time is taken even when it moves the clock back.
    EXPECT_EQ(cw25.gps->GpsTime(), 1456776931);
}

TEST(GpsReceivers, EmptyOrGarbledPositionFieldsLeaveThePosition)
{
    UtcZone utc;
    struct Position
    {
        const char* what;
        std::string latitude, north, longitude, east;
    };
    // Latitude and longitude move together or not at all: with the latitude empty, the good
    // longitude is ignored too. Degrees take two digits for latitude and three for longitude,
    // minutes stay below 60, and the limit applies to the combined value: 9059.9999 and 9000.0001
    // have 90 degrees yet lie past the pole.
    const Position cases[] = {
        {"all empty", "", "", "", ""},
        {"latitude empty", "", "N", "01131.0002", "E"},
        {"longitude empty", "4807.0381", "N", "", "E"},
        {"hemispheres empty", "4807.0381", "", "01131.0002", ""},
        {"hemispheres swapped", "4807.0381", "E", "01131.0002", "N"},
        {"letters", "48o7.0381", "N", "01131.0002", "E"},
        {"degree digit missing", "807.0381", "N", "1131.0002", "E"},
        {"trailing junk", "4807.0381x", "N", "01131.0002", "E"},
        {"minutes past 59", "4860.0000", "N", "01131.0002", "E"},
        {"latitude past 90", "9107.0381", "N", "01131.0002", "E"},
        {"longitude past 180", "4807.0381", "N", "18131.0002", "E"},
        {"latitude 90 degrees 59.9999 minutes", "9059.9999", "S", "01131.0002", "E"},
        {"latitude a fraction of a minute past 90", "9000.0001", "N", "01131.0002", "E"},
        {"longitude 180 degrees 59.9999 minutes", "4807.0381", "N", "18059.9999", "W"},
    };
    SocketRig<Gps_Cw25> cw25;
    cw25.Deliver(kZdaGgaSeconds[0], 4096);
    const Snapshot ggaBefore = Take(*cw25.gps);
    SocketRig<Gps_Ieee1588> ieee;
    ieee.Deliver(kRmcSeconds[0], 4096);
    const Snapshot rmcBefore = Take(*ieee.gps);
    for (const Position& p : cases) {
        // GGA and RMC hold these four fields in the same order, so one string serves both. The
        // longitude 01131.0002 differs from both snapshots, so taking half a position would show.
        const std::string fields =
            p.latitude + "," + p.north + "," + p.longitude + "," + p.east + ",";
        // A fix of the same quality, satellites and time as before: only the position could move.
        cw25.Deliver("$GPGGA,201531.00," + fields + "1,08,0.9,545.5,M,46.9,M,,\r\n", 4096);
        ExpectSame(Take(*cw25.gps), ggaBefore, std::string("GGA, ") + p.what);
        ieee.Deliver("$GPRMC,201530.00,A," + fields + "000.5,054.7,040718,020.3,E,A\r\n", 4096);
        ExpectSame(Take(*ieee.gps), rmcBefore, std::string("RMC, ") + p.what);
    }
    // A good position still moves it, up to the poles and the date line.
    ieee.Deliver("$GPRMC,201530.00,A,0000.0000,S,18000.0000,E,000.5,054.7,040718,020.3,E,A\r\n",
                 4096);
    EXPECT_EQ(ieee.gps->Latitude()->Hemisphere, "S");
    EXPECT_EQ(ieee.gps->Longitude()->Degrees, 180);
    // 9000.0000 is exactly on the limit, so it is accepted where 9000.0001 was refused.
    cw25.Deliver("$GPGGA,201531.00,9000.0000,N,01131.0002,E,1,08,0.9,545.5,M,46.9,M,,\r\n", 4096);
    EXPECT_EQ(cw25.gps->Latitude()->Degrees, 90);
}

TEST(GpsPluginSocket, HardwareOperationsReachThePlugin)
{
    struct Case
    {
        std::function<void(IGps&)> call;
        std::vector<std::string> calls;
    };
    // Some names differ on the plugin side: Enable(false) arrives as EnableReceiver 0 and
    // CurrentUartMode as UartMode.
    const Case cases[] = {
        {[](IGps& g) { EXPECT_TRUE(g.IsPresent()); }, {"IsPresent 1"}},
        {[](IGps& g) { g.EnableReceiver(true); }, {"EnableReceiver 1"}},
        {[](IGps& g) { g.Enable(false); }, {"EnableReceiver 0"}},
        {[](IGps& g) { EXPECT_FALSE(g.ReceiverEnabled()); }, {"ReceiverEnabled"}},
        {[](IGps& g) { EXPECT_TRUE(g.Restart()); }, {"Restart"}},
        {[](IGps& g) { g.OnStart(); }, {"OnStart"}},
        {[](IGps& g) { g.ArmTrigger(); }, {"ArmTrigger"}},
        {[](IGps& g) { g.SetUartMode(2); }, {"SetUartMode 2"}},
        {[](IGps& g) { EXPECT_EQ(g.CurrentUartMode(), 0); }, {"UartMode"}},
        {[](IGps& g) { g.CommandUartMode(4); }, {"CommandUartMode 4"}},
        {[](IGps& g) {
             std::vector<GpsMessage> none;
             g.ProcessMessages(none);
         },
         {"OnMessages 0"}},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case keeps the record to that one call, so an extra plugin call
        // fails the comparison.
        SocketRig<Gps_CSAC> rig;
        c.call(*rig.gps);
        EXPECT_EQ(rig.record->calls, c.calls) << c.calls.front();
    }

    SocketRig<Gps_Ieee1588> rig;
    rig.gps->SendCommand("$PXYZ");
    // SendCommand adds the CR LF that ends a sentence; the caller passes the text without it.
    EXPECT_EQ(rig.plugin->tx, "$PXYZ\r\n");
    rig.plugin->Feed("ab");
    EXPECT_EQ(rig.gps->ReceiveCount(), 2);
    EXPECT_EQ(rig.gps->ReceiveByte(), 'a');
}

TEST(GpsPluginSocket, FixAnswerIsThePluginsVerdictOnTheReceiversOwn)
{
    UtcZone utc;
    SocketRig<Gps_CSAC> csac;
    // The unqualified call is virtual: the receiver's own answer is handed to the plugin as
    // StatusFlag 0 or 1. Here it follows the fix: 0 before any sentence, 1 after the first
    // recorded second, 0 again after the no-fix second.
    EXPECT_FALSE(csac.gps->HasFix());
    csac.Deliver(kZdaGgaSeconds[0], 4096);
    EXPECT_TRUE(csac.gps->HasFix());
    csac.Deliver(kNoFixSecond, 4096);
    EXPECT_FALSE(csac.gps->HasFix());
    const std::vector<std::string> csacAsked{"StatusFlag 0", "StatusFlag 1", "StatusFlag 0"};
    std::vector<std::string> asked;
    for (const auto& call : csac.record->calls)
        if (call.starts_with("StatusFlag"))
            asked.push_back(call);
    EXPECT_EQ(asked, csacAsked);

    SocketRig<Gps_Ieee1588> ieee;
    // This receiver's own answer is true even before any sentence has arrived, and the query is
    // the sole call in the record.
    EXPECT_TRUE(ieee.gps->HasFix());
    EXPECT_EQ(ieee.record->calls, std::vector<std::string>{"StatusFlag 1"});
}

TEST(GpsPluginSocket, PluginSeesTheSentencesAfterTheReceiverTookItsTime)
{
    UtcZone utc;
    SocketRig<Gps_Cw25> rig;
    rig.Deliver(kZdaGgaSeconds[0], 4096);
    ASSERT_EQ(rig.record->timeSeenByOnMessages.size(), 1u);
    // The time is already kT30 when OnMessages runs, so a plugin can use the new time while it
    // looks at the batch.
    EXPECT_EQ(rig.record->timeSeenByOnMessages[0], kT30);
    // The count of 3 is GGA, GSV and ZDA together, and OnMessages is the last call of the
    // delivery.
    EXPECT_EQ(rig.record->calls.back(), "OnMessages 3");
}

TEST(GpsPluginSocket, ChangeUartModeCommandsWaitsASecondThenSets)
{
    // Collects the requested waits, here a single one of 1000 ms, and has to exist before
    // ChangeUartMode is called.
    TestSupport::RecordedSleeps sleeps;
    SocketRig<Gps_Ieee1588> rig;
    rig.gps->ChangeUartMode(3);
    EXPECT_EQ(rig.record->calls, (std::vector<std::string>{"CommandUartMode 3", "SetUartMode 3"}));
    EXPECT_EQ(sleeps.Taken(), std::vector<int>{1000});
}

TEST(GpsPluginSocket, OwnsItsPluginAndRefusesToWorkWithoutOne)
{
    // The record is shared with the plugin, so it can still be read once the socket has deleted
    // that plugin.
    auto record = std::make_shared<PluginRecord>();
    {
        Gps_CSACPlugin socket(std::make_unique<FakePlugin>(record));
        EXPECT_FALSE(record->deleted);
    }
    EXPECT_TRUE(record->deleted);

    auto other = std::make_shared<PluginRecord>();
    auto ieee = std::make_unique<Gps_Ieee1588Plugin>(std::make_unique<FakePlugin>(other));
    ieee.reset();
    EXPECT_TRUE(other->deleted);

    // A null plugin is refused in the constructor, so no socket comes into being without a plugin
    // to call.
    EXPECT_THROW(Gps_CSACPlugin(nullptr), std::invalid_argument);
    EXPECT_THROW(Gps_Ieee1588Plugin(nullptr), std::invalid_argument);
}

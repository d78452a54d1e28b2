/*
 * Checks how GPS sentences are cut out of a byte stream, read as time and position, and turned
 * into events and trigger arming. Parser tests work on a string buffer from which Parse takes
 * complete lines, leaving an unfinished one for the next pass. The sentence views then read a
 * message's fields and mark themselves invalid when these do not hold up. Receiver tests feed
 * bytes to a fake: PumpReceiver collects and parses them, ProcessMessages sets the time, and the
 * events arrive once the event pump has run.
 */
#include "board/monitor/Gps.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <numbers>
#include <optional>

using namespace Corvane;

namespace {

const std::string kZda = "$GPZDA,201530.00,04,07,2018,00,00*6B\r\n";
const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const std::string kRmc =
    "$GPRMC,225446.00,A,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E,A*2B\r\n";

// Calendar conversions read local time: pin the zone for the tests.
class UtcZone
{
public:
    // Members are initialised before the constructor body, so TZ is already UTC when tzset reads
    // it.
    UtcZone() { ::tzset(); }
    ~UtcZone() { ::tzset(); }

private:
    TestSupport::ScopedEnvironment m_tz{"TZ", "UTC"};
};

// Parse consumes the caller's buffer in place, so what is left in it after the call is part of the
// result and is checked by several tests.
std::vector<GpsMessage> ParseAll(StandardGpsMessageParser& parser, std::string& buffer)
{
    std::vector<GpsMessage> list;
    parser.Parse(buffer, list);
    return list;
}

// A receiver fed from a byte queue; it takes its time from ZDA sentences.
class FakeGps : public IGps
{
public:
    FakeGps() : IGps(new StandardGpsMessageParser) {}

    // Bytes stay queued until a pump reads them, so one Feed followed by one PumpReceiver makes
    // one reception pass.
    void Feed(const std::string& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }

    void EnableReceiver(bool on) override { enabled = on; }
    bool ReceiverEnabled() override { return enabled; }
    bool Restart() override { return ++restarts > 0; }
    void OnStart() override {}
    // A sentence of another type gives an invalid ZDA view and so leaves the time as it was.
    void ProcessMessages(std::vector<GpsMessage>& messages) override
    {
        for (const auto& m : messages) {
            NmeaZda zda(m);
            if (zda.Valid)
                SetGpsTime(zda.Time);
        }
    }
    void ArmTrigger() override { ++arms; }
    int ReceiveCount() override { return int(rx.size()); }
    void TransmitByte(char c) override { tx.push_back(c); }
    // Taking from an empty deque is undefined, so the caller must stay within ReceiveCount.
    char ReceiveByte() override
    {
        const char c = rx.front();
        rx.pop_front();
        return c;
    }
    void SetUartMode(int) override {}
    int UartMode() override { return 0; }
    void CommandUartMode(int) override {}

    std::deque<char> rx;
    std::string tx;
    bool enabled = false;
    int restarts = 0;
    int arms = 0;
};

// Keeps a copy of each epoch's messages, so tests can look at them after the event object is gone.
struct EpochListener
{
    void OnEpoch(GpsEpochEvent& event) { epochs.push_back(event.Messages); }
    void OnNotify(Tether::NotifyEvent&) { ++notifications; }
    std::vector<std::vector<GpsMessage>> epochs;
    int notifications = 0;
};

} // namespace

TEST(Nmea, JunkBeforeAZdaSentenceIsDropped)
{
    UtcZone utc;
    StandardGpsMessageParser parser;
    std::string buffer = "\x01\x7f" + kZda;
    const auto list = ParseAll(parser, buffer);
    ASSERT_EQ(list.size(), 1u);
    // The sentence name counts as field 0, which makes seven fields with the six values.
    EXPECT_EQ(list[0].Fields.size(), 7u);
    EXPECT_EQ(list[0].Field(0), "$GPZDA");
    EXPECT_EQ(list[0].Field(6), "00"); // the checksum is cut off
    EXPECT_TRUE(buffer.empty());

    NmeaZda zda(list[0]);
    EXPECT_TRUE(zda.Valid);
    EXPECT_EQ(zda.Hour, 20);
    EXPECT_EQ(zda.Minute, 15);
    EXPECT_EQ(zda.Second, 30);
    EXPECT_EQ(zda.Day, 4);
    EXPECT_EQ(zda.Month, 7);
    EXPECT_EQ(zda.Year, 2018);
    EXPECT_EQ(zda.Time, 1530735330);
}

TEST(Nmea, SentencesJoinedAndSplitAcrossPasses)
{
    StandardGpsMessageParser parser;
    // The second sentence breaks off after 10 bytes. Those bytes must stay in the buffer, or the
    // rest arriving in the next pass could not complete it.
    std::string buffer = kGga + kZda.substr(0, 10);
    auto list = ParseAll(parser, buffer);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Field(0), "$GPGGA");
    EXPECT_EQ(buffer, kZda.substr(0, 10));

    buffer += kZda.substr(10) + kRmc + "\r\n";
    list = ParseAll(parser, buffer);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Field(0), "$GPZDA");
    EXPECT_EQ(list[1].Field(0), "$GPRMC");
    // An empty line gives one empty field.
    EXPECT_EQ(list[2].Fields, std::vector<std::string>{""});
    EXPECT_TRUE(buffer.empty());
}

TEST(Nmea, ChecksumsAreComparedThenCut)
{
    struct Case
    {
        std::string line;
        bool kept;
    };
    // A sentence without a star is kept, since it has no checksum to compare. With a star, exactly
    // two hex digits must follow, in either case, and match the text: one digit, three, none or a
    // G all drop the sentence.
    const Case cases[] = {
        {"$GPZDA,201530.00,04,07,2018,00,00*6B", true},
        {"$GPZDA,201530.00,04,07,2018,00,00*6b", true},
        {"$GPTXT,no,mark", true},
        {"$GPZDA,201530.00,04,07,2018,00,00*00", false},
        {"$GPZDA,201530.00,04,07,2018,00,01*6B", false},
        {"$GPZDA,201530.00,04,07,2018,00,00*6", false},
        {"$GPZDA,201530.00,04,07,2018,00,00*6B0", false},
        {"$GPZDA,201530.00,04,07,2018,00,00*", false},
        {"$GPZDA,201530.00,04,07,2018,00,00*G0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TestSupport::TraceCapture capture;
        StandardGpsMessageParser parser;
        // The good sentence behind each case shows that a dropped line takes nothing after it
        // along.
        std::string buffer = c.line + "\r\n" + kZda;
        const auto list = ParseAll(parser, buffer);
        ASSERT_EQ(list.size(), c.kept ? 2u : 1u) << "the next sentence parses either way";
        EXPECT_EQ(list.back().Join(","), "$GPZDA,201530.00,04,07,2018,00,00");
        if (c.kept) {
            // Without a star, find gives npos and substr returns the whole line, so this also
            // covers the sentence that has no checksum.
            EXPECT_EQ(list[0].Join(","), c.line.substr(0, c.line.find('*')));
        }
        const auto bodies = capture.Bodies();
        const bool traced = std::any_of(bodies.begin(), bodies.end(), [&](const std::string& body) {
            return body.find("GPS sentence with a wrong checksum dropped: " + c.line) !=
                   std::string::npos;
        });
        EXPECT_EQ(traced, !c.kept);
    }
}

TEST(Nmea, OverlongLinesAreDroppedAndReceptionGoesOn)
{
    StandardGpsMessageParser parser;
    // 7 + 200 + 2 = 209 bytes, so the loop below feeds four pieces of 50 bytes and a last one of 9
    // that holds the CR and LF.
    const std::string longLine = "$GPXXX," + std::string(200, 'A') + "\r\n";
    std::string buffer = longLine + kZda;
    auto list = ParseAll(parser, buffer);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Field(0), "$GPZDA");

    // The same line in pieces: the buffer stays bounded and the next sentence still parses.
    for (std::size_t at = 0; at < longLine.size(); at += 50) {
        buffer += longLine.substr(at, 50);
        list = ParseAll(parser, buffer);
        // Even the piece with the line end gives no message: the tail of an overlong line must not
        // pass for a line of its own.
        EXPECT_TRUE(list.empty());
        EXPECT_LE(buffer.size(), StandardGpsMessageParser::MaxSentenceBytes);
    }
    buffer += kGga;
    list = ParseAll(parser, buffer);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Field(0), "$GPGGA");

    // A junk stream without any terminator never grows the buffer.
    for (int i = 0; i < 100; ++i) {
        buffer += std::string(64, 'z');
        list = ParseAll(parser, buffer);
        ASSERT_LE(buffer.size(), StandardGpsMessageParser::MaxSentenceBytes);
    }
}

TEST(Nmea, GgaPosition)
{
    StandardGpsMessageParser parser;
    std::string buffer = kGga;
    const auto list = ParseAll(parser, buffer);
    ASSERT_EQ(list.size(), 1u);
    NmeaGga gga(list[0]);
    ASSERT_TRUE(gga.Valid);
    // The last two digits before the point belong to the minutes: 4807.038 is 48 degrees and 7.038
    // minutes, 01131.000 is 11 degrees and 31 minutes.
    EXPECT_EQ(gga.LatitudeDegrees, 48);
    // The minutes are read in float precision, so the expected value takes the same route; the
    // double 7.038 would not compare equal.
    EXPECT_EQ(gga.LatitudeMinutes, double(7.038f));
    EXPECT_EQ(gga.LatitudeHemisphere, "N");
    EXPECT_EQ(gga.LongitudeDegrees, 11);
    EXPECT_EQ(gga.LongitudeMinutes, double(31.0f));
    EXPECT_EQ(gga.LongitudeHemisphere, "E");
    EXPECT_EQ(gga.Quality, 1);
    EXPECT_EQ(gga.Satellites, 8);

    // One field fewer than the full sentence is enough to make the view invalid, even though the
    // position fields are all still there.
    GpsMessage shorter = list[0];
    shorter.Fields.pop_back();
    EXPECT_FALSE(NmeaGga(shorter).Valid);
    EXPECT_FALSE(NmeaZda(list[0]).Valid);
}

TEST(Nmea, RmcTwoDigitYearsAreWindowed)
{
    UtcZone utc;
    struct Case
    {
        std::string sentence;
        std::int32_t year;
        std::int64_t time;
    };
    // Year 94 becomes 1994, while 18 and 69 become 2018 and 2069, so the change of century lies
    // somewhere after 69 and no later than 94. The last time, 3124224000, is beyond the signed
    // 32-bit range, which is why the times are 64-bit.
    const Case cases[] = {
        {kRmc, 1994, 785285686},
        {"$GPRMC,201530.00,A,4807.038,N,01131.000,E,0.0,0.0,040718,,,A*53\r\n", 2018, 1530735330},
        {"$GPRMC,000000.00,A,4807.038,N,01131.000,E,0.0,0.0,010169,,,A*53\r\n", 2069, 3124224000},
    };
    for (const auto& c : cases) {
        StandardGpsMessageParser parser;
        std::string buffer = c.sentence;
        const auto list = ParseAll(parser, buffer);
        ASSERT_EQ(list.size(), 1u);
        NmeaRmc rmc(list[0]);
        EXPECT_TRUE(rmc.Valid) << c.sentence;
        EXPECT_EQ(rmc.Year, c.year);
        EXPECT_EQ(rmc.Time, c.time);
    }
    StandardGpsMessageParser parser;
    std::string buffer = kRmc;
    NmeaRmc rmc(ParseAll(parser, buffer)[0]);
    EXPECT_EQ(rmc.Day, 19);
    EXPECT_EQ(rmc.Month, 11);
    EXPECT_EQ(rmc.Hour, 22);
    EXPECT_EQ(rmc.LatitudeDegrees, 49);
    EXPECT_EQ(rmc.LatitudeMinutes, double(16.45f));
    EXPECT_EQ(rmc.LongitudeDegrees, 123);
    EXPECT_EQ(rmc.LongitudeHemisphere, "W");
}

TEST(Nmea, DatesTheCalendarRefusesLeaveTheViewInvalid)
{
    UtcZone utc;
    // 1969 is a real date, but its time would be negative. The huge negative year would overflow a
    // 32-bit int if 1900 were subtracted from it, and the last message has text where numbers
    // belong.
    GpsMessage before1970{{"$GPZDA", "000000", "01", "01", "1969", "00", "00"}, {}};
    EXPECT_FALSE(NmeaZda(before1970).Valid);
    GpsMessage hugeYear{{"$GPZDA", "000000", "01", "01", "-2147483648", "00", "00"}, {}};
    EXPECT_FALSE(NmeaZda(hugeYear).Valid);
    GpsMessage noNumbers{{"$GPZDA", "ab", "x", "y", "z", "", ""}, {}};
    EXPECT_FALSE(NmeaZda(noNumbers).Valid);
}

TEST(Nmea, MessageHelpers)
{
    const std::vector<GpsMessage> none;
    EXPECT_EQ(GpsMessage::Find(none, "$GPZDA"), -1);
    const std::vector<GpsMessage> list{{{"$GPGGA", "1"}, {}}, {{"", "", "a", "b"}, {}}};
    EXPECT_EQ(GpsMessage::Find(list, "$GPZDA"), -1);
    EXPECT_EQ(GpsMessage::Find(list, "$GPGGA"), 0);
    EXPECT_EQ(list[1].Join(","), "a,b"); // leading empty fields leave no separator
    // JoinAll puts the message separator after each message, the last one included, while the
    // field separator stands just between fields.
    EXPECT_EQ(GpsMessage::JoinAll(list, ";", ","), "$GPGGA,1;a,b;");
    EXPECT_EQ(list[0].FieldAsInt(1), 1);
    EXPECT_EQ(list[0].Field(9), "");
    // A start beyond the end gives an empty string and a length beyond the end is cut short, so
    // neither throws as std::string::substr would for such a start.
    EXPECT_EQ(NmeaSentence::Substring("abc", 5, 2), "");
    EXPECT_EQ(NmeaSentence::Substring("abc", 1, 9), "bc");
}

TEST(GpsAngle, FromRadiansAndText)
{
    // The angle is 10 degrees, 30 minutes and 15.5 seconds south. The sign goes into the
    // hemisphere, so the degrees stay positive, and the seconds are cut to 15, not rounded. The
    // flag picks the letters: false gives N or S, true gives E or W.
    const GpsAngle south =
        GpsAngle::FromRadians(-(10.5 + 15.5 / 3600) * std::numbers::pi / 180, false);
    EXPECT_EQ(south.Degrees, 10);
    EXPECT_EQ(south.Minutes, 30.0);
    EXPECT_EQ(south.Seconds, 15.0);
    EXPECT_EQ(south.Hemisphere, "S");
    EXPECT_EQ(GpsAngle::FromRadians(0.1, true).Hemisphere, "E");
    // The degree sign is the single Latin-1 byte 0xB0, not the two bytes of UTF-8.
    EXPECT_EQ(south.ToText(), "10\xB0 30' 15\" S");
}

TEST(Gps, PumpRaisesEpochsAndArmsTheTriggerAtTheArmedSecond)
{
    UtcZone utc;
    FakeGps gps;
    EpochListener listener;
    gps.EpochEvent.Connect(&listener, &EpochListener::OnEpoch);
    gps.NotifyEvent.Connect(&listener, &EpochListener::OnNotify);
    // The trigger is armed one second ahead, so a target of 1530735331 arms when the received time
    // is 1530735330, the time in kZda.
    gps.SetTriggerTime(1530735331); // armed at 1530735330

    gps.Feed(kZda.substr(0, 20));
    gps.PumpReceiver();
    gps.Feed(kZda.substr(20));
    gps.PumpReceiver();
    gps.PumpReceiver(); // nothing received: an empty epoch, no trigger check
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return listener.epochs.size() == 3; }));
    // The first 20 bytes hold no complete sentence, yet that pass still raises an epoch, with an
    // empty list.
    EXPECT_TRUE(listener.epochs[0].empty());
    ASSERT_EQ(listener.epochs[1].size(), 1u);
    EXPECT_EQ(listener.epochs[1][0].Field(0), "$GPZDA");
    EXPECT_TRUE(listener.epochs[2].empty());
    EXPECT_EQ(gps.GpsTime(), 1530735330);
    // The third pass still sees the armed second as its current time, but it received no bytes, so
    // the trigger is not armed twice.
    EXPECT_EQ(gps.arms, 1);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return listener.notifications == 1; }));

    // A pass with bytes but another time fires nothing.
    gps.Feed("$GPZDA,201531.00,04,07,2018,00,00\r\n");
    gps.PumpReceiver();
    // Events arrive through the pump, so it runs a little longer to let an unwanted notification
    // show itself.
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(gps.arms, 1);
    EXPECT_EQ(listener.notifications, 1);
}

TEST(Gps, EnableEmptiesTheLineBufferAndCommandsEndWithTheTerminator)
{
    FakeGps gps;
    gps.Feed(kZda.substr(0, 20));
    gps.PumpReceiver();
    // Without the clearing, the first 20 bytes would join up with the rest fed below into a valid
    // sentence.
    gps.Enable(true);
    EXPECT_TRUE(gps.enabled);
    gps.Feed(kZda.substr(20)); // the rest of a sentence whose start was thrown away
    gps.Feed(kZda);
    // No time has been received yet, so this is the host's time, which the time from the full
    // sentence then replaces.
    const auto before = gps.GpsTime();
    gps.PumpReceiver();
    EXPECT_NE(gps.GpsTime(), before);

    gps.SendCommand("$PXYZ");
    EXPECT_EQ(gps.tx, "$PXYZ\r\n");
}

// A reading no sentence gave is none, never a made-up value; triggers are armed from the host's
// time until a time arrives.
TEST(Gps, NoReadingBeforeASentenceGivesOne)
{
    UtcZone utc;
    const auto before = std::int64_t(std::time(nullptr));
    FakeGps gps;
    const GpsReadings none = gps.Readings();
    EXPECT_EQ(none.Time, std::nullopt);
    EXPECT_FALSE(none.Latitude.has_value());
    EXPECT_FALSE(none.Longitude.has_value());
    EXPECT_FALSE(none.FixState.has_value());
    EXPECT_EQ(gps.Satellites(), std::nullopt);
    EXPECT_EQ(gps.FixQuality(), 0);
    // With no sentence so far GpsTime falls back to the host's clock, so it must lie between two
    // readings of that clock.
    EXPECT_GE(gps.GpsTime(), before);
    EXPECT_LE(gps.GpsTime(), std::int64_t(std::time(nullptr)));

    gps.Feed(kZda);
    gps.PumpReceiver();
    EXPECT_EQ(gps.Readings().Time, 1530735330);
    EXPECT_EQ(gps.GpsTime(), 1530735330);
    EXPECT_FALSE(gps.Latitude().has_value()); // a ZDA sentence carries no position
}

// A receiver switched off, or on again, has given nothing yet: its earlier readings are not of
// its source now.
TEST(Gps, SwitchingTheReceiverForgetsItsReadings)
{
    UtcZone utc;
    FakeGps gps;
    // The fake delivers bytes whatever its enabled flag says, so in the second round it still
    // receives a time while switched off, and that time must be forgotten when it is switched on.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        gps.Feed(kZda);
        gps.PumpReceiver();
        ASSERT_EQ(gps.Readings().Time, 1530735330);
        gps.Enable(on);
        EXPECT_EQ(gps.enabled, on);
        EXPECT_EQ(gps.Readings().Time, std::nullopt);
    }
    gps.Feed(kZda);
    gps.PumpReceiver();
    EXPECT_EQ(gps.Readings().Time, 1530735330);
}

// A time or date the receiver does not vouch for, or a field out of its range, leaves the view
// invalid: no fix (status V), month 13, a day the month lacks, hour 24, second 60.
TEST(Nmea, NoFixAndFieldsOutOfRangeLeaveTheViewInvalid)
{
    UtcZone utc;
    // The date is day, month, year: 041318 has month 13 and 000718 has day 0. The second message
    // has a complete time, date and position, so the status V alone must make it invalid.
    const GpsMessage rmcs[] = {
        {{"$GPRMC", "", "V", "", "", "", "", "", "", "", "", "", "N"}, {}},
        {{"$GPRMC", "201530.00", "V", "4807.038", "N", "01131.000", "E", "0.0", "0.0", "040718", "",
          "", "N"},
         {}},
        {{"$GPRMC", "201530.00", "A", "4807.038", "N", "01131.000", "E", "0.0", "0.0", "041318", "",
          "", "A"},
         {}},
        {{"$GPRMC", "201530.00", "A", "4807.038", "N", "01131.000", "E", "0.0", "0.0", "000718", "",
          "", "A"},
         {}},
    };
    for (const auto& m : rmcs)
        EXPECT_FALSE(NmeaRmc(m).Valid) << m.Join(",");
    // C's mktime rolls 31 June over into 1 July instead of failing, so a view that relied on such
    // a conversion alone would accept the wrong day.
    const GpsMessage zdas[] = {
        {{"$GPZDA", "201530.00", "04", "13", "2018", "00", "00"}, {}},
        {{"$GPZDA", "201530.00", "31", "06", "2018", "00", "00"}, {}},
        {{"$GPZDA", "201530.00", "29", "02", "2019", "00", "00"}, {}},
        {{"$GPZDA", "241530.00", "04", "07", "2018", "00", "00"}, {}},
        {{"$GPZDA", "201560.00", "04", "07", "2018", "00", "00"}, {}},
    };
    for (const auto& m : zdas)
        EXPECT_FALSE(NmeaZda(m).Valid) << m.Join(",");
    // 29 February in a leap year and the last second of a day are the valid neighbours of the
    // cases above.
    EXPECT_TRUE(NmeaZda({{"$GPZDA", "235959.00", "29", "02", "2020", "00", "00"}, {}}).Valid);
}

// The sentence after an overlong line or a run of junk is never lost: not when the line's CR
// and LF come in separate passes, not when 81 and more bytes without a "$" come in one pass,
// not after Enable or Restart while the rest of an overlong line was still awaited.
TEST(Gps, TheSentenceAfterAnOverlongLineOrJunkIsKept)
{
    UtcZone utc;
    const std::string longLine = "$GPXXX," + std::string(200, 'A');
    // Each string is one reception pass, except ENABLE and RESTART, which call the receiver
    // instead. The fake's Restart does nothing but count, so in that run the sentence has to be
    // kept by the parsing alone, with the start of the overlong line already taken in.
    const std::vector<std::vector<std::string>> passes = {
        {longLine + "\r", "\n" + kZda},
        {std::string(81, 'z'), kZda},
        {std::string(120, 'z') + "\r", "\n" + kZda},
        {longLine, "ENABLE", kZda},
        {longLine, "RESTART", kZda},
    };
    for (const auto& run : passes) {
        FakeGps gps;
        for (const auto& pass : run) {
            if (pass == "ENABLE") {
                gps.Enable(true);
            } else if (pass == "RESTART") {
                (void)gps.Restart();
            } else {
                gps.Feed(pass);
                gps.PumpReceiver();
            }
        }
        // The time comes from kZda, the last pass of each run; had that sentence been lost,
        // GpsTime would still give the host's time.
        EXPECT_EQ(gps.GpsTime(), 1530735330) << run[0].size() << " " << run[1];
    }
}

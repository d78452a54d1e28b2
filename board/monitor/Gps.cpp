/*
 * Turns the bytes of a GPS receiver into time, position and fix readings. IGps::PumpReceiver adds
 * received bytes to a line buffer, the parser cuts terminated sentences off it into GpsMessage
 * fields, and the variant's ProcessMessages works on those, with SetGpsTime, SetPosition and
 * SetFix there to store the results. NmeaZda, NmeaGga and NmeaRmc decode one message in their
 * constructors and report the outcome in Valid. One lock guards the buffer and parser, another the
 * readings, and no code here holds both at once.
 */
#include "board/monitor/Gps.h"

#include "platform/Text.h"
#include "support/OsHelpers.h"
#include "support/StringUtils.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <numbers>
#include <sstream>

namespace Corvane {

// The parts come from the absolute value and the sign survives only in the hemisphere: -0.5 as a
// longitude is -28.648 degrees, giving 28, 38, about 52.4 and "W".
GpsAngle GpsAngle::FromRadians(double radians, bool isLongitude)
{
    const double d = radians * 180.0 / std::numbers::pi;
    GpsAngle angle;
    const double whole = std::trunc(std::fabs(d));
    angle.Degrees = std::int32_t(whole);
    const double minutes = (std::fabs(d) - whole) * 60.0;
    angle.Minutes = std::trunc(minutes);
    angle.Seconds = std::trunc((minutes - std::trunc(minutes)) * 60.0);
    if (isLongitude)
        angle.Hemisphere = d < 0 ? "W" : "E";
    else
        angle.Hemisphere = d < 0 ? "S" : "N";
    return angle;
}

std::string GpsAngle::ToText() const
{
    std::ostringstream text;
    text << Degrees << '\xB0' << ' ' << Minutes << "' " << Seconds << "\" " << Hemisphere;
    return text.str();
}

std::string GpsMessage::Field(std::size_t index) const
{
    return index < Fields.size() ? Fields[index] : std::string();
}

int GpsMessage::FieldAsInt(std::size_t index) const
{
    return StringToInt(Field(index), 0);
}

double GpsMessage::FieldAsDouble(std::size_t index) const
{
    return StringToDouble(Field(index), 0.0);
}

// Empty fields at the front leave no separator behind: {"", "a"} joined with "," gives "a", while
// {"a", "", "b"} gives "a,,b".
std::string GpsMessage::Join(const std::string& separator) const
{
    std::string text;
    for (const auto& field : Fields) {
        if (!text.empty())
            text += separator;
        text += field;
    }
    return text;
}

std::string GpsMessage::JoinAll(const std::vector<GpsMessage>& list,
                                const std::string& lineSeparator, const std::string& fieldSeparator)
{
    std::string text;
    for (const auto& message : list)
        text += message.Join(fieldSeparator) + lineSeparator;
    return text;
}

int GpsMessage::Find(const std::vector<GpsMessage>& list, const std::string& name)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].Fields.empty() && list[i].Fields[0] == name)
            return int(i);
    return -1;
}

namespace {

// An empty terminator or separator would never let the parser's loops advance.
std::string OrDefault(std::string text, const char* fallback)
{
    return text.empty() ? std::string(fallback) : text;
}

} // namespace

StandardGpsMessageParser::StandardGpsMessageParser()
    : StandardGpsMessageParser("$", "\r\n", ",", "*")
{
}

// An empty start marker or checksum mark is kept and switches that check off; only the terminator
// and separator fall back to defaults.
StandardGpsMessageParser::StandardGpsMessageParser(std::string start, std::string terminator,
                                                   std::string separator, std::string checksum)
    : m_start(std::move(start)), m_terminator(OrDefault(std::move(terminator), "\r\n")),
      m_separator(OrDefault(std::move(separator), ",")), m_checksum(std::move(checksum)),
      m_log(true, 5)
{
}

// Counts the terminator too: with "\r\n", 80 bytes of text still fit the limit of 82 and 81 do
// not.
bool StandardGpsMessageParser::Overlong(std::size_t textBytes) const
{
    return textBytes + m_terminator.size() > MaxSentenceBytes;
}

bool StandardGpsMessageParser::DiscardRest(std::string& buffer)
{
    const auto end = buffer.find(m_terminator);
    const auto start = m_start.empty() ? std::string::npos : buffer.find(m_start);
    if (start != std::string::npos && (end == std::string::npos || start < end)) {
        buffer.erase(0, start); // a new sentence began
        return true;
    }
    if (end != std::string::npos) {
        buffer.erase(0, end + m_terminator.size());
        return true;
    }
    // Keep what may be the front of a terminator whose rest comes in the next pass.
    std::size_t keep = std::min(buffer.size(), m_terminator.size() - 1);
    while (keep > 0 && buffer.compare(buffer.size() - keep, keep, m_terminator, 0, keep) != 0)
        --keep;
    buffer.erase(0, buffer.size() - keep);
    return false;
}

void StandardGpsMessageParser::Parse(std::string& buffer, std::vector<GpsMessage>& list)
{
    // The front of an overlong line went in an earlier pass, so its rest must go before anything
    // is read as a sentence.
    if (m_discarding) {
        if (!DiscardRest(buffer))
            return;
        m_discarding = false;
    }
    if (!m_start.empty()) {
        const auto first = buffer.find(m_start);
        if (first != std::string::npos)
            buffer.erase(0, first);
    }
    // The cursor walks over all complete lines and the buffer is cut once after the loop, leaving
    // only the unfinished tail for the next pass.
    std::size_t pos = 0;
    for (;;) {
        const auto end = buffer.find(m_terminator, pos);
        if (end == std::string::npos)
            break;
        if (Overlong(end - pos)) {
            m_log.Log("GPS sentence longer than " + std::to_string(MaxSentenceBytes) +
                      " bytes dropped");
        } else {
            std::string sentence = buffer.substr(pos, end - pos);
            if (ChecksumMatches(sentence))
                list.push_back(SplitSentence(std::move(sentence)));
            else
                m_log.Log("GPS sentence with a wrong checksum dropped: " + sentence);
        }
        pos = end + m_terminator.size();
    }
    buffer.erase(0, pos);
    if (!Overlong(buffer.size()))
        return;
    // What lies before a start marker can never become a sentence.
    const auto start = m_start.empty() ? 0 : buffer.find(m_start);
    if (start == std::string::npos) {
        buffer.clear();
        return;
    }
    buffer.erase(0, start);
    // Cutting the junk before the marker may have made the tail short enough, so the length is
    // tested again.
    if (Overlong(buffer.size())) {
        m_log.Log("GPS sentence longer than " + std::to_string(MaxSentenceBytes) +
                  " bytes dropped");
        buffer.erase(0, m_start.size()); // its own marker does not end the discard
        m_discarding = !DiscardRest(buffer);
        // The discard stopped at a later start marker, whose text is parsed afresh. Each such
        // round has removed at least one marker, so the recursion ends.
        if (!m_discarding)
            Parse(buffer, list);
    }
}

// The XOR runs from behind the start marker up to the checksum mark: "$AB*03" matches because 0x41
// ^ 0x42 is 0x03. Anything but exactly two hexadecimal digits after the mark fails.
bool StandardGpsMessageParser::ChecksumMatches(const std::string& sentence) const
{
    if (m_checksum.empty())
        return true;
    const auto mark = sentence.find(m_checksum);
    if (mark == std::string::npos)
        return true;
    const std::string digits = sentence.substr(mark + m_checksum.size());
    if (digits.size() != 2)
        return false;
    const int high = Platform::HexDigitValue(digits[0]);
    const int low = Platform::HexDigitValue(digits[1]);
    if (high < 0 || low < 0)
        return false;
    const std::size_t from =
        !m_start.empty() && sentence.compare(0, m_start.size(), m_start) == 0 ? m_start.size() : 0;
    unsigned sum = 0;
    for (std::size_t i = from; i < mark; ++i)
        sum ^= static_cast<unsigned char>(sentence[i]);
    return sum == unsigned(high * 16 + low);
}

GpsMessage StandardGpsMessageParser::SplitSentence(std::string sentence) const
{
    if (!m_checksum.empty()) {
        const auto mark = sentence.find(m_checksum);
        if (mark != std::string::npos)
            sentence.erase(mark);
    }
    // The added separator closes the last field, so the loop needs no special case and empty
    // trailing fields count: "$A,," gives three fields. The field count tests of the sentence
    // types rely on this.
    sentence += m_separator;
    GpsMessage message;
    std::size_t pos = 0;
    for (;;) {
        const auto next = sentence.find(m_separator, pos);
        if (next == std::string::npos)
            break;
        message.Fields.push_back(sentence.substr(pos, next - pos));
        pos = next + m_separator.size();
    }
    return message;
}

NmeaSentence::NmeaSentence(const GpsMessage& message)
    : Text(message.Join(",")), FieldCount(std::int32_t(message.Fields.size())), Message(message)
{
}

// A position past the end gives an empty string where std::string::substr would throw, so
// truncated fields can be cut without a length check.
std::string NmeaSentence::Substring(const std::string& text, std::size_t position,
                                    std::size_t length)
{
    if (position >= text.size())
        return std::string();
    return text.substr(position, length);
}

namespace {

int Int(const std::string& text)
{
    return StringToInt(text, 0);
}

double Minutes(const std::string& text)
{
    return double(StringToFloat(text, 0.0f));
}

bool LeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Every field within its range: the calendar conversion would carry month 13 into the next
// year and day 0 into the month before.
bool ValidFields(std::int64_t year, int month, int day, int hour, int minute, int second)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return false;
    // The table holds February as 28 and the leap day is added here: 29 February passes for 2024
    // and 2000 but not for 1900.
    return day <= kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
}

// Seconds of local calendar time, or -1 when the fields do not make a time.
std::int64_t CalendarTime(std::int64_t year, int month, int day, int hour, int minute, int second)
{
    if (!ValidFields(year, month, day, hour, minute, second))
        return -1;
    // std::tm counts years from 1900 in an int, so 2024 becomes 124; the range is tested in 64
    // bits before the narrowing cast.
    const std::int64_t sinceEpochYear = year - 1900;
    if (sinceEpochYear < std::numeric_limits<int>::min() ||
        sinceEpochYear > std::numeric_limits<int>::max() ||
        month == std::numeric_limits<int>::min())
        return -1;
    std::tm tm{};
    tm.tm_sec = second;
    tm.tm_min = minute;
    tm.tm_hour = hour;
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = int(sinceEpochYear);
    tm.tm_isdst = 0;
    const std::time_t t = std::mktime(&tm);
    // Every negative result becomes -1, so the callers have a single value to test for "no time".
    return t < 0 ? -1 : std::int64_t(t);
}

// Reads fixed columns: "123519.00" gives 12, 35 and 19, and the fraction is ignored.
void ReadClock(const std::string& timeText, std::int32_t& hour, std::int32_t& minute,
               std::int32_t& second)
{
    hour = Int(NmeaSentence::Substring(timeText, 0, 2));
    minute = Int(NmeaSentence::Substring(timeText, 2, 2));
    second = Int(NmeaSentence::Substring(timeText, 4, 2));
}

// Degrees have a fixed width and the minutes take the rest: "4807.038" with two digits is 48 and
// 7.038, "01131.000" with three is 11 and 31. Callers pass 2 for latitude and 3 for longitude.
void ReadAngle(const std::string& field, std::size_t degreeDigits, std::int32_t& degrees,
               double& minutes)
{
    degrees = Int(NmeaSentence::Substring(field, 0, degreeDigits));
    minutes = Minutes(NmeaSentence::Substring(field, degreeDigits, std::string::npos));
}

} // namespace

NmeaZda::NmeaZda(const GpsMessage& message) : NmeaSentence(message)
{
    // The count includes the name in field 0. Any other sentence leaves the defaults in place,
    // with Valid false and Time -1.
    if (!IsSentence("$GPZDA") || !FieldCountIs(7))
        return;
    TimeText = message.Field(1);
    Day = message.FieldAsInt(2);
    Month = message.FieldAsInt(3);
    Year = message.FieldAsInt(4);
    ReadClock(TimeText, Hour, Minute, Second);
    Time = CalendarTime(Year, Month, Day, Hour, Minute, Second);
    Valid = Time != -1;
}

NmeaGga::NmeaGga(const GpsMessage& message) : NmeaSentence(message)
{
    if (!IsSentence("$GPGGA") || !FieldCountIs(15))
        return;
    ReadAngle(message.Field(2), 2, LatitudeDegrees, LatitudeMinutes);
    LatitudeHemisphere = message.Field(3);
    ReadAngle(message.Field(4), 3, LongitudeDegrees, LongitudeMinutes);
    LongitudeHemisphere = message.Field(5);
    Quality = message.FieldAsInt(6);
    Satellites = message.FieldAsInt(7);
    // Valid vouches only for the name and field count; a sentence with quality 0 is valid too, so
    // Quality has to be looked at separately.
    Valid = true;
}

NmeaRmc::NmeaRmc(const GpsMessage& message) : NmeaSentence(message)
{
    if (!IsSentence("$GPRMC") || !FieldCountIs(13))
        return;
    TimeText = message.Field(1);
    // The date is day, month, two-digit year: "230394" is 23 March 1994.
    const std::string date = message.Field(9);
    Day = Int(Substring(date, 0, 2));
    Month = Int(Substring(date, 2, 2));
    const std::int32_t yy = Int(Substring(date, 4, 2));
    Year = yy < 70 ? 2000 + yy : 1900 + yy;
    ReadClock(TimeText, Hour, Minute, Second);
    ReadAngle(message.Field(3), 2, LatitudeDegrees, LatitudeMinutes);
    LatitudeHemisphere = message.Field(4);
    ReadAngle(message.Field(5), 3, LongitudeDegrees, LongitudeMinutes);
    LongitudeHemisphere = message.Field(6);
    // Status V: the receiver has no fix and its time and date mean nothing.
    if (message.Field(2) != "A")
        return;
    Time = CalendarTime(Year, Month, Day, Hour, Minute, Second);
    Valid = Time != -1;
}

// Takes ownership of the parser, which may be null; the methods that use it test for that.
IGps::IGps(IGpsMessageParser* parser)
    : m_parser(parser), m_builtAt(std::int64_t(std::time(nullptr))), m_log(true, 5)
{
}

IGps::~IGps() = default;

// Blocks the caller for a second between commanding the new mode and setting it on the UART.
void IGps::ChangeUartMode(int mode)
{
    CommandUartMode(mode);
    SleepMs(1000);
    SetUartMode(mode);
}

void IGps::PumpReceiver()
{
    std::vector<GpsMessage> list;
    // The count is read once, so bytes that arrive during the loop wait for the next call.
    const int n = ReceiveCount();
    if (n > 0) {
        {
            std::lock_guard hold(m_bufferLock);
            for (int i = 0; i < n; ++i)
                m_lineBuffer.push_back(ReceiveByte());
            if (m_parser)
                m_parser->Parse(m_lineBuffer, list);
        }
        // Runs after the buffer lock is released: the lock is not recursive, and SendCommand,
        // ClearLineBuffer and SetParser all take it.
        ProcessMessages(list);
        const auto time = Readings().Time;
        // SetTriggerTime stores the second before the wanted one: for a trigger at 100, the
        // trigger is armed when the reading is 99.
        if (time && *time == m_armedSecond.load()) {
            ArmTrigger();
            NotifyEvent.Fire(Tether::NotifyEvent());
        }
    }
    // Fired on every call, with an empty list when no bytes were waiting or no sentence was
    // completed.
    GpsEpochEvent epoch;
    epoch.Messages = std::move(list);
    EpochEvent.Fire(epoch);
}

void IGps::Enable(bool on)
{
    ClearLineBuffer();
    {
        std::lock_guard hold(m_readingsLock);
        m_readings = GpsReadings{};
    }
    EnableReceiver(on);
}

// Buffer and parser state go under one lock; a parser left discarding would swallow the start of
// the next input.
void IGps::ClearLineBuffer()
{
    std::lock_guard hold(m_bufferLock);
    m_lineBuffer.clear();
    if (m_parser)
        m_parser->Reset();
}

void IGps::SendCommand(const std::string& text)
{
    for (char c : text)
        TransmitByte(c);
    std::string terminator;
    {
        // The terminator is copied under the lock because SetParser may delete the parser; the
        // bytes go out unlocked, so the pump is not held up.
        std::lock_guard hold(m_bufferLock);
        terminator = m_parser ? m_parser->Terminator() : std::string();
    }
    for (char c : terminator)
        TransmitByte(c);
}

void IGps::SetParser(IGpsMessageParser* parser)
{
    std::lock_guard hold(m_bufferLock);
    m_parser.reset(parser);
}

// Returns a copy made under the lock. Callers needing values that belong together should take one
// copy, since Latitude() and Longitude() each make their own and an update may fall between them.
GpsReadings IGps::Readings() const
{
    std::lock_guard hold(m_readingsLock);
    return m_readings;
}

std::int64_t IGps::GpsTime() const
{
    return Readings().Time.value_or(m_builtAt);
}

std::optional<GpsAngle> IGps::Latitude() const
{
    return Readings().Latitude;
}

std::optional<GpsAngle> IGps::Longitude() const
{
    return Readings().Longitude;
}

std::int32_t IGps::FixQuality() const
{
    const auto fix = Readings().FixState;
    return fix ? fix->Quality : 0;
}

std::optional<std::int32_t> IGps::Satellites() const
{
    const auto fix = Readings().FixState;
    return fix ? std::optional(fix->Satellites) : std::nullopt;
}

void IGps::SetGpsTime(std::int64_t time)
{
    std::lock_guard hold(m_readingsLock);
    m_readings.Time = time;
}

// Both angles change under one lock, so no reader gets a new latitude with an old longitude.
void IGps::SetPosition(const GpsAngle& latitude, const GpsAngle& longitude)
{
    std::lock_guard hold(m_readingsLock);
    m_readings.Latitude = latitude;
    m_readings.Longitude = longitude;
}

void IGps::SetFix(std::int32_t quality, std::int32_t satellites)
{
    std::lock_guard hold(m_readingsLock);
    m_readings.FixState = GpsReadings::Fix{quality, satellites};
}

} // namespace Corvane

#pragma once

#include "support/EventHandler.h"
#include "support/TraceLog.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

struct GpsAngle
{
    GpsAngle() = default;
    GpsAngle(std::int32_t degrees, double minutes, std::string hemisphere)
        : Degrees(degrees), Minutes(minutes), Hemisphere(std::move(hemisphere))
    {
    }

    std::int32_t Degrees = 0;
    double Minutes = 0.0;
    double Seconds = 0.0;
    std::string Hemisphere = "degrees";

    static GpsAngle FromRadians(double radians, bool isLongitude);
    // Degrees, the degree sign (byte 0xB0), minutes and seconds marks, then the hemisphere.
    std::string ToText() const;
};

// What a receiver's sentences gave. A part that no sentence gave is empty: it is never shown as
// a reading.
struct GpsReadings
{
    struct Fix
    {
        std::int32_t Quality = 0;
        std::int32_t Satellites = 0;
    };
    std::optional<std::int64_t> Time;
    std::optional<GpsAngle> Latitude;
    std::optional<GpsAngle> Longitude;
    std::optional<Fix> FixState;
};

// One sentence cut into its fields; field 0 is the sentence name ("$GPGGA").
struct GpsMessage
{
    std::vector<std::string> Fields;
    std::vector<double> Values;

    std::string Field(std::size_t index) const;
    int FieldAsInt(std::size_t index) const;
    double FieldAsDouble(std::size_t index) const;
    // The fields with the separator before each one once the text so far is not empty.
    std::string Join(const std::string& separator) const;

    static std::string JoinAll(const std::vector<GpsMessage>& list,
                               const std::string& lineSeparator, const std::string& fieldSeparator);
    // Index of the first message named `name`; -1 when none is.
    static int Find(const std::vector<GpsMessage>& list, const std::string& name);
};

class GpsEpochEvent : public Tether::Event
{
public:
    std::vector<GpsMessage> Messages;
};

class IGpsMessageParser
{
public:
    virtual ~IGpsMessageParser() = default;
    virtual std::string Terminator() const = 0;
    // Cuts the complete sentences off the front of `buffer` and appends them to `list`.
    virtual void Parse(std::string& buffer, std::vector<GpsMessage>& list) = 0;
    // Forgets any state kept between passes; the line buffer was emptied.
    virtual void Reset() {}
};

// NMEA 0183 sentences: "$" ... "*" checksum "\r\n", fields separated by ",". A sentence that
// carries a checksum (two hexadecimal digits after the "*": the XOR of the characters between
// the "$" and the "*") is dropped with a trace line when it does not match; one without a "*"
// is taken as it is. A line longer than the NMEA maximum is dropped whole with a trace line,
// also when it arrives in pieces; the next "$" ends such a line too. Junk without a "$" is
// dropped.
class StandardGpsMessageParser : public IGpsMessageParser
{
public:
    static constexpr std::size_t MaxSentenceBytes = 82; // "$" to the terminator included

    StandardGpsMessageParser();
    StandardGpsMessageParser(std::string start, std::string terminator, std::string separator,
                             std::string checksum);

    std::string Terminator() const override { return m_terminator; }
    void Parse(std::string& buffer, std::vector<GpsMessage>& list) override;
    void Reset() override { m_discarding = false; }
    // Cuts the checksum off; it does not compare it.
    GpsMessage SplitSentence(std::string sentence) const;
    // False when the sentence carries a checksum that is not its own.
    bool ChecksumMatches(const std::string& sentence) const;

private:
    bool Overlong(std::size_t textBytes) const;
    // Drops the rest of an overlong line from the front of `buffer`: up to its terminator or
    // the next start marker. False when the buffer ends first.
    bool DiscardRest(std::string& buffer);

    std::string m_start;
    std::string m_terminator;
    std::string m_separator;
    std::string m_checksum;
    TraceLog m_log;
    // Set after the front of an overlong line was dropped: its rest goes up to its terminator.
    bool m_discarding = false;
};

struct NmeaSentence
{
    bool Valid = false;
    std::string Text;
    std::int32_t FieldCount = 0;
    GpsMessage Message;

    explicit NmeaSentence(const GpsMessage& message);
    bool IsSentence(const std::string& name) const { return Message.Field(0) == name; }
    bool FieldCountIs(std::int32_t n) const { return FieldCount == n; }
    static std::string Substring(const std::string& text, std::size_t position, std::size_t length);
};

struct NmeaZda : NmeaSentence
{
    explicit NmeaZda(const GpsMessage& message);
    std::string TimeText;
    std::int32_t Day = 0, Month = 0, Year = 0, Hour = 0, Minute = 0, Second = 0;
    std::int64_t Time = -1;
};

struct NmeaGga : NmeaSentence
{
    explicit NmeaGga(const GpsMessage& message);
    std::int32_t LatitudeDegrees = 0;
    double LatitudeMinutes = 0.0;
    std::string LatitudeHemisphere;
    std::int32_t LongitudeDegrees = 0;
    double LongitudeMinutes = 0.0;
    std::string LongitudeHemisphere;
    std::int32_t Quality = 0;
    std::int32_t Satellites = 0;
};

struct NmeaRmc : NmeaSentence
{
    explicit NmeaRmc(const GpsMessage& message);
    std::string TimeText;
    // Year is the full year: two-digit years below 70 are 20yy, the others 19yy. Valid only with
    // status A (a fix) and every date and time field in its range.
    std::int32_t Day = 0, Month = 0, Year = 0, Hour = 0, Minute = 0, Second = 0;
    std::int64_t Time = -1;
    std::int32_t LatitudeDegrees = 0;
    double LatitudeMinutes = 0.0;
    std::string LatitudeHemisphere;
    std::int32_t LongitudeDegrees = 0;
    double LongitudeMinutes = 0.0;
    std::string LongitudeHemisphere;
};

// A GPS time source. A device map calls PumpReceiver whenever the receiver's UART has data;
// the pump cuts sentences off a line buffer, lets the variant take time and position from
// them, arms the hardware trigger at the armed second and raises an epoch event. The readings
// are written by the pump's thread and read by others through the accessors; each keeps its
// last accepted value and is empty until a sentence gave one.
class IGps
{
public:
    explicit IGps(IGpsMessageParser* parser);
    virtual ~IGps();
    IGps(const IGps&) = delete;
    IGps& operator=(const IGps&) = delete;

    virtual void ChangeUartMode(int mode);
    virtual int CurrentUartMode() { return UartMode(); }
    virtual bool IsPresent() { return true; }
    virtual bool HasFix() { return false; }
    virtual void EnableReceiver(bool on) = 0;
    virtual bool ReceiverEnabled() = 0;
    virtual bool Restart() = 0;
    virtual void OnStart() = 0;
    virtual void ProcessMessages(std::vector<GpsMessage>& messages) = 0;
    virtual void ArmTrigger() = 0;
    virtual int ReceiveCount() = 0;
    virtual void TransmitByte(char c) = 0;
    virtual char ReceiveByte() = 0;
    virtual void SetUartMode(int mode) = 0;
    virtual int UartMode() = 0;
    virtual void CommandUartMode(int mode) = 0;

    void PumpReceiver();
    // Empties the line buffer and forgets the readings, then switches the receiver: what a
    // receiver switched off or on again gave before is not a reading of its source.
    void Enable(bool on);
    void SetTriggerTime(std::int64_t time) { m_armedSecond.store(time - 1); }
    void SendCommand(const std::string& text);
    void SetParser(IGpsMessageParser* parser);
    void ClearLineBuffer();

    GpsReadings Readings() const;
    // The second triggers are armed from: the last time received, else the host's time when
    // the receiver was built.
    std::int64_t GpsTime() const;
    std::int64_t ArmedSecond() const { return m_armedSecond.load(); }
    std::optional<GpsAngle> Latitude() const;
    std::optional<GpsAngle> Longitude() const;
    // 0 (no fix) until a sentence gave a quality.
    std::int32_t FixQuality() const;
    std::optional<std::int32_t> Satellites() const;

    Tether::ThunkedEventHandler<GpsEpochEvent> EpochEvent;
    Tether::ThunkedEventHandler<Tether::NotifyEvent> NotifyEvent;

protected:
    void SetGpsTime(std::int64_t time);
    void SetPosition(const GpsAngle& latitude, const GpsAngle& longitude);
    void SetFix(std::int32_t quality, std::int32_t satellites);
    TraceLog& Log() { return m_log; }

private:
    std::mutex m_bufferLock; // guards the line buffer and the parser
    std::string m_lineBuffer;
    std::unique_ptr<IGpsMessageParser> m_parser;
    const std::int64_t m_builtAt; // the host's time at construction
    std::atomic<std::int64_t> m_armedSecond{0};
    mutable std::mutex m_readingsLock; // guards the readings
    GpsReadings m_readings;
    TraceLog m_log;
};

} // namespace Corvane

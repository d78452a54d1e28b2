/*
 * Turns the BCD date word into a time of year and programs the DDS one register at a time over the
 * SPI engine. Each transfer goes through Send, which waits for an idle engine, loads it, waits for
 * it to leave idle and then waits for idle again. Initialize strings such transfers together with
 * the run bit off, and sets that bit again only once they have all been sent.
 */
#include "timing/k7/Irig.h"

#include "support/OsHelpers.h"
#include "support/StringUtils.h"

#include <ctime>

namespace Corvane {

using L = IrigLayout;

namespace {
constexpr int kSpiTries = 5;
constexpr int kSpiPauseUs = 200;

} // namespace

IRIG_RealTimeClock::IRIG_RealTimeClock(IRequires_Nothing& owner, IAddressingSpace& space,
                                       const Record& record)
    : m_owner(&owner), m_date(space, record[L::Date]), m_unused(space, record[L::Unused]),
      m_control(space, record[L::DdsControl]), m_spiControl(space, record[L::DdsSpi], 0),
      m_spiStatus(space, record[L::DdsSpi]), m_spiData(space, record[L::DdsSpiData]),
      m_desiredCount(space, record[L::DesiredCount]),
      m_frequencyWord(space, record[L::FrequencyWord])
{
}

void IRIG_RealTimeClock::Reset()
{
    if (Enabled())
        Initialize();
}

IrigTime IRIG_RealTimeClock::Decode(std::uint32_t date)
{
    // Bit 0, the invalid flag, is not looked at, and digits are not range checked, so callers ask
    // IsValid separately. For example, 0x84 holds units 2 and seconds tens 4, giving 42 seconds.
    const auto field = [date](BitField f) { return static_cast<std::int32_t>(f.Get(date)); };
    IrigTime t;
    t.seconds = field(L::SecondsUnits) + 10 * field(L::SecondsTens);
    t.minutes = field(L::MinutesUnits) + 10 * field(L::MinutesTens);
    t.hours = field(L::HoursUnits) + 10 * field(L::HoursTens);
    t.day = field(L::DayUnits) + 10 * field(L::DayTens) + 100 * field(L::DayHundreds);
    return t;
}

IrigTime IRIG_RealTimeClock::Time()
{
    // A single read supplies all the fields, so they belong to the same instant.
    return Decode(m_date.Read());
}

std::int64_t IRIG_RealTimeClock::ToTime64(int year)
{
    const IrigTime t = Time();
    std::tm tm{};
    // Counted from 1900, so 2024 is passed as 124. Day 60 then lands on 29 February, and in 2023
    // on 1 March.
    tm.tm_year = year;
    tm.tm_mon = 0;
    tm.tm_mday = t.day; // day of year from 1; mktime carries it into the month
    tm.tm_hour = t.hours;
    tm.tm_min = t.minutes;
    tm.tm_sec = t.seconds;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

bool IRIG_RealTimeClock::WaitSpiIdle()
{
    for (int tries = 0; tries < kSpiTries; ++tries) {
        // Polled before pausing, so an idle engine costs no delay.
        if (SpiIdle())
            return true;
        DelayMicroseconds(kSpiPauseUs);
    }
    Log().Log(" IRIG Spi Ready Failure (>5us)");
    return false;
}

void IRIG_RealTimeClock::WaitSpiStart()
{
    // Without this wait, the idle flag left from before the load could pass for completion. It
    // returns nothing, because a short transfer may be over before the first poll.
    for (int tries = 0; tries < kSpiTries && SpiIdle(); ++tries)
        DelayMicroseconds(kSpiPauseUs);
}

void IRIG_RealTimeClock::LoadSpi(std::uint32_t address, std::uint32_t value)
{
    // Reading this word gives the status, so the control bits are kept in the shadow. A shadow of
    // 0x13 and address 4 flush as 0x04: old address and read bit cleared, new address put in.
    const std::uint32_t shadow = m_spiControl.Shadow();
    // The data must be in place before the flush hands the engine its control word.
    m_spiData.Write(value);
    m_spiControl.SetShadow((shadow & ~L::SpiAddress.Mask() & ~(1u << L::SpiReadBit)) |
                           L::SpiAddress.Put(address));
    m_spiControl.Flush();
}

void IRIG_RealTimeClock::DdsWrite(std::uint32_t address, std::uint32_t value)
{
    (void)Send(address, value);
}

bool IRIG_RealTimeClock::Send(std::uint32_t address, std::uint32_t value)
{
    // The engine's address field would cut a larger address into another DDS register.
    if (address > L::SpiAddress.Get(L::SpiAddress.Mask())) {
        Log().Log(" IRIG Spi address 0x" + Hex(address) + " beyond the DDS registers refused");
        return false;
    }
    // An engine still busy would drop the load; one that never finishes has not sent it.
    if (!WaitSpiIdle())
        return false;
    LoadSpi(address, value);
    WaitSpiStart();
    if (!WaitSpiIdle())
        return false;
    // The data word read back is only logged, not compared with the value sent.
    Log().Log(" IRIG Spi(0x" + Hex(address) + ", 0x" + Hex(value) + ") = [0x" + Hex(SpiData()) +
              "]");
    return true;
}

void IRIG_RealTimeClock::Pulse(int bit)
{
    m_control.SetBit(bit, true);
    SleepMs(1);
    m_control.SetBit(bit, false);
    SleepMs(1);
}

void IRIG_RealTimeClock::Initialize()
{
    // Stopped first, so the DDS does not run on half-written settings.
    m_control.SetBit(L::RunEnableBit, false);
    SleepMs(1);
    Pulse(L::DdsResetBit);
    const std::uint32_t program[][2] = {
        {0, 0x200}, {1, 0xA4}, {2, 0}, {3, 0}, {4, L::NominalFrequencyWord}, {5, 0}};
    // A DDS not fully programmed is left stopped.
    for (const auto& step : program) {
        if (!Send(step[0], step[1]))
            return;
        SleepMs(1);
    }
    // Written ahead of the load pulse, which needs the count already in its register.
    m_desiredCount.Write(L::DesiredCountField.Put(L::NominalDesiredCount));
    SleepMs(1);
    Pulse(L::CountLoadBit);
    m_frequencyWord.Write(L::NominalFrequencyWord);
    SleepMs(50);
    m_control.SetBit(L::RunEnableBit, true);
    SleepMs(1);
}

} // namespace Corvane

/*
 * Splits packed identification words into revisions, variants and a build time, and drives the
 * reset and run bits, the digital I/O configuration and the clock chip's I2C link. Each class
 * binds register objects to the word offsets in its Record and decodes on request, keeping no
 * decoded copy. The clock link depends on call order: ResolveRequirements creates the driver, and
 * Reset, Configure and ConfigureSteps do nothing until it exists.
 */
#include "board/identity/Identity.h"

#include "support/OsHelpers.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>

namespace Corvane {

using L = IdentityLayout;

TarvoInfo::TarvoInfo(IRequires_Nothing& /*requirements*/, IAddressingSpace& logic,
                     IAddressingSpace& pci, const Record& record, bool dateValid)
    : m_version(logic, record.logicVersion), m_date(logic, record.bitstreamDate),
      m_subRev(logic, record.subRevision), m_pci(pci, record.pciLogicVersion),
      m_dateValid(dateValid), m_oldLayout(false)
{
}

TarvoInfo::TarvoInfo(IRequires_Nothing& requirements, IAddressingSpace& logic,
                     IAddressingSpace& pci, const Record& record)
    : TarvoInfo(requirements, logic, pci, record, true)
{
    // A delegating constructor cannot initialise members itself, so the flag is raised after the
    // shared constructor has set it to false.
    m_oldLayout = true;
}

std::uint32_t TarvoInfo::PciLogicRevision()
{
    return (m_oldLayout ? L::OldPciRevision : L::PciRevision).Get(m_pci.Read());
}

// Example for word 0xA1345678: the present layout gives revision 0x5678, variant 4, PCB revision 3
// and chip 0xA; the older one gives revision 0x678, variant 0x34, PCB revision 5 and chip 2.
std::uint32_t TarvoInfo::LogicRevision()
{
    return (m_oldLayout ? L::OldRevision : L::Revision).Get(m_version.Read());
}

std::uint32_t TarvoInfo::HardwareVariant()
{
    return (m_oldLayout ? L::VariantByte : L::Variant).Get(m_version.Read());
}

std::uint32_t TarvoInfo::PcbRevision()
{
    return (m_oldLayout ? L::OldPcbRevision : L::PcbRevision).Get(m_version.Read());
}

std::uint32_t TarvoInfo::Chip()
{
    return (m_oldLayout ? L::OldChip : L::Chip).Get(m_version.Read());
}

TarvoInfo::BuildTime TarvoInfo::ReadBuildTime()
{
    // One read supplies all six fields, so they belong to the same word. Example: 0x29AA0000
    // decodes to 5 March 2021, 00:00:00. The fields are not range-checked here; Format does that.
    const std::uint32_t w = m_date.Read();
    return {int(L::Year.Get(w)) + 2000, int(L::Month.Get(w)),  int(L::Day.Get(w)),
            int(L::Hour.Get(w)),        int(L::Minute.Get(w)), int(L::Second.Get(w))};
}

std::tm TarvoInfo::BitstreamTime()
{
    std::tm tm{};
    if (!m_dateValid) {
        tm.tm_hour = 12;
        tm.tm_mday = 1;
        tm.tm_mon = 0;
        // Years in std::tm count from 1900, so 100 means 2000 and the placeholder is 1 January
        // 2000, 12:00.
        tm.tm_year = 100;
        return tm;
    }
    const BuildTime t = ReadBuildTime();
    tm.tm_sec = t.second;
    tm.tm_min = t.minute;
    tm.tm_hour = t.hour;
    tm.tm_mday = t.day;
    // Months in std::tm count from 0, while the word holds 1 for January.
    tm.tm_mon = t.month - 1;
    tm.tm_year = t.year - 1900;
    tm.tm_isdst = 0;
    return tm;
}

std::string TarvoInfo::Format(const std::string& format, const std::string& bad)
{
    Poco::DateTime when; // now, UTC
    if (m_dateValid) {
        const BuildTime t = ReadBuildTime();
        // Checked first: the date-time type asserts on fields out of range. It takes second 60
        // for a leap second; a build time has none.
        if (!Poco::DateTime::isValid(t.year, t.month, t.day, t.hour, t.minute, t.second) ||
            t.second > 59)
            return bad;
        when.assign(t.year, t.month, t.day, t.hour, t.minute, t.second, 0, 0);
    }
    return Poco::DateTimeFormatter::format(when, format);
}

std::string TarvoInfo::BitstreamTimestampText()
{
    return Format("%w %b %f %H:%M:%S %Y", "BAD DATE");
}
std::string TarvoInfo::BitstreamDateText()
{
    return Format("%b %e %Y", "BAD Y:M:D");
}
std::string TarvoInfo::BitstreamTimeText()
{
    return Format("%H:%M:%S", "BAD H:M:S");
}

TarvoPeripherals::TarvoPeripherals(IRequires_Nothing& /*requirements*/, IAddressingSpace& window,
                                   const Record& record)
    : m_register(window, record.resetNLed)
{
}

void TarvoPeripherals::AppReset()
{
    Log().Log("App Reset Applied");
    m_register.SetBit(PeripheralsLayout::AppResetBit, true);
    // Holds the reset bit high for about a millisecond; the second sleep gives the logic the same
    // time after release before the caller goes on.
    SleepMs(1);
    m_register.SetBit(PeripheralsLayout::AppResetBit, false);
    SleepMs(1);
}

// The three public run setters all end here and differ only in the logged name. They share one
// bit, so switching one off switches off the others too.
void TarvoPeripherals::SetRun(const std::string& what, bool on)
{
    Log().Log(what + (on ? " ON" : " OFF"));
    m_register.SetBit(PeripheralsLayout::RunBit, on);
}

TarvoDigitalIo::TarvoDigitalIo(IRequires_Nothing& /*requirements*/, IAddressingSpace& window,
                               const Record& record)
    : m_dataLow(window, record.dataLow), m_dataHigh(window, record.dataHigh),
      m_configLow(window, record.configLow), m_configHigh(window, record.configHigh),
      m_dataLowBits(m_dataLow), m_dataHighBits(m_dataHigh)
{
}

// Example: bit 40 is bit 8 of the high register.
void TarvoDigitalIo::SetConfigBit(std::uint32_t bit, bool on)
{
    if (bit < 32)
        m_configLow.SetBit(int(bit), on);
    else if (bit < 64)
        m_configHigh.SetBit(int(bit - 32), on);
}

bool TarvoDigitalIo::ConfigBit(std::uint32_t bit)
{
    if (bit < 32)
        return m_configLow.TestBit(int(bit));
    if (bit < 64)
        return m_configHigh.TestBit(int(bit - 32));
    return false;
}

TarvoSioPll::TarvoSioPll(IRequires_SioPll& requirements, IAddressingSpace& window,
                         const Record& record)
    : m_requirements(&requirements), m_register(window, record.pins), m_pins(m_register),
      m_device(&m_pins, SioPllLayout::AddressByte)
{
    // Most significant bit first, no byte swap; reads end with a NACK; the chip does not
    // stretch the clock.
    m_device.SetFinalNack(true);
    m_device.SetClockStretching(false);
}

// Takes ownership of the driver. When the device is disabled the pointer stays null, which the
// methods below and callers of Pll() have to allow for.
void TarvoSioPll::ResolveRequirements()
{
    if (Enabled())
        m_pll.reset(m_requirements->CreateSioPll(m_device));
}

void TarvoSioPll::Reset()
{
    if (Enabled() && m_pll)
        m_pll->Initialize();
}

void TarvoSioPll::Configure()
{
    if (Enabled() && m_pll)
        m_pll->Reapply();
}

// Same condition as Configure, but the driver receives the caller's step list.
void TarvoSioPll::ConfigureSteps(TimedSteps& steps)
{
    if (Enabled() && m_pll)
        m_pll->ReapplySteps(steps);
}

} // namespace Corvane

/*
 * Simulates two time sources behind a pair of UARTs: a module that takes text commands and sends
 * NMEA sentences, and an IEEE 1588 module whose registers are reached by a byte protocol. A
 * source-select bit in the board's memory decides which of them gets the bytes written to UART 0.
 * Sentences come out on UART 0, register replies on UART 1. Time has no event queue: each register
 * access and each pacer tick calls AdvanceLocked() to catch up with the clock, and posts any
 * interrupt after the lock is released.
 */
#include "sim/harlo/HarloTimeModulesModel.h"

#include "sim/SimulatedBoard.h"
#include "support/TimeSource.h"
#include "timing/k7/K7PeripheralsLayout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace Sim {

namespace {

using L = Corvane::HarloGpsUartLayout;
using U = Corvane::K7UartLayout;
using H = Corvane::HarloLayout;
using S = Corvane::HarloSerLinkLayout;
using F = Corvane::FennikIeee1588Layout;

constexpr std::int64_t NsPerSecond = 1'000'000'000;
// Seconds of sentences sent at most in one catch-up.
constexpr std::int64_t MostBursts = 8;
constexpr std::size_t MostLineBytes = 256;

bool Bit(std::uint32_t word, int bit)
{
    return ((word >> bit) & 1u) != 0;
}

// Strips any mix of trailing CR and LF, so commands match whichever line ending the driver sends.
std::string Trimmed(const std::string& line)
{
    std::string out = line;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A word of the board's memory; 0 where the board has none (a test board with small regions).
std::uint32_t BoardWord(const SimulatedBoard& board, SimulatedBoard::Region region,
                        std::uint32_t index)
{
    const auto& config = board.Configuration();
    const std::uint32_t bytes =
        region == SimulatedBoard::First ? config.firstRegionBytes : config.secondRegionBytes;
    return index < bytes / 4 ? board.Word(region, index) : 0;
}

} // namespace

HarloTimeModulesModel::HarloTimeModulesModel() : HarloTimeModulesModel(Config{}) {}

// A negative start time means the system's current time. The last second sent starts out equal to
// it, so the first sentences belong to the second after.
HarloTimeModulesModel::HarloTimeModulesModel(Config config)
    : m_config(std::move(config)), m_uarts(2, L::Words), m_t0(Now()),
      m_startUtc(m_config.nmea.startUtc >= 0 ? m_config.nmea.startUtc
                                             : std::int64_t(std::time(nullptr))),
      m_lastSecond(m_startUtc), m_csacFix(m_config.csacFix), m_ieeeLock(m_config.ieeeLock)
{
    // Made last, because Tick() uses the other members.
    if (m_config.paceMs > 0)
        m_pacer = std::make_unique<Pacer>(m_config.paceMs, [this] { Tick(); });
}

// Until this has run, AdvanceLocked() returns at once: no sentences go out and no interrupt is
// posted.
void HarloTimeModulesModel::Attach(SimulatedBoard& board, const Window&)
{
    std::lock_guard hold(m_lock);
    m_board = &board;
}

// Nanoseconds from the configured clock if there is one, else from the time source. Only
// differences from m_t0 are used, so the clock's origin does not matter.
std::int64_t HarloTimeModulesModel::Now() const
{
    return m_config.clock ? m_config.clock() : Corvane::TimeSource().NowNs();
}

std::int64_t HarloTimeModulesModel::Second() const
{
    std::lock_guard hold(m_lock);
    return m_lastSecond;
}

// Looked up in the board's memory on every call, so a change of source takes effect at the next
// byte or second. Without a board the answer is false. The caller holds m_lock.
bool HarloTimeModulesModel::IeeeSelectedLocked() const
{
    return m_board &&
           Bit(BoardWord(*m_board, SimulatedBoard::Second, H::Windows[0] + H::TimingControl),
               Corvane::HarloPeripheralsLayout::SourceSelectA);
}

bool HarloTimeModulesModel::IeeeSelected() const
{
    std::lock_guard hold(m_lock);
    return IeeeSelectedLocked();
}

bool HarloTimeModulesModel::InResetLocked() const
{
    return m_inReset;
}

bool HarloTimeModulesModel::PllLockedLocked() const
{
    switch (m_ieeeLock) {
    case Lock::Locked:
        return true;
    case Lock::AfterReset:
        // Set by a 0-to-1 step of the PLL reset bit in a write over the link.
        return m_pllResetSeen;
    case Lock::Never:
        return false;
    }
    return false;
}

// Second 0 gives time 000000.00 and date 010170; tm_mon counts from 0 and tm_year from 1900, hence
// the + 1 and the % 100.
std::string HarloTimeModulesModel::RmcSentence(std::int64_t utc) const
{
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char clock[40];
    std::snprintf(clock, sizeof clock, "%02d%02d%02d.00", tm.tm_hour, tm.tm_min, tm.tm_sec);
    char date[40];
    std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    const auto& n = m_config.nmea;
    return MelkGpsModel::WithChecksum(std::string("GPRMC,") + clock + ",A," + n.latitude + "," +
                                      n.latitudeHemisphere + "," + n.longitude + "," +
                                      n.longitudeHemisphere + ",0.0,0.0," + date + ",,,A");
}

// Brings the model up to the present: late reply bytes first, then the sentences of each second
// passed, then the interrupt decision. True means the caller must post an interrupt once it has
// released m_lock, which it holds during this call.
bool HarloTimeModulesModel::AdvanceLocked()
{
    if (!m_board)
        return false;
    if (!m_lateBytes.empty() && Now() >= m_lateDue)
        m_uarts.Uart(1).Receive(std::exchange(m_lateBytes, {}));
    // A drained UART takes the next sentences as a new interrupt.
    if (U::RxCount.Get(m_uarts.Uart(0).Read(U::Control)) == 0)
        m_interruptPosted = false;
    // A start second of 1000 and 2.5 s elapsed give 1002. A clock behind m_t0 counts as no time
    // elapsed.
    const std::int64_t second = m_startUtc + std::max<std::int64_t>(0, Now() - m_t0) / NsPerSecond;
    if (second > m_lastSecond) {
        const bool ieee = IeeeSelectedLocked();
        // From last second 100 to second 120 the loop starts at 113 and sends 113 to 120; the
        // older ones are skipped.
        for (std::int64_t s = std::max(m_lastSecond + 1, second - MostBursts + 1); s <= second;
             ++s) {
            // Seconds spent in reset are lost, not postponed, since m_lastSecond still moves on
            // below.
            if (InResetLocked())
                break;
            std::string bytes;
            if (ieee) {
                if (F::Enable.Get(m_remote[ControlAddress]) != 0)
                    bytes = RmcSentence(s);
            } else {
                const std::string burst = MelkGpsModel::Burst(m_config.nmea, s);
                // Splits after the first line, which the ZDA switch governs; the GGA switch
                // governs the rest. With no newline, npos + 1 wraps to 0 and the whole burst
                // counts as the rest.
                const std::size_t split = burst.find('\n') + 1;
                if (m_zda)
                    bytes += burst.substr(0, split);
                if (m_gga)
                    bytes += burst.substr(split);
            }
            m_uarts.Uart(0).Receive(bytes);
        }
        m_lastSecond = second;
    }
    // Read again, because the sentences just delivered may have changed the count.
    const std::uint32_t control = m_uarts.Uart(0).Read(U::Control);
    if (U::RxCount.Get(control) == 0) {
        m_interruptPosted = false;
        return false;
    }
    const bool enabled =
        BoardWord(*m_board, SimulatedBoard::First, H::InterruptEnable) == H::InterruptOn;
    if (!enabled || m_interruptPosted)
        return false;
    // One interrupt covers everything received until the count is seen at 0. The flag is not set
    // while interrupts are disabled, so bytes still waiting raise one at the first advance after
    // enabling.
    m_interruptPosted = true;
    ++m_interrupts;
    return true;
}

// Called without m_lock, so an interrupt handler that accesses these registers does not find it
// held. `due` is true only when a board is attached, which makes the pointer valid here.
void HarloTimeModulesModel::PostDue(bool due)
{
    if (due)
        m_board->PostInterrupt(InterruptWord);
}

void HarloTimeModulesModel::Tick()
{
    bool due;
    {
        std::lock_guard hold(m_lock);
        due = AdvanceLocked();
    }
    PostDue(due);
}

std::uint32_t HarloTimeModulesModel::Read(std::uint32_t index)
{
    std::uint32_t value = 0;
    bool due;
    {
        std::lock_guard hold(m_lock);
        // Advances before picking the value, so the read already shows bytes that have fallen due.
        due = AdvanceLocked();
        if (index == L::Status) {
            // The fix flag is worked out here and replaces the stored bit. It needs the module out
            // of reset and selected as the source.
            const bool fix = m_csacFix && !InResetLocked() && m_board && !IeeeSelectedLocked();
            value = (m_status & ~(1u << L::StatusFlag1Bit)) | (fix ? 1u << L::StatusFlag1Bit : 0);
        } else if (index == L::Pulse) {
            value = m_pulse;
        } else {
            value = m_uarts.Read(index);
        }
    }
    PostDue(due);
    return value;
}

void HarloTimeModulesModel::Write(std::uint32_t index, std::uint32_t value)
{
    bool due;
    {
        std::lock_guard hold(m_lock);
        if (index == L::Status) {
            const bool wasReleased = Bit(m_status, L::ResetLineBit);
            m_status = value;
            // The line is active low: a clear bit holds the modules in reset.
            m_inReset = !Bit(value, L::ResetLineBit);
            // Acts only on the step into reset, so writing a clear bit twice counts one reset.
            if (wasReleased && m_inReset) {
                // A module held in reset forgets its set-up and what it had not sent.
                ++m_moduleResets;
                m_zda = m_gga = false;
                m_line.clear();
                m_request.clear();
            }
        } else if (index == L::Pulse) {
            // Counts the 0-to-1 step only; the bit has to be cleared before another pulse counts.
            if (!Bit(m_pulse, L::PulseBit) && Bit(value, L::PulseBit))
                ++m_armPulses;
            m_pulse = value;
        } else {
            m_uarts.Write(index, value);
            // The UART has taken the byte by now; a module in reset just never sees it.
            if (index == L::Uart0 + U::Transmit && !InResetLocked())
                Receive(static_cast<std::uint8_t>(U::TxData.Get(value)));
        }
        // Advances after the store, so a new setting already applies to this catch-up.
        due = AdvanceLocked();
    }
    PostDue(due);
}

void HarloTimeModulesModel::Receive(std::uint8_t byte)
{
    if (IeeeSelectedLocked()) {
        LinkByte(byte);
        return;
    }
    // Bytes past the limit are dropped, but a newline still ends the line even when it no longer
    // fits.
    if (m_line.size() < MostLineBytes)
        m_line.push_back(static_cast<char>(byte));
    if (byte == '\n') {
        CsacCommand(m_line);
        m_line.clear();
    }
}

void HarloTimeModulesModel::CsacCommand(const std::string& line)
{
    // Recorded with its line ending and before matching, so unknown commands are listed too.
    m_commands.push_back(line);
    const std::string command = Trimmed(line);
    if (command == "GPS:GPZDA 1")
        m_zda = true;
    else if (command == "GPS:GPZDA 0")
        m_zda = false;
    else if (command == "GPS:GPGGA 1")
        m_gga = true;
    else if (command == "GPS:GPGGA 0")
        m_gga = false;
}

// Collects a request byte by byte: the low address byte, then the high one carrying the read flag,
// then for a write four value bytes. A read is answered as soon as its own length is reached,
// while a write keeps collecting.
void HarloTimeModulesModel::LinkByte(std::uint8_t byte)
{
    m_request.push_back(byte);
    if (m_request.size() < S::ReadRequestBytes)
        return;
    const bool read = (m_request[1] & S::ReadFlag) != 0;
    // The flag is removed from the high byte before it joins the address: were the flag 0x80,
    // bytes 0x34 0x81 would address 0x0134.
    const std::uint32_t address =
        (std::uint32_t(m_request[1] & ~S::ReadFlag & 0xFF) << 8) | m_request[0];
    if (read) {
        const std::uint32_t value = RemoteReadLocked(address);
        // Recorded before a fault is applied, so a request whose reply is lost still shows up.
        m_requests.push_back({true, address, value});
        // Zero-filled except for the value, which goes least significant byte first: 0x01020304 is
        // sent as 04 03 02 01.
        std::string reply(S::ReplyBytes, '\0');
        for (std::uint32_t i = 0; i < 4; ++i)
            reply[S::ReplyValueByte + i] = static_cast<char>(value >> (8 * i));
        // The rest of a late reply is on the line by the time another reply follows it.
        m_uarts.Uart(1).Receive(std::exchange(m_lateBytes, {}));
        // Short sends the first half only, Late holds the second half back until LateReplyNs has
        // passed, and other faults send nothing.
        const BusFault fault = m_linkFaults.NextRead();
        const std::size_t half = S::ReplyBytes / 2;
        if (fault == BusFault::Short) {
            reply.resize(half);
        } else if (fault == BusFault::Late) {
            m_lateBytes = reply.substr(half);
            m_lateDue = Now() + LateReplyNs;
            reply.resize(half);
        } else if (fault != BusFault::None) {
            reply.clear();
        }
        m_uarts.Uart(1).Receive(reply);
        m_request.clear();
        return;
    }
    if (m_request.size() < S::WriteRequestBytes)
        return;
    std::uint32_t value = 0;
    // Starts from the last byte because the value arrives least significant first.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | m_request[2 + static_cast<std::size_t>(i)];
    m_requests.push_back({false, address, value});
    RemoteWriteLocked(address, value);
    m_request.clear();
}

// Start second in nanoseconds plus the time elapsed since construction. The caller holds m_lock.
std::uint64_t HarloTimeModulesModel::ModuleTimeLocked() const
{
    return static_cast<std::uint64_t>(m_startUtc) * NsPerSecond +
           static_cast<std::uint64_t>(std::max<std::int64_t>(0, Now() - m_t0));
}

std::uint64_t HarloTimeModulesModel::ModuleTimeNs() const
{
    std::lock_guard hold(m_lock);
    return ModuleTimeLocked();
}

std::uint32_t HarloTimeModulesModel::RemoteReadLocked(std::uint32_t address)
{
    // Sampled on each read and not latched, so the low and high halves come from different
    // moments. The low half wraps about every 4.29 s.
    const std::uint64_t ns = ModuleTimeLocked();
    switch (address) {
    case ControlAddress: {
        // The lock bit comes from the model's state, whatever was written to it.
        const std::uint32_t word = m_remote[ControlAddress] & ~F::PllLocked.Mask();
        return word | F::PllLocked.Put(PllLockedLocked() ? 1 : 0);
    }
    case ValueLowAddress:
        return static_cast<std::uint32_t>(ns);
    case ValueHighAddress:
        return static_cast<std::uint32_t>(ns >> 32);
    default: {
        const auto it = m_remote.find(address);
        return it == m_remote.end() ? 0 : it->second;
    }
    }
}

void HarloTimeModulesModel::RemoteWriteLocked(std::uint32_t address, std::uint32_t value)
{
    // Has to run before the store below, which overwrites the old value the step is measured from.
    if (address == ControlAddress && F::PllReset.Get(m_remote[ControlAddress]) == 0 &&
        F::PllReset.Get(value) != 0)
        m_pllResetSeen = true;
    m_remote[address] = value;
}

std::vector<std::string> HarloTimeModulesModel::CsacCommands() const
{
    std::lock_guard hold(m_lock);
    return m_commands;
}

bool HarloTimeModulesModel::CsacStreaming() const
{
    std::lock_guard hold(m_lock);
    return !InResetLocked() && (m_zda || m_gga);
}

std::vector<HarloTimeModulesModel::LinkRequest> HarloTimeModulesModel::LinkRequests() const
{
    std::lock_guard hold(m_lock);
    return m_requests;
}

// Gives the stored word, so the lock bit and the time values do not appear as a read over the link
// would show them.
std::uint32_t HarloTimeModulesModel::RemoteRegister(std::uint32_t address) const
{
    std::lock_guard hold(m_lock);
    const auto it = m_remote.find(address);
    return it == m_remote.end() ? 0 : it->second;
}

// Bypasses RemoteWriteLocked(), so setting the PLL reset bit here does not count as a reset.
void HarloTimeModulesModel::SetRemoteRegister(std::uint32_t address, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    m_remote[address] = value;
}

int HarloTimeModulesModel::ModuleResets() const
{
    std::lock_guard hold(m_lock);
    return m_moduleResets;
}

int HarloTimeModulesModel::ArmPulses() const
{
    std::lock_guard hold(m_lock);
    return m_armPulses;
}

int HarloTimeModulesModel::InterruptsPosted() const
{
    std::lock_guard hold(m_lock);
    return m_interrupts;
}

void HarloTimeModulesModel::SetCsacFix(bool on)
{
    std::lock_guard hold(m_lock);
    m_csacFix = on;
}

void HarloTimeModulesModel::SetIeeeLock(Lock lock)
{
    std::lock_guard hold(m_lock);
    m_ieeeLock = lock;
    // With AfterReset, a PLL reset seen earlier no longer counts; a new one is needed to lock.
    m_pllResetSeen = false;
}

} // namespace Sim

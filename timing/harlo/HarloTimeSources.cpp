/*
 * Reaches the time modules behind the carrier's GPS UART, both as a byte stream and as registers.
 * A register access passes from FennikIeee1588, which keeps a local copy of the words, to
 * HarloSerLink, which packs it into a short byte frame and checks the reply. Failed reads travel
 * back as false or nullopt, so control bits are not changed on stale data. The plug-ins carry
 * single bytes over UART 0 and restart their module with a reset pulse followed by its set-up.
 */
#include "timing/harlo/HarloTimeSources.h"

#include "support/OsHelpers.h"
#include "support/OstrelException.h"
#include "support/StringUtils.h"
#include "timing/SplitCounter.h"
#include "timing/k7/K7GpsUart.h"
#include "timing/k7/K7Uart.h"

#include <algorithm>
#include <string>

namespace Corvane {

namespace {

using L = HarloSerLinkLayout;
using F = FennikIeee1588Layout;

// The explicit length keeps zero bytes, which are common in addresses and values, from ending the
// string early.
std::string Bytes(const std::uint8_t* data, std::size_t count)
{
    return std::string(reinterpret_cast<const char*>(data), count);
}

// Low byte first: 0x11223344 is stored as 44 33 22 11.
void PutValue(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

// --- serial register link ---

HarloSerLink::HarloSerLink(IMulticharUart& requests, IMulticharUart& replies)
    : m_requests(&requests), m_replies(&replies)
{
    m_log.SetPrefix("HarloSerLink");
}

// After a failure the value comes from m_reply, which TryRead has left holding just the bytes that
// arrived, or zeros after a surplus. A four-byte reply ending in 34 12 therefore reads as 0x1234.
std::uint32_t HarloSerLink::Read(int address)
{
    std::uint32_t value = 0;
    if (!TryRead(address, value))
        value = ReplyValue();
    return value;
}

bool HarloSerLink::TryRead(int address, std::uint32_t& value)
{
    const auto a = static_cast<std::uint32_t>(address);
    // Bytes already waiting answer no request of this read.
    if (const std::size_t stale = Discard(); stale > 0)
        m_log.Log(std::to_string(stale) + " stale reply bytes discarded before the read of 0x" +
                  Hex(a));
    // The address has 15 bits, since the top bit of the second byte marks a read. Address 0x901
    // goes out as 01 89 here and as 01 09 in Write.
    m_readRequest[0] = static_cast<std::uint8_t>(a);
    m_readRequest[1] = static_cast<std::uint8_t>((a >> 8) | L::ReadFlag);
    m_requests->Write(Bytes(m_readRequest.data(), m_readRequest.size()));

    std::string reply;
    (void)m_replies->Read(reply, L::ReplyBytes);
    // A short reply leaves the missing bytes 0, never those of an earlier reply.
    m_reply.fill(0);
    std::copy_n(reply.begin(), std::min<std::size_t>(reply.size(), m_reply.size()),
                m_reply.begin());
    if (reply.size() < L::ReplyBytes) {
        m_log.Log("read of 0x" + Hex(a) + " failed: " + std::to_string(reply.size()) + " of " +
                  std::to_string(L::ReplyBytes) + " reply bytes");
        Resync();
        return false;
    }
    // This sees the surplus that has arrived by now; later bytes fall to the Discard at the start
    // of the next read.
    if (const std::uint32_t more = m_replies->RxCount(); more > 0) {
        // The six bytes may begin with the rest of an earlier reply.
        m_reply.fill(0);
        m_log.Log("read of 0x" + Hex(a) + " failed: " + std::to_string(more) +
                  " bytes beyond the reply");
        Resync();
        return false;
    }
    value = ReplyValue();
    return true;
}

// Takes the count once, so bytes arriving during the call may stay behind. Resync calls it
// repeatedly for that reason.
std::size_t HarloSerLink::Discard()
{
    std::string bytes;
    (void)m_replies->Read(bytes, m_replies->RxCount());
    return bytes.size();
}

void HarloSerLink::Resync()
{
    int quiet = 0;
    // Any byte sets the quiet count back to 0, so ten empty polls in a row are needed. A silent
    // line ends the loop after about 10 ms, and a busy one after 100 polls.
    for (int poll = 0; poll < L::ResyncPolls && quiet < L::QuietPolls; ++poll) {
        quiet = Discard() > 0 ? 0 : quiet + 1;
        SleepMs(L::QuietPollMs);
    }
    if (quiet < L::QuietPolls)
        m_log.Log("the reply line did not go quiet within " +
                  std::to_string(L::ResyncPolls * L::QuietPollMs) + " ms");
}

// Works down from byte 5 to byte 2, so that 78 56 34 12 in bytes 2 to 5 gives 0x12345678.
std::uint32_t HarloSerLink::ReplyValue() const
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | m_reply[L::ReplyValueByte + static_cast<std::size_t>(i)];
    return value;
}

// No reply is awaited, so a caller that must know whether the value arrived has to read it back.
void HarloSerLink::Write(int address, std::uint32_t value)
{
    const auto a = static_cast<std::uint32_t>(address);
    m_writeRequest[0] = static_cast<std::uint8_t>(a);
    m_writeRequest[1] = static_cast<std::uint8_t>((a >> 8) & ~std::uint32_t(L::ReadFlag));
    PutValue(&m_writeRequest[2], value);
    m_requests->Write(Bytes(m_writeRequest.data(), m_writeRequest.size()));
}

void HarloSerLink::SetBaudRate(std::uint32_t rate)
{
    m_requests->SetBaudRate(rate);
    m_replies->SetBaudRate(rate);
}

// --- IEEE-1588 part ---

namespace {

// The record itself; throws when a register would lie outside the cache.
const FennikIeee1588::Record& CheckedRecord(const FennikIeee1588::Record& record)
{
    // The indexes are later used on the cache without a further check in CachedControl, so a bad
    // record has to stop construction here. The base address is not checked.
    for (std::uint32_t index :
         {record.control, record.valueLow, record.valueHigh, record.data, record.i2c})
        if (index >= F::CacheWords)
            throw OstrelException("FennikIeee1588: register index " + std::to_string(index) +
                                  " lies beyond the " + std::to_string(F::CacheWords) +
                                  "-word cache");
    return record;
}

} // namespace

// Members are initialised in declaration order: the record is checked first, and the cache exists
// before the address space and the registers that refer to it. Keep that order in the class.
FennikIeee1588::FennikIeee1588(HarloSerLink& link, const Record& record)
    : m_link(&link), m_record(CheckedRecord(record)), m_space(m_cache.data()),
      m_control(m_space, record.control), m_valueLow(m_space, record.valueLow),
      m_valueHigh(m_space, record.valueHigh), m_data(m_space, record.data),
      m_i2c(m_space, record.i2c)
{
    m_log.SetPrefix("FennikIeee1588");
}

int FennikIeee1588::RemoteAddress(const ReadOnlyRegister& reg) const
{
    return static_cast<int>(m_record.base + reg.Index());
}

// An index outside the cache gives false without link traffic. TryRead writes straight into the
// cache word, and does so after a complete reply.
bool FennikIeee1588::FetchRegister(const ReadOnlyRegister& reg)
{
    return reg.Index() < m_cache.size() &&
           m_link->TryRead(RemoteAddress(reg), m_cache[reg.Index()]);
}

void FennikIeee1588::PushRegister(const ReadOnlyRegister& reg)
{
    if (reg.Index() < m_cache.size())
        m_link->Write(RemoteAddress(reg), m_cache[reg.Index()]);
}

std::optional<std::uint64_t> FennikIeee1588::ReadValue64()
{
    // These readers go to the link directly instead of through FetchRegister, so a failure halfway
    // leaves both cached time words as they were.
    const auto word = [this](const ReadOnlyRegister& reg) {
        return [this, address = RemoteAddress(reg)]() -> std::optional<std::uint32_t> {
            std::uint32_t value = 0;
            if (!m_link->TryRead(address, value))
                return std::nullopt;
            return value;
        };
    };
    const auto time = ReadSplitCounter(word(m_valueHigh), word(m_valueLow));
    if (!time) {
        m_log.Log("time value not read");
        return std::nullopt;
    }
    // Updates the local copy with the matched pair; nothing is sent to the module.
    m_valueHigh.Write(static_cast<std::uint32_t>(*time >> 32));
    m_valueLow.Write(static_cast<std::uint32_t>(*time));
    return time;
}

bool FennikIeee1588::FetchControl(const char* purpose)
{
    if (FetchRegister(m_control))
        return true;
    m_log.Log(std::string("control register not read, ") + purpose);
    return false;
}

// Keeps "bit clear" apart from "not read". The status methods fold both into false, but
// InitIeee1588 needs the difference: it resets the PLL on a clear lock bit and gives up on a
// failed read.
std::optional<bool> FennikIeee1588::FetchControlBit(BitField bit, const char* purpose)
{
    if (!FetchControl(purpose))
        return std::nullopt;
    return bit.Get(m_control.Read()) != 0;
}

bool FennikIeee1588::IsPllLocked()
{
    return FetchControlBit(F::PllLocked).value_or(false);
}

bool FennikIeee1588::StatusBit12()
{
    return FetchControlBit(F::Status12).value_or(false);
}

bool FennikIeee1588::StatusBit13()
{
    return FetchControlBit(F::Status13).value_or(false);
}

bool FennikIeee1588::StatusBit14()
{
    return FetchControlBit(F::Status14).value_or(false);
}

// The fresh fetch preserves the other control bits, as the whole word is written back.
bool FennikIeee1588::SetEnabled(bool on)
{
    if (!FetchControl("enable not written"))
        return false;
    m_control.SetBit(F::Enable.shift, on);
    PushRegister(m_control);
    return true;
}

bool FennikIeee1588::PulsePllReset()
{
    if (!FetchControl("PLL reset not written"))
        return false;
    // The leading low level ensures a rising edge even if the bit was already set. All three
    // writes build on the one fetch above, so the remaining bits stay equal throughout the pulse.
    for (bool level : {false, true, false}) {
        m_control.SetBit(F::PllReset.shift, level);
        PushRegister(m_control);
    }
    return true;
}

// The baud rate comes first because every later step uses the link. A PLL that reads unlocked gets
// one reset and one more look; if it is still unlocked, the enable bit is not written.
void FennikIeee1588::InitIeee1588()
{
    // Each way out after a failed read has said so once, in the fetch's own line.
    const char* const notEnabled = "IEEE-1588 not enabled";
    m_log.Log("FennikIeee1588::InitIeee1588()");
    m_link->SetBaudRate(HarloCsacLayout::Baud);
    // This address is absolute, not relative to the record's base, and has no cache word, so the
    // write bypasses PushRegister.
    m_link->Write(F::ResetAddress, 1);
    SleepMs(F::ResetStepMs);
    m_link->Write(F::ResetAddress, 0);
    SleepMs(F::ResetStepMs);
    auto locked = FetchControlBit(F::PllLocked, notEnabled);
    if (!locked)
        return;
    if (!*locked) {
        m_log.Log("...PLL not locked, reset");
        if (!PulsePllReset())
            return;
        // The lock bit is read again after this pause, which gives the PLL time to settle.
        SleepMs(F::RelockMs);
        locked = FetchControlBit(F::PllLocked, notEnabled);
        if (!locked)
            return;
        if (!*locked) {
            m_log.Log("ERROR: PLL still not locked");
            return;
        }
    }
    if (SetEnabled(true))
        m_log.Log("IEEE Enabled...");
}

// --- plug-ins ---

namespace {

void SendByte(HarloGpsUart& uart, char c)
{
    K7UartPart& port = uart.Uart(0);
    (void)port.WaitTxReady();
    port.WriteChar(static_cast<std::uint8_t>(c));
}

char TakeByte(HarloGpsUart& uart)
{
    K7UartPart& port = uart.Uart(0);
    (void)port.WaitRxReady();
    return static_cast<char>(port.ReadChar());
}

} // namespace

void HarloUartPlugin::ArmTrigger()
{
    m_uart->PulseControl();
}

int HarloUartPlugin::ReceiveCount()
{
    return static_cast<int>(m_uart->UartFifoDepth());
}

void HarloUartPlugin::TransmitByte(char c)
{
    SendByte(*m_uart, c);
}

char HarloUartPlugin::ReceiveByte()
{
    return TakeByte(*m_uart);
}

void HarloUartPlugin::EnableReceiver(bool on)
{
    m_uart->EnableGps(on);
}

bool HarloUartPlugin::ReceiverEnabled()
{
    return m_uart->GpsEnabled();
}

// The commands are sent in table order once the reset pulse is done, and their answers are not
// read here.
void HarloCsacPlugin::Restart()
{
    m_uart->PulseResetLine();
    for (const char* command : HarloCsacLayout::Commands)
        m_uart->Uart(0).Write(command);
}

// The caller's own fix is ignored in favour of the hardware flag.
bool HarloCsacPlugin::StatusFlag(bool)
{
    return m_uart->StatusFlag1();
}

// The pulse has to precede the register set-up, which it could otherwise undo. InitIeee1588
// returns nothing, so its outcome shows in the log.
void HarloIeee1588Plugin::Restart()
{
    m_uart->PulseResetLine();
    m_part->InitIeee1588();
}

} // namespace Corvane

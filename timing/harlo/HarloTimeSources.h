#pragma once

#include "device/AddressingSpace.h"
#include "device/Register.h"
#include "support/TraceLog.h"
#include "timing/gps/GpsPluginSocket.h"
#include "timing/harlo/HarloLayout.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Corvane {

class HarloGpsUart;
class IMulticharUart;

// The serial register link to the IEEE-1588 module: requests go out on one UART, replies come
// back on the other. The link has no time-out of its own; the UARTs' ready waits bound each
// byte, and a reply that does not arrive in full reads as 0 in the bytes that are missing.
// A reply carries no address, so a read takes only a reply that answers it: bytes waiting
// before its request are discarded, a reply followed by more bytes is refused, and after a
// failed read the link discards what comes until the reply line is quiet.
class HarloSerLink
{
public:
    using Layout = HarloSerLinkLayout;

    HarloSerLink(IMulticharUart& requests, IMulticharUart& replies);
    HarloSerLink(const HarloSerLink&) = delete;
    HarloSerLink& operator=(const HarloSerLink&) = delete;

    // A short reply reads 0 in its missing bytes, a refused one 0 (see TryRead).
    std::uint32_t Read(int address);
    // false, with one line, when the reply did not come whole or more bytes followed it;
    // `value` is then left as it was.
    [[nodiscard]] bool TryRead(int address, std::uint32_t& value);
    void Write(int address, std::uint32_t value);
    // Both UARTs.
    void SetBaudRate(std::uint32_t rate);

    TraceLog& Log() { return m_log; }

private:
    // The value bytes of the last reply, least significant first.
    std::uint32_t ReplyValue() const;
    // Takes the bytes waiting on the reply UART; how many.
    std::size_t Discard();
    // Discards until the reply line has been quiet for one byte wait, or gives up (with a line)
    // after a bounded number of polls.
    void Resync();

    IMulticharUart* m_requests;
    IMulticharUart* m_replies;
    TraceLog m_log{true, 5};
    std::array<std::uint8_t, Layout::ReplyBytes> m_reply{};
    std::array<std::uint8_t, Layout::ReadRequestBytes> m_readRequest{};
    std::array<std::uint8_t, Layout::WriteRequestBytes> m_writeRequest{};
};

// The IEEE-1588 module's registers behind the serial link. Each register's storage is a word of
// a local cache; FetchRegister and PushRegister move a word between the cache and the module. A
// fetch whose reply did not come leaves the cache word as it was, and the control word's bits are
// changed only in a word just fetched.
class FennikIeee1588
{
public:
    using Layout = FennikIeee1588Layout;
    using Record = Layout::Record;

    class ControlRegister : public Register
    {
    public:
        using Register::Register;
    };
    class I2CRegister : public Register
    {
    public:
        using Register::Register;
    };

    // Throws OstrelException when a register index of `record` lies outside the cache.
    FennikIeee1588(HarloSerLink& link, const Record& record = Layout::Harlo);
    virtual ~FennikIeee1588() = default;
    FennikIeee1588(const FennikIeee1588&) = delete;
    FennikIeee1588& operator=(const FennikIeee1588&) = delete;

    // Resets the module's logic and its PLL; enables the part once the PLL is locked. A read
    // that fails ends it with one line, the part left disabled.
    void InitIeee1588();
    // false when the module did not answer.
    [[nodiscard]] bool FetchRegister(const ReadOnlyRegister& reg);
    void PushRegister(const ReadOnlyRegister& reg);
    // High word, low word, high word again (and the low word again when the high word moved
    // on between them), so both words are of one moment; nullopt when a read failed.
    std::optional<std::uint64_t> ReadValue64();
    // false as well when the control word could not be read.
    bool IsPllLocked();
    bool StatusBit12();
    bool StatusBit13();
    bool StatusBit14();
    // Both read the control word first; nothing is written when that read fails (false).
    bool SetEnabled(bool on);
    bool PulsePllReset();

    // The cached control word (no link traffic).
    std::uint32_t CachedControl() const { return m_cache[m_record.control]; }
    HarloSerLink& Link() { return *m_link; }
    TraceLog& Log() { return m_log; }

private:
    // nullopt, with a line naming `purpose`, when the control word could not be read.
    std::optional<bool> FetchControlBit(BitField bit, const char* purpose = "status unknown");
    bool FetchControl(const char* purpose);
    int RemoteAddress(const ReadOnlyRegister& reg) const;

    HarloSerLink* m_link;
    Record m_record;
    std::array<std::uint32_t, Layout::CacheWords> m_cache{};
    AddressingSpace m_space;
    ControlRegister m_control;
    Register m_valueLow;
    Register m_valueHigh;
    Register m_data;
    I2CRegister m_i2c;
    TraceLog m_log{true, 5};
};

// What both time modules behind the GPS UART share: byte traffic on UART 0, the receiver's
// enable and the trigger arm pulse through the GPS UART.
class HarloUartPlugin : public IGps_Plugin
{
public:
    void OnStart() override {}
    void OnMessages(std::vector<GpsMessage>&) override {}
    void ArmTrigger() override;
    bool IsPresent(bool own) override { return own; }
    int ReceiveCount() override;
    void TransmitByte(char c) override;
    char ReceiveByte() override;
    void SetUartMode(int) override {}
    int UartMode() override { return 0; }
    void EnableReceiver(bool on) override;
    bool ReceiverEnabled() override;
    void CommandUartMode(int) override {}

protected:
    explicit HarloUartPlugin(HarloGpsUart& uart) : m_uart(&uart) {}

    HarloGpsUart* m_uart;
};

// The CSAC module behind the GPS UART: NMEA on UART 0, set up by three commands after its
// reset pulse; its fix is status bit 5 of the GPS UART.
class HarloCsacPlugin final : public HarloUartPlugin
{
public:
    explicit HarloCsacPlugin(HarloGpsUart& uart) : HarloUartPlugin(uart) {}

    void Restart() override;
    bool StatusFlag(bool ownFix) override;
};

// The IEEE-1588 module behind the GPS UART: RMC on UART 0, its registers over the serial link;
// it always reports a fix.
class HarloIeee1588Plugin final : public HarloUartPlugin
{
public:
    HarloIeee1588Plugin(HarloGpsUart& uart, FennikIeee1588& part)
        : HarloUartPlugin(uart), m_part(&part)
    {
    }

    void Restart() override;
    bool StatusFlag(bool ownFix) override { return ownFix; }

private:
    FennikIeee1588* m_part;
};

} // namespace Corvane

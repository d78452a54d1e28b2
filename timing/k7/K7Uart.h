#pragma once

#include "board/map/SubDevice.h"
#include "device/BitManipulator.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "support/TraceLog.h"
#include "timing/k7/K7UartLayout.h"

#include <array>
#include <cstdint>
#include <string>

namespace Corvane {

// A byte-serial port with a transmit FIFO. A read that gets no byte within its wait reports
// failure: the single-byte read gives 0, the string reads stop and return false.
class IMulticharUart
{
public:
    virtual ~IMulticharUart() = default;
    virtual void SetBaudRate(std::uint32_t rate) = 0;
    virtual std::int64_t BaudRate() = 0;
    virtual void WriteChar(std::uint8_t c) = 0;
    virtual std::uint8_t ReadChar() = 0;
    virtual void Write(const std::string& bytes) = 0;
    [[nodiscard]] virtual bool ReadAll(std::string& out) = 0;
    [[nodiscard]] virtual bool Read(std::string& out, std::uint32_t count) = 0;
    virtual bool RxFlag() = 0;
    virtual void RewriteRx() = 0;
    // Bytes received and not yet read.
    virtual std::uint32_t RxCount() = 0;
};

// One UART of the Kintex-7 logic. Ready waits poll ten times 1 ms apart. A write that finds the
// FIFO still full after the wait drops what is left (the single byte, or the rest of a burst;
// logged) instead of overrunning it; a receive time-out is logged and the byte is not taken.
class K7UartPart final : public IMulticharUart
{
public:
    using Layout = K7UartLayout;
    struct Record
    {
        std::uint32_t control;
        std::uint32_t transmit;
        std::uint32_t receive;
    };
    // The record of a UART whose three words start at `first`.
    static constexpr Record At(std::uint32_t first)
    {
        return {first + Layout::Control, first + Layout::Transmit, first + Layout::Receive};
    }

    K7UartPart(IAddressingSpace& space, const Record& record);
    K7UartPart(const K7UartPart&) = delete;
    K7UartPart& operator=(const K7UartPart&) = delete;

    // A rate beyond the increment field's range takes the nearest end, with a log line.
    void SetBaudRate(std::uint32_t rate) override;
    std::int64_t BaudRate() override;
    void WriteChar(std::uint8_t c) override;
    // The next received byte, 0 when none arrives within the wait.
    std::uint8_t ReadChar() override;
    // The next received byte; false (and `c` 0) when none arrives within the wait.
    [[nodiscard]] bool TryReadChar(std::uint8_t& c);
    void Write(const std::string& bytes) override;
    [[nodiscard]] bool ReadAll(std::string& out) override;
    [[nodiscard]] bool Read(std::string& out, std::uint32_t count) override;
    bool RxFlag() override { return m_receive.TestBit(Layout::RxFlagBit); }
    void RewriteRx() override { m_receive.Write(m_receive.Read()); }

    // False after the tenth failed poll (logged).
    bool WaitTxReady();
    bool WaitRxReady();
    std::uint32_t RxCount() override { return m_rxCount.Read(); }
    // The baud increment field itself.
    void SetBaudIncrement(std::uint32_t value) { m_baud.Write(value); }
    std::uint32_t BaudIncrement() { return m_baud.Read(); }
    TraceLog& Log() { return m_log; }

    // The increment for `rate`, within the field's range.
    static std::uint32_t IncrementOf(std::uint32_t rate);
    static std::int64_t RateOf(std::uint32_t increment);

private:
    Register m_control;
    Register m_transmit;
    Register m_receive;
    RegisterBitGroup m_baud;
    RegisterBitGroup m_rxCount;
    RegisterBitGroup m_txData;
    RegisterBitGroup m_rxData;
    TraceLog m_log{true, 5};
};

// The digital-I/O port of a Kintex-7 part.
class K7DioPortIntf
{
public:
    virtual ~K7DioPortIntf() = default;
    virtual IBitManipulator& DataPort() = 0;
    virtual void SetDirection(std::uint32_t value) = 0;
    virtual std::uint32_t Direction() = 0;
    virtual void SetDirectionBit(int bit, bool on) = 0;
    virtual bool DirectionBit(int bit) = 0;
};

// Two UARTs, their mode bits and a digital-I/O port.
class K7DualUart final : public ITarvoSubDevice, public K7DioPortIntf
{
public:
    using Layout = K7DualUartLayout;
    using Record = std::array<std::uint32_t, Layout::Words>;
    static constexpr Record DefaultRecord{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

    K7DualUart(IRequires_Nothing& requirements, IAddressingSpace& space,
               const Record& record = DefaultRecord);

    // When enabled: 9600 baud on both UARTs, then mode 3.
    void Reset() override;
    void Configure() override {}
    // When enabled: 1 sets bit 0, 2 bit 1, 3 both, anything else clears both; bit 0 first.
    void SetMode(int kind);

    IBitManipulator& DataPort() override { return m_dataBits; }
    void SetDirection(std::uint32_t value) override { m_direction.Write(value); }
    std::uint32_t Direction() override { return m_direction.Read(); }
    void SetDirectionBit(int bit, bool on) override { m_direction.SetBit(bit, on); }
    bool DirectionBit(int bit) override { return m_direction.TestBit(bit); }

    K7UartPart& Uart(int i) { return i == 0 ? m_uart0 : m_uart1; }

private:
    [[maybe_unused]] IRequires_Nothing* m_requirements;
    K7UartPart m_uart0;
    K7UartPart m_uart1;
    Register m_mode;
    Register m_spare;
    Register m_data;
    RegisterBitManipulator m_dataBits{m_data};
    Register m_direction;
};

} // namespace Corvane

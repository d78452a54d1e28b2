#pragma once

#include "support/StopWatch.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <span>

namespace Corvane {

// Register transfers to one I2C slave, whatever bus carries them.
class IRequires_I2C_RegIo
{
public:
    // A write whose acknowledge was missing is logged and goes no further (see TryWrite).
    virtual void Write(std::uint32_t reg, std::uint8_t value) = 0;
    // false, with a trace line, when an acknowledge was missing or the transfer did not end in
    // time: the chip may not hold the value.
    [[nodiscard]] virtual bool TryWrite(std::uint32_t reg, std::uint8_t value) = 0;
    // A read that was not acknowledged throughout gives whatever the released line reads.
    virtual std::uint8_t Read(std::uint32_t reg) = 0;
    // false when an acknowledge was missing or the transfer timed out; `value` is then left
    // as it was.
    [[nodiscard]] virtual bool TryRead(std::uint32_t reg, std::uint8_t& value) = 0;
    virtual void SetAddressByte(int addressByte) = 0;
    virtual ~IRequires_I2C_RegIo() = default;
};

class ISuppliesI2CDeviceRequirements : public IRequires_I2C_RegIo
{
};

// The two pins of a bit-banged bus over an owner's register bits. 1 releases a line (pulled
// high), 0 drives it low; Scl and Sda read the lines.
class I2CDeviceIntf
{
public:
    virtual void SetScl(bool on) = 0;
    virtual bool Scl() = 0;
    virtual void SetSda(bool on) = 0;
    virtual bool Sda() = 0;
    virtual ~I2CDeviceIntf() = default;
};

// An I2C master that toggles two pins in software and talks to one slave address: register
// transfers for chips and 24Cxx transfers of 32-bit words for EEPROMs. Every delay is a busy
// wait of the time source in force. Missing acknowledges are reported through results only;
// operations that stop early on one leave the bus without a STOP.
class I2CDevice : public ISuppliesI2CDeviceRequirements
{
public:
    struct DeviceCodeTag
    {
    };

    // Clock stretching waits at most this long for SCL, then logs and goes on.
    static constexpr int ClockStretchLimitUs = 1000;

    I2CDevice(I2CDeviceIntf* pins, int addressByte, bool swap = false, bool lsbFirst = false);
    I2CDevice(I2CDeviceIntf* pins, DeviceCodeTag, int deviceCode, bool swap = false,
              bool lsbFirst = false);
    I2CDevice(const I2CDevice& other);
    // Copies address and flags; keeps this device's pins and page size.
    I2CDevice& operator=(const I2CDevice& other);
    ~I2CDevice() override;

    void Write(std::uint32_t reg, std::uint8_t value) override;
    [[nodiscard]] bool TryWrite(std::uint32_t reg, std::uint8_t value) override;
    std::uint8_t Read(std::uint32_t reg) override;
    [[nodiscard]] bool TryRead(std::uint32_t reg, std::uint8_t& value) override;
    void SetAddressByte(int addressByte) override;
    // Clocks out a register or memory address, MSB first; its acknowledge.
    virtual bool WriteAddress(std::uint32_t address);
    virtual void SplitAddress(std::uint32_t address, int& deviceCode, std::uint32_t& block,
                              std::uint32_t& low);

    int AddressByte() const { return m_addressByte; }
    int DeviceCode() const { return m_deviceCode; }
    void SetDeviceCode(int code);
    bool Swap() const { return m_swap; }
    void SetSwap(bool on) { m_swap = on; }
    bool LsbFirst() const { return m_lsbFirst; }
    void SetLsbFirst(bool on) { m_lsbFirst = on; }
    bool FinalNack() const { return m_finalNack; }
    void SetFinalNack(bool on) { m_finalNack = on; }
    bool ClockStretching() const { return m_clockStretching; }
    void SetClockStretching(bool on) { m_clockStretching = on; }
    int PageSize() const { return m_pageSize; }
    int PageWords() const { return m_pageSize / 4; }
    I2CDeviceIntf* Pins() const { return m_pins; }
    TraceLog& Log() { return m_log; }

    // Bus primitives.
    void HalfBitDelay();
    void Start();
    void Stop();
    void BeginFrame();
    void ClockPulse();
    void WriteBit(std::uint32_t value, int bit);
    bool ReadBit();
    bool ReadAck();
    void SendAck();
    void SendNack();
    void WaitClockStretch();
    void WaitClockStretchIf(bool wanted);
    void WriteByte(std::uint8_t value, bool lsbFirst);
    std::uint8_t ReadByte(bool lsbFirst);
    void WriteAddressByte(int addressByte, int rw);
    void SendControlByte(int code, std::uint32_t block, int rw);
    void WriteBitThenByte(int bit, std::uint8_t byte);
    // A 9-bit frame without START.
    void WriteBitAndByte(int bit, std::uint8_t byte);

    // Register transfers.
    [[nodiscard]] bool WriteRegister(std::uint32_t reg, std::uint8_t value);
    [[nodiscard]] bool WriteRegisterAt(int addressByte, std::uint32_t reg, std::uint8_t value);
    [[nodiscard]] bool WriteRegisters(std::uint32_t reg, std::span<const std::uint32_t> values);
    // The byte read, 0xFF (the released line) when an acknowledge was missing.
    std::uint8_t ReadRegister(std::uint32_t reg);
    // false, with a trace line, when the slave left its address, the register number or the
    // read phase unacknowledged; `value` is then left as it was.
    [[nodiscard]] bool TryReadRegister(std::uint32_t reg, std::uint8_t& value);
    std::uint8_t ReadRegisterAt(int addressByte, std::uint32_t reg);
    [[nodiscard]] bool ReadRegisters(std::uint32_t reg, std::span<std::uint32_t> values);

    // 24Cxx transfers; word addresses count 32-bit words.
    [[nodiscard]] bool SelectAddress(std::uint32_t address);
    [[nodiscard]] bool StartAndSelectAddress(std::uint32_t address);
    [[nodiscard]] bool SelectRead(std::uint32_t address);
    [[nodiscard]] bool PollAcknowledge(std::uint32_t address);
    // 0 when the EEPROM did not acknowledge (see TryReadEepromByte).
    std::uint8_t ReadEepromByte(std::uint32_t address);
    // false, with `value` left as it was, when the EEPROM did not acknowledge.
    [[nodiscard]] bool TryReadEepromByte(std::uint32_t address, std::uint8_t& value);
    std::uint8_t ReadEepromByteFrom(int code, std::uint32_t address);
    std::uint8_t ReadCurrentEepromByte(std::uint32_t address);
    void WriteEepromByte(std::uint32_t address, std::uint8_t byte);
    void WriteEepromByteTo(int code, std::uint32_t address, std::uint8_t byte);
    [[nodiscard]] bool WritePage(std::uint32_t wordAddress, std::span<const std::uint32_t> words);
    [[nodiscard]] bool WriteWords(std::uint32_t wordAddress, std::span<const std::uint32_t> words);
    // Writes PageWords() words; `words` must hold that many.
    [[nodiscard]] bool WriteFullPage(std::uint32_t wordAddress,
                                     std::span<const std::uint32_t> words);
    [[nodiscard]] bool ReadWords(std::uint32_t wordAddress, std::span<std::uint32_t> words);

protected:
    void SetPageSize(int bytes) { m_pageSize = bytes; }

private:
    void Stretch();
    void ReadScl() { (void)m_pins->Scl(); }

    int m_addressByte;
    int m_deviceCode;
    StopWatch m_stopWatch;
    bool m_swap;
    bool m_lsbFirst;
    bool m_finalNack = false;
    bool m_clockStretching = false;
    int m_pageSize = 16;
    I2CDeviceIntf* m_pins;
    TraceLog m_log{true, 5};
};

// The variant the board's sub-devices build.
class I2CDeviceN : public I2CDevice
{
public:
    using I2CDevice::I2CDevice;
    using I2CDevice::operator=;
};

// 16-bit register and memory addresses, 32-byte EEPROM pages, a final NACK on reads.
class I2CDevice16 : public I2CDeviceN
{
public:
    I2CDevice16(I2CDeviceIntf* pins, int addressByte, bool swap = false, bool lsbFirst = false);
    I2CDevice16(const I2CDevice16& other);
    I2CDevice16& operator=(const I2CDevice16& other) = default;

    bool WriteAddress(std::uint32_t address) override;
    void SplitAddress(std::uint32_t address, int& deviceCode, std::uint32_t& block,
                      std::uint32_t& low) override;
};

} // namespace Corvane

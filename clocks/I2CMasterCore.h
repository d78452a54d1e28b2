#pragma once

#include "clocks/I2CDevice.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <vector>

namespace Corvane {

// An I2C master core of the board logic (prescale, control, transmit/receive, command and
// status) giving register transfers to one slave address. Waits for a transfer are bounded
// polls of its in-progress bit; failures are logged, never thrown.
class I2C_MasterCore : public ISuppliesI2CDeviceRequirements
{
public:
    struct RegisterIndexes
    {
        std::uint32_t prescaleLow;
        std::uint32_t prescaleHigh;
        std::uint32_t control;
        std::uint32_t transmit;
        std::uint32_t command; // reads as status
    };

    enum ControlBits { CoreEnableBit = 7, InterruptEnableBit = 6 };
    enum StatusBits {
        NoAckBit = 7,
        BusyBit = 6,
        ArbitrationLostBit = 5,
        TransferInProgressBit = 1,
        InterruptFlagBit = 0,
    };
    enum Command : std::uint32_t {
        StartWrite = 0x90,
        WriteCode = 0x10,
        WriteStop = 0x50,
        ReadAckCode = 0x20,
        ReadNackStop = 0x68,
    };

    class PrescaleRegister : public Register
    {
    public:
        using Register::Register;
    };
    class ControlRegister : public Register
    {
    public:
        using Register::Register;
    };
    class StatusRegister : public ReadOnlyRegister
    {
    public:
        using ReadOnlyRegister::ReadOnlyRegister;
    };

    I2C_MasterCore(IAddressingSpace& space, const RegisterIndexes& indexes, int addressByte);
    ~I2C_MasterCore() override;

    void Write(std::uint32_t reg, std::uint8_t value) override;
    // false, with a trace line, when an acknowledge was missing or a transfer did not end in
    // time (whatever the no-ACK bit shows).
    [[nodiscard]] bool TryWrite(std::uint32_t reg, std::uint8_t value) override;
    // 0 when the read failed (see TryRead).
    std::uint8_t Read(std::uint32_t reg) override;
    // false, with a trace line, when an acknowledge was missing, no slave drove the byte or a
    // transfer did not end in time.
    [[nodiscard]] bool TryRead(std::uint32_t reg, std::uint8_t& value) override;
    void SetAddressByte(int addressByte) override { m_addressByte = addressByte; }
    virtual void Reset();

    // The prescale value has 16 bits.
    static constexpr double MaxPrescale = 0xFFFF;
    void SetI2CFrequency(double hz);
    void SetPrescale(std::uint32_t prescale);
    // At least one entry; an empty list sends nothing and fails.
    [[nodiscard]] bool MultiRegW(std::uint32_t reg, const std::vector<std::uint32_t>& bytes);
    // Reads bytes.size() bytes; on a missing acknowledge keeps the bytes read before it.
    [[nodiscard]] bool MultiRegR(std::uint32_t reg, std::vector<std::uint32_t>& bytes);
    void Enable(bool on);
    void SetCoreEnableBit(bool on);
    bool Acknowledged();
    void WriteTransmit(std::uint8_t byte);
    std::uint8_t ReadReceive();
    void WriteCommandCode(std::uint32_t code);

    int AddressByte() const { return m_addressByte; }
    int WaitTimeUs() const { return m_waitTimeUs; }
    double BusFrequency() const { return m_busFrequency; }
    TraceLog& Log() { return m_log; }

private:
    void EnableOnce();
    // false when the transfer was still in progress after the last poll.
    bool WaitTransfer();
    bool WriteAddressByte(int addressByte, int rw);
    bool WriteByte(std::uint32_t byte, bool stop);
    std::uint8_t ReadByte(bool last, bool& finished);

    PrescaleRegister m_prescaleLow;
    PrescaleRegister m_prescaleHigh;
    ControlRegister m_control;
    Register m_transmit;
    Register m_command;
    StatusRegister m_status;
    int m_addressByte;
    int m_retries = 10;
    bool m_enabled = false;
    double m_busFrequency = 100000.0;
    const double m_coreClock = 100000000.0;
    int m_waitTimeUs = 500;
    TraceLog m_log{true, 5};
};

} // namespace Corvane

#pragma once

#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "device/SerialEngineLayout.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Corvane {

// What every SPI engine driver shares: its name (the start of its trace lines), its trace log
// and the bounded ready waits. A wait that runs out is logged and the access goes ahead; a read
// it cut short is a failed read, which TryRead reports, and a write it cut short is a word the
// engine may not have taken, which Write reports.
class SpiDeviceCommon
{
public:
    explicit SpiDeviceCommon(const std::string& name);
    virtual ~SpiDeviceCommon();
    SpiDeviceCommon(const SpiDeviceCommon&) = delete;
    SpiDeviceCommon& operator=(const SpiDeviceCommon&) = delete;

    virtual bool IsReady() = 0;
    virtual std::uint32_t Status() = 0;

    const std::string& Name() const { return m_name; }
    TraceLog& Log() { return m_log; }

    static constexpr int ReadyPolls = 5;

protected:
    // Up to five polls 1 us apart; false (logged) when the engine never became ready.
    bool WaitReady();
    void WaitNotReady();
    // name + " Spi(0x<address>, 0x<data>) = [0x<status>]"
    void TraceWrite(const char* kind, std::uint32_t address, std::uint32_t data);
    // The request and its completion waits of a read; false, with a line, when the engine was
    // not ready before the request or the data never became ready.
    bool RunRead(std::uint32_t address, const std::function<void()>& request);
    // The command and its completion waits of a write, then its trace line; false when the
    // engine was not ready before the command (a busy engine may drop it) or never finished it.
    bool RunWrite(const char* kind, std::uint32_t address, std::uint32_t data,
                  const std::function<void()>& command);

private:
    std::string m_name;
    TraceLog m_log{true, 5};
};

// 8-bit data, one device.
class ISpiDevice : public SpiDeviceCommon
{
public:
    using SpiDeviceCommon::SpiDeviceCommon;

    virtual void RequestRead(std::uint32_t address) = 0;
    virtual void WriteCommand(std::uint32_t address, std::uint8_t data) = 0;
    virtual std::uint32_t ReadData() = 0;

    // false when the engine may not have taken the word (see RunWrite).
    [[nodiscard]] bool Write(std::uint32_t address, std::uint32_t data);
    // The read data word's field, whatever it holds when the read failed.
    std::uint32_t Read(std::uint32_t address);
    // false when the engine did not complete the read; `value` is then left as it was.
    [[nodiscard]] bool TryRead(std::uint32_t address, std::uint32_t& value);
};

// 16-bit data, one device.
class ISpiDevice16 : public SpiDeviceCommon
{
public:
    using SpiDeviceCommon::SpiDeviceCommon;

    virtual void RequestRead(std::uint32_t address) = 0;
    virtual void WriteCommand(std::uint32_t address, std::uint16_t data) = 0;
    virtual std::uint32_t ReadData() = 0;

    // false when the engine may not have taken the word (see RunWrite).
    [[nodiscard]] bool Write(std::uint32_t address, std::uint32_t data);
    // The read data word's field, whatever it holds when the read failed.
    std::uint32_t Read(std::uint32_t address);
    // false when the engine did not complete the read; `value` is then left as it was.
    [[nodiscard]] bool TryRead(std::uint32_t address, std::uint32_t& value);
};

// 16-bit data to one of several devices chosen by a select register.
class IMuxedSpiDevice : public SpiDeviceCommon
{
public:
    using SpiDeviceCommon::SpiDeviceCommon;

    virtual void SelectDevice(unsigned device) = 0;
    virtual void SelectAll() = 0;
    virtual void RequestRead(std::uint32_t address) = 0;
    virtual void WriteCommand(std::uint32_t address, std::uint16_t data) = 0;
    virtual std::uint32_t ReadData() = 0;

    // false when the engine may not have taken the word (see RunWrite).
    [[nodiscard]] bool Write(unsigned device, std::uint32_t address, std::uint32_t data);
    [[nodiscard]] bool WriteAll(std::uint32_t address, std::uint32_t data);
    // The read data word's field, whatever it holds when the read failed.
    std::uint32_t Read(unsigned device, std::uint32_t address);
    // false when the engine did not complete the read; `value` is then left as it was.
    [[nodiscard]] bool TryRead(unsigned device, std::uint32_t address, std::uint32_t& value);
};

// The LTC2494 converter: a 16-bit input word in, a 24-bit result out. Its ready wait sleeps.
class ILTC2494SpiDevice : public SpiDeviceCommon
{
public:
    using SpiDeviceCommon::SpiDeviceCommon;

    static constexpr int ReadyPolls = 20;
    static constexpr int ReadyPauseMs = 10;

    virtual void LoadAddress(std::uint16_t word) = 0;
    virtual std::uint32_t ReadData() = 0;
    virtual std::uint32_t ReadRegisterValue() = 0;
    virtual std::uint32_t AddressRegisterValue() = 0;

    // Loads the word twice and returns the result present after the second load. The ready
    // waits around each load take at most ReadyPolls sleeps between them; running out is
    // logged once and the conversion goes on.
    std::uint32_t ReadConversion(std::uint16_t word);
    // ReadConversion that is false, leaving `value`, when a ready wait ran out: the engine did
    // not finish a load, and the result may be of another setting or none.
    [[nodiscard]] bool TryReadConversion(std::uint16_t word, std::uint32_t& value);

protected:
    // Polls until ready, sleeping between polls while `pollsLeft` allows; false when it ran out.
    bool WaitConversionReady(int& pollsLeft);

private:
    // The two loads with their waits; false when a wait ran out (logged once).
    bool RunConversion(std::uint16_t word);
};

// The driven board's front-end engines.
class TarvoSpiDevice : public ISpiDevice16
{
public:
    // The standard converter engine: command word, then status and read data in one word.
    static constexpr SerialEngineLayout Engine{};

    class SpiWriteRegister : public CachedShadowRegister
    {
    public:
        SpiWriteRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup data;
        RegisterBitGroup address;
        RegisterBit readFlag;
    };
    class SpiReadRegister : public Register
    {
    public:
        SpiReadRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup data;
        RegisterBit ready;
    };

    TarvoSpiDevice(const std::string& name, IAddressingSpace& space, std::uint32_t writeIndex,
                   std::uint32_t readIndex);

    void RequestRead(std::uint32_t address) override;
    void WriteCommand(std::uint32_t address, std::uint16_t data) override;
    std::uint32_t ReadData() override;
    bool IsReady() override;
    std::uint32_t Status() override;

    std::uint32_t WriteIndex() const { return m_writeIndex; }
    std::uint32_t ReadIndex() const { return m_readIndex; }

private:
    std::uint32_t m_writeIndex;
    std::uint32_t m_readIndex;
    SpiWriteRegister m_write;
    SpiReadRegister m_read;
};

// An engine with 8-bit data.
class StdSpiDevice : public ISpiDevice
{
public:
    static constexpr SerialEngineLayout Engine{
        .data = {0, 8}, .address = {8, 15}, .readFlag = 23, .readData = {0, 8}};

    class SpiWriteRegister : public CachedShadowRegister
    {
    public:
        SpiWriteRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup data;
        RegisterBitGroup address;
        RegisterBit readFlag;
    };
    class SpiReadRegister : public Register
    {
    public:
        SpiReadRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup data;
        RegisterBit ready;
    };

    StdSpiDevice(const std::string& name, IAddressingSpace& space, std::uint32_t writeIndex,
                 std::uint32_t readIndex);

    void RequestRead(std::uint32_t address) override;
    void WriteCommand(std::uint32_t address, std::uint8_t data) override;
    std::uint32_t ReadData() override;
    bool IsReady() override;
    std::uint32_t Status() override;

private:
    SpiWriteRegister m_write;
    SpiReadRegister m_read;
};

// The CPLD of an FMC module: command and read data share one word, ready is on another.
class FmcCpldSpiDevice : public ISpiDevice
{
public:
    struct Indexes
    {
        std::uint32_t status;
        std::uint32_t data;
    };
    // Word indexes come from Indexes: read data shares the command word.
    static constexpr SerialEngineLayout Engine{
        .data = {16, 8}, .address = {0, 8}, .readFlag = 12, .readData = {24, 8}};

    class SpiWriteRegister : public CachedShadowRegister
    {
    public:
        SpiWriteRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup address;
        RegisterBit readFlag;
        RegisterBitGroup data;
    };
    class SpiReadRegister : public ReadOnlyRegister
    {
    public:
        SpiReadRegister(IAddressingSpace& space, std::uint32_t index);
        ReadOnlyRegisterBitGroup data;
    };
    class SpiStatusRegister : public ReadOnlyRegister
    {
    public:
        SpiStatusRegister(IAddressingSpace& space, std::uint32_t index);
        ReadOnlyRegisterBit ready;
    };

    FmcCpldSpiDevice(const std::string& name, IAddressingSpace& space, const Indexes& indexes);

    void RequestRead(std::uint32_t address) override;
    void WriteCommand(std::uint32_t address, std::uint8_t data) override;
    std::uint32_t ReadData() override;
    bool IsReady() override;
    std::uint32_t Status() override;

    const Indexes& RegisterIndexes() const { return m_indexes; }

private:
    Indexes m_indexes;
    SpiWriteRegister m_write;
    SpiReadRegister m_read;
    SpiStatusRegister m_status;
};

// An engine shared by several devices through a select register.
class FmcSpiDevice : public IMuxedSpiDevice
{
public:
    static constexpr std::uint32_t AllDevices = 0xFFFFFFFF;

    FmcSpiDevice(const std::string& name, IAddressingSpace& space, std::uint32_t selectIndex,
                 std::uint32_t writeIndex, std::uint32_t readIndex,
                 std::uint32_t allDevicesMask = AllDevices);

    void SelectDevice(unsigned device) override;
    void SelectAll() override;
    void RequestRead(std::uint32_t address) override;
    void WriteCommand(std::uint32_t address, std::uint16_t data) override;
    std::uint32_t ReadData() override;
    bool IsReady() override;
    std::uint32_t Status() override;

private:
    Register m_select;
    TarvoSpiDevice::SpiWriteRegister m_write;
    TarvoSpiDevice::SpiReadRegister m_read;
    std::uint32_t m_allDevices;
};

class LTC2494SpiDevice : public ILTC2494SpiDevice
{
public:
    struct Indexes
    {
        std::uint32_t address;
        std::uint32_t read;
    };
    struct Layout
    {
        static constexpr int InputShift = 0, InputWidth = 16;
        static constexpr int ResultShift = 0, ResultWidth = 24;
        static constexpr int ReadyBit = 30;
    };

    class SpiWriteRegister : public Register
    {
    public:
        SpiWriteRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup input;
    };
    class SpiReadRegister : public Register
    {
    public:
        SpiReadRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup result;
        RegisterBit ready;
    };

    LTC2494SpiDevice(IAddressingSpace& space, const Indexes& indexes, const std::string& name);

    void LoadAddress(std::uint16_t word) override;
    std::uint32_t ReadData() override;
    bool IsReady() override;
    std::uint32_t Status() override;
    std::uint32_t ReadRegisterValue() override;
    std::uint32_t AddressRegisterValue() override;

private:
    Indexes m_indexes;
    SpiWriteRegister m_write;
    SpiReadRegister m_read;
};

} // namespace Corvane

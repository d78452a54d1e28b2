/*
 * Drives several kinds of SPI engine through registers in an addressing space. A public Write or
 * Read on an interface class passes a small callback to RunWrite or RunRead, which place it
 * between ready waits; the callback reaches the concrete driver's WriteCommand or RequestRead, and
 * ReadData then fetches the result. The LTC2494 path has its own slower sequence, with sleeping
 * waits and two loads. The order of an access is fixed: wait for ready, command, wait for busy,
 * wait for ready, take the data. An access spans several register operations on shared members, so
 * accesses to one device must not overlap.
 */
#include "clocks/SpiDevices.h"

#include "support/OsHelpers.h"
#include "support/StringUtils.h"

#include <charconv>

namespace Corvane {

SpiDeviceCommon::SpiDeviceCommon(const std::string& name) : m_name(name) {}

SpiDeviceCommon::~SpiDeviceCommon() = default;

bool SpiDeviceCommon::WaitReady()
{
    // The delay also follows the fifth unsuccessful poll, so failure is reported after about 5 us
    // of waiting.
    for (int poll = 0; poll < ReadyPolls; ++poll) {
        if (IsReady())
            return true;
        DelayMicroseconds(1);
    }
    m_log.Log(m_name + " Spi Ready Failure (>5us)");
    return false;
}

// Gives the engine time to drop its ready flag after a command. Without it the following WaitReady
// could see the flag still set from before the command and report completion too early. Running
// out is neither logged nor an error, because a fast engine may have finished before the first
// poll.
void SpiDeviceCommon::WaitNotReady()
{
    for (int poll = 0; poll < ReadyPolls; ++poll) {
        if (!IsReady())
            return;
        DelayMicroseconds(1);
    }
}

bool SpiDeviceCommon::RunRead(std::uint32_t address, const std::function<void()>& request)
{
    // Kept apart from the later result: if the engine was busy here, the ready flag seen
    // afterwards may belong to the earlier operation, so both waits have to succeed.
    const bool readyBefore = WaitReady();
    request();
    WaitNotReady();
    const bool readyAfter = WaitReady();
    if (readyBefore && readyAfter)
        return true;
    m_log.Log(m_name + " Spi read of 0x" + Hex(address) + " failed");
    return false;
}

bool SpiDeviceCommon::RunWrite(const char* kind, std::uint32_t address, std::uint32_t data,
                               const std::function<void()>& command)
{
    const bool readyBefore = WaitReady();
    command();
    WaitNotReady();
    const bool readyAfter = WaitReady();
    // Traced after the waits, so that a Status which reads the hardware shows the state after the
    // command. The line is written for a failed write too.
    TraceWrite(kind, address, data);
    return readyBefore && readyAfter;
}

void SpiDeviceCommon::TraceWrite(const char* kind, std::uint32_t address, std::uint32_t data)
{
    // Leaving early saves building the text and, for drivers whose Status reads a register, the
    // extra bus access.
    if (!m_log.IsActive())
        return;
    m_log.Log(m_name + kind + "(0x" + Hex(address) + ", 0x" + Hex(data) + ") = [0x" +
              Hex(Status()) + "]");
}

bool ISpiDevice::Write(std::uint32_t address, std::uint32_t data)
{
    // Cut to 8 bits before RunWrite, so the trace shows the byte sent: data 0x1FF is both written
    // and logged as 0xFF.
    const auto byte = static_cast<std::uint8_t>(data & 0xFF);
    return RunWrite(" Spi", address, byte, [&] { WriteCommand(address, byte); });
}

std::uint32_t ISpiDevice::Read(std::uint32_t address)
{
    (void)RunRead(address, [&] { RequestRead(address); });
    return ReadData();
}

bool ISpiDevice::TryRead(std::uint32_t address, std::uint32_t& value)
{
    if (!RunRead(address, [&] { RequestRead(address); }))
        return false;
    // Reached only after both ready waits succeeded, which is what keeps the caller's value
    // untouched on failure.
    value = ReadData();
    return true;
}

bool ISpiDevice16::Write(std::uint32_t address, std::uint32_t data)
{
    const auto word = static_cast<std::uint16_t>(data & 0xFFFF);
    return RunWrite(" Spi", address, word, [&] { WriteCommand(address, word); });
}

std::uint32_t ISpiDevice16::Read(std::uint32_t address)
{
    (void)RunRead(address, [&] { RequestRead(address); });
    return ReadData();
}

bool ISpiDevice16::TryRead(std::uint32_t address, std::uint32_t& value)
{
    if (!RunRead(address, [&] { RequestRead(address); }))
        return false;
    value = ReadData();
    return true;
}

bool IMuxedSpiDevice::Write(unsigned device, std::uint32_t address, std::uint32_t data)
{
    // Every access selects its target anew, so a selection left by an earlier WriteAll or by
    // another device has no effect on this one.
    SelectDevice(device);
    const auto word = static_cast<std::uint16_t>(data & 0xFFFF);
    return RunWrite(" Spi", address, word, [&] { WriteCommand(address, word); });
}

bool IMuxedSpiDevice::WriteAll(std::uint32_t address, std::uint32_t data)
{
    // One command reaches the devices in the select mask together; the result tells whether the
    // engine finished, not which devices took the word.
    SelectAll();
    const auto word = static_cast<std::uint16_t>(data & 0xFFFF);
    return RunWrite(" SpiAll", address, word, [&] { WriteCommand(address, word); });
}

std::uint32_t IMuxedSpiDevice::Read(unsigned device, std::uint32_t address)
{
    SelectDevice(device);
    (void)RunRead(address, [&] { RequestRead(address); });
    return ReadData();
}

bool IMuxedSpiDevice::TryRead(unsigned device, std::uint32_t address, std::uint32_t& value)
{
    SelectDevice(device);
    if (!RunRead(address, [&] { RequestRead(address); }))
        return false;
    value = ReadData();
    return true;
}

// The budget is the caller's and is shrunk by one per sleep, so consecutive waits can share it.
// Ready is tested before the budget, so there is one more poll after the last sleep, and a call
// with 0 left still polls once.
bool ILTC2494SpiDevice::WaitConversionReady(int& pollsLeft)
{
    for (;;) {
        if (IsReady())
            return true;
        if (pollsLeft == 0)
            return false;
        --pollsLeft;
        SleepMs(ReadyPauseMs);
    }
}

std::uint32_t ILTC2494SpiDevice::ReadConversion(std::uint16_t word)
{
    (void)RunConversion(word);
    return ReadData();
}

bool ILTC2494SpiDevice::TryReadConversion(std::uint16_t word, std::uint32_t& value)
{
    if (!RunConversion(word))
        return false;
    value = ReadData();
    return true;
}

// The LTC2494 hands out the result of the previous conversion while it accepts a new input word.
// The first load therefore starts a conversion with the wanted setting, and the second brings its
// result out.
bool ILTC2494SpiDevice::RunConversion(std::uint16_t word)
{
    TraceLog log(true, 5);
    const auto registers = [this] {
        return Hex(ReadRegisterValue()) + " Spi Address register " + Hex(AddressRegisterValue());
    };
    // Each load starts a conversion of its own, which may take the whole 200 ms: the waits
    // around one load share that bound, the next load gets it anew.
    bool ready = true;
    const auto load = [&] {
        // This class's ReadyPolls (20) hides the base's 5: 20 sleeps of 10 ms give the 200 ms. If
        // the wait before the load uses 15 sleeps, 5 remain for the one after it, 50 ms.
        int pollsLeft = ReadyPolls;
        // The wait stands left of && so that it runs even when an earlier one failed; the other
        // way round, short-circuiting would skip it.
        ready = WaitConversionReady(pollsLeft) && ready;
        LoadAddress(word);
        // The base class wait, in microsecond steps, which does not draw on pollsLeft.
        WaitNotReady();
        ready = WaitConversionReady(pollsLeft) && ready;
    };
    log.Log("************LTC2494 Spi Operation************");
    log.Log("-- Initial Spi Read register " + registers());
    load();
    log.Log("-- After loading the address Spi Read register " + registers());
    load();
    if (!ready)
        Log().Log(Name() + " Spi Ready Failure (>200ms)");
    log.Log("-- Final Spi Read register " + registers());
    return ready;
}

// Tarvo engine

TarvoSpiDevice::SpiWriteRegister::SpiWriteRegister(IAddressingSpace& space, std::uint32_t index)
    : CachedShadowRegister(space, index, 0), data(*this, Engine.data),
      address(*this, Engine.address), readFlag(*this, Engine.readFlag)
{
}

TarvoSpiDevice::SpiReadRegister::SpiReadRegister(IAddressingSpace& space, std::uint32_t index)
    : Register(space, index), data(*this, Engine.readData), ready(*this, Engine.readyBit)
{
}

TarvoSpiDevice::TarvoSpiDevice(const std::string& name, IAddressingSpace& space,
                               std::uint32_t writeIndex, std::uint32_t readIndex)
    : ISpiDevice16(name), m_writeIndex(writeIndex), m_readIndex(readIndex),
      m_write(space, writeIndex), m_read(space, readIndex)
{
}

void TarvoSpiDevice::RequestRead(std::uint32_t address)
{
    m_write.address.Write(address);
    m_write.readFlag.Set();
    m_write.Flush();
}

void TarvoSpiDevice::WriteCommand(std::uint32_t address, std::uint16_t data)
{
    m_write.data.Write(data);
    m_write.address.Write(address);
    // RequestRead sets this flag in the same m_write, so it has to be cleared here, or a write
    // following a read would go out as another read.
    m_write.readFlag.Clear();
    m_write.Flush();
}

std::uint32_t TarvoSpiDevice::ReadData()
{
    return m_read.data.Read();
}

bool TarvoSpiDevice::IsReady()
{
    return m_read.ready.IsSet();
}

std::uint32_t TarvoSpiDevice::Status()
{
    // The shadow of the command word, not the read register, so the bracketed value in the trace
    // carries no ready bit.
    return m_write.Shadow();
}

// 8-bit engine

StdSpiDevice::SpiWriteRegister::SpiWriteRegister(IAddressingSpace& space, std::uint32_t index)
    : CachedShadowRegister(space, index, 0), data(*this, Engine.data),
      address(*this, Engine.address), readFlag(*this, Engine.readFlag)
{
}

StdSpiDevice::SpiReadRegister::SpiReadRegister(IAddressingSpace& space, std::uint32_t index)
    : Register(space, index), data(*this, Engine.readData), ready(*this, Engine.readyBit)
{
}

StdSpiDevice::StdSpiDevice(const std::string& name, IAddressingSpace& space,
                           std::uint32_t writeIndex, std::uint32_t readIndex)
    : ISpiDevice(name), m_write(space, writeIndex), m_read(space, readIndex)
{
}

void StdSpiDevice::RequestRead(std::uint32_t address)
{
    m_write.address.Write(address);
    m_write.readFlag.Set();
    m_write.Flush();
}

// Writing 0x5A to address 0x12 composes 0x125A: data in bits 0-7, the address from bit 8 up, and
// bit 23 clear because this is not a read.
void StdSpiDevice::WriteCommand(std::uint32_t address, std::uint8_t data)
{
    m_write.data.Write(data);
    m_write.address.Write(address);
    m_write.readFlag.Clear();
    m_write.Flush();
}

std::uint32_t StdSpiDevice::ReadData()
{
    return m_read.data.Read();
}

bool StdSpiDevice::IsReady()
{
    return m_read.ready.IsSet();
}

std::uint32_t StdSpiDevice::Status()
{
    // Reads the hardware word, so here the trace shows the ready bit and the read data field.
    return m_read.Read();
}

// FMC CPLD

FmcCpldSpiDevice::SpiWriteRegister::SpiWriteRegister(IAddressingSpace& space, std::uint32_t index)
    : CachedShadowRegister(space, index, 0), address(*this, Engine.address),
      readFlag(*this, Engine.readFlag), data(*this, Engine.data)
{
}

FmcCpldSpiDevice::SpiReadRegister::SpiReadRegister(IAddressingSpace& space, std::uint32_t index)
    : ReadOnlyRegister(space, index), data(*this, Engine.readData)
{
}

FmcCpldSpiDevice::SpiStatusRegister::SpiStatusRegister(IAddressingSpace& space, std::uint32_t index)
    : ReadOnlyRegister(space, index), ready(*this, Engine.readyBit)
{
}

// m_write and m_read are two views of the same word, indexes.data; the ready flag is taken from
// indexes.status.
FmcCpldSpiDevice::FmcCpldSpiDevice(const std::string& name, IAddressingSpace& space,
                                   const Indexes& indexes)
    : ISpiDevice(name), m_indexes(indexes), m_write(space, indexes.data),
      m_read(space, indexes.data), m_status(space, indexes.status)
{
}

void FmcCpldSpiDevice::RequestRead(std::uint32_t address)
{
    m_write.address.Write(address);
    m_write.readFlag.Set();
    m_write.Flush();
}

// Writing 0x5A to address 0x12 composes 0x005A0012. A read request sets bit 12 instead, and its
// answer appears in bits 24-31 of the same word.
void FmcCpldSpiDevice::WriteCommand(std::uint32_t address, std::uint8_t data)
{
    m_write.address.Write(address);
    m_write.readFlag.Clear();
    m_write.data.Write(data);
    m_write.Flush();
}

std::uint32_t FmcCpldSpiDevice::ReadData()
{
    return m_read.data.Read();
}

bool FmcCpldSpiDevice::IsReady()
{
    return m_status.ready.IsSet();
}

std::uint32_t FmcCpldSpiDevice::Status()
{
    // Despite its name this is the command word's shadow; the status register is used by IsReady
    // alone.
    return m_write.Shadow();
}

// Multiplexed engine

FmcSpiDevice::FmcSpiDevice(const std::string& name, IAddressingSpace& space,
                           std::uint32_t selectIndex, std::uint32_t writeIndex,
                           std::uint32_t readIndex, std::uint32_t allDevicesMask)
    : IMuxedSpiDevice(name), m_select(space, selectIndex), m_write(space, writeIndex),
      m_read(space, readIndex), m_allDevices(allDevicesMask)
{
}

void FmcSpiDevice::SelectDevice(unsigned device)
{
    // One bit per device: device 3 writes 0x8. Shifting a 32-bit value by 32 or more is undefined
    // in C++, so such a number writes 0, with no select bit set.
    m_select.Write(device < 32 ? 1u << device : 0);
}

void FmcSpiDevice::SelectAll()
{
    m_select.Write(m_allDevices);
}

void FmcSpiDevice::RequestRead(std::uint32_t address)
{
    m_write.address.Write(address);
    m_write.readFlag.Set();
    m_write.Flush();
}

void FmcSpiDevice::WriteCommand(std::uint32_t address, std::uint16_t data)
{
    m_write.data.Write(data);
    m_write.address.Write(address);
    m_write.readFlag.Clear();
    m_write.Flush();
}

std::uint32_t FmcSpiDevice::ReadData()
{
    return m_read.data.Read();
}

bool FmcSpiDevice::IsReady()
{
    return m_read.ready.IsSet();
}

std::uint32_t FmcSpiDevice::Status()
{
    return m_write.Shadow();
}

// LTC2494

LTC2494SpiDevice::SpiWriteRegister::SpiWriteRegister(IAddressingSpace& space, std::uint32_t index)
    : Register(space, index), input(*this, Layout::InputShift, Layout::InputWidth)
{
}

LTC2494SpiDevice::SpiReadRegister::SpiReadRegister(IAddressingSpace& space, std::uint32_t index)
    : Register(space, index), result(*this, Layout::ResultShift, Layout::ResultWidth),
      ready(*this, Layout::ReadyBit)
{
}

LTC2494SpiDevice::LTC2494SpiDevice(IAddressingSpace& space, const Indexes& indexes,
                                   const std::string& name)
    : ILTC2494SpiDevice(name), m_indexes(indexes), m_write(space, indexes.address),
      m_read(space, indexes.read)
{
}

void LTC2494SpiDevice::LoadAddress(std::uint16_t word)
{
    // The input field sits on a plain Register rather than a cached shadow, so no Flush follows as
    // in the other engines.
    m_write.input.Write(word);
}

std::uint32_t LTC2494SpiDevice::ReadData()
{
    // Takes the low 24 bits, leaving out the ready flag, which is bit 30 of the same word.
    return m_read.result.Read();
}

bool LTC2494SpiDevice::IsReady()
{
    return m_read.ready.IsSet();
}

std::uint32_t LTC2494SpiDevice::Status()
{
    return m_read.Read();
}

std::uint32_t LTC2494SpiDevice::ReadRegisterValue()
{
    return m_read.Read();
}

std::uint32_t LTC2494SpiDevice::AddressRegisterValue()
{
    return m_write.Read();
}

} // namespace Corvane

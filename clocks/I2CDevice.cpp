/*
 * Drives an I2C bus by setting two pins in software and builds chip register transfers and EEPROM
 * transfers on top of that. Start, Stop and the bit and byte methods form the lowest layer, and
 * each transfer is a fixed sequence of them. Register transfers address the slave with the full
 * address byte, while EEPROM transfers split a memory address into device code, block and low part
 * through the virtual SplitAddress. WriteAddress is virtual too, which is how I2CDevice16 changes
 * the address width without repeating the transfers. The address, bit order and acknowledge flags
 * are shared state, so a call that changes them affects later transfers as well.
 */
#include "clocks/I2CDevice.h"

#include "support/ByteOrder.h"
#include "support/StringUtils.h"

#include <algorithm>

namespace Corvane {

namespace {

// A written bit spends three of these delays in ClockPulse, so about 9 us plus the time of the pin
// accesses.
constexpr int BitDelayUs = 3;

} // namespace

I2CDevice::I2CDevice(I2CDeviceIntf* pins, int addressByte, bool swap, bool lsbFirst)
    : m_addressByte(addressByte), m_deviceCode(addressByte >> 4), m_swap(swap),
      m_lsbFirst(lsbFirst), m_pins(pins)
{
}

// The code is the upper half of the address byte: 0xA becomes 0xA0.
I2CDevice::I2CDevice(I2CDeviceIntf* pins, DeviceCodeTag, int deviceCode, bool swap, bool lsbFirst)
    : I2CDevice(pins, deviceCode << 4, swap, lsbFirst)
{
}

// The copy drives the same pins object but starts with its own log and stop watch. The page size
// is not carried over and returns to the default of 16 bytes.
I2CDevice::I2CDevice(const I2CDevice& other)
    : ISuppliesI2CDeviceRequirements(), m_addressByte(other.m_addressByte),
      m_deviceCode(other.m_deviceCode), m_swap(other.m_swap), m_lsbFirst(other.m_lsbFirst),
      m_finalNack(other.m_finalNack), m_clockStretching(other.m_clockStretching),
      m_pins(other.m_pins)
{
}

I2CDevice& I2CDevice::operator=(const I2CDevice& other)
{
    m_addressByte = other.m_addressByte;
    m_deviceCode = other.m_deviceCode;
    m_swap = other.m_swap;
    m_lsbFirst = other.m_lsbFirst;
    m_finalNack = other.m_finalNack;
    m_clockStretching = other.m_clockStretching;
    return *this;
}

I2CDevice::~I2CDevice() = default;

void I2CDevice::Write(std::uint32_t reg, std::uint8_t value)
{
    (void)TryWrite(reg, value);
}

bool I2CDevice::TryWrite(std::uint32_t reg, std::uint8_t value)
{
    // WriteRegister reports a missing acknowledge only by its result; the trace line is added
    // here.
    if (WriteRegister(reg, value))
        return true;
    m_log.Log("I2CDevice::WriteRegister() no ACK, address 0x" +
              Hex(static_cast<unsigned>(m_addressByte)) + " reg 0x" + Hex(reg));
    return false;
}

std::uint8_t I2CDevice::Read(std::uint32_t reg)
{
    return ReadRegister(reg);
}

bool I2CDevice::TryRead(std::uint32_t reg, std::uint8_t& value)
{
    return TryReadRegister(reg, value);
}

// Address byte and device code must change together, because register transfers use the first and
// EEPROM transfers the second. 0xA2 gives code 0xA.
void I2CDevice::SetAddressByte(int addressByte)
{
    m_addressByte = addressByte;
    m_deviceCode = addressByte >> 4;
}

// The low four bits of the address byte become 0, so an earlier 0xA2 is 0xA0 after setting code
// 0xA.
void I2CDevice::SetDeviceCode(int code)
{
    m_deviceCode = code;
    m_addressByte = code << 4;
}

bool I2CDevice::WriteAddress(std::uint32_t address)
{
    WriteByte(static_cast<std::uint8_t>(address), false);
    return ReadAck();
}

// Address 0x345 gives block 3, and low stays 0x345, of which WriteAddress sends just 0x45.
// SendControlByte sends three block bits, so this scheme reaches addresses up to 0x7FF.
void I2CDevice::SplitAddress(std::uint32_t address, int& deviceCode, std::uint32_t& block,
                             std::uint32_t& low)
{
    deviceCode = m_deviceCode;
    block = address >> 8;
    low = address;
}

// Bus primitives

void I2CDevice::HalfBitDelay()
{
    m_stopWatch.Delay(BitDelayUs);
}

void I2CDevice::Stretch()
{
    if (m_clockStretching)
        WaitClockStretch();
}

// SDA falling while SCL is high is the START condition. Both lines are released first, SDA before
// SCL, so the same sequence also works as a repeated START in the middle of a transfer.
void I2CDevice::Start()
{
    m_pins->SetSda(true);
    HalfBitDelay();
    m_pins->SetScl(true);
    Stretch();
    ReadScl();
    HalfBitDelay();
    m_pins->SetSda(false);
    HalfBitDelay();
    m_pins->SetScl(false);
    HalfBitDelay();
}

void I2CDevice::Stop()
{
    // SDA goes low before SCL rises, so that its later rise happens with SCL high, which is what
    // marks a STOP.
    m_pins->SetSda(false);
    HalfBitDelay();
    m_pins->SetScl(true);
    Stretch();
    ReadScl();
    HalfBitDelay();
    m_pins->SetSda(true);
    HalfBitDelay();
}

void I2CDevice::BeginFrame()
{
    m_pins->SetSda(false);
    HalfBitDelay();
    m_pins->SetScl(false);
    ReadScl();
    HalfBitDelay();
}

void I2CDevice::ClockPulse()
{
    HalfBitDelay();
    m_pins->SetScl(true);
    Stretch();
    ReadScl();
    HalfBitDelay();
    m_pins->SetScl(false);
    ReadScl();
    HalfBitDelay();
}

// SDA is set while SCL is low and held through the pulse; a change while SCL is high would be
// taken as START or STOP.
void I2CDevice::WriteBit(std::uint32_t value, int bit)
{
    m_pins->SetSda((value >> bit) & 1u);
    ClockPulse();
}

// Does not release SDA itself. It relies on the ReadAck, SendAck or SendNack before it having left
// the line released, so that the slave can drive it.
bool I2CDevice::ReadBit()
{
    HalfBitDelay();
    const bool sample = m_pins->Sda();
    m_pins->SetScl(true);
    Stretch();
    ReadScl();
    HalfBitDelay();
    m_pins->SetScl(false);
    ReadScl();
    HalfBitDelay();
    return sample;
}

bool I2CDevice::ReadAck()
{
    // The master lets go of SDA so that the slave can pull it low; a low line is the acknowledge,
    // hence the inverted result.
    m_pins->SetSda(true);
    HalfBitDelay();
    m_pins->SetScl(true);
    Stretch();
    ReadScl();
    HalfBitDelay();
    const bool sda = m_pins->Sda();
    HalfBitDelay();
    m_pins->SetScl(false);
    ReadScl();
    HalfBitDelay();
    return !sda;
}

void I2CDevice::SendAck()
{
    m_pins->SetSda(false);
    ClockPulse();
    // Releases the line again, otherwise the master would hold the next data bits at 0.
    m_pins->SetSda(true);
    HalfBitDelay();
}

void I2CDevice::SendNack()
{
    m_pins->SetSda(true);
    ClockPulse();
    m_pins->SetSda(true);
    HalfBitDelay();
}

void I2CDevice::WaitClockStretch()
{
    // After the limit the wait is logged and given up, and the transfer goes on; callers get no
    // error from here.
    for (int waited = 0; !m_pins->Scl(); ++waited) {
        if (waited >= ClockStretchLimitUs) {
            m_log.Log("I2CDevice clock stretch timeout (>1ms)");
            return;
        }
        m_stopWatch.Delay(1);
    }
}

void I2CDevice::WaitClockStretchIf(bool wanted)
{
    if (wanted && m_clockStretching)
        WaitClockStretch();
}

void I2CDevice::WriteByte(std::uint8_t value, bool lsbFirst)
{
    for (int i = 0; i < 8; ++i)
        WriteBit(value, lsbFirst ? i : 7 - i);
}

std::uint8_t I2CDevice::ReadByte(bool lsbFirst)
{
    std::uint8_t value = 0;
    for (int i = 0; i < 8; ++i) {
        if (ReadBit())
            value |= static_cast<std::uint8_t>(1u << (lsbFirst ? i : 7 - i));
    }
    return value;
}

// Bit 0 of the address byte is not sent; rw takes its place. 0xA0 with rw 1 goes out as 0xA1.
void I2CDevice::WriteAddressByte(int addressByte, int rw)
{
    for (int bit = 7; bit >= 1; --bit)
        WriteBit(static_cast<std::uint32_t>(addressByte), bit);
    WriteBit(static_cast<std::uint32_t>(rw), 0);
}

// Sends four code bits, three block bits and the direction: code 0xA, block 3 and rw 0 make 0xA6.
// Higher bits of code and block are dropped.
void I2CDevice::SendControlByte(int code, std::uint32_t block, int rw)
{
    for (int bit = 3; bit >= 0; --bit)
        WriteBit(static_cast<std::uint32_t>(code), bit);
    for (int bit = 2; bit >= 0; --bit)
        WriteBit(block, bit);
    WriteBit(static_cast<std::uint32_t>(rw), 0);
}

void I2CDevice::WriteBitThenByte(int bit, std::uint8_t byte)
{
    WriteBit(static_cast<std::uint32_t>(bit), 0);
    WriteByte(byte, false);
}

void I2CDevice::WriteBitAndByte(int bit, std::uint8_t byte)
{
    BeginFrame();
    WriteBitThenByte(bit, byte);
}

// Register transfers

bool I2CDevice::WriteRegister(std::uint32_t reg, std::uint8_t value)
{
    // The whole frame is clocked out even when an acknowledge is missing, so the transfer ends
    // with a STOP in each case.
    Start();
    WriteAddressByte(m_addressByte, 0);
    const bool ack1 = ReadAck();
    const bool ack2 = WriteAddress(reg);
    WriteByte(value, false);
    const bool ack3 = ReadAck();
    Stop();
    return ack1 && ack2 && ack3;
}

bool I2CDevice::WriteRegisterAt(int addressByte, std::uint32_t reg, std::uint8_t value)
{
    // The new address stays in force for later transfers too.
    SetAddressByte(addressByte);
    return WriteRegister(reg, value);
}

bool I2CDevice::WriteRegisters(std::uint32_t reg, std::span<const std::uint32_t> values)
{
    Start();
    WriteAddressByte(m_addressByte, 0);
    bool ok = ReadAck();
    // The call stands left of the && so that an earlier missing acknowledge cannot skip its bus
    // traffic; the loop below does the same.
    ok = WriteAddress(reg) && ok;
    for (const std::uint32_t value : values) {
        WriteByte(static_cast<std::uint8_t>(value), false);
        ok = ReadAck() && ok;
    }
    Stop();
    return ok;
}

std::uint8_t I2CDevice::ReadRegister(std::uint32_t reg)
{
    // Stays 0xFF when the read fails, so a failure looks the same as a register that holds 0xFF.
    // TryReadRegister tells them apart.
    std::uint8_t value = 0xFF;
    (void)TryReadRegister(reg, value);
    return value;
}

bool I2CDevice::TryReadRegister(std::uint32_t reg, std::uint8_t& value)
{
    Start();
    WriteAddressByte(m_addressByte, 0);
    const bool addressAck = ReadAck();
    const bool registerAck = WriteAddress(reg);
    // A repeated START turns the bus around to reading without a STOP after the register number.
    Start();
    WriteAddressByte(m_addressByte, 1);
    if (!ReadAck()) {
        // Nobody drives the data: end the transfer without clocking a byte in.
        Stop();
        m_log.Log("I2CDevice::ReadRegister() no ACK on read, address 0x" +
                  Hex(static_cast<unsigned>(m_addressByte)) + " reg 0x" + Hex(reg));
        return false;
    }
    const std::uint8_t byte = ReadByte(false);
    if (m_finalNack)
        SendNack();
    else
        SendAck();
    Stop();
    // Checked only after the STOP, so a missing acknowledge in the select phase still leaves the
    // bus idle. The byte is dropped, as it may come from another register.
    if (!addressAck || !registerAck) {
        m_log.Log("I2CDevice::ReadRegister() no ACK on register select, address 0x" +
                  Hex(static_cast<unsigned>(m_addressByte)) + " reg 0x" + Hex(reg));
        return false;
    }
    value = byte;
    return true;
}

std::uint8_t I2CDevice::ReadRegisterAt(int addressByte, std::uint32_t reg)
{
    SetAddressByte(addressByte);
    return ReadRegister(reg);
}

bool I2CDevice::ReadRegisters(std::uint32_t reg, std::span<std::uint32_t> values)
{
    // There would be no last byte to answer with a NACK, so nothing is sent at all.
    if (values.empty())
        return false;
    Start();
    WriteAddressByte(m_addressByte, 0);
    const bool ack1 = ReadAck();
    const bool ack2 = WriteAddress(reg);
    Start();
    WriteAddressByte(m_addressByte, 1);
    const bool ack3 = ReadAck();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values are stored even if an acknowledge was missing; they count only when the result is
        // true. The last byte gets a NACK here whatever FinalNack says.
        values[i] = ReadByte(false);
        if (i + 1 < values.size())
            SendAck();
        else
            SendNack();
    }
    Stop();
    return ack1 && ack2 && ack3;
}

// EEPROM transfers

bool I2CDevice::SelectAddress(std::uint32_t address)
{
    int code = 0;
    std::uint32_t block = 0;
    std::uint32_t low = 0;
    SplitAddress(address, code, block, low);
    SendControlByte(code, block, 0);
    if (!ReadAck())
        return false;
    return WriteAddress(low);
}

bool I2CDevice::StartAndSelectAddress(std::uint32_t address)
{
    Start();
    return SelectAddress(address);
}

// Addresses the chip for reading. Only the code and block bits of the address are sent; the low
// part must have been set by SelectAddress.
bool I2CDevice::SelectRead(std::uint32_t address)
{
    int code = 0;
    std::uint32_t block = 0;
    std::uint32_t low = 0;
    SplitAddress(address, code, block, low);
    SendControlByte(code, block, 1);
    return ReadAck();
}

// A 24Cxx chip does not acknowledge while it stores a page, so the select is repeated until it
// answers or the time is up. On success the transfer is left open with the address set: WritePage
// sends its data straight on, and ReadWords continues with a repeated START.
bool I2CDevice::PollAcknowledge(std::uint32_t address)
{
    const double deadline = m_stopWatch.Now() + 1.0;
    double t = 0;
    bool ok = false;
    do {
        Start();
        // Taken before the select, so an attempt begun in time counts even if it ends after the
        // deadline.
        t = m_stopWatch.Now();
        ok = SelectAddress(address);
    } while (!ok && t <= deadline);
    return ok && t <= deadline;
}

std::uint8_t I2CDevice::ReadEepromByte(std::uint32_t address)
{
    std::uint8_t value = 0;
    (void)TryReadEepromByte(address, value);
    return value;
}

bool I2CDevice::TryReadEepromByte(std::uint32_t address, std::uint8_t& value)
{
    // Makes one attempt without polling, so it fails while the chip is still busy storing an
    // earlier write.
    Start();
    if (!SelectAddress(address))
        return false;
    Start();
    if (!SelectRead(address))
        return false;
    value = ReadByte(m_lsbFirst);
    Stop();
    return true;
}

std::uint8_t I2CDevice::ReadEepromByteFrom(int code, std::uint32_t address)
{
    SetDeviceCode(code);
    return ReadEepromByte(address);
}

// Reads at the chip's own address counter; the address given contributes nothing but its block
// bits.
std::uint8_t I2CDevice::ReadCurrentEepromByte(std::uint32_t address)
{
    Start();
    if (!SelectRead(address))
        return 0;
    const std::uint8_t value = ReadByte(m_lsbFirst);
    Stop();
    return value;
}

void I2CDevice::WriteEepromByte(std::uint32_t address, std::uint8_t byte)
{
    Start();
    if (!SelectAddress(address))
        return;
    WriteByte(byte, m_lsbFirst);
    // The STOP is what makes a 24Cxx chip begin storing the byte.
    if (ReadAck())
        Stop();
}

void I2CDevice::WriteEepromByteTo(int code, std::uint32_t address, std::uint8_t byte)
{
    SetDeviceCode(code);
    WriteEepromByte(address, byte);
}

bool I2CDevice::WritePage(std::uint32_t wordAddress, std::span<const std::uint32_t> words)
{
    // Word addresses become byte addresses here: word 6 is byte 24.
    if (!PollAcknowledge(wordAddress * 4))
        return false;
    for (std::uint32_t word : words) {
        if (m_swap)
            word = ByteSwap32(word);
        for (int j = 0; j < 4; ++j) {
            // The lowest byte goes first: 0x11223344 is sent as 44 33 22 11, or as 11 22 33 44
            // with swap on.
            WriteByte(static_cast<std::uint8_t>(word >> (8 * j)), m_lsbFirst);
            if (!ReadAck())
                return false;
        }
    }
    Stop();
    return true;
}

bool I2CDevice::WriteWords(std::uint32_t wordAddress, std::span<const std::uint32_t> words)
{
    const std::size_t page = PageWords() > 0 ? static_cast<std::size_t>(PageWords()) : 1;
    // The first chunk ends at a page boundary, because a 24Cxx chip wraps around inside the page.
    // With 4-word pages, 10 words from word 6 go out as 2, 4 and 4.
    std::size_t chunk = std::min(words.size(), page - wordAddress % page);
    while (!words.empty()) {
        // Chunks written before a failure stay in the EEPROM. An empty span never gets here and
        // returns true.
        if (!WritePage(wordAddress, words.first(chunk)))
            return false;
        wordAddress += static_cast<std::uint32_t>(chunk);
        words = words.subspan(chunk);
        chunk = std::min(words.size(), page);
    }
    return true;
}

bool I2CDevice::WriteFullPage(std::uint32_t wordAddress, std::span<const std::uint32_t> words)
{
    // From an address inside a page, WriteWords still splits this into two page writes.
    return WriteWords(wordAddress,
                      words.first(std::min(words.size(), static_cast<std::size_t>(PageWords()))));
}

bool I2CDevice::ReadWords(std::uint32_t wordAddress, std::span<std::uint32_t> words)
{
    if (!PollAcknowledge(wordAddress * 4))
        return false;
    Start();
    if (!SelectRead(wordAddress * 4))
        return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            word |= std::uint32_t{ReadByte(m_lsbFirst)} << (8 * j);
            // The last byte gets no ACK, since that would ask the chip for another one.
            const bool last = i + 1 == words.size() && j == 3;
            if (!last)
                SendAck();
        }
        words[i] = word;
    }
    if (m_finalNack)
        SendNack();
    Stop();
    // Swapping comes after the STOP, once all words are assembled low byte first, mirroring
    // WritePage.
    if (m_swap)
        ByteSwap32Array(words.data(), static_cast<int>(words.size()));
    return true;
}

// 16-bit addresses

I2CDevice16::I2CDevice16(I2CDeviceIntf* pins, int addressByte, bool swap, bool lsbFirst)
    : I2CDeviceN(pins, addressByte, swap, lsbFirst)
{
    // The base defaults are no final NACK and 16-byte pages, so both are set here; 32 bytes make
    // PageWords 8.
    SetFinalNack(true);
    SetPageSize(32);
}

I2CDevice16::I2CDevice16(const I2CDevice16& other) : I2CDeviceN(other)
{
    // Has to be set again because the base copy does not take over the page size. The other two
    // flags are forced, whatever the source had.
    SetPageSize(32);
    SetFinalNack(true);
    SetClockStretching(false);
}

// High byte first: 0x1234 goes out as 0x12, then 0x34. The second byte is sent even if the first
// was not acknowledged.
bool I2CDevice16::WriteAddress(std::uint32_t address)
{
    WriteByte(static_cast<std::uint8_t>(address >> 8), false);
    const bool high = ReadAck();
    WriteByte(static_cast<std::uint8_t>(address), false);
    const bool low = ReadAck();
    return high && low;
}

void I2CDevice16::SplitAddress(std::uint32_t address, int& deviceCode, std::uint32_t& block,
                               std::uint32_t& low)
{
    deviceCode = AddressByte() >> 4;
    block = static_cast<std::uint32_t>(AddressByte());
    // Kept at full width because WriteAddress here sends two bytes of it.
    low = address;
}

} // namespace Corvane

/*
 * Reads the board temperature and programs a fan/temperature chip that is reached one register at
 * a time through a single window word. Requests go out through m_ioWrite, whose shadow holds
 * address, data and read bit; m_ioRead shows the ready and valid bits and the returned byte. Reset
 * programs the chip and sets m_chip, and until that has succeeded Temperature uses the logic's own
 * reading. Window waits sleep in 1 ms steps, so chip accesses can block their caller.
 */
#include "board/monitor/Thermal.h"

#include "support/OsHelpers.h"

#include <cmath>
#include <string>
#include <utility>

namespace Corvane {

namespace {

constexpr int kWaits = 10;
using L = ThermalLayout;

// Chip set-up before the fan curve (register, value); the curve is written while register 74
// holds 32, and 74 is cleared after it.
constexpr std::uint32_t kCurveUpdate = 74;
constexpr std::pair<std::uint32_t, std::uint32_t> kSetUp[] = {
    {48, 2}, {kCurveUpdate, 32}, {69, 0}, {75, 63}, {77, 23}};

// Fan curve: (temperature, duty) pairs into chip registers 80 to 103.
constexpr int kCurveTemperature[12] = {35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90};
// Each duty belongs to the temperature at the same index: entry 0 puts 35 into register 80 and 5
// into 81, entry 11 puts 90 into 102 and 63 into 103.
constexpr int kCurveDuty[12] = {5, 10, 15, 20, 25, 30, 35, 40, 45, 55, 60, 63};

} // namespace

TarvoThermal::TarvoThermal(IRequires_Nothing& /*requirements*/, IAddressingSpace& window,
                           const Record& record)
    : m_control(window, record.control), m_cfg0(window, record.cfg0), m_cfg1(window, record.cfg1),
      m_ioWrite(window, record.io, 0), m_ioRead(window, record.io)
{
}

bool TarvoThermal::WaitIoBit(int bit)
{
    // The bit is tested before each sleep, so one already up costs no delay. The read after the
    // loop decides, so a bit that rises during the tenth sleep still counts.
    for (int waits = 0; !m_ioRead.TestBit(bit) && waits < kWaits; ++waits)
        SleepMs(1);
    return m_ioRead.TestBit(bit);
}

void TarvoThermal::WriteChipRegister(std::uint32_t address, std::uint32_t value)
{
    (void)TryWriteChipRegister(address, value);
}

bool TarvoThermal::TryWriteChipRegister(std::uint32_t address, std::uint32_t value)
{
    if (!Enabled() || !WaitIoBit(L::ReadyBit))
        return false;
    // Shadow bits outside the three fields keep their value. The read bit must be cleared because
    // ReadChipRegister leaves it set in the shadow. Address 74 with value 32 gives 74 | 32 << 8 =
    // 0x204A in the low bits.
    std::uint32_t w = m_ioWrite.Shadow();
    w = (w & ~(L::ChipAddress.Mask() | L::WriteData.Mask() | (1u << L::ReadBit))) |
        L::ChipAddress.Put(address) | L::WriteData.Put(value);
    m_ioWrite.SetShadow(w);
    m_ioWrite.Flush();
    // The window reports nothing of a write: one still busy after the wait did not reach the chip.
    return WaitIoBit(L::ReadyBit);
}

int TarvoThermal::ReadChipRegister(std::uint32_t address)
{
    if (!Enabled())
        return -1;
    if (!WaitIoBit(L::ReadyBit))
        return NotReady;
    std::uint32_t w = m_ioWrite.Shadow();
    w = (w & ~L::ChipAddress.Mask()) | L::ChipAddress.Put(address) | (1u << L::ReadBit);
    m_ioWrite.SetShadow(w);
    m_ioWrite.Flush();
    // The byte in bits 24 to 31 counts only once the valid bit is up. It is 0 to 255, so callers
    // can take a negative result as failure.
    if (!WaitIoBit(L::ReadValidBit))
        return NoReadData;
    return int(L::ReadData.Get(m_ioRead.Read()));
}

std::string TarvoThermal::WriteSetUp()
{
    // Wait for the chip to be idle.
    for (int sleeps = 0;; ++sleeps) {
        const int status = ReadChipRegister(L::ChipStatus51);
        if (status < 0)
            return "status register unreadable";
        // A chip still busy after ten sleeps does not end the set-up; only an unreadable status
        // does.
        if (((status >> L::ChipBusyBit) & 1) == 0 || sleeps >= kWaits)
            break;
        SleepMs(1);
    }
    if (ReadChipRegister(L::ChipStatus51) < 0)
        return "status register unreadable";

    const auto notWritten = [](std::uint32_t reg) {
        return "register " + std::to_string(reg) + " not written";
    };
    for (const auto& [reg, value] : kSetUp)
        if (!TryWriteChipRegister(reg, value))
            return notWritten(reg);
    for (std::uint32_t i = 0; i < 12; ++i) {
        const std::uint32_t reg = L::ChipCurveFirst + 2 * i;
        if (!TryWriteChipRegister(reg, std::uint32_t(kCurveTemperature[i])))
            return notWritten(reg);
        if (!TryWriteChipRegister(reg + 1, std::uint32_t(kCurveDuty[i])))
            return notWritten(reg + 1);
    }
    if (!TryWriteChipRegister(kCurveUpdate, 0))
        return notWritten(kCurveUpdate);
    return {};
}

void TarvoThermal::Reset()
{
    if (!Enabled())
        return;
    const bool fitted = m_control.TestBit(L::ChipFittedBit);
    // The chip is selected only once its whole set-up reached it.
    m_chip = false;
    if (fitted) {
        m_control.SetBit(L::ControlBit0, false);
        SleepMs(1);
    }
    std::string failure = WriteSetUp();
    // Bit 0 is raised whether or not the set-up worked, and before register 3 is touched.
    m_control.SetBit(L::ControlBit0, true);
    if (failure.empty()) {
        // Read-modify-write keeps the register's other bits: 0x41 becomes 0x47. A failed read is
        // negative and must not be ORed into a value to write.
        const int config = ReadChipRegister(L::ChipConfig3);
        if (config < 0)
            failure = "register 3 unreadable, left alone";
        else if (!TryWriteChipRegister(L::ChipConfig3, std::uint32_t(config) | 0x6))
            failure = "register 3 not written";
    }
    m_chip = fitted && failure.empty();
    // Without a fitted chip every access times out by design: nothing to say.
    if (fitted && !failure.empty())
        Log().Log("Thermal chip " + failure + ": set-up ended, temperature from the logic");
}

int TarvoThermal::Temperature()
{
    if (!Enabled())
        return 0;
    // With the chip selected, a failed read gives Unavailable and does not fall back to the logic.
    // Byte 0xF6 becomes -10.
    if (m_chip) {
        const int value = ReadChipRegister(L::ChipTemperature);
        return value < 0 ? Unavailable : SignedByte(std::uint32_t(value));
    }
    return SignedByte(L::LogicTemperature.Get(m_control.Read()));
}

int TarvoThermal::Cfg0()
{
    return Enabled() ? SignedByte(m_cfg0.Read()) : 0;
}

void TarvoThermal::SetCfg0(int value)
{
    // Replaces the low byte and writes the upper 24 bits back as read. -5 is stored as 0xFB and
    // read back as -5, but 200 comes back as -56.
    if (Enabled())
        m_cfg0.Write((m_cfg0.Read() & ~0xFFu) | (std::uint32_t(value) & 0xFF));
}

int TarvoThermal::Cfg1()
{
    return Enabled() ? SignedByte(m_cfg1.Read()) : 0;
}

void TarvoThermal::SetCfg1(int value)
{
    if (Enabled())
        m_cfg1.Write((m_cfg1.Read() & ~0xFFu) | (std::uint32_t(value) & 0xFF));
}

bool TarvoThermal::ControlBit0()
{
    return Enabled() && m_control.TestBit(L::ControlBit0);
}

void TarvoThermal::SetControlBit0(bool on)
{
    if (Enabled())
        m_control.SetBit(L::ControlBit0, on);
}

bool TarvoThermal::ControlBit5()
{
    return Enabled() && m_control.TestBit(L::StatusBit5);
}
bool TarvoThermal::ControlBit6()
{
    return Enabled() && m_control.TestBit(L::StatusBit6);
}
bool TarvoThermal::ControlBit7()
{
    return Enabled() && m_control.TestBit(L::ChipFittedBit);
}

int TarvoThermal::FanSpeed()
{
    const int low = ReadChipRegister(L::ChipTachLow);
    const int high = ReadChipRegister(L::ChipTachHigh);
    if (low < 0 || high < 0)
        return Unavailable;
    // The low two bits of the count are dropped. High 10 and low 143 give 2560 + 140 = 2700, so
    // the result is 2000; a zero count gives 0 instead of a division by zero.
    const int count = high * 256 + (low & ~3);
    return count == 0 ? 0 : 5400000 / count;
}

void TarvoThermal::SetChipRegister25(int value)
{
    WriteChipRegister(L::ChipRegister25, std::uint32_t(value));
}

double TarvoThermal::TemperatureResolution(int bits) const
{
    if (bits <= 10)
        return 1.0;
    if (bits == 11)
        return 0.125;
    return 0.03125;
}

// Divides by the resolution, drops the fraction and left-aligns the count in 16 bits: 25.0 at 12
// bits is 800 counts, shifted by 4 to 12800. The shift is done unsigned so that negative counts
// are well defined. Up to 8 bits, or from 16 on, nothing is shifted.
std::int32_t TarvoThermal::TemperatureToCode(double degrees, int bits) const
{
    if (!Enabled())
        return 0;
    const double counts = std::trunc(degrees / TemperatureResolution(bits));
    if (!(counts > -32768.0 && counts < 32768.0)) // outside any 16-bit code, or NaN
        return 0;
    const int shift = bits <= 8 ? 0 : 16 - bits;
    return std::int32_t(std::uint32_t(std::int32_t(counts)) << (shift < 0 ? 0 : shift));
}

double TarvoThermal::CodeToTemperature(std::int32_t code, int bits) const
{
    if (!Enabled())
        return 0.0;
    const int shift = bits <= 8 ? 0 : 16 - bits;
    // Undoes the alignment before scaling: 12800 at 12 bits is 800 counts, or 25.0. Bits below the
    // alignment are lost, so 12815 gives 25.0 too.
    return double(code >> (shift < 0 ? 0 : shift)) * TemperatureResolution(bits);
}

} // namespace Corvane

/*
 * Reaches a clock chip's registers through a serial engine in the board logic, and sets up the
 * outputs of one board's AD9516 on top of that. An access waits for the engine, stores one command
 * word built by LoadCommand, then waits again: for ready after a write, for valid data after a
 * read. The bit positions come from an Ad9516EngineBits table, so the two back-ends share all this
 * code and differ only in table and names.
 */
#include "clocks/ad951x/Ad9516.h"

#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <cstdio>

namespace Corvane {

namespace {

constexpr Ad951xHdwNames TarvoNames{"Ad951x::SpiControlRegister", "Ad951x::SpiStatusRegister",
                                    "Ad951x::PllControlRegister", "Ad951x::PllStatusRegister",
                                    true};

constexpr Ad951xHdwNames BasicNames{"Ad9516::SpiControlRegister", "Ad9516::SpiStatusRegister",
                                    "Ad9516::PllControlRegister", "Ad9516::PllStatusRegister",
                                    false};

// The back-end stores commands to the serial word and reads its data there.
constexpr bool OnSerialWord(const Ad9516EngineBits& bits)
{
    // The serial word must also differ from the PLL word, or storing a command would overwrite the
    // reset and select lines.
    return bits.serial.commandWord == bits.serial.readDataWord &&
           bits.serial.commandWord != bits.pllWord;
}
static_assert(OnSerialWord(Ad9516Layout::DrivenEngine) && OnSerialWord(Ad9516Layout::BasicEngine));

} // namespace

Ad951xSerialHdw::Ad951xSerialHdw(IAddressingSpace& space, const Ad951xRegisterIndexes& indexes,
                                 const Ad9516EngineBits& bits, const Ad951xHdwNames& names)
    : m_bits(bits), m_traceWrites(names.traceWrites),
      m_spiControl(names.spiControl, space, static_cast<std::uint32_t>(indexes.serial)),
      m_spiStatus(names.spiStatus, space, static_cast<std::uint32_t>(indexes.serial)),
      m_pllControl(names.pllControl, space, static_cast<std::uint32_t>(indexes.pll)),
      m_pllStatus(names.pllStatus, space, static_cast<std::uint32_t>(indexes.pll))
{
}

void Ad951xSerialHdw::SetPllLine(BitField line, bool on)
{
    // Changes one line and keeps the others as read: for a line at bit 5, the mask 0x20 is cleared
    // and then set again only when on is true.
    m_pllControl.Write((m_pllControl.Read() & ~line.Mask()) | line.Put(on ? 1 : 0));
}

void Ad951xSerialHdw::SetControlFlag(bool on)
{
    SetPllLine(m_bits.controlFlag, on);
}

void Ad951xSerialHdw::SetReferenceSelect(bool on)
{
    SetPllLine(m_bits.referenceSelect, on);
}

bool Ad951xSerialHdw::IsLocked()
{
    return m_bits.locked.Get(m_pllStatus.Read()) != 0;
}

void Ad951xSerialHdw::ResetPulse()
{
    // With an active-low reset the line goes to 0 for about 1 ms and then to 1; with an
    // active-high one, to 1 and then 0.
    const bool asserted = !m_bits.resetActiveLow;
    SetPllLine(m_bits.reset, asserted);
    TimeSource().SleepMs(1);
    SetPllLine(m_bits.reset, !asserted);
}

bool Ad951xSerialHdw::WaitFor(BitField bit)
{
    Register& status = m_bits.ReadyInPllStatus() ? static_cast<Register&>(m_pllStatus)
                                                 : static_cast<Register&>(m_spiStatus);
    // The status is read before the first pause and once more after the last: up to 11 reads and
    // 10 pauses of 1 ms. An engine that is already ready costs no sleep.
    for (int pauses = 0;; ++pauses) {
        if (bit.Get(status.Read()) != 0)
            return true;
        if (pauses == ReadyPolls)
            return false;
        TimeSource().SleepMs(PollPauseMs);
    }
}

void Ad951xSerialHdw::LoadCommand(std::uint16_t address, bool read, std::uint8_t value,
                                  bool setValue)
{
    const SerialEngineLayout& engine = m_bits.serial;
    // Starts from the last command, so bits outside the replaced fields persist; a read leaves the
    // old data field in place. On the driven engine, writing 0x01 to address 0x232 from a zero
    // word gives 0x00010232, and a read would set bit 12 as well.
    std::uint32_t word = m_spiControl.Shadow();
    word = (word & ~engine.address.Mask()) | engine.address.Put(address);
    if (setValue)
        word = (word & ~engine.data.Mask()) | engine.data.Put(value);
    const BitField readFlag = engine.ReadFlag();
    word = (word & ~readFlag.Mask()) | readFlag.Put(read);
    m_spiControl.SetShadow(word);
    m_spiControl.Flush();
}

void Ad951xSerialHdw::WriteRegister(std::uint16_t address, std::uint8_t value)
{
    (void)TryWriteRegister(address, value);
}

bool Ad951xSerialHdw::TryWriteRegister(std::uint16_t address, std::uint8_t value)
{
    // A busy engine is not fed: the command could be lost.
    if (!WaitFor(m_bits.serial.Ready())) {
        m_log.Log("PLL SPI ready timeout error!");
        return false;
    }
    LoadCommand(address, false, value, true);
    // Traced before the completion wait, so a traced write can still end in a timeout.
    if (m_traceWrites)
        m_log.Log("Ad951x::Port[0x" + Hex(address) + "]=0x" + Hex(value));
    // The engine reports nothing of a write: one still busy after the wait did not reach the chip.
    if (!WaitFor(m_bits.serial.Ready())) {
        m_log.Log("PLL SPI WR timeout error!");
        return false;
    }
    return true;
}

std::uint8_t Ad951xSerialHdw::ReadRegister(std::uint16_t address)
{
    // TryReadRegister assigns the value only on success, so this 0 is what a failed read returns.
    std::uint8_t value = 0;
    (void)TryReadRegister(address, value);
    return value;
}

bool Ad951xSerialHdw::TryReadRegister(std::uint16_t address, std::uint8_t& value)
{
    // The engine still busy with an earlier access may take the request late: the data that
    // follows would not be this register's.
    const bool ready = WaitFor(m_bits.serial.Ready());
    if (!ready)
        m_log.Log("PLL SPI ready timeout error!");
    LoadCommand(address, true, 0, false);
    // Bounded like the ready wait: a board that never answers must not hang the caller.
    if (!WaitFor(m_bits.serial.Valid())) {
        m_log.Log("PLL SPI RD data valid timeout error!");
        return false;
    }
    // The request was sent even though the engine was not ready; its data is dropped here and
    // value stays untouched.
    if (!ready)
        return false;
    value = static_cast<std::uint8_t>(m_bits.serial.readData.Get(m_spiStatus.Read()));
    return true;
}

TarvoAd9516_Tb_Hdw::TarvoAd9516_Tb_Hdw(IAddressingSpace& space,
                                       const Ad951xRegisterIndexes& indexes)
    : Ad951xSerialHdw(space, indexes, Ad9516Layout::DrivenEngine, TarvoNames)
{
}

BasicAd9516_Tb_Hdw::BasicAd9516_Tb_Hdw(IAddressingSpace& space,
                                       const Ad951xRegisterIndexes& indexes)
    : Ad951xSerialHdw(space, indexes, Ad9516Layout::BasicEngine, BasicNames)
{
}

Tarvo_Sorva_Pll::Tarvo_Sorva_Pll(TarvoDeviceMap* map, IAddressingSpace& space,
                                 const Ad951xRegisterIndexes& indexes)
    : Ad9516_Tb(new TarvoAd9516_Tb_Hdw(space, indexes)), m_map(map)
{
    SetInputFrequency(0, DefaultReference);
    SetInputFrequency(1, DefaultReference);
}

void Tarvo_Sorva_Pll::SetAdcClock(double hz)
{
    // For 1 GHz, outputs 0 and 2 are asked for 1 GHz and output 4 for 250 MHz. Outputs share a
    // divider in pairs (0/1, 2/3, 4/5), so output 4 can differ from the other two.
    SetOutputFrequency(0, hz);
    SetOutputFrequency(2, hz);
    SetOutputFrequency(4, 0.25 * hz);
}

void Tarvo_Sorva_Pll::ConfigureOutputs()
{
    for (unsigned o = 0; o < Ad9516Layout::LvpeclOutputs; ++o) {
        // Even outputs are used, which leaves one active output on each shared divider.
        const bool used = o % 2 == 0;
        SetOutputUsed(o, used);
        SetOutputEnabled(o, used);
    }
}

} // namespace Corvane

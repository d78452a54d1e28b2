#include "clocks/ad951x/Ad9516.h"

#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <cstdio>

namespace Corvane {

namespace {

constexpr Ad951xHdwLayout TarvoLayout{"Ad951x::SpiControlRegister", "Ad951x::SpiStatusRegister",
                                      "Ad951x::PllControlRegister", "Ad951x::PllStatusRegister",
                                      Ad9516Layout::DrivenEngine,   true};

constexpr Ad951xHdwLayout BasicLayout{"Ad9516::SpiControlRegister", "Ad9516::SpiStatusRegister",
                                      "Ad9516::PllControlRegister", "Ad9516::PllStatusRegister",
                                      Ad9516Layout::BasicEngine,    false};

} // namespace

Ad951xSerialHdw::Ad951xSerialHdw(IAddressingSpace& space, const Ad951xRegisterIndexes& indexes,
                                 const Ad951xHdwLayout& layout)
    : m_layout(layout),
      m_spiControl(layout.spiControlName, space, static_cast<std::uint32_t>(indexes.serial)),
      m_spiStatus(layout.spiStatusName, space, static_cast<std::uint32_t>(indexes.serial)),
      m_pllControl(layout.pllControlName, space, static_cast<std::uint32_t>(indexes.pll)),
      m_pllStatus(layout.pllStatusName, space, static_cast<std::uint32_t>(indexes.pll))
{
}

void Ad951xSerialHdw::SetControlFlag(bool on)
{
    m_pllControl.SetBit(m_layout.bits.controlFlagBit, on);
}

void Ad951xSerialHdw::SetReferenceSelect(bool on)
{
    m_pllControl.SetBit(m_layout.bits.referenceSelectBit, on);
}

bool Ad951xSerialHdw::IsLocked()
{
    return m_pllStatus.TestBit(m_layout.bits.lockedBit);
}

void Ad951xSerialHdw::ResetPulse()
{
    const bool asserted = !m_layout.bits.resetActiveLow;
    m_pllControl.SetBit(m_layout.bits.resetBit, asserted);
    TimeSource().SleepMs(1);
    m_pllControl.SetBit(m_layout.bits.resetBit, !asserted);
}

bool Ad951xSerialHdw::WaitFor(int bit)
{
    Register& status = m_layout.bits.readyInPllStatus ? static_cast<Register&>(m_pllStatus)
                                                      : static_cast<Register&>(m_spiStatus);
    for (int pauses = 0;; ++pauses) {
        if (status.TestBit(bit))
            return true;
        if (pauses == ReadyPolls)
            return false;
        TimeSource().SleepMs(PollPauseMs);
    }
}

void Ad951xSerialHdw::LoadCommand(std::uint16_t address, bool read, std::uint8_t value,
                                  bool setValue)
{
    const Ad9516EngineBits& bits = m_layout.bits;
    std::uint32_t word = m_spiControl.Shadow();
    word = (word & ~bits.address.Mask()) | bits.address.Put(address);
    if (setValue)
        word = (word & ~bits.writeData.Mask()) | bits.writeData.Put(value);
    const BitField readFlag = Bit(bits.readBit);
    word = (word & ~readFlag.Mask()) | readFlag.Put(read);
    m_spiControl.SetShadow(word);
    m_spiControl.Flush();
}

void Ad951xSerialHdw::WriteRegister(std::uint16_t address, std::uint8_t value)
{
    if (!WaitFor(m_layout.bits.readyBit))
        m_log.Log("PLL SPI ready timeout error!");
    LoadCommand(address, false, value, true);
    if (m_layout.traceWrites)
        m_log.Log("Ad951x::Port[0x" + Hex(address) + "]=0x" + Hex(value));
}

std::uint8_t Ad951xSerialHdw::ReadRegister(std::uint16_t address)
{
    if (!WaitFor(m_layout.bits.readyBit))
        m_log.Log("PLL SPI ready timeout error!");
    LoadCommand(address, true, 0, false);
    // Bounded like the ready wait: a board that never answers must not hang the caller.
    if (!WaitFor(m_layout.bits.validBit)) {
        m_log.Log("PLL SPI RD data valid timeout error!");
        return 0;
    }
    return static_cast<std::uint8_t>(m_layout.bits.readData.Get(m_spiStatus.Read()));
}

TarvoAd9516_Tb_Hdw::TarvoAd9516_Tb_Hdw(IAddressingSpace& space,
                                       const Ad951xRegisterIndexes& indexes)
    : Ad951xSerialHdw(space, indexes, TarvoLayout)
{
}

BasicAd9516_Tb_Hdw::BasicAd9516_Tb_Hdw(IAddressingSpace& space,
                                       const Ad951xRegisterIndexes& indexes)
    : Ad951xSerialHdw(space, indexes, BasicLayout)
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
    SetOutputFrequency(0, hz);
    SetOutputFrequency(2, hz);
    SetOutputFrequency(4, 0.25 * hz);
}

void Tarvo_Sorva_Pll::ConfigureOutputs()
{
    for (unsigned o = 0; o < 6; ++o) {
        const bool used = o % 2 == 0;
        SetOutputUsed(o, used);
        SetOutputEnabled(o, used);
    }
}

} // namespace Corvane

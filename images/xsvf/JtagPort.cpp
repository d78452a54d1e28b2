/*
 * Turns TAP pin changes into whole-word register writes and picks TDO and the read-back fields out
 * of register reads.
 */
#include "images/xsvf/JtagPort.h"

#include "device/Register.h"
#include "images/xsvf/JtagPortLayout.h"

namespace Corvane {

using L = JtagPortLayout;

JtagPort::JtagPort(Register& jtagRegister) : m_register(jtagRegister) {}

void JtagPort::SetPin(BitField pin, bool on)
{
    // The other bits keep their last written values: with only Enable set (0x02), raising TCK
    // writes 0x0a.
    WriteRegister((m_shadow & ~pin.Mask()) | pin.Put(on ? 1u : 0u));
}

void JtagPort::SetEnable(bool on)
{
    SetPin(L::Enable, on);
}

bool JtagPort::Enable() const
{
    return L::Enable.Get(m_shadow) != 0;
}

void JtagPort::SetTms(bool on)
{
    SetPin(L::Tms, on);
}

bool JtagPort::Tms() const
{
    return L::Tms.Get(m_shadow) != 0;
}

void JtagPort::SetTdi(bool on)
{
    SetPin(L::Tdi, on);
}

bool JtagPort::Tdi() const
{
    return L::Tdi.Get(m_shadow) != 0;
}

void JtagPort::SetTck(bool on)
{
    SetPin(L::Tck, on);
}

bool JtagPort::Tck() const
{
    return L::Tck.Get(m_shadow) != 0;
}

void JtagPort::WriteRegister(std::uint32_t value)
{
    m_shadow = value;
    m_register.Write(value);
}

std::uint32_t JtagPort::ReadRegister()
{
    return m_register.Read();
}

void JtagPort::Prepare()
{
    // TCK comes last, so TMS and TDI are already in place at a rising edge. From a shadow of 0 the
    // writes are 0x00, 0x10, 0x18.
    SetTms(false);
    SetTdi(true);
    SetTck(true);
}

bool JtagPort::Tdo()
{
    return L::Tdo.Get(ReadRegister()) != 0;
}

std::uint32_t JtagPort::ReadBack8()
{
    // A word of 0x12345678 gives 0x56 here, 0x4 in ReadBack4 and 0x123 in ReadBack12.
    return L::ReadBack8.Get(ReadRegister());
}

std::uint32_t JtagPort::ReadBack4()
{
    return L::ReadBack4.Get(ReadRegister());
}

std::uint32_t JtagPort::ReadBack12()
{
    return L::ReadBack12.Get(ReadRegister());
}

} // namespace Corvane

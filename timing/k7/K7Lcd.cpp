#include "timing/k7/K7Lcd.h"

#include "support/OsHelpers.h"

namespace Corvane {

using L = K7LcdLayout;

K7SysLcdDisplay::K7SysLcdDisplay(IRequires_Nothing& owner, IAddressingSpace& space)
    : K7SysLcdDisplay(owner, space, Record{})
{
}

K7SysLcdDisplay::K7SysLcdDisplay(IRequires_Nothing& owner, IAddressingSpace& space,
                                 const Record& record)
    : m_owner(&owner), m_write(space, record.write), m_read(space, record.read)
{
}

void K7SysLcdDisplay::Reset()
{
    if (!Enabled())
        return;
    SetControlBit(m_controlDefault);
    Initialize();
}

void K7SysLcdDisplay::SetControlBitDefault(bool on)
{
    if (Enabled())
        m_controlDefault = on;
}

void K7SysLcdDisplay::Initialize()
{
    SetFunction(true, 0);
    SetDisplayControl(false, false, 0);
    Clear();
    SetEntryMode(true, 0);
    Home();
    SetDisplayControl(true, false, 0);
    Home();
    WriteString("Hello!");
}

void K7SysLcdDisplay::SetEntryMode(bool increment, std::uint32_t shift)
{
    WriteRaw((L::EntryMode + (increment ? 2u : 0u)) | (shift & 0xFFu));
}

void K7SysLcdDisplay::SetDisplayControl(bool on, bool cursor, std::uint32_t blink)
{
    WriteRaw((L::DisplayControl + (on ? 4u : 0u) + (cursor ? 2u : 0u)) | (blink & 0xFFu));
}

void K7SysLcdDisplay::Shift(bool display, bool right)
{
    WriteRaw(L::Shift + (display ? 8u : 0u) + (right ? 4u : 0u));
}

void K7SysLcdDisplay::SetFunction(bool eightBit, std::uint32_t low)
{
    WriteRaw((eightBit ? 0x38u : 0x28u) | (low & 3u));
}

void K7SysLcdDisplay::SetCgramAddress(std::uint32_t address)
{
    WriteRaw(L::CgramAddress | (address & 0x3Fu));
}

void K7SysLcdDisplay::SetDdramAddress(std::uint32_t address)
{
    WriteRaw(L::DdramAddress | (address & 0x7Fu));
}

void K7SysLcdDisplay::WriteString(const std::string& text)
{
    for (char c : text)
        WriteChar(static_cast<std::uint8_t>(c));
}

std::uint8_t K7SysLcdDisplay::ReadChar()
{
    WriteRaw(L::ReadDataWord);
    return ReadData();
}

void K7SysLcdDisplay::WaitWriteReady()
{
    for (int tries = 0; tries < L::ReadyTries; ++tries) {
        if (m_write.TestBit(L::WriteReadyBit))
            return;
        DelayMicroseconds(L::ReadyPauseUs);
    }
}

void K7SysLcdDisplay::WaitReadValid()
{
    for (int tries = 0; tries < L::ReadyTries; ++tries) {
        if (m_read.TestBit(L::ReadValidBit))
            return;
        DelayMicroseconds(L::ReadyPauseUs);
    }
}

std::uint8_t K7SysLcdDisplay::ReadData()
{
    WaitReadValid();
    return static_cast<std::uint8_t>(L::Byte.Get(m_read.Read()));
}

void K7SysLcdDisplay::WriteRaw(std::uint32_t word)
{
    WaitWriteReady();
    m_write.Write(L::ReadBusyAndAddress);
    for (int tries = 0; tries < L::BusyTries && (ReadData() & L::BusyFlag); ++tries) {
        DelayMicroseconds(L::ReadyPauseUs);
        WaitWriteReady();
        m_write.Write(L::ReadBusyAndAddress);
    }
    WaitWriteReady();
    m_write.Write(L::BusWord.Put(word));
}

QuessaLedReset::QuessaLedReset(IRequires_Nothing& owner, IAddressingSpace& space,
                               std::uint32_t index)
    : m_owner(&owner), m_register(space, index)
{
}

void QuessaLedReset::ApplicationReset()
{
    Log().Log("App Reset Applied");
    m_register.SetBit(Layout::ApplicationResetBit, true);
    SleepMs(1);
    m_register.SetBit(Layout::ApplicationResetBit, false);
    SleepMs(1);
}

} // namespace Corvane

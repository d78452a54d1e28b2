/*
 * Drives two kinds of character LCD, an application reset with LEDs, and a set of debounced
 * push-buttons. On the parallel display, instructions and characters go through Put, which waits
 * for the bridge and the module's busy flag and can fail. The serial display cannot be asked for
 * its state, so WriteRaw sends a frame and sleeps. Button input flows from Tick through Poll into
 * the debounce handler, and from there through Debounced to OnButtonPress. A handler has to be
 * bound to OnButtonPress before Configure, which decides there whether to poll.
 */
#include "timing/k7/K7Lcd.h"

#include "support/OsHelpers.h"
#include "support/StringUtils.h"

#include <algorithm>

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
    // The sequence ends at the first word the module did not take.
    for (const std::uint32_t word :
         {SetFunctionWord(true, 0), DisplayControlWord(false, false, 0), L::Clear,
          EntryModeWord(true, 0), L::Home, DisplayControlWord(true, false, 0), L::Home})
        if (!Put(word))
            return;
    WriteString("Hello!");
}

std::uint32_t K7SysLcdDisplay::EntryModeWord(bool increment, std::uint32_t shift)
{
    // The mask drops bits above the low byte, so a shift of 0x100 counts as 0. The low bits go in
    // unchanged, so callers must keep to those the instruction leaves free.
    return (L::EntryMode + (increment ? 2u : 0u)) | (shift & 0xFFu);
}

std::uint32_t K7SysLcdDisplay::DisplayControlWord(bool on, bool cursor, std::uint32_t blink)
{
    return (L::DisplayControl + (on ? 4u : 0u) + (cursor ? 2u : 0u)) | (blink & 0xFFu);
}

std::uint32_t K7SysLcdDisplay::SetFunctionWord(bool eightBit, std::uint32_t low)
{
    return (eightBit ? 0x38u : 0x28u) | (low & 3u);
}

void K7SysLcdDisplay::SetEntryMode(bool increment, std::uint32_t shift)
{
    (void)Put(EntryModeWord(increment, shift));
}

void K7SysLcdDisplay::SetDisplayControl(bool on, bool cursor, std::uint32_t blink)
{
    (void)Put(DisplayControlWord(on, cursor, blink));
}

void K7SysLcdDisplay::Shift(bool display, bool right)
{
    (void)Put(L::Shift + (display ? 8u : 0u) + (right ? 4u : 0u));
}

void K7SysLcdDisplay::SetFunction(bool eightBit, std::uint32_t low)
{
    (void)Put(SetFunctionWord(eightBit, low));
}

void K7SysLcdDisplay::SetCgramAddress(std::uint32_t address)
{
    (void)Put(L::CgramAddress | (address & 0x3Fu));
}

void K7SysLcdDisplay::SetDdramAddress(std::uint32_t address)
{
    (void)Put(L::DdramAddress | (address & 0x7Fu));
}

void K7SysLcdDisplay::WriteString(const std::string& text)
{
    // The cast to an unsigned byte matters where char is signed: 0xB0 would otherwise widen to
    // 0xFFFFFFB0 and set bits far outside the character.
    for (char c : text)
        if (!Put(L::DataWrite | static_cast<std::uint8_t>(c)))
            return;
}

std::uint8_t K7SysLcdDisplay::ReadChar()
{
    // The request goes out on the write word and the answer comes back on the read word. A result
    // of 0 can be a real zero byte or a failure.
    if (!Put(L::ReadDataWord))
        return 0;
    return ReadData();
}

bool K7SysLcdDisplay::WaitWriteReady()
{
    for (int tries = 0; tries < L::ReadyTries; ++tries) {
        if (m_write.TestBit(L::WriteReadyBit))
            return true;
        // The pause also follows the last try, so giving up takes about 2.5 ms.
        DelayMicroseconds(L::ReadyPauseUs);
    }
    return false;
}

std::optional<std::uint8_t> K7SysLcdDisplay::TryReadData()
{
    for (int tries = 0; tries < L::ReadyTries; ++tries) {
        // The valid bit and the byte come from one read, so they belong together; a second read
        // could return a different word.
        const std::uint32_t word = m_read.Read();
        if ((word >> L::ReadValidBit) & 1u)
            return static_cast<std::uint8_t>(L::Byte.Get(word));
        DelayMicroseconds(L::ReadyPauseUs);
    }
    return std::nullopt;
}

std::uint8_t K7SysLcdDisplay::ReadData()
{
    const auto byte = TryReadData();
    if (!byte) {
        Log().Log(" K7 Lcd read not valid: no byte");
        return 0;
    }
    return *byte;
}

bool K7SysLcdDisplay::Put(std::uint32_t word)
{
    const auto fail = [this, word](const std::string& why) {
        Log().Log(" K7 Lcd " + why + ": word 0x" + Hex(word) + " not written");
        return false;
    };
    if (!WaitWriteReady())
        return fail("bus not ready");
    m_write.Write(L::ReadBusyAndAddress);
    for (int polls = 0;; ++polls) {
        // TryReadData is used because ReadData turns a failed read into 0, which would look like a
        // clear busy flag here.
        const auto status = TryReadData();
        if (!status)
            return fail("busy flag not read");
        if (!(*status & L::BusyFlag))
            break;
        // An instruction sent to a busy module is lost.
        if (polls == L::BusyTries)
            return fail("module busy");
        DelayMicroseconds(L::ReadyPauseUs);
        if (!WaitWriteReady())
            return fail("bus not ready");
        m_write.Write(L::ReadBusyAndAddress);
    }
    // The status request has used the bridge, so it must be ready again before the real word goes
    // out.
    if (!WaitWriteReady())
        return fail("bus not ready");
    m_write.Write(L::BusWord.Put(word));
    // The bridge is ready again once it has passed the word on.
    if (!WaitWriteReady()) {
        // Here the word is already on its way, unlike in the failures above, so sending it again
        // could make it act twice.
        Log().Log(" K7 Lcd bus word 0x" + Hex(word) + " not taken");
        return false;
    }
    return true;
}

// Data out bit 0, clock out bit 1, clock in bit 3; the data line never reads high.
class K7SysLcdDisplaySL::Pins final : public I2CDeviceIntf
{
public:
    explicit Pins(Register& reg) : m_register(&reg) {}
    void SetScl(bool on) override { m_register->SetBit(K7LcdSerialLayout::ClockOut, on); }
    bool Scl() override { return m_register->TestBit(K7LcdSerialLayout::ClockIn); }
    void SetSda(bool on) override { m_register->SetBit(K7LcdSerialLayout::DataOut, on); }
    // A low data line is an I2C acknowledge, so the missing answer of the module does not look
    // like an error.
    bool Sda() override { return false; }

private:
    Register* m_register;
};

K7SysLcdDisplaySL::K7SysLcdDisplaySL(IRequires_Nothing& owner, IAddressingSpace& space,
                                     std::uint32_t index)
    : m_owner(&owner), m_pinsRegister(space, index), m_pins(std::make_unique<Pins>(m_pinsRegister)),
      m_device(std::make_unique<I2CDevice>(m_pins.get(), K7LcdSerialLayout::AddressByte))
{
}

K7SysLcdDisplaySL::~K7SysLcdDisplaySL() = default;

void K7SysLcdDisplaySL::Reset()
{
    if (Enabled())
        Initialize();
}

void K7SysLcdDisplaySL::Initialize()
{
    SetFunction(true, true);
    SetDisplayControl(false, false, 0);
    Clear();
    Home();
    SetDisplayControl(true, false, 0);
    WriteString("Hello!");
}

void K7SysLcdDisplaySL::SetEntryMode(bool increment, std::uint32_t shift)
{
    WriteRaw(0, static_cast<std::uint8_t>((L::EntryMode + (increment ? 2u : 0u)) | shift));
}

void K7SysLcdDisplaySL::SetDisplayControl(bool on, bool cursor, std::uint32_t blink)
{
    WriteRaw(0, static_cast<std::uint8_t>(
                    (L::DisplayControl + (on ? 4u : 0u) + (cursor ? 2u : 0u)) | blink));
}

void K7SysLcdDisplaySL::Shift(bool display, bool right)
{
    WriteRaw(0, static_cast<std::uint8_t>(L::Shift + (display ? 8u : 0u) + (right ? 4u : 0u)));
}

void K7SysLcdDisplaySL::SetFunction(bool a, bool b)
{
    // The added bits are clear in 0x32, so they cannot carry into others: both flags give 0x3E,
    // and a alone gives 0x36.
    WriteRaw(0, static_cast<std::uint8_t>(0x32u + (a ? 4u : 0u) + (b ? 8u : 0u)));
}

void K7SysLcdDisplaySL::SetCgramAddress(std::uint32_t address)
{
    WriteRaw(0, static_cast<std::uint8_t>(L::CgramAddress | (address & 0x3Fu)));
}

void K7SysLcdDisplaySL::SetDdramAddress(std::uint32_t address)
{
    WriteRaw(0, static_cast<std::uint8_t>(L::DdramAddress | (address & 0x7Fu)));
}

void K7SysLcdDisplaySL::WriteString(const std::string& text)
{
    using S = K7LcdSerialLayout;
    const std::size_t n = std::min(text.size(), S::MaxCharacters);
    for (std::size_t i = 0; i < n; ++i) {
        WriteChar(static_cast<std::uint8_t>(text[i]));
        // A display row holds 40 characters in memory, of which 16 are shown, so 16 + 24 fillers
        // reach the second row. A text of 20 takes 16 + 24 + 4 = 44 frames, at least 220 ms; one
        // of exactly 16 gets no fillers.
        if (i + 1 == S::LineCharacters && n > S::LineCharacters)
            for (std::size_t f = 0; f < S::FillerCharacters; ++f)
                WriteChar(S::Filler);
    }
}

void K7SysLcdDisplaySL::WriteRaw(int rs, std::uint8_t byte)
{
    m_device->WriteBitAndByte(rs, byte);
    // The pause stands in for a busy check and gives the module time to finish before the next
    // frame.
    SleepMs(K7LcdSerialLayout::FramePauseMs);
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

// Keeps the last m_depth samples and compares them with the one that just dropped out. With a
// depth of 3, the samples 0, 5, 5, 5 fire 5 once: the oldest is 0 and the rest agree. A further 5
// pushes out a 5, so a held button does not repeat. A bounce such as 5, 0, 5 starts the wait
// again.
void DebouncedCompletionHandler::Sample(int value)
{
    m_samples.push_back(value);
    if (++m_count <= m_depth)
        return;
    const int oldest = m_samples.front();
    m_samples.pop_front();
    m_count = m_depth;
    const bool steady =
        std::all_of(m_samples.begin(), m_samples.end(), [value](int s) { return s == value; });
    if (value != 0 && value != oldest && steady)
        Fire(ProcessCompletionEvent(value));
}

K7SysLedReset::K7SysLedReset(IRequires_Nothing& owner, IAddressingSpace& space,
                             const Record& record)
    : m_owner(&owner), m_ledReset(space, record.ledReset), m_ledButton(space, record.ledButton),
      m_auxiliary(space, record.auxiliary)
{
    // The handlers are connected before the timer starts, so a first tick already finds its way
    // through.
    m_debounce.Connect(this, &K7SysLedReset::Debounced);
    m_timer.SetInterval(Buttons::PollMs);
    m_timer.OnTimer.Connect(this, &K7SysLedReset::Tick);
    m_timer.Start();
}

K7SysLedReset::~K7SysLedReset()
{
    // A tick uses the registers and the debounce samples, so the timer is ended while these still
    // exist.
    m_timer.SetEnabled(false);
    m_timer.Terminate(true);
}

void K7SysLedReset::Configure()
{
    if (!Enabled())
        return;
    // Old samples are dropped before polling is set, so a button already held at this point is not
    // reported until the value has changed.
    m_debounce.Clear();
    m_timer.SetEnabled(OnButtonPress.IsConnected());
}

void K7SysLedReset::Tick(Tether::NotifyEvent&)
{
    Poll();
}

void K7SysLedReset::Poll()
{
    m_debounce.Sample(static_cast<int>(PressedButtons()));
}

void K7SysLedReset::Debounced(ProcessCompletionEvent& event)
{
    OnButtonPress.Fire(ProcessCompletionEvent(event.Result()));
}

void K7SysLedReset::ApplicationReset()
{
    Log().Log("App Reset Applied");
    m_ledReset.SetBit(Layout::ApplicationResetBit, true);
    SleepMs(1);
    m_ledReset.SetBit(Layout::ApplicationResetBit, false);
    SleepMs(1);
}

std::uint32_t K7SysLedReset::PressedButtons()
{
    // A pressed button reads as 0. With the second button down the field is 0x3D and the result
    // 0x02; with none down it is 0, the value the debounce handler never passes on.
    return Buttons::Buttons.Get(m_ledButton.Read()) ^ 0x3Fu;
}

void K7SysLedReset::SetExtLeds(std::uint32_t value)
{
    const std::uint32_t word = m_ledButton.Read();
    // The LEDs light on 0, so value 0x5 is stored as 0xA. The rest of the word is written back as
    // read, because the buttons and the data port share it.
    m_ledButton.Write((word & ~Buttons::ExtLeds.Mask()) | Buttons::ExtLeds.Put(value ^ 0xFu));
}

std::uint32_t K7SysLedReset::ExtLeds()
{
    return Buttons::ExtLeds.Get(m_ledButton.Read()) ^ 0xFu;
}

void K7SysLedReset::SetExtLedBits(bool a, bool b, bool c, bool d)
{
    SetExtLeds((a ? 1u : 0u) | (b ? 2u : 0u) | (c ? 4u : 0u) | (d ? 8u : 0u));
}

} // namespace Corvane

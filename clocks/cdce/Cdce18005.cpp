/*
 * Drives a clock buffer through a word image in memory: the setters edit fields of m_image, and
 * WriteAllRegisters sends the words out through m_data. Initialize first reloads the image from
 * the chip, while Update keeps it and runs the board's configure step; both then plan and end in a
 * full write. A setter called on its own does not reach the chip until the next full write, and an
 * Initialize in between reads the chip's words over it.
 */
#include "clocks/cdce/Cdce18005.h"

#include "device/BitManipulator.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <cstdio>

namespace Corvane {

namespace {

using L = Cdce18005Layout;

} // namespace

Cdce18005::Cdce18005(IAddressingSpace& space, const std::int32_t* index)
    : MuxTimebaseDevice(L::Inputs, L::Outputs),
      m_data("Cdce18005::SerialDataRegister", space, static_cast<std::uint32_t>(*index))
{
    m_rememberedType.fill(L::TypeOff);
}

Cdce18005::~Cdce18005() = default;

void Cdce18005::SetField(unsigned reg, int shift, int width, std::uint32_t value)
{
    if (reg < L::Registers)
        PtrBitManipulator(&m_image[reg]).SetField(shift, width, value);
}

void Cdce18005::SetImageWord(unsigned reg, std::uint32_t word)
{
    if (reg < L::Registers)
        m_image[reg] = word;
}

void Cdce18005::SetDividerHdw(unsigned output, std::uint32_t divider)
{
    if (output < L::Outputs && CdceConversion::IsValidDivider(divider))
        SetField(output, L::DividerCode.shift, L::DividerCode.width, CodeForDivider(divider));
}

bool Cdce18005::IsValidDivider(unsigned, std::uint32_t divider)
{
    return CdceConversion::IsValidDivider(divider);
}

void Cdce18005::FindDividers(unsigned, float ratio, std::uint32_t& lower, std::uint32_t& upper)
{
    unsigned below = 0;
    unsigned above = 0;
    SplitDivider(ratio, below, above);
    lower = below;
    upper = above;
}

// Switching off passes remember as false, so the type in m_rememberedType survives and switching
// on restores it. An output whose type was never set stays off, because the constructor fills the
// array with TypeOff.
void Cdce18005::ApplyOutputEnable(unsigned output, bool enabled)
{
    if (output >= L::Outputs)
        return;
    if (enabled)
        SetOutputType(output, m_rememberedType[output], true);
    else
        SetOutputType(output, L::TypeOff, false);
}

void Cdce18005::ApplyOutputSource(unsigned output, unsigned source)
{
    if (output < L::Outputs)
        SetField(output, L::Select.shift, L::Select.width, L::SelectCode(source));
}

// The low AddressWidth bits of the word carry the register number, so whatever value holds there
// is replaced. The pause follows each word, which makes a full write of seven registers sleep for
// about 7 ms.
void Cdce18005::Write(std::uint32_t reg, std::uint32_t value)
{
    m_chipLog.Log("Cdce18005::Write 0x" + Hex(value) + " to reg " + Hex(reg));
    std::uint32_t word = value;
    PtrBitManipulator(&word).SetField(0, L::AddressWidth, reg);
    m_data.Write(word);
    TimeSource().SleepMs(SerialPauseMs);
}

// A read takes two steps: a ReadInstruction word names the wanted register, then the answer is
// fetched from the same data register. No other access may come between them.
std::uint32_t Cdce18005::Read(std::uint32_t reg)
{
    Write(L::ReadInstruction, L::ReadSelect.Put(reg));
    TimeSource().SleepMs(SerialPauseMs);
    const std::uint32_t value = m_data.Read();
    m_chipLog.Log("Cdce18005::Read 0x" + Hex(value) + " from reg " + Hex(reg));
    return value;
}

void Cdce18005::ReadAllRegisters()
{
    for (unsigned i = 0; i < L::Registers; ++i)
        m_image[i] = Read(i);
}

void Cdce18005::WriteAllRegisters()
{
    for (unsigned o = 0; o < L::Outputs; ++o)
        SetField(o, L::OutputFixed.shift, L::OutputFixed.width, 0);
    // Registers 5 and 6 get their fixed fields here, after the output words, so bits read back
    // from the chip or set through SetImageWord cannot alter them in a full write.
    SetField(L::Register5Fixed, 1);
    SetField(L::Register5Upper, 0);
    SetField(L::Register6Low, 0);
    SetField(L::Register6Middle, 0);
    SetField(L::Register6Top, 0);
    for (unsigned i = 0; i < L::Registers; ++i)
        Write(i, m_image[i]);
}

void Cdce18005::Initialize()
{
    // The read replaces the whole image, so it has to precede ApplyDefaults. The base Update is
    // called by name because this class's own would also run BeforeConfigure and an extra full
    // write.
    ReadAllRegisters();
    ApplyDefaults();
    BeforeUpdate();
    MuxTimebaseDevice::Update();
    AfterUpdate();
    WriteAllRegisters();
}

void Cdce18005::Update()
{
    BeforeConfigure();
    BeforeUpdate();
    MuxTimebaseDevice::Update();
    AfterUpdate();
    WriteAllRegisters();
}

void Cdce18005::Enable(bool on)
{
    m_enabled = on;
    // The hook goes first, as the chip must be enabled before Initialize talks to it. Switching
    // off ends here and leaves the image untouched.
    EnableHook(m_enabled);
    if (m_enabled) {
        Initialize();
        Update();
    }
}

void Cdce18005::SetOutputType(unsigned output, std::uint32_t type, bool remember)
{
    if (output >= L::Outputs)
        return;
    if (remember)
        m_rememberedType[output] = type;
    SetField(output, L::OutputType.shift, L::OutputType.width, type);
    SetDividerEnable(output, type != L::TypeOff);
}

std::uint32_t Cdce18005::RememberedType(unsigned output) const
{
    return output < L::Outputs ? m_rememberedType[output] : 0;
}

void Cdce18005::SetDividerEnable(unsigned output, bool on)
{
    if (output < L::Outputs)
        SetField(output, L::DividerEnable.shift, L::DividerEnable.width, on ? 1 : 0);
}

void Cdce18005::SetOutputFlag(unsigned output, bool on)
{
    if (output < L::Outputs)
        SetField(output, L::OutputFlag.shift, L::OutputFlag.width, on ? 1 : 0);
}

void Cdce18005::SetOutputPhase(unsigned output, unsigned divider, unsigned index)
{
    if (output < L::Outputs && CdceConversion::IsValidDivider(divider))
        SetField(output, L::Phase.shift, L::Phase.width, DividerStage(divider, index));
}

void Cdce18005::SetField5A(std::uint32_t value)
{
    SetField(L::Field5A, value);
}

void Cdce18005::SetField5B(std::uint32_t value)
{
    SetField(L::Field5B, value);
}

void Cdce18005::SetControlFlags(bool a, bool b, bool c, bool d, bool e, bool f)
{
    // Flags a, b, d, e and f land in bits 10, 12, 13, 14 and 15 of register 5, with bit 11 held at
    // 1; c goes to bit 16 of register 6 instead.
    const bool flags[] = {a, true, b, d, e, f};
    int bit = L::FirstControlFlag;
    for (bool flag : flags)
        SetField(L::ControlFlags, bit++, 1, flag);
    SetField(L::ControlFlagC, c);
}

void Cdce18005::SetField6Flags(bool a, bool b)
{
    SetField(L::Field6FlagA, a);
    SetField(L::Field6FlagB, b);
}

} // namespace Corvane

/*
 * Reads and writes words of an addressing space by index, directly or through a software copy.
 * Plain registers go to the space on every access, while shadow registers answer Read from
 * m_shadow. A shadow Write stores the copy and then calls AfterWrite, which flushes unless a class
 * overrides it. SetBit goes through the virtual Read and Write, so on a shadow register it works
 * from the copy.
 */
#include "device/Register.h"

namespace Corvane {

namespace {

std::string TabbedName(const std::string& name)
{
    return name.empty() ? name : "\t" + name;
}

} // namespace

MemoryCell::MemoryCell(IAddressingSpace& space, std::uint32_t index)
    : m_space(&space), m_index(index)
{
}

MemoryCell::~MemoryCell() = default;

ReadOnlyRegister::ReadOnlyRegister(IAddressingSpace& space, std::uint32_t index)
    : MemoryCell(space, index)
{
}

ReadOnlyRegister::ReadOnlyRegister(const std::string& name, IAddressingSpace& space,
                                   std::uint32_t index)
    : MemoryCell(space, index), m_name(TabbedName(name))
{
}

std::uint32_t ReadOnlyRegister::Read()
{
    return m_space->Read(m_index);
}

std::uint32_t Register::Read()
{
    return m_space->Read(m_index);
}

void Register::Write(std::uint32_t value)
{
    m_space->Write(m_index, value);
}

void Register::SetBit(int bit, bool on)
{
    // A bit outside 0-31 leaves the word as read, but the write still takes place.
    Write(WithBit(Read(), bit, on));
}

ShadowRegisterBase::ShadowRegisterBase(IAddressingSpace& space, std::uint32_t index,
                                       std::uint32_t shadow)
    : Register(space, index), m_shadow(shadow)
{
}

ShadowRegisterBase::ShadowRegisterBase(const std::string& name, IAddressingSpace& space,
                                       std::uint32_t index, std::uint32_t shadow)
    : Register(name, space, index), m_shadow(shadow)
{
}

void ShadowRegisterBase::Write(std::uint32_t value)
{
    // The copy has to change first: AfterWrite may flush, and Flush sends m_shadow.
    m_shadow = value;
    AfterWrite();
}

std::uint32_t RefreshableShadowRegister::Refresh()
{
    // The qualified call reaches the hardware; a plain Read() would only return the old copy.
    m_shadow = Register::Read();
    return m_shadow;
}

MultiplexedShadowRegister::MultiplexedShadowRegister(IAddressingSpace& space, std::uint32_t index,
                                                     std::uint32_t shadow, std::uint32_t select)
    : ShadowRegisterBase(space, index, shadow), m_select(select)
{
}

MultiplexedShadowRegister::MultiplexedShadowRegister(const std::string& name,
                                                     IAddressingSpace& space, std::uint32_t index,
                                                     std::uint32_t shadow, std::uint32_t select)
    : ShadowRegisterBase(name, space, index, shadow), m_select(select)
{
}

void MultiplexedShadowRegister::Flush()
{
    WriteHardware(m_select);
    WriteHardware(m_shadow);
}

SplitRegister::SplitRegister(IAddressingSpace& space, std::uint32_t low, std::uint32_t high)
    : m_low(space, low), m_high(space, high)
{
}

SplitRegister::~SplitRegister() = default;

std::uint32_t SplitRegister::Read()
{
    return m_low.Read() | (m_high.Read() << 16);
}

void SplitRegister::Write(std::uint32_t value)
{
    // 0x12345678 goes whole to the low word and as 0x1234 to the high word; Read shifts the latter
    // back up by 16.
    m_low.Write(value);
    m_high.Write(value >> 16);
}

} // namespace Corvane

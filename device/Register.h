#pragma once

#include "device/AddressingSpace.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

class StopWatch;

// Whether `bit` names a bit of a 32-bit word.
constexpr bool IsWordBit(int bit)
{
    return bit >= 0 && bit < 32;
}

// `value` with one bit set or cleared; a bit outside the word changes nothing.
constexpr std::uint32_t WithBit(std::uint32_t value, int bit, bool on)
{
    if (!IsWordBit(bit))
        return value;
    const std::uint32_t mask = 1u << bit;
    return on ? value | mask : value & ~mask;
}

// Bit `bit` of `value`; false for a bit outside the word.
constexpr bool BitOf(std::uint32_t value, int bit)
{
    return IsWordBit(bit) && ((value >> bit) & 1u) != 0;
}

// One word of a space by its word index. A register never owns its space; it takes no lock.
class MemoryCell
{
public:
    MemoryCell(IAddressingSpace& space, std::uint32_t index);
    virtual ~MemoryCell();
    MemoryCell(const MemoryCell&) = delete;
    MemoryCell& operator=(const MemoryCell&) = delete;

    IAddressingSpace& Space() const { return *m_space; }
    std::uint32_t Index() const { return m_index; }

protected:
    IAddressingSpace* m_space;
    std::uint32_t m_index;
};

class ReadOnlyRegister : public MemoryCell
{
public:
    ReadOnlyRegister(IAddressingSpace& space, std::uint32_t index);
    // A non-empty name is kept with a tab in front of it; it only serves tracing.
    ReadOnlyRegister(const std::string& name, IAddressingSpace& space, std::uint32_t index);

    virtual std::uint32_t Read();

    std::uint32_t ReadValue() { return Read(); }
    bool TestBit(int bit) { return BitOf(Read(), bit); }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

class Register : public ReadOnlyRegister
{
public:
    using ReadOnlyRegister::ReadOnlyRegister;

    std::uint32_t Read() override;
    virtual void Write(std::uint32_t value);

    // Read-modify-write of one bit through Read and Write.
    void SetBit(int bit, bool on);
    Register& operator=(std::uint32_t value)
    {
        Write(value);
        return *this;
    }
};

// A register with a software copy: Read answers the copy without a bus access, Write changes
// the copy and then does what the class does with it.
class ShadowRegisterBase : public Register
{
public:
    ShadowRegisterBase(IAddressingSpace& space, std::uint32_t index, std::uint32_t shadow);
    ShadowRegisterBase(const std::string& name, IAddressingSpace& space, std::uint32_t index,
                       std::uint32_t shadow);
    using Register::operator=;

    std::uint32_t Read() override { return m_shadow; }
    void Write(std::uint32_t value) override;
    // Changes the copy only.
    virtual void SetShadow(std::uint32_t value) { m_shadow = value; }
    // Writes the copy to the hardware.
    virtual void Flush() = 0;

    std::uint32_t Shadow() const { return m_shadow; }

protected:
    // What Write does once the copy has changed.
    virtual void AfterWrite() { Flush(); }
    void WriteHardware(std::uint32_t value) { Register::Write(value); }

    std::uint32_t m_shadow;
};

// Write goes through to the hardware at once.
class ShadowRegister : public ShadowRegisterBase
{
public:
    using ShadowRegisterBase::ShadowRegisterBase;
    using ShadowRegisterBase::operator=;
    void Flush() override { WriteHardware(m_shadow); }
};

// Write and field writes change only the copy; Flush writes it once.
class CachedShadowRegister : public ShadowRegisterBase
{
public:
    using ShadowRegisterBase::ShadowRegisterBase;
    using ShadowRegisterBase::operator=;
    void Flush() override { WriteHardware(m_shadow); }

protected:
    void AfterWrite() override {}
};

class RefreshableShadowRegister : public ShadowRegisterBase
{
public:
    using ShadowRegisterBase::ShadowRegisterBase;
    using ShadowRegisterBase::operator=;
    void Flush() override { WriteHardware(m_shadow); }
    // Loads the copy from the hardware and returns it.
    virtual std::uint32_t Refresh();
};

// A word behind a selector: Flush writes the select word, then the copy, to the same index.
class MultiplexedShadowRegister : public ShadowRegisterBase
{
public:
    MultiplexedShadowRegister(IAddressingSpace& space, std::uint32_t index, std::uint32_t shadow,
                              std::uint32_t select);
    MultiplexedShadowRegister(const std::string& name, IAddressingSpace& space, std::uint32_t index,
                              std::uint32_t shadow, std::uint32_t select);
    using ShadowRegisterBase::operator=;

    void Flush() override;
    // Replaces the select word without touching the hardware.
    void SetSelect(std::uint32_t select) { m_select = select; }
    std::uint32_t Select() const { return m_select; }

private:
    std::uint32_t m_select;
};

// A 32-bit value kept in two words: the low word receives the whole value, the high word the
// upper half.
class SplitRegister
{
public:
    SplitRegister(IAddressingSpace& space, std::uint32_t low, std::uint32_t high);
    virtual ~SplitRegister();
    SplitRegister(const SplitRegister&) = delete;
    SplitRegister& operator=(const SplitRegister&) = delete;

    virtual std::uint32_t Read();
    virtual void Write(std::uint32_t value);

protected:
    Register m_low;
    Register m_high;
};

// A 32-bit value written and read as two 16-bit halves, each after the status word reports the
// interface ready (bit 3). The wait gives up after ReadyTimeoutSeconds, logs it and goes on;
// on a space without memory it does not wait at all.
class HpiRegister : public SplitRegister
{
public:
    static constexpr double ReadyTimeoutSeconds = 0.01;

    HpiRegister(IAddressingSpace& space, std::uint32_t low, std::uint32_t high,
                std::uint32_t status);
    ~HpiRegister() override;

    std::uint32_t Read() override;
    void Write(std::uint32_t value) override;

    // True when the status bit came up; false after a timeout.
    bool WaitReady();

private:
    Register m_status;
    std::unique_ptr<StopWatch> m_stopWatch;
};

} // namespace Corvane

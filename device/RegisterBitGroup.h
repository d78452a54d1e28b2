#pragma once

#include "device/BitField.h"
#include "device/Register.h"

#include <cstdint>

namespace Corvane {

// A field of `width` bits at `shift` of a register. Writes are read-modify-writes through the
// register's Read and Write, so on a shadow register they read the shadow, not the hardware.
class RegisterBitGroup
{
public:
    RegisterBitGroup(Register& reg, std::int32_t shift, std::int32_t width);
    RegisterBitGroup(Register& reg, BitField field)
        : RegisterBitGroup(reg, field.shift, field.width)
    {
    }
    virtual ~RegisterBitGroup();
    RegisterBitGroup(const RegisterBitGroup&) = delete;
    RegisterBitGroup& operator=(const RegisterBitGroup&) = delete;

    virtual void Write(std::uint32_t value);
    virtual std::uint32_t Read();

    bool TestBit(int bit) { return BitOf(Read(), bit); }
    void SetBit(int bit, bool on);
    std::uint32_t Value() { return Read(); }
    RegisterBitGroup& operator=(std::uint32_t value)
    {
        Write(value);
        return *this;
    }

    std::uint32_t Mask() const { return m_mask; }
    std::uint32_t ClearMask() const { return m_clearMask; }

private:
    Register* m_register;
    std::int32_t m_shift;
    std::uint32_t m_mask;
    std::uint32_t m_clearMask;
};

class ReadOnlyRegisterBitGroup
{
public:
    ReadOnlyRegisterBitGroup(ReadOnlyRegister& reg, std::int32_t shift, std::int32_t width);
    ReadOnlyRegisterBitGroup(ReadOnlyRegister& reg, BitField field)
        : ReadOnlyRegisterBitGroup(reg, field.shift, field.width)
    {
    }
    virtual ~ReadOnlyRegisterBitGroup();
    ReadOnlyRegisterBitGroup(const ReadOnlyRegisterBitGroup&) = delete;
    ReadOnlyRegisterBitGroup& operator=(const ReadOnlyRegisterBitGroup&) = delete;

    virtual std::uint32_t Read();
    bool TestBit(int bit) { return BitOf(Read(), bit); }

private:
    ReadOnlyRegister* m_register;
    std::int32_t m_shift;
    std::uint32_t m_mask;
};

// One bit (0-31) of a register; every change is a read-modify-write of the register.
class RegisterBit
{
public:
    RegisterBit(Register& reg, std::uint32_t bit) : m_register(&reg), m_bit(bit) {}

    void Set() { m_register->SetBit(m_bit, true); }
    void Clear() { m_register->SetBit(m_bit, false); }
    void Assign(bool on) { m_register->SetBit(m_bit, on); }
    RegisterBit& operator=(bool on)
    {
        Assign(on);
        return *this;
    }
    // Sets the bit to the opposite of what it reads.
    void Toggle() { m_register->SetBit(m_bit, !Test()); }
    // Two toggles: two writes, and the bit ends as it began.
    void Pulse()
    {
        Toggle();
        Toggle();
    }
    bool Test() { return m_register->TestBit(m_bit); }
    bool IsSet() { return Test(); }

private:
    Register* m_register;
    std::uint32_t m_bit;
};

class ReadOnlyRegisterBit
{
public:
    ReadOnlyRegisterBit(ReadOnlyRegister& reg, std::uint32_t bit) : m_register(&reg), m_bit(bit) {}

    bool Test() { return m_register->TestBit(m_bit); }
    bool IsSet() { return Test(); }

private:
    ReadOnlyRegister* m_register;
    std::uint32_t m_bit;
};

} // namespace Corvane

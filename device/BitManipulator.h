/*
 * Gives the same bit and field operations to different kinds of storage. The base template does
 * the arithmetic through the virtual pair Value and SetValue, and a derived class supplies just
 * those two for a word it holds, a word it points to or a register. Changes run as a read followed
 * by a write of the whole word, so code that shares the word needs its own locking.
 */
#pragma once

#include "device/Register.h"

#include <cstdint>

namespace Corvane {

// Bit and field arithmetic over one word: a word of its own, a pointed-to word or a register.
// Field widths run from 1 to 31 (63); a full-word width covers the whole word, 0 is empty.
template <typename Word> class BasicBitManipulator
{
public:
    virtual ~BasicBitManipulator() = default;

    virtual Word Value() = 0;
    virtual void SetValue(Word value) = 0;

    bool TestBit(int bit) { return (Value() >> bit) & 1u; }
    void SetBit(int bit, bool on)
    {
        const Word mask = Word(1) << bit;
        SetValue(on ? Value() | mask : Value() & ~mask);
    }
    Word Field(int shift, int width) { return (Value() >> shift) & FieldMask(width); }
    // Replaces one field and keeps the bits around it; value bits beyond the width are cut off
    // first so they can't spill into the next field. With the word 0xABCD, shift 4, width 8 and
    // value 0x12, the result is 0xA12D.
    void SetField(int shift, int width, Word value)
    {
        const Word m = FieldMask(width);
        SetValue(((value & m) << shift) | (Value() & ~(m << shift)));
    }
    void AndValue(Word mask) { SetValue(Value() & mask); }

    static Word FieldMask(int width)
    {
        constexpr int bits = sizeof(Word) * 8;
        // Shifting a word by its full width is undefined in C++, so that case is answered before
        // the shift below. A width of 8 gives 0xFF.
        if (width >= bits)
            return ~Word(0);
        if (width <= 0)
            return 0;
        return (Word(1) << width) - 1;
    }
};

class IBitManipulator : public BasicBitManipulator<std::uint32_t>
{
};

class IBitManipulator64 : public BasicBitManipulator<std::uint64_t>
{
};

class MemoryBitManipulator : public IBitManipulator
{
public:
    explicit MemoryBitManipulator(std::uint32_t value = 0) : m_value(value) {}
    std::uint32_t Value() override { return m_value; }
    void SetValue(std::uint32_t value) override { m_value = value; }

private:
    std::uint32_t m_value;
};

class PtrBitManipulator : public IBitManipulator
{
public:
    // Keeps the pointer without owning the word, which must outlive this object.
    explicit PtrBitManipulator(std::uint32_t* word) : m_word(word) {}
    std::uint32_t Value() override { return *m_word; }
    void SetValue(std::uint32_t value) override { *m_word = value; }

private:
    std::uint32_t* m_word;
};

class MemoryBitManipulator64 : public IBitManipulator64
{
public:
    explicit MemoryBitManipulator64(std::uint64_t value = 0) : m_value(value) {}
    std::uint64_t Value() override { return m_value; }
    void SetValue(std::uint64_t value) override { m_value = value; }

private:
    std::uint64_t m_value;
};

class PtrBitManipulator64 : public IBitManipulator64
{
public:
    explicit PtrBitManipulator64(std::uint64_t* word) : m_word(word) {}
    std::uint64_t Value() override { return *m_word; }
    void SetValue(std::uint64_t value) override { *m_word = value; }

private:
    std::uint64_t* m_word;
};

class RegisterBitManipulator : public IBitManipulator
{
public:
    // Each Value call is a register Read and each SetValue a register Write, so SetField costs one
    // of each.
    explicit RegisterBitManipulator(Register& reg) : m_register(&reg) {}
    std::uint32_t Value() override { return m_register->Read(); }
    void SetValue(std::uint32_t value) override { m_register->Write(value); }

private:
    Register* m_register;
};

} // namespace Corvane

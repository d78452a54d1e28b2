/*
 * Lays typed element access over a run of 32-bit words that a subclass supplies. Indexed and
 * sequential accesses alike end in Load or Store, which ask Words() for the address anew each
 * time, so a subclass may replace its storage between two accesses. MessageDatagram relies on this
 * to unshare a buffer's data.
 */
#pragma once

#include "streaming/Buffer.h"

#include <cstdint>
#include <cstring>

namespace Corvane {

// Typed element access to a run of 32-bit words: random access by element index and
// sequential word access through a cursor. Accesses are not checked against the size.
class IDatagram
{
public:
    virtual ~IDatagram() = default;
    virtual std::uint64_t SizeInWords() = 0;
    virtual std::uint32_t* Words() = 0;

    std::uint64_t SizeInBytes() { return SizeInWords() * 4; }
    std::uint64_t SizeInShorts() { return SizeInWords() * 2; }

    std::uint32_t Word(int index) { return Load<std::uint32_t>(index, 4); }
    void SetWord(int index, std::uint32_t value) { Store(index, 4, value); }
    float Float(int index) { return Load<float>(index, 4); }
    void SetFloat(int index, float value) { Store(index, 4, value); }
    std::uint16_t Short(int index) { return Load<std::uint16_t>(index, 2); }
    void SetShort(int index, std::uint16_t value) { Store(index, 2, value); }
    std::uint8_t Byte(int index) { return Load<std::uint8_t>(index, 1); }
    void SetByte(int index, std::uint8_t value) { Store(index, 1, value); }

    void Rewind() { m_cursor = 0; }
    int Cursor() const { return m_cursor; }
    // Reads and writes share one cursor, counted in words. To read back what was just put, call
    // Rewind first.
    std::uint32_t GetWord() { return Load<std::uint32_t>(m_cursor++, 4); }
    std::int32_t GetInt() { return static_cast<std::int32_t>(GetWord()); }
    std::uint32_t GetUInt() { return GetWord(); }
    float GetFloat() { return Load<float>(m_cursor++, 4); }
    void PutWord(std::uint32_t value) { Store(m_cursor++, 4, value); }
    void PutFloat(float value) { Store(m_cursor++, 4, value); }
    // Sign-extended to a whole word.
    void PutShort(std::int16_t value) { PutWord(static_cast<std::uint32_t>(std::int32_t{value})); }
    void PutByte(std::int8_t value) { PutWord(static_cast<std::uint32_t>(std::int32_t{value})); }

private:
    // The index counts elements of `width` bytes: Short(3) copies two bytes from byte offset 6.
    // Going through memcpy allows a float to be read from integer words without breaking the
    // aliasing rules.
    template <typename T> T Load(int index, std::size_t width)
    {
        T value;
        std::memcpy(&value, Bytes() + static_cast<std::ptrdiff_t>(index) * width, sizeof(T));
        return value;
    }
    template <typename T> void Store(int index, std::size_t width, T value)
    {
        std::memcpy(Bytes() + static_cast<std::ptrdiff_t>(index) * width, &value, sizeof(T));
    }
    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(Words()); }

    int m_cursor = 0;
};

// Element access to the data words of a buffer; the first access unshares them.
class MessageDatagram : public IDatagram
{
public:
    // The buffer is borrowed and must outlive this view.
    explicit MessageDatagram(Buffer* buffer) : m_buffer(buffer) {}

    std::uint64_t SizeInWords() override { return m_buffer->SizeInWords(); }
    std::uint32_t* Words() override
    {
        // Has to come before Words(): unsharing can give the buffer new storage, and reads pass
        // through here just as writes do.
        m_buffer->MakeUnique();
        return m_buffer->Words();
    }

private:
    Buffer* m_buffer;
};

} // namespace Corvane

/*
 * Gives bounds-checked word and bit-field access to packet headers and trailers, whether they
 * belong to a buffer or lie in raw memory. Each constructor picks one of three sources and binds
 * it together with a read-only flag. The typed views then do their size and timestamp arithmetic
 * through the shared word and field accessors, which ignore writes to a read-only view or past its
 * end.
 */
#include "streaming/PacketHeaders.h"

#include "device/BitManipulator.h"

#include <algorithm>

namespace Corvane {

std::uint32_t PacketWordView::Word(std::uint64_t index) const
{
    return index < WordCount() ? Words()[index] : 0;
}

void PacketWordView::SetWord(std::uint64_t index, std::uint32_t value)
{
    // A write to a read-only view is dropped silently; IsReadOnly is how a caller finds out.
    if (m_readOnly)
        return;
    // Must come before Words() is used: unsharing can move the words, and an address taken earlier
    // could still point at the shared copy.
    PrepareWrite();
    if (index < WordCount())
        PtrBitManipulator(Words() + index).SetValue(value);
}

std::uint32_t PacketWordView::Field(std::uint64_t index, int shift, int width) const
{
    if (index >= WordCount())
        return 0;
    return PtrBitManipulator(Words() + index).Field(shift, width);
}

void PacketWordView::SetField(std::uint64_t index, int shift, int width, std::uint32_t value)
{
    if (m_readOnly)
        return;
    PrepareWrite();
    if (index < WordCount())
        PtrBitManipulator(Words() + index).SetField(shift, width, value);
}

void PacketWordView::Clear()
{
    for (std::uint64_t i = 0; i < WordCount(); ++i)
        SetWord(i, 0);
}

// --- header views ---

BufferHeaderDatagram::BufferHeaderDatagram(Buffer& buffer)
    : m_writable(&buffer), m_const(&buffer), m_overlay(nullptr, 0)
{
    // Bound in the body because the base is built before the members, and the source must exist
    // first.
    Bind(&m_writable, false);
}

BufferHeaderDatagram::BufferHeaderDatagram(const Buffer& buffer)
    : m_writable(nullptr), m_const(&buffer), m_overlay(nullptr, 0)
{
    Bind(&m_const, true);
}

BufferHeaderDatagram::BufferHeaderDatagram(std::uint32_t* words, std::uint64_t count)
    : m_writable(nullptr), m_const(nullptr), m_overlay(words, count)
{
    // Writes through this view land directly in the caller's words, which must outlive it.
    Bind(&m_overlay, false);
}

// --- trailer views ---

BufferTrailerDatagram::BufferTrailerDatagram(Buffer& buffer)
    : m_writable(&buffer), m_const(&buffer), m_overlay(nullptr)
{
    Bind(&m_writable, false);
}

BufferTrailerDatagram::BufferTrailerDatagram(const Buffer& buffer)
    : m_writable(nullptr), m_const(&buffer), m_overlay(nullptr)
{
    Bind(&m_const, true);
}

BufferTrailerDatagram::BufferTrailerDatagram(std::uint32_t* word)
    : m_writable(nullptr), m_const(nullptr), m_overlay(word)
{
    // A null word makes a view of size 0: reads give 0 and writes do nothing.
    Bind(&m_overlay, false);
}

// --- typed views ---

std::uint32_t PacketBufferHeader::PayloadSize() const
{
    // The packet size must be at least the header size, as the unsigned subtraction has no floor
    // at 0.
    return PacketSize() - static_cast<std::uint32_t>(WordCount());
}

void PacketBufferHeader::SetPayloadSize(std::uint32_t words)
{
    SetPacketSize(words + static_cast<std::uint32_t>(WordCount()));
}

std::uint64_t VitaHeaderDatagram::FractionalTimestamp() const
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Words 1 and 2
    // give 0x100000002.
    return (std::uint64_t{Word(5)} << 32) | Word(6);
}

void VitaHeaderDatagram::SetFractionalTimestamp(std::uint64_t value)
{
    SetWord(5, static_cast<std::uint32_t>(value >> 32));
    SetWord(6, static_cast<std::uint32_t>(value));
}

std::uint32_t VitaHeaderDatagram::PayloadSize() const
{
    // The extra 1 is the trailer word: with 7 header words, a packet size of 107 means 99 payload
    // words.
    return PacketSize() - static_cast<std::uint32_t>(WordCount()) - 1;
}

void VitaHeaderDatagram::SetPayloadSize(std::uint32_t words)
{
    // The size field has 16 bits, so with 7 header words the largest payload that fits is 65527
    // words.
    SetPacketSize(words + static_cast<std::uint32_t>(WordCount()) + 1);
}

} // namespace Corvane

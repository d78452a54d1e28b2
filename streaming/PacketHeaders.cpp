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
    if (m_readOnly)
        return;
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

// --- header views ---

std::uint64_t BufferHeaderDatagram::BufferHeaderDatagrammable::SizeInWords()
{
    return m_buffer->HeaderSizeInWords();
}

std::uint32_t* BufferHeaderDatagram::BufferHeaderDatagrammable::Words()
{
    m_buffer->HeaderArray().MakeUnique();
    return m_buffer->HeaderArray().Words();
}

bool BufferHeaderDatagram::BufferHeaderDatagrammable::MakeUnique()
{
    return m_buffer->HeaderArray().MakeUnique();
}

std::uint64_t BufferHeaderDatagram::ConstBufferHeaderDatagrammable::SizeInWords()
{
    return m_buffer->HeaderSizeInWords();
}

std::uint32_t* BufferHeaderDatagram::ConstBufferHeaderDatagrammable::Words()
{
    return m_buffer->HeaderArray().Words();
}

BufferHeaderDatagram::BufferHeaderDatagram(Buffer& buffer)
    : m_writable(&buffer), m_const(&buffer), m_overlay(nullptr, 0)
{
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
    Bind(&m_overlay, false);
}

void BufferHeaderDatagram::Clear()
{
    for (std::uint64_t i = 0; i < WordCount(); ++i)
        SetWord(i, 0);
}

// --- trailer views ---

std::uint64_t BufferTrailerDatagram::BufferTrailerDatagrammable::SizeInWords()
{
    return m_buffer->TrailerSizeInWords();
}

std::uint32_t* BufferTrailerDatagram::BufferTrailerDatagrammable::Words()
{
    m_buffer->TrailerArray().MakeUnique();
    return m_buffer->TrailerArray().Words();
}

bool BufferTrailerDatagram::BufferTrailerDatagrammable::MakeUnique()
{
    return m_buffer->TrailerArray().MakeUnique();
}

std::uint64_t BufferTrailerDatagram::ConstBufferTrailerDatagrammable::SizeInWords()
{
    return m_buffer->TrailerSizeInWords();
}

std::uint32_t* BufferTrailerDatagram::ConstBufferTrailerDatagrammable::Words()
{
    return m_buffer->TrailerArray().Words();
}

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
    Bind(&m_overlay, false);
}

void BufferTrailerDatagram::Clear()
{
    for (std::uint64_t i = 0; i < WordCount(); ++i)
        SetWord(i, 0);
}

// --- typed views ---

std::uint32_t PacketBufferHeader::PayloadSize() const
{
    return PacketSize() - static_cast<std::uint32_t>(WordCount());
}

void PacketBufferHeader::SetPayloadSize(std::uint32_t words)
{
    SetPacketSize(words + static_cast<std::uint32_t>(WordCount()));
}

std::uint64_t VitaHeaderDatagram::FractionalTimestamp() const
{
    return (std::uint64_t{Word(5)} << 32) | Word(6);
}

void VitaHeaderDatagram::SetFractionalTimestamp(std::uint64_t value)
{
    SetWord(5, static_cast<std::uint32_t>(value >> 32));
    SetWord(6, static_cast<std::uint32_t>(value));
}

std::uint32_t VitaHeaderDatagram::PayloadSize() const
{
    return PacketSize() - static_cast<std::uint32_t>(WordCount()) - 1;
}

void VitaHeaderDatagram::SetPayloadSize(std::uint32_t words)
{
    SetPacketSize(words + static_cast<std::uint32_t>(WordCount()) + 1);
}

} // namespace Corvane

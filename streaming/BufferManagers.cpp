/*
 * Reads and writes the size and peripheral id fields of packet headers, from a buffer or from raw
 * header words. The buffer forms fetch header word 0 and mask it here, while the raw forms lay a
 * temporary header view over the caller's words.
 */
#include "streaming/BufferManagers.h"

#include "streaming/PacketHeaders.h"

namespace Corvane {

namespace {

// Header word 0, read without touching the buffer (a read needs no private copy).
std::uint32_t HeaderWord0Of(const Buffer& buffer)
{
    BufferHeaderDatagram header(buffer);
    // A buffer without header words reads as 0, so a size taken from it is 0 as well.
    return header.WordCount() > 0 ? header.Words()[0] : 0;
}

} // namespace

std::uint32_t PacketBufferManager::PacketSize(const Buffer& buffer)
{
    return OvraHeaderLayout::Size.Get(HeaderWord0Of(buffer));
}

std::uint32_t PacketBufferManager::PacketSize(std::uint32_t* rawHeader)
{
    // HeaderSizeInWords() is virtual, so this one body serves two-word and four-word headers.
    return PacketBufferHeader(rawHeader, HeaderSizeInWords()).PacketSize();
}

std::uint32_t PacketBufferManager::PeripheralId(std::uint32_t* rawHeader)
{
    return PacketBufferHeader(rawHeader, HeaderSizeInWords()).PeripheralId();
}

void PacketBufferManager::SetPeripheralId(std::uint32_t* rawHeader, std::uint32_t id)
{
    PacketBufferHeader(rawHeader, HeaderSizeInWords()).SetPeripheralId(id);
}

std::uint32_t VitaBufferManager::PacketSize(const Buffer& buffer)
{
    return HeaderWord0Of(buffer) & 0xFFFFu;
}

std::uint32_t VitaBufferManager::PacketSize(std::uint32_t* rawHeader)
{
    return VitaHeaderDatagram(rawHeader).PacketSize();
}

std::uint32_t McBufferManager::PacketSize(const Buffer& buffer)
{
    // Keeps bits 0-27: a header word of 0x30000010 gives a size of 16.
    return HeaderWord0Of(buffer) & 0xFFFFFFFu;
}

std::uint32_t McBufferManager::PacketSize(std::uint32_t* rawHeader)
{
    return McHeaderDatagram(rawHeader).Size();
}

} // namespace Corvane

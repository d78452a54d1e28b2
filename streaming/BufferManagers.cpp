#include "streaming/BufferManagers.h"

#include "streaming/PacketHeaders.h"

namespace Corvane {

namespace {

// Header word 0, read without touching the buffer (a read needs no private copy).
std::uint32_t HeaderWord0Of(const Buffer& buffer)
{
    BufferHeaderDatagram header(buffer);
    return header.WordCount() > 0 ? header.Words()[0] : 0;
}

} // namespace

std::uint32_t PmcBufferManager::PacketSize(const Buffer& buffer)
{
    return HeaderWord0Of(buffer) & 0xFFFFFFu;
}

std::uint32_t PmcBufferManager::PacketSize(std::uint32_t* rawHeader)
{
    return PmcHeaderDatagram(rawHeader).PacketSize();
}

std::uint32_t PmcBufferManager::PeripheralId(std::uint32_t* rawHeader)
{
    return PmcHeaderDatagram(rawHeader).PeripheralId();
}

void PmcBufferManager::SetPeripheralId(std::uint32_t* rawHeader, std::uint32_t id)
{
    PmcHeaderDatagram(rawHeader).SetPeripheralId(id);
}

std::uint32_t OvraBufferManager::PacketSize(const Buffer& buffer)
{
    return HeaderWord0Of(buffer) & 0xFFFFFFu;
}

std::uint32_t OvraBufferManager::PacketSize(std::uint32_t* rawHeader)
{
    return OvraHeaderDatagram(rawHeader).PacketSize();
}

std::uint32_t OvraBufferManager::PeripheralId(std::uint32_t* rawHeader)
{
    return OvraHeaderDatagram(rawHeader).PeripheralId();
}

void OvraBufferManager::SetPeripheralId(std::uint32_t* rawHeader, std::uint32_t id)
{
    OvraHeaderDatagram(rawHeader).SetPeripheralId(id);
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
    return HeaderWord0Of(buffer) & 0xFFFFFFFu;
}

std::uint32_t McBufferManager::PacketSize(std::uint32_t* rawHeader)
{
    return McHeaderDatagram(rawHeader).Size();
}

} // namespace Corvane

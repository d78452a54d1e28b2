#pragma once

#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"

#include <cstdint>

namespace Corvane {

// Makes the buffers of one packet kind and reads their size fields, from a buffer or from raw
// header words such as a packet inside a bus-master ring.
class IOvraniaBufferManager
{
public:
    virtual ~IOvraniaBufferManager() = default;
    // A new buffer of the kind, without data words.
    virtual Buffer Create() = 0;
    virtual std::uint32_t HeaderSizeInWords() = 0;
    // A new buffer of the kind with `dataWords` data words of undefined content, made at that
    // size (nothing is allocated twice).
    virtual Buffer Create(std::uint64_t dataWords)
    {
        Buffer buffer = Create();
        buffer.Resize(dataWords);
        return buffer;
    }
    // Size field of a private copy of the buffer's header; the buffer is not changed.
    virtual std::uint32_t PacketSize(const Buffer& buffer) = 0;
    virtual std::uint32_t PacketSize(std::uint32_t* rawHeader) = 0;
    virtual std::uint32_t PeripheralId(std::uint32_t* rawHeader) = 0;
    virtual void SetPeripheralId(std::uint32_t* rawHeader, std::uint32_t id) = 0;
};

class IVitaBufferManager
{
public:
    virtual ~IVitaBufferManager() = default;
    virtual Buffer Create() = 0;
    virtual std::uint32_t HeaderSizeInWords() = 0;
    virtual std::uint32_t TrailerSizeInWords() = 0;
    virtual std::uint32_t Overhead() = 0;
    virtual std::uint32_t PacketSize(const Buffer& buffer) = 0;
    virtual std::uint32_t PacketSize(std::uint32_t* rawHeader) = 0;
};

class IMcBufferManager
{
public:
    virtual ~IMcBufferManager() = default;
    virtual Buffer Create() = 0;
    virtual std::uint32_t HeaderSizeInWords() = 0;
    virtual std::uint32_t TrailerSizeInWords() = 0;
    virtual std::uint32_t Overhead() = 0;
    virtual std::uint32_t PacketSize(const Buffer& buffer) = 0;
    virtual std::uint32_t PacketSize(std::uint32_t* rawHeader) = 0;
};

// Ovra and Pmc packets: size and peripheral id in header word 0 (OvraHeaderLayout).
class PacketBufferManager : public IOvraniaBufferManager
{
public:
    std::uint32_t PacketSize(const Buffer& buffer) override;
    std::uint32_t PacketSize(std::uint32_t* rawHeader) override;
    std::uint32_t PeripheralId(std::uint32_t* rawHeader) override;
    void SetPeripheralId(std::uint32_t* rawHeader, std::uint32_t id) override;
};

// Two-word headers.
class PmcBufferManager : public PacketBufferManager
{
public:
    Buffer Create() override { return PmcBuffer(); }
    Buffer Create(std::uint64_t dataWords) override { return PmcBuffer(dataWords); }
    std::uint32_t HeaderSizeInWords() override { return OvraHeaderLayout::PmcHeaderWords; }
};

// Four-word headers.
class OvraBufferManager : public PacketBufferManager
{
public:
    Buffer Create() override { return OvraBuffer(); }
    Buffer Create(std::uint64_t dataWords) override { return OvraBuffer(dataWords); }
    std::uint32_t HeaderSizeInWords() override { return OvraHeaderLayout::HeaderWords; }
};

// VITA-49: seven header words, one trailer word; size in word 0 bits 0-15.
class VitaBufferManager : public IVitaBufferManager
{
public:
    Buffer Create() override { return VitaBuffer(); }
    std::uint32_t HeaderSizeInWords() override { return 7; }
    std::uint32_t TrailerSizeInWords() override { return 1; }
    std::uint32_t Overhead() override { return 8; }
    std::uint32_t PacketSize(const Buffer& buffer) override;
    std::uint32_t PacketSize(std::uint32_t* rawHeader) override;
};

// One-word headers; size (payload only) in bits 0-27.
class McBufferManager : public IMcBufferManager
{
public:
    Buffer Create() override { return McBuffer(); }
    std::uint32_t HeaderSizeInWords() override { return 1; }
    std::uint32_t TrailerSizeInWords() override { return 0; }
    std::uint32_t Overhead() override { return 1; }
    std::uint32_t PacketSize(const Buffer& buffer) override;
    std::uint32_t PacketSize(std::uint32_t* rawHeader) override;
};

} // namespace Corvane

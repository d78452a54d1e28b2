#pragma once

#include "streaming/Buffer.h"
#include "support/EventHandler.h"

#include <cstdint>

namespace Corvane {

class VitaPacketPacker;

class VitaPacketPackerDataAvailable : public Tether::Event
{
public:
    VitaPacketPackerDataAvailable(VitaPacketPacker* packer, const OvraBuffer& buffer)
        : packer(packer), buffer(buffer)
    {
    }
    VitaPacketPacker* packer;
    OvraBuffer buffer; // shares the announced words
};

class VitaPacketPackerDataRequired : public Tether::Event
{
public:
    explicit VitaPacketPackerDataRequired(VitaPacketPacker* packer) : packer(packer) {}
    VitaPacketPacker* packer;
};

// Copies whole buffers (header, data and trailer words) back to back into Ovra buffers of a
// fixed data size, announcing each full one; asks for more input when a call filled none.
class VitaPacketPacker
{
public:
    explicit VitaPacketPacker(std::uint64_t fullSize);
    virtual ~VitaPacketPacker() = default;
    VitaPacketPacker(const VitaPacketPacker&) = delete;
    VitaPacketPacker& operator=(const VitaPacketPacker&) = delete;

    Tether::EventHandler<VitaPacketPackerDataAvailable> OnDataAvailable;
    Tether::EventHandler<VitaPacketPackerDataRequired> OnDataRequired;

    void Pack(const Buffer& input);
    // Announces a partly filled output with its size field set to what it holds.
    void Flush();
    void Reset();

    std::uint64_t Fill() const { return m_fill; }

private:
    void Announce();

    OvraBuffer m_output;
    std::uint64_t m_fill = 0;
    std::uint64_t m_fullSize;
};

} // namespace Corvane

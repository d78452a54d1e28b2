#pragma once

#include "streaming/Buffer.h"
#include "streaming/VitaImage.h"
#include "support/EventHandler.h"

#include <cstdint>

namespace Corvane {

class VitaPacketCombiner;

class VitaPacketCombinerDataAvailable : public Tether::Event
{
public:
    VitaPacketCombinerDataAvailable(VitaPacketCombiner* combiner, const VitaBuffer& buffer)
        : combiner(combiner), buffer(buffer)
    {
    }
    VitaPacketCombiner* combiner;
    VitaBuffer buffer; // shares the announced words
};

// Copies the payloads of successive VITA packets into VITA buffers of a fixed data size and
// announces each full one. The output header is taken from the packet that starts it.
class VitaPacketCombiner
{
public:
    explicit VitaPacketCombiner(std::uint64_t fullSize);
    virtual ~VitaPacketCombiner() = default;
    VitaPacketCombiner(const VitaPacketCombiner&) = delete;
    VitaPacketCombiner& operator=(const VitaPacketCombiner&) = delete;

    Tether::EventHandler<VitaPacketCombinerDataAvailable> OnDataAvailable;

    // Adds the payload of the one packet the image holds. A packet whose trailer reports pad
    // bytes ends the output: what is filled is announced at once.
    void Combine(const VitaImage& image);
    // Announces a partly filled output, shortened to what it holds.
    void Flush();
    void Reset();

    std::uint64_t Fill() const { return m_fill; }
    std::uint64_t FullSize() const { return m_fullSize; }

private:
    void InitHeaderFrom(const VitaImage& image);
    void Announce();

    VitaBuffer m_output;
    std::uint64_t m_fill = 0;
    std::uint64_t m_fullSize;
};

} // namespace Corvane

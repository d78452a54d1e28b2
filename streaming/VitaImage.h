#pragma once

#include "streaming/Buffer.h"

#include <cstdint>
#include <deque>

namespace Corvane {

// A run of data words of a buffer: `buffer` shares the source's data storage.
struct VitaSegment
{
    OvraBuffer buffer;
    std::uint64_t offset = 0; // words into the buffer's data
    std::uint64_t length = 0; // words

    const std::uint32_t* Words() const { return buffer.DataArray().Words() + offset; }
};

// Words spread over segments, read as one sequence. The first words are a VITA-49 packet.
class VitaImage
{
public:
    static constexpr std::uint64_t kHeaderWords = 7;
    static constexpr std::uint64_t kTrailerWords = 1;

    std::deque<VitaSegment>& Segments() { return m_segments; }
    const std::deque<VitaSegment>& Segments() const { return m_segments; }

    std::uint64_t TotalWords() const;
    // Word i across the segments; 0 at or beyond the end.
    std::uint32_t WordAt(std::uint64_t i) const;
    // Header word 0 bits 0-15 of the first packet; 0 for an empty image.
    std::uint32_t PacketSize() const { return WordAt(0) & 0xFFFFu; }
    // Packet size less header and trailer; 0 for a packet shorter than those.
    std::uint64_t PayloadSize() const;
    std::uint32_t PayloadWord(std::uint64_t i) const { return WordAt(i + kHeaderWords); }
    std::uint32_t TrailerWord(std::uint64_t i) const;

    // Copies `count` words starting at word `first` of the image to `destination`; words beyond
    // the image are not copied. Returns the words copied.
    std::uint64_t CopyOut(std::uint64_t first, std::uint64_t count,
                          std::uint32_t* destination) const;

private:
    std::deque<VitaSegment> m_segments;
};

// The image's first header-size words into out's header, the next payload words into its data
// and the next trailer-size words into its trailer; out's data is resized to the payload size.
void ImageToBuffer(const VitaImage& image, Buffer& out);
// Only the payload words into out's data.
void ImagePayloadToBuffer(const VitaImage& image, Buffer& out);

// New buffers of `dataWords` data words. With `init`, an Ovra buffer gets a cleared header with
// its size written, a VITA buffer a cleared and initialised header and trailer.
OvraBuffer MakeOvraBuffer(std::uint64_t dataWords, bool init);
VitaBuffer MakeVitaBuffer(std::uint64_t dataWords, bool init);

} // namespace Corvane

/*
 * Reads words spread over shared buffer segments as one sequence and copies them into the header,
 * data and trailer of an ordinary buffer. Packet sizes come from the size field in the first word,
 * so PayloadSize tells what the packet claims, while WordAt and CopyOut stop at the words present.
 * ImageToBuffer and ImagePayloadToBuffer share CopyParts and differ in whether header and trailer
 * are filled.
 */
#include "streaming/VitaImage.h"

#include "streaming/BlockCopy.h"

#include <algorithm>

namespace Corvane {

std::uint64_t VitaImage::TotalWords() const
{
    std::uint64_t total = 0;
    for (const auto& segment : m_segments)
        total += segment.length;
    return total;
}

std::uint32_t VitaImage::WordAt(std::uint64_t i) const
{
    for (const auto& segment : m_segments) {
        if (i < segment.length)
            return segment.Words()[i];
        // Makes i relative to the next segment: with segments of 5 and 10 words, word 7 becomes
        // word 2 of the second.
        i -= segment.length;
    }
    return 0;
}

std::uint64_t VitaImage::PayloadSize() const
{
    const std::uint64_t size = PacketSize();
    // The subtraction is unsigned and would wrap for a short packet; size 20 gives 12.
    return size > kHeaderWords + kTrailerWords ? size - kHeaderWords - kTrailerWords : 0;
}

std::uint32_t VitaImage::TrailerWord(std::uint64_t i) const
{
    const std::uint64_t size = PacketSize();
    return size == 0 ? 0 : WordAt(i + size - 1);
}

std::uint64_t VitaImage::CopyOut(std::uint64_t first, std::uint64_t count,
                                 std::uint32_t* destination) const
{
    std::uint64_t copied = 0;
    for (const auto& segment : m_segments) {
        if (copied == count)
            break;
        if (first >= segment.length) {
            first -= segment.length;
            continue;
        }
        // With segments of 5, 10 and 10 words, first 7 and count 10 take 8 words from word 2 of
        // the second segment, then 2 from the start of the third.
        const std::uint64_t n = std::min(segment.length - first, count - copied);
        FastCopy32(segment.Words() + first, destination + copied, static_cast<int>(n));
        copied += n;
        first = 0;
    }
    return copied;
}

namespace {

void CopyParts(const VitaImage& image, Buffer& out, bool withHeaderAndTrailer)
{
    const std::uint64_t headerWords = out.HeaderSizeInWords();
    const std::uint64_t payload = image.PayloadSize();
    out.Resize(payload);
    std::uint64_t at = 0;
    if (withHeaderAndTrailer) {
        out.HeaderArray().MakeUnique();
        image.CopyOut(0, headerWords, out.HeaderArray().Words());
    }
    // The header is stepped over even when it is not copied. out's header size must match the
    // kHeaderWords that PayloadSize subtracts.
    at += headerWords;
    out.MakeUnique();
    image.CopyOut(at, payload, out.Words());
    at += payload;
    if (withHeaderAndTrailer) {
        out.TrailerArray().MakeUnique();
        image.CopyOut(at, out.TrailerSizeInWords(), out.TrailerArray().Words());
    }
}

} // namespace

void ImageToBuffer(const VitaImage& image, Buffer& out)
{
    CopyParts(image, out, true);
}

void ImagePayloadToBuffer(const VitaImage& image, Buffer& out)
{
    CopyParts(image, out, false);
}

OvraBuffer MakeOvraBuffer(std::uint64_t dataWords, bool init)
{
    OvraBuffer buffer(dataWords);
    if (init) {
        buffer.ClearHeader();
        buffer.UpdateHeaderSize();
    }
    return buffer;
}

VitaBuffer MakeVitaBuffer(std::uint64_t dataWords, bool init)
{
    VitaBuffer buffer(dataWords);
    if (init) {
        buffer.ClearHeader();
        buffer.ClearTrailer();
        buffer.InitHeader();
        buffer.InitTrailer();
    }
    return buffer;
}

} // namespace Corvane

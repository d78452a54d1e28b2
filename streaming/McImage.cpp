/*
 * Copies a header word and data words between a notification image and a buffer, in both
 * directions, limited to what the smaller side holds.
 */
#include "streaming/McImage.h"

#include "streaming/BlockCopy.h"
#include "streaming/PacketHeaders.h"

#include <algorithm>

namespace Corvane {

void McImage::CopyTo(McBuffer& buffer) const
{
    McHeaderDatagram header(buffer);
    if (header.WordCount() > 0)
        header.Words()[0] = m_header;
    buffer.MakeUnique();
    // An image of 8 words and a buffer of 5 copy 5 words.
    const std::uint64_t count = std::min(m_count, buffer.DataSizeInWords());
    if (count > 0)
        CopyWords(m_words, buffer.Words(), count);
}

void McImage::CopyFrom(const McBuffer& buffer, std::uint64_t offset)
{
    McHeaderDatagram header(buffer);
    m_header = header.WordCount() > 0 ? header.Words()[0] : 0;
    // An offset at or past the end gives 0 here instead of wrapping the unsigned difference.
    const std::uint64_t available =
        offset < buffer.DataSizeInWords() ? buffer.DataSizeInWords() - offset : 0;
    const std::uint64_t count = std::min(m_count, available);
    if (count > 0)
        CopyWords(buffer.DataArray().Words() + offset, m_words, count);
}

} // namespace Corvane

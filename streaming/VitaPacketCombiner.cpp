/*
 * Gathers packet payloads in one output buffer and fires OnDataAvailable when it is full, so a
 * payload may end in one output and go on in the next. m_fill counts the data words written to the
 * current output. A partial output waits for further packets unless the packet's pad bytes, or a
 * caller, lead to Flush.
 */
#include "streaming/VitaPacketCombiner.h"

#include "streaming/PacketHeaders.h"

#include <algorithm>

namespace Corvane {

VitaPacketCombiner::VitaPacketCombiner(std::uint64_t fullSize)
    : m_output(MakeVitaBuffer(fullSize, true)), m_fullSize(fullSize)
{
}

void VitaPacketCombiner::InitHeaderFrom(const VitaImage& image)
{
    m_output.HeaderArray().MakeUnique();
    image.CopyOut(0, m_output.HeaderSizeInWords(), m_output.HeaderArray().Words());
    m_output.InitHeader();
}

void VitaPacketCombiner::Announce()
{
    VitaPacketCombinerDataAvailable event(this, m_output);
    OnDataAvailable.Fire(event);
}

void VitaPacketCombiner::Combine(const VitaImage& image)
{
    if (m_fill == 0)
        InitHeaderFrom(image);
    const std::uint64_t payload = image.PayloadSize();
    const std::uint64_t skip = m_output.HeaderSizeInWords();
    std::uint64_t p = 0;
    while (p < payload) {
        const std::uint64_t room = m_output.DataSizeInWords() - m_fill;
        if (room == 0)
            break;
        m_output.MakeUnique();
        // With 100-word outputs, a fill of 90 and a payload of 30, the first pass copies 10 words
        // and announces, and the second puts 20 at the start of the next output.
        const std::uint64_t n =
            image.CopyOut(skip + p, std::min(room, payload - p), m_output.Words() + m_fill);
        if (n == 0)
            break; // the image is shorter than its size field says
        m_fill += n;
        p += n;
        if (m_fill == m_output.DataSizeInWords()) {
            // Cleared before the event, so a handler that calls Flush does not announce the same
            // words again.
            m_fill = 0;
            Announce();
            // New storage: the announced copy keeps its words.
            m_output.Resize(m_fullSize);
            InitHeaderFrom(image);
        }
    }
    m_output.TrailerArray().MakeUnique();
    if (m_output.TrailerSizeInWords() > 0)
        m_output.TrailerArray().Words()[0] = image.TrailerWord(0);
    // Asked after the trailer word is in place. If the payload ended exactly at a full output,
    // Flush finds no words and announces nothing.
    if (m_output.PadBytes() != 0)
        Flush();
}

void VitaPacketCombiner::Flush()
{
    if (m_fill == 0)
        return;
    m_output.Resize(m_fill);
    m_fill = 0;
    m_output.InitHeader();
    Announce();
    // Combine measures its room from the output's data size, so the full size must be restored
    // here.
    m_output.Resize(m_fullSize);
}

void VitaPacketCombiner::Reset()
{
    m_fill = 0;
    m_output.Resize(m_fullSize);
}

} // namespace Corvane

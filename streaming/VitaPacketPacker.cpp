/*
 * Lays the header, data and trailer words of successive inputs end to end in one output, cutting
 * wherever it becomes full, and fires OnDataAvailable for it. Leftover words stay in m_output for
 * the next Pack, until Flush announces them or Reset drops them.
 */
#include "streaming/VitaPacketPacker.h"

#include "streaming/BlockCopy.h"
#include "streaming/VitaImage.h"

#include <algorithm>

namespace Corvane {

VitaPacketPacker::VitaPacketPacker(std::uint64_t fullSize)
    : m_output(MakeOvraBuffer(fullSize, true)), m_fullSize(fullSize)
{
}

void VitaPacketPacker::Announce()
{
    VitaPacketPackerDataAvailable event(this, m_output);
    OnDataAvailable.Fire(event);
}

void VitaPacketPacker::Pack(const Buffer& input)
{
    const SharedWordArray* parts[] = {&input.HeaderArray(), &input.DataArray(),
                                      &input.TrailerArray()};
    bool sent = false;
    for (const SharedWordArray* part : parts) {
        std::uint64_t at = 0;
        while (at < part->Size()) {
            const std::uint64_t room = m_output.DataSizeInWords() - m_fill;
            if (room == 0)
                return; // an output of no words holds nothing
            // With 100-word outputs and a fill of 60, an input of 7 header, 50 data and 1 trailer
            // words fills the output with 33 data words; the other 17 and the trailer leave a fill
            // of 18.
            const std::uint64_t n = std::min(room, part->Size() - at);
            m_output.MakeUnique();
            FastCopy32(part->Words() + at, m_output.Words() + m_fill, static_cast<int>(n));
            m_fill += n;
            at += n;
            if (m_fill == m_output.DataSizeInWords()) {
                m_fill = 0;
                Announce();
                m_output.Resize(m_fullSize);
                sent = true;
            }
        }
    }
    // An input that filled an output asks for nothing, even if its last words left the next output
    // partly filled.
    if (!sent) {
        VitaPacketPackerDataRequired event(this);
        OnDataRequired.Fire(event);
    }
}

void VitaPacketPacker::Flush()
{
    if (m_fill == 0)
        return;
    m_output.Resize(m_fill);
    m_fill = 0;
    // Follows the Resize so that the size field describes the shortened output.
    m_output.UpdateHeaderSize();
    Announce();
    m_output.Resize(m_fullSize);
    // Full outputs announced later carry their own size, not the flushed one.
    m_output.UpdateHeaderSize();
}

void VitaPacketPacker::Reset()
{
    m_fill = 0;
    m_output.Resize(m_fullSize);
}

} // namespace Corvane

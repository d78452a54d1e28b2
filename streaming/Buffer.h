#pragma once

#include "streaming/Datagrammable.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/SharedWordArray.h"

#include <cstdint>

namespace Corvane {

// A packet: data, header and trailer word arrays that copies share until one is written.
// Writers unshare first: MakeUnique for data words, the header and trailer views for theirs.
class Buffer : public IDatagrammable
{
public:
    // No data storage; a 2-word header and an empty trailer.
    Buffer();
    // No storage at all (no data, header or trailer words): a holder for a taken packet, which
    // costs nothing to make or drop.
    static Buffer Empty() { return Buffer(NoStorage{}); }
    explicit Buffer(std::uint64_t dataWords);
    Buffer(std::uint64_t dataWords, std::uint64_t headerWords, std::uint64_t trailerWords);
    Buffer(const Buffer& other) = default;
    Buffer(Buffer&& other) noexcept = default;
    Buffer& operator=(const Buffer& other);
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer() override;

    // Data words (0 without data storage).
    std::uint64_t SizeInWords() override;
    // First data word, null without storage. Does not unshare.
    std::uint32_t* Words() override;
    // Unshares the data storage; true when it was shared or absent.
    bool MakeUnique() override;
    void Resize(std::uint64_t words) override;
    std::uint32_t PadBytes() override { return 0; }

    // The packet-size field of header word 0 as the kind defines it; 0 without header words.
    virtual std::uint32_t PacketSizeFromHeader();
    // Packet size less header and trailer words.
    virtual std::uint32_t PayloadSizeFromHeader();

    std::uint64_t DataSizeInWords() const { return m_data.Size(); }
    std::uint64_t HeaderSizeInWords() const { return m_header.Size(); }
    std::uint64_t TrailerSizeInWords() const { return m_trailer.Size(); }
    std::uint64_t DataSizeInBytes() const { return m_data.Size() * 4; }
    std::uint64_t HeaderSizeInBytes() const { return m_header.Size() * 4; }
    std::uint64_t TrailerSizeInBytes() const { return m_trailer.Size() * 4; }

    void ClearHeader();
    void ClearTrailer();

    void SwapData(Buffer& other) noexcept { m_data.Swap(other.m_data); }
    void SwapHeader(Buffer& other) noexcept { m_header.Swap(other.m_header); }
    void SwapTrailer(Buffer& other) noexcept { m_trailer.Swap(other.m_trailer); }
    void Swap(Buffer& other) noexcept;
    // Shares `other`'s data storage; header and trailer stay.
    void AssignData(const Buffer& other) { m_data = other.m_data; }

    // The storages themselves, for views and ring copies. Unshare before writing.
    SharedWordArray& DataArray() { return m_data; }
    SharedWordArray& HeaderArray() { return m_header; }
    SharedWordArray& TrailerArray() { return m_trailer; }
    const SharedWordArray& DataArray() const { return m_data; }
    const SharedWordArray& HeaderArray() const { return m_header; }
    const SharedWordArray& TrailerArray() const { return m_trailer; }

    // Buffers for received packets are recycled whole: once marked, a buffer whose last holder
    // drops it with its three arrays unshared keeps its storage in a recycle store, from which
    // Recycled makes the next buffer of the same capacities with one pop instead of six blocks.
    void MarkRecyclable() { m_data.SetMark(true); }
    // A marked buffer of these sizes (contents undefined), from the store when it holds one.
    static Buffer Recycled(std::uint64_t dataWords, std::uint64_t headerWords,
                           std::uint64_t trailerWords);
    // Buffers of more data words are not recycled: their copy costs far more than their blocks.
    static constexpr std::uint64_t kRecycleLimitWords = 65536;
    // Makes sure the pool holds the blocks of `count` buffers of these sizes (see
    // AlignedMemoryManager::Prepare), so that making them finds resident memory. Takes as long
    // as writing their pages: call it off any thread that must not wait.
    static void PreparePool(std::uint64_t dataWords, std::uint64_t headerWords,
                            std::uint64_t trailerWords, std::uint64_t count);

protected:
    // Header word 0 read through a writable view, 0 without header words.
    std::uint32_t HeaderWord0();

private:
    struct NoStorage
    {
    };
    explicit Buffer(NoStorage) {}
    // Hands the storage to the recycle store; false when it is shared or not to be recycled.
    bool Recycle() noexcept;

    SharedWordArray m_data;
    SharedWordArray m_header;
    SharedWordArray m_trailer;
};

// Two-word header, no trailer.
class PmcBuffer : public Buffer
{
public:
    PmcBuffer() : PmcBuffer(0) {}
    explicit PmcBuffer(std::uint64_t dataWords)
        : Buffer(dataWords, OvraHeaderLayout::PmcHeaderWords, 0)
    {
    }

    // Header size field = data + header + trailer words.
    void UpdateHeaderSize();
};

// The board library's own packets: four-word header, no trailer.
class OvraBuffer : public Buffer
{
public:
    OvraBuffer() : OvraBuffer(0) {}
    explicit OvraBuffer(std::uint64_t dataWords)
        : Buffer(dataWords, OvraHeaderLayout::HeaderWords, 0)
    {
    }

    // Header size field = data + header + trailer words.
    void UpdateHeaderSize();
    // Gives the buffer a four-word header (keeping up to four old words) and sets its size.
    void NormalizeHeader();
};

// VITA-49 packets: seven header words and one trailer word.
class VitaBuffer : public Buffer
{
public:
    VitaBuffer() : VitaBuffer(0) {}
    explicit VitaBuffer(std::uint64_t dataWords) : Buffer(dataWords, 7, 1) {}

    // The pad-byte count of the trailer.
    std::uint32_t PadBytes() override;
    std::uint32_t PacketSizeFromHeader() override;

    void InitHeader();
    void InitTrailer();
};

// One-word header whose size field counts payload words only.
class McBuffer : public Buffer
{
public:
    McBuffer() : McBuffer(0) {}
    explicit McBuffer(std::uint64_t dataWords) : Buffer(dataWords, 1, 0) {}

    std::uint32_t PacketSizeFromHeader() override;
    std::uint32_t PayloadSizeFromHeader() override;

    // Size = data words, type = 0.
    void InitHeader();
};

} // namespace Corvane

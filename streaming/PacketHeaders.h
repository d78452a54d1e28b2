#pragma once

#include "streaming/AccessDatagram.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/VitaTrailerLayout.h"

#include <cstdint>
#include <type_traits>

namespace Corvane {

// Base of the header and trailer views. Getters read the cached words; setters unshare the
// source first and change only their own bits. Fields beyond the view's words read as 0 and
// are not written.
class PacketWordView : public AccessDatagram<unsigned int>
{
public:
    bool IsReadOnly() const { return m_readOnly; }
    // Zeroes every word of the view.
    void Clear();

protected:
    PacketWordView() = default;
    void Bind(IDatagrammable* source, bool readOnly)
    {
        m_readOnly = readOnly;
        SetSource(source);
    }

    std::uint32_t Word(std::uint64_t index) const;
    void SetWord(std::uint64_t index, std::uint32_t value);
    std::uint32_t Field(std::uint64_t index, int shift, int width) const;
    void SetField(std::uint64_t index, int shift, int width, std::uint32_t value);
    std::uint32_t Field(std::uint64_t index, BitField field) const
    {
        return Field(index, field.shift, field.width);
    }
    void SetField(std::uint64_t index, BitField field, std::uint32_t value)
    {
        SetField(index, field.shift, field.width, value);
    }
    bool Bit(std::uint64_t index, int bit) const { return Field(index, bit, 1) != 0; }
    void SetBit(std::uint64_t index, int bit, bool on) { SetField(index, bit, 1, on ? 1 : 0); }

private:
    // A view over a read-only buffer never writes: its words may be shared.
    bool m_readOnly = false;
};

enum class BufferPart { Header, Trailer };

// Header or trailer words of a buffer. A writable one unshares them whenever a view reaches
// them, so that setters write privately; a read-only one never unshares.
template <BufferPart Part, bool Writable> class BufferPartDatagrammable : public IDatagrammable
{
public:
    using BufferType = std::conditional_t<Writable, Buffer, const Buffer>;

    explicit BufferPartDatagrammable(BufferType* buffer) : m_buffer(buffer) {}
    std::uint64_t SizeInWords() override { return Array().Size(); }
    std::uint32_t* Words() override
    {
        if constexpr (Writable)
            Array().MakeUnique();
        return Array().Words();
    }
    bool MakeUnique() override
    {
        if constexpr (Writable)
            return Array().MakeUnique();
        else
            return false;
    }
    void Resize(std::uint64_t) override {}

private:
    auto& Array() const
    {
        if constexpr (Part == BufferPart::Header)
            return m_buffer->HeaderArray();
        else
            return m_buffer->TrailerArray();
    }

    BufferType* m_buffer;
};

// View of the header words of a buffer, or of raw header words in a ring or image.
class BufferHeaderDatagram : public PacketWordView
{
public:
    using BufferHeaderDatagrammable = BufferPartDatagrammable<BufferPart::Header, true>;
    using ConstBufferHeaderDatagrammable = BufferPartDatagrammable<BufferPart::Header, false>;

    // Raw header words outside any buffer.
    class OverlayHeaderDatagrammable : public IDatagrammable
    {
    public:
        OverlayHeaderDatagrammable(std::uint32_t* words, std::uint64_t count)
            : m_words(words), m_count(count)
        {
        }
        std::uint64_t SizeInWords() override { return m_count; }
        std::uint32_t* Words() override { return m_words; }
        bool MakeUnique() override { return false; }
        void Resize(std::uint64_t) override {}

    private:
        std::uint32_t* m_words;
        std::uint64_t m_count;
    };

    explicit BufferHeaderDatagram(Buffer& buffer);
    explicit BufferHeaderDatagram(const Buffer& buffer);
    BufferHeaderDatagram(std::uint32_t* words, std::uint64_t count);

private:
    BufferHeaderDatagrammable m_writable;
    ConstBufferHeaderDatagrammable m_const;
    OverlayHeaderDatagrammable m_overlay;
};

// View of the trailer words of a buffer, or of one raw trailer word.
class BufferTrailerDatagram : public PacketWordView
{
public:
    using BufferTrailerDatagrammable = BufferPartDatagrammable<BufferPart::Trailer, true>;
    using ConstBufferTrailerDatagrammable = BufferPartDatagrammable<BufferPart::Trailer, false>;

    // One raw trailer word.
    class OverlayTrailerDatagrammable : public IDatagrammable
    {
    public:
        explicit OverlayTrailerDatagrammable(std::uint32_t* word) : m_word(word) {}
        std::uint64_t SizeInWords() override { return m_word != nullptr ? 1 : 0; }
        std::uint32_t* Words() override { return m_word; }
        bool MakeUnique() override { return false; }
        void Resize(std::uint64_t) override {}

    private:
        std::uint32_t* m_word;
    };

    explicit BufferTrailerDatagram(Buffer& buffer);
    explicit BufferTrailerDatagram(const Buffer& buffer);
    explicit BufferTrailerDatagram(std::uint32_t* word);

private:
    BufferTrailerDatagrammable m_writable;
    ConstBufferTrailerDatagrammable m_const;
    OverlayTrailerDatagrammable m_overlay;
};

// Word 0 of Ovra and Pmc headers: packet size (header included) and peripheral id.
class PacketBufferHeader : public BufferHeaderDatagram
{
public:
    using L = OvraHeaderLayout;
    using BufferHeaderDatagram::BufferHeaderDatagram;

    std::uint32_t PacketSize() const { return Field(L::SizeWord, L::Size); }
    void SetPacketSize(std::uint32_t words) { SetField(L::SizeWord, L::Size, words); }
    std::uint32_t PeripheralId() const { return Field(L::SizeWord, L::Id); }
    void SetPeripheralId(std::uint32_t id) { SetField(L::SizeWord, L::Id, id); }
    // Packet size less the header words.
    std::uint32_t PayloadSize() const;
    void SetPayloadSize(std::uint32_t words);
};

class OvraHeaderDatagram : public PacketBufferHeader
{
public:
    static constexpr std::uint64_t kHeaderWords = OvraHeaderLayout::HeaderWords;
    using PacketBufferHeader::PacketBufferHeader;
    // Raw Ovra header words.
    explicit OvraHeaderDatagram(std::uint32_t* words) : PacketBufferHeader(words, kHeaderWords) {}
};

class PmcHeaderDatagram : public PacketBufferHeader
{
public:
    static constexpr std::uint64_t kHeaderWords = OvraHeaderLayout::PmcHeaderWords;
    using PacketBufferHeader::PacketBufferHeader;
    explicit PmcHeaderDatagram(std::uint32_t* words) : PacketBufferHeader(words, kHeaderWords) {}
};

// VITA-49 header.
class VitaHeaderDatagram : public BufferHeaderDatagram
{
public:
    static constexpr std::uint64_t kHeaderWords = 7;
    using BufferHeaderDatagram::BufferHeaderDatagram;
    explicit VitaHeaderDatagram(std::uint32_t* words) : BufferHeaderDatagram(words, kHeaderWords) {}

    std::uint32_t HeaderWord0() const { return Word(0); }
    void SetHeaderWord0(std::uint32_t value) { SetWord(0, value); }
    std::uint32_t IntegerTimestamp() const { return Word(4); }
    void SetIntegerTimestamp(std::uint32_t value) { SetWord(4, value); }
    // Word 5 holds bits 32-63, word 6 bits 0-31.
    std::uint64_t FractionalTimestamp() const;
    void SetFractionalTimestamp(std::uint64_t value);

    std::uint32_t PacketSize() const { return Field(0, 0, 16); }
    void SetPacketSize(std::uint32_t words) { SetField(0, 0, 16, words); }
    std::uint32_t PacketCount() const { return Field(0, 16, 4); }
    void SetPacketCount(std::uint32_t count) { SetField(0, 16, 4, count); }
    std::uint32_t Tsf() const { return Field(0, 20, 2); }
    void SetTsf(std::uint32_t value) { SetField(0, 20, 2, value); }
    std::uint32_t Tsi() const { return Field(0, 22, 2); }
    void SetTsi(std::uint32_t value) { SetField(0, 22, 2, value); }
    std::uint32_t Indicators() const { return Field(0, 24, 4); }
    // Class identifier and trailer present.
    void SetDefaultIndicators() { SetField(0, 24, 4, 12); }
    std::uint32_t PacketType() const { return Field(0, 28, 4); }
    void SetPacketType(std::uint32_t type) { SetField(0, 28, 4, type); }
    std::uint32_t StreamId() const { return Field(1, 0, 16); }
    void SetStreamId(std::uint32_t id) { SetField(1, 0, 16, id); }
    std::uint32_t StreamIdHigh() const { return Field(1, 16, 16); }
    void SetStreamIdHigh(std::uint32_t id) { SetField(1, 16, 16, id); }
    // The two lowest bits of the information class code (word 3 bits 16 and 17).
    bool InfoClassBit0() const { return Bit(3, 16); }
    void SetInfoClassBit0(bool on) { SetBit(3, 16, on); }
    bool InfoClassBit1() const { return Bit(3, 17); }
    void SetInfoClassBit1(bool on) { SetBit(3, 17, on); }

    // Packet size less header and trailer words.
    std::uint32_t PayloadSize() const;
    void SetPayloadSize(std::uint32_t words);
};

// One-word header: payload size (bits 0-27) and type (bits 28-31).
class McHeaderDatagram : public BufferHeaderDatagram
{
public:
    static constexpr std::uint64_t kHeaderWords = 1;
    using BufferHeaderDatagram::BufferHeaderDatagram;
    explicit McHeaderDatagram(std::uint32_t* words) : BufferHeaderDatagram(words, kHeaderWords) {}

    std::uint32_t Size() const { return Field(0, 0, 28); }
    void SetSize(std::uint32_t words) { SetField(0, 0, 28, words); }
    std::uint32_t Type() const { return Field(0, 28, 4); }
    void SetType(std::uint32_t type) { SetField(0, 28, 4, type); }
};

// VITA-49 trailer: the user indicators (bits 8-11) carry the pad-byte count.
class VitaTrailerDatagram : public BufferTrailerDatagram
{
public:
    using BufferTrailerDatagram::BufferTrailerDatagram;

    using Layout = VitaTrailerLayout;
    std::uint32_t UserIndicators() const { return Field(0, Layout::PadBytes); }
    void SetUserIndicators(std::uint32_t value) { SetField(0, Layout::PadBytes, value); }
    void EnableUserIndicators() { SetField(0, Layout::IndicatorEnables, Layout::AllEnabled); }
    bool UserIndicatorsEnabled() const
    {
        return Field(0, Layout::IndicatorEnables) == Layout::AllEnabled;
    }
};

} // namespace Corvane

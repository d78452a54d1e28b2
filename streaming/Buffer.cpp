#include "streaming/Buffer.h"

#include "streaming/BlockCopy.h"
#include "streaming/PacketHeaders.h"

#include <algorithm>
#include <utility>

namespace Corvane {

Buffer::Buffer() : m_header(2), m_trailer(0) {}

Buffer::Buffer(std::uint64_t dataWords) : Buffer(dataWords, 2, 0) {}

// Members are built in order; one that throws releases those before it.
Buffer::Buffer(std::uint64_t dataWords, std::uint64_t headerWords, std::uint64_t trailerWords)
    : m_data(dataWords), m_header(headerWords), m_trailer(trailerWords)
{
}

Buffer& Buffer::operator=(const Buffer& other)
{
    Buffer copy(other);
    Swap(copy);
    return *this;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    Buffer taken(std::move(other));
    Swap(taken);
    return *this;
}

Buffer::~Buffer() = default;

void Buffer::Swap(Buffer& other) noexcept
{
    m_data.Swap(other.m_data);
    m_header.Swap(other.m_header);
    m_trailer.Swap(other.m_trailer);
}

std::uint64_t Buffer::SizeInWords()
{
    return m_data.Size();
}

std::uint32_t* Buffer::Words()
{
    return m_data.Words();
}

bool Buffer::MakeUnique()
{
    return m_data.MakeUnique();
}

void Buffer::Resize(std::uint64_t words)
{
    m_data.Resize(words);
}

std::uint32_t Buffer::HeaderWord0()
{
    BufferHeaderDatagram view(*this);
    return view.WordCount() > 0 ? view.Words()[0] : 0;
}

std::uint32_t Buffer::PacketSizeFromHeader()
{
    return HeaderWord0() & 0xFFFFFFu;
}

std::uint32_t Buffer::PayloadSizeFromHeader()
{
    return PacketSizeFromHeader() - static_cast<std::uint32_t>(HeaderSizeInWords()) -
           static_cast<std::uint32_t>(TrailerSizeInWords());
}

void Buffer::ClearHeader()
{
    BufferHeaderDatagram(*this).Clear();
}

void Buffer::ClearTrailer()
{
    BufferTrailerDatagram(*this).Clear();
}

namespace {

std::uint32_t TotalWords(const Buffer& buffer)
{
    return static_cast<std::uint32_t>(buffer.DataSizeInWords() + buffer.HeaderSizeInWords() +
                                      buffer.TrailerSizeInWords());
}

} // namespace

void PmcBuffer::UpdateHeaderSize()
{
    PmcHeaderDatagram(*this).SetPacketSize(TotalWords(*this));
}

void OvraBuffer::UpdateHeaderSize()
{
    OvraHeaderDatagram(*this).SetPacketSize(TotalWords(*this));
}

void OvraBuffer::NormalizeHeader()
{
    if (HeaderArray().Size() != OvraHeaderDatagram::kHeaderWords) {
        SharedWordArray header(OvraHeaderDatagram::kHeaderWords);
        std::fill_n(header.Words(), OvraHeaderDatagram::kHeaderWords, 0u);
        const std::uint64_t keep = std::min(HeaderArray().Size(), OvraHeaderDatagram::kHeaderWords);
        CopyWords(HeaderArray().Words(), header.Words(), keep);
        HeaderArray().Swap(header);
    }
    UpdateHeaderSize();
}

std::uint32_t VitaBuffer::PadBytes()
{
    return VitaTrailerDatagram(*this).UserIndicators();
}

std::uint32_t VitaBuffer::PacketSizeFromHeader()
{
    return HeaderWord0() & 0xFFFFu;
}

void VitaBuffer::InitHeader()
{
    VitaHeaderDatagram header(*this);
    header.SetPacketSize(TotalWords(*this));
    header.SetDefaultIndicators();
    header.SetTsi(3);
    header.SetTsf(3);
    header.SetPacketType(1);
    header.SetStreamIdHigh(1);
    header.SetInfoClassBit0(true);
    header.SetInfoClassBit1(true);
}

void VitaBuffer::InitTrailer()
{
    VitaTrailerDatagram trailer(*this);
    trailer.SetUserIndicators(0);
    trailer.EnableUserIndicators();
}

std::uint32_t McBuffer::PacketSizeFromHeader()
{
    return HeaderWord0() & 0xFFFFFFFu;
}

std::uint32_t McBuffer::PayloadSizeFromHeader()
{
    return PacketSizeFromHeader();
}

void McBuffer::InitHeader()
{
    McHeaderDatagram header(*this);
    header.SetSize(static_cast<std::uint32_t>(DataSizeInWords()));
    header.SetType(0);
}

} // namespace Corvane

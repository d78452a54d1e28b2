#pragma once

#include "streaming/Buffer.h"
#include "streaming/Datagrammable.h"

#include <cstdint>

namespace Corvane {

// One notification image of the multichannel bus-master hardware: words it does not own and
// one header word of its own.
class McImage : public IDatagrammable
{
public:
    // The image's header word as a one-word source for header views.
    class HeaderDatagrammable : public IDatagrammable
    {
    public:
        explicit HeaderDatagrammable(McImage* image) : m_image(image) {}
        std::uint64_t SizeInWords() override { return 1; }
        std::uint32_t* Words() override { return &m_image->m_header; }
        bool MakeUnique() override { return false; }
        void Resize(std::uint64_t) override {}

    private:
        McImage* m_image;
    };

    McImage() = default;
    McImage(std::uint32_t* words, std::uint64_t count) : m_words(words), m_count(count) {}
    McImage(const McImage& other) = default;
    McImage& operator=(const McImage& other) = default;

    std::uint64_t SizeInWords() override { return m_count; }
    std::uint32_t* Words() override { return m_words; }
    bool MakeUnique() override { return false; }
    void Resize(std::uint64_t) override {}

    std::uint32_t HeaderWord() const { return m_header; }
    void SetHeaderWord(std::uint32_t word) { m_header = word; }

    // Header word 0 of the buffer = the image's header word; the image's words go into the
    // buffer's data (unshared first), as many as the data storage holds.
    void CopyTo(McBuffer& buffer) const;
    // The image's header word = the buffer's header word 0; the image's words are filled from
    // the buffer's data from `offset`, as many as the data holds there.
    void CopyFrom(const McBuffer& buffer, std::uint64_t offset);

private:
    std::uint32_t* m_words = nullptr;
    std::uint64_t m_count = 0;
    std::uint32_t m_header = 0;
};

} // namespace Corvane

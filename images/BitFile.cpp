/*
 * Reads a BIT file in one forward pass: a preamble, four length-prefixed texts, then a letter, a
 * length and the image, which ends up in Bytes(). Each step starts at the stream position the one
 * before it left, so their order must not change. Lengths found in the file are checked against
 * Remaining() before they size a buffer. A failed step sets a status text and returns false up to
 * Load, which closes the file and then reports the result.
 */
#include "images/BitFile.h"

#include "support/Bits.h"

#include <algorithm>
#include <cstring>

namespace Corvane {

namespace {

constexpr int kSectionProgress[4] = {20, 30, 40, 50};

// Most significant byte first: 0x01 0x02 gives 0x0102, which is 258. Four bytes are the most that
// fit; more would push the leading ones out.
std::uint32_t BigEndian(const std::uint8_t* bytes, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

void BitFile::Load()
{
    const bool loaded = ReadLoad();
    m_file.close();
    if (!loaded) {
        Complete(LoadFailed);
        return;
    }
    Progress(100);
    Complete(LoadSucceeded);
}

bool BitFile::ReadLoad()
{
    m_design.clear();
    m_part.clear();
    m_date.clear();
    m_time.clear();
    m_file.close();
    // close() sets the fail bit when no file was open, so the state is reset before the stream is
    // used again.
    m_file.clear();
    m_file.open(FileName(), std::ios::binary | std::ios::ate);
    if (!m_file) {
        Status("Unable to read BIT file");
        return false;
    }
    const auto end = m_file.tellg();
    m_fileSize = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    m_file.seekg(0);

    std::uint8_t preamble[sizeof kPreamble];
    if (!Read(preamble, sizeof preamble)) {
        Status("Unable to read BIT preamble");
        return false;
    }
    if (std::memcmp(preamble, kPreamble, sizeof kPreamble) != 0) {
        Status("BIT preamble mismatch");
        return false;
    }
    Progress(10);

    std::string* sections[] = {&m_design, &m_part, &m_date, &m_time};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!ReadSection(*sections[i]))
            return false;
        Progress(kSectionProgress[i]);
    }

    char letter = 0;
    if (!Read(&letter, 1) || letter != kImageLetter) {
        Status("Invalid BIT image ID");
        return false;
    }
    std::uint8_t length[4];
    if (!Read(length, sizeof length)) {
        Status("Invalid BIT image length");
        return false;
    }
    const std::uint32_t size = BigEndian(length, sizeof length);
    // A declared length the file cannot hold is refused before anything is allocated.
    if (size > Remaining()) {
        Status("Unable to read BIT image");
        return false;
    }
    auto& image = Bytes();
    image.assign(size, 0);
    if (!Read(image.data(), size)) {
        Status("Unable to read BIT image");
        return false;
    }
    // Converted in place once the whole image is in, so Bytes() does not hold the bytes as the
    // file stores them.
    std::transform(image.begin(), image.end(), image.begin(), BitReverse8);
    return true;
}

bool BitFile::ReadSection(std::string& text)
{
    char letter = 0;
    if (!Read(&letter, 1)) {
        Status("Error reading section letter");
        return false;
    }
    m_letter.assign(1, letter);
    std::uint8_t length[2];
    if (!Read(length, sizeof length)) {
        Status("Invalid section length");
        return false;
    }
    const std::uint32_t size = BigEndian(length, sizeof length);
    // A section holds at least its closing NUL, so a zero length is refused; this also keeps
    // bytes.back() valid below.
    if (size == 0 || size > Remaining()) {
        Status("Unable to read bit header");
        return false;
    }
    std::string bytes(size, '\0');
    if (!Read(bytes.data(), size) || bytes.back() != '\0') {
        Status("Unable to read bit header");
        return false;
    }
    // Copying stops at the first NUL: a length of 3 with a, b and NUL gives the text "ab".
    text.assign(bytes.c_str());
    return true;
}

bool BitFile::ReadBlock(std::span<std::uint8_t> buffer)
{
    // The emptiness test comes before back(), which is undefined on an empty span.
    if (!Read(buffer.data(), buffer.size()) || (!buffer.empty() && buffer.back() != 0)) {
        Status("Unable to read bit image");
        return false;
    }
    return true;
}

bool BitFile::Read(void* target, std::size_t count)
{
    if (!m_file.is_open())
        return false;
    m_file.read(static_cast<char*>(target), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(m_file.gcount()) == count && !m_file.fail();
}

std::uint64_t BitFile::Remaining()
{
    const auto position = m_file.tellg();
    // tellg() gives -1 once a read has failed; the 0 returned then makes the callers refuse any
    // nonzero length. With a size of 100 and position 60, 40 bytes remain.
    if (position < 0 || static_cast<std::uint64_t>(position) > m_fileSize)
        return 0;
    return m_fileSize - static_cast<std::uint64_t>(position);
}

} // namespace Corvane

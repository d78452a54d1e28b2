/*
 * Parses Motorola S-record text into the byte image held by the base class. Load reads the whole
 * file into m_lines and passes one trimmed line at a time to ParseLine through m_line. ParseLine
 * takes the line apart from left to right with Field, which moves m_position along, so the Field
 * calls must follow the order of the record's fields. m_highest gathers the end of the furthest
 * data record, and Load cuts the image to it after the last line.
 */
#include "images/SRecord.h"

#include "support/StringUtils.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Corvane {

namespace {

enum RecordType : std::uint32_t { HeaderRecord = 0, Data16 = 1, Data24 = 2, Data32 = 3 };

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The checksum is the ones' complement of the low byte of the sum of the count, address and
// data bytes.
bool ChecksumMatches(const std::string& line)
{
    // Skips the 'S' and the type digit, so the line must hold at least two characters; ParseLine's
    // length test runs first and sees to that.
    const std::size_t pairs = (line.size() - 2) / 2;
    unsigned sum = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const int high = HexDigit(line[2 + 2 * i]);
        const int low = HexDigit(line[3 + 2 * i]);
        if (high < 0 || low < 0)
            return false;
        sum += static_cast<unsigned>(high * 16 + low);
    }
    // The checksum byte is part of the sum, so a good record ends in 0xFF: S1030000FC gives 03 +
    // 00 + 00 + FC = FF.
    return (sum & 0xFF) == 0xFF;
}

} // namespace

SRecord::SRecord(std::size_t imageSize)
{
    Resize(imageSize);
}

void SRecord::Load()
{
    if (!m_lines.FileReadable(FileName())) {
        Status("Exo file not found!");
        return;
    }
    m_highest = 0;
    m_header.clear();
    m_lines.Clear();
    std::fill(Bytes().begin(), Bytes().end(), 0xFF);
    if (!m_lines.LoadFromFile(FileName())) {
        Status("Exo file not found!");
        return;
    }
    const std::uint64_t count = m_lines.Count();
    int last = 0;
    std::uint64_t index = 0;
    for (const auto& line : m_lines) {
        // index still counts from zero here, so this reaches 99 at most; 100 is posted after the
        // loop.
        const int percent = static_cast<int>(100 * index / count);
        if (percent != last) {
            Progress(percent);
            last = percent;
        }
        ++index;
        m_line = TrimRight(line);
        if (!m_line.empty())
            ParseLine();
    }
    // This also lowers the bound for a further Load on the same buffer, which needs a Resize
    // first.
    Resize(m_highest);
    Progress(100);
    Complete(LoadSucceeded);
}

void SRecord::ParseLine()
{
    if (m_line[0] != 'S')
        throw CCVSRecordFileFormatException();
    m_position = 1;
    const std::uint32_t type = Field(1);
    const std::uint32_t count = Field(2);
    // The count covers every pair after it, checksum included.
    if (m_line.size() != 4 + 2 * static_cast<std::size_t>(count) || count == 0 ||
        !ChecksumMatches(m_line))
        throw CCVSRecordFileFormatException();

    if (type == HeaderRecord) {
        // Kept as hex text, with the address and checksum digits still around the data.
        m_header = m_line.substr(4);
        return;
    }
    if (type != Data16 && type != Data24 && type != Data32)
        return; // counts and start addresses change nothing

    const std::uint32_t addressBytes = type + 1;
    // Without this test the unsigned subtraction below would wrap for a short count.
    if (count < addressBytes + 1)
        throw CCVSRecordFileFormatException();
    m_address = Field(static_cast<int>(2 * addressBytes));
    // An S1 record with count 0x13 has 19 - 2 - 1 = 16 data bytes.
    const std::size_t dataBytes = count - addressBytes - 1;
    auto& image = Bytes();
    // The sum is made in 64 bits, since an S3 address such as 0xFFFFFFF0 plus 32 bytes would wrap
    // to 0x10 in 32 bits and pass.
    if (std::uint64_t{m_address} + dataBytes > image.size())
        throw CCVSRecordException();
    std::vector<unsigned char> data(dataBytes);
    if (!HexToBytes(m_line.c_str() + m_position, data.data(), dataBytes))
        throw CCVSRecordException();
    std::copy(data.begin(), data.end(), image.begin() + m_address);
    m_position += 2 * dataBytes;
    m_address += static_cast<std::uint32_t>(dataBytes);
    m_highest = std::max<std::size_t>(m_highest, m_address);
}

std::uint32_t SRecord::Field(int characters)
{
    const auto width = static_cast<std::size_t>(characters);
    if (m_position + width > m_line.size())
        throw std::out_of_range("S-record line too short: " + m_line);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const int digit = HexDigit(m_line[m_position + i]);
        value = value * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    m_position += width;
    return value;
}

} // namespace Corvane

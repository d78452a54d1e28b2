#pragma once

#include "images/FpgaImage.h"
#include "support/OstrelException.h"
#include "support/StringList.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane {

// Bad hexadecimal data or data outside the image.
class CCVSRecordException : public OstrelException
{
public:
    const char* what() const noexcept override { return "class CCVSRecordException"; }
};

// A line that is not an S-record.
class CCVSRecordFileFormatException : public CCVSRecordException
{
public:
    const char* what() const noexcept override { return "class CCVSRecordFileFormatException"; }
};

// Motorola S-records: S1, S2 and S3 data records at 16-, 24- and 32-bit byte offsets into an
// image whose size, set before Load, bounds the data; S0 is the header. Untouched bytes read
// 0xFF and the image ends after the highest byte written. Every record's checksum is checked.
// A bad line throws: CCVSRecordFileFormatException for a line that is not a well-formed
// record, CCVSRecordException for bad data or data outside the image, std::out_of_range for a
// line too short for its fields; the image is then left partly written.
class SRecord : public FpgaImage
{
public:
    explicit SRecord(std::size_t imageSize);

    void Load() override;
    const std::string& Header() const { return m_header; }

private:
    void ParseLine();
    std::uint32_t Field(int characters);

    std::size_t m_highest = 0;
    StringList m_lines;
    std::string m_header;
    std::string m_line;
    std::size_t m_position = 0;
    std::uint32_t m_address = 0;
};

} // namespace Corvane

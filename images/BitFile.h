#pragma once

#include "images/FpgaImage.h"

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

namespace Corvane {

// The FPGA vendor's .bit file: a fixed preamble, four length-prefixed header sections (design,
// part, date, time), then the letter 'e', a 32-bit length and the configuration bytes, each of
// which is stored with its bit order reversed. All numbers are big-endian. Reading stops at
// the first failed step with its status text and LoadFailed.
class BitFile : public FpgaImage
{
public:
    static constexpr std::uint8_t kPreamble[13] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F,
                                                   0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
    static constexpr char kImageLetter = 'e';

    void Load() override;
    std::string Design() const override { return m_design; }
    std::string Part() const override { return m_part; }
    std::string Date() const override { return m_date; }
    std::string Time() const override { return m_time; }

    // Reads buffer.size() bytes of the open file; a failed read or a last byte other than 0
    // posts "Unable to read bit image".
    bool ReadBlock(std::span<std::uint8_t> buffer);

private:
    bool Read(void* target, std::size_t count);
    std::uint64_t Remaining();
    bool ReadLoad();
    bool ReadSection(std::string& text);

    std::string m_design;
    std::string m_part;
    std::string m_date;
    std::string m_time;
    std::string m_letter = "?";
    std::uint64_t m_fileSize = 0;
    std::ifstream m_file;
};

} // namespace Corvane

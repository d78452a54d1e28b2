/*
 * Assembles XSVF test files in memory: the command methods append a command byte and its operands
 * to the public byte string and return the builder, so a whole file reads as one chain of calls.
 * SdrSize has to come before the data, mask and TDO values that take their width from it. Since
 * the string is open to the tests, they can also replace it to make malformed files.
 */
#pragma once

#include "images/xsvf/XsvfPlayer.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace ImagesTest {

// Builds an XSVF byte stream command by command; values are sized by the last XSDRSIZE and
// written most significant byte first, as the format wants.
class XsvfFile
{
public:
    XsvfFile& Byte(std::uint8_t value)
    {
        bytes += static_cast<char>(value);
        return *this;
    }
    // Number(0x1234, 2) appends 0x12, then 0x34. The count may not exceed 8, since the shift must
    // stay below 64 bits.
    XsvfFile& Number(std::uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            Byte(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    XsvfFile& Value(std::uint64_t value, std::uint32_t bits)
    {
        // Rounds up to whole bytes: 13 bits take two, 32 take four.
        return Number(value, static_cast<int>((bits + 7) / 8));
    }

    XsvfFile& Complete() { return Byte(Corvane::XCOMPLETE); }
    XsvfFile& Sir(std::uint8_t bits, std::uint64_t value)
    {
        return Byte(Corvane::XSIR).Byte(bits).Value(value, bits);
    }
    XsvfFile& SdrSize(std::uint32_t bits)
    {
        m_bits = bits;
        return Byte(Corvane::XSDRSIZE).Number(bits, 4);
    }
    XsvfFile& TdoMask(std::uint64_t mask) { return Byte(Corvane::XTDOMASK).Value(mask, m_bits); }
    XsvfFile& Sdr(std::uint64_t tdi) { return Byte(Corvane::XSDR).Value(tdi, m_bits); }
    XsvfFile& SdrTdo(std::uint64_t tdi, std::uint64_t tdo)
    {
        return Byte(Corvane::XSDRTDO).Value(tdi, m_bits).Value(tdo, m_bits);
    }
    // XSDRB, XSDRC, XSDRE and the TDO-checking XSDRTDOB, XSDRTDOC, XSDRTDOE.
    XsvfFile& SdrPiece(std::uint8_t command, std::uint64_t tdi)
    {
        return Byte(command).Value(tdi, m_bits);
    }
    XsvfFile& SdrTdoPiece(std::uint8_t command, std::uint64_t tdi, std::uint64_t tdo)
    {
        return Byte(command).Value(tdi, m_bits).Value(tdo, m_bits);
    }
    XsvfFile& RunTest(std::uint32_t microseconds)
    {
        return Byte(Corvane::XRUNTEST).Number(microseconds, 4);
    }
    XsvfFile& Repeat(std::uint8_t times) { return Byte(Corvane::XREPEAT).Byte(times); }
    XsvfFile& State(std::uint8_t state) { return Byte(Corvane::XSTATE).Byte(state); }
    XsvfFile& EndIr(std::uint8_t end) { return Byte(Corvane::XENDIR).Byte(end); }
    XsvfFile& EndDr(std::uint8_t end) { return Byte(Corvane::XENDDR).Byte(end); }
    XsvfFile& Comment(const std::string& text)
    {
        bytes += static_cast<char>(Corvane::XCOMMENT);
        bytes += text;
        // The zero byte ends the comment, so the text may not hold one itself.
        return Byte(0);
    }
    XsvfFile& Wait(std::uint8_t state, std::uint8_t end, std::uint32_t microseconds)
    {
        return Byte(Corvane::XWAIT).Byte(state).Byte(end).Number(microseconds, 4);
    }

    void Save(const std::string& path) const { std::ofstream(path, std::ios::binary) << bytes; }

    std::string bytes;

private:
    // Zero until SdrSize is called; data values then add no bytes.
    std::uint32_t m_bits = 0;
};

} // namespace ImagesTest

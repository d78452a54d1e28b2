#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Text and number conversions, byte strings as hexadecimal text, trimming, case and quoting.
// Numbers are formatted and parsed by string streams in the classic "C" locale.
namespace Corvane {

// Radix 16 writes lower-case digits ("0x" first when prefix is set), radix 8 writes octal ("0"
// first when prefix is set), every other radix writes decimal and ignores prefix. Negative
// values in radix 8 or 16 show the two's-complement pattern of their own width.
std::string IntToString(int value, int radix = 10, bool prefix = false);
std::string IntToString(std::int64_t value, int radix = 10, bool prefix = false);
std::string IntToString(std::uint32_t value, int radix = 10, bool prefix = false);
std::string IntToString(std::uint64_t value, int radix = 10, bool prefix = false);

// Fixed: `precision` digits after the point; otherwise scientific notation.
std::string DoubleToString(double value, int precision, bool fixed);

// Text to number. Each conversion has two forms:
//  - (text, ok): returns the value and clears ok when the text does not convert (ok is never
//    set; the caller sets it first). An empty text returns 0 and leaves ok alone.
//  - (text, defaultValue): the converted value, or defaultValue when the text does not convert.
// Leading white space is skipped and characters after the number are ignored. The hexadecimal
// forms drop the first two characters when the second one is a lower-case 'x'.
int StringToInt(const std::string& text, bool& ok);
int StringToInt(const std::string& text, int defaultValue);

// Radix from the text: "0x"/"0X" hexadecimal, another leading "0" octal, else decimal. The
// octal and decimal paths read a signed 32-bit value and return its bit pattern.
std::uint32_t StringToUInt(const std::string& text, bool& ok);
std::uint32_t StringToUInt(const std::string& text, std::uint32_t defaultValue);

std::uint32_t DecimalToUInt(const std::string& text, bool& ok);
std::uint32_t DecimalToUInt(const std::string& text, std::uint32_t defaultValue);

std::uint32_t HexToUInt(const std::string& text, bool& ok);
std::uint32_t HexToUInt(const std::string& text, std::uint32_t defaultValue);

int OctalToInt(const std::string& text, bool& ok);
int OctalToInt(const std::string& text, int defaultValue);

std::uint64_t DecimalToUInt64(const std::string& text, bool& ok);
std::uint64_t DecimalToUInt64(const std::string& text, std::uint64_t defaultValue);

std::int64_t DecimalToInt64(const std::string& text, bool& ok);

std::uint64_t HexToUInt64(const std::string& text, bool& ok);
std::uint64_t HexToUInt64(const std::string& text, std::uint64_t defaultValue);

std::uint64_t OctalToUInt64(const std::string& text, bool& ok);
std::uint64_t OctalToUInt64(const std::string& text, std::uint64_t defaultValue);

// Radix from the text as for StringToUInt, over 64-bit values.
std::uint64_t StringToUInt64(const std::string& text, bool& ok);
std::uint64_t StringToUInt64(const std::string& text, std::uint64_t defaultValue);

std::int64_t StringToInt64(const std::string& text, bool& ok);
std::int64_t StringToInt64(const std::string& text, std::int64_t defaultValue);

float StringToFloat(const std::string& text, bool& ok);
float StringToFloat(const std::string& text, float defaultValue);

double StringToDouble(const std::string& text, bool& ok);
double StringToDouble(const std::string& text, double defaultValue);

// `value` in hexadecimal digits without prefix or leading zeros ("0" for zero): the one
// formatter of register words and addresses in texts and trace lines.
enum class HexCase { Lower, Upper };
std::string Hex(std::uint64_t value, HexCase letters = HexCase::Lower);

// Writes exactly 2 * count upper-case hexadecimal digits, high nibble first, no terminator.
void BytesToHex(const unsigned char* bytes, char* text, std::size_t count);
// Reads 2 * count hexadecimal digits (either case) into bytes. Returns false at the first pair
// holding a non-digit (a NUL included); the bytes of the earlier pairs stay written.
bool HexToBytes(const char* text, unsigned char* bytes, std::size_t count);

// Control characters and white space (codes 0-32 and 127) are trimmed; bytes 128-255 are not.
std::string Trim(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);

std::string StripTrailingNuls(const std::string& text);

// ASCII letters only.
std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);

// Replaces space, tab, line feed, vertical tab, form feed and carriage return by '+'.
std::string SpacesToPlus(const std::string& text);

// The folder text ending in one native separator ('/'); the empty text stays empty.
std::string WithTrailingBackslash(const std::string& text);

// Quote surrounds the text with the quote character and doubles the ones inside; Unquote
// drops one leading and one trailing quote (each when present) and undoubles inner pairs.
std::string Quote(const std::string& text, char quote);
std::string Unquote(const std::string& text, char quote);

// Case-blind comparisons returning -1, 0 or 1. Characters compare upper-cased, as signed bytes.
// StrNCaseCompare: at most n characters; a string that ends early is not a difference.
int StrNCaseCompare(const char* a, const char* b, std::size_t n);
// 0 whenever one text is a prefix of the other.
int PrefixCompareNoCase(const std::string& a, const std::string& b);
// As StrNCaseCompare, then the longer string sorts first.
int StrCaseCompare(const char* a, const char* b, std::size_t n);
// A strict weak ordering over whole strings (NUL bytes included): equal means same length and
// same letters apart from case; of two names that share a beginning the longer sorts first.
int CompareNoCase(const std::string& a, const std::string& b);

// Ordering functor for maps keyed without regard to case.
struct NoCaseLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return CompareNoCase(a, b) < 0;
    }
};

} // namespace Corvane

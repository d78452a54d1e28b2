/*
 * Turns numbers into text and back, and supplies the byte, trimming, quoting and case-blind
 * helpers around them. Parsing is layered: a (text, ok) function picks a base, directly or through
 * RadixOf, and ends in Extract, while its (text, defaultValue) twin runs it through WithDefault.
 * Failure travels solely by clearing ok, so a caller has to set it beforehand. The comparisons
 * share one folding rule, ASCII letters to upper case and bytes taken as signed, but differ in how
 * they treat length and NUL bytes. No state is kept between calls.
 */
#include "support/StringUtils.h"

#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <locale>
#include <sstream>
#include <type_traits>

namespace Corvane {

namespace {

// Builds the digits in a local buffer and puts the marker in front. IntToString(255, 16, true)
// gives "0xff" and IntToString(8, 8, true) gives "010".
template <class T> std::string FormatInteger(T value, int radix, bool prefix)
{
    // As a stream writes it: hexadecimal and octal show the bits (a negative value as its
    // unsigned twin), any other radix is decimal.
    const char* marker = "";
    if (radix == 16)
        marker = prefix ? "0x" : "";
    else if (radix == 8)
        marker = prefix ? "0" : "";
    else
        radix = 10;
    // For a 32-bit type this is 13 bytes, and the longest results, 11 octal digits or
    // "-2147483648", take 11. The marker never enters this buffer.
    char digits[3 * sizeof(T) + 1]; // octal, or a sign and decimal digits
    // Decimal keeps the signed type so that a minus sign appears. The other radices need the
    // unsigned cast, because to_chars would write -1 as "-1" and not as "ffffffff".
    const auto written = radix == 10
                             ? std::to_chars(std::begin(digits), std::end(digits), value)
                             : std::to_chars(std::begin(digits), std::end(digits),
                                             static_cast<std::make_unsigned_t<T>>(value), radix);
    std::string text(marker);
    // to_chars writes no terminator, so the length comes from written.ptr.
    text.append(digits, written.ptr);
    return text;
}

// Core of every text-to-number conversion: one value extracted by a stream in the given base.
template <class T> T Extract(const std::string& text, std::ios_base::fmtflags base, bool& ok)
{
    if (text.empty())
        return 0;
    // Plain decimal digits (a minus sign first for a signed type) read as the stream reads them,
    // out-of-range values included, without building a stream.
    if constexpr (std::is_integral_v<T>) {
        // Only a signed type takes the minus sign here; for an unsigned type such a text goes on
        // to the stream. The size test below keeps a lone "-" out of the shortcut as well.
        const std::size_t first = std::is_signed_v<T> && text[0] == '-' ? 1 : 0;
        if (base == std::ios::dec && text.size() > first &&
            text.find_first_not_of("0123456789", first) == std::string::npos) {
            T value{};
            const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
            // The characters are known to be digits, so the one error left is a value out of
            // range, such as "2147483648" for an int.
            if (read.ec != std::errc()) {
                ok = false;
                return 0;
            }
            return value;
        }
    }
    // What is left has white space, a plus sign, a fraction or trailing characters, or is not a
    // number: " 42abc" gives 42, "abc" fails.
    std::istringstream in(text);
    // Without the classic locale, a global locale set elsewhere in the program could change the
    // decimal point or accept digit grouping.
    in.imbue(std::locale::classic());
    in.setf(base, std::ios_base::basefield);
    T value{};
    in >> value;
    // Reaching the end of the text does not count as failure. An overflow does, and the limit
    // value the stream then stores is replaced by 0.
    if (in.fail()) {
        ok = false;
        return 0;
    }
    return value;
}

// The hexadecimal cores: a lower-case 'x' as second character drops the first two. The empty
// text is tested before that, so a marker with no digits after it does not convert.
template <class T> T ExtractHex(const std::string& text, bool& ok)
{
    if (text.empty())
        return 0;
    // "0x1F" is cut to "1F" and gives 31. An upper-case "0X1F" is passed on whole, since a stream
    // in hexadecimal mode accepts that prefix itself.
    if (text.size() > 1 && text[1] == 'x') {
        if (text.size() == 2) {
            ok = false;
            return 0;
        }
        return Extract<T>(text.substr(2), std::ios::hex, ok);
    }
    return Extract<T>(text, std::ios::hex, ok);
}

// The type of `core` selects the (text, ok) overload from the two functions that share a name, so
// a default form cannot end up calling itself.
template <class T>
T WithDefault(const std::string& text, T defaultValue, T (*core)(const std::string&, bool&))
{
    // Cores clear ok but never set it, so it has to start true. An empty text leaves it true and
    // therefore yields 0, not the default.
    bool ok = true;
    const T value = core(text, ok);
    return ok ? value : defaultValue;
}

enum class Radix { Hex, Octal, Decimal };

// Decided on the text as given: no white space is skipped.
Radix RadixOf(const std::string& text)
{
    // "0x1F" is hexadecimal and "010" is octal 8, while "-010" and " 010" start with another
    // character and count as decimal.
    if (text.size() >= 2 && text[0] == '0')
        return text[1] == 'x' || text[1] == 'X' ? Radix::Hex : Radix::Octal;
    return text == "0" ? Radix::Octal : Radix::Decimal;
}

// Folds the 26 ASCII letters without consulting a locale; bytes from 128 up pass unchanged, so
// UTF-8 sequences stay intact.
char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Walks at most n characters, stopping where either string ends; the first difference, else 0.
int CaseWalk(const char* a, const char* b, std::size_t n)
{
    // A result of 0 can also mean that one string ended or that n was reached; callers that care
    // about length must test it themselves.
    for (std::size_t i = 0; i < n && a[i] != '\0' && b[i] != '\0'; ++i) {
        // The cast fixes the order whether or not plain char is signed: byte 0xE9 counts as -23
        // and sorts before 'A'. Folding upwards also places '_' (95) after all letters.
        const auto ca = static_cast<signed char>(AsciiUpper(a[i]));
        const auto cb = static_cast<signed char>(AsciiUpper(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

} // namespace

std::string IntToString(int value, int radix, bool prefix)
{
    return FormatInteger(value, radix, prefix);
}

// The width of the overload decides the pattern of a negative value: -1 in radix 16 gives sixteen
// f digits here and eight from the int form.
std::string IntToString(std::int64_t value, int radix, bool prefix)
{
    return FormatInteger(value, radix, prefix);
}

std::string IntToString(std::uint32_t value, int radix, bool prefix)
{
    return FormatInteger(value, radix, prefix);
}

std::string IntToString(std::uint64_t value, int radix, bool prefix)
{
    return FormatInteger(value, radix, prefix);
}

std::string Hex(std::uint64_t value, HexCase letters)
{
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Sixteen digits hold all 64 bits, one per nibble.
    char text[16];
    char* end = text + sizeof text;
    char* first = end;
    // Digits are filled in from the end, lowest nibble first. Testing after the step makes zero
    // produce one "0"; 0x1F writes f, then 1, and stops.
    do {
        *--first = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return std::string(first, end);
}

std::string DoubleToString(double value, int precision, bool fixed)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // With precision 3, the value 2.5 becomes "2.500" when fixed and "2.500e+00" otherwise.
    out.precision(precision);
    out << (fixed ? std::fixed : std::scientific) << value;
    return out.str();
}

int StringToInt(const std::string& text, bool& ok)
{
    return Extract<int>(text, std::ios::dec, ok);
}

int StringToInt(const std::string& text, int defaultValue)
{
    return WithDefault<int>(text, defaultValue, StringToInt);
}

std::uint32_t StringToUInt(const std::string& text, bool& ok)
{
    switch (RadixOf(text)) {
    case Radix::Hex:
        return HexToUInt(text, ok);
    case Radix::Octal:
        return static_cast<std::uint32_t>(OctalToInt(text, ok));
    case Radix::Decimal:
        break;
    }
    // The signed range applies here: "-1" gives 4294967295, whereas the text "4294967295" does not
    // fit an int and clears ok. DecimalToUInt accepts that text, and so does the hexadecimal path
    // as "0xFFFFFFFF".
    return static_cast<std::uint32_t>(StringToInt(text, ok));
}

std::uint32_t StringToUInt(const std::string& text, std::uint32_t defaultValue)
{
    return WithDefault<std::uint32_t>(text, defaultValue, StringToUInt);
}

std::uint32_t DecimalToUInt(const std::string& text, bool& ok)
{
    return Extract<std::uint32_t>(text, std::ios::dec, ok);
}

std::uint32_t DecimalToUInt(const std::string& text, std::uint32_t defaultValue)
{
    return WithDefault<std::uint32_t>(text, defaultValue, DecimalToUInt);
}

std::uint32_t HexToUInt(const std::string& text, bool& ok)
{
    return ExtractHex<std::uint32_t>(text, ok);
}

std::uint32_t HexToUInt(const std::string& text, std::uint32_t defaultValue)
{
    return WithDefault<std::uint32_t>(text, defaultValue, HexToUInt);
}

int OctalToInt(const std::string& text, bool& ok)
{
    return Extract<int>(text, std::ios::oct, ok);
}

int OctalToInt(const std::string& text, int defaultValue)
{
    return WithDefault<int>(text, defaultValue, OctalToInt);
}

std::uint64_t DecimalToUInt64(const std::string& text, bool& ok)
{
    return Extract<std::uint64_t>(text, std::ios::dec, ok);
}

std::uint64_t DecimalToUInt64(const std::string& text, std::uint64_t defaultValue)
{
    return WithDefault<std::uint64_t>(text, defaultValue, DecimalToUInt64);
}

std::int64_t DecimalToInt64(const std::string& text, bool& ok)
{
    return Extract<std::int64_t>(text, std::ios::dec, ok);
}

std::uint64_t HexToUInt64(const std::string& text, bool& ok)
{
    return ExtractHex<std::uint64_t>(text, ok);
}

std::uint64_t HexToUInt64(const std::string& text, std::uint64_t defaultValue)
{
    return WithDefault<std::uint64_t>(text, defaultValue, HexToUInt64);
}

std::uint64_t OctalToUInt64(const std::string& text, bool& ok)
{
    return Extract<std::uint64_t>(text, std::ios::oct, ok);
}

std::uint64_t OctalToUInt64(const std::string& text, std::uint64_t defaultValue)
{
    return WithDefault<std::uint64_t>(text, defaultValue, OctalToUInt64);
}

std::uint64_t StringToUInt64(const std::string& text, bool& ok)
{
    switch (RadixOf(text)) {
    case Radix::Hex:
        return HexToUInt64(text, ok);
    case Radix::Octal:
        return OctalToUInt64(text, ok);
    case Radix::Decimal:
        break;
    }
    // Unlike StringToUInt, this path is unsigned, so decimal texts up to 18446744073709551615
    // convert.
    return DecimalToUInt64(text, ok);
}

std::uint64_t StringToUInt64(const std::string& text, std::uint64_t defaultValue)
{
    return WithDefault<std::uint64_t>(text, defaultValue, StringToUInt64);
}

std::int64_t StringToInt64(const std::string& text, bool& ok)
{
    switch (RadixOf(text)) {
    case Radix::Hex:
        // The bits are read unsigned and then reinterpreted, so "0xFFFFFFFFFFFFFFFF" gives -1. The
        // decimal path is range-checked as a signed value.
        return static_cast<std::int64_t>(HexToUInt64(text, ok));
    case Radix::Octal:
        return static_cast<std::int64_t>(OctalToUInt64(text, ok));
    case Radix::Decimal:
        break;
    }
    return DecimalToInt64(text, ok);
}

std::int64_t StringToInt64(const std::string& text, std::int64_t defaultValue)
{
    return WithDefault<std::int64_t>(text, defaultValue, StringToInt64);
}

float StringToFloat(const std::string& text, bool& ok)
{
    // The base concerns integers alone, and the digit shortcut is compiled out for floating types,
    // so even "12" goes through the stream.
    return Extract<float>(text, std::ios::dec, ok);
}

float StringToFloat(const std::string& text, float defaultValue)
{
    return WithDefault<float>(text, defaultValue, StringToFloat);
}

double StringToDouble(const std::string& text, bool& ok)
{
    return Extract<double>(text, std::ios::dec, ok);
}

double StringToDouble(const std::string& text, double defaultValue)
{
    return WithDefault<double>(text, defaultValue, StringToDouble);
}

void BytesToHex(const unsigned char* bytes, char* text, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        // The caller provides 2 * count characters. Byte 0x3A at index 1 puts '3' into text[2] and
        // 'A' into text[3].
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
}

bool HexToBytes(const char* text, unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The low digit is read only after the high one proved a digit, so a short text stops
        // at its terminator.
        const int high = Platform::HexDigitValue(text[2 * i]);
        if (high < 0)
            return false;
        const int low = Platform::HexDigitValue(text[2 * i + 1]);
        if (low < 0)
            return false;
        // Written once both digits are proved: "3a" gives 3 << 4 | 10, which is 58.
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

std::string TrimLeft(const std::string& text)
{
    return std::string(Platform::TrimLeft(text));
}

std::string TrimRight(const std::string& text)
{
    return std::string(Platform::TrimRight(text));
}

std::string Trim(const std::string& text)
{
    return std::string(Platform::Trim(text));
}

std::string StripTrailingNuls(const std::string& text)
{
    // Inner NULs survive: the five bytes A, NUL, B, NUL, NUL become the first three. Empty and
    // all-NUL texts give npos and return empty.
    const std::size_t last = text.find_last_not_of('\0');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string ToUpper(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = AsciiUpper(c);
    return result;
}

std::string ToLower(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = AsciiLower(c);
    return result;
}

std::string SpacesToPlus(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            c = '+';
    return result;
}

std::string WithTrailingBackslash(const std::string& text)
{
    // The empty test must come first, as back() needs a character. A text already ending in '/' is
    // returned as is, so repeated calls add nothing.
    if (text.empty() || text.back() == '/')
        return text;
    return text + '/';
}

// With a single quote, it's becomes 'it''s', and the empty text becomes two quotes.
std::string Quote(const std::string& text, char quote)
{
    std::string result(1, quote);
    for (char c : text) {
        result += c;
        if (c == quote)
            result += quote;
    }
    result += quote;
    return result;
}

std::string Unquote(const std::string& text, char quote)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (begin < end && text[begin] == quote)
        ++begin;
    // The range is tested again because a lone quote was already consumed as the leading one;
    // otherwise end would fall below begin and the size below would wrap.
    if (begin < end && text[end - 1] == quote)
        --end;
    std::string result;
    result.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        result += text[i];
        // Skips the second quote of a pair lying wholly inside the range; a single inner quote is
        // kept.
        if (text[i] == quote && i + 1 < end && text[i + 1] == quote)
            ++i;
    }
    return result;
}

int StrNCaseCompare(const char* a, const char* b, std::size_t n)
{
    return CaseWalk(a, b, n);
}

int PrefixCompareNoCase(const std::string& a, const std::string& b)
{
    // The walk also ends at a NUL byte, so texts that differ only after one compare as 0.
    return StrNCaseCompare(a.c_str(), b.c_str(), std::min(a.size(), b.size()));
}

int StrCaseCompare(const char* a, const char* b, std::size_t n)
{
    if (const int walk = CaseWalk(a, b, n); walk != 0)
        return walk;
    // The full lengths count, not those cut to n: "abc" against "abcde" with n = 3 gives 1. Both
    // strings must be terminated.
    const std::size_t lengthA = std::strlen(a);
    const std::size_t lengthB = std::strlen(b);
    if (lengthB < lengthA)
        return -1;
    return lengthB > lengthA ? 1 : 0;
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    // Whole strings, NUL bytes included: "A\0B" is not "A".
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Equal bytes need no folding: a shared prefix is skipped a word at a time.
    for (; i + sizeof(std::uint64_t) <= n; i += sizeof(std::uint64_t)) {
        std::uint64_t wordA = 0;
        std::uint64_t wordB = 0;
        // memcpy reads the word at any alignment, which a pointer cast would not allow.
        std::memcpy(&wordA, a.data() + i, sizeof wordA);
        std::memcpy(&wordB, b.data() + i, sizeof wordB);
        // Differing words may still match apart from case, so this only ends the skipping; the
        // loop below decides from the start of that word.
        if (wordA != wordB)
            break;
    }
    for (; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const auto ca = static_cast<signed char>(AsciiUpper(a[i]));
        const auto cb = static_cast<signed char>(AsciiUpper(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Length has to break the tie, or NoCaseLess would treat "Reg1" and "Reg10" as one map key.
    // "Reg10" sorts first.
    if (b.size() < a.size())
        return -1;
    return b.size() > a.size() ? 1 : 0;
}

} // namespace Corvane

/*
 * Converts number text to values and values back to text, without touching interpreter state:
 * results go out through return values and reference arguments. Parsing tries an integer first and
 * a float second; both float grammars share one scan of the significand and one conversion, which
 * rewrites the text into a form std::from_chars accepts. Float output runs the other way: the
 * value is split into decimal digits and an exponent, and each format then places the dot, padding
 * zeros and exponent itself.
 */
#include "forth/Numbers.h"
#include "forth/Text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Forth {

// Letters of either case count from 10, so 'f' and 'F' both give 15. The result may be too large
// for the base in use; the caller has to compare it with the base.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool ParseInteger(std::string_view t, FICL_UNS base, NumberText& out)
{
    // Tested before prefixes and base, so a character literal reads the same in any base, even one
    // rejected below. The cast through unsigned char keeps bytes above 127 positive.
    if (t.size() == 3 && t[0] == '\'' && t[2] == '\'') {
        out.kind = NumberText::kSingle;
        out.value = static_cast<unsigned char>(t[1]);
        return true;
    }
    // The prefix replaces the base for this literal alone and stands before the sign: $-1F is -31,
    // while -$1F fails at the $ because that is no digit.
    if (!t.empty() && (t[0] == '#' || t[0] == '$' || t[0] == '%')) {
        base = t[0] == '#' ? 10 : t[0] == '$' ? 16 : 2;
        t.remove_prefix(1);
    }
    // The digit characters end at 36, and a base of 0 would divide by zero in the overflow test
    // below.
    if (base < 2 || base > 36)
        return false;
    bool negative = false;
    if (!t.empty() && t[0] == '-') {
        negative = true;
        t.remove_prefix(1);
    }
    bool isDouble = false;
    if (!t.empty() && t.back() == '.') {
        isDouble = true;
        t.remove_suffix(1);
    }
    // A lone sign, prefix or dot has been stripped down to nothing by now and is not a number.
    if (t.empty())
        return false;
    unsigned __int128 v = 0;
    // The limit is unsigned even for a single cell, so a literal may use the full bit pattern,
    // such as $FF for each byte of the cell.
    const unsigned __int128 limit = isDouble ? ~static_cast<unsigned __int128>(0)
                                             : static_cast<unsigned __int128>(~FICL_UNS{0});
    for (char c : t) {
        int d = DigitValue(c);
        if (d < 0 || static_cast<FICL_UNS>(d) >= base)
            return false;
        // Tests v * base + d <= limit without computing a product that could itself overflow. If
        // the limit were 255 in base 10, 25 followed by 5 passes, as (255 - 5) / 10 is 25, and 25
        // followed by 6 fails, as (255 - 6) / 10 is 24.
        if (v > (limit - static_cast<unsigned>(d)) / base)
            return false; // does not fit
        v = v * base + static_cast<unsigned>(d);
    }
    out.kind = isDouble ? NumberText::kDouble : NumberText::kSingle;
    // Negating in unsigned arithmetic wraps instead of overflowing. The cut to one cell afterwards
    // gives a single its signed reading, so a literal with all bits of the cell set comes out as
    // -1.
    out.value = static_cast<__int128>(negative ? (0 - v) : v);
    if (!isDouble)
        out.value = static_cast<FICL_INT>(static_cast<FICL_UNS>(out.value));
    return true;
}

// Scans [sign] digits [. digits] from the start and returns the position after it; counts the
// digits and tells whether a dot stands between two of them.
std::size_t ScanSignificand(std::string_view t, int& digits, bool& dotInside)
{
    std::size_t i = 0;
    digits = 0;
    dotInside = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    while (i < t.size() && IsDigit(t[i])) {
        ++digits;
        ++i;
    }
    // At most one dot is taken. Both ".5" and "1." count one digit but leave dotInside false; a
    // bare dot is consumed with no digits, which the callers refuse.
    if (i < t.size() && t[i] == '.') {
        ++i;
        int after = 0;
        while (i < t.size() && IsDigit(t[i])) {
            ++after;
            ++i;
        }
        dotInside = after > 0 && digits > 0;
        digits += after;
    }
    return i;
}

// Builds the text for std::from_chars, which takes no leading plus and needs digits after the e.
// So "+1.5" with no exponent becomes "1.5e0", and an exponent that is just a sign gets a 0
// appended.
bool Convert(std::string_view significand, std::string_view exponent, double& out)
{
    std::string text;
    std::size_t i = 0;
    if (!significand.empty() && (significand[0] == '+' || significand[0] == '-')) {
        if (significand[0] == '-')
            text += '-';
        i = 1;
    }
    text.append(significand.substr(i));
    text += 'e';
    std::size_t j = 0;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        text += exponent[0];
        j = 1;
    }
    std::string_view expDigits = exponent.substr(j);
    text.append(expDigits.empty() ? std::string_view("0") : expDigits);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto r = std::from_chars(first, last, out);
    // from_chars leaves `out` unchanged in this case, so it has to be set here. The text still
    // counts as a number: 1e999 gives infinity, -1e999 minus infinity and 1e-999 zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest representable value.
        bool negative = text[0] == '-';
        std::size_t e = text.find('e');
        bool bigExponent = text[e + 1] != '-';
        out = bigExponent ? HUGE_VAL : 0.0;
        if (negative)
            out = -out;
        return true;
    }
    return r.ec == std::errc() && r.ptr == last;
}

// Converts `significand` with the exponent `t` holds from `expStart` to its end: [sign] digits.
bool ConvertWithExponent(std::string_view t, std::string_view significand, std::size_t expStart,
                         double& out)
{
    // Checks that nothing but an optional sign and digits follows, so trailing junk is refused.
    // The digits may be missing: "1e" and "1e-" both mean exponent 0.
    std::size_t j = expStart;
    if (j < t.size() && (t[j] == '+' || t[j] == '-'))
        ++j;
    while (j < t.size() && IsDigit(t[j]))
        ++j;
    if (j != t.size())
        return false;
    return Convert(significand, t.substr(expStart), out);
}

// Stricter than ToFloat: "1.5", "1e" and ".5e0" pass, ".5" alone does not. An integer too large
// for a cell also ends up here and is refused for want of a dot or exponent, rather than silently
// becoming a float.
bool ParseFloatLiteral(std::string_view t, double& out)
{
    int digits = 0;
    bool dotInside = false;
    std::size_t i = ScanSignificand(t, digits, dotInside);
    if (digits == 0)
        return false;
    if (i == t.size()) // no exponent: only with a dot between digits
        return dotInside && Convert(t, {}, out);
    if (t[i] != 'e' && t[i] != 'E')
        return false;
    return ConvertWithExponent(t, t.substr(0, i), i + 1, out);
}

std::string DigitsOf(unsigned __int128 v, unsigned base)
{
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // A 128-bit value has at most 128 digits, in base 2, so this holds the longest result. Digits
    // come out lowest first and are therefore written from the end backwards; the do loop runs
    // once for zero and gives "0". The base must already lie in 2 to 36.
    char buf[130];
    char* p = buf + sizeof buf;
    do {
        *--p = kDigits[static_cast<unsigned>(v % base)];
        v /= base;
    } while (v != 0);
    return std::string(p, buf + sizeof buf);
}

// Decimal digits (trailing zeros removed, at least one) and exponent of the first digit.
bool Decompose(double f, unsigned precision, std::string& digits, int& exponent, bool trim)
{
    // Scientific form has one digit before the dot, hence precision - 1 after it; precision must
    // be at least 1. With precision 3, 1234.5 becomes "1.23e+03", giving digits "123" and exponent
    // 3. A carry from rounding, as 9.99 to two digits, is already in the exponent.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific,
                           static_cast<int>(precision) - 1);
    if (r.ec != std::errc())
        return false;
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = s.find('e');
    digits.clear();
    for (char c : s.substr(0, e))
        if (c != '.')
            digits += c;
    exponent = 0;
    std::string_view ex = s.substr(e + 1);
    // The integer from_chars refuses a plus sign, and the exponent would stay 0.
    if (!ex.empty() && ex[0] == '+')
        ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
    if (trim) {
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
    }
    return true;
}

std::string NonFinite(double f)
{
    if (std::isnan(f))
        return "NaN";
    return f < 0 ? "-Inf" : "Inf";
}

// Decompose needs at least one digit, and 17 significant digits are enough to identify a double.
unsigned ClampPrecision(unsigned p)
{
    if (p < 1)
        return 1;
    return p > 17 ? 17 : p;
}

// The trimmed digits and exponent to print; false for NaN and infinities.
bool DecomposeForPrint(double f, unsigned precision, std::string& digits, int& exponent)
{
    return std::isfinite(f) && Decompose(f, ClampPrecision(precision), digits, exponent, true);
}

} // namespace

bool ParseNumber(std::string_view text, FICL_UNS base, NumberText& out)
{
    if (text.empty())
        return false;
    // Integers go first, so the base settles ambiguous text: "1E3" is 483 in base 16, but in base
    // 10 the E is no digit and the float reading gives 1000. Likewise "12." is a double-cell
    // integer, not a float.
    if (ParseInteger(text, base, out))
        return true;
    if (base == 10 && ParseFloatLiteral(text, out.f)) {
        out.kind = NumberText::kFloat;
        return true;
    }
    return false;
}

bool ToFloat(std::string_view t, double& out)
{
    std::size_t b = t.find_first_not_of(' ');
    // True for an empty string as well as for blanks.
    if (b == std::string_view::npos) {
        out = 0.0;
        return true;
    }
    if (t.front() == ' ' || t.back() == ' ')
        return false; // only a string of blanks may hold blanks
    int digits = 0;
    bool dotInside = false;
    std::size_t i = ScanSignificand(t, digits, dotInside);
    if (digits == 0)
        return false;
    std::string_view significand = t.substr(0, i);
    // A plain "15" is accepted here, unlike in ParseFloatLiteral.
    if (i == t.size())
        return Convert(significand, {}, out);
    if (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')
        return ConvertWithExponent(t, significand, i + 1, out);
    // The sign itself begins the exponent, so it is passed on rather than skipped as a letter is:
    // "1.5+3" gives 1500.
    if (t[i] == '+' || t[i] == '-')
        return ConvertWithExponent(t, significand, i, out);
    return false; // neither an exponent letter nor a sign
}

std::string FormatUnsigned(unsigned __int128 v, unsigned base)
{
    return DigitsOf(v, base);
}

std::string FormatSigned(__int128 v, unsigned base)
{
    // Negated as unsigned because the most negative value has no positive counterpart in the
    // signed type.
    if (v < 0)
        return Cat("-", DigitsOf(0 - static_cast<unsigned __int128>(v), base));
    return DigitsOf(static_cast<unsigned __int128>(v), base);
}

std::string FormatFixed(double f, unsigned precision)
{
    std::string digits;
    int e = 0;
    if (!DecomposeForPrint(f, precision, digits, e))
        return NonFinite(f);
    // Bounds the run of padding zeros; values beyond it switch to the exponent form.
    if (e > 20 || e < -10)
        return FormatScientific(f, precision, false);
    std::string out = std::signbit(f) && f != 0.0 ? "-" : "";
    // The first digit has weight 10^e, so e + 1 digits belong before the dot. For 3.1e9 the digits
    // "31" are padded to ten places, giving "3100000000."; for 0.0015, with digits "15" and e =
    // -3, two zeros go after "0.".
    if (e >= 0) {
        std::size_t intDigits = static_cast<std::size_t>(e) + 1;
        if (digits.size() < intDigits)
            digits.append(intDigits - digits.size(), '0');
        out += digits.substr(0, intDigits);
        out += '.';
        out += digits.substr(intDigits);
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-e - 1), '0');
        out += digits;
    }
    if (f == 0.0)
        out = "0.";
    return out;
}

std::string FormatScientific(double f, unsigned precision, bool engineering)
{
    std::string digits;
    int e = 0;
    if (!DecomposeForPrint(f, precision, digits, e))
        return NonFinite(f);
    if (f == 0.0)
        e = 0;
    int lead = 1;
    if (engineering) {
        // The remainder of a negative exponent is negative in C++, so it is shifted into 0 to 2.
        // For 1.5e-4, k is 2: three leading digits and exponent -6, printed as "150.E-6".
        int k = ((e % 3) + 3) % 3;
        lead = k + 1;
        e -= k;
    }
    if (digits.size() < static_cast<std::size_t>(lead))
        digits.append(static_cast<std::size_t>(lead) - digits.size(), '0');
    std::string out = f < 0 ? "-" : "";
    out += digits.substr(0, static_cast<std::size_t>(lead));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(lead));
    out += 'E';
    out += std::to_string(e);
    return out;
}

bool Represent(double f, unsigned digits, std::string& out, int& exponent, bool& negative)
{
    negative = std::signbit(f);
    // The output still gets `digits` characters, so its length does not depend on the result.
    if (!std::isfinite(f) || digits == 0) {
        out.assign(digits, '0');
        exponent = 0;
        return false;
    }
    // Digits beyond the seventeenth are filled with zeros below. The digits are read as a fraction
    // after a leading dot, hence the exponent one higher than Decompose gives: 1.5 with three
    // digits is "150" with exponent 1.
    unsigned p = digits > 17 ? 17 : digits;
    if (!Decompose(f, p, out, exponent, false))
        return false;
    out.resize(digits, '0');
    exponent = f == 0.0 ? 0 : exponent + 1;
    return true;
}

} // namespace Forth

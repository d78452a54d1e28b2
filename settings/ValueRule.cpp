/*
 * Turns typed or stored text into checked numbers and choices, and words the line shown when one
 * is refused. ParseNumber classifies a text, StoredText and ShownNumber go the other way, and
 * ValueRule joins them: Take parses, asks Admits, and returns the value as it will read back from
 * its stored text, or the fallback with a Refusal. Keep does the same for a value that is already
 * a number. ChoiceRule maps a text to its position in a fixed list. An empty message in the result
 * means that the input was taken as it is.
 */
#include "settings/ValueRule.h"

#include "support/StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>

namespace Corvane {

namespace {

// As Trim: control characters and white space (codes 0-32 and 127) around the text.
std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) {
        // Without the cast, bytes from 128 up would be negative where char is signed, count as <=
        // 32 and be trimmed away.
        const auto code = static_cast<unsigned char>(c);
        return code <= 32 || code == 127;
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A refused text as its line shows it: trimmed, an empty one as "", a long one cut short.
std::string Shown(std::string_view text)
{
    constexpr std::size_t longest = 40;
    text = Trimmed(text);
    if (text.empty())
        return "\"\"";
    // Cuts after 40 bytes, so a shortened text is 43 characters long with its dots.
    if (text.size() > longest)
        return std::string(text.substr(0, longest)) + "...";
    return std::string(text);
}

// What a line names: the key, or the label a window field has with the key beside it.
std::string Subject(const std::string& key, const std::string& label)
{
    // Label "Rate" and key "Update Rate" give "Rate (Update Rate)".
    return label.empty() ? key : label + " (" + key + ")";
}

// Sign and magnitude stay apart so that the range can be judged later for the target type.
// `decimal` is kept because hexadecimal and octal texts may stand for bit patterns.
struct Integer
{
    bool negative = false;
    bool decimal = true;
    std::uint64_t magnitude = 0;
};

// The prefix picks the radix as in C: "0x1F" is 31, "017" is 15, and "08" is not a number because
// 8 is no octal digit. A lone "0" stays decimal, and "0x" without digits is refused.
NumberText ParseInteger(std::string_view text, Integer& number)
{
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        number.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int radix = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    number.decimal = radix == 10;
    // from_chars reads a minus sign of its own: a second sign is no number.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return NumberText::NotANumber;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number.magnitude, radix);
    // Checked before the range: a text with trailing characters is not a number, however large its
    // digits. 30 nines alone pass this test and are out of range.
    if (error == std::errc::invalid_argument || stop != end)
        return NumberText::NotANumber;
    return error == std::errc() ? NumberText::Number : NumberText::OutOfRange;
}

template <class T> NumberText ParseReal(std::string_view text, T& value);

// A decimal or exponent form given for an integer ("1e3", "2.5", "1e39"): what it holds as a
// real says whether it is whole and within T.
template <class T> NumberText ParseWholeReal(std::string_view text, T& value)
{
    double real = 0;
    const NumberText parsed = ParseReal(text, real);
    if (parsed != NumberText::Number)
        return parsed;
    // "1e3" passes as 1000, "2.5" stops here as not whole, and "1e39" passes here but fails the
    // limits below.
    if (std::trunc(real) != real)
        return NumberText::NotWhole;
    // A double holds the limits of 32-bit types exactly, so the comparison is exact and the cast
    // after it is always within T.
    if (real < static_cast<double>(std::numeric_limits<T>::min()) ||
        real > static_cast<double>(std::numeric_limits<T>::max()))
        return NumberText::OutOfRange;
    value = static_cast<T>(real);
    return NumberText::Number;
}

bool RealForm(std::string_view text)
{
    // E is also a hexadecimal digit, so a malformed "0x1EG" must not count as an exponent form.
    const bool hex = text.find_first_of("xX") != std::string_view::npos;
    return !hex && text.find_first_of(".eE") != std::string_view::npos;
}

// Accepts more than the plain range of T, so that the same 32 bits can be typed in several ways.
// For int, "0xFFFFFFFF" is -1 while "4294967295" is out of range; for unsigned, "-1" is
// 4294967295.
template <class T> NumberText ParseInteger(std::string_view text, T& value)
{
    Integer number;
    // Picks the overload above, as a plain function wins over a template that matches equally
    // well.
    const NumberText parsed = ParseInteger(text, number);
    if (parsed == NumberText::NotANumber && RealForm(text))
        return ParseWholeReal(text, value);
    if (parsed != NumberText::Number)
        return parsed;
    constexpr std::uint64_t words = 0xFFFFFFFFu;
    constexpr std::uint64_t lowest = std::uint64_t{1} << 31; // magnitude of INT32_MIN
    if (number.negative) {
        // -2147483648 has the magnitude 2^31 and passes; -2147483649 does not. The limit is the
        // same for unsigned types.
        if (number.magnitude > lowest)
            return NumberText::OutOfRange;
        // Unsigned fields show their upper half as negative 32-bit values: read them back alike.
        value = static_cast<T>(-static_cast<std::int64_t>(number.magnitude));
        return NumberText::Number;
    }
    if constexpr (std::is_signed_v<T>) {
        // Register words written in hexadecimal or octal are 32-bit patterns.
        if (!number.decimal && number.magnitude <= words) {
            value = static_cast<T>(static_cast<std::uint32_t>(number.magnitude));
            return NumberText::Number;
        }
        if (number.magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return NumberText::OutOfRange;
    } else if (number.magnitude > words) {
        return NumberText::OutOfRange;
    }
    value = static_cast<T>(number.magnitude);
    return NumberText::Number;
}

// from_chars ignores the locale and takes no leading plus, so one is removed here and a second
// sign refused. "1,5" stops at the comma and "0x1F" at the x; both are not a number.
template <class T> NumberText ParseReal(std::string_view text, T& value)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            return NumberText::NotANumber;
    }
    if (text.empty())
        return NumberText::NotANumber;
    const char* end = text.data() + text.size();
    T parsed{};
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error == std::errc::invalid_argument || stop != end)
        return NumberText::NotANumber;
    // from_chars reads "nan" and "inf" as values; a number beyond T, or one so small T holds it
    // only as 0, is out of range.
    if (error != std::errc())
        return NumberText::OutOfRange;
    if (!std::isfinite(parsed))
        return NumberText::NotANumber;
    value = parsed;
    return NumberText::Number;
}

} // namespace

// `value` is written only when the result is Number; on every other result it keeps what the
// caller put there.
template <class T> NumberText ParseNumber(std::string_view text, T& value)
{
    text = Trimmed(text);
    if constexpr (std::is_integral_v<T>)
        return ParseInteger(text, value);
    else
        return ParseReal(text, value);
}

// The stream's default of six significant digits applies: 0.1234567f becomes "0.123457". What is
// read back can thus differ from the value, which ReadsBack and Admits take into account. The
// classic locale keeps the decimal point a point and adds no digit grouping.
std::string StoredText(float value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << static_cast<double>(value);
    return text.str();
}

// 16 digits are one fewer than some doubles need: 0.30000000000000004 becomes "0.3".
std::string StoredText(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::setprecision(16) << value;
    return text.str();
}

template <class T> std::string ShownNumber(T value, int places)
{
    // Longer texts than this are shown in exponent form.
    constexpr std::size_t longest = 24;
    // Enough for the fixed form of every finite double, which stays below 330 characters.
    char digits[400];
    if (places < 0) {
        // The fewest digits that read back, laid out as the six-digit texts of the files are:
        // in exponent form only below 1e-4, or from 1e6 on when they are no more digits.
        const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value,
                                                std::chars_format::scientific);
        if (error != std::errc())
            return StoredText(value);
        const std::string scientific(digits, end);
        const auto e = scientific.find('e');
        if (e == std::string::npos)
            return scientific; // "nan", "inf"
        // The text after the e has a sign and at least two digits, as in "e+06", which atoi reads
        // as 6.
        const int exponent = std::atoi(scientific.c_str() + e + 1);
        const auto figures = static_cast<int>(
            std::count_if(scientific.begin(), scientific.begin() + static_cast<std::ptrdiff_t>(e),
                          [](char c) { return c >= '0' && c <= '9'; }));
        // 1000000 has one figure and exponent 6, so it stays "1e+06". 1234567 has seven figures,
        // which raises the bound to 7 and gives "1234567". 0.0001 is laid out in full, 0.00001 as
        // "1e-05".
        if (exponent < -4 || exponent >= std::max(figures, 6))
            return scientific;
        const auto [fixedEnd, fixedError] =
            std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed);
        return fixedError == std::errc() ? std::string(digits, fixedEnd) : scientific;
    }
    const std::string fixed = DoubleToString(static_cast<double>(value), places, true);
    T back{};
    if (fixed.size() <= longest && ParseNumber(fixed, back) == NumberText::Number && back == value)
        return fixed;
    // The fewest digits that read back, without an exponent while that stays short.
    for (const auto form : {std::chars_format::fixed, std::chars_format::general}) {
        const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value, form);
        // 1e30 needs 31 characters in fixed form, more than 24, so the second round returns
        // "1e+30". The general form is taken at any length.
        const auto size = static_cast<std::size_t>(end - digits);
        if (error == std::errc() && (size <= longest || form == std::chars_format::general))
            return std::string(digits, size);
    }
    return fixed;
}

// The template bodies are in this source file, so other sources can link only against the types
// instantiated here.
template std::string ShownNumber<float>(float, int);
template std::string ShownNumber<double>(double, int);

template NumberText ParseNumber<int>(std::string_view, int&);
template NumberText ParseNumber<unsigned>(std::string_view, unsigned&);
template NumberText ParseNumber<float>(std::string_view, float&);
template NumberText ParseNumber<double>(std::string_view, double&);

template <class T>
ValueRule<T>::ValueRule(std::string key, T low, T high, Ends ends)
    : m_key(std::move(key)), m_low(low), m_high(high), m_ends(ends)
{
}

template <class T> ValueRule<T> ValueRule<T>::Any(std::string key)
{
    // For floating types min() is the smallest positive normal number, so the low end has to be
    // lowest().
    if constexpr (std::is_integral_v<T>)
        return ValueRule(std::move(key), std::numeric_limits<T>::min(),
                         std::numeric_limits<T>::max());
    else
        return ValueRule(std::move(key), std::numeric_limits<T>::lowest(),
                         std::numeric_limits<T>::max());
}

// Like the other functions that adjust a rule, it changes a copy and returns it: calls can be
// chained, and one rule can be the base for several keys.
template <class T> ValueRule<T> ValueRule<T>::Named(std::string key) const
{
    ValueRule rule(*this);
    rule.m_key = std::move(key);
    return rule;
}

template <class T> ValueRule<T> ValueRule<T>::ShownInHex() const
{
    ValueRule rule(*this);
    rule.m_hex = true;
    return rule;
}

template <class T> ValueRule<T> ValueRule<T>::ShownAsSigned() const
{
    ValueRule rule(*this);
    // An unsigned 4294967295 is then shown as -1, a text that ParseInteger reads back to the same
    // value.
    rule.m_signed = true;
    return rule;
}

template <class T> ValueRule<T> ValueRule<T>::NamingItsLimit() const
{
    ValueRule rule(*this);
    rule.m_namesLimit = true;
    return rule;
}

// Meant for a value already refused. It may still lie inside the range, when only its stored text
// falls outside; that is reported as out of range too.
template <class T> typename ValueRule<T>::Problem ValueRule<T>::RangeProblem(T value) const
{
    const bool above = m_ends == Ends::Open ? value >= m_high : value > m_high;
    return m_namesLimit && above ? Problem::AboveLimit : Problem::OutOfRange;
}

template <class T> ValueRule<T> ValueRule<T>::ShownWith(int places) const
{
    ValueRule rule(*this);
    rule.m_places = places;
    return rule;
}

template <class T>
ValueRule<T>
ValueRule<T>::KeptAsFloat(const ValueRule<float>& rule) requires std::is_same_v<T, double>
{
    ValueRule kept(rule.m_key, rule.m_low, rule.m_high, static_cast<Ends>(rule.m_ends));
    kept.m_label = rule.m_label;
    kept.m_places = rule.m_places;
    // Makes ReadsBack, Names and Show go through float although the rule handles doubles, so a
    // value is judged by what the float key can hold.
    kept.m_float = true;
    return kept;
}

// Closed includes both ends and Open neither; the remaining kind excludes the low end and includes
// the high one. NaN fails every comparison and is never in range.
template <class T> bool ValueRule<T>::InRange(T value) const
{
    const bool aboveLow = m_ends == Ends::Closed ? value >= m_low : value > m_low;
    const bool belowHigh = m_ends == Ends::Open ? value < m_high : value <= m_high;
    return aboveLow && belowHigh;
}

// Sets `kept` to what a later read of the stored text gives, and leaves it alone when it returns
// false. The largest double fails: its 16 digits round up beyond the type.
template <class T> bool ValueRule<T>::ReadsBack(T value, T& kept) const
{
    if constexpr (std::is_integral_v<T>) {
        kept = value;
        return true;
    } else {
        if (!std::isfinite(value))
            return false;
        if (m_float) {
            // A float holds neither a value beyond its range nor one too small to tell from 0.
            constexpr double most = std::numeric_limits<float>::max();
            const double magnitude = std::fabs(static_cast<double>(value));
            // Tested before the cast below, because converting a double beyond the range of float
            // is undefined.
            if (magnitude > most)
                return false;
            float back{};
            const auto single = static_cast<float>(value);
            // 1e-50 becomes 0 as a float; storing it would silently turn a non-zero value into
            // zero.
            if ((single == 0.0f && value != 0) ||
                ParseNumber(StoredText(single), back) != NumberText::Number)
                return false;
            kept = back;
            return true;
        }
        return ParseNumber(StoredText(value), kept) == NumberText::Number;
    }
}

template <class T> bool ValueRule<T>::Admits(T value) const
{
    if constexpr (std::is_integral_v<T>) {
        return InRange(value);
    } else {
        // The stored text rounds: near an end it can round out of the range, or to nothing.
        T kept{};
        // For a float rule with open ends 0 and 1, 0.9999999 is in range but is stored as "1",
        // which is not, so it is refused.
        return std::isfinite(value) && InRange(value) && ReadsBack(value, kept) && InRange(kept);
    }
}

template <class T> T ValueRule<T>::Kept(T value) const
{
    T kept = value;
    return ReadsBack(value, kept) ? kept : value;
}

// Tells whether the typed number is the one kept or was rounded. The comparison runs in double
// against the value's texts, not its bits: 0.1f is not equal to the double 0.1, yet its shortest
// text "0.1" is. "0.1234567" for a float is kept as 0.123457, matches neither text and is reported
// as more precise.
template <class T> bool ValueRule<T>::Names(std::string_view text, T kept) const
{
    if constexpr (std::is_integral_v<T>) {
        return true;
    } else {
        double typed = 0;
        if (ParseNumber(text, typed) != NumberText::Number)
            return false;
        const auto names = [typed](const std::string& form) {
            double named = 0;
            return ParseNumber(form, named) == NumberText::Number && typed == named;
        };
        // The shortest text of the value, or the text its file keeps (which names a tiny float
        // in its own digits). Only a double kept by a float key is narrowed: it holds a float.
        if (m_float) {
            const auto single = static_cast<float>(kept);
            return names(ShownNumber(single, -1)) || names(StoredText(single));
        }
        return names(ShownNumber(kept, -1)) || names(StoredText(kept));
    }
}

template <class T> ValueRule<T> ValueRule<T>::Labelled(std::string label) const
{
    ValueRule rule(*this);
    rule.m_label = std::move(label);
    return rule;
}

// The fallback is returned without being checked, so the caller must pass a usable one.
template <class T> CheckedValue<T> ValueRule<T>::Take(std::string_view text, T fallback) const
{
    T value{};
    const NumberText kind = ParseNumber(text, value);
    Problem problem = kind == NumberText::NotWhole     ? Problem::NotWhole
                      : kind == NumberText::NotANumber ? Problem::NotANumber
                                                       : Problem::OutOfRange;
    // A number beyond what T holds: above the limit unless it is negative.
    const std::string_view trimmed = Trimmed(text);
    if (kind == NumberText::OutOfRange && m_namesLimit && !trimmed.empty() &&
        trimmed.front() != '-')
        problem = Problem::AboveLimit;
    if (kind == NumberText::Number) {
        if (Admits(value)) {
            const T kept = Kept(value);
            if (Names(text, kept))
                return {kept, {}};
            // The one case with both a message and the user's own number: the rounded value is
            // used, not the fallback.
            return {kept, Refusal(Shown(text), Problem::MorePrecise, kept)};
        }
        problem = RangeProblem(value);
    }
    return {fallback, Refusal(Shown(text), problem, fallback)};
}

template <class T> CheckedValue<T> ValueRule<T>::Keep(T value, T fallback) const
{
    // Returns the value unrounded, unlike Take, which returns the number its stored text gives.
    if (Admits(value))
        return {value, {}};
    Problem problem = RangeProblem(value);
    if constexpr (!std::is_integral_v<T>) {
        // Infinity would otherwise be reported as a range problem; here it is named like NaN.
        if (!std::isfinite(value))
            problem = Problem::NotANumber;
    }
    return {fallback, Refusal(Show(value), problem, fallback)};
}

template <class T> std::string ValueRule<T>::Show(T value) const
{
    if constexpr (std::is_integral_v<T>) {
        // Hexadecimal goes before the signed form when a rule has both.
        if (m_hex)
            return IntToString(value, 16, true);
        return m_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    } else {
        constexpr double most = std::numeric_limits<float>::max();
        // Narrowing avoids digits the key never had: 0.1f held in a double would show as
        // 0.10000000149011612. A refused value such as 1e39 does not fit a float and is shown as
        // the double it is.
        if (m_float && std::fabs(static_cast<double>(value)) <= most)
            return ShownNumber(static_cast<float>(value), m_places);
        return ShownNumber(value, m_places);
    }
}

// `shown` is the refused input and `shownValue` the number used in its place. A line reads "Gain
// 12 is out of range; using 5", or, for a rule that names its limit, "Gain 12 is above the limit
// of 10; using 5".
template <class T>
std::string ValueRule<T>::Refusal(const std::string& shown, Problem problem, T shownValue) const
{
    const char* why = " is not a number; using ";
    if (problem == Problem::OutOfRange)
        why = " is out of range; using ";
    else if (problem == Problem::AboveLimit)
        return Subject(m_key, m_label) + " " + shown + " is above the limit of " + Show(m_high) +
               "; using " + Show(shownValue);
    else if (problem == Problem::NotWhole)
        why = " is not a whole number; using ";
    else if (problem == Problem::MorePrecise)
        why = " is more precise than the key keeps; using ";
    return Subject(m_key, m_label) + " " + shown + why + Show(shownValue);
}

// The result of Take is a position in this list, so reordering the choices changes what each index
// means.
ChoiceRule::ChoiceRule(std::string key, std::vector<std::string> choices)
    : m_key(std::move(key)), m_choices(std::move(choices))
{
}

ChoiceRule ChoiceRule::Flag(std::string key)
{
    // With this order the index equals the digit. Other spellings such as "true" are refused.
    return ChoiceRule(std::move(key), {"0", "1"});
}

ChoiceRule ChoiceRule::Labelled(std::string label) const
{
    ChoiceRule rule(*this);
    rule.m_label = std::move(label);
    return rule;
}

// Compares exactly apart from the trimming: case matters, and "01" is not "1". The first of two
// equal choices wins.
CheckedValue<int> ChoiceRule::Take(std::string_view text, int fallback) const
{
    const std::string_view trimmed = Trimmed(text);
    for (std::size_t i = 0; i < m_choices.size(); ++i)
        if (trimmed == m_choices[i])
            return {static_cast<int>(i), {}};
    std::string listed;
    for (const auto& choice : m_choices)
        listed += (listed.empty() ? "" : ", ") + choice;
    return {fallback, Subject(m_key, m_label) + " " + Shown(text) + " is not one of " + listed +
                          "; using " + Show(fallback)};
}

std::string ChoiceRule::Show(int index) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index. An index outside
    // the list is shown as its number, so a fallback without a choice still gives a complete
    // message.
    if (index >= 0 && static_cast<std::size_t>(index) < m_choices.size())
        return m_choices[static_cast<std::size_t>(index)];
    return std::to_string(index);
}

// Stands at the end because it instantiates only members whose bodies come before it. KeptAsFloat
// is left out for all but double by its requires clause.
template class ValueRule<int>;
template class ValueRule<unsigned>;
template class ValueRule<float>;
template class ValueRule<double>;

} // namespace Corvane

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Corvane {

// Where the line of a refused value goes.
using RefusalSink = std::function<void(const std::string& line)>;

// What a text holds as one number of T. White space around the number is allowed, nothing else:
// integers in decimal, "0x" hexadecimal or "0" octal (a hexadecimal or octal value up to
// 0xFFFFFFFF is taken as its 32-bit pattern, and an unsigned one may be written as the negative
// 32-bit value of that pattern), or in decimal or exponent form when their value is whole
// ("1e3", "32.0"); reals in decimal or exponent form.
// NotANumber: no number, or one that is not finite ("nan", "inf").
// OutOfRange: a finite number that T cannot hold (beyond its ends, or a real too small to tell
// from 0, which would change its meaning).
// NotWhole: a finite number with a fraction, given for an integer.
enum class NumberText { Number, NotANumber, OutOfRange, NotWhole };
template <class T> NumberText ParseNumber(std::string_view text, T& value);

// The text a settings file keeps of a real: six significant digits for a float key, sixteen for
// a double key ("4294.97", "0.01", "1e+12").
std::string StoredText(float value);
std::string StoredText(double value);

// A real as a window field and the lines about it show it: in `places` decimals when that text
// reads back as the value, otherwise in the shortest text that does, without an exponent while
// that stays short ("0.0004" in a field of 3 decimals, never "0.000", which would read back as
// 0). With `places` below 0 it is the shortest text that reads back ("1800", "1e-40", "1e+12").
template <class T> std::string ShownNumber(T value, int places);
extern template std::string ShownNumber<float>(float, int);
extern template std::string ShownNumber<double>(double, int);

// The value a check gives and, when it refused the one offered, the line that says so.
template <class T> struct CheckedValue
{
    T Value;
    std::string Refusal; // empty: the offered value was taken

    bool Refused() const { return !Refusal.empty(); }
};

// The values one setting key takes. A value entering from a window field, a settings file or a
// configuration file is checked once, where it enters, against its key's rule: one that is not a
// number, not finite or outside the range is refused, the caller's fallback is used instead, and
// the refusal is one line naming the key, the value and what is used, in one wording for every
// kind of value: "is not a number" for a text that is not a finite number (abc, nan, inf, an
// empty one), "is out of range" for a finite number outside the range, "is not a whole number"
// for a fraction given for an integer ("SamplingDuration abc is not a number; using 1"). A real
// with more digits than its settings file keeps is taken as the file gives it back, with a line
// ("is more precise than the key keeps; using 31536000"). A rule of a window field names the
// field as the window labels it before the key, and shows values as the field does
// ("Logging Duration (SamplingDuration) nan is not a number; using 1.000").
template <class T> class ValueRule
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, unsigned> ||
                  std::is_same_v<T, float> || std::is_same_v<T, double>);

public:
    enum class Ends { Closed, OpenLow, Open };

    // [low, high]; OpenLow leaves out low, Open both ends.
    ValueRule(std::string key, T low, T high, Ends ends = Ends::Closed);
    // Every finite value of T.
    static ValueRule Any(std::string key);
    // The rule of a float key for a double field that is handed to it (a record shared by
    // modules of several kinds): it admits, keeps and shows what the float key does.
    static ValueRule KeptAsFloat(const ValueRule<float>& rule) requires std::is_same_v<T, double>;

    // The same range under another key (the elements of a list, the channels of a record).
    ValueRule Named(std::string key) const;
    // Integers appear in the lines in hexadecimal with "0x", as their field shows them.
    ValueRule ShownInHex() const;
    // Unsigned values appear in the lines as the signed 32-bit numbers their fields show.
    ValueRule ShownAsSigned() const;
    // Reals appear in the lines as a field of `places` decimals shows them (ShownNumber).
    ValueRule ShownWith(int places) const;
    // The same rule for a field the window labels `label`: its lines name the label beside the
    // key.
    ValueRule Labelled(std::string label) const;
    // A value above the high end is refused as above that limit, which the line names ("is
    // above the limit of 3600"), where other rules say "is out of range".
    ValueRule NamingItsLimit() const;

    const std::string& Key() const { return m_key; }
    const std::string& Label() const { return m_label; }
    T Low() const { return m_low; }
    T High() const { return m_high; }
    Ends EndsOf() const { return m_ends; }
    // A real is admitted only when the text a settings file keeps of it (StoredText) reads back
    // as a value in range too, so what is admitted and saved loads back admitted.
    bool Admits(T value) const;
    // What a settings file gives back for an admitted `value`: the value itself for an integer,
    // a real's stored text read again.
    T Kept(T value) const;

    // The number `text` holds, when the rule admits it, as its file keeps it (a text with more
    // digits than that comes with its line); otherwise `fallback` with the refusal.
    CheckedValue<T> Take(std::string_view text, T fallback) const;
    // `value` when the rule admits it; otherwise `fallback` with the refusal (a real that is not
    // finite is not a number).
    CheckedValue<T> Keep(T value, T fallback) const;
    // A value as the lines show it: integers in decimal or "0x" hexadecimal, reals as ShownNumber
    // shows them in the rule's places ("1800", "0.01", "1e+12" without places).
    std::string Show(T value) const;

private:
    template <class> friend class ValueRule;
    enum class Problem { NotANumber, OutOfRange, AboveLimit, NotWhole, MorePrecise };

    bool InRange(T value) const;
    // OutOfRange, or AboveLimit for a value above the high end of a rule that names it.
    Problem RangeProblem(T value) const;
    // The value the stored text of `value` reads back as; false when it reads back as none.
    bool ReadsBack(T value, T& kept) const;
    // Whether `text` names `kept` as its shortest text does.
    bool Names(std::string_view text, T kept) const;
    std::string Refusal(const std::string& shown, Problem problem, T shownValue) const;

    std::string m_key;
    std::string m_label;
    T m_low;
    T m_high;
    Ends m_ends;
    bool m_hex = false;
    bool m_signed = false;
    int m_places = -1;
    bool m_float = false; // a double kept by a float key
    bool m_namesLimit = false;
};

// The texts one key takes, each standing for its index ("Off", "On"), under the same rule as the
// numbers: white space around a text is allowed, any other text (an empty one too) is refused
// with one line naming the key, the text, the choices and the one in use
// ("DDC[0][1]-Channel.Source adc is not one of Adc[0], Adc[1], Test; using Adc[1]").
class ChoiceRule
{
public:
    ChoiceRule(std::string key, std::vector<std::string> choices);
    // A flag: "0" (false) or "1" (true), the texts the settings files write.
    static ChoiceRule Flag(std::string key);
    // As ValueRule::Labelled.
    ChoiceRule Labelled(std::string label) const;

    const std::string& Key() const { return m_key; }
    const std::vector<std::string>& Choices() const { return m_choices; }

    // The index of the choice `text` names; otherwise `fallback` with the refusal.
    CheckedValue<int> Take(std::string_view text, int fallback) const;
    // The choice of `index`, or the number itself when no choice has it.
    std::string Show(int index) const;

private:
    std::string m_key;
    std::string m_label;
    std::vector<std::string> m_choices;
};

extern template class ValueRule<int>;
extern template class ValueRule<unsigned>;
extern template class ValueRule<float>;
extern template class ValueRule<double>;

} // namespace Corvane

/*
 * Moves settings between typed program variables and an IniProtocol. The overloads for loading and
 * saving let a binding template pick the protocol call by the C++ type of its variable, so the
 * templates need no type switch of their own. Numbered lists take two steps: ReadListLength
 * settles how many entries there are, then its caller resizes the vector and reads each entry by
 * key and index. Both steps look keys up in the protocol's current section, so a SectionScope has
 * to be alive around them.
 */
#include "settings/IniSetting.h"

#include "support/StringUtils.h"
#include "support/TraceLog.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Corvane::Detail {

void LoadValue(IniProtocol& p, const std::string& key, bool& target, const bool& fallback)
{
    target = p.ReadBool(key, fallback);
}

void LoadValue(IniProtocol& p, const std::string& key, int& target, const int& fallback)
{
    target = p.ReadInt(key, fallback);
}

void LoadValue(IniProtocol& p, const std::string& key, unsigned& target, const unsigned& fallback)
{
    target = p.ReadUInt(key, fallback);
}

void LoadValue(IniProtocol& p, const std::string& key, float& target, const float& fallback)
{
    target = p.ReadFloat(key, fallback);
}

// Pairs with the SaveValue overload for double, which uses WriteReal; change the conversion on
// both sides or on neither.
void LoadValue(IniProtocol& p, const std::string& key, double& target, const double& fallback)
{
    target = p.ReadReal(key, fallback);
}

void LoadValue(IniProtocol& p, const std::string& key, std::string& target,
               const std::string& fallback)
{
    target = p.ReadString(key, fallback);
}

void LoadValue(IniProtocol& p, const std::string& key, std::vector<char>& target,
               const std::vector<char>& fallback)
{
    // The size of `target` decides how many keys are read, so the caller sizes it first and an
    // empty vector reads nothing. For key "Mask" and size 2 the keys are MaskField0 and
    // MaskField1.
    for (std::size_t i = 0; i < target.size(); ++i) {
        // A default shorter than the vector gives 0 for the elements beyond it.
        const char element = i < fallback.size() ? fallback[i] : 0;
        target[i] = static_cast<char>(p.ReadInt(key + "Field" + std::to_string(i), element));
    }
}

void SaveValue(IniProtocol& p, const std::string& key, bool value)
{
    p.WriteBool(key, value);
}

void SaveValue(IniProtocol& p, const std::string& key, int value)
{
    p.WriteInt(key, value);
}

void SaveValue(IniProtocol& p, const std::string& key, unsigned value)
{
    p.WriteUInt(key, value);
}

void SaveValue(IniProtocol& p, const std::string& key, float value)
{
    p.WriteFloat(key, value);
}

void SaveValue(IniProtocol& p, const std::string& key, double value)
{
    p.WriteReal(key, value);
}

void SaveValue(IniProtocol& p, const std::string& key, const std::string& value)
{
    p.WriteString(key, value);
}

void SaveValue(IniProtocol& p, const std::string& key, const std::vector<char>& value)
{
    // The cast fixes the written number whether plain char is signed or not: byte 0xFF is written
    // as -1.
    for (std::size_t i = 0; i < value.size(); ++i)
        p.WriteInt(key + "Field" + std::to_string(i), static_cast<signed char>(value[i]));
}

void LoadElement(IniProtocol& p, const std::string& key, char& target, char fallback)
{
    // The default takes the same signed form that SaveElement writes, and narrowing restores the
    // byte: -56 becomes 0xC8 again.
    target = static_cast<char>(p.ReadInt(key, static_cast<signed char>(fallback)));
}

void LoadElement(IniProtocol& p, const std::string& key, int& target, int fallback)
{
    target = p.ReadInt(key, fallback);
}

void LoadElement(IniProtocol& p, const std::string& key, unsigned& target, unsigned fallback)
{
    target = p.ReadUInt(key, fallback);
}

// This text ends up in the line about missing entries, so it shows the number SaveElement would
// write: byte 0xC8 appears as -56, not 200.
std::string ElementText(char value)
{
    return std::to_string(static_cast<signed char>(value));
}

std::string ElementText(int value)
{
    return std::to_string(value);
}

std::string ElementText(unsigned value)
{
    return std::to_string(value);
}

void SaveElement(IniProtocol& p, const std::string& key, char value)
{
    p.WriteInt(key, static_cast<signed char>(value));
}

void SaveElement(IniProtocol& p, const std::string& key, int value)
{
    p.WriteInt(key, value);
}

void SaveElement(IniProtocol& p, const std::string& key, unsigned value)
{
    p.WriteUInt(key, value);
}

} // namespace Corvane::Detail

namespace Corvane {

std::size_t ReadListLength(IniProtocol& protocol, const std::string& key, std::size_t length,
                           std::size_t limit, const std::string& missing)
{
    const std::string count = "ArraySize";
    const auto text = protocol.ReadStored(count);
    // No stored count is the quiet case: the caller's length stands and nothing is reported.
    if (!text)
        return length;
    // The rule works on int, so a limit beyond int's maximum is cut down before the cast.
    const int top = static_cast<int>(std::min<std::size_t>(limit, std::numeric_limits<int>::max()));
    // A refused count keeps the entries the section holds from `key`0 on, when it holds any.
    std::size_t held = 0;
    // Stops at the first gap: with entries 0, 1 and 3 stored, `held` is 2.
    while (held < static_cast<std::size_t>(top) && protocol.ReadStored(key + std::to_string(held)))
        ++held;
    const int kept = static_cast<int>(
        std::min<std::size_t>(held > 0 ? held : length, static_cast<std::size_t>(top)));
    // A count of 0 keeps the length: for a list that is not empty it is no count the list takes.
    const ValueRule<int> rule(count, length > 0 ? 1 : 0, top);
    // Parsed as double too, so that a number too large for int still counts as above `top`. With a
    // limit of 4096, a count of 5000 gives 4096, while -3 gives `kept`.
    double asked = 0;
    const bool above = ParseNumber(*text, asked) == NumberText::Number && asked > top;
    // Worked out apart from ReadChecked, whose result alone cannot tell an accepted count from a
    // fallback of the same value.
    int taken = 0;
    const bool admitted = ParseNumber(*text, taken) == NumberText::Number && rule.Admits(taken);
    const auto n = static_cast<std::size_t>(protocol.ReadChecked(rule, above ? top : kept));
    if (!admitted)
        return n;
    std::size_t absent = 0;
    std::size_t first = 0;
    // The increment runs only for a missing entry, so `first` keeps the lowest one. With n = 5 and
    // entries 0, 1 and 3 stored, `absent` and `first` both end as 2.
    for (std::size_t i = 0; i < n; ++i)
        if (!protocol.ReadStored(key + std::to_string(i)) && absent++ == 0)
            first = i;
    if (absent != 0) {
        protocol.ReportRefusal(protocol.LineName(count) + " " + std::to_string(n) + " counts " +
                               std::to_string(absent) + (absent == 1 ? " entry" : " entries") +
                               " the section lacks (first " + key + std::to_string(first) +
                               "); they read " + missing);
    }
    return n;
}

template <class T, class R>
void ReadBoundedList(IniProtocol& protocol, const std::string& section, const std::string& key,
                     std::vector<T>& list, T fallback, std::size_t limit, const ValueRule<R>& rule)
{
    Detail::SectionScope scope(protocol, section);
    // The size before the resize is what the list keeps when the section has no count.
    list.resize(
        ReadListLength(protocol, key, list.size(), limit, rule.Show(static_cast<R>(fallback))),
        fallback);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = static_cast<T>(
            protocol.ReadChecked(rule.Named(key + std::to_string(i)), static_cast<R>(fallback)));
}

// The template body is in this source file, so only the type pairs instantiated here link; a new
// element type needs its own line.
template void ReadBoundedList<char, int>(IniProtocol&, const std::string&, const std::string&,
                                         std::vector<char>&, char, std::size_t,
                                         const ValueRule<int>&);
template void ReadBoundedList<unsigned, unsigned>(IniProtocol&, const std::string&,
                                                  const std::string&, std::vector<unsigned>&,
                                                  unsigned, std::size_t,
                                                  const ValueRule<unsigned>&);

} // namespace Corvane

#include "settings/IniSetting.h"

#include "support/StringUtils.h"
#include "support/TraceLog.h"

#include <cstdint>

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
    for (std::size_t i = 0; i < value.size(); ++i)
        p.WriteInt(key + "Field" + std::to_string(i), static_cast<signed char>(value[i]));
}

int ListSize(IniProtocol& p, const std::string& key)
{
    const int count = p.ReadInt("ArraySize", 0);
    if (count <= 0)
        return -1;
    if (static_cast<std::size_t>(count) > p.CountLimit()) {
        TraceLog log(true, 5);
        log.Log("ArraySize " + std::to_string(count) + " of list " + key + " exceeds the " +
                std::to_string(p.CountLimit()) + " keys of section [" + p.CurrentSection +
                "]; length kept");
        return -1;
    }
    return count;
}

void LoadElement(IniProtocol& p, const std::string& key, char& target, char fallback)
{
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

namespace {

// The count of a bounded list: the list takes the stored count when it is one within `limit`;
// otherwise the returned line says what the list keeps.
template <class T>
std::optional<std::string> ReadListCount(IniProtocol& protocol, const std::string& section,
                                         std::vector<T>& list, T fallback, std::size_t limit)
{
    std::optional<std::string> line;
    const std::string text = protocol.Lookup(section, "ArraySize", std::string());
    if (!text.empty()) {
        bool ok = true;
        const std::int64_t count = StringToInt64(text, ok);
        const std::string what = "ArraySize " + text + " of [" + section + "]";
        if (!ok) {
            line = what + " is not a count; the list keeps its " + std::to_string(list.size()) +
                   " entries";
        } else if (count < 0) {
            line = what + " is negative; the list keeps its " + std::to_string(list.size()) +
                   " entries";
        } else if (static_cast<std::uint64_t>(count) > limit) {
            line = what + " exceeds the " + std::to_string(limit) + " entries used; " +
                   std::to_string(limit) + " read";
            list.resize(limit, fallback);
        } else if (count > 0) {
            list.resize(static_cast<std::size_t>(count), fallback);
        }
    }
    return line;
}

} // namespace

template <class T>
std::optional<std::string> ReadBoundedList(IniProtocol& protocol, const std::string& section,
                                           const std::string& key, std::vector<T>& list, T fallback,
                                           std::size_t limit)
{
    Detail::SectionScope scope(protocol, section);
    std::optional<std::string> line = ReadListCount(protocol, section, list, fallback, limit);
    for (std::size_t i = 0; i < list.size(); ++i)
        Detail::LoadElement(protocol, key + std::to_string(i), list[i], fallback);
    return line;
}

template <class T, class R>
std::optional<std::string> ReadBoundedList(IniProtocol& protocol, const std::string& section,
                                           const std::string& key, std::vector<T>& list, T fallback,
                                           std::size_t limit, const ValueRule<R>& rule)
{
    Detail::SectionScope scope(protocol, section);
    std::optional<std::string> line = ReadListCount(protocol, section, list, fallback, limit);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = static_cast<T>(
            protocol.ReadChecked(rule.Named(key + std::to_string(i)), static_cast<R>(fallback)));
    return line;
}

template std::optional<std::string> ReadBoundedList<char, int>(IniProtocol&, const std::string&,
                                                               const std::string&,
                                                               std::vector<char>&, char,
                                                               std::size_t, const ValueRule<int>&);
template std::optional<std::string>
ReadBoundedList<unsigned, unsigned>(IniProtocol&, const std::string&, const std::string&,
                                    std::vector<unsigned>&, unsigned, std::size_t,
                                    const ValueRule<unsigned>&);

template std::optional<std::string> ReadBoundedList<char>(IniProtocol&, const std::string&,
                                                          const std::string&, std::vector<char>&,
                                                          char, std::size_t);
template std::optional<std::string> ReadBoundedList<unsigned>(IniProtocol&, const std::string&,
                                                              const std::string&,
                                                              std::vector<unsigned>&, unsigned,
                                                              std::size_t);

} // namespace Corvane

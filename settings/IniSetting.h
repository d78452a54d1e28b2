#pragma once

#include "settings/IniProtocol.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace Corvane {

// A binding of one program variable to settings keys.
class IIniSaveable
{
public:
    virtual ~IIniSaveable() = default;
    virtual void Save(IniProtocol& protocol) = 0;
    virtual void Load(IniProtocol& protocol) = 0;
    // A new binding of the same variable; the caller owns it.
    virtual IIniSaveable* Clone() const = 0;
};

namespace Detail {

// Sets the protocol's current section for one transfer and empties it afterwards.
class SectionScope
{
public:
    SectionScope(IniProtocol& protocol, const std::string& section) : m_protocol(protocol)
    {
        m_protocol.CurrentSection = section;
    }
    ~SectionScope() { m_protocol.CurrentSection.clear(); }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    IniProtocol& m_protocol;
};

void LoadValue(IniProtocol& p, const std::string& key, bool& target, const bool& fallback);
void LoadValue(IniProtocol& p, const std::string& key, int& target, const int& fallback);
void LoadValue(IniProtocol& p, const std::string& key, unsigned& target, const unsigned& fallback);
void LoadValue(IniProtocol& p, const std::string& key, float& target, const float& fallback);
void LoadValue(IniProtocol& p, const std::string& key, double& target, const double& fallback);
void LoadValue(IniProtocol& p, const std::string& key, std::string& target,
               const std::string& fallback);
void LoadValue(IniProtocol& p, const std::string& key, std::vector<char>& target,
               const std::vector<char>& fallback);

void SaveValue(IniProtocol& p, const std::string& key, bool value);
void SaveValue(IniProtocol& p, const std::string& key, int value);
void SaveValue(IniProtocol& p, const std::string& key, unsigned value);
void SaveValue(IniProtocol& p, const std::string& key, float value);
void SaveValue(IniProtocol& p, const std::string& key, double value);
void SaveValue(IniProtocol& p, const std::string& key, const std::string& value);
void SaveValue(IniProtocol& p, const std::string& key, const std::vector<char>& value);

void LoadElement(IniProtocol& p, const std::string& key, char& target, char fallback);
void LoadElement(IniProtocol& p, const std::string& key, int& target, int fallback);
void LoadElement(IniProtocol& p, const std::string& key, unsigned& target, unsigned fallback);
// An element's default as the lines show it.
std::string ElementText(char value);
std::string ElementText(int value);
std::string ElementText(unsigned value);
void SaveElement(IniProtocol& p, const std::string& key, char value);
void SaveElement(IniProtocol& p, const std::string& key, int value);
void SaveElement(IniProtocol& p, const std::string& key, unsigned value);

// Writes `list` as numbered keys in `section`, with "ArraySize" when `writeCount`.
template <class T>
void SaveList(IniProtocol& p, const std::string& section, const std::string& key,
              const std::vector<T>& list, bool writeCount)
{
    SectionScope scope(p, section);
    for (std::size_t i = 0; i < list.size(); ++i)
        SaveElement(p, key + std::to_string(i), list[i]);
    if (writeCount)
        p.WriteInt("ArraySize", static_cast<int>(list.size()));
}

} // namespace Detail

// The largest count a list read from a file takes when its binding names no bound of its own.
inline constexpr std::size_t MaxListLength = 4096;

// The length of the numbered list `key`0, `key`1, ... of the protocol's current section, from
// its count "ArraySize" under the count rule: a whole number up to `limit`. Without a count the
// list keeps `length`. A count the rule refuses (not a number, a fraction, negative) gives the
// number of entries the section holds in a row from `key`0 (`length` when it holds none), one
// above `limit` gives `limit`, each with one line, and the store then holds the length used;
// a count of 0 is refused the same way for a list that is not empty. When the
// section lacks entries below the count it took, one line says so; those entries read their
// default (`missing`, as the line shows it).
std::size_t ReadListLength(IniProtocol& protocol, const std::string& key, std::size_t length,
                           std::size_t limit, const std::string& missing);

// One variable bound to one key. Values: bool, int, unsigned int, float, double (the Real
// conversions), text, and byte vectors (one key per element: key + "Field" + index, never
// resized).
template <class T, class D = T> class IniSetting : public IIniSaveable
{
public:
    IniSetting(const std::string& section, const std::string& key, T* target, const D& fallback)
        : m_section(section), m_key(key), m_target(target), m_default(fallback)
    {
    }
    IniSetting(const std::string& key, T* target, const D& fallback)
        : IniSetting(std::string(), key, target, fallback)
    {
    }

    void Load(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        Detail::LoadValue(protocol, m_key, *m_target, m_default);
    }
    void Save(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        Detail::SaveValue(protocol, m_key, *m_target);
    }
    IIniSaveable* Clone() const override { return new IniSetting(*this); }

private:
    std::string m_section;
    std::string m_key;
    T* m_target;
    D m_default;
};

// A number bound to one key under the key's rule (ValueRule): a stored value the rule refuses
// loads as `fallback`, which replaces it in the store, and its line goes to the protocol's
// refusal sink; a missing key loads as `fallback` quietly. T: int, unsigned, float, double.
template <class T> class CheckedIniSetting : public IIniSaveable
{
public:
    CheckedIniSetting(const std::string& section, ValueRule<T> rule, T* target, T fallback)
        : m_section(section), m_rule(std::move(rule)), m_target(target), m_default(fallback)
    {
    }
    CheckedIniSetting(ValueRule<T> rule, T* target, T fallback)
        : CheckedIniSetting(std::string(), std::move(rule), target, fallback)
    {
    }

    void Load(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        *m_target = protocol.ReadChecked(m_rule, m_default);
    }
    void Save(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        Detail::SaveValue(protocol, m_rule.Key(), *m_target);
    }
    IIniSaveable* Clone() const override { return new CheckedIniSetting(*this); }

private:
    std::string m_section;
    ValueRule<T> m_rule;
    T* m_target;
    T m_default;
};

// A flag bound to one key under ChoiceRule::Flag: "0" or "1"; any other stored text loads as
// `fallback` with one line, as CheckedIniSetting does.
class CheckedIniFlag : public IIniSaveable
{
public:
    CheckedIniFlag(const std::string& section, const std::string& key, bool* target, bool fallback)
        : m_section(section), m_rule(ChoiceRule::Flag(key)), m_target(target), m_default(fallback)
    {
    }
    CheckedIniFlag(const std::string& key, bool* target, bool fallback)
        : CheckedIniFlag(std::string(), key, target, fallback)
    {
    }

    void Load(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        *m_target = protocol.ReadChecked(m_rule, m_default ? 1 : 0) != 0;
    }
    void Save(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        protocol.WriteBool(m_rule.Key(), *m_target);
    }
    IIniSaveable* Clone() const override { return new CheckedIniFlag(*this); }

private:
    std::string m_section;
    ChoiceRule m_rule;
    bool* m_target;
    bool m_default;
};

// Reads one numbered list of an INI section: its length as ReadListLength gives it, the elements
// under `key` + index, each under `rule` (named key + index): a missing element reads `fallback`,
// a refused one is replaced by it with its line. Lines go to the protocol's refusal sink.
// T: char (rule of int), unsigned.
template <class T, class R>
void ReadBoundedList(IniProtocol& protocol, const std::string& section, const std::string& key,
                     std::vector<T>& list, T fallback, std::size_t limit, const ValueRule<R>& rule);

// A vector bound to the numbered keys key + 0, key + 1, ... of one section, with the count under
// "ArraySize" (one list per section), of at most `limit` entries. Elements: char, int, unsigned
// int.
template <class T, class D = T> class IniListV : public IIniSaveable
{
public:
    IniListV(const std::string& section, const std::string& key, std::vector<T>* target,
             const D& fallback, bool writeCount, std::size_t limit = MaxListLength)
        : m_section(section), m_key(key), m_target(target), m_default(fallback),
          m_writeCount(writeCount), m_limit(limit)
    {
    }

    // The count read as ReadListLength reads it resizes the vector.
    void Load(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        const auto fallback = static_cast<T>(m_default);
        m_target->resize(ReadListLength(protocol, m_key, m_target->size(), m_limit,
                                        Detail::ElementText(fallback)),
                         T{});
        for (std::size_t i = 0; i < m_target->size(); ++i)
            Detail::LoadElement(protocol, m_key + std::to_string(i), (*m_target)[i],
                                static_cast<T>(m_default));
    }
    void Save(IniProtocol& protocol) override
    {
        Detail::SaveList(protocol, m_section, m_key, *m_target, m_writeCount);
    }
    IIniSaveable* Clone() const override { return new IniListV(*this); }

private:
    std::string m_section;
    std::string m_key;
    std::vector<T>* m_target;
    D m_default;
    bool m_writeCount;
    std::size_t m_limit;
};

// IniListV under one rule for all its elements, each checked as CheckedIniSetting checks its key.
// T: int, unsigned.
template <class T> class CheckedIniListV : public IIniSaveable
{
public:
    CheckedIniListV(const std::string& section, const std::string& key, std::vector<T>* target,
                    ValueRule<T> rule, T fallback, bool writeCount,
                    std::size_t limit = MaxListLength)
        : m_section(section), m_key(key), m_target(target), m_rule(std::move(rule)),
          m_default(fallback), m_writeCount(writeCount), m_limit(limit)
    {
    }

    void Load(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        m_target->resize(
            ReadListLength(protocol, m_key, m_target->size(), m_limit, m_rule.Show(m_default)),
            T{});
        for (std::size_t i = 0; i < m_target->size(); ++i)
            (*m_target)[i] =
                protocol.ReadChecked(m_rule.Named(m_key + std::to_string(i)), m_default);
    }
    void Save(IniProtocol& protocol) override
    {
        Detail::SaveList(protocol, m_section, m_key, *m_target, m_writeCount);
    }
    IIniSaveable* Clone() const override { return new CheckedIniListV(*this); }

private:
    std::string m_section;
    std::string m_key;
    std::vector<T>* m_target;
    ValueRule<T> m_rule;
    T m_default;
    bool m_writeCount;
    std::size_t m_limit;
};

} // namespace Corvane

#pragma once

// One table per timing module's settings file: every key with the text of its default, a value
// just beyond its range and one at its far end. Each bad text in a file loads as the default
// with one line that names the key, the text and the default (a count above its limit: the
// limit), and the store then holds it; the value at the end loads back as it is, without a line.

#include "settings/IniProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TimingTest {

enum class KeyKind { Number, Flag };

struct KeyCase
{
    KeyCase(std::string key, std::string fallback, std::string beyond,
            KeyKind kind = KeyKind::Number, std::string inside = {}, std::string used = {},
            std::string context = {})
        : key(std::move(key)), fallback(std::move(fallback)), beyond(std::move(beyond)), kind(kind),
          inside(std::move(inside)), used(std::move(used)), context(std::move(context))
    {
    }

    std::string key; // "Section/Key" for a key of a named section
    std::string fallback;
    std::string beyond; // the first value past the range (a flag: "2")
    KeyKind kind = KeyKind::Number;
    std::string inside;  // an admitted value, at the end of the range away from the default
    std::string used;    // what `beyond` gives when it is not the fallback
    std::string context; // lines of the key's section written before it
};

inline KeyCase Flag(const char* key, const char* fallback)
{
    return KeyCase{key, fallback, "2", KeyKind::Flag, *fallback == '0' ? "1" : "0"};
}

// The key's section and its own name.
inline std::pair<std::string, std::string> SectionAndKey(const KeyCase& c)
{
    const auto slash = c.key.find('/');
    if (slash == std::string::npos)
        return {"", c.key};
    return {c.key.substr(0, slash), c.key.substr(slash + 1)};
}

inline void WriteKey(const std::string& path, const KeyCase& c, const std::string& text)
{
    const auto [section, key] = SectionAndKey(c);
    std::ofstream out(path, std::ios::trunc);
    if (!section.empty())
        out << "[" << section << "]\n";
    out << c.context << key << "=" << text << "\n";
}

// Loads the file at `path`, collecting its refusal lines, hands the fields back to the store and
// returns the store's text for `section`/`key`.
using SettingsLoader =
    std::function<std::string(const std::string& path, const std::string& section,
                              const std::string& key, std::vector<std::string>& lines)>;

// The loader of a settings record that reads its file when built and hands its fields to the
// store at Save.
template <class Record> SettingsLoader RecordLoader()
{
    return [](const std::string& file, const std::string& section, const std::string& key,
              std::vector<std::string>& lines) {
        Record settings(file);
        settings.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
        settings.Save();
        return settings.Protocol().Lookup(section, key, "missing");
    };
}

inline void ExpectBadTextsRefused(const std::vector<KeyCase>& cases, const std::string& path,
                                  const std::string& fileName, const SettingsLoader& load)
{
    for (const KeyCase& c : cases) {
        const auto [section, key] = SectionAndKey(c);
        for (const std::string text : {"abc", "nan", "inf", "1e400", "-1", "", " 12x"}) {
            for (const std::string& bad : {text, c.beyond}) {
                SCOPED_TRACE(c.key + "=" + bad);
                WriteKey(path, c, bad);
                const std::string& used = bad == c.beyond && !c.used.empty() ? c.used : c.fallback;
                std::vector<std::string> lines;
                EXPECT_EQ(load(path, section, key, lines), used);
                ASSERT_EQ(lines.size(), 1u);
                std::string shown = bad;
                shown.erase(0, shown.find_first_not_of(' '));
                if (shown.empty())
                    shown = "\"\"";
                const std::string head = fileName + ": " + c.key + " " + shown + " ";
                EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
                const std::string tail = "; using " + used;
                EXPECT_TRUE(lines[0].size() > tail.size() &&
                            lines[0].compare(lines[0].size() - tail.size(), tail.size(), tail) == 0)
                    << lines[0];
            }
        }
    }
}

// The value at the end of each key's range loads back as it is written, without a line.
inline void ExpectAdmittedValuesKept(const std::vector<KeyCase>& cases, const std::string& path,
                                     const SettingsLoader& load)
{
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.inside);
        ASSERT_FALSE(c.inside.empty()) << c.key << " has no admitted value";
        WriteKey(path, c, c.inside);
        const auto [section, key] = SectionAndKey(c);
        std::vector<std::string> lines;
        EXPECT_EQ(load(path, section, key, lines), c.inside);
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

// Every key a file with the defaults holds is in the table, but for those of texts.
inline void ExpectEveryKeyListed(const Corvane::IniProtocol& store,
                                 const std::vector<KeyCase>& cases,
                                 const std::vector<std::string>& texts)
{
    for (const auto& [section, keys] : store.Sections())
        for (const auto& [key, value] : keys) {
            const std::string name = section.empty() ? key : section + "/" + key;
            if (std::find(texts.begin(), texts.end(), name) != texts.end())
                continue;
            EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                                    [&](const KeyCase& c) { return c.key == name; }))
                << name << " has no case";
        }
}

} // namespace TimingTest

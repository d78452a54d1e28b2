#pragma once

// One table per timing module's settings file: every key with the text of its default and a
// value just beyond its range; each bad text in a file loads as the default with one line that
// names the key, the text and the default, and the store then holds the default.

#include "settings/IniProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace TimingTest {

enum class KeyKind { Number, Flag };

struct KeyCase
{
    std::string key; // "Section/Key" for a key of a named section
    std::string fallback;
    std::string beyond; // the first value past the range (a flag: "2")
    KeyKind kind = KeyKind::Number;
};

// Loads the file at `path`, collecting its refusal lines, hands the fields back to the store and
// returns the store's text for `section`/`key`.
using SettingsLoader =
    std::function<std::string(const std::string& path, const std::string& section,
                              const std::string& key, std::vector<std::string>& lines)>;

inline void ExpectBadTextsRefused(const std::vector<KeyCase>& cases, const std::string& path,
                                  const std::string& fileName, const SettingsLoader& load)
{
    for (const KeyCase& c : cases) {
        const auto slash = c.key.find('/');
        const std::string section = slash == std::string::npos ? "" : c.key.substr(0, slash);
        const std::string key = slash == std::string::npos ? c.key : c.key.substr(slash + 1);
        for (const std::string text : {"abc", "nan", "inf", "1e400", "-1", "", " 12x"}) {
            for (const std::string& bad : {text, c.beyond}) {
                SCOPED_TRACE(c.key + "=" + bad);
                {
                    std::ofstream out(path, std::ios::trunc);
                    if (!section.empty())
                        out << "[" << section << "]\n";
                    out << key << "=" << bad << "\n";
                }
                std::vector<std::string> lines;
                EXPECT_EQ(load(path, section, key, lines), c.fallback);
                ASSERT_EQ(lines.size(), 1u);
                std::string shown = bad;
                shown.erase(0, shown.find_first_not_of(' '));
                if (shown.empty())
                    shown = "\"\"";
                const std::string head = fileName + ": " + c.key + " " + shown + " ";
                EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
                const std::string tail = "; using " + c.fallback;
                EXPECT_TRUE(lines[0].size() > tail.size() &&
                            lines[0].compare(lines[0].size() - tail.size(), tail.size(), tail) == 0)
                    << lines[0];
            }
        }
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
            if (key == "ArraySize" || std::find(texts.begin(), texts.end(), name) != texts.end())
                continue;
            EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                                    [&](const KeyCase& c) { return c.key == name; }))
                << name << " has no case";
        }
}

} // namespace TimingTest

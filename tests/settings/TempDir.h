/*
 * Gives each test its own scratch folder and helpers that write, read and list files in it. SetUp
 * creates the folder and fills dir, which PathOf, WriteFile and Entries build on, so they work
 * only between SetUp and TearDown.
 */
#pragma once

#include "tests/common/ScratchFolder.h"

#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace SettingsTest {

// A fresh folder per test, removed afterwards.
class TempDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.emplace();
        dir = m_folder->Path();
    }
    void TearDown() override { m_folder.reset(); }

    std::string PathOf(const std::string& name) const { return dir + "/" + name; }

    std::string WriteFile(const std::string& name, const std::string& content) const
    {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // A file that cannot be opened reads as an empty string.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A set, so comparisons do not depend on the order readdir returns. An unreadable folder gives
    // an empty set.
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.insert(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    std::string dir;

private:
    // Optional, so the folder's life follows SetUp and TearDown.
    std::optional<TestSupport::ScratchFolder> m_folder;
};

} // namespace SettingsTest

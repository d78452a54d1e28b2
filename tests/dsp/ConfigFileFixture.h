/*
 * Gives tests a scratch folder with helpers that write a file there and return its path, or name
 * one that is absent.
 */
#pragma once

#include "tests/common/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace DspTest {

// Configuration files written into a scratch folder.
class ConfigFileTest : public testing::Test
{
protected:
    std::string Write(const std::string& text, const std::string& name = "file.ini")
    {
        const std::string path = m_folder / name;
        // Binary mode keeps line ends as given, and truncation lets a repeated name replace the
        // earlier file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        return path;
    }
    std::string Missing() const { return m_folder / "absent.ini"; }
    const TestSupport::ScratchFolder& Folder() const { return m_folder; }

private:
    TestSupport::ScratchFolder m_folder;
};

} // namespace DspTest

/*
 * Checks that Qt's -platformpluginpath is added only for a root that is set, not empty and has
 * Lib/Dll_x64 on disk.
 */
#include "gui/ProgramArguments.h"

#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Arguments = std::vector<std::string>;

TEST(ProgramArguments, PluginFolderIsPassedOnlyWhenItExists)
{
    TestSupport::ScratchFolder scratch;
    const std::string root = scratch.Path();
    EXPECT_EQ(QtArguments("lumo", nullptr), Arguments{"lumo"});
    EXPECT_EQ(QtArguments("lumo", ""), Arguments{"lumo"});
    // The root exists but has no Lib/Dll_x64 until the next line makes it.
    EXPECT_EQ(QtArguments("lumo", root.c_str()), Arguments{"lumo"});
    std::filesystem::create_directories(root + "/Lib/Dll_x64");
    EXPECT_EQ(QtArguments("/opt/lumo", root.c_str()),
              (Arguments{"/opt/lumo", "-platformpluginpath", root + "/Lib/Dll_x64"}));
}

// The Latin-1 byte E9 has to become the UTF-8 pair C3 A9, the spelling under which the folder was
// created.
TEST(ProgramArguments, RootIsReadAsLatin1)
{
    TestSupport::ScratchFolder scratch;
    const std::string utf8 = scratch.Path() + "/caf\xc3\xa9";
    std::filesystem::create_directories(utf8 + "/Lib/Dll_x64");
    const std::string latin1 = scratch.Path() + "/caf\xe9";
    EXPECT_EQ(QtArguments("lumo", latin1.c_str()),
              (Arguments{"lumo", "-platformpluginpath", utf8 + "/Lib/Dll_x64"}));
}

} // namespace

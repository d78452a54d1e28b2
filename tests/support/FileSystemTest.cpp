/*
 * Checks the file helpers, path conversion, the path class and the numbered file names. Tests that
 * touch the disk use a scratch folder from a fixture, while the path and name tests mostly work on
 * text alone. Windows-style paths run through many of them: backslashes become slashes and %NAME%
 * is replaced from the environment. Environment variables and the working folder belong to the
 * whole process, so tests that change them put them back.
 */
#include "support/FileSystem.h"
#include "support/FilePath.h"
#include "support/NumberedName.h"
#include "tests/common/ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace Corvane;

namespace {

class TempFolder : public ::testing::Test
{
protected:
    // Must be declared before dir, which is initialised from it.
    TestSupport::ScratchFolder scratch;
    std::string dir = scratch.Path();
};

} // namespace

TEST_F(TempFolder, FileExistsAndFileSize)
{
    const std::string file = dir + "/ten.bin";
    // The temporary stream closes at the end of the statement, so all ten bytes are written before
    // the size is read.
    std::ofstream(file) << "0123456789";

    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(dir)) << "a folder exists too";
    EXPECT_FALSE(FileExists(dir + "/missing"));
    EXPECT_EQ(FileSize(file), 10u);
    // A size of 0 does not tell a missing file from an empty one or a folder; FileExists is needed
    // for that.
    EXPECT_EQ(FileSize(dir + "/missing"), 0u);
    EXPECT_EQ(FileSize(dir), 0u) << "a folder has no size";
    // A null path simply does not exist. The cast gives the null a C string type.
    EXPECT_FALSE(FileExists(static_cast<const char*>(nullptr)));
}

TEST_F(TempFolder, WindowsFormPathsOpenTheNativeFile)
{
    std::ofstream(dir + "/x.txt") << "abc";
    // The path is reached through a variable so that expansion and separator conversion are both
    // needed to open the file.
    ASSERT_EQ(::setenv("LUMO_FS_TEST_DIR", dir.c_str(), 1), 0);

    EXPECT_EQ(FileSize("%LUMO_FS_TEST_DIR%\\x.txt"), 3u);
    EXPECT_TRUE(FileExists("%LUMO_FS_TEST_DIR%/x.txt"));
    ::unsetenv("LUMO_FS_TEST_DIR");
}

TEST(NativePath, ConvertsSeparatorsAndExpandsTheEnvironment)
{
    ASSERT_EQ(::setenv("LUMO_FS_ROOT", "/opt/lumo", 1), 0);
    ::unsetenv("LUMO_FS_UNSET");
    // An unset variable keeps its percent signs, and scanning goes on behind it, so a set one
    // directly after it is still expanded. A lone percent sign and an empty name between two of
    // them stay as they are.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"..\\..\\Config\\x.txt", "../../Config/x.txt"},
        {"%LUMO_FS_ROOT%\\Lib\\Dll_x64\\", "/opt/lumo/Lib/Dll_x64/"},
        {"%LUMO_FS_UNSET%\\x", "%LUMO_FS_UNSET%/x"},
        {"%LUMO_FS_UNSET%%LUMO_FS_ROOT%", "%LUMO_FS_UNSET%/opt/lumo"},
        {"50% off", "50% off"},
        {"%%", "%%"},
        {"/already/native", "/already/native"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativePath(c.in), c.out) << c.in;
    ::unsetenv("LUMO_FS_ROOT");
}

TEST_F(TempFolder, ChangeDirectoryAndCurrentDirectory)
{
    const std::string before = CurrentDirectory();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(ChangeDirectory(dir), 0);
    EXPECT_EQ(CurrentDirectory(), dir);
    // A failed change returns -1 and leaves the working folder where it was.
    EXPECT_EQ(ChangeDirectory(dir + "/missing"), -1);
    EXPECT_EQ(CurrentDirectory(), dir);
    EXPECT_EQ(ChangeDirectory(before), 0);
}

// The working folder by its full path; one removed by the path it had, said so.
TEST_F(TempFolder, WorkingDirectoryFoundEvenWhenRemoved)
{
    const std::string before = CurrentDirectory();
    const std::string gone = dir + "/gone";
    ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(ChangeDirectory(gone), 0);
    const WorkingDirectory there = FindWorkingDirectory();
    // The process is still inside the folder when it is removed, so the second lookup has to
    // describe a place that no longer exists.
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    const WorkingDirectory removed = FindWorkingDirectory();
    EXPECT_EQ(ChangeDirectory(before), 0);
    EXPECT_EQ(there.path, gone);
    EXPECT_EQ(there.error, 0);
    // The path must be the plain former one; ENOENT is the only sign that the folder is gone.
    EXPECT_EQ(removed.path, gone);
    EXPECT_EQ(removed.error, ENOENT);
}

TEST(FilePath, PartsOfAnAbsoluteFilePath)
{
    FilePath p("/data/run/file.bin");
    EXPECT_EQ(p.FileName(), "file.bin");
    EXPECT_EQ(p.Extension(), ".bin");
    EXPECT_EQ(p.BareExtension(), "bin");
    EXPECT_EQ(p.Root(), "/");
    // The root is left out and the trailing slash is kept, so Root, JoinDirectories and FileName
    // put together give the whole path.
    EXPECT_EQ(p.JoinDirectories(), "data/run/");
    EXPECT_FALSE(p.IsDirectory());
    EXPECT_EQ(FilePath("data/run/").Root(), "");
    // A name without an extension still yields the dot.
    EXPECT_EQ(FilePath("name").Extension(), ".");
}

TEST(FilePath, SetExtensionIgnoresOneLeadingDot)
{
    for (const char* ext : {".tvx", "tvx"}) {
        FilePath p("/data/run/file.bin");
        p.SetExtension(ext);
        EXPECT_EQ(p.ToString(), "/data/run/file.tvx") << ext;
    }
    FilePath p("/data/file.bin");
    // An empty extension removes the dot as well.
    p.SetExtension("");
    EXPECT_EQ(p.FileName(), "file");
    // SetBareExtension takes the text literally and adds its own dot, so the leading dot here is
    // doubled.
    p.SetBareExtension(".x");
    EXPECT_EQ(p.FileName(), "file..x");
}

// MakeParent changes the object and returns the new text. The first call drops the file name, and
// each later one drops the last folder.
TEST(FilePath, MakeParentClimbsOneLevelAtATime)
{
    FilePath p("/data/run/file.bin");
    EXPECT_EQ(p.MakeParent(), "/data/run/");
    EXPECT_TRUE(p.IsDirectory());
    EXPECT_EQ(p.MakeParent(), "/data/");

    FilePath program("lumo");
    EXPECT_EQ(program.MakeParent(), "") << "a bare program name has the working folder as parent";
}

TEST(FilePath, WindowsFormTextIsReadWithNativeSeparators)
{
    FilePath p("..\\..\\Config\\x.txt");
    EXPECT_EQ(p.ToString(), "../../Config/x.txt");
    EXPECT_EQ(p.FileName(), "x.txt");
    // Leading .. parts are kept as text and not resolved; only x.txt is dropped.
    EXPECT_EQ(p.MakeParent(), "../../Config/");
    p.Assign("a\\b\\");
    EXPECT_TRUE(p.IsDirectory());
    EXPECT_EQ(p.JoinDirectories(), "a/b/");
}

// Folder form turns the last name into a folder and leaves the file name empty; switching back
// makes that folder the file name again.
TEST(FilePath, SetDirectoryFormMovesTheLastName)
{
    FilePath p("/data/run");
    p.SetDirectoryForm(true);
    EXPECT_EQ(p.ToString(), "/data/run/");
    EXPECT_EQ(p.FileName(), "");
    p.SetDirectoryForm(true);
    EXPECT_EQ(p.ToString(), "/data/run/") << "already a folder";
    p.SetDirectoryForm(false);
    EXPECT_EQ(p.ToString(), "/data/run");
    EXPECT_EQ(p.FileName(), "run");

    FilePath empty;
    // An empty path has no name to move and stays empty; adding a slash would turn it into the
    // root.
    empty.SetDirectoryForm(true);
    EXPECT_EQ(empty.ToString(), "");
}

TEST(FilePath, SetDirectoriesTakesTheFoldersAndTheirAbsolutenessFromTheText)
{
    // The new text replaces the root too: a relative one makes /data/run/file.bin relative, and /x
    // makes a path absolute. Its last part counts as a folder even without a trailing slash, and
    // an empty text leaves the bare file name.
    struct Case
    {
        std::string path;
        std::string directories;
        std::string want;
    } cases[] = {
        {"/data/run/file.bin", "other\\place", "other/place/file.bin"},
        {"/data/run/file.bin", "other/place/", "other/place/file.bin"},
        {"file.bin", "/abs/dir/", "/abs/dir/file.bin"},
        {"/data/file.bin", "/x", "/x/file.bin"},
        {"/data/file.bin", "", "file.bin"},
        {"/data/run/", "a\\b", "a/b/"},
    };
    for (const auto& c : cases) {
        FilePath p(c.path);
        p.SetDirectories(c.directories);
        EXPECT_EQ(c.want, p.ToString()) << c.path << " with " << c.directories;
    }
    FilePath p("/data/run/file.bin");
    p.SetDirectories("/other");
    p.SetFileName("x.tvx");
    EXPECT_EQ("/other/x.tvx", p.ToString());
}

TEST(FilePath, CopiesAreIndependent)
{
    FilePath a("/data/a.bin");
    FilePath b(a);
    b.SetFileName("b.bin");
    // c is assigned from b and then changed, so shared state would show up in b or a.
    FilePath c;
    c = b;
    c.MakeParent();
    EXPECT_EQ(a.ToString(), "/data/a.bin");
    EXPECT_EQ(b.ToString(), "/data/b.bin");
    EXPECT_EQ(c.ToString(), "/data/");
}

TEST(NumberedName, CountsAndPads)
{
    NumberedName plain("Data", ".bin");
    // Name only formats the counter, here with the default of three digits; Next is what advances
    // it.
    EXPECT_EQ(plain.Name(), "Data000.bin");
    EXPECT_EQ(plain.Next(), 1u);
    EXPECT_EQ(plain.Name(), "Data001.bin");

    // The third argument goes between the prefix and the number.
    NumberedName infix("Data", ".bin", "_A");
    infix.Next();
    EXPECT_EQ(infix.Name(), "Data_A001.bin");

    NumberedName narrow("n", "", "", 1, false);
    for (int i = 0; i < 12; ++i)
        narrow.Next();
    EXPECT_EQ(narrow.Name(), "n12") << "a wider counter is written in full";
}

TEST(NumberedName, WrapsAtTheLimit)
{
    // Two digits give a limit of 10^2 = 100. After 99 steps the name is f99.x; the next step
    // returns 100 and, with wrapping on, resets the counter to 0.
    NumberedName n("f", ".x", "", 2, true);
    EXPECT_EQ(n.UpdateLimit(), 100u);
    for (int i = 0; i < 99; ++i)
        n.Next();
    EXPECT_EQ(n.Name(), "f99.x");
    EXPECT_EQ(n.Next(), 100u) << "the value reached, before the reset";
    EXPECT_EQ(n.Name(), "f00.x");
    // No digits give 10^0 = 1.
    EXPECT_EQ(NumberedName("a", "b", "", 0, false).UpdateLimit(), 1u);
}

#include "platform/FileDescriptor.h"
#include "tests/common/ScratchFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using TestSupport::ScratchFolder;

namespace {

namespace fs = std::filesystem;
using Kind = Platform::OpenFileFate::Kind;

// A file opened at out/Data0.bin, then moved, removed or replaced: its fate names what happened,
// and where a file renamed on its own or with its folder is now.
TEST(FateOfOpenFile, TellsWhatBecameOfTheFileAtItsPath)
{
    struct Case
    {
        const char* name;
        std::function<void(const fs::path& folder)> change;
        Kind kind;
        const char* now = ""; // below the scratch folder
        bool pathTaken = false;
        int error = 0;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, Kind::InPlace},
        {"linked elsewhere as well",
         [](const fs::path& out) { fs::create_hard_link(out / "Data0.bin", out / "copy.bin"); },
         Kind::InPlace},
        {"removed", [](const fs::path& out) { fs::remove(out / "Data0.bin"); }, Kind::Removed, "",
         false, ENOENT},
        {"its folder removed", [](const fs::path& out) { fs::remove_all(out); }, Kind::Removed, "",
         false, ENOENT},
        {"its folder replaced by a file",
         [](const fs::path& out) {
             fs::remove_all(out);
             std::ofstream(out) << "a file";
         },
         Kind::Removed, "", false, ENOTDIR},
        // Another link keeps the file, but nothing says where.
        {"removed, a link kept",
         [](const fs::path& out) {
             fs::create_hard_link(out / "Data0.bin", out / "kept.bin");
             fs::remove(out / "Data0.bin");
         },
         Kind::Removed, "", false, ENOENT},
        {"replaced",
         [](const fs::path& out) {
             fs::remove(out / "Data0.bin");
             std::ofstream(out / "Data0.bin") << "text";
         },
         Kind::Replaced},
        {"renamed", [](const fs::path& out) { fs::rename(out / "Data0.bin", out / "moved.bin"); },
         Kind::Renamed, "out/moved.bin"},
        {"renamed, another file put at its path",
         [](const fs::path& out) {
             fs::rename(out / "Data0.bin", out / "moved.bin");
             std::ofstream(out / "Data0.bin");
         },
         Kind::Renamed, "out/moved.bin", true},
        {"its folder renamed", [](const fs::path& out) { fs::rename(out, out.string() + "2"); },
         Kind::Renamed, "out2/Data0.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const fs::path out = scratch / "out";
        fs::create_directory(out);
        const std::string path = (out / "Data0.bin").string();
        const Platform::FileDescriptor file(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.IsOpen());
        c.change(out);
        const Platform::OpenFileFate fate = Platform::FateOfOpenFile(file.Get(), path);
        EXPECT_EQ(fate.kind, c.kind);
        EXPECT_EQ(fate.now, *c.now ? fs::canonical(scratch / c.now).string() : "");
        EXPECT_EQ(fate.pathTaken, c.pathTaken);
        EXPECT_EQ(fate.error, c.error);
    }
}

// A file cut short under its writer (`echo text > file`, same inode) holds fewer bytes than were
// written into it, or, written past its new end again, no longer starts with what was written
// first; a file that holds what was written, and more, is in place.
TEST(FateOfOpenFile, AFileCutShortUnderItsWriterIsShortened)
{
    ScratchFolder scratch;
    const std::string path = scratch / "Data0.bin";
    const Platform::FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.IsOpen());
    ASSERT_EQ(::write(file.Get(), "0123456789", 10), 10);
    const auto head = [](const char* text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    };
    const auto fate = [&](std::uint64_t written, const char* first) {
        return Platform::FateOfOpenFile(file.Get(), path, written, head(first)).kind;
    };
    EXPECT_EQ(fate(10, "0123"), Kind::InPlace);
    EXPECT_EQ(fate(0, ""), Kind::InPlace);
    std::ofstream(path, std::ios::app) << "more"; // longer is no harm
    EXPECT_EQ(fate(10, "0123"), Kind::InPlace);
    std::ofstream(path) << "text"; // cut in place
    ASSERT_EQ(fs::file_size(path), 4u);
    EXPECT_EQ(fate(10, ""), Kind::Shortened);
    EXPECT_EQ(fate(4, "0123"), Kind::Shortened);
    EXPECT_EQ(fate(4, "text"), Kind::InPlace);
    // The writer goes on at its offset: as long as it wrote, a hole after the text.
    ASSERT_EQ(::write(file.Get(), "abc", 3), 3);
    ASSERT_EQ(fs::file_size(path), 13u);
    EXPECT_EQ(fate(13, ""), Kind::InPlace);
    EXPECT_EQ(fate(13, "0123"), Kind::Shortened);
}

// Every lookup fails with the error given, as a folder on the way that lost its search permission
// fails for a user who is not root.
thread_local int lookupError = 0;
int FailingLookup(const char*, struct stat*)
{
    errno = lookupError;
    return -1;
}

// A path that cannot be looked at says nothing of the file: it stays in place, never removed or
// renamed; only a path that names nothing (ENOENT, ENOTDIR) makes it removed.
TEST(FateOfOpenFile, APathThatCannotBeLookedAtSaysNothing)
{
    ScratchFolder scratch;
    const std::string path = scratch / "Data0.bin";
    const Platform::FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.IsOpen());
    const std::pair<int, Kind> cases[] = {
        {EACCES, Kind::InPlace}, {ELOOP, Kind::InPlace},  {ENAMETOOLONG, Kind::InPlace},
        {EIO, Kind::InPlace},    {ENOENT, Kind::Removed}, {ENOTDIR, Kind::Removed},
    };
    for (const auto& [error, kind] : cases) {
        SCOPED_TRACE(std::strerror(error));
        lookupError = error;
        const Platform::OpenFileFate fate =
            Platform::FateOfOpenFile(file.Get(), path, 0, {}, &FailingLookup);
        EXPECT_EQ(fate.kind, kind);
        EXPECT_EQ(fate.error, kind == Kind::Removed ? error : 0);
    }
}

} // namespace

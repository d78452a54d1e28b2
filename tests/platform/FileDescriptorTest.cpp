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
        std::uint64_t links = 0; // other names that hold the file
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
         Kind::Removed, "", false, ENOENT, 1},
        {"removed, two links kept",
         [](const fs::path& out) {
             fs::create_hard_link(out / "Data0.bin", out / "kept.bin");
             fs::create_hard_link(out / "Data0.bin", out.parent_path() / "kept.bin");
             fs::remove(out / "Data0.bin");
         },
         Kind::Removed, "", false, ENOENT, 2},
        {"its folder removed, a link kept",
         [](const fs::path& out) {
             fs::create_hard_link(out / "Data0.bin", out.parent_path() / "kept.bin");
             fs::remove_all(out);
         },
         Kind::Removed, "", false, ENOENT, 1},
        {"replaced",
         [](const fs::path& out) {
             fs::remove(out / "Data0.bin");
             std::ofstream(out / "Data0.bin") << "text";
         },
         Kind::Replaced},
        {"replaced, a link kept",
         [](const fs::path& out) {
             fs::create_hard_link(out / "Data0.bin", out / "kept.bin");
             fs::remove(out / "Data0.bin");
             std::ofstream(out / "Data0.bin") << "text";
         },
         Kind::Replaced, "", false, 0, 1},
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
        EXPECT_EQ(fate.links, c.links);
    }
}

// What a file still named holds, against what its writer put in it (16384 bytes, its first 64
// told): cut to any length (kept as far as it goes), emptied, written
// over at its start, cut and written past its new end again (a hole, or a head no longer its
// own), a hole punched, made longer; a gap the writer left after its data (a pre-size) is none of
// them. Where it is (at its path, renamed, held by another link) does not change the verdict, and
// the descriptor's offset stays where the writer left it.
TEST(FateOfOpenFile, AFileChangedUnderItsWriterSaysWhatOfItIsLeft)
{
    constexpr std::uint64_t kWritten = 16384;
    struct Case
    {
        const char* name;
        // `fd` is the writer's; the change is made through the path.
        std::function<void(const std::string& path, int fd)> change;
        Kind kind;
        std::uint64_t size = kWritten; // the file's size now
        std::uint64_t kept = kWritten;
        bool headChanged = false;
        std::uint64_t presize = 0; // the writer made the file this long, a gap after its data
    };
    const auto cut = [](std::uint64_t length) {
        return [length](const std::string& path, int) { fs::resize_file(path, length); };
    };
    const Case cases[] = {
        {"untouched", [](const std::string&, int) {}, Kind::InPlace},
        {"cut to 64 bytes", cut(64), Kind::Shortened, 64, 64},
        {"cut to 5000 bytes", cut(5000), Kind::Shortened, 5000, 5000},
        {"cut to one byte short", cut(kWritten - 1), Kind::Shortened, kWritten - 1, kWritten - 1},
        {"cut to 10 bytes", cut(10), Kind::Shortened, 10, 10},
        {"emptied", cut(0), Kind::Shortened, 0, 0, false},
        {"written over (echo text >)",
         [](const std::string& path, int) { std::ofstream(path) << "text\n"; }, Kind::Shortened, 5,
         0, true},
        {"cut and written past its new end by its writer",
         [](const std::string& path, int fd) {
             fs::resize_file(path, 4096);
             ASSERT_EQ(::pwrite(fd, "more", 4, kWritten - 4), 4);
         },
         Kind::Holed, kWritten, 4096},
        {"emptied, a text put in, written past by its writer",
         [](const std::string& path, int fd) {
             std::ofstream(path) << "text";
             ASSERT_EQ(::pwrite(fd, "more", 4, kWritten - 4), 4);
         },
         Kind::Shortened, kWritten, 0, true},
        {"cut and made as long again",
         [](const std::string& path, int) {
             fs::resize_file(path, 4096);
             fs::resize_file(path, kWritten);
         },
         Kind::Holed, kWritten, 4096},
        {"a hole punched",
         [](const std::string&, int fd) {
             ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 4096, 4096), 0);
         },
         Kind::Holed, kWritten, 4096},
        {"made longer", cut(50'000'000), Kind::Lengthened, 50'000'000, kWritten},
        {"appended to",
         [](const std::string& path, int) { std::ofstream(path, std::ios::app) << "more"; },
         Kind::Lengthened, kWritten + 4, kWritten},
        {"a pre-size's gap after the data", [](const std::string&, int) {}, Kind::InPlace,
         1'000'000, kWritten, false, 1'000'000},
        {"a pre-size's gap cut off", cut(kWritten + 10), Kind::Shortened, kWritten + 10, kWritten,
         false, 1'000'000},
        {"renamed and cut",
         [](const std::string& path, int) {
             fs::rename(path, path + ".moved");
             fs::resize_file(path + ".moved", 100);
         },
         Kind::Shortened, 100, 100},
        {"removed and cut, a link kept",
         [](const std::string& path, int) {
             fs::create_hard_link(path, path + ".kept");
             fs::remove(path);
             fs::resize_file(path + ".kept", 100);
         },
         Kind::Shortened, 100, 100},
    };
    std::vector<std::uint8_t> data(kWritten);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string path = scratch / "Data0.bin";
        const Platform::FileDescriptor file(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.IsOpen());
        if (c.presize > 0) {
            ASSERT_EQ(::pwrite(file.Get(), "", 1, static_cast<off_t>(c.presize - 1)), 1);
        }
        ASSERT_EQ(::write(file.Get(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
        c.change(path, file.Get());
        const std::uint64_t size = c.presize > 0 ? c.presize : kWritten;
        const Platform::WrittenExtent written{size, kWritten, std::span(data).first(64)};
        const Platform::OpenFileFate fate = Platform::FateOfOpenFile(file.Get(), path, written);
        EXPECT_EQ(fate.kind, c.kind);
        EXPECT_EQ(fate.Changed(), c.kind != Kind::InPlace);
        if (fate.Changed()) {
            EXPECT_EQ(fate.size, c.size);
            EXPECT_EQ(fate.kept, c.kept);
            EXPECT_EQ(fate.headChanged, c.headChanged);
        }
        EXPECT_EQ(::lseek(file.Get(), 0, SEEK_CUR), static_cast<off_t>(kWritten));
        // As fstat tells it before a write.
        EXPECT_EQ(Platform::HasSize(file.Get(), size), c.size == size || c.kind == Kind::InPlace);
    }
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
            Platform::FateOfOpenFile(file.Get(), path, {}, &FailingLookup);
        EXPECT_EQ(fate.kind, kind);
        EXPECT_EQ(fate.error, kind == Kind::Removed ? error : 0);
    }
}

// Removes the file at the path as the lookup reads it, as a user's removal that falls between
// the checker's two reads.
int RemovingLookup(const char* path, struct stat* result)
{
    (void)::unlink(path);
    return ::stat(path, result);
}

// A file removed while its fate is judged has no other link to hold it.
TEST(FateOfOpenFile, AFileRemovedDuringTheCheckIsGoneNotHeldElsewhere)
{
    ScratchFolder scratch;
    const std::string path = scratch / "Data0.bin";
    const Platform::FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.IsOpen());
    const Platform::OpenFileFate fate =
        Platform::FateOfOpenFile(file.Get(), path, {}, &RemovingLookup);
    EXPECT_EQ(fate.kind, Kind::Removed);
    EXPECT_EQ(fate.links, 0u);
}

} // namespace

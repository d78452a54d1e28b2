#include "platform/FileDescriptor.h"
#include "tests/common/ScratchFolder.h"

#include <fcntl.h>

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

} // namespace

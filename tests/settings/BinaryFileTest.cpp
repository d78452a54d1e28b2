#include "settings/BinaryFile.h"
#include "support/OstrelException.h"
#include "tests/common/RefusingPath.h"
#include "tests/common/ScratchFolder.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>

using Corvane::BinaryFile;

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(BinaryFile, CreateReplacesAnExistingFile)
{
    TestSupport::ScratchFolder scratch;
    std::ofstream(scratch / "data.bin") << "old contents";
    BinaryFile file(scratch / "data.bin");
    ASSERT_TRUE(file.Create());
    EXPECT_FALSE(file.Create());
    EXPECT_EQ(0u, file.Size());
    EXPECT_EQ(5u, file.Write("hello", 5));
    EXPECT_EQ(5u, file.Position());
    EXPECT_EQ(5u, file.Size());
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(0u, file.Size());
    EXPECT_EQ("hello", Contents(scratch / "data.bin"));
}

TEST(BinaryFile, CreateRefusesAFolderOfTheSameName)
{
    TestSupport::ScratchFolder scratch;
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty folder" : "folder with a file");
        const auto folder = scratch / (empty ? "empty.bin" : "full.bin");
        std::filesystem::create_directory(folder);
        if (!empty)
            std::ofstream(folder + "/inside") << "x";
        BinaryFile file(folder);
        EXPECT_THROW(file.Create(), Corvane::OstrelException);
        EXPECT_EQ(file.LastError(), EISDIR);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }
}

// A path in a folder the user cannot search is refused with the system's reason.
TEST(BinaryFile, CreateSaysWhyAPathCannotBeLookedAt)
{
    using TestSupport::RefusingPath;
    TestSupport::ScratchFolder scratch;
    const std::string folder = scratch / "closed";
    std::filesystem::create_directory(folder);
    ::chmod(scratch.Path().c_str(), 0755);
    ::chmod(folder.c_str(), 0600);
    BinaryFile file(folder + "/data.bin");
    RefusingPath::Enter();
    EXPECT_THROW(file.Create(), Corvane::OstrelException);
    RefusingPath::Leave();
    EXPECT_EQ(file.LastError(), EACCES);
    EXPECT_FALSE(std::filesystem::exists(folder + "/data.bin"));
}

TEST(BinaryFile, AppendAndReadMeasureTheFile)
{
    TestSupport::ScratchFolder scratch;
    std::ofstream(scratch / "ten.bin") << "0123456789";
    BinaryFile file(scratch / "ten.bin");
    ASSERT_TRUE(file.OpenAppend());
    EXPECT_EQ(10u, file.Position());
    EXPECT_EQ(10u, file.Size());
    EXPECT_EQ(5u, file.Write("abcde", 5));
    EXPECT_EQ(15u, file.Position());
    EXPECT_EQ(15u, file.Size());
    file.Close();

    // A Windows-form path is opened in native form.
    BinaryFile reader(scratch.Path() + "\\ten.bin");
    ASSERT_TRUE(reader.OpenRead());
    EXPECT_FALSE(reader.OpenAppend());
    EXPECT_EQ(15u, reader.Size());
    char text[32] = {};
    EXPECT_EQ(15u, reader.Read(text, sizeof text));
    EXPECT_EQ(15u, reader.Position());
    EXPECT_STREQ("0123456789abcde", text);
}

TEST(BinaryFile, OpenFailuresThrowAndLeaveTheFileClosed)
{
    TestSupport::ScratchFolder scratch;
    struct Case
    {
        std::function<bool(BinaryFile&)> open;
        const char* message;
    };
    const Case cases[] = {
        {[](BinaryFile& f) { return f.Create(); }, "Unable to create file"},
        {[](BinaryFile& f) { return f.OpenRead(); }, "Unable to open file"},
        {[](BinaryFile& f) { return f.OpenAppend(); }, "Unable to append file"},
    };
    for (const auto& c : cases) {
        BinaryFile file(scratch / "missing/folder/x.bin");
        try {
            c.open(file);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Corvane::OstrelException& e) {
            EXPECT_STREQ(c.message, e.what());
        }
        EXPECT_FALSE(file.IsOpen());
        char byte = 0;
        EXPECT_EQ(0u, file.Write(&byte, 1));
        EXPECT_EQ(0u, file.Read(&byte, 1));
        EXPECT_FALSE(file.Seek(0));
    }
}

TEST(BinaryFile, PreSizeGrowsButNeverShortens)
{
    TestSupport::ScratchFolder scratch;
    BinaryFile file(scratch / "sized.bin");
    ASSERT_TRUE(file.Create());
    file.Write("ab", 2);
    file.PreSize(1000);
    EXPECT_EQ(1000u, file.Position());
    EXPECT_EQ(1000u, file.Size());
    file.PreSize(10);
    file.Close();
    const auto text = Contents(scratch / "sized.bin");
    ASSERT_EQ(1000u, text.size());
    EXPECT_EQ("ab", text.substr(0, 2));
    EXPECT_EQ(std::string(998, '\0'), text.substr(2));

    BinaryFile closed;
    closed.PreSize(77);
    EXPECT_EQ(77u, closed.Size()); // only the record changes
}

TEST(BinaryFile, OffsetsBeyondTwoGigabytesWork)
{
    TestSupport::ScratchFolder scratch;
    const std::uint64_t big = (3ull << 30) + 12; // sparse: no data blocks are written
    BinaryFile file(scratch / "big.bin");
    ASSERT_TRUE(file.Create());
    file.PreSize(big);
    EXPECT_EQ(big, file.Size());
    ASSERT_TRUE(file.Seek(static_cast<std::int64_t>(big - 4)));
    EXPECT_EQ(4u, file.Write("tail", 4));
    EXPECT_EQ(big, file.Position());
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(big, std::filesystem::file_size(scratch / "big.bin"));

    ASSERT_TRUE(file.OpenAppend());
    EXPECT_EQ(big, file.Size());
    EXPECT_EQ(big, file.Position());
    file.Close();
    ASSERT_TRUE(file.OpenRead());
    ASSERT_TRUE(file.Seek(static_cast<std::int64_t>(big - 4)));
    char tail[4] = {};
    EXPECT_EQ(4u, file.Read(tail, 4));
    EXPECT_EQ("tail", std::string(tail, 4));
    EXPECT_FALSE(file.Seek(-1));
}

TEST(BinaryFile, CopiesTakeThePlaceButNotTheStream)
{
    TestSupport::ScratchFolder scratch;
    BinaryFile file(scratch / "a.bin");
    ASSERT_TRUE(file.Create());
    file.Write("abc", 3);
    BinaryFile copy(file);
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(file.FileName(), copy.FileName());
    EXPECT_EQ(3u, copy.Position());
    EXPECT_EQ(3u, copy.Size());

    // Assigning over an open file closes it with its buffered bytes written.
    BinaryFile other(scratch / "b.bin");
    ASSERT_TRUE(other.Create());
    other.Write("xyz", 3);
    other = copy;
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(file.FileName(), other.FileName());
    EXPECT_EQ("xyz", Contents(scratch / "b.bin"));
}

// A file cut short under its writer (`echo text > data.bin`) is said so while the writer has not
// written past its new end, and after that, when it is as long again but starts with the text;
// a file opened to append is judged by the bytes it held. A file written whole, a pre-size and a
// truncation by the writer itself leave it in place.
TEST(BinaryFile, AFileCutShortUnderTheWriterIsShortened)
{
    using Kind = Platform::OpenFileFate::Kind;
    TestSupport::ScratchFolder scratch;
    const std::string path = scratch / "data.bin";
    const std::string words(100, 'w');
    BinaryFile file(path);
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.PreSize(300));
    ASSERT_TRUE(file.Seek(0));
    ASSERT_EQ(file.Write(words.data(), 100), 100u);
    ASSERT_TRUE(file.Truncate(100));
    EXPECT_EQ(file.Fate().kind, Kind::InPlace);
    std::ofstream(path) << "text";
    EXPECT_EQ(file.Fate().kind, Kind::Shortened);
    ASSERT_EQ(file.Write(words.data(), 100), 100u);
    ASSERT_EQ(std::filesystem::file_size(path), 200u);
    EXPECT_EQ(file.Fate().kind, Kind::Shortened);
    EXPECT_TRUE(file.Close());

    BinaryFile append(path);
    ASSERT_TRUE(append.OpenAppend());
    ASSERT_EQ(append.Write(words.data(), 10), 10u);
    EXPECT_EQ(append.Fate().kind, Kind::InPlace);
    std::ofstream(path) << "other";
    EXPECT_EQ(append.Fate().kind, Kind::Shortened);
}

// The gap a pre-size leaves after the data written is no hole in them, nor is one that a file
// opened to append already had; a truncation by the file itself changes nothing. Another's cut is
// seen by the size check before a write, and told with what is left; made as long again, the
// file has a hole where its bytes were.
TEST(BinaryFile, AFileJudgesWhatItWroteNotTheGapsItLeft)
{
    using Kind = Platform::OpenFileFate::Kind;
    TestSupport::ScratchFolder scratch;
    const std::string path = scratch / "data.bin";
    const std::string words(8192, 'w');
    BinaryFile file(path);
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.PreSize(1 << 20));
    ASSERT_TRUE(file.Seek(0));
    ASSERT_EQ(file.Write(words.data(), 100), 100u);
    EXPECT_EQ(file.Fate().kind, Kind::InPlace);
    EXPECT_TRUE(file.SizeAsWritten());
    ASSERT_TRUE(file.Truncate(100));
    ASSERT_EQ(file.Write(words.data(), 8192), 8192u);
    EXPECT_EQ(file.Fate().kind, Kind::InPlace);
    EXPECT_TRUE(file.SizeAsWritten());
    std::filesystem::resize_file(path, 4096);
    EXPECT_FALSE(file.SizeAsWritten());
    EXPECT_EQ(file.Fate().kind, Kind::Shortened);
    EXPECT_EQ(file.Fate().kept, 4096u);
    std::filesystem::resize_file(path, 8292);
    EXPECT_TRUE(file.SizeAsWritten());
    EXPECT_EQ(file.Fate().kind, Kind::Holed);
    EXPECT_EQ(file.Fate().kept, 4096u);
    std::filesystem::resize_file(path, 9000);
    EXPECT_FALSE(file.SizeAsWritten());
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.SizeAsWritten());

    // A file with a hole, appended to.
    const std::string sparse = scratch / "sparse.bin";
    std::ofstream(sparse) << "start";
    std::filesystem::resize_file(sparse, 1 << 20);
    BinaryFile append(sparse);
    ASSERT_TRUE(append.OpenAppend());
    ASSERT_EQ(append.Write(words.data(), 10), 10u);
    EXPECT_EQ(append.Fate().kind, Kind::InPlace);
    EXPECT_TRUE(append.SizeAsWritten());
    EXPECT_EQ(std::filesystem::file_size(sparse), (1u << 20) + 10);
}

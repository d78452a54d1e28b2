/*
 * Checks that mappings of one file share memory, and that a mapped file refuses resizing, bad
 * ranges and opens it cannot honour. The order the calls need is Open, SetLength for a new file,
 * then Map; Length, Map and Sync fail when their step is missing. Close keeps the file, while
 * Discard removes it only if the same open made it.
 */
#include "platform/MappedFile.h"
#include "tests/common/ScratchFolder.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using Platform::MappedFile;

TEST(MappedFile, TwoMappingsOfOneFileShareTheirBytes)
{
    TestSupport::ScratchFolder scratch;
    const auto path = scratch / "image.bin";
    MappedFile writer;
    ASSERT_TRUE(writer.Open(path, MappedFile::Access::Write, true));
    ASSERT_TRUE(writer.SetLength(4096));
    ASSERT_TRUE(writer.Map(4096));
    EXPECT_FALSE(writer.SetLength(8192)) << "never resized under a mapping";

    MappedFile reader;
    ASSERT_TRUE(reader.Open(path, MappedFile::Access::Read));
    std::uint64_t length = 0;
    ASSERT_TRUE(reader.Length(length));
    EXPECT_EQ(4096u, length);
    ASSERT_TRUE(reader.Map(length));
    EXPECT_FALSE(reader.Writable());
    EXPECT_FALSE(reader.SetLength(8192)) << "a file opened for reading is never resized";
    std::memcpy(writer.View() + 4000, "shared", 6);
    EXPECT_EQ(0, std::memcmp(reader.View() + 4000, "shared", 6));
    std::uint8_t read[6] = {};
    ASSERT_TRUE(reader.Read(4000, read));
    EXPECT_EQ(0, std::memcmp(read, "shared", 6));
    // Six bytes from 4091 would end at 4097, one past the 4096 mapped.
    EXPECT_FALSE(reader.Read(4091, read)) << "past the mapping";
    EXPECT_TRUE(writer.Sync());

    MappedFile moved(std::move(writer));
    // The move hands over the file and its view, leaving the source closed with a null view.
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(nullptr, writer.View());
    EXPECT_EQ(4096u, moved.MappedBytes());
    moved.Close();
    EXPECT_EQ(nullptr, moved.View());
    // The reader has a mapping of its own, so it outlives the writer's.
    EXPECT_EQ(0, std::memcmp(reader.View() + 4000, "shared", 6));
}

TEST(MappedFile, MissingFileAndEmptyMappingAreRefused)
{
    TestSupport::ScratchFolder scratch;
    MappedFile file;
    // Asking for creation does not help an open for reading, and an open for writing creates
    // nothing unless asked.
    EXPECT_FALSE(file.Open(scratch / "missing.bin", MappedFile::Access::Read, true));
    EXPECT_FALSE(file.Open(scratch / "missing.bin", MappedFile::Access::Write));
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing.bin"));
    std::uint64_t length = 7;
    EXPECT_FALSE(file.Length(length));
    EXPECT_FALSE(file.Map(16));
    ASSERT_TRUE(file.Open(scratch / "empty.bin", MappedFile::Access::Write, true));
    EXPECT_FALSE(file.Map(0));
    EXPECT_FALSE(file.Sync());
    file.Discard();
    EXPECT_FALSE(std::filesystem::exists(scratch / "empty.bin")) << "made by this open";

    ASSERT_TRUE(file.Open(scratch / "kept.bin", MappedFile::Access::Write, true));
    file.Close();
    ASSERT_TRUE(file.Open(scratch / "kept.bin", MappedFile::Access::Write, true));
    file.Discard();
    EXPECT_TRUE(std::filesystem::exists(scratch / "kept.bin")) << "made by an earlier open";
}

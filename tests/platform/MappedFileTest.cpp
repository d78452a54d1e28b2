#include "platform/MappedFile.h"
#include "tests/common/ScratchFolder.h"

#include <cstring>
#include <gtest/gtest.h>

using Platform::MappedFile;

TEST(MappedFile, TwoMappingsOfOneFileShareTheirBytes)
{
    TestSupport::ScratchFolder scratch;
    const auto path = scratch / "image.bin";
    MappedFile writer;
    ASSERT_TRUE(writer.Open(path, true));
    ASSERT_TRUE(writer.SetLength(4096));
    ASSERT_TRUE(writer.Map(4096));
    EXPECT_FALSE(writer.SetLength(8192)) << "never resized under a mapping";

    MappedFile reader;
    ASSERT_TRUE(reader.Open(path, false));
    std::uint64_t length = 0;
    ASSERT_TRUE(reader.Length(length));
    EXPECT_EQ(4096u, length);
    ASSERT_TRUE(reader.Map(length));
    std::memcpy(writer.View() + 4000, "shared", 6);
    EXPECT_EQ(0, std::memcmp(reader.View() + 4000, "shared", 6));
    EXPECT_TRUE(writer.Sync());

    MappedFile moved(std::move(writer));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(nullptr, writer.View());
    EXPECT_EQ(4096u, moved.MappedBytes());
    moved.Close();
    EXPECT_EQ(nullptr, moved.View());
    EXPECT_EQ(0, std::memcmp(reader.View() + 4000, "shared", 6));
}

TEST(MappedFile, MissingFileAndEmptyMappingAreRefused)
{
    TestSupport::ScratchFolder scratch;
    MappedFile file;
    EXPECT_FALSE(file.Open(scratch / "missing.bin", false));
    std::uint64_t length = 7;
    EXPECT_FALSE(file.Length(length));
    EXPECT_FALSE(file.Map(16));
    ASSERT_TRUE(file.Open(scratch / "empty.bin", true));
    EXPECT_FALSE(file.Map(0));
    EXPECT_FALSE(file.Sync());
}

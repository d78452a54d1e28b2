#include "settings/MappedDataSet.h"
#include "support/Event.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/TraceCapture.h"
#include "tests/settings/ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Corvane;
using namespace SettingsTest;

namespace {

// A writable image of 16-bit integer samples after the 8-byte size field.
void CreateImage(MappedDataSet& data, const std::string& path, std::uint64_t bytes)
{
    data.SetFileName(path);
    data.SetHeaderBytes(8);
    data.Resize(bytes);
    data.ReadOnly = false;
    data.CreateNew = true;
    data.SetOpen(true);
    ASSERT_TRUE(data.IsOpen());
}

} // namespace

TEST(MappedDataSet, MappingNameKeepsLettersAndDigits)
{
    EXPECT_EQ(MappedDataSet::MappingName("C:\\Data\\Plot_1.bin"), "Mappedcdataplot1binMapped");
    EXPECT_EQ(MappedDataSet::MappingName("/tmp/Run-2/X.bin"), "Mappedtmprun2xbinMapped");
}

TEST(MappedDataSet, NewImageHoldsItsSizeThenFill)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "Plot_1.bin";
    TestSupport::TraceCapture trace;
    {
        MappedDataSet data;
        CreateImage(data, path, 1000);
        EXPECT_EQ(data.ImageSize(), 1000u);
        EXPECT_EQ(data.Position(), 8u);
        data.SetOpen(false);
    }
    const auto bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 1000u);
    EXPECT_EQ(StoredSize(bytes), 1000u);
    EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](auto b) { return b == 0xFF; }));

    const auto lines = trace.Bodies();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MappedDataSet::ImageOpen()2: FSize [1000]"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MappedDataSet::ImageOpen()3: FSize [1000]"),
              lines.end());
}

TEST(MappedDataSet, ReopenTakesTheStoredSize)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "image.bin";
    WriteBytes(path, WithStoredSize(std::vector<std::uint8_t>(1000, 0), 600));

    MappedDataSet data;
    data.Resize(100);
    OpenImage(data, path);
    EXPECT_EQ(data.ImageSize(), 600u);
    EXPECT_EQ(data.SampleCount(), (600u - 8u) / 2u);
}

TEST(MappedDataSet, ShortFileIsExtendedToTheRequestedSize)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "image.bin";
    WriteBytes(path, WithStoredSize(std::vector<std::uint8_t>(500, 0), 500));

    MappedDataSet data;
    data.Resize(1000);
    OpenImage(data, path);
    EXPECT_EQ(std::filesystem::file_size(path), 1000u);
    EXPECT_EQ(data.ImageSize(), 500u);
}

TEST(MappedDataSet, StoredSizeBeyondTheFileIsCutToTheMapping)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "foreign.bin";
    std::vector<std::uint8_t> bytes(64, 0x11);
    WriteBytes(path, WithStoredSize(bytes, 1u << 30));

    MappedDataSet data;
    data.ReadOnly = false;
    OpenImage(data, path);
    EXPECT_EQ(data.ImageSize(), 64u);
    EXPECT_EQ(data.SampleCount(), 28u);

    // Elements past the mapping are neither read nor written.
    const auto inside = data.ReadSampleAt(27);
    EXPECT_EQ(inside.AsInt(), 0x1111);
    const auto past = data.ReadSampleAt(28);
    EXPECT_EQ(past, ComplexSample());
    data.WriteSampleAt(1000, ComplexSample(7, 0));
    EXPECT_EQ(data.Position(), 8u + 2000u);

    // A size requested after opening does not widen the mapping either.
    data.Resize(1u << 20);
    EXPECT_EQ(data.ReadSampleAt(100), ComplexSample());
}

TEST(MappedDataSet, ReadAtTheEndChangesNothing)
{
    TestSupport::ScratchFolder folder;
    MappedDataSet data;
    CreateImage(data, folder / "image.bin", 28);
    data.SeekSample(10);
    ASSERT_EQ(data.Position(), 28u);
    EXPECT_EQ(data.ReadSample(), ComplexSample());
    EXPECT_EQ(data.Position(), 28u);
}

TEST(MappedDataSet, ReadOnlyImageIsNotWritten)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "image.bin";
    WriteBytes(path, WithStoredSize(std::vector<std::uint8_t>(16, 0), 16));

    MappedDataSet data;
    OpenImage(data, path); // ReadOnly is still the constructor's true
    data.WriteSampleAt(0, ComplexSample(0x1234, 0));
    EXPECT_EQ(data.Position(), 8u);
    EXPECT_FALSE(data.ChangeEvent()->IsSet());
    data.SetOpen(false);
    EXPECT_EQ(ReadBytes(path), WithStoredSize(std::vector<std::uint8_t>(16, 0), 16));
}

TEST(MappedDataSet, WritesRawBitsInTheChosenByteOrder)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "image.bin";
    MappedDataSet data;
    data.SetDataType(SampleType::C3x);
    CreateImage(data, path, 16);
    data.SetBigEndian(true);

    Sample c3x(0, SampleType::C3x);
    c3x.SetDouble(-2.0);
    ComplexSample value;
    *value.PartPointer(false) = c3x;
    data.WriteSampleAt(0, value);
    EXPECT_TRUE(data.ChangeEvent()->IsSet());
    EXPECT_EQ(data.ReadSampleAt(0).AsDouble(), -2.0);
    data.Flush();
    data.SetOpen(false);

    const auto bytes = ReadBytes(path);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8, bytes.begin() + 12),
              (std::vector<std::uint8_t>{0x00, 0x80, 0x00, 0x00}));
}

TEST(MappedDataSet, SecondMappingSeesWritesAtOnce)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "shared.bin";
    MappedDataSet writer;
    CreateImage(writer, path, 8 + 2 * 100);
    MappedDataSet reader;
    OpenImage(reader, path);
    EXPECT_EQ(reader.ImageSize(), 208u);

    for (int i = 0; i < 100; ++i)
        writer.WriteSampleAt(static_cast<std::uint64_t>(i), ComplexSample(i * 3 - 150, 0));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(reader.ReadSampleAt(static_cast<std::uint64_t>(i)).AsInt(), i * 3 - 150) << i;
}

TEST(MappedDataSet, AnotherProcessSeesWrites)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "shared.bin";
    MappedDataSet reader;
    {
        MappedDataSet creator;
        CreateImage(creator, path, 8 + 2 * 50);
        creator.SetOpen(false);
    }
    OpenImage(reader, path);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        MappedDataSet writer;
        writer.SetFileName(path);
        writer.SetHeaderBytes(8);
        writer.ReadOnly = false;
        writer.SetOpen(true);
        for (int i = 0; i < 50; ++i)
            writer.WriteSampleAt(static_cast<std::uint64_t>(i), ComplexSample(1000 + i, 0));
        ::_exit(writer.IsOpen() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(reader.ReadSampleAt(static_cast<std::uint64_t>(i)).AsInt(), 1000 + i) << i;
}

// A disk too small for the image, whether the image is new or a file with holes: the open is
// refused, where a write through the view would have met the full disk as a SIGBUS.
TEST(MappedDataSet, ImageThatTheDiskCannotHoldIsRefusedAtOpen)
{
    TestSupport::ScratchFolder folder;
    const std::string disk = folder / "disk";
    std::filesystem::create_directory(disk);
    struct Case
    {
        const char* name;
        std::uint64_t bytes;
        bool createNew;
        const char* report;
    };
    const Case cases[] = {
        {"new image that fits", 16 * 1024, true, "open, written"},
        {"new image too large", 1024 * 1024, true, "refused"},
        {"file with holes that fits", 16 * 1024, false, "open, written"},
        {"file with holes too large", 1024 * 1024, false, "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = TestSupport::OnSmallDisk(disk, 64 * 1024, [&] {
            const std::string path = disk + "/image.bin";
            if (!c.createNew) { // its size field, then holes
                WriteBytes(path, WithStoredSize(std::vector<std::uint8_t>(8, 0), c.bytes));
                std::filesystem::resize_file(path, c.bytes);
            }
            MappedDataSet data;
            data.SetFileName(path);
            data.SetHeaderBytes(8);
            data.Resize(c.bytes);
            data.ReadOnly = false;
            data.CreateNew = c.createNew;
            data.SetOpen(true);
            if (!data.IsOpen())
                return std::string("refused");
            for (std::uint64_t i = 0; i < (c.bytes - 8) / 2; ++i)
                data.WriteSampleAt(i, ComplexSample(1, 0));
            return std::string("open, written");
        });
        if (!report)
            GTEST_SKIP() << "no mount namespace for a small disk here";
        EXPECT_EQ(*report, c.report);
    }
}

TEST(MappedDataSet, OpenFailuresLeaveItClosed)
{
    TestSupport::ScratchFolder folder;
    TestSupport::TraceCapture trace;

    MappedDataSet missing;
    missing.SetFileName(folder / "missing.bin");
    missing.Resize(100);
    missing.SetOpen(true);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.bin"));

    MappedDataSet empty;
    empty.SetFileName(folder / "empty.bin");
    empty.CreateNew = true;
    empty.SetOpen(true);
    EXPECT_FALSE(empty.IsOpen());

    MappedDataSet inFolder;
    inFolder.SetFileName(folder / "no/such/folder.bin");
    inFolder.CreateNew = true;
    inFolder.Resize(100);
    inFolder.SetOpen(true);
    EXPECT_FALSE(inFolder.IsOpen());

    // Closing without a view writes no trace.
    const auto before = trace.Lines().size();
    missing.SetOpen(true);
    missing.SetOpen(false);
    const auto lines = trace.Bodies();
    EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                         "MappedDataSet::ImageOpen()3: FSize [100]"),
              0);
}

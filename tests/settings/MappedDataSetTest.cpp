/*
 * Checks MappedDataSet, which maps an image file into memory and reads and writes samples through
 * that view. The tests set the file name, header size, wanted size and flags first and then call
 * SetOpen(true), since opening acts on them. Some then compare the file's bytes with what went
 * through the view; others open a second view, fork a process or run on a tiny disk. Refused opens
 * and dropped writes raise no error, so the tests look at IsOpen, the position and the file.
 */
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

#include <sys/mount.h>
#include <sys/stat.h>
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
    // A failed ASSERT leaves this helper only; the calling test carries on with a closed set.
    ASSERT_TRUE(data.IsOpen());
}

} // namespace

TEST(MappedDataSet, MappingNameKeepsLettersAndDigits)
{
    // Letters are lowered and other characters dropped, so paths that differ only in these share a
    // name: "/tmp/Run-2/X.bin" and "/tmp/run2/x.bin" give the same result.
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
        // Opening places the position on the first sample, just past the header.
        EXPECT_EQ(data.Position(), 8u);
        data.SetOpen(false);
    }
    const auto bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 1000u);
    EXPECT_EQ(StoredSize(bytes), 1000u);
    // The samples of a new image start as 0xFF bytes, not as zeros.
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
    // The file is 1000 bytes long but its size field says 600, and the set below asks for 100:
    // three different sizes show which one counts.
    WriteBytes(path, WithStoredSize(std::vector<std::uint8_t>(1000, 0), 600));

    MappedDataSet data;
    data.Resize(100);
    OpenImage(data, path);
    EXPECT_EQ(data.ImageSize(), 600u);
    // 592 bytes remain after the header, which makes 296 samples; the last 400 bytes of the file
    // are not part of the image.
    EXPECT_EQ(data.SampleCount(), (600u - 8u) / 2u);
}

// A set opened for writing grows a short file to the size asked; one opened for reading takes
// the file as it is.
TEST(MappedDataSet, ShortFileIsExtendedOnlyForWriting)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "for reading" : "for writing");
        TestSupport::ScratchFolder folder;
        const auto path = folder / "image.bin";
        const auto before = WithStoredSize(std::vector<std::uint8_t>(500, 0x22), 500);
        WriteBytes(path, before);

        MappedDataSet data;
        data.Resize(1000);
        data.ReadOnly = readOnly;
        OpenImage(data, path);
        // Growing the file does not change the image: its stored size still says 500 in both runs.
        EXPECT_EQ(data.ImageSize(), 500u);
        // The last sample of the image: it starts at 8 + 2 * 245 = 498 and ends with byte 499.
        EXPECT_EQ(data.ReadSampleAt(245).AsInt(), 0x2222);
        data.SetOpen(false);
        if (readOnly) {
            EXPECT_EQ(ReadBytes(path), before);
        } else {
            EXPECT_EQ(std::filesystem::file_size(path), 1000u);
        }
    }
}

TEST(MappedDataSet, StoredSizeBeyondTheFileIsCutToTheMapping)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "foreign.bin";
    std::vector<std::uint8_t> bytes(64, 0x11);
    // The size field claims 1 GiB in a file of 64 bytes. Trusting it would let reads run past the
    // end of the file.
    WriteBytes(path, WithStoredSize(bytes, 1u << 30));

    MappedDataSet data;
    data.ReadOnly = false;
    OpenImage(data, path);
    EXPECT_EQ(data.ImageSize(), 64u);
    // 64 - 8 leaves 56 bytes, or 28 samples, so index 27 is the last and index 28 starts exactly
    // at the end.
    EXPECT_EQ(data.SampleCount(), 28u);

    // Elements past the mapping are neither read nor written.
    const auto inside = data.ReadSampleAt(27);
    EXPECT_EQ(inside.AsInt(), 0x1111);
    const auto past = data.ReadSampleAt(28);
    EXPECT_EQ(past, ComplexSample());
    // The value is dropped, but the position still moves to the place asked for.
    data.WriteSampleAt(1000, ComplexSample(7, 0));
    EXPECT_EQ(data.Position(), 8u + 2000u);

    // A size requested after opening does not widen the mapping either.
    data.Resize(1u << 20);
    // Sample 100 starts at byte 208, inside the new size but outside the 64 mapped bytes.
    EXPECT_EQ(data.ReadSampleAt(100), ComplexSample());
}

TEST(MappedDataSet, ReadAtTheEndChangesNothing)
{
    TestSupport::ScratchFolder folder;
    MappedDataSet data;
    CreateImage(data, folder / "image.bin", 28);
    // 28 bytes hold the header and ten samples, so index 10 is the end itself: a valid place to
    // stand, with nothing to read.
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
    // A dropped write does not advance the position past the sample, nor does it signal a change.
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
    // Must come before the image is opened, so that it is laid out for four-byte samples: 16 bytes
    // hold the header and two of them.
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
    // Brings the view's contents to the file before it is read back through ordinary file calls.
    data.Flush();
    data.SetOpen(false);

    const auto bytes = ReadBytes(path);
    // In this format -2.0 has the bits 0x00800000; highest byte first, they are 00 80 00 00.
    // Lowest byte first, the 80 would come third.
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

    // No flush or close comes between the writes and the reads, so the values can arrive only
    // through shared memory. They run from -150 to 147, which also checks the sign.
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
        // The creator is closed before the reader opens, leaving a finished file with its size
        // stored.
        MappedDataSet creator;
        CreateImage(creator, path, 8 + 2 * 50);
        creator.SetOpen(false);
    }
    OpenImage(reader, path);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child opens its own view by path instead of using the one inherited from the parent,
        // as an unrelated program would. It asks for no size and takes the stored one.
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
    // Waiting here ensures that the child has made all its writes before the first read.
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
        // The body gives its outcome as text, which is compared outside; an empty result means
        // that no small disk could be set up, and the test is skipped.
        const auto report = TestSupport::OnSmallDisk(disk, 64 * 1024, [&] {
            const std::string path = disk + "/image.bin";
            if (!c.createNew) { // its size field, then holes
                WriteBytes(path, WithStoredSize(std::vector<std::uint8_t>(8, 0), c.bytes));
                // Lengthens the file without taking disk for the new part, so even 1 MiB fits on
                // the 64 KiB disk until something is written there.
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
            // Writes to the whole image, since a page without disk behind it would fail only when
            // touched.
            for (std::uint64_t i = 0; i < (c.bytes - 8) / 2; ++i)
                data.WriteSampleAt(i, ComplexSample(1, 0));
            return std::string("open, written");
        });
        if (!report)
            GTEST_SKIP() << "no mount namespace for a small disk here";
        EXPECT_EQ(*report, c.report);
    }
}

// An open the disk refuses leaves the file as it found it: a file it grew is cut back with its
// data unchanged, a file it made is gone, and a set asked over it afterwards still opens.
TEST(MappedDataSet, OpenRefusedOnAFullDiskLeavesTheFileAsItWas)
{
    TestSupport::ScratchFolder folder;
    const std::string disk = folder / "disk";
    std::filesystem::create_directory(disk);
    struct Case
    {
        const char* name;
        std::uint64_t existing; // bytes of the set already there; 0: none
        bool createNew;
    };
    const Case cases[] = {
        {"larger new set over a set", 16 * 1024, true},
        {"larger set over a set, for writing", 16 * 1024, false},
        {"new set with no file", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = TestSupport::OnSmallDisk(disk, 64 * 1024, [&] {
            const std::string path = disk + "/image.bin";
            std::vector<std::uint8_t> before;
            if (c.existing) {
                MappedDataSet first;
                first.SetFileName(path);
                first.SetHeaderBytes(8);
                first.Resize(c.existing);
                first.ReadOnly = false;
                first.CreateNew = true;
                first.SetOpen(true);
                // Varied values, so that a lost, moved or refilled part of the old image shows in
                // the comparison below.
                for (std::uint64_t i = 0; i < (c.existing - 8) / 2; ++i)
                    first.WriteSampleAt(i, ComplexSample(static_cast<int>(i % 1000), 0));
                first.SetOpen(false);
                before = ReadBytes(path);
            }
            MappedDataSet data;
            data.SetFileName(path);
            data.SetHeaderBytes(8);
            // 1 MiB can never fit on the 64 KiB disk, so the open must fail whether it replaces a
            // set, grows one or starts from nothing.
            data.Resize(1024 * 1024);
            data.ReadOnly = false;
            data.CreateNew = c.createNew;
            data.SetOpen(true);
            if (data.IsOpen())
                return std::string("opened");
            if (!c.existing)
                return std::string(std::filesystem::exists(path) ? "file left"
                                                                 : "refused, no file");
            // Compares the whole file, size field included, so a header rewritten for the larger
            // image would show even if the length were restored.
            if (ReadBytes(path) != before)
                return "file now " + std::to_string(std::filesystem::file_size(path)) + " bytes";
            MappedDataSet reader;
            reader.SetFileName(path);
            reader.SetHeaderBytes(8);
            reader.SetOpen(true);
            // The old set must also still be usable: its stored size has to agree with what was
            // there before.
            if (!reader.IsOpen() || reader.ImageSize() != c.existing)
                return std::string("no longer opens for reading");
            // The same words as for the case without a file, so that one expectation serves all
            // three; here they mean that the old set is intact.
            return std::string("refused, no file");
        });
        if (!report)
            GTEST_SKIP() << "no mount namespace for a small disk here";
        EXPECT_EQ(*report, "refused, no file");
    }
}

// A set opened for reading takes no disk: a file with holes opens and reads on a full disk, as
// does a file on a read-only file system, and what the disk holds is unchanged.
TEST(MappedDataSet, SetOpenedForReadingTakesNoDisk)
{
    TestSupport::ScratchFolder folder;
    const std::string disk = folder / "disk";
    std::filesystem::create_directory(disk);
    constexpr std::uint64_t Bytes = 1024 * 1024;
    for (const bool readOnlyDisk : {false, true}) {
        SCOPED_TRACE(readOnlyDisk ? "read-only file system" : "full disk");
        const auto report = TestSupport::OnSmallDisk(disk, 64 * 1024, [&] {
            const std::string path = disk + "/image.bin";
            WriteBytes(path, WithStoredSize(std::vector<std::uint8_t>(8, 0), Bytes));
            std::filesystem::resize_file(path, Bytes); // holes after the size field
            if (readOnlyDisk) {
                // Has to follow the creation of the image, which needs a writable disk.
                if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                    return std::string("cannot remount");
            } else { // fill the disk
                std::ofstream fill(disk + "/fill", std::ios::binary);
                const std::vector<char> block(4096, 1);
                // The flush hands each block to the system at once; a full disk then puts the
                // stream in a failed state and ends the loop.
                while (fill.write(block.data(), block.size()))
                    fill.flush();
            }
            struct stat was
            {
            };
            ::stat(path.c_str(), &was);

            MappedDataSet data;
            data.SetFileName(path);
            data.SetHeaderBytes(8);
            // Asks for twice what the file holds; a set opened for reading must ignore this and
            // not try to grow the file.
            data.Resize(2 * Bytes);
            data.SetOpen(true);
            if (!data.IsOpen())
                return std::string("refused");
            if (data.ImageSize() != Bytes)
                return "image of " + std::to_string(data.ImageSize()) + " bytes";
            // A step of 1000 samples is 2000 bytes, less than a 4 KiB page, so the loop touches
            // all pages of the image. Holes read as zeros.
            for (std::uint64_t i = 0; i < (Bytes - 8) / 2; i += 1000)
                if (data.ReadSampleAt(i).AsInt() != 0)
                    return "sample " + std::to_string(i) + " not 0";
            data.WriteSampleAt(0, ComplexSample(5, 0)); // refused: the set is read only
            data.ReadOnly = false; // and stays refused: the file was opened read-only
            data.WriteSampleAt(0, ComplexSample(5, 0));
            data.SetOpen(false);
            struct stat now
            {
            };
            ::stat(path.c_str(), &now);
            // The length alone would not show holes being filled, since that keeps the size and
            // raises the block count.
            if (now.st_size != was.st_size || now.st_blocks != was.st_blocks)
                return std::string("the file changed");
            return std::string("read");
        });
        if (!report)
            GTEST_SKIP() << "no mount namespace for a small disk here";
        EXPECT_EQ(*report, "read");
    }
}

TEST(MappedDataSet, OpenFailuresLeaveItClosed)
{
    TestSupport::ScratchFolder folder;
    TestSupport::TraceCapture trace;

    // CreateNew is left unset, so a missing file is a failure and must not be created by the
    // attempt.
    MappedDataSet missing;
    missing.SetFileName(folder / "missing.bin");
    missing.Resize(100);
    missing.SetOpen(true);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.bin"));

    // Asks for a new file but gives no size, and an image without bytes cannot be mapped.
    MappedDataSet empty;
    empty.SetFileName(folder / "empty.bin");
    empty.CreateNew = true;
    empty.SetOpen(true);
    EXPECT_FALSE(empty.IsOpen());

    MappedDataSet inFolder;
    // The parent folders do not exist, and opening does not create them.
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
    // Looks only at what was traced after the count was taken. This relies on Lines() and Bodies()
    // having one entry for the same trace line, so that the count also serves as an offset here.
    EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                         "MappedDataSet::ImageOpen()3: FSize [100]"),
              0);
}

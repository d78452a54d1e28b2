/*
 * Loads .bit and S-record files through Corvane's image classes and checks the bytes, header texts
 * and events that come out. Helpers build a .bit file in memory, section by section, and write it
 * into a scratch folder; the failure tests then damage one spot at a time and check where loading
 * stops. A Recorder is connected before Load runs, because progress, status and completion are
 * delivered during the call. The last tests cover the image that picks its reader by file
 * extension and what it keeps when that reader throws.
 */
#include "images/BitFile.h"
#include "images/FpgaImage.h"
#include "images/SRecord.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Corvane::FpgaImage;

// What an image's pins delivered, in order.
struct Recorder
{
    // The connections carry this object's address, so a Recorder has to stay where it was built
    // for as long as the image may still load.
    explicit Recorder(FpgaImage& image)
    {
        image.OnProgress.Connect(this, &Recorder::Progress);
        image.OnStatus.Connect(this, &Recorder::Status);
        image.OnCompletion.Connect(this, &Recorder::Completion);
    }
    void Progress(Corvane::ProcessProgressEvent& e) { progress.push_back(e.Percent()); }
    void Status(Corvane::ProcessStatusEvent& e) { status.push_back(e.Text()); }
    void Completion(Corvane::ProcessCompletionEvent& e) { completion.push_back(e.Result()); }

    std::vector<int> progress;
    std::vector<std::string> status;
    std::vector<int> completion;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is destroyed, and so flushed and closed, at the end of this statement,
    // which lets a following Load see the whole content. Binary mode keeps line ends and zero
    // bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

// One header section: the letter, a two-byte length with the high byte first, then the text and
// its NUL, which the length counts. The text 21:40:00 has 8 characters, so its length bytes are 00
// 09.
std::string Section(char letter, const std::string& text)
{
    const std::size_t length = text.size() + 1;
    return std::string(1, letter) + char(length >> 8) + char(length & 0xFF) + text + '\0';
}

// A .bit file; `imageLength` overrides the declared image length.
std::string BitFileBytes(const std::vector<std::uint8_t>& image, long long imageLength = -1)
{
    std::string bytes(reinterpret_cast<const char*>(Corvane::BitFile::kPreamble),
                      sizeof Corvane::BitFile::kPreamble);
    bytes += Section('a', "top;UserID=0xFFFFFFFF") + Section('b', "7k325tffg900") +
             Section('c', "2026/12/12") + Section('d', "21:40:00");
    // A negative argument stands for the true size. The parameter is wider than 32 bits so that
    // 0xFFFFFFF0 arrives as a positive number and is declared as it stands.
    const auto length = static_cast<std::uint32_t>(imageLength < 0 ? image.size() : imageLength);
    bytes += 'e';
    // The image length takes four bytes, highest first: four image bytes give 00 00 00 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((length >> shift) & 0xFF);
    bytes.append(image.begin(), image.end());
    return bytes;
}

class ImageFilesTest : public ::testing::Test
{
protected:
    TestSupport::ScratchFolder scratch;
};

TEST_F(ImageFilesTest, BitFileReadsSectionsAndReversesEveryImageByte)
{
    WriteFile(scratch / "a.bit", BitFileBytes({0x01, 0x80, 0x0F, 0xA5}));
    Corvane::BitFile file;
    Recorder events(file);
    file.SetFileName(scratch / "a.bit");
    file.Load();

    EXPECT_EQ(file.Design(), "top;UserID=0xFFFFFFFF");
    EXPECT_EQ(file.Part(), "7k325tffg900");
    EXPECT_EQ(file.Date(), "2026/12/12");
    EXPECT_EQ(file.Time(), "21:40:00");
    // Bit 7 trades places with bit 0, bit 6 with bit 1 and so on: 0x01 becomes 0x80 and 0x0F
    // becomes 0xF0, while 0xA5 reads the same both ways.
    EXPECT_EQ(file.Bytes(), (std::vector<std::uint8_t>{0x80, 0x01, 0xF0, 0xA5}));
    // 10 stands for the preamble, the next four values for the four text sections, and 100 for the
    // finished image.
    EXPECT_EQ(events.progress, (std::vector<int>{10, 20, 30, 40, 50, 100}));
    EXPECT_TRUE(events.status.empty());
    EXPECT_EQ(events.completion, std::vector<int>{FpgaImage::LoadSucceeded});
}

TEST_F(ImageFilesTest, BitFileStopsAtTheFirstFailedStep)
{
    const std::string good = BitFileBytes({1, 2, 3, 4});
    // Index of the letter 'e': the four image bytes and the five bytes of letter and length are
    // taken off the end.
    const std::size_t afterHeader = good.size() - 4 - 5;
    std::string mismatch = good;
    mismatch[3] = 0x00;
    std::string emptySection = good;
    // Offset 13 is the first section's letter, just behind the preamble; its length becomes zero.
    // The explicit count of 3 is needed because the literal would otherwise end at its first NUL.
    emptySection.replace(13, 3, std::string("a\0\0", 3));
    std::string wrongLetter = good;
    wrongLetter[afterHeader] = 'f';

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* status;
        std::vector<int> progress;
    };
    // The cuts follow the layout: 13 bytes leave the preamble alone, 15 add a letter and half a
    // length, 20 add four characters of the text. The progress list shows how many steps had
    // passed before the failure.
    const Case cases[] = {
        {"short preamble", good.substr(0, 10), "Unable to read BIT preamble", {}},
        {"preamble mismatch", mismatch, "BIT preamble mismatch", {}},
        {"no section letter", good.substr(0, 13), "Error reading section letter", {10}},
        {"short section length", good.substr(0, 15), "Invalid section length", {10}},
        {"empty section", emptySection, "Unable to read bit header", {10}},
        {"section past the end", good.substr(0, 20), "Unable to read bit header", {10}},
        {"wrong image letter", wrongLetter, "Invalid BIT image ID", {10, 20, 30, 40, 50}},
        {"short image length",
         good.substr(0, afterHeader + 3),
         "Invalid BIT image length",
         {10, 20, 30, 40, 50}},
        {"image past the end",
         BitFileBytes({1, 2, 3, 4}, 0xFFFFFFF0),
         "Unable to read BIT image",
         {10, 20, 30, 40, 50}},
        {"short image",
         good.substr(0, good.size() - 1),
         "Unable to read BIT image",
         {10, 20, 30, 40, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(scratch / "bad.bit", c.bytes);
        // A new image for each case, so that a size of zero can't be a leftover of the case
        // before.
        Corvane::BitFile file;
        Recorder events(file);
        file.SetFileName(scratch / "bad.bit");
        file.Load();
        EXPECT_EQ(events.status, std::vector<std::string>{c.status});
        EXPECT_EQ(events.progress, c.progress);
        EXPECT_EQ(events.completion, std::vector<int>{FpgaImage::LoadFailed});
        // A declared length the file cannot hold allocates nothing.
        EXPECT_EQ(file.Size(), 0u);
    }
}

TEST_F(ImageFilesTest, MissingBitFileReportsAndFails)
{
    Corvane::BitFile file;
    Recorder events(file);
    file.SetFileName(scratch / "none.bit");
    file.Load();
    EXPECT_EQ(events.status, std::vector<std::string>{"Unable to read BIT file"});
    EXPECT_TRUE(events.progress.empty());
    EXPECT_EQ(events.completion, std::vector<int>{FpgaImage::LoadFailed});
}

TEST_F(ImageFilesTest, SRecordsStoreDataAtTheirAddressSizes)
{
    // The count byte covers address, data and checksum, so S105 means 2 + 2 + 1 bytes. The
    // checksum is the complement of the sum's low byte: 05 + 00 + 10 + AA + BB = 17A, which gives
    // 85.
    WriteFile(scratch / "a.exo", "S00600004844521B\n"
                                 "S1050010AABB85\r\n"
                                 "\n"
                                 "S2060000200102D6\n"
                                 "S307000000300304C1\n"
                                 "S5030001FB\n"
                                 "S9030000FC\n");
    Corvane::SRecord file(0x40);
    Recorder events(file);
    file.SetFileName(scratch / "a.exo");
    file.Load();

    // Loading cuts the image from its 0x40 bytes to the end of the highest record, 0x30 + 2. Gaps
    // between records hold 0xFF.
    ASSERT_EQ(file.Size(), 0x32u);
    EXPECT_EQ(file.Bytes()[0x10], 0xAA);
    EXPECT_EQ(file.Bytes()[0x11], 0xBB);
    EXPECT_EQ(file.Bytes()[0x20], 0x01);
    EXPECT_EQ(file.Bytes()[0x21], 0x02);
    EXPECT_EQ(file.Bytes()[0x30], 0x03);
    EXPECT_EQ(file.Bytes()[0x31], 0x04);
    EXPECT_EQ(file.Bytes()[0x0F], 0xFF);
    EXPECT_EQ(file.Bytes()[0x00], 0xFF);
    // The header is kept as hex digits, with its address and checksum still around the data.
    EXPECT_EQ(file.Header(), "00004844521B");
    // The steps are eighths cut to whole percent, 3/8 giving 37, for seven lines of text with the
    // blank one counted.
    EXPECT_EQ(events.progress, (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
    EXPECT_EQ(events.completion, std::vector<int>{FpgaImage::LoadSucceeded});
}

TEST_F(ImageFilesTest, MalformedSRecordsThrowTheirException)
{
    struct Case
    {
        const char* line;
        const char* what;
    };
    // The last two lines differ in their count: 0x0A asks for ten bytes where nine follow, while
    // 0x09 is well formed. There, address 0xFFFFFFFF plus four bytes wraps to 3 in 32 bits, which
    // would look as if it fitted in 0x40.
    const Case cases[] = {
        {"s1050010AABB85", "class CCVSRecordFileFormatException"},
        {"S1050010AABB86", "class CCVSRecordFileFormatException"}, // checksum
        {"S1050010AA", "class CCVSRecordFileFormatException"},     // truncated record
        {"S1FF0010AABB85", "class CCVSRecordFileFormatException"}, // count past the line
        {"S1020010", "class CCVSRecordFileFormatException"},       // count below the address
        {"S1050040AABB55", "class CCVSRecordException"},           // past the image end
        {"S30AFFFFFFFFAABBCCDD01", "class CCVSRecordFileFormatException"},
        {"S309FFFFFFFFAABBCCDDEC", "class CCVSRecordException"}, // 32-bit address wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteFile(scratch / "bad.exo", std::string(c.line) + "\n");
        Corvane::SRecord file(0x40);
        file.SetFileName(scratch / "bad.exo");
        try {
            file.Load();
            ADD_FAILURE() << "no exception";
        } catch (const Corvane::CCVSRecordException& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
    }
    // A line that ends before its count throws a standard exception instead, so it can't join the
    // table above.
    WriteFile(scratch / "short.exo", "S1\n");
    Corvane::SRecord file(0x40);
    file.SetFileName(scratch / "short.exo");
    EXPECT_THROW(file.Load(), std::out_of_range);
}

TEST_F(ImageFilesTest, MissingSRecordFileOnlyReports)
{
    Corvane::SRecord file(0x40);
    Recorder events(file);
    file.SetFileName(scratch / "none.exo");
    file.Load();
    // Unlike a missing .bit file, this one sends no completion event, and the image keeps the size
    // it was built with.
    EXPECT_EQ(events.status, std::vector<std::string>{"Exo file not found!"});
    EXPECT_TRUE(events.completion.empty());
    EXPECT_EQ(file.Size(), 0x40u);
}

TEST_F(ImageFilesTest, UniversalImageChoosesItsReaderByExtension)
{
    WriteFile(scratch / "a.bit", BitFileBytes({0x01, 0x02}));
    WriteFile(scratch / "IMAGE.Exo", BitFileBytes({0x80}));
    WriteFile(scratch / "image.exo", "S1050000AABB95\n");
    WriteFile(scratch / "IMAGE.EXO", "S1040001CC2E\n");

    Corvane::UniversalFpgaImage image;
    Recorder events(image);
    // The extension is compared by its exact spelling: exo and EXO select the S-record reader,
    // while the mixed Exo falls to the .bit reader.
    const struct
    {
        const char* name;
        Corvane::UniversalFpgaImage::Kind kind;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"a.bit", Corvane::UniversalFpgaImage::Kind::BitFile, {0x80, 0x40}},
        {"image.exo", Corvane::UniversalFpgaImage::Kind::SRecord, {0xAA, 0xBB}},
        {"IMAGE.Exo", Corvane::UniversalFpgaImage::Kind::BitFile, {0x01}},
        {"IMAGE.EXO", Corvane::UniversalFpgaImage::Kind::SRecord, {0xFF, 0xCC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each load leaves the image at the size of its content. Without this, the one byte left
        // by IMAGE.Exo would be the bound for the next file, whose record writes address 1.
        image.Resize(0x10); // bounds an S-record image
        image.SetFileName(scratch / c.name);
        image.Load();
        EXPECT_EQ(image.ReaderKind(), c.kind);
        EXPECT_EQ(image.Bytes(), c.bytes);
        EXPECT_EQ(image.Part(), "Unknown");
        EXPECT_EQ(image.Design(), "Unknown");
        EXPECT_EQ(events.completion.back(), FpgaImage::LoadSucceeded);
    }
    // One completion for each load: the inner reader's event is not delivered twice.
    EXPECT_EQ(events.completion.size(), 4u);
}

TEST_F(ImageFilesTest, UniversalImageKeepsItsBytesWhenTheReaderThrows)
{
    // The first record is valid and would put 0xAA at address 0; the second has a wrong checksum.
    // Finding 0x5A there afterwards shows that a load cut short leaves no partial data behind.
    WriteFile(scratch / "bad.exo", "S1050000AABB95\nS1050010AABB86\n");
    Corvane::UniversalFpgaImage image;
    Recorder events(image);
    image.Resize(0x20);
    image.Bytes()[0] = 0x5A;
    image.SetFileName(scratch / "bad.exo");
    EXPECT_THROW(image.Load(), Corvane::CCVSRecordFileFormatException);
    EXPECT_EQ(image.Size(), 0x20u);
    EXPECT_EQ(image.Bytes()[0], 0x5A);
    EXPECT_TRUE(events.completion.empty());

    // The next load works on the same buffers.
    WriteFile(scratch / "good.exo", "S1050000AABB95\n");
    image.SetFileName(scratch / "good.exo");
    image.Load();
    EXPECT_EQ(image.Bytes(), (std::vector<std::uint8_t>{0xAA, 0xBB}));
}

} // namespace

/*
 * Checks how a data set turns its settings (type, bits, channels, header and trailer sizes) into a
 * frame layout, and how it uses that layout to count and read samples. The layout tests need no
 * file, since Resize alone supplies an image size; the tests that read stored samples build a
 * small image with MakeImage and open it. The rest cover change notices and parse progress, heard
 * through two small listeners, the order and texts of incidents, and settings saved to and
 * reloaded from an ini descriptor. Each test makes its own data sets, so nothing carries over
 * except the last reported parse percent.
 */
#include "settings/IniFile.h"
#include "settings/MappedDataSet.h"
#include "tests/common/ScratchFolder.h"
#include "tests/settings/ImageFiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace Corvane;
using namespace SettingsTest;

namespace {

struct ChangeCounter
{
    int changes = 0;
    void OnChange(Tether::NotifyEvent&) { ++changes; }
};

// Records each percent it is told and writes its cancel flag back into the event, which is how a
// listener's answer becomes the return value of ReportParseProgress.
struct ProgressListener
{
    std::vector<int> percents;
    bool cancel = false;
    void OnProgress(ParseProgressEvent& e)
    {
        percents.push_back(e.Percent);
        e.Cancel = cancel;
    }
};

// An image file whose first 8 bytes hold its size, followed by `payload`.
std::string MakeImage(const TestSupport::ScratchFolder& folder, std::vector<std::uint8_t> payload)
{
    // Room for the size field, filled in by WithStoredSize once the full length is known. The
    // payload therefore starts at file offset 8, which the expected positions below count from.
    std::vector<std::uint8_t> bytes(8);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    const std::string path = folder / "image.bin";
    WriteBytes(path, WithStoredSize(bytes, bytes.size()));
    return path;
}

} // namespace

TEST(DataSetLayout, DerivedSizes)
{
    MappedDataSet data;
    EXPECT_EQ(data.ElementBytes(), 2);
    EXPECT_EQ(data.SampleBytes(), 2);
    EXPECT_EQ(data.FrameBytes(), 2);
    EXPECT_EQ(data.Mask(), 0xFFFFu);
    EXPECT_EQ(data.Shift(), 16);

    // Integer elements take the smallest of 1, 2 or 4 bytes that holds the bits, so 12 bits need 2
    // and 24 need 4. The other types have a fixed width whatever the bits, and an unknown type
    // such as -1 counts as one byte. The mask follows the bits for all types; 0 bits gives the
    // full mask, as 32 does.
    struct Case
    {
        int type;
        int bits;
        int elementBytes;
        std::uint32_t mask;
    } cases[] = {
        {SampleType::Integer, 12, 2, 0xFFF},      {SampleType::Integer, 24, 4, 0xFFFFFF},
        {SampleType::Integer, 8, 1, 0xFF},        {SampleType::Integer, 0, 0, 0xFFFFFFFF},
        {SampleType::Integer, 32, 4, 0xFFFFFFFF}, {SampleType::Ieee, 16, 4, 0xFFFF},
        {SampleType::C3x, 16, 4, 0xFFFF},         {SampleType::ALaw, 16, 1, 0xFFFF},
        {SampleType::Raw, 16, 1, 0xFFFF},         {-1, 16, 1, 0xFFFF},
    };
    for (const auto& c : cases) {
        data.SetDataType(c.type);
        data.SetSignificantBits(c.bits);
        EXPECT_EQ(data.ElementBytes(), c.elementBytes) << c.type << "/" << c.bits;
        EXPECT_EQ(data.Mask(), c.mask) << c.type << "/" << c.bits;
    }

    // No bytes per frame: no frames, whatever the image size.
    data.SetDataType(SampleType::Integer);
    data.SetSignificantBits(0);
    data.Resize(1000);
    EXPECT_EQ(data.FrameBytes(), 0);
    EXPECT_EQ(data.SampleCount(), 0u);

    data.SetSignificantBits(16);
    data.SetComplex(true);
    data.SetChannels(3);
    data.SetCurrentChannel(1);
    data.SetEventHeaderBytes(8);
    data.SetEventTrailerBytes(4);
    // A complex 16-bit sample is 2 * 2 = 4 bytes, so a frame is 8 + 3 * 4 + 4 = 24. For channel 1
    // the skip before is 8 + 4 = 12 and the skip after is 4 + 4 = 8, which with the sample itself
    // add up to the 24 again.
    EXPECT_EQ(data.SampleBytes(), 4);
    EXPECT_EQ(data.FrameBytes(), 24);
    EXPECT_EQ(data.SkipBefore(), 12);
    EXPECT_EQ(data.SkipAfter(), 8);
    EXPECT_EQ(data.ValuesPerFrame(), 6);
}

TEST(DataSetLayout, SetterRulesAndChangeNotices)
{
    MappedDataSet data;
    ChangeCounter counter;
    data.OnChange.Connect(&counter, &ChangeCounter::OnChange);

    data.SetChannels(5);
    data.SetCurrentChannel(4);
    // Fewer channels pull the current channel back to the last one, from 4 to 1, without a notice
    // of its own: three calls, three notices.
    data.SetChannels(2);
    EXPECT_EQ(data.Channels(), 2);
    EXPECT_EQ(data.CurrentChannel(), 1);
    EXPECT_EQ(counter.changes, 3);

    // Values out of range are ignored here rather than clamped, and an ignored call raises no
    // notice.
    data.SetCurrentChannel(5);
    data.SetCurrentChannel(-1);
    data.SetHeaderBytes(-4);
    data.SetEventTrailerBytes(-1);
    EXPECT_EQ(data.CurrentChannel(), 1);
    EXPECT_EQ(counter.changes, 3);

    // Zero is not taken as a count: channels stay at 2 and devices at 1. The two calls still add
    // two notices between them.
    data.SetChannels(0);
    EXPECT_EQ(data.Channels(), 2);
    data.SetDevices(0);
    EXPECT_EQ(data.Devices(), 1);
    EXPECT_EQ(counter.changes, 5);

    // Unlike the current channel, the bit count is clamped, to 0 through 32.
    data.SetSignificantBits(40);
    EXPECT_EQ(data.SignificantBits(), 32);
    data.SetSignificantBits(-3);
    EXPECT_EQ(data.SignificantBits(), 0);
}

TEST(DataSetLayout, SampleCountBetweenHeaderAndTrailer)
{
    MappedDataSet data;
    data.SetHeaderBytes(8);
    data.SetTrailerBytes(4);
    data.SetChannels(2);
    // Two 2-byte channels make a 4-byte frame. After the 12 bytes of header and trailer come ten
    // frames and 3 bytes over, and an incomplete frame is not counted.
    data.Resize(8 + 4 + 4 * 10 + 3);
    EXPECT_EQ(data.SampleCount(), 10u);
    // Smaller than its own header and trailer.
    data.Resize(6);
    // 6 bytes less 12 has to come out as no frames, not as a negative or wrapped count.
    EXPECT_EQ(data.SampleCount(), 0u);
}

TEST(DataSetSamples, SignScaleAndByteOrder)
{
    TestSupport::ScratchFolder folder;
    // Three 16-bit little-endian elements after the size field.
    const auto path = MakeImage(folder, {0xFF, 0x0F, 0xFF, 0x1F, 0x03, 0x00});
    MappedDataSet data;
    OpenImage(data, path);
    data.SetSignificantBits(12);

    // Bit 11 is the sign bit at 12 significant bits, so 0x0FFF is all ones and reads as -1.
    // Element 1 also has bit 12 set, which the mask drops, leaving 4095.
    EXPECT_EQ(data.ReadSampleAt(0).AsInt(), -1); // signed: 0x0FFF
    data.SetPolarity(0);
    EXPECT_EQ(data.ReadSampleAt(1).AsInt(), 4095); // unsigned: 0x1FFF masked

    data.SetPolarity(1);
    data.SetScale(2.0f);
    data.SetOffset(1.0f);
    // The scale applies before the offset: 3 * 2 + 1 = 7, where the other order would give 8. A
    // scaled integer comes back as a floating-point sample.
    const auto scaled = data.ReadSampleAt(2);
    EXPECT_EQ(scaled.Type(), SampleType::Ieee);
    EXPECT_EQ(scaled.AsDouble(), 7.0);

    data.SetScale(1.0f);
    data.SetOffset(0.0f);
    data.SetSignificantBits(16);
    data.SetBigEndian(true);
    // The bytes FF 0F now read as 0xFF0F, which is -241 as a signed 16-bit value, hence the cast;
    // 03 00 becomes 0x0300.
    EXPECT_EQ(data.ReadSampleAt(0).AsInt(), static_cast<std::int16_t>(0xFF0F));
    EXPECT_EQ(data.ReadSampleAt(2).AsInt(), 0x0300);
}

TEST(DataSetSamples, CurrentChannelOfComplexFrames)
{
    TestSupport::ScratchFolder folder;
    // Frames of: 2 bytes event header, channel 0 (re, im), channel 1 (re, im), 1 byte trailer,
    // with 8-bit elements.
    const auto path = MakeImage(folder, {0xE0, 0xE1, 1, 2, 3, 4, 0xEE, //
                                         0xE0, 0xE1, 5, 6, 7, 8, 0xEE});
    MappedDataSet data;
    OpenImage(data, path);
    data.SetSignificantBits(8);
    data.SetComplex(true);
    data.SetChannels(2);
    data.SetEventHeaderBytes(2);
    data.SetEventTrailerBytes(1);
    data.SetCurrentChannel(1);
    // 2 header bytes, two channels of 2 bytes and 1 trailer byte. The size field is not part of
    // the data: counting its 8 bytes too would give 22 / 7 = 3 frames instead of 2.
    ASSERT_EQ(data.FrameBytes(), 7);
    EXPECT_EQ(data.SampleCount(), 2u);

    data.SeekSample(0);
    const auto first = data.ReadSample();
    const auto second = data.ReadSample(); // one frame further without a seek
    EXPECT_EQ(first, ComplexSample(3, 4));
    EXPECT_EQ(second, ComplexSample(7, 8));
    // Each read moves on by a whole frame, skipped channels and trailer included, so two reads end
    // 14 bytes into the payload.
    EXPECT_EQ(data.Position(), 8u + 14u);

    data.SetCurrentChannel(0);
    EXPECT_EQ(data.ReadSampleAt(1), ComplexSample(5, 6));
}

TEST(DataSetSamples, ClosedDataSetReadsZeroAndWritesNothing)
{
    MappedDataSet data;
    // Writing is allowed and Resize puts frame 0 in range, so only the lack of an open file can be
    // what stops the write.
    data.ReadOnly = false;
    data.Resize(100);
    data.WriteSampleAt(0, ComplexSample(5, 5));
    EXPECT_EQ(data.ReadSampleAt(0), ComplexSample());
    EXPECT_EQ(data.Position(), 0u);
}

TEST(DataSetProgress, ReportsChangesAndCancel)
{
    MappedDataSet data;
    ProgressListener listener;
    data.OnParseProgress.Connect(&listener, &ProgressListener::OnProgress);
    data.Resize(200); // 100 two-byte frames

    // The last reported percent is shared by every data set: settle it first.
    data.ReportParseProgress(100); // frame 50
    // Whether that call raised an event depends on what was reported before this test, so its
    // record is dropped.
    listener.percents.clear();

    // Byte 101 is still in frame 50, so the percent is unchanged and no event is raised. Byte 150
    // is frame 75. Going back to 0 is a change as well, and is reported.
    EXPECT_FALSE(data.ReportParseProgress(101));
    EXPECT_FALSE(data.ReportParseProgress(150));
    listener.cancel = true;
    EXPECT_TRUE(data.ReportParseProgress(0));
    EXPECT_TRUE(data.ParseCancelled());
    EXPECT_EQ(listener.percents, (std::vector<int>{75, 0}));
}

TEST(DatasetIncidents, SortAndTexts)
{
    MappedDataSet data;
    auto add = [&](std::uint64_t position, int kind, std::uint64_t offset) {
        DatasetIncident incident;
        incident.Position = position;
        incident.Kind = kind;
        incident.Offset = offset;
        incident.Words = {1, 2, 3};
        data.Incidents().push_back(incident);
    };
    add(10, DatasetIncident::Alert, 1);
    add(5, DatasetIncident::Vita, 2);
    add(5, DatasetIncident::Ovrania, 3);
    add(5, DatasetIncident::Ovrania, 0);
    // Position comes first, then kind, then offset: of the two Ovrania incidents at 5, offset 0
    // goes ahead of 3 although it was added later.
    data.SortIncidents();
    const auto& sorted = data.Incidents();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0].Offset, 0u);
    EXPECT_EQ(sorted[1].Offset, 3u);
    EXPECT_EQ(sorted[2].Kind, DatasetIncident::Vita);
    EXPECT_EQ(sorted[3].Position, 10u);
    EXPECT_EQ(sorted[3].Words.size(), 3u);

    EXPECT_EQ(sorted[2].ShortText(), "Vita 2");
    EXPECT_EQ(sorted[1].LineText(), "Ovrania\n3");
    DatasetIncident ovra;
    ovra.Kind = DatasetIncident::Ovra;
    EXPECT_EQ(ovra.KindName(), "Ovra");
    // Their offsets are 0 and 3, so equality ignores the offset even though the sorted order shows
    // it.
    EXPECT_EQ(sorted[0], sorted[1]); // same position, kind and tag
}

TEST(DataSetDescriptor, RoundTripAndDefaults)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "plot.tvx";
    {
        // An unrelated section already in the file, to show below that WriteDescriptor keeps what
        // it does not own.
        IniFile other(path, true, 1000, false);
        other.CurrentSection = "Viewer";
        other.WriteString("Color", "blue");
        other.Save();
    }

    MappedDataSet written;
    written.SetBigEndian(true);
    written.SetSignificantBits(12);
    written.SetPolarity(0);
    written.SetDataType(SampleType::C3x);
    // The four byte counts all differ, so two keys mixed up in writing or reading would show.
    written.SetHeaderBytes(8);
    written.SetTrailerBytes(16);
    written.SetEventHeaderBytes(4);
    written.SetEventTrailerBytes(2);
    written.SetChannels(4);
    written.SetDevices(2);
    // Has to follow SetChannels(4), as channel 3 would be ignored while there are fewer channels.
    written.SetCurrentChannel(3);
    written.SetOffset(0.5f);
    written.SetScale(0.25f);
    written.SetSampleRate(2.5e6f);
    written.SetFileName("/data/run 7.bin");
    written.SetComplex(true);
    written.WriteDescriptor(path);

    MappedDataSet read;
    read.ReadDescriptor(path);
    EXPECT_TRUE(read.IsBigEndian());
    EXPECT_EQ(read.SignificantBits(), 12);
    EXPECT_EQ(read.Polarity(), 0);
    EXPECT_EQ(read.DataType(), SampleType::C3x);
    EXPECT_EQ(read.HeaderBytes(), 8);
    EXPECT_EQ(read.TrailerBytes(), 16);
    EXPECT_EQ(read.EventHeaderBytes(), 4);
    EXPECT_EQ(read.EventTrailerBytes(), 2);
    EXPECT_EQ(read.Channels(), 4);
    EXPECT_EQ(read.Devices(), 2);
    EXPECT_EQ(read.CurrentChannel(), 3);
    EXPECT_EQ(read.Offset(), 0.5f);
    EXPECT_EQ(read.Scale(), 0.25f);
    EXPECT_EQ(read.SampleRate(), 2.5e6f);
    EXPECT_EQ(read.FileName(), "/data/run 7.bin");
    EXPECT_TRUE(read.IsComplex());
    // C3x elements are 4 bytes, so a complex sample is 8; four channels plus 4 header and 2
    // trailer bytes make 38.
    EXPECT_EQ(read.FrameBytes(), 4 * 8 + 6); // derived layout updated

    IniFile check(path, false, 1000, false);
    check.CurrentSection = "Viewer";
    EXPECT_EQ(check.ReadString("Color", ""), "blue");

    // Missing keys take their defaults, not what the fields held.
    IniFile sparse(folder / "sparse.tvx", true, 1000, false);
    sparse.CurrentSection = "Data";
    // The one key present is itself out of range: 0 channels must be read as 1.
    sparse.WriteInt("Number of Channels", 0);
    sparse.Save();
    read.ReadDescriptor(folder / "sparse.tvx");
    EXPECT_EQ(read.SignificantBits(), 16);
    EXPECT_EQ(read.Channels(), 1);
    EXPECT_EQ(read.DataType(), SampleType::Integer);
    EXPECT_EQ(read.FileName(), "");
    EXPECT_FALSE(read.IsComplex());
}

// Counts from a descriptor file beyond what the setters take are held to their range, so the
// layout computed from them stays in range too.
TEST(DataSetDescriptor, CountsBeyondTheirRangeAreHeldToIt)
{
    TestSupport::ScratchFolder folder;
    const auto path = folder / "wild.tvx";
    const struct
    {
        const char* text;
        int bits;
        int bytes;
    } cases[] = {{"-2147483648", 0, 0},
                 {"2147483647", 32, 2147483647},
                 {"40", 32, 40},
                 {"-1", 0, 0},
                 {"12", 12, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        {
            IniFile file(path, true, 1000, false);
            file.CurrentSection = "Data";
            for (const char* key : {"Significant Bits", "Header Bytes", "Trailer Bytes",
                                    "Event Header", "Event Trailer"})
                file.WriteString(key, c.text);
            file.Save();
        }
        // A fresh data set each round, so no value can be left from the case before.
        MappedDataSet set;
        set.ReadDescriptor(path);
        EXPECT_EQ(set.SignificantBits(), c.bits);
        EXPECT_EQ(set.HeaderBytes(), c.bytes);
        EXPECT_EQ(set.TrailerBytes(), c.bytes);
        EXPECT_EQ(set.EventHeaderBytes(), c.bytes);
        EXPECT_EQ(set.EventTrailerBytes(), c.bytes);
        // With both event sizes at 2147483647 and a 4-byte sample the true sum is 4294967298,
        // which would wrap in 32 bits; the frame size must still not turn negative.
        EXPECT_GE(set.FrameBytes(), 0);
    }
}

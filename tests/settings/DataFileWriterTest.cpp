#include "settings/DataFileWriter.h"
#include "support/OstrelException.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/TraceCapture.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using Corvane::Buffer;
using Corvane::DataFileWriter;

namespace {

struct Recorder
{
    std::vector<int> progress;
    std::vector<std::uint64_t> starts;
    int closes = 0;

    void Progress(Corvane::ProgressEvent& e) { progress.push_back(e.Percent()); }
    void Start(Corvane::StartBufferEvent& e) { starts.push_back(e.Value()); }
    void Closed(Tether::NotifyEvent&) { ++closes; }

    void Attach(DataFileWriter& writer)
    {
        writer.OnProgress.Connect(this, &Recorder::Progress);
        writer.OnStartBuffer.Connect(this, &Recorder::Start);
        writer.OnClose.Connect(this, &Recorder::Closed);
    }
};

class DataFile : public ::testing::Test
{
protected:
    TestSupport::ScratchFolder scratch;
    DataFileWriter writer;
    Recorder events;
    std::vector<std::uint32_t> expected; // every word handed to Write, in order
    std::uint32_t next = 0x10000;

    DataFile()
    {
        writer.SetFileName(Path());
        events.Attach(writer);
    }

    std::string Path() const { return scratch / "Data1.bin"; }

    // A packet whose words count on from the last one made.
    Buffer Packet(std::uint64_t header, std::uint64_t data, std::uint64_t trailer)
    {
        Buffer packet(data, header, trailer);
        for (auto* part : {&packet.HeaderArray(), &packet.DataArray(), &packet.TrailerArray()})
            for (std::uint64_t i = 0; i < part->Size(); ++i) {
                part->Words()[i] = next;
                expected.push_back(next++);
            }
        return packet;
    }

    std::vector<std::uint32_t> FileWords() const
    {
        std::ifstream in(Path(), std::ios::binary);
        std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
        std::vector<std::uint32_t> words(bytes.size() / 4);
        for (std::size_t i = 0; i < words.size(); ++i) // the file is little-endian
            words[i] = static_cast<std::uint8_t>(bytes[4 * i]) |
                       static_cast<std::uint8_t>(bytes[4 * i + 1]) << 8 |
                       static_cast<std::uint8_t>(bytes[4 * i + 2]) << 16 |
                       static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[4 * i + 3]))
                           << 24;
        return words;
    }
    std::uint64_t FileBytes() const { return std::filesystem::file_size(Path()); }
};

} // namespace

TEST_F(DataFile, CoalescedPacketsReachTheFileInWholeChunksAndTheRestAtClose)
{
    struct Case
    {
        const char* name;
        int packets;
        std::uint64_t header, data, trailer;
        std::uint64_t bytesBeforeClose;
    };
    const Case cases[] = {
        {"one large packet", 1, 2, 70000, 0, 65536 * 4},
        {"many small packets", 100, 4, 95, 1, 0},
        {"exactly one chunk", 2, 7, 32760, 1, 65536 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expected.clear();
        ASSERT_TRUE(writer.Open());
        for (int i = 0; i < c.packets; ++i)
            EXPECT_TRUE(writer.Write(Packet(c.header, c.data, c.trailer)));
        EXPECT_EQ(c.bytesBeforeClose, writer.BytesWritten());
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(expected.size() * 4, writer.BytesWritten());
        EXPECT_EQ(expected, FileWords());
    }
    EXPECT_EQ(3, events.closes);
}

TEST_F(DataFile, DirectWritesPutHeaderDataAndTrailerInOrder)
{
    writer.SetWriteCoalesce(false);
    ASSERT_TRUE(writer.Open());
    EXPECT_TRUE(writer.Write(Packet(7, 5, 1)));
    EXPECT_TRUE(writer.Write(Packet(4, 3, 0))); // an empty trailer is not a failure
    EXPECT_EQ(expected.size() * 4, writer.BytesWritten());
    // An empty data part fails the packet, but its header and trailer are written.
    EXPECT_FALSE(writer.Write(Packet(2, 0, 1)));
    writer.Close();
    EXPECT_EQ(expected, FileWords());
}

TEST_F(DataFile, WordsPendingWhenCoalescingStopsFollowTheLaterPackets)
{
    ASSERT_TRUE(writer.Open());
    writer.Write(Packet(1, 9, 0));
    const auto staged = expected;
    expected.clear();
    writer.SetWriteCoalesce(false);
    writer.Write(Packet(1, 4, 0));
    writer.Close();
    expected.insert(expected.end(), staged.begin(), staged.end());
    EXPECT_EQ(expected, FileWords());
}

TEST_F(DataFile, LimitClipsRawWritesReportsProgressAndClosesOnce)
{
    writer.SetLimit(1000);
    ASSERT_TRUE(writer.Open());
    const std::vector<std::uint8_t> bytes(600, 0xAB);
    EXPECT_TRUE(writer.WriteBytes(bytes.data(), 600));
    EXPECT_TRUE(writer.WriteBytes(bytes.data(), 600)); // clipped to 400; closes the file
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.WriteBytes(bytes.data(), 600));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ((std::vector<int>{0, 60, 100}), events.progress);
    EXPECT_EQ(1, events.closes);
    EXPECT_EQ(1000u, writer.BytesWritten());
    EXPECT_EQ(1000u, FileBytes());
}

TEST_F(DataFile, CoalescedChunkThatReachesTheLimitIsFollowedByItsPendingWords)
{
    writer.SetLimit(65536 * 4);
    ASSERT_TRUE(writer.Open());
    EXPECT_TRUE(writer.Write(Packet(4, 65536 + 96, 0)));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Write(Packet(4, 10, 0)));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ((std::vector<int>{0, 100}), events.progress);
    EXPECT_EQ(1, events.closes);
    expected.resize(65536 + 100); // the refused packet never reaches the file
    EXPECT_EQ(expected, FileWords());
    EXPECT_EQ(65536u * 4 + 400, FileBytes());
}

TEST_F(DataFile, DirectWriteThatReachesTheLimitEndsThePacketThere)
{
    writer.SetWriteCoalesce(false);
    writer.SetLimit(100);
    ASSERT_TRUE(writer.Open());
    // 16 header bytes, then 120 data bytes run past the limit and close; the trailer is refused.
    EXPECT_FALSE(writer.Write(Packet(4, 30, 1)));
    EXPECT_EQ((std::vector<int>{0, 16, 100}), events.progress);
    EXPECT_EQ(1, events.closes);
    expected.pop_back();
    EXPECT_EQ(expected, FileWords());
}

TEST_F(DataFile, WritesWhileClosedOrDisabledStageNothing)
{
    // A coalescing write before Open must not leave words behind for the next file.
    EXPECT_FALSE(writer.Write(Packet(2, 10, 0)));
    ASSERT_TRUE(writer.Open());
    writer.SetEnabled(false);
    EXPECT_FALSE(writer.Write(Packet(2, 10, 0)));
    const std::uint32_t word = 1;
    EXPECT_FALSE(writer.WriteWords(&word, 1));
    writer.SetEnabled(true);
    EXPECT_FALSE(writer.WriteBytes(&word, 0));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(0u, writer.BytesWritten());
    EXPECT_EQ(0u, FileBytes());
}

TEST_F(DataFile, OpenAnnouncesTheFileAndRefusesASecondOpen)
{
    ASSERT_TRUE(writer.Open());
    EXPECT_EQ(std::vector<std::uint64_t>{Path().size()}, events.starts);
    EXPECT_EQ(std::vector<int>{0}, events.progress); // also without a limit
    EXPECT_FALSE(writer.Open());
    const std::uint32_t word = 7;
    EXPECT_TRUE(writer.WriteWords(&word, 1));
    EXPECT_EQ(std::vector<int>{0}, events.progress); // no progress without a limit
    EXPECT_EQ(1u, events.starts.size());

    DataFileWriter unnamed;
    EXPECT_FALSE(unnamed.Open());
}

TEST_F(DataFile, FileThatCannotBeCreatedThrowsAfterTheStartEvent)
{
    writer.SetFileName(scratch / "missing/Data1.bin");
    try {
        writer.Open();
        FAIL() << "no exception";
    } catch (const Corvane::OstrelException& e) {
        EXPECT_STREQ("Unable to create file", e.what());
    }
    EXPECT_EQ(1u, events.starts.size());
    EXPECT_TRUE(events.progress.empty());
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(DataFile, LimitPreSizesTheFileAndAnEarlyCloseLeavesZeros)
{
    writer.SetLimit(1000);
    ASSERT_TRUE(writer.Open());
    writer.SetWriteCoalesce(false);
    writer.Write(Packet(1, 1, 0));
    writer.Close();
    EXPECT_EQ(8u, writer.BytesWritten()); // kept after Close
    auto words = FileWords();
    ASSERT_EQ(250u, words.size());
    EXPECT_EQ(expected, std::vector<std::uint32_t>(words.begin(), words.begin() + 2));
    EXPECT_EQ(std::vector<std::uint32_t>(248, 0),
              std::vector<std::uint32_t>(words.begin() + 2, words.end()));
}

TEST_F(DataFile, LimitsBeyondFourGigabytesKeepTheirWidth)
{
    // Cut to 32 bits this limit would be 1000 bytes, and 600 bytes would be 60 percent.
    const std::uint64_t limit = (1ull << 32) + 1000;
    writer.SetLimit(limit);
    ASSERT_TRUE(writer.Open());
    EXPECT_EQ(limit, FileBytes()); // pre-sized, sparse
    const std::vector<std::uint8_t> bytes(600, 1);
    EXPECT_TRUE(writer.WriteBytes(bytes.data(), 600));
    EXPECT_TRUE(writer.IsOpen());
    EXPECT_EQ((std::vector<int>{0, 0}), events.progress);
    writer.Close();
    EXPECT_EQ(limit, FileBytes());
}

TEST_F(DataFile, LimitLoweredBelowTheWrittenBytesEndsTheFileWithoutWriting)
{
    ASSERT_TRUE(writer.Open());
    const std::vector<std::uint8_t> bytes(600, 1);
    writer.WriteBytes(bytes.data(), 600);
    writer.SetLimit(500);
    EXPECT_TRUE(writer.WriteBytes(bytes.data(), 100));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(600u, FileBytes());
    EXPECT_EQ((std::vector<int>{0, 100}), events.progress);
    EXPECT_EQ(1, events.closes);
}

TEST_F(DataFile, CopyTakesSettingsAndOnlyTheProgressBinding)
{
    writer.SetLimit(1000);
    writer.SetEnabled(false);
    writer.SetWriteCoalesce(false);
    DataFileWriter copy(writer);
    EXPECT_EQ(1000u, copy.Limit());
    EXPECT_FALSE(copy.Enabled());
    EXPECT_FALSE(copy.WriteCoalesce());
    EXPECT_EQ(writer.FileName(), copy.FileName());
    ASSERT_TRUE(copy.Open());
    EXPECT_EQ(std::vector<int>{0}, events.progress);
    EXPECT_TRUE(events.starts.empty());
    copy.Close();
    EXPECT_EQ(0, events.closes);
}

// The disk fills (here: a file size limit) at a cut point in a packet, between packets, at the
// end of a chunk or in the flush at Close: the file ends on its last whole packet, the counts and
// the trace line say what it kept, and nothing more reaches it, not even once there is room again.
// Packet i carries a count of i + 1, so the kept count names the packets the file holds.
TEST_F(DataFile, FullDiskKeepsOnlyWholePacketsWhereverTheWriteFails)
{
    struct Case
    {
        const char* name;
        bool coalesce;
        std::uint64_t header, data, trailer;
        int packets;
        std::uint64_t room; // bytes the disk takes
        int kept;
        bool failsAtClose;
    };
    constexpr std::uint64_t P = 4112; // 4 + 1024 words; a 256 KiB chunk holds 63.75 of them
    const Case cases[] = {
        {"chunk cut in its first packet", true, 4, 1024, 0, 70, 1000, 0, false},
        {"chunk cut mid-way", true, 4, 1024, 0, 70, 10 * P + 2000, 10, false},
        {"chunk cut on a packet boundary", true, 4, 1024, 0, 70, 20 * P, 20, false},
        {"second chunk refused, the first ends mid-packet", true, 4, 1024, 0, 140, 262144, 63,
         false},
        {"flush at close cut", true, 4, 1024, 0, 70, 270000, 65, true},
        {"small packets", true, 3, 97, 1, 700, 100000, 247, false},
        {"packets larger than a chunk", true, 2, 70000, 0, 3, 300000, 1, false},
        {"header cut", false, 4, 1024, 0, 10, 3 * P + 8, 3, false},
        {"data cut", false, 4, 1024, 0, 10, 3 * P + 116, 3, false},
        {"trailer cut", false, 4, 1024, 1, 10, 2 * (P + 4) + P + 2, 2, false},
        {"on a packet boundary", false, 4, 1024, 0, 10, 5 * P, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expected.clear();
        events.closes = 0;
        TestSupport::TraceCapture capture(0);
        writer.SetWriteCoalesce(c.coalesce);
        ASSERT_TRUE(writer.Open());
        int failedAt = -1;
        bool closed = true;
        {
            const TestSupport::FileSizeLimit limit(c.room);
            for (int i = 0; i < c.packets; ++i)
                if (!writer.Write(Packet(c.header, c.data, c.trailer), true, i + 1u) &&
                    failedAt < 0)
                    failedAt = i;
            if (c.failsAtClose)
                closed = writer.Close();
        }
        if (c.failsAtClose) {
            EXPECT_EQ(failedAt, -1);
            EXPECT_FALSE(closed);
        } else {
            EXPECT_GE(failedAt, c.kept);
            EXPECT_FALSE(writer.Write(Packet(c.header, c.data, c.trailer))); // room again
            EXPECT_FALSE(writer.Close());
        }
        const std::uint64_t packetWords = c.header + c.data + c.trailer;
        const std::uint64_t keptBytes = c.kept * packetWords * 4;
        expected.resize(c.kept * packetWords);
        EXPECT_EQ(expected, FileWords());
        EXPECT_EQ(keptBytes, FileBytes());
        EXPECT_EQ(keptBytes, writer.BytesWritten());
        EXPECT_EQ(static_cast<std::uint64_t>(c.kept), writer.WholePackets());
        EXPECT_EQ(c.kept * (c.kept + 1u) / 2, writer.KeptCount());
        EXPECT_EQ(1, events.closes);
        const auto lines = capture.Bodies();
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "Data file " + Path() + " not written: " + std::strerror(EFBIG) +
                                "; kept " + std::to_string(c.kept) +
                                (c.kept == 1 ? " whole packet, " : " whole packets, ") +
                                std::to_string(keptBytes) + " bytes");
    }
}

// A real disk that fills: ENOSPC at the end of a small file system, in a chunk and packet by
// packet.
TEST_F(DataFile, SmallFullDiskKeepsOnlyWholePackets)
{
    const std::string disk = scratch / "disk";
    std::filesystem::create_directory(disk);
    for (const bool coalesce : {true, false}) {
        SCOPED_TRACE(coalesce ? "coalesced" : "direct");
        const auto report = TestSupport::OnSmallDisk(disk, 64 * 1024, [&] {
            writer.SetFileName(disk + "/Data1.bin");
            writer.SetWriteCoalesce(coalesce);
            if (!writer.Open())
                return std::string("not opened");
            int written = 0;
            while (written < 100 && writer.Write(Packet(4, 1024, 0), true, written + 1u))
                ++written;
            (void)writer.Close();
            std::error_code error;
            const auto size = std::filesystem::file_size(disk + "/Data1.bin", error);
            return std::to_string(writer.WholePackets()) + " packets, " +
                   std::to_string(writer.BytesWritten()) + " bytes, file " + std::to_string(size) +
                   ", count " + std::to_string(writer.KeptCount()) + ", " +
                   std::strerror(writer.LastError());
        });
        if (!report)
            GTEST_SKIP() << "no mount namespace for a small disk here";
        // 65,536 bytes hold 15 whole packets of 4,112 bytes, packet i counting i + 1.
        EXPECT_EQ(*report, "15 packets, 61680 bytes, file 61680, count 120, " +
                               std::string(std::strerror(ENOSPC)));
    }
}

TEST_F(DataFile, AssigningOverAnOpenWriterWritesItsStagedWordsAndClosesItOnce)
{
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write(Packet(2, 100, 1)));
    DataFileWriter other;
    writer = other;
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(1, events.closes);
    EXPECT_EQ(expected, FileWords());
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(1, events.closes);
}

// Frames of several packets, each packet written as it comes: a close, or a write that fails,
// before the packet that ends a frame leaves the file ending on the last whole frame, however
// long a frame is (a frame of 100 packets spans several coalesced chunks), and the writer counts
// what the file keeps, its packets, their counts (packet i's is i + 1) and their spans (1 each).
// A file that ends on a frame's end loses nothing.
TEST_F(DataFile, CloseOrFailedWriteInsideAFrameLeavesWholeFrames)
{
    struct Case
    {
        const char* name;
        bool coalesce;
        int frame;          // packets of a frame
        int packets;        // written
        std::uint64_t room; // bytes the disk takes; 0: no limit
        int kept;
    };
    constexpr std::uint64_t P = 4112; // 4 + 1024 words
    const Case cases[] = {
        {"closed in a frame", true, 3, 10, 0, 9},
        {"closed in a frame, packet by packet", false, 3, 10, 0, 9},
        {"closed at a frame's end", true, 3, 9, 0, 9},
        {"closed in a long frame", true, 100, 250, 0, 200},
        {"closed in the first frame", false, 100, 50, 0, 0},
        {"disk full in a long frame", true, 100, 250, 150 * P + 100, 100},
        {"disk full in a long frame, packet by packet", false, 100, 250, 150 * P + 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expected.clear();
        TestSupport::TraceCapture capture(0);
        writer.SetWriteCoalesce(c.coalesce);
        ASSERT_TRUE(writer.Open());
        bool closed = false;
        {
            std::optional<TestSupport::FileSizeLimit> limit;
            if (c.room != 0)
                limit.emplace(c.room);
            for (int i = 0; i < c.packets; ++i)
                (void)writer.Write(Packet(4, 1024, 0), (i + 1) % c.frame == 0, i + 1u, 1u);
            closed = writer.Close();
        }
        EXPECT_EQ(closed, c.room == 0);
        const std::uint64_t keptBytes = c.kept * P;
        expected.resize(c.kept * P / 4);
        EXPECT_EQ(expected, FileWords());
        EXPECT_EQ(keptBytes, FileBytes());
        EXPECT_EQ(keptBytes, writer.BytesWritten());
        EXPECT_EQ(static_cast<std::uint64_t>(c.kept), writer.WholePackets());
        EXPECT_EQ(c.kept * (c.kept + 1u) / 2, writer.KeptCount());
        EXPECT_EQ(static_cast<std::uint64_t>(c.kept), writer.KeptSpan());
        const auto lines = capture.Bodies();
        if (c.room == 0) {
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
        } else {
            ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
            EXPECT_EQ(lines[0], "Data file " + Path() + " not written: " + std::strerror(EFBIG) +
                                    "; kept " + std::to_string(c.kept) + " whole packets, " +
                                    std::to_string(keptBytes) + " bytes");
        }
    }
}

// A file cut, emptied, written over or made longer under the writer between two writes: the next
// write, a packet, a chunk or the close's last words, finds it before it lands, so the file stays
// as it was made (no word, no cut more), and the writer counts the whole frames still at its
// start: packets, their counts (packet i's is i + 1) and their spans (a billion and i each, wide
// enough to take several bytes a mark). A hole punched, or a cut made as long again, keeps the
// size, which only the fate sees: abandoned by it, the file counts the frames before the hole.
TEST_F(DataFile, AFileChangedUnderTheWriterTakesNoWordMoreAndCountsWhatItKeeps)
{
    using Kind = Platform::OpenFileFate::Kind;
    constexpr std::uint64_t P = 4112; // 4 + 1024 words
    struct Case
    {
        const char* name;
        bool coalesce;
        int frame;   // packets of a frame
        int packets; // written before the change
        std::function<void(const std::string& path)> change;
        Kind kind;
        int kept;
        std::uint64_t size; // of the file as it was made
    };
    const auto cut = [](std::uint64_t length) {
        return [length](const std::string& path) { std::filesystem::resize_file(path, length); };
    };
    const Case cases[] = {
        {"cut to 2 of 4 packets", false, 1, 4, cut(2 * P), Kind::Shortened, 2, 2 * P},
        {"cut to 2.5 of 4 packets", false, 1, 4, cut(2 * P + P / 2), Kind::Shortened, 2,
         2 * P + P / 2},
        {"cut to 64 bytes", false, 1, 4, cut(64), Kind::Shortened, 0, 64},
        {"cut to one byte short", false, 1, 4, cut(4 * P - 1), Kind::Shortened, 3, 4 * P - 1},
        {"cut inside the third frame of 3", false, 3, 10, cut(7 * P + P / 2), Kind::Shortened, 6,
         7 * P + P / 2},
        {"cut between chunks", true, 1, 100, cut(10 * P + 5), Kind::Shortened, 10, 10 * P + 5},
        {"emptied", false, 1, 4, cut(0), Kind::Shortened, 0, 0},
        {"emptied between chunks", true, 1, 100, cut(0), Kind::Shortened, 0, 0},
        {"written over", false, 1, 4,
         [](const std::string& path) { std::ofstream(path) << "text\n"; }, Kind::Shortened, 0, 5},
        {"made longer in a frame", false, 3, 10, cut(1'000'000), Kind::Lengthened, 9, 1'000'000},
        {"appended to", true, 1, 100,
         [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; },
         Kind::Lengthened, 63, 262'148},
    };
    for (const Case& c : cases) {
        for (const bool closeNext : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (closeNext ? ", closed next" : ", written next"));
            expected.clear();
            writer.SetWriteCoalesce(c.coalesce);
            ASSERT_TRUE(writer.Open());
            int at = 0;
            const auto write = [&] {
                const bool ends = (at + 1) % c.frame == 0;
                const auto i = static_cast<std::uint64_t>(at++);
                return writer.Write(Packet(4, 1024, 0), ends, i + 1, 1'000'000'000 + i);
            };
            for (int i = 0; i < c.packets; ++i)
                ASSERT_TRUE(write());
            c.change(Path());
            const std::vector<std::uint32_t> made = FileWords();
            if (closeNext) {
                EXPECT_FALSE(writer.Close());
            } else {
                // Coalesced packets are staged until a chunk is due.
                bool written = true;
                for (int i = 0; written && i < 100; ++i)
                    written = write();
                EXPECT_FALSE(written);
                EXPECT_FALSE(write());
                EXPECT_FALSE(writer.Close());
            }
            ASSERT_TRUE(writer.Lost().has_value());
            EXPECT_EQ(writer.Lost()->kind, c.kind);
            EXPECT_EQ(FileBytes(), c.size);
            EXPECT_EQ(FileWords(), made);
            const auto kept = static_cast<std::uint64_t>(c.kept);
            EXPECT_EQ(writer.WholePackets(), kept);
            EXPECT_EQ(writer.BytesWritten(), kept * P);
            EXPECT_EQ(writer.KeptCount(), kept * (kept + 1) / 2);
            EXPECT_EQ(writer.KeptSpan(), kept * 1'000'000'000 + kept * (kept - 1) / 2);
            EXPECT_EQ(events.closes, 1);
            events.closes = 0;
        }
    }
    // A hole where packets were, the size as written: a hole punched (bytes 8192 to 12287), or a
    // cut to 8192 bytes made as long again.
    for (const bool punch : {true, false}) {
        SCOPED_TRACE(punch ? "a hole punched" : "cut and made as long again");
        expected.clear();
        writer.SetWriteCoalesce(false);
        ASSERT_TRUE(writer.Open());
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(writer.Write(Packet(4, 1024, 0), true, 1, 1));
        if (punch) {
            const Platform::FileDescriptor file(::open(Path().c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_EQ(
                ::fallocate(file.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 8192, 4096), 0);
        } else {
            std::filesystem::resize_file(Path(), 8192);
            std::filesystem::resize_file(Path(), 4 * P);
        }
        const Platform::OpenFileFate fate = writer.Fate();
        EXPECT_EQ(fate.kind, Kind::Holed);
        writer.Abandon(fate);
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_EQ(writer.WholePackets(), 1u);
        EXPECT_EQ(writer.KeptCount(), 1u);
        EXPECT_EQ(FileBytes(), 4 * P);
    }
}

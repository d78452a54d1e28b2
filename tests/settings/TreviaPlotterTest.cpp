/*
 * Feeds TreviaPlotter with small packets and checks the image file, the descriptor and the
 * commands meant for a viewer. An image is an 8-byte size field followed by 16-bit samples, and
 * samples not yet written hold 0xFFFF. A test sets the format with Configure, then calls Start,
 * Update and Stop; those that look at commands create the viewer's slot before Start. The fixture
 * changes the working directory of the whole process, so these tests cannot share a process with
 * others running at the same time.
 */
#include "settings/TreviaPlotter.h"
#include "platform/Mailslot.h"
#include "settings/IniFile.h"
#include "settings/MappedDataSet.h"
#include "streaming/Buffer.h"
#include "support/FileSystem.h"
#include "tests/common/ScratchFolder.h"
#include "tests/settings/ImageFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Corvane;
using SettingsTest::ReadBytes;

namespace {

// A packet whose last bytes are not payload.
class PaddedBuffer : public Buffer
{
public:
    // The padding is free of the word count, so a test can claim more of it than the packet has
    // bytes.
    PaddedBuffer(std::uint64_t words, std::uint32_t pad) : Buffer(words), m_pad(pad) {}
    std::uint32_t PadBytes() override { return m_pad; }

private:
    std::uint32_t m_pad;
};

// 16-bit samples first, first + 1, ... packed two to a word.
Buffer Packet(std::uint64_t samples, std::uint16_t first)
{
    // Rounds up, so 5 samples take 3 words. Samples are stored byte by byte, low byte first, and
    // thus lie the same way on any host.
    Buffer packet((samples + 1) / 2);
    auto* bytes = reinterpret_cast<std::uint8_t*>(packet.Words());
    for (std::uint64_t i = 0; i < samples; ++i) {
        const auto v = static_cast<std::uint16_t>(first + i);
        bytes[2 * i] = static_cast<std::uint8_t>(v);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return packet;
}

// Skips the 8-byte size field: sample 1 comes from bytes 10 and 11, low byte first. An index
// beyond the image throws through at() and fails the test.
std::uint16_t SampleAt(const std::vector<std::uint8_t>& image, std::size_t i)
{
    return static_cast<std::uint16_t>(image.at(8 + 2 * i) | image.at(9 + 2 * i) << 8);
}

// The plotter's files go to the program's folder, which a test program does not know: each test
// works in a scratch folder as its working directory, with the user's registry in it too, and an
// index of its own so that parallel runs do not share viewer slots.
class TreviaPlotterTest : public ::testing::Test
{
protected:
    // Initialisers run before the body, so the old directory is recorded before the change. The
    // scratch folder member exists by then as well.
    TreviaPlotterTest() : m_previous(CurrentDirectory())
    {
        ChangeDirectory(m_folder.Path());
        // Gives 20000 to 59999: process 45000 gets 25000. Two processes share an index only if
        // their ids differ by a multiple of 40000.
        index = 20000 + static_cast<int>(::getpid() % 40000);
    }
    const TestSupport::ScratchFolder& Folder() const { return m_folder; }
    // Leaves the scratch folder before the members, and the folder with them, are destroyed.
    ~TreviaPlotterTest() override { ChangeDirectory(m_previous); }

    // Serves the viewer's slot and collects the commands sent to it.
    void ServeViewerSlot()
    {
        // The name has to match the "Server Slot Name" in the plotter's descriptor, or no command
        // arrives here.
        ASSERT_TRUE(
            viewer.Create("TreviaPlotter_" + std::to_string(index), std::chrono::milliseconds(50)));
    }
    // Empties the slot, so a second call returns only what came in since the first.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> commands;
        std::uint8_t buffer[4096];
        std::size_t length = 0;
        while (viewer.Read(buffer, sizeof buffer, length) ==
               Platform::MailslotServer::ReadResult::Message) {
            std::string text(reinterpret_cast<char*>(buffer), length);
            // computer;user;time stamp;payload
            std::size_t at = 0;
            // Finds the third semicolon. In "pc;me;12;PLOT x" the finds stop at 2, 5 and 8, and
            // the payload starts at 9. Later semicolons stay in the payload.
            for (int i = 0; i < 3 && at != std::string::npos; ++i)
                at = text.find(';', at == 0 ? 0 : at + 1);
            // Text with fewer than three semicolons is kept whole, so a malformed message shows up
            // in a failed comparison.
            commands.push_back(at == std::string::npos ? text : text.substr(at + 1));
        }
        return commands;
    }

    // Call this before Start, which sizes the image from it: one channel of 16-bit samples takes 8
    // + 2 * samples bytes.
    void Configure(TreviaPlotter& plotter, int samples)
    {
        plotter.Size = samples;
        plotter.NumberOfChannels = 1;
        plotter.DataType = 0;
        plotter.SignificantBits = 16;
        plotter.Complex = false;
    }

    int index = 0;
    Platform::MailslotServer viewer;

private:
    TestSupport::ScratchFolder m_folder;
    TestSupport::ScopedEnvironment m_config{"XDG_CONFIG_HOME", m_folder / "config"};
    std::string m_previous;
};

} // namespace

TEST_F(TreviaPlotterTest, NamesItsImageAndSlotAfterTheIndex)
{
    TreviaPlotter plotter(index);
    const std::string image = "TreviaPlotter_" + std::to_string(index) + ".bin";
    EXPECT_EQ(plotter.FileName, TreviaPlotter::ImageFileName(index));
    EXPECT_EQ(std::filesystem::path(plotter.FileName).filename(), image);

    // Start has not been called: constructing the plotter is enough to leave a descriptor on disk.
    // The fallbacks differ from the expected values, so a missing key fails.
    IniFile descriptor(plotter.DescriptorPath(), false, 100000, false);
    descriptor.CurrentSection = "System";
    EXPECT_EQ(descriptor.ReadString("Server Slot Name", ""),
              "TreviaPlotter_" + std::to_string(index));
    EXPECT_EQ(descriptor.ReadInt("Source", 0), 1);
    descriptor.CurrentSection = "Data";
    EXPECT_EQ(descriptor.ReadInt("Header Bytes", 0), 8);
}

TEST_F(TreviaPlotterTest, FilesStayInTheWorkingFolderWhenTheProgramIsUnknown)
{
    const std::string base = "TreviaPlotter_" + std::to_string(index);
    EXPECT_EQ(base + ".bin", TreviaPlotter::ImageFileName(index));
    TreviaPlotter plotter(index);
    Configure(plotter, 4);
    plotter.Start();
    plotter.Stop();
    // Both sides are made canonical because the file names are relative and the scratch path may
    // lead through a symbolic link.
    const auto folder = std::filesystem::canonical(Folder().Path());
    for (const auto& file : {plotter.FileName, plotter.DescriptorPath()}) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(folder, std::filesystem::canonical(file).parent_path()) << file;
    }
    EXPECT_TRUE(std::filesystem::exists(Folder() / "config/lumo/user.reg"))
        << "the viewer's registry entry is read from the scratch folder's user registry";
}

TEST_F(TreviaPlotterTest, SamplesFollowTheSizeFieldThatLaterOpensRead)
{
    ServeViewerSlot();
    TreviaPlotter plotter(index);
    Configure(plotter, 16);
    plotter.Start();
    ASSERT_TRUE(plotter.IsPlotting());
    ASSERT_TRUE(plotter.DataSet().IsOpen());

    // Half of the image's 16 samples, so the rest must still show the fill.
    Buffer packet = Packet(8, 0x0101);
    plotter.Update(packet);
    plotter.Stop();

    const auto image = ReadBytes(plotter.FileName);
    ASSERT_EQ(image.size(), 8u + 2 * 16);
    // The size field counts itself: 8 + 2 * 16 = 40, stored low byte first, which leaves the other
    // seven bytes 0.
    EXPECT_EQ(image[0], 40);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(image[i], 0) << i;
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(SampleAt(image, i), 0x0101 + i) << i;
    EXPECT_EQ(SampleAt(image, 8), 0xFFFF);

    // The viewer opens the image and reads the stored size and the samples after it.
    MappedDataSet reader;
    reader.SetFileName(plotter.FileName);
    // Without the header length the reader would take the size field for samples. ImageSize still
    // counts the header, hence 40 and not 32.
    reader.SetHeaderBytes(plotter.HeaderBytes);
    reader.SetOpen(true);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.ImageSize(), 40u);
    EXPECT_EQ(reader.ReadSampleAt(7).AsInt(), 0x0108);

    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "PLOT " + plotter.FileName);
    EXPECT_EQ(commands[1], "REFRESH");
}

TEST_F(TreviaPlotterTest, UpdatesAreLimitedByTheRate)
{
    ServeViewerSlot();
    TreviaPlotter plotter(index);
    Configure(plotter, 4);
    plotter.Start();
    Buffer first = Packet(4, 1);
    Buffer second = Packet(4, 100);
    plotter.Update(first);
    plotter.Update(second); // well within a second of the first
    // The second packet was dropped and not queued; otherwise sample 0 would read 100.
    EXPECT_EQ(plotter.DataSet().ReadSampleAt(0).AsInt(), 1);

    // A billion updates a second leaves practically no waiting time, so the same packet now gets
    // through and its fourth sample, 103, is seen.
    plotter.SetUpdateRate(1e9);
    plotter.Update(second);
    EXPECT_EQ(plotter.DataSet().ReadSampleAt(3).AsInt(), 103);
    plotter.Stop();

    const auto commands = Commands();
    // Three updates but two refreshes: a dropped update sends no command either.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "REFRESH"), 2);
}

TEST_F(TreviaPlotterTest, CopiesNoMoreThanTheImageHolds)
{
    TreviaPlotter plotter(index);
    Configure(plotter, 1000);
    plotter.SetUpdateRate(1e9);
    plotter.Start();
    // About four times what the image holds. The surplus has to be cut off, and the file size
    // below shows that the image did not grow.
    Buffer packet = Packet(4096, 0);
    plotter.Update(packet);
    EXPECT_EQ(plotter.DataSet().ReadSampleAt(999).AsInt(), 999);
    plotter.Stop();
    EXPECT_EQ(std::filesystem::file_size(plotter.FileName), 8u + 2000u);
}

TEST_F(TreviaPlotterTest, PaddingBeyondTheDataCopiesNothingButStillRefreshes)
{
    ServeViewerSlot();
    TreviaPlotter plotter(index);
    Configure(plotter, 8);
    plotter.Start();
    // Two 4-byte words are 8 bytes, one less than the padding. An unsigned 8 - 9 would wrap to a
    // huge length, so this case needs its own check in the copy.
    PaddedBuffer packet(2, 9);
    // A value unlike the fill, so that a copied byte would show.
    packet.Words()[0] = 0x12345678;
    plotter.Update(packet);
    EXPECT_EQ(plotter.DataSet().ReadSampleAt(0).AsInt(), -1); // still the 0xFF fill
    const auto commands = Commands();
    EXPECT_EQ(commands.back(), "REFRESH");
}

TEST_F(TreviaPlotterTest, StartTwiceAndStopWhileIdle)
{
    TreviaPlotter plotter(index);
    plotter.Stop();
    EXPECT_FALSE(plotter.IsPlotting());

    Configure(plotter, 8);
    plotter.SetUpdateRate(1e9);
    plotter.Start();
    // Samples 5 and 6. Had the second Start made a new image, sample 1 would be back at -1.
    Buffer packet = Packet(2, 5);
    plotter.Update(packet);
    plotter.Start(); // no new image
    EXPECT_EQ(plotter.DataSet().ReadSampleAt(1).AsInt(), 6);

    // What the viewer changed in the descriptor is taken over at the stop.
    {
        // Closed before Stop, which reads the descriptor from disk.
        IniFile descriptor(plotter.DescriptorPath(), false, 100000, true);
        descriptor.CurrentSection = "Graph";
        descriptor.WriteInt("Lower Limit", -5);
    }
    plotter.Stop();
    EXPECT_FALSE(plotter.IsPlotting());
    EXPECT_EQ(plotter.TimeGraph.LowerLimit, -5);
}

// Boards whose DDC channels frame their output, beside boards that do not: the window re-arms
// each framed board's framers from its packets, and every file holds whole frames.
#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/WindowDriver.h"

#include <QCheckBox>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A board's line in the message log.
std::string Line(unsigned board, const std::string& text)
{
    return "[" + std::to_string(board) + "]-> " + text;
}

using Corvane::DspLayout;
using GuiTest::DdcFile;
using GuiTest::Occurrences;
using GuiTest::ReadDdcFile;
using D = DspLayout::Ddc;

using FramedDdc = GuiTest::WindowDriver;

constexpr std::uint32_t VitaOverhead = D::VitaHeaderWords + D::VitaTrailerWords;

// A board's frame mode and the channelizer group of four it enables, from its channel
// `firstChannel` on.
struct Board
{
    unsigned board;
    Lumo::DdcFrameMode frame;
    int firstChannel;
};

class FramedRuns : public FramedDdc
{
protected:
    // Opens the boards `kinds` names, sets each of `boards` up as a user does and runs until
    // every one has stopped by itself; `before` runs just before the start.
    void Run(const std::string& kinds, const std::vector<Board>& boards,
             const std::function<void()>& before = {})
    {
        // Every board ticked.
        const std::string n = std::to_string(boards.size());
        std::string targets = "DRC_Count=" + n + "\n[DRC_Targets]\nArraySize=" + n + "\n";
        std::string enabled = "[DRC_Targets_Enabled]\nArraySize=" + n + "\n";
        for (std::size_t i = 0; i < boards.size(); ++i) {
            targets += "Target" + std::to_string(i) + "=" + std::to_string(i) + "\n";
            enabled += "Target_Enabled" + std::to_string(i) + "=1\n";
        }
        ManagerFile(targets + enabled);
        Make(kinds);
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        Type("SamplingDurationEdit", "0.0002");
        Click("OpenBtn");
        for (const Board& b : boards)
            ASSERT_TRUE(WaitForLog(Line(b.board, "Stream Connected...")));
        // Each board's channels of a group share their enable: the button enables all four.
        auto& ddc = Engine().DdcChannels();
        auto* table = window->DdcChannelTable();
        for (const Board& b : boards) {
            table->clearSelection();
            table->selectRow(ddc.IndexOnBoard(static_cast<int>(b.board), b.firstChannel));
            // Enabled already when the last window saved it so.
            if (Get<QAbstractButton>("DdcChannelEnableButton")->isEnabled())
                Click("DdcChannelEnableButton");
        }
        // The Setup page's frame-mode group shows the board of the channel shown: loaded again,
        // it shows what Start keeps.
        for (const Board& b : boards)
            ddc.SetBoardFrameMode(static_cast<int>(b.board), b.frame);
        if (before)
            before();
        window->LoadGuiSettings();
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] {
                return Occurrences(Log(), "Analog I/O Stopped") == static_cast<int>(boards.size());
            },
            std::chrono::seconds(60)))
            << Log();
        for (const Board& b : boards)
            EXPECT_TRUE(Logged(Line(b.board, "Stream Mode Stopped automatically"))) << Log();
    }
    // The channels (on the board) enabled on `board`.
    std::vector<unsigned> Enabled(unsigned board)
    {
        auto& ddc = Engine().DdcChannels();
        std::vector<unsigned> channels;
        for (int i = 0; i < ddc.Count(); ++i)
            if (ddc.Wrapper(i).BoardIndex() == static_cast<int>(board) &&
                ddc.Wrapper(i).DdcInfo().Enable)
                channels.push_back(ddc.Wrapper(i).CoreIndex());
        return channels;
    }
    std::uint32_t Committed(unsigned board, unsigned channel, std::uint32_t word)
    {
        return devices->Find<Sim::DspFirmwareModel>(board)->Committed(DspLayout::DdcFamily, channel,
                                                                      0, word);
    }
    // A framed board's file: packets of one frame of each enabled channel, whole frames only,
    // every channel's frames counted alike; the frames' count.
    std::size_t CheckFramed(const Board& b)
    {
        SCOPED_TRACE("Module:" + std::to_string(b.board));
        const auto channels = Enabled(b.board);
        EXPECT_EQ(channels.size(), 4u);
        std::uint32_t setWords = 0;
        for (const unsigned c : channels) {
            const std::uint32_t packet =
                D::PacketSizeField.Get(Committed(b.board, c, D::FramerSize));
            const std::uint32_t payload = packet - VitaOverhead;
            setWords += b.frame.sz + VitaOverhead * ((b.frame.sz + payload - 1) / payload);
        }
        const DdcFile file = ReadDdcFile(scratch / ("Data" + std::to_string(b.board) + ".bin"));
        EXPECT_GE(file.packetWords.size(), 2u) << "the window re-armed the framers";
        for (std::size_t i = 0; i < file.packetWords.size(); ++i)
            EXPECT_EQ(file.packetWords[i], setWords) << "packet " << i;
        std::map<unsigned, std::uint64_t> samples;
        for (const auto& [channel, count] : file.vita)
            samples[channel] += count;
        EXPECT_EQ(samples.size(), channels.size());
        for (const unsigned c : channels)
            EXPECT_EQ(samples[c], file.packetWords.size() * b.frame.sz) << "channel " << c;
        return file.packetWords.size();
    }
};

// One framed board, and two boards of which one frames its channels and the other does not:
// the framed board's packets each hold one whole frame of each of its enabled channels, of the
// frame size the window states, every channel's frames counted alike; the other board's are
// plain VITA packets of its own channels.
TEST_F(FramedRuns, EveryFileHoldsWholeFramesOfEachChannelAlike)
{
    const Lumo::DdcFrameMode framed{1, 1000, 8, false, 0};
    const Lumo::DdcFrameMode unframed{0, 1000, 8, false, 0};
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two ? "two boards" : "one board");
        std::vector<Board> boards{{0, framed, 0}};
        if (two)
            boards.push_back({1, unframed, 4});
        Run(two ? "sorva:2" : "sorva", boards);
        CheckFramed(boards[0]);
        if (two) {
            const DdcFile file = ReadDdcFile(scratch / "Data1.bin");
            ASSERT_FALSE(file.vita.empty());
            for (const auto& [channel, count] : file.vita) {
                EXPECT_GE(channel, 4u);
                EXPECT_LT(channel, 8u);
                EXPECT_EQ(count, D::PacketSizeField.Get(Committed(1, channel, D::FramerSize)) -
                                     VitaOverhead);
            }
        }
        window.reset();
        devices.reset();
    }
}

// Two boards of unlike frame modes with a tuning schedule: the packet hook steps the schedule
// and re-arms the framers of the framed board from its own packets, and never the other board's.
TEST_F(FramedRuns, ThePacketHookFollowsEachPacketsOwnBoard)
{
    // Two frequencies a channel, every channel of both boards its own.
    std::string schedule = "DdcCount=16\n";
    const auto frequency = [](int channel, int k) { return 10.0 + channel + 0.25 * k; };
    for (int j = 0; j < 16; ++j)
        schedule += "[Ddc" + std::to_string(j) +
                    "]\nArraySize=2\nF0=" + std::to_string(frequency(j, 0)) +
                    "\nF1=" + std::to_string(frequency(j, 1)) + "\n";
    std::ofstream(scratch / "schedule.ini") << schedule;
    const Lumo::DdcFrameMode framed{1, 1000, 0, true, 0};
    const Lumo::DdcFrameMode unframed{0, 1000, 0, true, 0};
    for (const bool firstFramed : {true, false}) {
        SCOPED_TRACE(firstFramed ? "Module:0 framed" : "Module:1 framed");
        const std::vector<Board> boards{{0, firstFramed ? framed : unframed, 0},
                                        {1, firstFramed ? unframed : framed, 0}};
        Run("sorva:2", boards,
            [&] { Engine().DdcChannels().ScheduleFreqsFile() = scratch / "schedule.ini"; });
        auto& ddc = Engine().DdcChannels();
        for (const Board& b : boards) {
            SCOPED_TRACE("Module:" + std::to_string(b.board));
            const bool isFramed = b.frame.mode == 1;
            const std::size_t frames = isFramed ? CheckFramed(b) : 0;
            const double rate = ddc.SampleRate(static_cast<int>(b.board));
            for (const unsigned c : Enabled(b.board)) {
                SCOPED_TRACE("channel " + std::to_string(c));
                const int j = ddc.IndexOnBoard(static_cast<int>(b.board), static_cast<int>(c));
                const std::uint32_t word = Committed(b.board, c, D::TunerFrequency);
                const std::uint32_t first = Corvane::FrequencyWord(frequency(j, 0) / rate);
                const std::uint32_t second = Corvane::FrequencyWord(frequency(j, 1) / rate);
                if (!isFramed) {
                    // Tuned once by the start, never stepped, never re-armed.
                    EXPECT_EQ(word, first);
                    EXPECT_EQ(Committed(b.board, c, D::FrameReEnable), 0u);
                    continue;
                }
                // The start tuned to F0; each packet after the first frames stepped once more.
                EXPECT_EQ(Committed(b.board, c, D::FrameReEnable), 1u);
                EXPECT_TRUE(word == first || word == second) << word;
                EXPECT_GE(frames, 2u);
            }
        }
        window.reset();
        devices.reset();
    }
}

} // namespace

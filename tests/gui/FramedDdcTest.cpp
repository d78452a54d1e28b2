// Boards whose DDC channels frame their output, beside boards that do not: the window re-arms
// each framed board's framers from its packets, and every file holds whole frames.
#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/PacketizerModel.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/WindowDriver.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QListWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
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
        Prepare(kinds, boards, before);
        if (HasFatalFailure())
            return;
        Click("StreamStartBtn");
        if (boardClock)
            StepBoardClock(boards);
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Occurrences(Log(), "Analog I/O Stopped") == static_cast<int>(boards.size());
        })) << Log();
        for (const Board& b : boards)
            EXPECT_TRUE(Logged(Line(b.board, "Stream Mode Stopped automatically"))) << Log();
    }
    // The runs' Sampling Duration. A framed board whose frames the window re-arms from its
    // packets gets a frame only each time the host has taken one: its run lasts a second on the
    // boards' clock, which the test moves on only once the host has taken every frame the board
    // sent, so that however long a loaded host takes, each frame is re-armed on time. Each of its
    // frames passes over a tenth of a second first, so that the run holds a few frames, not
    // thousands. An unframed board beside it then sends at a high decimation, so that its file
    // stays small.
    std::string duration = "0.0002";
    void FramesReArmedByTheWindow()
    {
        duration = "1";
        frameDelaySeconds = 0.1;
        slowUnframed = true;
        boardClock = std::make_shared<std::atomic<std::int64_t>>(0);
    }
    // The boards' clock (nanoseconds), when the test moves it.
    std::shared_ptr<std::atomic<std::int64_t>> boardClock;
    // Moves the boards' clock on a millisecond at a time until every board has stopped, each step
    // once every frame a framed board sent has been taken.
    void StepBoardClock(const std::vector<Board>& boards)
    {
        const auto taken = [&](const Board& b) {
            const auto& provider = *Engine().Provider(b.board);
            if (b.frame.mode != 1 || provider.Stopped())
                return true;
            const auto channels = Enabled(b.board);
            const unsigned first = channels.front();
            const std::uint32_t payload =
                D::PacketSizeField.Get(Committed(b.board, first, D::FramerSize)) - VitaOverhead;
            const std::uint64_t frames =
                devices->Find<Sim::DspFirmwareModel>(b.board)->DdcPacketsSent(first) /
                ((b.frame.sz + payload - 1) / payload);
            return provider.SampleWordCount == frames * channels.size() * b.frame.sz;
        };
        for (int step = 0;
             Occurrences(Log(), "Analog I/O Stopped") < static_cast<int>(boards.size()); ++step) {
            ASSERT_LT(step, 60'000) << "the boards' clock passed a minute";
            ASSERT_TRUE(TestSupport::PumpUntil([&] {
                return std::all_of(boards.begin(), boards.end(), taken);
            })) << Log();
            boardClock->fetch_add(1'000'000);
            for (const Board& b : boards) {
                devices->Find<Sim::DspFirmwareModel>(b.board)->Wake();
                devices->Find<Sim::PacketizerModel>(b.board)->Wake();
            }
            TestSupport::PumpFor(std::chrono::milliseconds(1));
        }
    }
    double frameDelaySeconds = 0.0;
    bool slowUnframed = false;
    // Run's steps up to the start.
    void Prepare(const std::string& kinds, const std::vector<Board>& boards,
                 const std::function<void()>& before = {})
    {
        // Every board ticked.
        AllTargetsTicked(static_cast<int>(boards.size()));
        Make(kinds);
        if (boardClock) {
            boardClock->store(0);
            for (const Board& b : boards) {
                const auto clock = [at = boardClock] { return at->load(); };
                devices->Find<Sim::DspFirmwareModel>(b.board)->SetClock(clock);
                devices->Find<Sim::PacketizerModel>(b.board)->SetClock(clock);
            }
        }
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        Type("SamplingDurationEdit", duration);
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
        for (const Board& b : boards) {
            Lumo::DdcFrameMode frame = b.frame;
            if (frame.mode == 1 && frameDelaySeconds > 0.0) {
                auto& first =
                    ddc.Wrapper(ddc.IndexOnBoard(static_cast<int>(b.board), b.firstChannel));
                const double rate = Engine().BoardSampleRate(static_cast<int>(b.board)) * 1e6 /
                                    std::max(first.LoadFilterFile(), 1.0f);
                frame.delay = static_cast<std::uint32_t>(frameDelaySeconds * rate);
            }
            ddc.SetBoardFrameMode(static_cast<int>(b.board), frame);
        }
        if (slowUnframed) {
            const std::string filter = scratch / "slow.ini";
            std::ofstream(filter) << "DecimationFactor=16384\n";
            for (const Board& b : boards)
                for (int i = 0; i < ddc.Count() && b.frame.mode == 0; ++i)
                    if (ddc.Wrapper(i).BoardIndex() == static_cast<int>(b.board))
                        ddc.Wrapper(i).DdcInfo().File = filter;
        }
        if (before)
            before();
        window->LoadGuiSettings();
    }
    // Starts a run that goes on until it is stopped, logging its first samples only, and waits
    // for board 0's first data.
    Corvane::Drc_Provider& StartUnlimitedRun()
    {
        Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(false);
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        Click("StreamStartBtn");
        Corvane::Drc_Provider& provider = *Engine().Provider(0);
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount > 0; }));
        return provider;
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
    FramesReArmedByTheWindow();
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

// The window's close box in the middle of a long frame: four channels at decimation 16 in frames
// of 1,052,672 samples (257 VITA packets each, 16.8 MB a frame). The file holds every whole
// frame the run took before the close, of each channel alike, and ends on a whole VITA packet:
// the part of the frame the close cut is not in it.
TEST_F(FramedRuns, TheCloseBoxInsideALongFrameLeavesWholeFrames)
{
    constexpr std::uint32_t frame = 1052672;
    Prepare("sorva", {{0, Lumo::DdcFrameMode{1, frame, 0, false, 1}, 0}}, [&] {
        const std::string filter = scratch / "by16.ini";
        std::ofstream(filter) << "DecimationFactor=16\n";
        auto& ddc = Engine().DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i)
            ddc.Wrapper(i).DdcInfo().File = filter;
    });
    ASSERT_FALSE(HasFatalFailure());
    Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(true);
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    window->show();
    Click("StreamStartBtn");
    Corvane::Drc_Provider& provider = *Engine().Provider(0);
    // The sample words of a frame of the four channels, one word a sample.
    const std::uint64_t frameWords = 4ull * frame;
    // Into the third frame, not at its end.
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return provider.SampleWordCount > 2 * frameWords &&
               provider.SampleWordCount % frameWords != 0;
    }));
    window->close();
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Closed; }));
    const std::uint64_t taken = provider.SampleWordCount;
    ASSERT_NE(taken % frameWords, 0u) << "the close came at a frame's end";
    const DdcFile file = ReadDdcFile(scratch / "Data0.bin");
    std::map<unsigned, std::uint64_t> samples;
    for (const auto& [channel, count] : file.vita)
        samples[channel] += count;
    ASSERT_EQ(samples.size(), 4u);
    for (const auto& [channel, count] : samples)
        EXPECT_EQ(count, taken / frameWords * frame) << "channel " << channel;
    const std::string descriptor = TestSupport::FileText(scratch / "Data0.tvx");
    EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, scratch / "Data0.bin"), "") << descriptor;
}

// A schedule file of two frequencies for each of 16 channels, each channel its own.
double ScheduledFrequency(int channel, int k)
{
    return 10.0 + channel + 0.25 * k;
}

void WriteSchedule(const std::string& path)
{
    std::string schedule = "DdcCount=16\n";
    for (int j = 0; j < 16; ++j)
        schedule += "[Ddc" + std::to_string(j) +
                    "]\nArraySize=2\nF0=" + std::to_string(ScheduledFrequency(j, 0)) +
                    "\nF1=" + std::to_string(ScheduledFrequency(j, 1)) + "\n";
    std::ofstream(path) << schedule;
}

// A frame mode chosen on the Setup page while a run streams is the next start's: the running
// board goes on with the mode it started with. A framed run's packets keep coming, its framers
// re-armed from each one, until its limit; an unframed run with a tuning schedule keeps the
// tuning its start gave it, its framers never re-armed.
TEST_F(FramedRuns, AFrameModeChosenWhileARunStreamsIsTheNextStarts)
{
    WriteSchedule(scratch / "schedule.ini");
    struct Case
    {
        const char* name;
        Lumo::DdcFrameMode frame; // the run's
        int chosen;               // the Frame Mode list's row clicked: 0 Unframed, 1 Framed
    };
    const Case cases[] = {
        {"framed, Unframed chosen", {1, 1000, 0, true, 0}, 0},
        {"unframed, Framed chosen", {0, 1000, 0, true, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Board board{0, c.frame, 0};
        Prepare("sorva", {board},
                [&] { Engine().DdcChannels().ScheduleFreqsFile() = scratch / "schedule.ini"; });
        ASSERT_FALSE(HasFatalFailure());
        Corvane::Drc_Provider& provider = StartUnlimitedRun();
        ASSERT_FALSE(HasFailure());
        ASSERT_FALSE(provider.Stopped());
        Get<QListWidget>("FrameModeListBox")->setCurrentRow(c.chosen);
        // The record takes the choice; the run keeps its own.
        auto& ddc = Engine().DdcChannels();
        EXPECT_EQ(ddc.BoardFrameMode(0).mode, static_cast<std::uint32_t>(c.chosen));
        EXPECT_EQ(provider.Run().ddc.frame.mode, c.frame.mode);
        const std::uint64_t words = provider.SampleWordCount;
        // Several more packets of four frames each, or the watch giving the board up.
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return provider.SampleWordCount >= words + 5 * 4 * 1000 || Logged("stopped sending");
        }));
        EXPECT_FALSE(Logged("stopped sending")) << Log();
        EXPECT_FALSE(provider.Stopped());
        Click("StreamStopBtn");
        ASSERT_TRUE(WaitForLog(Line(0, "Analog I/O Stopped")));
        const double rate = ddc.SampleRate(0);
        for (const unsigned channel : Enabled(0)) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            if (c.frame.mode == 1) {
                EXPECT_EQ(Committed(0, channel, D::FrameReEnable), 1u);
                continue;
            }
            const int j = ddc.IndexOnBoard(0, static_cast<int>(channel));
            EXPECT_EQ(Committed(0, channel, D::TunerFrequency),
                      Corvane::FrequencyWord(ScheduledFrequency(j, 0) / rate));
            EXPECT_EQ(Committed(0, channel, D::FrameReEnable), 0u);
        }
        window.reset();
        devices.reset();
    }
}

// Framed chosen on the Setup page while the frame size is 0, or a size of 0 entered while Framed:
// the board's channels run Unframed, the page shows it, and one line says so each time.
TEST_F(FramedDdc, AFramedModeOfSizeZeroIsShownAndRunUnframed)
{
    Make();
    window->show();
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog(Line(0, "Stream Connected...")));
    ShowPage("SetupTab");
    auto* list = Get<QListWidget>("FrameModeListBox");
    auto& ddc = Engine().DdcChannels();
    const std::string line = "Ddc.Cached: FrameMode.sz 0 frames nothing in frame mode Framed; "
                             "using Unframed on the DDC channels of board 0";
    Enter("FrameModeSizeEdit", "0");
    list->setCurrentRow(1);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(ddc.BoardFrameMode(0).mode, 0u);
    EXPECT_EQ(Occurrences(Log(), line), 1) << Log();

    Enter("FrameModeSizeEdit", "1000");
    list->setCurrentRow(1);
    ASSERT_EQ(ddc.BoardFrameMode(0), (Lumo::DdcFrameMode{1, 1000, 0, false, 0}));
    Enter("FrameModeSizeEdit", "0");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(ddc.BoardFrameMode(0), Lumo::DdcFrameMode{});
    EXPECT_EQ(Occurrences(Log(), line), 2) << Log();
    SaveShot("framed-size-zero");
}

// Framed clicked in the list while the shown board's frame size is 0: once the click is handled
// the list highlights Unframed, the mode in use, not the row clicked; on one board, and on the
// second of two unlike ones.
TEST_F(FramedDdc, AFramedModeClickedAtSizeZeroLeavesUnframedHighlighted)
{
    struct Case
    {
        const char* boards;
        unsigned board;
    };
    for (const Case& c : {Case{"sorva", 0}, Case{"sorva,sorva+pll0", 1}}) {
        SCOPED_TRACE(c.boards);
        window.reset();
        devices.reset();
        AllTargetsTicked(static_cast<int>(c.board) + 1);
        Make(c.boards);
        window->show();
        OpenBoards();
        auto& ddc = Engine().DdcChannels();
        ClickRow(ddc.IndexOnBoard(static_cast<int>(c.board), 2));
        ShowPage("SetupTab");
        auto* list = Get<QListWidget>("FrameModeListBox");
        Enter("FrameModeSizeEdit", "0");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        // What the click leaves queued is handled.
        QCoreApplication::processEvents();
        EXPECT_EQ(Occurrences(Log(), "FrameMode.sz 0 frames nothing in frame mode Framed; using "
                                     "Unframed on the DDC channels of board " +
                                         std::to_string(c.board)),
                  1)
            << Log();
        EXPECT_EQ(ddc.BoardFrameMode(c.board).mode, 0u);
        EXPECT_EQ(list->currentRow(), 0);
        const QList<QListWidgetItem*> highlighted = list->selectedItems();
        ASSERT_EQ(highlighted.size(), 1);
        EXPECT_EQ(highlighted.front(), list->item(0));
        SaveShot(std::string("framed-refused-board") + std::to_string(c.board));
    }
}

// A Disable clicked while an unframed run streams is refused with one line: the run and the
// records keep the channels it started with.
TEST_F(FramedRuns, ADisableClickedWhileARunStreamsIsRefused)
{
    decltype(window->DdcChannelTable()) table = nullptr;
    Prepare("sorva", {{0, Lumo::DdcFrameMode{0, 1000, 0, false, 0}, 0}}, [&] {
        // The second group too, so that a Disable of the first leaves the board sending.
        table = window->DdcChannelTable();
        table->clearSelection();
        table->selectRow(Engine().DdcChannels().IndexOnBoard(0, 4));
        if (Get<QAbstractButton>("DdcChannelEnableButton")->isEnabled())
            Click("DdcChannelEnableButton");
    });
    ASSERT_FALSE(HasFatalFailure());
    Corvane::Drc_Provider& provider = StartUnlimitedRun();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(provider.Run().ddc.sending, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    table->clearSelection();
    table->selectRow(0);
    Click("DdcChannelDisableButton");
    EXPECT_EQ(provider.Run().ddc.sending, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Engine().DdcChannels().Wrapper(i).DdcInfo().Enable) << i;
    EXPECT_EQ(GuiTest::Occurrences(Log(), "stop the run first"), 1) << Log();
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog(Line(0, "Analog I/O Stopped")));
}

// "On" typed into a Ch En cell while a raw run streams is refused: the cell shows Off again and
// the descriptor describes the raw packets of the file.
TEST_F(FramedRuns, AChannelSwitchedOnInItsCellWhileARunStreamsLeavesItsDescriptor)
{
    Make("sorva");
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    OpenBoards();
    auto& ddc = Engine().DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i)
        ddc.Wrapper(i).DdcInfo().Enable = false;
    window->LoadGuiSettings();
    Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(false);
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    Type("SamplingDurationEdit", "0.0002");
    Click("StreamStartBtn");
    Corvane::Drc_Provider& provider = *Engine().Provider(0);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount > 0; }));
    TypeIntoCell(window->DdcChannelTable(), 0, 0, "On");
    EXPECT_FALSE(ddc.Wrapper(0).DdcInfo().Enable);
    EXPECT_EQ(window->DdcChannelTable()->item(0, 0)->text().toStdString(), "Off");
    const std::uint64_t words = provider.SampleWordCount;
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount > words; }));
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog(Line(0, "Analog I/O Stopped")));
    const std::string descriptor = TestSupport::FileText(scratch / "Data0.tvx");
    EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, scratch / "Data0.bin"), "") << descriptor;
    EXPECT_EQ(TestSupport::DescriptorValue(descriptor, "Number of Devices"), 2) << descriptor;
    EXPECT_EQ(TestSupport::DescriptorValue(descriptor, "Number of Channels"), 2) << descriptor;
}

// Two boards of unlike frame modes with a tuning schedule: the packet hook steps the schedule
// and re-arms the framers of the framed board from its own packets, and never the other board's.
TEST_F(FramedRuns, ThePacketHookFollowsEachPacketsOwnBoard)
{
    // Two frequencies a channel, every channel of both boards its own.
    WriteSchedule(scratch / "schedule.ini");
    const auto frequency = ScheduledFrequency;
    const Lumo::DdcFrameMode framed{1, 1000, 0, true, 0};
    const Lumo::DdcFrameMode unframed{0, 1000, 0, true, 0};
    FramesReArmedByTheWindow();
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

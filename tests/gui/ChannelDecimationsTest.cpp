// A board's DDC channels decimating unlike each other: a data file's descriptor holds one sample
// rate, so a logged run of such a board is not started, with one line naming its channels and
// their decimations, while the other boards start and write files their descriptors describe.
// Between runs the DDC page says so as a filter makes them differ, and the FFT fed by the channel
// takes its new decimation at once, whichever door gave the filter.
#include "dsp/DspLayout.h"
#include "dsp/FftChannelMath.h"
#include "gui/GraphWidget.h"
#include "gui/PlotHost.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/FileDialogAnswer.h"
#include "tests/gui/RecordingGraph.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTest>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Corvane::DspLayout;
using GuiTest::Occurrences;
using S = DspLayout::Spectral;

constexpr int Channels = 8; // of a board, in two channelizer groups of four
const std::string Differ =
    ": the enabled channels of one board differ in decimation, and a data file's descriptor holds "
    "one sample rate: the board starts only while Data Logging is off";
const std::string By4OnChannel1 = "DDC[0][0], DDC[0][2], DDC[0][3] by 16384; DDC[0][1] by 4";

// One board: each channel's filter decimation, the channels enabled, and the line its logged
// start is refused with ("" when it starts).
struct BoardPlan
{
    std::array<int, Channels> decimation;
    std::array<bool, Channels> enabled;
    std::string refusal;
};

struct BoardsPlan
{
    const char* name;
    const char* kinds;
    std::vector<BoardPlan> boards;
};

constexpr std::array<bool, Channels> FirstGroup = {true, true, true, true};
constexpr std::array<bool, Channels> SecondGroup = {false, false, false, false,
                                                    true,  true,  true,  true};

// Boards unlike each other in cores, clock part, channels sending and decimations; the mixed
// decimations of channels that are off never hold a board back.
const BoardsPlan Plans[] = {
    {"OneBoard",
     "sorva",
     {{{16384, 4096, 16384, 16384, 16384, 16384, 16384, 16384},
       FirstGroup,
       "DDC[0][0], DDC[0][2], DDC[0][3] by 16384; DDC[0][1] by 4096"}}},
    {"TwoUnlike",
     "sorva+fft2,sorva+pll0",
     {{{8192, 8192, 8192, 8192, 4096, 16384, 16384, 4096}, FirstGroup, ""},
      {{16384, 16384, 16384, 16384, 16384, 8192, 16384, 16384},
       {true, true, true, true, true, true, true, true},
       "DDC[1][0], DDC[1][1], DDC[1][2], DDC[1][3], DDC[1][4], DDC[1][6], DDC[1][7] by 16384; "
       "DDC[1][5] by 8192"}}},
    {"FourUnlike",
     "sorva:2,sorva+pll0,sorva+fft2",
     {{{1024, 16384, 16384, 16384, 16384, 16384, 16384, 16384},
       FirstGroup,
       "DDC[0][0] by 1024; DDC[0][1], DDC[0][2], DDC[0][3] by 16384"},
      {{16384, 4096, 8192, 16384, 8192, 8192, 8192, 8192}, SecondGroup, ""},
      {{16384, 16384, 16384, 16384, 4096, 4096, 16384, 8192}, FirstGroup, ""},
      {{16384, 8192, 16384, 16384, 16384, 16384, 16384, 16384},
       {true, true},
       "DDC[3][0] by 16384; DDC[3][1] by 8192"}}},
};

class UnlikeDecimations : public GuiTest::WindowDriver, public ::testing::WithParamInterface<int>
{
protected:
    const BoardsPlan& Plan() { return Plans[GetParam()]; }
    int BoardCount() { return static_cast<int>(Plan().boards.size()); }
    Sim::DspFirmwareModel& Dsp(int board)
    {
        return *devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board));
    }
    std::string Prefix(int board)
    {
        return std::string("[").append(std::to_string(board)).append("]-> ");
    }
    std::string Path(int board, const char* extension)
    {
        return scratch / ("Data" + std::to_string(board) + extension);
    }
    bool logged = false;
    // Every board ticked and opened, its channels as planned, logging as asked; each run goes
    // until Stop and logs all it takes.
    void SetUpBoards(bool logging)
    {
        logged = logging;
        AllTargetsTicked(BoardCount());
        Make(Plan().kinds);
        window->show();
        Get<QCheckBox>("LogEnableChk")->setChecked(logged);
        Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(true);
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        OpenBoards();
        auto& ddc = Engine().DdcChannels();
        ASSERT_EQ(ddc.Count(), Channels * BoardCount());
        for (int b = 0; b < BoardCount(); ++b) {
            const BoardPlan& plan = Plan().boards[static_cast<std::size_t>(b)];
            for (int c = 0; c < Channels; ++c) {
                const std::string filter = scratch / ("by" + std::to_string(plan.decimation[c]));
                std::ofstream(filter) << "DecimationFactor=" << plan.decimation[c] << "\n";
                auto& record = ddc.Channel(ddc.IndexOnBoard(b, c)).DdcInfo();
                record.File = filter;
                record.Enable = plan.enabled[static_cast<std::size_t>(c)];
            }
        }
        window->LoadGuiSettings();
    }
    // Pumps until every board has started or been refused with its line, and every channel of
    // the boards that started has sent a few packets.
    void StartAndLetRun()
    {
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            if (Engine().State() == Corvane::AcquisitionState::Starting)
                return false;
            for (int b = 0; b < BoardCount(); ++b) {
                const BoardPlan& plan = Plan().boards[static_cast<std::size_t>(b)];
                // A refused board's line comes through the event loop.
                if (logged && !plan.refusal.empty()) {
                    if (!Logged(Prefix(b) + "Stream not started: "))
                        return false;
                    continue;
                }
                for (int c = 0; c < Channels; ++c)
                    if (plan.enabled[static_cast<std::size_t>(c)] &&
                        Dsp(b).DdcPacketsSent(static_cast<unsigned>(c)) < 3)
                        return false;
            }
            return true;
        })) << Log();
    }
    void StopAll()
    {
        if (Get<QAbstractButton>("StreamStopBtn")->isEnabled())
            Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Open;
        })) << Log();
    }
};

TEST_P(UnlikeDecimations, ALoggedBoardIsNotStartedAndTheOthersFilesAreDescribed)
{
    SetUpBoards(true);
    StartAndLetRun();
    auto& engine = Engine();
    bool anyStarts = false;
    for (int b = 0; b < BoardCount(); ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        const BoardPlan& plan = Plan().boards[static_cast<std::size_t>(b)];
        const auto& provider = *engine.Provider(static_cast<unsigned>(b));
        const std::string refused = Prefix(b) + "Stream not started: ";
        if (plan.refusal.empty()) {
            anyStarts = true;
            EXPECT_FALSE(provider.Stopped());
            EXPECT_EQ(Occurrences(Log(), refused), 0) << Log();
            continue;
        }
        // One line, naming the channels and their decimations; nothing of the board runs.
        EXPECT_EQ(Occurrences(Log(), refused), 1) << Log();
        EXPECT_EQ(Occurrences(Log(),
                              refused + "its channels differ in decimation (" + plan.refusal + ")"),
                  1)
            << Log();
        EXPECT_TRUE(provider.Stopped());
        EXPECT_FALSE(provider.Starting());
        EXPECT_FALSE(provider.ShapeFixed());
        EXPECT_FALSE(Logged(Prefix(b) + "Stream Mode started"));
        for (int c = 0; c < Channels; ++c)
            EXPECT_EQ(Dsp(b).DdcPacketsSent(static_cast<unsigned>(c)), 0u) << c;
    }
    // The buttons show the boards streaming that do, and none of the refused ones.
    const bool streaming = engine.State() == Corvane::AcquisitionState::Streaming;
    EXPECT_EQ(streaming, anyStarts);
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, !streaming, !streaming, streaming}));
    StopAll();

    for (int b = 0; b < BoardCount(); ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        const BoardPlan& plan = Plan().boards[static_cast<std::size_t>(b)];
        if (!plan.refusal.empty()) {
            EXPECT_FALSE(std::filesystem::exists(Path(b, ".bin")));
            EXPECT_FALSE(std::filesystem::exists(Path(b, ".tvx")));
            continue;
        }
        const std::string descriptor = TestSupport::FileText(Path(b, ".tvx"));
        ASSERT_FALSE(descriptor.empty());
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, Path(b, ".bin")), "");
        EXPECT_EQ(GuiTest::DescribedChannelsMismatch(descriptor, Path(b, ".bin"), false, 2), "");
        EXPECT_EQ(
            GuiTest::DescribedRateMismatch(descriptor, Path(b, ".bin"),
                                           [&](unsigned c) { return Dsp(b).DdcOutputRate(c); }),
            "");
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// Without logging no file is misdescribed: every board starts, whatever its decimations.
TEST_P(UnlikeDecimations, WithoutLoggingEveryBoardStarts)
{
    SetUpBoards(false);
    StartAndLetRun();
    EXPECT_EQ(Engine().State(), Corvane::AcquisitionState::Streaming);
    for (int b = 0; b < BoardCount(); ++b) {
        EXPECT_FALSE(Engine().Provider(static_cast<unsigned>(b))->Stopped()) << b;
        EXPECT_FALSE(Logged(Prefix(b) + "Stream not started")) << Log();
    }
    StopAll();
}

INSTANTIATE_TEST_SUITE_P(Boards, UnlikeDecimations, ::testing::Range(0, 3),
                         [](const auto& info) { return std::string(Plans[info.param].name); });

// ---- between runs ----------------------------------------------------------------------------

class FilterDoors;

// A door of the DDC page through which a filter reaches a channel, and what it makes of the
// board: the filter of channel `row` after it, the line that says the enabled channels now
// differ ("" for none), and whether the FFT fed by DDC[0][1] takes the filter of 4.
struct Door
{
    const char* name;
    std::function<void(FilterDoors&)> take;
    int row;
    std::string FilterDoors::*file;
    std::string line;
    bool feedsFft;
};

class FilterDoors : public GuiTest::WindowDriver, public ::testing::WithParamInterface<int>
{
public:
    using WindowDriver::Click;
    using WindowDriver::ClickRow;
    using WindowDriver::Ddc;
    using WindowDriver::Enter;
    using WindowDriver::Press;
    using WindowDriver::SelectCell;
    using WindowDriver::ShowPage;
    using WindowDriver::Type;
    using WindowDriver::TypeIntoCell;
    std::string slow, slow2, by4; // decimating by 16384, 16384 and 4
};

const Door Doors[] = {
    {"TypedCell",
     [](FilterDoors& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), 1, 4, t.by4);
     },
     1, &FilterDoors::by4, By4OnChannel1, true},
    {"PastedCell",
     [](FilterDoors& t) {
         t.ShowPage("DdcTab");
         t.SelectCell(6, 4);
         t.Press(QKeySequence::Copy);
         t.SelectCell(1, 4);
         t.Press(QKeySequence::Paste);
         QTest::keyRelease(t.Ddc(), Qt::Key_Control);
     },
     1, &FilterDoors::by4, By4OnChannel1, true},
    {"SidePanelLeft",
     [](FilterDoors& t) {
         t.ClickRow(1);
         t.Enter("DDCChanConfigFileEditBx_2", t.by4);
     },
     1, &FilterDoors::by4, By4OnChannel1, true},
    {"SidePanelUpdate",
     [](FilterDoors& t) {
         t.ClickRow(1);
         t.Type("DDCChanConfigFileEditBx_2", t.by4);
         t.Click("DDCUpdateChanButton");
     },
     1, &FilterDoors::by4, By4OnChannel1, true},
    {"FileBrowsed",
     [](FilterDoors& t) {
         t.ClickRow(1);
         GuiTest::FileDialogAnswer answer(t.by4, [] {});
         t.Click("DDCChanConfigFileSelBtn");
         ASSERT_TRUE(TestSupport::PumpUntil([&] { return answer.Answered(); }));
     },
     1, &FilterDoors::by4, By4OnChannel1, true},
    // Channel 6's group switched on beside the first.
    {"GroupEnabled",
     [](FilterDoors& t) {
         t.ClickRow(5);
         t.Click("DdcChannelEnableButton");
     },
     6, &FilterDoors::by4,
     "DDC[0][0], DDC[0][1], DDC[0][2], DDC[0][3], DDC[0][4], DDC[0][5], DDC[0][7] by 16384; "
     "DDC[0][6] by 4",
     false},
    {"SameDecimationTyped",
     [](FilterDoors& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), 1, 4, t.slow2);
     },
     1, &FilterDoors::slow2, "", false},
    {"DisabledChannelTyped",
     [](FilterDoors& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), 5, 4, t.by4);
     },
     5, &FilterDoors::by4, "", false},
};

// One board between runs, channels 0-3 enabled decimating by 16384 and channel 6 (off) by 4; its
// FFT fed by DDC[0][1]. Each door's filter: one line when the enabled channels come to differ;
// the FFT's source decimation and the core's frame decimation follow DDC[0][1]'s new filter at
// once, the graph's input rate and bin width at the next start.
TEST_P(FilterDoors, AFilterIsSaidWhenItMakesTheChannelsDifferAndFeedsTheFftAtOnce)
{
    const Door& door = Doors[GetParam()];
    slow = scratch / "slow.ini";
    slow2 = scratch / "slow2.ini";
    by4 = scratch / "by4.ini";
    std::ofstream(slow) << "DecimationFactor=16384\n";
    std::ofstream(slow2) << "DecimationFactor=16384\n";
    std::ofstream(by4) << "DecimationFactor=4\n";
    Make("sorva");
    window->show();
    OpenBoards();
    auto& engine = Engine();
    auto& ddc = engine.DdcChannels();
    for (int c = 0; c < Channels; ++c) {
        auto& record = ddc.Channel(c).DdcInfo();
        record.File = c == 6 ? by4 : slow;
        record.Enable = c < 4;
    }
    window->LoadGuiSettings();
    ShowPage("FftSetupTab");
    Get<QComboBox>("FftSetupInputSourceCombo")->setCurrentIndex(1); // DDC[1]
    auto& fft = engine.FftChannels().Channel(0);
    ASSERT_EQ(fft.Settings().Source, 1);
    const int slowInput = FftChannelMath::SourceDecimation(16384.0f);
    const int fastInput = FftChannelMath::SourceDecimation(4.0f);
    ASSERT_EQ(fft.SourceDecimation(), slowInput);
    ASSERT_NE(slowInput, fastInput);
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    const std::string before = Log();

    door.take(*this);
    EXPECT_EQ(ddc.Channel(door.row).DdcInfo().File, this->*door.file);
    const std::string said = Log().substr(before.size());
    EXPECT_EQ(Occurrences(said, Differ), door.line.empty() ? 0 : 1) << said;
    if (!door.line.empty()) {
        EXPECT_EQ(Occurrences(said, door.line + Differ), 1) << said;
    }

    const int input = door.feedsFft ? fastInput : slowInput;
    EXPECT_EQ(fft.SourceDecimation(), input);
    const double rate = engine.BoardSampleRate(0);
    const auto last = [&](const std::string& operation) {
        std::string value = "<not called>";
        for (const auto& call : calls)
            if (call.rfind(operation + " ", 0) == 0)
                value = call.substr(operation.size() + 1);
        return value;
    };
    const auto shown = [](double value) {
        std::ostringstream text;
        text << static_cast<float>(value);
        return text.str();
    };
    // The graph keeps the scale of what it drew until the next start takes the new one.
    EXPECT_EQ(last("SetDecimation"), "<not called>");
    Click("StreamStartBtn");
    if (door.feedsFft) {
        EXPECT_EQ(last("SetDecimation"), std::to_string(fastInput));
        // The bin of what the FFT takes: the output halved down to 250 MHz.
        EXPECT_EQ(
            last("SetBinWidth"),
            shown(FftChannelMath::FftInputRate(rate, 1, Channels, fastInput) / 1000.0 / S::Points));
    } else {
        EXPECT_EQ(last("SetDecimation"), "<not called>");
    }
    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
    // The core frames its spectra at its input's new rate.
    const double inputRate = FftChannelMath::FftInputRate(rate, 1, Channels, input);
    const Lumo::DdcFrameMode f = ddc.BoardFrameMode(0);
    auto& spectral = engine.Provider(0)->SorvaModule().DspModuleSet().spectral;
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
    EXPECT_EQ(S::FrameDecimationField.Get(devices->Find<Sim::DspFirmwareModel>(0)->Committed(
                  DspLayout::SpectralFamily, 0, 0, S::FrameDecimation)),
              FftChannelMath::FrameDecimation(fft.Settings().Fps, inputRate,
                                              {f.mode, f.sz, f.delay, f.en, f.sched}));
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Doors, FilterDoors, ::testing::Range(0, 8),
                         [](const auto& info) { return std::string(Doors[info.param].name); });

// Two boards unlike each other: the line names the channels of the board whose filter made them
// differ, and an edit of a board whose channels already differed, which leaves them differing as
// they did, says nothing.
TEST_F(FilterDoors, TheLineIsOfTheBoardTheFilterMadeDiffer)
{
    slow = scratch / "slow.ini";
    by4 = scratch / "by4.ini";
    std::ofstream(slow) << "DecimationFactor=16384\n";
    std::ofstream(by4) << "DecimationFactor=4\n";
    ManagerFile("DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=0\nTarget1=1\n"
                "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\nTarget_Enabled1=1\n");
    Make("sorva,sorva+pll0");
    window->show();
    OpenBoards();
    auto& ddc = Engine().DdcChannels();
    ASSERT_EQ(ddc.Count(), 2 * Channels);
    // Module:0's enabled channels differ already; Module:1's do not.
    for (int i = 0; i < ddc.Count(); ++i) {
        auto& record = ddc.Channel(i).DdcInfo();
        const int core = i % Channels;
        record.File = i == 1 ? by4 : slow;
        record.Enable = core < 4;
    }
    window->LoadGuiSettings();
    ShowPage("DdcTab");
    std::string before = Log();
    TypeIntoCell(Ddc(), ddc.IndexOnBoard(1, 2), 4, by4);
    std::string said = Log().substr(before.size());
    EXPECT_EQ(Occurrences(said, Differ), 1) << said;
    EXPECT_EQ(
        Occurrences(said, "DDC[1][0], DDC[1][1], DDC[1][3] by 16384; DDC[1][2] by 4" + Differ), 1)
        << said;
    before = Log();
    TypeIntoCell(Ddc(), ddc.IndexOnBoard(0, 3), 2, "70.5");
    ASSERT_EQ(ddc.Channel(3).DdcInfo().Frequency, 70.5f);
    said = Log().substr(before.size());
    EXPECT_EQ(Occurrences(said, Differ), 0) << said;
}

} // namespace

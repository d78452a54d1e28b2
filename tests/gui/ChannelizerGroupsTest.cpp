// The channels of one channelizer group share one input. Whichever door gives a channel a source
// or spectrum inversion (its cell typed, a paste, the side panel, an Update from another channel),
// between runs or while the boards stream, on one board and on the second of two unlike boards:
// every row of its group shows them at once, each core runs what its row shows, each channel's
// data carry its source's tone (mirrored while inverted, silence outside its band), one line
// names the group's other channels, and nothing else changes.
#include "dsp/DdcChannelCollection.h"
#include "dsp/DspLayout.h"
#include "gui/DspTables.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Corvane::DspLayout;
using D = DspLayout::Ddc;

// A slow channel: a packet of 4096 samples every 37 ms at 1.8 GHz.
constexpr double Decimation = 16384;
constexpr float Gain = 0.5f;

// A board's tones: its test tone, ADC input 0's, and ADC input 1's two, one beside each of the
// others. Unlike boards, unlike tones.
struct Tones
{
    double test;
    double adc0;
    double Adc1NearTest() const { return test + 0.002; }
    double Adc1NearAdc0() const { return adc0 + 0.003; }
};
Tones TonesOf(int board)
{
    return board == 0 ? Tones{60.0, 30.0} : Tones{45.0, 20.0};
}
// Each channel's tune, from the tone its group is set up on.
constexpr double Offsets[] = {-0.01, -0.005, 0.005, 0.01, -0.01, -0.005, 0.005, 0.01};

// A group's source and inversion as its cells show them.
using Input = std::pair<std::string, std::string>;
// As each board is set up: group 0 on the test tone, upright; group 1 on ADC input 1, inverted.
Input SetUpInput(int core)
{
    return core < 4 ? Input{"Test", "Off"} : Input{"Adc[1]", "On"};
}

class ChannelizerGroups;

// A door that gives channel `core` of group 0 of a board a source or inversion, and the input the
// group then runs.
struct Door
{
    const char* name;
    int core;
    Input input;
    std::function<void(ChannelizerGroups&, int board)> take;
};

class ChannelizerGroups
    : public GuiTest::WindowDriver,
      public ::testing::WithParamInterface<std::tuple<int, int, bool>> // door, boards, streaming
{
public:
    using WindowDriver::Click;
    using WindowDriver::ClickRow;
    using WindowDriver::Ddc;
    using WindowDriver::Get;
    using WindowDriver::Press;
    using WindowDriver::SelectCell;
    using WindowDriver::ShowPage;
    using WindowDriver::TypeIntoCell;
    int Row(int board, int core) { return Engine().DdcChannels().IndexOnBoard(board, core); }
    void SelectCells(int row, std::initializer_list<int> columns)
    {
        Ddc()->setCurrentCell(row, *columns.begin(), QItemSelectionModel::ClearAndSelect);
        for (const int column : columns)
            Ddc()->selectionModel()->select(Ddc()->model()->index(row, column),
                                            QItemSelectionModel::Select);
    }
    // The row made current, so that the side panel shows it, and `selected` alone selected.
    void ShowRow(int row, int selected)
    {
        Ddc()->setCurrentCell(row, 0);
        Ddc()->clearSelection();
        Ddc()->selectionModel()->select(Ddc()->model()->index(selected, 0),
                                        QItemSelectionModel::Select);
    }

protected:
    int Boards() { return std::get<1>(GetParam()); }
    Sim::DspFirmwareModel& Dsp(int board)
    {
        return *devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board));
    }
    std::uint64_t Sent(int board, int core)
    {
        return Dsp(board).DdcPacketsSent(static_cast<unsigned>(core));
    }
    std::string Cell(int row, int column) { return Ddc()->item(row, column)->text().toStdString(); }
    // Every channel of every board sends `more` packets beyond those it had sent.
    void Stream(std::uint64_t more)
    {
        std::map<std::pair<int, int>, std::uint64_t> from;
        for (int b = 0; b < Boards(); ++b)
            for (int c = 0; c < 8; ++c)
                from[{b, c}] = Sent(b, c);
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return std::all_of(from.begin(), from.end(), [&](const auto& sent) {
                return Sent(sent.first.first, sent.first.second) >= sent.second + more;
            });
        })) << Log();
    }

    // Each board with its tones; every channel sending, group 0 on the test tone, group 1 on ADC
    // input 1 with its spectrum inverted, each tuned beside its tone.
    void SetUpBoards()
    {
        AllTargetsTicked(Boards());
        const std::string slow = scratch / "slow.ini";
        std::ofstream(slow) << "DecimationFactor=" << Decimation << "\n";
        Make(Boards() == 1 ? "sorva" : "sorva,sorva+pll0");
        window->show();
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(true);
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        OpenBoards();
        auto& tones = Engine().ToneGenerators();
        for (int b = 0; b < Boards(); ++b) {
            const Tones t = TonesOf(b);
            Dsp(b).SetSignal(0, {{t.adc0 * 1e6, Gain}});
            Dsp(b).SetSignal(1, {{t.Adc1NearTest() * 1e6, Gain}, {t.Adc1NearAdc0() * 1e6, Gain}});
            for (int i = 0; i < tones.Count(); ++i)
                if (tones.Generator(i)->BoardIndex() == b) {
                    tones.Generator(i)->Settings().freq1 = static_cast<float>(t.test);
                    tones.Generator(i)->Settings().gain1 = Gain;
                }
            for (int c = 0; c < 8; ++c) {
                auto& r = Engine().DdcChannels().Channel(Row(b, c)).DdcInfo();
                r.Source = c < 4 ? 2 : 1;
                r.SpectrumInvert = c >= 4;
                r.Frequency = static_cast<float>((c < 4 ? t.test : t.adc0) + Offsets[c]);
                r.File = slow;
                r.Enable = true;
            }
        }
        window->LoadGuiSettings();
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("DdcTab"));
    }
    void Start()
    {
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Streaming;
        })) << Log();
    }
    // Every packet sent so far in the files, then Stop.
    void Stop()
    {
        for (int b = 0; b < Boards(); ++b) {
            std::uint64_t words = 0;
            for (int c = 0; c < 8; ++c)
                words += Sent(b, c) * D::DefaultPacketWords;
            auto& provider = *Engine().Provider(static_cast<unsigned>(b));
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount >= words; }))
                << "Module:" << b;
        }
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Open;
        })) << Log();
    }

    // Each row's source and inversion cells against what is expected of its group, what its
    // core runs and what the last packet of its channel in its board's file carries.
    void CheckRows(const std::function<Input(int board, int core)>& expected)
    {
        const auto codes = DdcTextCodes();
        for (int b = 0; b < Boards(); ++b) {
            const GuiTest::DdcFile file =
                GuiTest::ReadDdcFile(scratch / ("Data" + std::to_string(b) + ".bin"));
            std::map<unsigned, const GuiTest::VitaPacket*> last;
            for (const auto& p : file.packets)
                last[p.channel] = &p;
            const double rate = Engine().BoardSampleRate(b);
            const Tones t = TonesOf(b);
            for (int c = 0; c < 8; ++c) {
                const int row = Row(b, c);
                SCOPED_TRACE(Engine().DdcChannels().Channel(row).Name());
                const Input input{Cell(row, 1), Cell(row, 3)};
                EXPECT_EQ(input, expected(b, c));
                const auto word = [&](std::uint32_t index) {
                    return Dsp(b).Committed(DspLayout::DdcFamily, static_cast<unsigned>(c), 0,
                                            index);
                };
                EXPECT_EQ(D::SourceField.Get(word(D::Source)),
                          static_cast<std::uint32_t>(codes.at(input.first)));
                EXPECT_EQ((word(D::SpectrumInversion) >> D::InvertBit) & 1u,
                          input.second == "On" ? 1u : 0u);

                ASSERT_TRUE(last.count(static_cast<unsigned>(c))) << "no packet";
                const GuiTest::Baseband got =
                    GuiTest::ReadBaseband(file, *last[static_cast<unsigned>(c)], Decimation);
                const double tune = std::stod(Cell(row, 2));
                std::vector<double> tones;
                if (input.first == "Test")
                    tones = {t.test};
                else if (input.first == "Adc[0]")
                    tones = {t.adc0};
                else
                    tones = {t.Adc1NearTest(), t.Adc1NearAdc0()};
                const auto inBand = std::find_if(tones.begin(), tones.end(), [&](double tone) {
                    return std::abs(tone - tune) < rate / Decimation / 2;
                });
                if (inBand == tones.end()) {
                    EXPECT_LT(got.amplitude, 0.01) << "a tone where none lies in its band";
                    continue;
                }
                const auto tuning = [rate](double mhz) {
                    return static_cast<std::int32_t>(Corvane::FrequencyWord(mhz / rate));
                };
                const double offset = static_cast<double>(tuning(*inBand) - tuning(tune));
                EXPECT_GT(got.amplitude, Gain / 2);
                EXPECT_NEAR(got.word, input.second == "On" ? -offset : offset, 200)
                    << "tone " << *inBand << " MHz, tune " << tune << " MHz";
            }
        }
    }
};

const Door Doors[] = {
    {"SourceCell",
     2,
     {"Adc[1]", "Off"},
     [](ChannelizerGroups& t, int b) { t.TypeIntoCell(t.Ddc(), t.Row(b, 2), 1, "Adc[1]"); }},
    {"InversionCell",
     1,
     {"Test", "On"},
     [](ChannelizerGroups& t, int b) { t.TypeIntoCell(t.Ddc(), t.Row(b, 1), 3, "On"); }},
    // Row 5's source and inversion cells pasted onto row 3's.
    {"PastedSourceAndInversion",
     3,
     {"Adc[1]", "On"},
     [](ChannelizerGroups& t, int b) {
         t.SelectCells(t.Row(b, 5), {1, 3});
         t.Press(QKeySequence::Copy);
         t.SelectCells(t.Row(b, 3), {1, 3});
         t.Press(QKeySequence::Paste);
     }},
    {"SidePanelSource",
     0,
     {"Adc[1]", "Off"},
     [](ChannelizerGroups& t, int b) {
         t.ShowRow(t.Row(b, 0), t.Row(b, 0));
         t.Get<QComboBox>("DDCSourceSelectComboBox_2")->setCurrentIndex(1);
     }},
    {"SidePanelInversion",
     2,
     {"Test", "On"},
     [](ChannelizerGroups& t, int b) {
         t.ShowRow(t.Row(b, 2), t.Row(b, 2));
         t.Get<QCheckBox>("DDCSpecInvCheckBox_2")->click();
     }},
    // Row 6 shown, row 1 alone selected: the Update gives row 1 row 6's values, its source and
    // inversion to row 1's group.
    {"UpdateFromAnotherGroup",
     1,
     {"Adc[1]", "On"},
     [](ChannelizerGroups& t, int b) {
         t.ShowRow(t.Row(b, 6), t.Row(b, 1));
         t.Click("DDCUpdateChanButton");
     }},
};

TEST_P(ChannelizerGroups, EveryRowOfTheGroupShowsWhatItsCoreAndDataRun)
{
    const Door& door = Doors[std::get<0>(GetParam())];
    const bool streaming = std::get<2>(GetParam());
    ASSERT_NO_FATAL_FAILURE(SetUpBoards());
    // The door is taken on the last board.
    const int aimed = Boards() - 1;
    if (streaming) {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_NO_FATAL_FAILURE(Stream(2));
    }
    const int sharedBefore = GuiTest::Occurrences(Log(), "share one input");

    ASSERT_NO_FATAL_FAILURE(door.take(*this, aimed));

    EXPECT_EQ(GuiTest::Occurrences(Log(), "share one input") - sharedBefore, 1) << Log();
    std::string others;
    for (int c = 0; c < 4; ++c)
        if (c != door.core)
            others +=
                (others.empty() ? "" : ", ") + Engine().DdcChannels().Channel(Row(aimed, c)).Name();
    const std::string line = others + " take source " + door.input.first +
                             " and spectrum inversion " + door.input.second + " with " +
                             Engine().DdcChannels().Channel(Row(aimed, door.core)).Name() +
                             ": the channels of one channelizer share one input";
    EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
    if (!streaming) {
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    // Packets sent once the door was taken.
    ASSERT_NO_FATAL_FAILURE(Stream(3));
    ASSERT_NO_FATAL_FAILURE(Stop());
    CheckRows([&](int board, int core) {
        return board == aimed && core < 4 ? door.input : SetUpInput(core);
    });
    SaveShot(std::string("groups-") + door.name);
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Doors, ChannelizerGroups,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(Doors))),
                                            ::testing::Values(1, 2), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(Doors[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == 1 ? "_OneBoard" : "_TwoUnlike") +
                                    (std::get<2>(info.param) ? "_Streaming" : "_BetweenRuns");
                         });

} // namespace

namespace {

// A settings file whose records give one group's channels more than one source or inversion:
// the group runs its first channel's, its rows show it from the Open on, and one line says so.
class GroupSettings : public GuiTest::WindowDriver
{
};

TEST_F(GroupSettings, AGroupOfUnlikeRecordsRunsAndShowsItsFirstChannelsInput)
{
    Make("sorva");
    OpenBoards();
    CloseBoards();
    window.reset(); // which saves the settings
    const std::string path = scratch / "config/lumo/Settings.ini";
    std::string ini = TestSupport::FileText(path);
    for (const auto& [key, value] : {std::pair{"DDC[0][0]-Channel.Source=", "2"},
                                     {"DDC[0][2]-Channel.SpectrumInvert=", "1"},
                                     {"DDC[0][4]-Channel.SpectrumInvert=", "1"},
                                     {"DDC[0][5]-Channel.Source=", "1"}}) {
        const auto at = ini.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        ini.replace(at + std::string(key).size(), 1, value);
    }
    std::ofstream(path) << ini;
    window = std::make_unique<MainWindow>();
    window->Engine().ProviderSettings().DestinationDirectory = scratch.Path() + "/";
    OpenBoards();
    const std::string line =
        "DDC[0][1], DDC[0][2], DDC[0][3] take source Test and spectrum inversion Off from "
        "DDC[0][0]; DDC[0][5], DDC[0][6], DDC[0][7] take source Adc[0] and spectrum inversion On "
        "from DDC[0][4]: the channels of one channelizer share one input";
    EXPECT_EQ(GuiTest::Occurrences(Log(), line), 1) << Log();
    auto* table = window->DdcChannelTable();
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(table->item(c, 1)->text(), c < 4 ? "Test" : "Adc[0]") << c;
        EXPECT_EQ(table->item(c, 3)->text(), c < 4 ? "Off" : "On") << c;
    }
    // The cores take it at the Start, which finds every group alike.
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Streaming;
    })) << Log();
    auto& dsp = *devices->Find<Sim::DspFirmwareModel>(0);
    for (unsigned c = 0; c < 8; ++c) {
        EXPECT_EQ(dsp.Committed(DspLayout::DdcFamily, c, 0, D::Source), c < 4 ? 2u : 0u) << c;
        EXPECT_EQ(dsp.Committed(DspLayout::DdcFamily, c, 0, D::SpectrumInversion), c < 4 ? 0u : 1u)
            << c;
    }
    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Open;
    })) << Log();
    EXPECT_EQ(GuiTest::Occurrences(Log(), "share one input"), 1) << Log();
}

// A settings file giving one board's channels unlike frame modes (board 1 of two unlike boards:
// DDC[1][4] framed, DDC[1][0] unframed, both on): the board runs its first channel's, its side
// panel shows it from the Open on, and one line says so, once; the other board is left alone.
TEST_F(GroupSettings, ABoardOfUnlikeFrameModesRunsAndShowsItsFirstChannels)
{
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    OpenBoards();
    CloseBoards();
    window.reset(); // which saves the settings
    const std::string path = scratch / "config/lumo/Settings.ini";
    std::string ini = TestSupport::FileText(path);
    const auto set = [&](const std::string& key, const std::string& value) {
        const auto at = ini.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const auto from = at + key.size() + 2;
        ini.replace(from, ini.find('\n', from) - from, value);
    };
    for (const auto& [key, value] : {std::pair{"DDC[1][4]-Channel.FrameMode.mode", "1"},
                                     {"DDC[1][4]-Channel.FrameMode.sz", "10000"},
                                     {"DDC[1][4]-Channel.Enable", "1"},
                                     {"DDC[1][0]-Channel.FrameMode.mode", "0"},
                                     {"DDC[1][0]-Channel.Enable", "1"}})
        ASSERT_NO_FATAL_FAILURE(set(key, value));
    std::ofstream(path) << ini;
    window = std::make_unique<MainWindow>();
    window->Engine().ProviderSettings().DestinationDirectory = scratch.Path() + "/";
    OpenBoards();
    const std::string reason = ": the DDC channels of one board share one frame mode";
    EXPECT_EQ(GuiTest::Occurrences(Log(), reason), 1) << Log();
    EXPECT_EQ(GuiTest::Occurrences(Log(), "DDC[1][4] takes frame mode Unframed ("), 1) << Log();
    EXPECT_EQ(GuiTest::Occurrences(Log(), ") from DDC[1][0]" + reason), 1) << Log();
    auto& ddc = Engine().DdcChannels();
    const int row = ddc.IndexOnBoard(1, 4);
    ClickRow(row);
    EXPECT_EQ(Get<QListWidget>("FrameModeListBox")->currentRow(), 0);
    EXPECT_EQ(ddc.Channel(row).DdcInfo().FrameMode, ddc.BoardFrameMode(1));
    SaveShot("frame-modes-of-one-board");
    Click("StreamStartBtn");
    auto& dsp = *devices->Find<Sim::DspFirmwareModel>(1);
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Streaming &&
               dsp.DdcPacketsSent(0) > 2 && dsp.DdcPacketsSent(4) > 2;
    })) << Log();
    for (unsigned c : {0u, 4u})
        EXPECT_EQ(dsp.Committed(DspLayout::DdcFamily, c, 0, D::FrameMode), 0u) << c;
    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Open;
    })) << Log();
    EXPECT_EQ(GuiTest::Occurrences(Log(), reason), 1) << Log();
    window.reset();
    EXPECT_NE(TestSupport::FileText(path).find("\nDDC[1][4]-Channel.FrameMode.mode=0\n"),
              std::string::npos);
}

} // namespace

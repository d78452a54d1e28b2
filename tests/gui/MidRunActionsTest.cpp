// Every action the window offers while a run streams, over boards set up as a user sets them up
// (one board, two alike, two unlike, a framed board beside an unframed one, four boards stopping
// at their duration, two raw boards): a run's shape (which channels send, their decimations,
// framing, logging and stop) stays as it started, an action that would change it is refused with
// one line, and what every cell shows is what the channels run with: each Ch En cell reads On
// exactly when its channel sent after the action, each tune and source cell is what the core
// took and what the channel's data carry, each file holds its run's packets only and is
// described by its descriptor, and a run limited by its duration stops there.
#include "dsp/DdcChannelCollection.h"
#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "gui/DspTables.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/BoardData.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/FileDialogAnswer.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Corvane::DspLayout;
using D = DspLayout::Ddc;

constexpr std::uint32_t VitaOverhead = D::VitaHeaderWords + D::VitaTrailerWords;
constexpr std::uint32_t VitaSamples = D::DefaultPacketWords - VitaOverhead;
// A slow channel: a packet of 4096 samples every 37 ms at 1.8 GHz, so files stay small.
constexpr double Decimation = 16384;
constexpr float Gain = 0.5f;
constexpr std::uint32_t FrameSize = 1000;
// A raw run's packets and duration: some hundred packets of each board.
constexpr std::uint32_t RawPacketWords = 1024;
constexpr double RawSeconds = 0.0002;
// A run limited by its duration: some 27 packets of each channel.
constexpr double LimitedSeconds = 1.0;

// The duration set for a run that is not limited by it.
constexpr double UnlimitedRunsSeconds = 0.05;

// How a run goes: unlimited until Stop, the action taken while it sends; stopped at its duration
// by each board (Auto Stop); raw, every DDC channel off, stopped at its duration. A limited or raw
// run waits for an external trigger, given after the action, so that its whole duration comes
// after the action, however long the action takes.
enum class RunKind { Unlimited, Limited, Raw };

// How the boards of a run are set up.
struct BoardSetUp
{
    const char* name;
    const char* kinds;
    std::vector<bool> framed; // by board
    bool alike;               // every board given the same values
    RunKind run = RunKind::Unlimited;
    bool framedCapture = false; // the Framed setting: the front end captures framed
};

const BoardSetUp BoardSetUps[] = {
    {"OneBoard", "sorva", {false}, true},
    {"TwoAlike", "sorva:2", {false, false}, true},
    {"TwoUnlike", "sorva+fft2,sorva+pll0", {false, false}, false},
    {"FramedBesideUnframed", "sorva:2", {true, false}, false, RunKind::Unlimited, true},
    {"FourLimited",
     "sorva:2,sorva+pll0,sorva+fft2",
     {false, false, false, false},
     false,
     RunKind::Limited},
    {"TwoRawUnlike", "sorva,sorva+pll0", {false, false}, false, RunKind::Raw},
};

// A board's values: its test tone, the tones on its ADC inputs 0 and 1, and the tunes of its
// channels 0-3 (on the test tone) and 4-7 (on the ADC input 0 tone), all within a channel's band
// of its tone. ADC input 1's tone lies within the band of channels 0-3 too, at other offsets: a
// channel's data tell which of the two inputs it takes, and whether its spectrum is inverted.
struct BoardValues
{
    double tone;
    double adcTone;
    double adc1Tone;
    std::vector<double> offsets = {-0.01, -0.005, 0.005, 0.01, -0.01, -0.005, 0.005, 0.01};
};

BoardValues ValuesOf(const BoardSetUp& setUp, int board)
{
    if (setUp.alike || board == 0)
        return {60.0, 30.0, 60.002};
    return {45.0, 20.0, 45.002};
}

using ChannelKey = std::pair<int, int>; // board, core

class MidRunActions;

// One action, taken on Module:0 while the boards stream, the lines that say it was refused, and
// those that name the channels of a channelizer group that took the source and inversion it gave
// another: while DDC channels send, and while none does (a raw run).
struct Action
{
    const char* name;
    std::function<void(MidRunActions&)> take;
    int refusedDdc = 0;
    int refusedRaw = 0;
    int sharedDdc = 0;
    int sharedRaw = 0;
};

class MidRunActions : public GuiTest::WindowDriver,
                      public ::testing::WithParamInterface<std::tuple<int, int>>
{
public:
    using WindowDriver::Click;
    using WindowDriver::ClickRow;
    using WindowDriver::Ddc;
    using WindowDriver::Engine;
    using WindowDriver::Enter;
    using WindowDriver::Get;
    using WindowDriver::Log;
    using WindowDriver::Logged;
    using WindowDriver::Press;
    using WindowDriver::SelectCell;
    using WindowDriver::ShowPage;
    using WindowDriver::Type;
    using WindowDriver::TypeIntoCell;
    MainWindow& Window() { return *window; }
    int Row(int board, int core) { return Engine().DdcChannels().IndexOnBoard(board, core); }
    Lumo::DdcChannelInfo& Record(int board, int core)
    {
        return Engine().DdcChannels().Channel(Row(board, core)).DdcInfo();
    }
    bool Raw() { return Boards().run == RunKind::Raw; }
    // Every cell of the row, as a drag over it selects them.
    void SelectWholeRow(int row)
    {
        Ddc()->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect);
        for (int column = 1; column < Ddc()->columnCount(); ++column)
            Ddc()->selectionModel()->select(Ddc()->model()->index(row, column),
                                            QItemSelectionModel::Select);
    }
    void Choose(QComboBox* combo, int index)
    {
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    QComboBox* PlotCombo(int column)
    {
        return qobject_cast<QComboBox*>(
            Get<QTableWidget>("FftPlotTableWidget")->cellWidget(0, column));
    }
    int ToneRow(int board)
    {
        auto& tones = Engine().ToneGenerators();
        for (int i = 0; i < tones.Count(); ++i)
            if (tones.Generator(i)->BoardIndex() == board)
                return i;
        return -1;
    }
    // Opens the cell's editor, types `text` and leaves it with Tab.
    void TabOutOfCell(QTableWidget* table, int row, int column, const std::string& text)
    {
        table->setCurrentCell(row, column);
        table->editItem(table->item(row, column));
        const QModelIndex index = table->currentIndex();
        auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(index));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromStdString(text));
        QTest::keyClick(editor, Qt::Key_Tab);
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !table->indexWidget(index); }));
    }
    // The tune of a board's channel within the band of the tone of `source`.
    double TuneNear(int board, int source, double offset) { return Tone(board, source) + offset; }
    // The tone of a board's source.
    double Tone(int board, int source)
    {
        const BoardValues v = ValuesOf(Boards(), board);
        return source == 2 ? tones[board] : source == 1 ? v.adc1Tone : v.adcTone;
    }
    // The channels of a group of Module:0 named as one line names them, those at `cores`.
    static std::string Names(std::initializer_list<int> cores)
    {
        std::string names;
        for (const int c : cores)
            names += (names.empty() ? "DDC[0][" : ", DDC[0][") + std::to_string(c) + "]";
        return names;
    }
    std::string slowFilter;
    std::string slow2Filter; // the same decimation
    std::string by4Filter;
    std::map<int, double> tones; // each board's test tone, as its generator runs it

protected:
    const BoardSetUp& Boards() { return BoardSetUps[std::get<1>(GetParam())]; }
    int BoardCount() { return static_cast<int>(Boards().framed.size()); }
    Sim::DspFirmwareModel& Dsp(int board)
    {
        return *devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board));
    }
    std::map<ChannelKey, std::uint64_t> Sent()
    {
        std::map<ChannelKey, std::uint64_t> sent;
        for (int b = 0; b < BoardCount(); ++b)
            for (int c = 0; c < 8; ++c)
                sent[{b, c}] = Dsp(b).DdcPacketsSent(static_cast<unsigned>(c));
        return sent;
    }
    // Pumps until each of `channels` has sent `more` packets since `from`.
    bool EachSent(const std::set<ChannelKey>& channels,
                  const std::map<ChannelKey, std::uint64_t>& from, std::uint64_t more)
    {
        return TestSupport::PumpUntil([&] {
            const auto now = Sent();
            return std::all_of(channels.begin(), channels.end(),
                               [&](const ChannelKey& k) { return now.at(k) >= from.at(k) + more; });
        });
    }
    std::string Prefix(int board) { return "[" + std::to_string(board) + "]-> "; }
    std::string DataPath(int board) { return scratch / ("Data" + std::to_string(board) + ".bin"); }

    // Boards ticked, each with its values: channels 0-3 on the test tone, 4-7 on ADC input 0
    // with their spectrum inverted, all decimating slowly but channel 6 (by 4); the group of 0-3
    // enabled (none in a raw run); framed boards framed. Then Start.
    void SetUpAndStart()
    {
        const BoardSetUp& setUp = Boards();
        AllTargetsTicked(BoardCount());
        slowFilter = scratch / "slow.ini";
        std::ofstream(slowFilter) << "DecimationFactor=" << Decimation << "\n";
        slow2Filter = scratch / "slow2.ini";
        std::ofstream(slow2Filter) << "DecimationFactor=" << Decimation << "\n";
        by4Filter = scratch / "by4.ini";
        std::ofstream(by4Filter) << "DecimationFactor=4\n";
        Make(setUp.kinds);
        window->show();
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        const bool unlimited = setUp.run == RunKind::Unlimited;
        Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(unlimited);
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(!unlimited);
        // An unlimited run's duration passes before its action: its logging and stop must not
        // follow a Log Cont. or Auto Stop edited while it runs.
        const double seconds = setUp.run == RunKind::Raw       ? RawSeconds
                               : setUp.run == RunKind::Limited ? LimitedSeconds
                                                               : UnlimitedRunsSeconds;
        Type("SamplingDurationEdit", std::to_string(seconds));
        if (setUp.run == RunKind::Raw)
            Type("PacketSizeEdit", std::to_string(RawPacketWords));
        if (!unlimited)
            Get<QListWidget>("TriggerSourceRadioGroup")->setCurrentRow(1); // External
        OpenBoards();
        ASSERT_EQ(Engine().DdcChannels().Count(), 8 * BoardCount());
        if (setUp.framedCapture) {
            auto& settings = Engine().ProviderSettings();
            settings.Framed = 1;
            settings.FrameSize = static_cast<int>(FrameSize);
        }
        // The records as the next start takes them, the views drawn from them.
        auto& ddc = Engine().DdcChannels();
        for (int b = 0; b < BoardCount(); ++b) {
            const BoardValues v = ValuesOf(setUp, b);
            Dsp(b).SetSignal(0, {{v.adcTone * 1e6, Gain}});
            Dsp(b).SetSignal(1, {{v.adc1Tone * 1e6, Gain}});
            tones[b] = v.tone;
            auto& tone = Engine().ToneGenerators().Generator(ToneRow(b))->Settings();
            tone.freq1 = static_cast<float>(v.tone);
            tone.gain1 = Gain;
            for (int c = 0; c < 8; ++c) {
                auto& r = Record(b, c);
                r.Source = c < 4 ? 2 : 0; // the test tone, ADC input 0
                r.SpectrumInvert = c >= 4;
                r.Frequency = static_cast<float>((c < 4 ? v.tone : v.adcTone) + v.offsets[c]);
                r.File = c == 6 ? by4Filter : slowFilter;
                r.Enable = c < 4 && setUp.run != RunKind::Raw;
            }
            if (setUp.framed[static_cast<std::size_t>(b)])
                ddc.SetBoardFrameMode(b, {.mode = 1, .sz = FrameSize, .delay = 8});
        }
        window->LoadGuiSettings();
        // Module:0's channel 1 shown, as an action finds the window.
        ClickRow(Row(0, 1));
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Streaming;
        })) << Log();
        for (int b = 0; b < BoardCount(); ++b)
            ASSERT_TRUE(Engine().Provider(static_cast<unsigned>(b))->ShapeFixed());
    }

    // The channels whose records say they send.
    std::set<ChannelKey> Enabled()
    {
        std::set<ChannelKey> on;
        for (int b = 0; b < BoardCount(); ++b)
            for (int c = 0; c < 8; ++c)
                if (Record(b, c).Enable)
                    on.insert({b, c});
        return on;
    }

    // Each view of a DDC channel against its record.
    void CheckViews()
    {
        auto& ddc = Engine().DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            const auto& r = ddc.Channel(i).DdcInfo();
            SCOPED_TRACE("row " + std::to_string(i));
            EXPECT_EQ(Ddc()->item(i, 0)->text().toStdString(), r.Enable ? "On" : "Off");
            EXPECT_NEAR(Ddc()->item(i, 2)->text().toDouble(), r.Frequency, 1e-4);
            EXPECT_EQ(Ddc()->item(i, 4)->text().toStdString(), r.File);
        }
        const int shown = Ddc()->currentRow();
        ASSERT_GE(shown, 0);
        const auto& r = ddc.Channel(shown).DdcInfo();
        EXPECT_NEAR(Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->text().toDouble(), r.Frequency,
                    1e-3);
        EXPECT_EQ(Get<QLineEdit>("DDCChanConfigFileEditBx_2")->text().toStdString(), r.File);
        EXPECT_EQ(Get<QAbstractButton>("DdcChannelDisableButton")->isEnabled(), r.Enable);
    }

    // Each cell against what its channel does: Ch En On exactly when it sent from `from` to `to`;
    // tune, source and inversion as the core took them, one source and inversion in the rows of
    // each channelizer group; every core decimating, framing and bypassing as its run started.
    void CheckCellsAgainstCores(const std::map<ChannelKey, std::uint64_t>& from,
                                const std::map<ChannelKey, std::uint64_t>& to)
    {
        const auto sources = DdcTextCodes();
        for (int b = 0; b < BoardCount(); ++b) {
            // A tuner runs at its run's rate, and once the run has ended at the rate its board's
            // clock runs now.
            const auto board = static_cast<unsigned>(b);
            const double rate = Engine().Provider(board)->ShapeFixed()
                                    ? RunRate(b)
                                    : Engine().AdcClockRate(board) / 1e6;
            const bool framed = Boards().framed[static_cast<std::size_t>(b)];
            for (int c = 0; c < 8; ++c) {
                SCOPED_TRACE("DDC[" + std::to_string(b) + "][" + std::to_string(c) + "]");
                const int row = Row(b, c);
                const auto cell = [&](int column) {
                    return Ddc()->item(row, column)->text().toStdString();
                };
                const auto word = [&](std::uint32_t index) {
                    return Dsp(b).Committed(DspLayout::DdcFamily, static_cast<unsigned>(c), 0,
                                            index);
                };
                const bool sent = to.at({b, c}) > from.at({b, c});
                EXPECT_EQ(cell(0), sent ? "On" : "Off");
                EXPECT_EQ(D::StreamIdHigh.Get(word(D::FramerStreamId)),
                          sent ? D::StreamEnabled : D::StreamDisabled);
                // The cell shows four decimals: the core's word within half its last digit.
                const auto tuneWord = [rate](double mhz) {
                    return static_cast<std::int64_t>(Corvane::FrequencyWord(mhz / rate));
                };
                const std::int64_t off = static_cast<std::int32_t>(
                    word(D::TunerFrequency) -
                    static_cast<std::uint32_t>(tuneWord(std::stod(cell(2)))));
                EXPECT_LE(std::abs(off), tuneWord(0.00005) + 2) << "tune cell " << cell(2);
                EXPECT_EQ(D::SourceField.Get(word(D::Source)),
                          static_cast<std::uint32_t>(sources.at(cell(1))));
                EXPECT_EQ(word(D::SpectrumInversion) & 1u, cell(3) == "On" ? 1u : 0u);
                const int first = Row(b, c - c % 4);
                EXPECT_EQ(cell(1), Ddc()->item(first, 1)->text().toStdString()) << "its group's";
                EXPECT_EQ(cell(3), Ddc()->item(first, 3)->text().toStdString()) << "its group's";
                EXPECT_EQ(word(D::Bypass) & 1u, 0u);
                EXPECT_EQ((word(D::FrameMode) >> D::FrameModeBit) & 1u, framed ? 1u : 0u);
            }
        }
    }

    // A board's file against its descriptor: every packet as its Leap says; the channels and
    // devices of the packets in it.
    void CheckDescriptor(int board)
    {
        const std::string descriptor =
            TestSupport::FileText(scratch / ("Data" + std::to_string(board) + ".tvx"));
        ASSERT_FALSE(descriptor.empty()) << "no descriptor";
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, DataPath(board)), "") << descriptor;
        // Each group's four channels as I and Q.
        EXPECT_EQ(GuiTest::DescribedChannelsMismatch(descriptor, DataPath(board), Raw(), 2), "")
            << descriptor;
        ASSERT_FALSE(TestSupport::FilePackets(DataPath(board)).empty());
    }

    // A board's DDC file: whole packets and frames; each channel's packets in order with none
    // missing (unframed); only the `sending` channels in it, each with the packets sent by `at`
    // (of a run limited to `limitSamples` a channel, those sent before the limit: a loaded
    // machine may count them after the run reached it), the last one tuned, sourced and inverted
    // as its cells show: its source's tone at its offset from the tune (mirrored while inverted),
    // or silence when the tone lies outside the channel's band.
    void CheckDdcFile(int board, const std::set<ChannelKey>& sending,
                      const std::map<ChannelKey, std::uint64_t>& at, double limitSamples = 0)
    {
        const GuiTest::DdcFile file = GuiTest::ReadDdcFile(DataPath(board));
        ASSERT_FALSE(file.packets.empty());
        const bool framed = Boards().framed[static_cast<std::size_t>(board)];
        std::map<int, std::vector<const GuiTest::VitaPacket*>> byChannel;
        for (std::size_t k = 0; k < file.packets.size(); ++k) {
            const GuiTest::VitaPacket& p = file.packets[k];
            EXPECT_LT(p.channel, 8u)
                << "VITA packet " << k << " of " << file.packets.size()
                << ": a stream id of no channel (" << p.channel << " after the first channel's)";
            byChannel[static_cast<int>(p.channel)].push_back(&p);
        }
        if (framed) {
            // Every Ovra packet a whole frame of each channel the run started with.
            for (std::size_t i = 0; i < file.packetWords.size(); ++i)
                ASSERT_EQ(file.packetWords[i], 4 * (FrameSize + VitaOverhead)) << "packet " << i;
        }
        const double rate = RunRate(board);
        for (int c = 0; c < 8; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const auto& packets = byChannel[c];
            EXPECT_EQ(!packets.empty(), sending.count({board, c}) != 0);
            for (std::size_t k = 1; k < packets.size() && !framed; ++k)
                ASSERT_EQ(packets[k]->first, packets[k - 1]->first + packets[k - 1]->samples)
                    << "packet " << k << " of the channel";
            if (!sending.count({board, c}))
                continue;
            std::uint64_t least = at.at({board, c});
            if (limitSamples > 0 && !packets.empty()) {
                // Within the packet CheckLimitedStop allows, and one more for the first.
                const double limited = limitSamples / packets.front()->samples - 2;
                least = std::min(least, static_cast<std::uint64_t>(std::max(limited, 0.0)));
            }
            ASSERT_GE(packets.size(), least);
            const int row = Row(board, c);
            const std::string source = Ddc()->item(row, 1)->text().toStdString();
            const double tune = Ddc()->item(row, 2)->text().toDouble();
            const bool inverted = Ddc()->item(row, 3)->text() == "On";
            const double tone = Tone(board, DdcTextCodes().at(source));
            const auto word = [rate](double mhz) {
                return static_cast<std::int32_t>(Corvane::FrequencyWord(mhz / rate));
            };
            const GuiTest::Baseband b = GuiTest::ReadBaseband(file, *packets.back(), Decimation);
            SCOPED_TRACE("source " + source + ", tone " + std::to_string(tone) +
                         " MHz, tune cell " + std::to_string(tune) + " MHz, spectrum inversion " +
                         (inverted ? "On" : "Off"));
            if (std::abs(tone - tune) >= rate / Decimation / 2) {
                EXPECT_LT(b.amplitude, 0.01) << "outside the channel's band";
                continue;
            }
            EXPECT_GT(b.amplitude, Gain / 2);
            const double offset = static_cast<double>(word(tone) - word(tune));
            EXPECT_NEAR(b.word, inverted ? -offset : offset, 200);
        }
    }

    // The rate, in MHz, of the board's last run: a rate asked while it ran is the next run's,
    // which the board's clock takes once it stops.
    double RunRate(int board)
    {
        return Engine().Provider(static_cast<unsigned>(board))->Run().inputs.ClockRate / 1e6;
    }

    // The samples of each channel of a duration-limited run.
    double LimitedSamples(int board) { return LimitedSeconds * RunRate(board) * 1e6 / Decimation; }

    // A run that stopped at its duration on each board: once, not before its time since its
    // trigger (`seconds`, as the paced data take it); each sending channel's samples in the file
    // span the duration on the board's clock, from its first sample to within one packet past
    // the duration's end, each sample once.
    void CheckLimitedStop(int board, const std::set<ChannelKey>& sending, double seconds)
    {
        EXPECT_EQ(GuiTest::Occurrences(Log(), Prefix(board) + "Stream Mode Stopped automatically"),
                  1)
            << Log();
        EXPECT_GE(seconds, 0.9 * LimitedSeconds);
        const double samples = LimitedSamples(board);
        const GuiTest::DdcFile file = GuiTest::ReadDdcFile(DataPath(board));
        std::map<int, std::pair<std::uint64_t, std::uint64_t>> span; // first, end
        std::map<int, double> got;
        for (const auto& p : file.packets) {
            const auto c = static_cast<int>(p.channel);
            if (!span.count(c))
                span[c].first = p.first;
            span[c].second = p.first + p.samples;
            got[c] += p.samples;
        }
        for (const auto& [b, c] : sending) {
            if (b != board)
                continue;
            const double held = static_cast<double>(span[c].second - span[c].first);
            EXPECT_GE(held, std::ceil(samples)) << "channel " << c;
            EXPECT_LT(held, samples + VitaSamples) << "channel " << c;
            EXPECT_EQ(got[c], held) << "channel " << c;
        }
    }

    // A raw run: its file holds the words of its duration at the board's rate and inputs, to the
    // packet that reached them, every packet whole and in order.
    void CheckRawStop(int board)
    {
        EXPECT_EQ(GuiTest::Occurrences(Log(), Prefix(board) + "Stream Mode Stopped automatically"),
                  1)
            << Log();
        const auto packets = TestSupport::FilePackets(DataPath(board));
        ASSERT_FALSE(packets.empty());
        for (std::size_t n = 0; n < packets.size(); ++n)
            ASSERT_EQ(Sim::CheckBoardPacket(packets[n]), "") << "packet " << n;
        const int inputs = std::popcount(Sim::BoardPacket::Decode(packets.front()).channels);
        const double limit = RawSeconds * RunRate(board) * 1e6 * inputs / 2;
        const double words = static_cast<double>(packets.size()) * RawPacketWords;
        EXPECT_GE(words, limit - 8);
        EXPECT_LT(words, limit + RawPacketWords + 8);
    }
};

const Action Actions[] = {
    {"DdcUpdate",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.Enter("DDCChanTuningFreqEditBx_2", "60.02");
         t.Click("DDCUpdateChanButton");
         EXPECT_EQ(t.Record(0, 1).Frequency, 60.02f);
     }},
    {"ToneUpdate",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Get<QTableWidget>("DDCTestSignalTable"), t.ToneRow(0), 0, "60.015");
         t.Click("DDCTestSignalUpdateButton");
         t.tones[0] = 60.015;
     }},
    // The tone cell alone reaches the generator.
    {"ToneCell",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Get<QTableWidget>("DDCTestSignalTable"), t.ToneRow(0), 0, "59.99");
         t.tones[0] = 59.99;
     }},
    {"Enable",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 5));
         t.Click("DdcChannelEnableButton");
         EXPECT_TRUE(t.Get<QAbstractButton>("DdcChannelEnableButton")->isEnabled());
     },
     1, 1},
    // A raw run's channel is off: its Disable button is grey.
    {"Disable",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         if (!t.Raw())
             t.Click("DdcChannelDisableButton");
     },
     1, 0},
    {"EnableThenDisable",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 5));
         t.Click("DdcChannelEnableButton");
         t.ClickRow(t.Row(0, 1));
         if (t.Get<QAbstractButton>("DdcChannelDisableButton")->isEnabled())
             t.Click("DdcChannelDisableButton");
     },
     2, 1},
    // Every channel of the board that sends: one line for them all.
    {"DisableEverySending",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 0));
         for (int c = 1; c < 4; ++c)
             t.Ddc()->selectionModel()->select(t.Ddc()->model()->index(t.Row(0, c), 0),
                                               QItemSelectionModel::Select);
         if (t.Get<QAbstractButton>("DdcChannelDisableButton")->isEnabled())
             t.Click("DdcChannelDisableButton");
     },
     1, 0},
    {"ChEnCellOff",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), t.Row(0, 1), 0, "Off");
     },
     1, 0},
    {"ChEnCellOn",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), t.Row(0, 5), 0, "On");
     },
     1, 1},
    {"TuneCellEnter",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), t.Row(0, 1), 2, "60.02");
         EXPECT_EQ(t.Record(0, 1).Frequency, 60.02f);
     }},
    {"TuneCellTab",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TabOutOfCell(t.Ddc(), t.Row(0, 2), 2, "60.0125");
         EXPECT_EQ(t.Record(0, 2).Frequency, 60.0125f);
     }},
    // A value typed into the side panel and left, without Update.
    {"SidePanelTune",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 3));
         t.Enter("DDCChanTuningFreqEditBx_2", "59.995");
         EXPECT_EQ(t.Record(0, 3).Frequency, 59.995f);
     }},
    // Channel 1 moved onto the ADC tone by its source and tune cells: its group takes the
    // source, and the group's other channels, tuned to the test tone, fall silent.
    {"SourceAndTuneCells",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), t.Row(0, 1), 1, "Adc[0]");
         t.TypeIntoCell(t.Ddc(), t.Row(0, 1), 2, std::to_string(t.TuneNear(0, 0, 0.0025)));
         EXPECT_EQ(t.Record(0, 1).Source, 0);
         EXPECT_EQ(t.Record(0, 2).Source, 0);
         EXPECT_EQ(t.Record(0, 5).Source, 0);
     },
     0, 0, 1, 1},
    // A source cell left with Tab: the group's four channels take ADC input 1, whose tone lies
    // within each one's band.
    {"SourceCellOfTheGroup",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TabOutOfCell(t.Ddc(), t.Row(0, 2), 1, "Adc[1]");
         for (int c = 0; c < 8; ++c)
             EXPECT_EQ(t.Record(0, c).Source, c < 4 ? 1 : 0) << c;
         EXPECT_TRUE(t.Logged(MidRunActions::Names({0, 1, 3}) +
                              " take source Adc[1] and spectrum inversion Off with DDC[0][2]: the "
                              "channels of one channelizer share one input"))
             << t.Log();
     },
     0, 0, 1, 1},
    {"InversionCell",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), t.Row(0, 3), 3, "On");
         for (int c = 0; c < 8; ++c)
             EXPECT_TRUE(t.Record(0, c).SpectrumInvert) << c;
         EXPECT_TRUE(t.Logged(MidRunActions::Names({0, 1, 2}) +
                              " take source Test and spectrum inversion On with DDC[0][3]"))
             << t.Log();
     },
     0, 0, 1, 1},
    // Row 5's inversion (On) pasted onto row 1's: the group inverts its spectrum.
    {"PastedInversion",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.SelectCell(t.Row(0, 5), 3);
         t.Press(QKeySequence::Copy);
         t.SelectCell(t.Row(0, 1), 3);
         t.Press(QKeySequence::Paste);
         for (int c = 0; c < 4; ++c)
             EXPECT_TRUE(t.Record(0, c).SpectrumInvert) << c;
     },
     0, 0, 1, 1},
    // The side panel's source, chosen for the channel it shows.
    {"SidePanelSource",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 0));
         t.Get<QComboBox>("DDCSourceSelectComboBox_2")->setCurrentIndex(1);
         for (int c = 0; c < 4; ++c)
             EXPECT_EQ(t.Record(0, c).Source, 1) << c;
     },
     0, 0, 1, 1},
    {"PastedTune",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.SelectCell(t.Row(0, 2), 2);
         t.Press(QKeySequence::Copy);
         t.SelectCell(t.Row(0, 1), 2);
         t.Press(QKeySequence::Paste);
         EXPECT_EQ(t.Record(0, 1).Frequency, t.Record(0, 2).Frequency);
     }},
    {"PastedChEn",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.SelectCell(t.Row(0, 0), 0);
         t.Press(QKeySequence::Copy);
         t.SelectCell(t.Row(0, 5), 0);
         t.Press(QKeySequence::Paste);
     },
     1, 0},
    // Row 5 (off, on the ADC tone) pasted whole onto row 1: a row that switches its channel off
    // is refused whole, one that does not is taken whole.
    {"PastedWholeRow",
     [](MidRunActions& t) {
         const Lumo::DdcChannelInfo before = t.Record(0, 1);
         t.ShowPage("DdcTab");
         t.SelectWholeRow(t.Row(0, 5));
         t.Press(QKeySequence::Copy);
         t.SelectWholeRow(t.Row(0, 1));
         t.Press(QKeySequence::Paste);
         const Lumo::DdcChannelInfo& after = t.Record(0, 1);
         const Lumo::DdcChannelInfo& row5 = t.Record(0, 5);
         const Lumo::DdcChannelInfo& expected = t.Raw() ? row5 : before;
         EXPECT_EQ(after.Source, expected.Source);
         EXPECT_EQ(after.Frequency, expected.Frequency);
         EXPECT_EQ(after.Enable, before.Enable);
     },
     1, 0, 0, 1},
    {"PastedFileOfAnotherDecimation",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.SelectCell(t.Row(0, 6), 4);
         t.Press(QKeySequence::Copy);
         t.SelectCell(t.Row(0, 1), 4);
         t.Press(QKeySequence::Paste);
         EXPECT_EQ(t.Record(0, 1).File, t.slowFilter);
     },
     1, 1},
    {"FilterFileChosen",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         GuiTest::FileDialogAnswer answer(t.by4Filter, [] {});
         t.Click("DDCChanConfigFileSelBtn");
         ASSERT_TRUE(TestSupport::PumpUntil([&] { return answer.Answered(); }));
         EXPECT_EQ(t.Record(0, 1).File, t.slowFilter);
     },
     1, 1},
    {"FilterOfTheSameDecimation",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.Type("DDCChanConfigFileEditBx_2", t.slow2Filter);
         t.Click("DDCUpdateChanButton");
         EXPECT_EQ(t.Record(0, 1).File, t.slow2Filter);
     }},
    {"FilterThatIsNotThere",
     [](MidRunActions& t) {
         const std::string missing = t.slowFilter + ".gone";
         t.ClickRow(t.Row(0, 1));
         t.Type("DDCChanConfigFileEditBx_2", missing);
         t.Click("DDCUpdateChanButton");
         EXPECT_EQ(t.Record(0, 1).File, t.slowFilter);
         EXPECT_TRUE(t.Logged("DDC[0][1]: filter file \"" + missing + "\", which cannot be read"))
             << t.Log();
         EXPECT_FALSE(t.Logged(missing + ": file not found")) << t.Log();
     },
     1, 1},
    // The group's cores take the inversion with the shown channel: said once, as the check box
    // gives it, since the Update changes nothing more.
    {"SpectrumInversionUpdate",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.Get<QCheckBox>("DDCSpecInvCheckBox_2")->click();
         t.Click("DDCUpdateChanButton");
         for (int c = 0; c < 4; ++c)
             EXPECT_TRUE(t.Record(0, c).SpectrumInvert) << c;
     },
     0, 0, 1, 1},
    {"FftUpdate",
     [](MidRunActions& t) {
         t.ShowPage("FftSetupTab");
         t.Window().FftSetupChannelTable()->selectRow(0);
         t.Click("FftSetupUpdateButton");
     }},
    {"PlotCombos",
     [](MidRunActions& t) {
         t.ShowPage("FftTab");
         t.Choose(t.PlotCombo(0), 2);
         t.Choose(t.PlotCombo(1), (t.PlotCombo(1)->currentIndex() + 1) % t.PlotCombo(1)->count());
     }},
    // The Setup page's frame-mode group is the next start's.
    {"FrameModeList",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.ShowPage("SetupTab");
         auto* modes = t.Get<QListWidget>("FrameModeListBox");
         modes->setCurrentRow(1 - modes->currentRow());
     }},
    {"SchedulerCombo",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.ShowPage("SetupTab");
         auto* scheduler = t.Get<QComboBox>("FrameModeSchedulerCombo");
         t.Choose(scheduler, 1 - scheduler->currentIndex());
     }},
    // A channel re-programmed by an Update after a frame mode was chosen keeps its run's framing.
    {"FrameModeThenUpdate",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.ShowPage("SetupTab");
         auto* modes = t.Get<QListWidget>("FrameModeListBox");
         modes->setCurrentRow(1 - modes->currentRow());
         t.ShowPage("DdcTab");
         t.Click("DDCUpdateChanButton");
     }},
    {"OutputFormatUpdate",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.Choose(t.Get<QComboBox>("DDCOutputDataFmtListBx"), 1); // raw data
         t.Click("DDCUpdateChanButton");
     }},
    // Logging switched off and saved: the run logs on and its stop closes its files.
    {"LogEnableUnticked",
     [](MidRunActions& t) {
         t.Get<QCheckBox>("LogEnableChk")->setChecked(false);
         t.ClickRow(t.Row(0, 1));
         t.Click("DDCUpdateChanButton");
     }},
    // The Setup page's and the Stream page's fields, saved by an Update: the next start's.
    {"SetupFieldsEdited",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.ShowPage("SetupTab");
         t.Enter("AdcSampleRateEdit", "1750");
         if (t.Get<QWidget>("PacketSizeEdit")->isEnabled())
             t.Enter("PacketSizeEdit", "2048");
         t.Enter("FrameModeSizeEdit", "500");
         t.Enter("SamplingDurationEdit", "0.5");
         t.Get<QCheckBox>("StreamLogForeverCheckBox")->click();
         t.Get<QCheckBox>("AutoStopCheckBox")->click();
         t.ShowPage("DdcTab");
         t.Click("DDCUpdateChanButton");
     }},
};

TEST_P(MidRunActions, EveryChannelSendsAsTheWindowShows)
{
    const Action& action = Actions[std::get<0>(GetParam())];
    const RunKind run = Boards().run;
    ASSERT_NO_FATAL_FAILURE(SetUpAndStart());
    // No action changes the channels that send while the run streams.
    const std::set<ChannelKey> sending = Enabled();
    if (run == RunKind::Unlimited) {
        ASSERT_TRUE(EachSent(sending, Sent(), 4)) << Log();
    }
    const auto atAction = Sent();
    const int refusedBefore = GuiTest::Occurrences(Log(), "stop the run first");
    const int sharedBefore = GuiTest::Occurrences(Log(), "share one input");

    ASSERT_NO_FATAL_FAILURE(action.take(*this));

    EXPECT_EQ(GuiTest::Occurrences(Log(), "stop the run first") - refusedBefore,
              Raw() ? action.refusedRaw : action.refusedDdc)
        << Log();
    EXPECT_EQ(GuiTest::Occurrences(Log(), "share one input") - sharedBefore,
              Raw() ? action.sharedRaw : action.sharedDdc)
        << Log();
    EXPECT_EQ(Enabled(), sending);
    const auto triggered = std::chrono::steady_clock::now();
    if (run != RunKind::Unlimited)
        for (int b = 0; b < BoardCount(); ++b)
            devices->Find<Sim::PacketizerModel>(static_cast<std::size_t>(b))
                ->ExternalTrigger(Sim::PacketizerModel::TriggerInput::FrontPanel);
    // An unlimited run: what was under way when the action was taken, then a stretch after it.
    // A triggered run sends nothing before its trigger: all it sends follows the action, and it
    // may have sent its whole duration by the time a loaded machine looks.
    if (run == RunKind::Unlimited) {
        ASSERT_TRUE(EachSent(sending, atAction, 2)) << Log();
    }
    const auto from = run == RunKind::Unlimited ? Sent() : atAction;
    if (sending.empty())
        TestSupport::PumpFor(std::chrono::milliseconds(300));
    ASSERT_TRUE(EachSent(sending, from, 4)) << Log();
    const auto to = Sent();
    for (int b = 0; b < BoardCount(); ++b) {
        // Each channel of a board at the board's one rate, the others silent.
        std::uint64_t most = 0;
        for (int c = 0; c < 8; ++c)
            most = std::max(most, to.at({b, c}) - from.at({b, c}));
        for (int c = 0; c < 8; ++c) {
            const std::uint64_t got = to.at({b, c}) - from.at({b, c});
            if (sending.count({b, c}))
                EXPECT_GE(3 * got, most) << "Module:" << b << " channel " << c;
            else
                EXPECT_EQ(got, 0u) << "Module:" << b << " channel " << c;
        }
    }
    CheckViews();
    CheckCellsAgainstCores(from, to);
    ShowPage("DdcTab");
    SaveShot(std::string("mid-run-") + action.name + "-" + Boards().name);
    if (run == RunKind::Unlimited) {
        // Every packet sent so far taken by the window, so the files must hold them.
        for (int b = 0; b < BoardCount(); ++b) {
            const std::uint64_t vita = Boards().framed[static_cast<std::size_t>(b)]
                                           ? FrameSize + VitaOverhead
                                           : D::DefaultPacketWords;
            std::uint64_t words = 0;
            for (int c = 0; c < 8; ++c)
                words += to.at({b, c}) * vita;
            auto& provider = *Engine().Provider(static_cast<unsigned>(b));
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount >= words; }))
                << "Module:" << b << " took " << provider.SampleWordCount << " of " << words
                << " words";
        }
        Click("StreamStopBtn");
    }
    // Each board's stop, and when it was seen.
    std::map<int, double> stopped;
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        for (int b = 0; b < BoardCount(); ++b)
            if (!stopped.count(b) && Logged(Prefix(b) + "Analog I/O Stopped"))
                stopped[b] =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - triggered)
                        .count();
        return Engine().State() == Corvane::AcquisitionState::Open &&
               static_cast<int>(stopped.size()) == BoardCount();
    })) << Log();
    for (int b = 0; b < BoardCount(); ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        CheckDescriptor(b);
        switch (run) {
        case RunKind::Unlimited:
            CheckDdcFile(b, sending, to);
            break;
        case RunKind::Limited:
            CheckDdcFile(b, sending, to, LimitedSamples(b));
            CheckLimitedStop(b, sending, stopped.at(b));
            break;
        case RunKind::Raw:
            CheckRawStop(b);
            break;
        }
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("no data"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, MidRunActions,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(Actions))),
                       ::testing::Range(0, static_cast<int>(std::size(BoardSetUps)))),
    [](const auto& info) {
        return std::string(Actions[std::get<0>(info.param)].name) + "_" +
               BoardSetUps[std::get<1>(info.param)].name;
    });

} // namespace

namespace {

// Boards that each stream one DDC channel into their files while the channel is retuned from
// the side panel again and again: no retune lets a board send another kind of packet, so each
// file holds that channel's packets alone, its samples in order, as its descriptor describes
// them, and its last packet carries the last tune.
class RepeatedRetunes : public GuiTest::WindowDriver, public ::testing::WithParamInterface<int>
{
protected:
    int Row(int board, int core) { return Engine().DdcChannels().IndexOnBoard(board, core); }
    std::uint64_t Sent(int board, int core)
    {
        return devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board))
            ->DdcPacketsSent(static_cast<unsigned>(core));
    }
};

TEST_P(RepeatedRetunes, FiftyUpdatesLeaveEachFileItsChannelsPacketsAlone)
{
    const int boards = GetParam();
    // Unlike boards: each its own sending channel and input tone.
    const int cores[] = {0, 5};
    const double inputs[] = {30.0, 20.0};
    const int updates = 50;
    const auto tune = [&](int b, int n) { return inputs[b] + 0.04 * (2.0 * n / updates - 1); };

    const std::string count = std::to_string(boards);
    AllTargetsTicked(boards);
    const std::string slow = scratch / "slow.ini";
    std::ofstream(slow) << "DecimationFactor=" << Decimation << "\n";
    Make(boards == 1 ? "sorva" : "sorva:" + count);
    window->show();
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(true);
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    OpenBoards();
    auto* table = window->DdcChannelTable();
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("DdcTab"));
    for (int b = 0; b < boards; ++b) {
        devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(b))
            ->SetSignal(0, {{inputs[b] * 1e6, Gain}});
        for (int c = 0; c < 8; ++c)
            ASSERT_NO_FATAL_FAILURE(
                TypeIntoCell(table, Row(b, c), 0, c == cores[b] ? "On" : "Off"));
        ASSERT_NO_FATAL_FAILURE(TypeIntoCell(table, Row(b, cores[b]), 1, "Adc[0]"));
        ASSERT_NO_FATAL_FAILURE(TypeIntoCell(table, Row(b, cores[b]), 4, slow));
    }
    auto& ddc = Engine().DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i)
        ASSERT_EQ(ddc.Channel(i).DdcInfo().Enable,
                  i == Row(0, cores[0]) || (boards > 1 && i == Row(1, cores[1])))
            << "row " << i;
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Streaming;
    })) << Log();
    const auto sentOnEach = [&](std::uint64_t more, const std::vector<std::uint64_t>& from) {
        return TestSupport::PumpUntil([&] {
            for (int b = 0; b < boards; ++b)
                if (Sent(b, cores[b]) < from[static_cast<std::size_t>(b)] + more)
                    return false;
            return true;
        });
    };
    ASSERT_TRUE(sentOnEach(2, std::vector<std::uint64_t>(static_cast<std::size_t>(boards), 0)))
        << Log();

    // Each Update a new tune of each board's channel, the stream going on between them.
    for (int n = 0; n < updates; ++n) {
        // A packet counted after an Update's commit carries its tune.
        std::vector<std::uint64_t> updated(static_cast<std::size_t>(boards));
        for (int b = 0; b < boards; ++b) {
            const int row = Row(b, cores[b]);
            table->setCurrentCell(row, 0);
            table->clearSelection();
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select);
            Enter("DDCChanTuningFreqEditBx_2", std::to_string(tune(b, n)));
            Click("DDCUpdateChanButton");
            ASSERT_NEAR(ddc.Channel(row).DdcInfo().Frequency, tune(b, n), 1e-4) << n;
            updated[static_cast<std::size_t>(b)] = Sent(b, cores[b]);
        }
        ASSERT_TRUE(sentOnEach(1, updated)) << "after Update " << n << "\n" << Log();
    }
    // Every packet sent so far in the files.
    for (int b = 0; b < boards; ++b) {
        const std::uint64_t words = Sent(b, cores[b]) * D::DefaultPacketWords;
        auto& provider = *Engine().Provider(static_cast<unsigned>(b));
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount >= words; }))
            << "Module:" << b << " took " << provider.SampleWordCount << " of " << words;
    }
    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Open;
    })) << Log();

    for (int b = 0; b < boards; ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        const std::string stem = scratch / ("Data" + std::to_string(b));
        std::string problem;
        const auto packets = TestSupport::FilePackets(stem + ".bin", &problem);
        ASSERT_EQ(problem, "");
        ASSERT_GE(packets.size(), static_cast<std::size_t>(updates));
        std::size_t others = 0;
        for (const auto& packet : packets)
            others +=
                packet.size() - Corvane::OvraHeaderLayout::HeaderWords != D::DefaultPacketWords;
        ASSERT_EQ(others, 0u) << "of " << packets.size() << " packets";
        const std::string descriptor = TestSupport::FileText(stem + ".tvx");
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, stem + ".bin"), "") << descriptor;

        const GuiTest::DdcFile file = GuiTest::ReadDdcFile(stem + ".bin");
        ASSERT_EQ(file.packets.size(), packets.size());
        for (std::size_t k = 0; k < file.packets.size(); ++k) {
            ASSERT_EQ(file.packets[k].channel, static_cast<unsigned>(cores[b])) << "packet " << k;
            if (k > 0) {
                ASSERT_EQ(file.packets[k].first,
                          file.packets[k - 1].first + file.packets[k - 1].samples)
                    << "packet " << k;
            }
        }
        const double rate = Engine().BoardSampleRate(b);
        const auto word = [rate](double mhz) {
            return static_cast<std::int32_t>(Corvane::FrequencyWord(mhz / rate));
        };
        const GuiTest::Baseband last = GuiTest::ReadBaseband(file, file.packets.back(), Decimation);
        EXPECT_GT(last.amplitude, Gain / 2);
        EXPECT_NEAR(last.word, static_cast<double>(word(inputs[b]) - word(tune(b, updates - 1))),
                    200);
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Boards, RepeatedRetunes, ::testing::Values(1, 2), [](const auto& info) {
    return std::string(info.param == 1 ? "OneBoard" : "TwoBoards");
});

} // namespace

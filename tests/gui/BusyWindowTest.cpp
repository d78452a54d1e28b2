// A window kept busy while its boards stream: its thread held for seconds, blocked outright or by
// an arrow key held on the DDC table as the key's repeats keep it, takes the boards' packets and
// the status ticks of the whole spell late and together. With the program's own give-up bounds
// every board runs its duration: none is said to have stopped sending, and each file is whole
// and spans the duration on its board's clock.
#include "dsp/DspLayout.h"
#include "engine/GiveUpBounds.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/WindowDriver.h"

#include <QCheckBox>
#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Corvane::DspLayout;
using D = DspLayout::Ddc;
using GuiTest::Occurrences;

constexpr std::uint32_t VitaSamples =
    D::DefaultPacketWords - D::VitaHeaderWords - D::VitaTrailerWords;

enum class Busy { Blocked, ArrowKeyHeld };

struct Case
{
    const char* name;
    const char* kinds;
    // Each board's decimation: board b sends the channelizer group of channels 0-3 (b even) or
    // 4-7 (b odd) at it.
    std::vector<int> decimations;
    double seconds; // the run's duration
    Busy busy;
    // How long the window is held, from the boards' first data on: longer than the no-data
    // watch's floor, within the duration.
    std::chrono::seconds held;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case Cases[] = {
    {"BlockedTwoUnlike",
     "sorva+fft2,sorva+pll0",
     {16384, 8192},
     15.0,
     Busy::Blocked,
     std::chrono::seconds(7)},
    {"ArrowKeyHeldFourBoards",
     "sorva:2,sorva+pll0,sorva+fft2",
     {16384, 8192, 16384, 8192},
     12.0,
     Busy::ArrowKeyHeld,
     std::chrono::seconds(10)},
};

class BusyWindow : public GuiTest::WindowDriver, public ::testing::WithParamInterface<Case>
{
protected:
    int Boards() const { return static_cast<int>(GetParam().decimations.size()); }
    std::string Prefix(int board) const { return "[" + std::to_string(board) + "]-> "; }
    static int FirstChannel(int board) { return board % 2 == 0 ? 0 : 4; }
    int Decimation(int board) const
    {
        return GetParam().decimations[static_cast<std::size_t>(board)];
    }

    // Down through every DDC row and up again, one key at a time as a held key repeats, without
    // a turn of the event loop between them, until `held` has passed.
    void HoldArrowKey(std::chrono::seconds held)
    {
        ShowPage("DdcTab");
        QTableWidget* table = Ddc();
        SelectCell(0, 2);
        QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
        const auto until = std::chrono::steady_clock::now() + held;
        for (int key = 0; std::chrono::steady_clock::now() < until; ++key) {
            const bool down = key / (table->rowCount() - 1) % 2 == 0;
            QTest::keyClick(table, down ? Qt::Key_Down : Qt::Key_Up);
        }
    }
};

TEST_P(BusyWindow, EveryBoardRunsItsDuration)
{
    const Case& c = GetParam();
    const Corvane::ScopedGiveUpBounds programs{Corvane::GiveUpBounds{}};
    AllTargetsTicked(Boards());
    Make(c.kinds);
    window->show();
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(false);
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(true);
    Type("SamplingDurationEdit", std::to_string(c.seconds));
    OpenBoards();
    auto& ddc = Engine().DdcChannels();
    for (int b = 0; b < Boards(); ++b) {
        const int decimation = Decimation(b);
        const std::string filter = scratch / ("by" + std::to_string(decimation) + ".ini");
        std::ofstream(filter) << "DecimationFactor=" << decimation << "\n";
        for (int k = 0; k < 8; ++k) {
            auto& record = ddc.Channel(ddc.IndexOnBoard(b, k)).DdcInfo();
            record.File = filter;
            record.Enable = k / 4 == FirstChannel(b) / 4;
        }
    }
    window->LoadGuiSettings();
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        for (int b = 0; b < Boards(); ++b)
            if (Engine().Provider(static_cast<unsigned>(b))->SampleWordCount == 0)
                return false;
        return true;
    })) << Log();

    const auto busy = std::chrono::steady_clock::now();
    if (c.busy == Busy::Blocked)
        std::this_thread::sleep_for(c.held);
    else
        HoldArrowKey(c.held);
    const double heldSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - busy).count();

    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Occurrences(Log(), "Analog I/O Stopped") == Boards();
    })) << Log();
    EXPECT_FALSE(Logged("stopped sending")) << Log();
    EXPECT_FALSE(Logged("its stream stops")) << Log();
    for (int b = 0; b < Boards(); ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        EXPECT_EQ(Occurrences(Log(), Prefix(b) + "Stream Mode Stopped automatically"), 1) << Log();
        const double samples = c.seconds * Engine().BoardSampleRate(b) * 1e6 / Decimation(b);
        const GuiTest::DdcFile file =
            GuiTest::ReadDdcFile(scratch / ("Data" + std::to_string(b) + ".bin"));
        std::map<unsigned, std::pair<std::uint64_t, std::uint64_t>> span; // first, end
        std::map<unsigned, std::uint64_t> got;
        for (const auto& p : file.packets) {
            if (!span.count(p.channel))
                span[p.channel].first = p.first;
            EXPECT_EQ(p.first, span[p.channel].first + got[p.channel])
                << "channel " << p.channel << ": each sample once, in order";
            span[p.channel].second = p.first + p.samples;
            got[p.channel] += p.samples;
        }
        ASSERT_EQ(span.size(), 4u);
        for (const auto& [channel, range] : span) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            EXPECT_EQ(static_cast<int>(channel) / 4, FirstChannel(b) / 4);
            const double kept = static_cast<double>(range.second - range.first);
            EXPECT_GE(kept, std::ceil(samples));
            EXPECT_LT(kept, samples + VitaSamples);
        }
        std::printf("%s, window held %.1f s: Module:%d kept %.3f s of its %.0f s, %llu samples "
                    "a channel of %.0f\n",
                    c.name, heldSeconds, b,
                    static_cast<double>(got.begin()->second) / samples * c.seconds, c.seconds,
                    static_cast<unsigned long long>(got.begin()->second), samples);
    }
    Click("CloseBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Closed; }));
}

INSTANTIATE_TEST_SUITE_P(Spells, BusyWindow, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// A Frames Per Second outside what an FFT core makes of its input gives way to the rate that runs,
// with one line; the core's frame decimation runs it and the channel's row shows it, while the
// field and the record keep what was typed. Each channel is judged at its own board's input: two
// boards, one FFT on an ADC input, the other on a DDC channel that decimates by 65535.
#include "dsp/DspLayout.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Corvane::DspLayout;
using S = DspLayout::Spectral;
using FramesPerSecond = GuiTest::WindowDriver;

TEST_F(FramesPerSecond, ARateTheCoreDoesNotMakeGivesWayToTheRateThatRuns)
{
    const std::string slowest = scratch / "by65535.ini";
    std::ofstream(slowest) << "DecimationFactor=65535\n";
    const std::string by64 = scratch / "by64.ini";
    std::ofstream(by64) << "DecimationFactor=64\n";
    AllTargetsTicked(2);
    Make("sorva:2");
    window->show();
    OpenBoards();
    auto& engine = Engine();
    auto& ddc = engine.DdcChannels();
    auto& fft = engine.FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    // Board 1's FFT on its DDC channel 0, which decimates by 64 first.
    ddc.Channel(ddc.IndexOnBoard(1, 0)).DdcInfo().File = by64;
    auto* fps = Get<QLineEdit>("FftSetupFramePerSecondEdit");
    auto* source = Get<QComboBox>("FftSetupInputSourceCombo");
    const auto show = [&](int row, int input) {
        window->FftSetupChannelTable()->setCurrentCell(row, 0);
        source->setCurrentIndex(input == 0 ? 1 : 0);
        source->setCurrentIndex(input);
    };
    // Board 0's FFT on ADC input 0, which it takes at 225 MHz.
    show(0, ddc.CountOnBoard(0));
    show(1, 0);
    const auto frameDecimation = [&](int board) {
        auto& spectral =
            engine.Provider(static_cast<unsigned>(board))->SorvaModule().DspModuleSet().spectral;
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
        return S::FrameDecimationField.Get(
            devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board))
                ->Committed(DspLayout::SpectralFamily, 0, 0, S::FrameDecimation));
    };
    struct Case
    {
        int row;            // the FFT channel, of board `row`
        const char* typed;  // into the field; nullptr: board 1's DDC channel takes `filter`
        const char* filter; // nullptr: none
        const char* line;   // nullptr: none
        const char* runs;   // shown by the channel's row
        std::uint32_t frameDecimation;
    };
    const Case cases[] = {
        {0, "0.001", nullptr,
         "FFT [0][0]-FftChannel.Fps 0.001 is out of range: the core makes 0.104775 to 6866.46 "
         "frames a second of its input at 225 MHz; using 0.104775",
         "0.104775", 0xfffe},
        // Within the range the rate that runs is every frame over a whole number: 10 is not one,
        // the rate it gives way to is.
        {0, "10", nullptr,
         "FFT [0][0]-FftChannel.Fps 10 is not a rate the core makes: it makes 6866.46 divided by "
         "a whole number (1 to 65535) frames a second of its input at 225 MHz; using 9.99484",
         "9.99484", 686},
        {0, "9.99484", nullptr, nullptr, "9.99484", 686},
        // The nearer of the rates on either side: every second frame, not every one.
        {0, "5000", nullptr,
         "FFT [0][0]-FftChannel.Fps 5000 is not a rate the core makes: it makes 6866.46 divided "
         "by a whole number (1 to 65535) frames a second of its input at 225 MHz; using 3433.23",
         "3433.23", 1},
        {0, "1e9", nullptr,
         "FFT [0][0]-FftChannel.Fps 1e+09 is out of range: the core makes 0.104775 to 6866.46 "
         "frames a second of its input at 225 MHz; using 6866.46",
         "6866.46", 0},
        // The board's channel at 28.125 MHz makes 9.98031 a second, which is taken as typed, and
        // 9.98031 for 10; at 27.466 kHz it makes 0.838 at most.
        {1, "9.98031", nullptr, nullptr, "9.98031", 85},
        {1, "10", nullptr,
         "FFT [1][0]-FftChannel.Fps 10 is not a rate the core makes: it makes 858.307 divided by "
         "a whole number (1 to 65535) frames a second of its input at 28.125 MHz; using 9.98031",
         "9.98031", 85},
        {1, nullptr, "65535",
         "FFT [1][0]-FftChannel.Fps 10 is out of range: the core makes 1.27902e-05 to "
         "0.838203 frames a second of its input at 0.02746624 MHz; using 0.838203",
         "0.838203", 0},
        {1, "0.01", nullptr,
         "FFT [1][0]-FftChannel.Fps 0.01 is not a rate the core makes: it makes 0.838203 divided "
         "by a whole number (1 to 65535) frames a second of its input at 0.02746624 MHz; using "
         "0.00997861",
         "0.00997861", 83},
    };
    const char* typed[2] = {"10", "10"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : c.filter);
        if (c.typed)
            typed[c.row] = c.typed;
        const float other = fft.Channel(1 - c.row).Settings().Fps;
        // Each row keeps the source shown above.
        window->FftSetupChannelTable()->setCurrentCell(c.row, 0);
        const auto before = Log();
        if (c.typed) {
            ShowPage("FftSetupTab");
            Enter("FftSetupFramePerSecondEdit", c.typed);
        } else {
            // Board 1's DDC channel 0 takes the filter through the DDC page's Update.
            ShowPage("DdcTab");
            const int row = ddc.IndexOnBoard(1, 0);
            Ddc()->setCurrentCell(row, 0);
            Ddc()->clearSelection();
            Ddc()->selectionModel()->select(Ddc()->model()->index(row, 0),
                                            QItemSelectionModel::Select);
            Type("DDCChanConfigFileEditBx_2", slowest);
            Click("DDCUpdateChanButton");
        }
        const std::string said = Log().substr(before.size());
        EXPECT_EQ(GuiTest::Occurrences(said, "FftChannel.Fps"), c.line ? 1 : 0) << said;
        if (c.line) {
            EXPECT_NE(said.find(c.line), std::string::npos) << said;
        }
        EXPECT_EQ(fft.Channel(c.row).Settings().Fps, std::stof(typed[c.row]));
        EXPECT_EQ(fps->text().toFloat(), std::stof(typed[c.row]));
        EXPECT_EQ(fft.Channel(c.row).FpsInUse(), std::stof(c.runs));
        const QTableWidgetItem* cell = window->FftSetupChannelTable()->item(c.row, 6);
        ASSERT_NE(cell, nullptr);
        EXPECT_NEAR(cell->text().toFloat(), std::stof(c.runs), 0.006);
        EXPECT_EQ(frameDecimation(c.row), c.frameDecimation);
        // The other board's channel keeps its own.
        EXPECT_EQ(fft.Channel(1 - c.row).Settings().Fps, other);
    }
    // A start judges each channel at its own board's input again, from what was typed: both run
    // as they are shown, without another line.
    const auto before = Log();
    Click("StreamStartBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Mode started"));
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Analog I/O Stopped"));
    EXPECT_EQ(GuiTest::Occurrences(Log().substr(before.size()), "FftChannel.Fps"), 0) << Log();
    EXPECT_EQ(frameDecimation(0), 0u);
    EXPECT_EQ(frameDecimation(1), 83u);
    window.reset();
}

// Both FFT rows of a board fed by its DDC[0], 381.47 frames a second typed into each: the channel
// decimating by 16 then by 64, the row not shown runs the rate its new feed makes of 381.47 and
// shows it, as the shown one does, while both records and "Settings.ini" keep 381.47. Each core's
// multi-buffer window and delay are those of the rate it runs, on its new feed.
TEST_F(FramesPerSecond, EveryRowShowsTheRateItsFeedRunsAndKeepsTheRateTyped)
{
    const std::string by16 = scratch / "by16.ini";
    std::ofstream(by16) << "DecimationFactor=16\n";
    const std::string by64 = scratch / "by64.ini";
    std::ofstream(by64) << "DecimationFactor=64\n";
    Make("sorva+fft2");
    window->show();
    OpenBoards();
    auto& engine = Engine();
    auto& fft = engine.FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    const auto filter = [&](const std::string& file) {
        ClickRow(0);
        Type("DDCChanConfigFileEditBx_2", file);
        Click("DDCUpdateChanButton");
    };
    filter(by16);
    auto* source = Get<QComboBox>("FftSetupInputSourceCombo");
    for (const int row : {0, 1}) {
        window->FftSetupChannelTable()->setCurrentCell(row, 0);
        source->setCurrentIndex(1);
        source->setCurrentIndex(0); // DDC[0]
        ShowPage("FftSetupTab");
        Enter("FftSetupFramePerSecondEdit", "381.47");
    }
    auto& spectral = engine.Provider(0)->SorvaModule().DspModuleSet().spectral;
    const auto committed = [&](int core, std::uint32_t index) {
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
        return devices->Find<Sim::DspFirmwareModel>(0)->Committed(
            DspLayout::SpectralFamily, static_cast<unsigned>(core), 0, index);
    };
    const auto frameDecimation = [&](int core) {
        return S::FrameDecimationField.Get(committed(core, S::FrameDecimation));
    };
    // 1800 MHz by 16 makes 3433.23 frames a second, of which every 9th is 381.47; by 64, 858.307,
    // of which every 2nd, 429.153, is nearest. A window spans two frame periods of the input, in
    // float: 589823 samples at 112.5 MHz, 131072 at 28.125 MHz (147456 would be 381.47's).
    struct Feed
    {
        const std::string& file;
        std::uint32_t frameDecimation;
        float runs;
        std::uint32_t window;
    };
    for (const Feed& feed : {Feed{by16, 8, 381.47f, 589823}, Feed{by64, 1, 429.153f, 131072}}) {
        SCOPED_TRACE(feed.file);
        filter(feed.file);
        for (const int row : {0, 1}) {
            SCOPED_TRACE(row);
            EXPECT_EQ(frameDecimation(row), feed.frameDecimation);
            EXPECT_EQ(committed(row, S::WindowSize), feed.window);
            EXPECT_EQ(committed(row, S::Delay), feed.window / 2);
            const QTableWidgetItem* cell = window->FftSetupChannelTable()->item(row, 6);
            ASSERT_NE(cell, nullptr);
            EXPECT_NEAR(cell->text().toFloat(), feed.runs, 0.006);
            EXPECT_EQ(fft.Channel(row).Settings().Fps, 381.47f);
        }
        // The field of the row shown keeps what was typed.
        EXPECT_EQ(Get<QLineEdit>("FftSetupFramePerSecondEdit")->text().toFloat(), 381.47f);
    }
    ShowPage("FftSetupTab");
    SaveShot("FftRowsRunTheirFeedsRates");
    window.reset();
    const std::string settings = TestSupport::FileText(scratch / "config/lumo/Settings.ini");
    for (const char* key : {"\nFFT [0][0]-FftChannel.Fps=", "\nFFT [0][1]-FftChannel.Fps="}) {
        const auto at = settings.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_EQ(std::stof(settings.substr(at + std::string(key).size())), 381.47f) << key;
    }
}

// A Setup change between runs reaches every FFT row it concerns at once: each row shows the rate
// the next start runs, with what was asked in its tip. Three FFT rows at 7 frames a second on DDC
// channels decimating by 64: two on Module:0, whose frame mode changes, one on Module:1, whose
// clock makes another rate than the one asked.
TEST_F(FramesPerSecond, ASetupChangeShowsAtOnceTheRateTheNextStartRuns)
{
    AllTargetsTicked(2);
    Make("sorva+fft2,sorva+pll0");
    window->show();
    OpenBoards();
    auto& fft = Engine().FftChannels();
    ASSERT_EQ(fft.Count(), 3);
    auto& ddc = Engine().DdcChannels();
    for (const int board : {0, 1})
        ddc.Channel(ddc.IndexOnBoard(board, 0)).DdcInfo().File =
            std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
    ShowPage("FftSetupTab");
    for (int row = 0; row < fft.Count(); ++row) {
        window->FftSetupChannelTable()->setCurrentCell(row, 0);
        Enter("FftSetupFramePerSecondEdit", "7");
    }
    const auto frameMode = [&](int mode) {
        ClickRow(0); // Module:0's DDC[0]: the group shows its board's frame mode
        ShowPage("SetupTab");
        Enter("FrameModeSizeEdit", "4096");
        Get<QListWidget>("FrameModeListBox")->setCurrentRow(mode);
    };
    struct Step
    {
        const char* change;
        std::function<void()> make;
        std::vector<std::string> rows; // the Frames/sec cells
    };
    const std::vector<Step> steps = {
        {"none: 858.307 frames a second of 28.125 MHz, 858.339 at 1800.07 MHz",
         [] {},
         {"6.9781", "6.9781", "6.97836"}},
        // Frames of 4096 samples: 6866.46 a second.
        {"Module:0 framed", [&] { frameMode(1); }, {"6.99944", "6.99944", "6.97836"}},
        // 5722.05 frames a second; unframed 703.335 of 1475 MHz.
        {"ADC Freq 1500",
         [&] { Enter("AdcSampleRateEdit", "1500"); },
         {"7.00373", "7.00373", "7.03335"}},
        // 715.256 frames a second.
        {"Module:0 unframed", [&] { frameMode(0); }, {"7.01231", "7.01231", "7.03335"}},
    };
    const auto cells = [&] {
        std::vector<std::string> texts;
        for (int row = 0; row < fft.Count(); ++row) {
            const QTableWidgetItem* cell = window->FftSetupChannelTable()->item(row, 6);
            texts.push_back(cell ? cell->text().toStdString() : "<none>");
            EXPECT_EQ(cell ? cell->toolTip().toStdString() : "", "asked 7.00") << row;
        }
        return texts;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(cells(), step.rows);
    }
    // The start runs what the rows show, and says nothing more of it.
    const auto before = Log();
    Click("StreamStartBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Mode started"));
    EXPECT_EQ(cells(), steps.back().rows);
    for (int row = 0; row < fft.Count(); ++row)
        EXPECT_EQ(fft.Channel(row).FpsInUse(), std::stof(steps.back().rows[row])) << row;
    EXPECT_EQ(GuiTest::Occurrences(Log().substr(before.size()), "FftChannel.Fps"), 0) << Log();
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Analog I/O Stopped"));
    // A rate asked while the boards are closed shows once they open, whichever row is current.
    window->FftSetupChannelTable()->setCurrentCell(0, 0);
    CloseBoards();
    Enter("AdcSampleRateEdit", "1800");
    OpenBoards();
    EXPECT_EQ(cells(), steps.front().rows);
    ShowPage("FftSetupTab");
    SaveShot("FftRowsFollowTheSetup");
}

// The DDC page's Output Data Format chosen between runs reaches every FFT row its DDC channels
// feed at once: each row shows the rate the next start runs of what its source then feeds it (the
// DDC channel's decimated output, or, bypassed, its input at the input's rate), with the rate
// asked, or why it sends nothing, in its tip; the start runs it and says nothing more of it. One
// chosen while a run streams leaves the rows showing the run's until its end. Two unlike boards,
// each FFT on its DDC[0]: Module:0's decimating by 64 at 1800 MHz, Module:1's by 16 at the
// 1800.07 MHz its clock makes.
TEST_F(FramesPerSecond, AnOutputFormatChosenBetweenRunsShowsAtOnceTheRateTheNextStartRuns)
{
    const std::string by16 = scratch / "by16.ini";
    std::ofstream(by16) << "DecimationFactor=16\n";
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    window->show();
    OpenBoards();
    auto& engine = Engine();
    auto& fft = engine.FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    auto& ddc = engine.DdcChannels();
    ShowPage("DdcTab");
    TypeIntoCell(Ddc(), ddc.IndexOnBoard(0, 0), 4,
                 std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini");
    TypeIntoCell(Ddc(), ddc.IndexOnBoard(1, 0), 4, by16);
    auto* format = Get<QComboBox>("DDCOutputDataFmtListBx");
    // The other of the two picked with the arrow keys, on the DDC page.
    const auto choose = [&](int index) {
        ClickRow(ddc.IndexOnBoard(0, 0));
        format->setFocus();
        QTest::keyClick(format, index == 1 ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(format->currentIndex(), index);
    };
    struct Row
    {
        std::string cell;
        std::string tip;
        bool operator==(const Row&) const = default;
    };
    const auto rows = [&] {
        std::vector<Row> shown;
        for (int row = 0; row < fft.Count(); ++row) {
            const QTableWidgetItem* cell = window->FftSetupChannelTable()->item(row, 6);
            shown.push_back(cell ? Row{cell->text().toStdString(), cell->toolTip().toStdString()}
                                 : Row{"<none>", ""});
        }
        return shown;
    };
    const auto asked = [](const char* runs) { return Row{runs, "asked 10.00"}; };
    const auto none = [](const char* mhz) {
        return Row{"10.00", std::string("sends no spectra: its source DDC[0], bypassed, runs at ") +
                                mhz +
                                " MHz, faster than the FFT takes; choose the Output Data Format "
                                "\"DDC Data\" or a lower SampleRate"};
    };
    struct Step
    {
        const char* adc; // nullptr: as it is
        int format;      // 0 "DDC Data", 1 "Raw Data"
        std::vector<Row> rows;
    };
    // Raw, each board's ADC input: 225 MHz makes 6866.46 frames a second, of which 9.99484 is
    // nearest 10; DDC Data, 28.125 MHz, 858.307. At 1500 MHz (Module:1's clock 1475 MHz) 187.5
    // and 23.4375 MHz; at 3600 MHz (2950) the ADC input is faster than the FFT takes.
    const std::vector<Step> steps = {
        {nullptr, 1, {asked("9.99484"), asked("9.99521")}},
        {nullptr, 0, {asked("9.98031"), asked("10.0098")}},
        {nullptr, 1, {asked("9.99484"), asked("9.99521")}},
        {nullptr, 0, {asked("9.98031"), asked("10.0098")}},
        {"1500", 1, {asked("10.0036"), asked("9.9941")}},
        {nullptr, 0, {asked("9.93411"), asked("10.0119")}},
        {nullptr, 1, {asked("10.0036"), asked("9.9941")}},
        {nullptr, 0, {asked("9.93411"), asked("10.0119")}},
        {"3600", 1, {none("3600"), none("2950")}},
        {nullptr, 0, {asked("9.98031"), asked("9.9941")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.adc ? step.adc : "") +
                     (step.format ? " Raw Data" : " DDC Data"));
        if (step.adc) {
            ShowPage("SetupTab");
            Enter("AdcSampleRateEdit", step.adc);
        }
        choose(step.format);
        EXPECT_EQ(rows(), step.rows);
        // The start runs what the rows show: a channel without input says so as its tip does.
        const std::size_t before = Log().size();
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Log().find("[1]-> Stream Mode started", before) != std::string::npos; }));
        const std::string said = Log().substr(before);
        EXPECT_EQ(rows(), step.rows);
        for (int row = 0; row < fft.Count(); ++row) {
            const Row& shown = step.rows[static_cast<std::size_t>(row)];
            EXPECT_EQ(fft.Channel(row).FpsInUse(), std::stof(shown.cell)) << row;
            EXPECT_EQ(GuiTest::Occurrences(said, fft.Channel(row).Name() + " sends no spectra"),
                      shown.tip.rfind("sends", 0) == 0 ? 1 : 0)
                << said;
        }
        EXPECT_EQ(GuiTest::Occurrences(said, "FftChannel.Fps"), 0) << said;
        // Chosen while the run streams: the next start's; the rows show the run's until it ends.
        if (&step == &steps.back()) {
            ShowPage("DdcTab");
            choose(1);
            EXPECT_EQ(rows(), step.rows);
        }
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return engine.State() == Corvane::AcquisitionState::Open; }));
    }
    EXPECT_EQ(rows(), steps[steps.size() - 2].rows);
    ShowPage("DdcTab");
    SaveShot("OutputFormatRawData");
    ShowPage("FftSetupTab");
    window->FftSetupChannelTable()->scrollToItem(window->FftSetupChannelTable()->item(0, 6));
    SaveShot("FftRowsFollowTheOutputFormat");
    window.reset();
}

// A source chosen for an FFT channel, on either page, sizes its multi-buffer for the frame rate
// its core makes of the new input, not the rate it made of the last, and its core runs the frame
// decimation of that rate. Fps 5000: on Adc[0] (225 MHz) every second frame, 3433.23 a second; on
// DDC[0] decimating by 64 every frame, 858.307; on DDC[7] decimating by 12 (150 MHz) every frame,
// 4577.64. The window spans two frame periods of the input, in float: 65535 samples of either
// DDC output, where 3433.23 would give DDC[0]'s the shortest the core takes, 8192. Between
// Adc[0] and DDC[7] both rates are too fast for the buffers' delay to hold the module's commit.
TEST_F(FramesPerSecond, ASourceChosenSizesTheBuffersForTheRateItsCoreMakes)
{
    Make("sorva");
    window->show();
    OpenBoards();
    auto& engine = Engine();
    auto& ddc = engine.DdcChannels();
    ShowPage("DdcTab");
    TypeIntoCell(Ddc(), 0, 4,
                 std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini");
    const std::string by12 = scratch / "by12.ini";
    std::ofstream(by12) << "DecimationFactor=12\n";
    TypeIntoCell(Ddc(), 7, 4, by12);
    const int adc0 = ddc.CountOnBoard(0);
    ShowPage("FftSetupTab");
    Get<QComboBox>("FftSetupInputSourceCombo")->setCurrentIndex(adc0);
    Enter("FftSetupFramePerSecondEdit", "5000");
    auto& spectral = engine.Provider(0)->SorvaModule().DspModuleSet().spectral;
    const auto committed = [&](std::uint32_t index) {
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
        return devices->Find<Sim::DspFirmwareModel>(0)->Committed(DspLayout::SpectralFamily, 0, 0,
                                                                  index);
    };
    // The source picked with the keys: DDC[0], the first, with Home; the others with the arrow
    // keys, from DDC[0] past DDC[1] ... DDC[6], which feed it nothing without a filter.
    const auto choose = [&](QComboBox* combo, int source) {
        ASSERT_NE(combo, nullptr);
        combo->setFocus();
        if (source == 0)
            QTest::keyClick(combo, Qt::Key_Home);
        while (combo->currentIndex() != source)
            QTest::keyClick(combo, combo->currentIndex() > source ? Qt::Key_Up : Qt::Key_Down);
    };
    const auto setupCombo = [&] {
        ShowPage("FftSetupTab");
        return Get<QComboBox>("FftSetupInputSourceCombo");
    };
    const auto plotCombo = [&] {
        ShowPage("FftTab");
        return qobject_cast<QComboBox*>(Get<QTableWidget>("FftPlotTableWidget")->cellWidget(0, 0));
    };
    struct Case
    {
        const char* door;
        std::function<QComboBox*()> combo;
        int source;
        float runs;
        std::uint32_t window;
        std::uint32_t frameDecimation;
    };
    const Case cases[] = {
        {"setup DDC[7]", setupCombo, 7, 4577.64f, 65535, 0},
        {"setup Adc[0]", setupCombo, adc0, 3433.23f, 1048575, 1},
        {"setup DDC[0]", setupCombo, 0, 858.307f, 65535, 0},
        {"setup Adc[0]", setupCombo, adc0, 3433.23f, 1048575, 1},
        {"plot DDC[7]", plotCombo, 7, 4577.64f, 65535, 0},
        {"plot Adc[0]", plotCombo, adc0, 3433.23f, 1048575, 1},
        {"plot DDC[0]", plotCombo, 0, 858.307f, 65535, 0},
        {"plot Adc[0]", plotCombo, adc0, 3433.23f, 1048575, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.door);
        choose(c.combo(), c.source);
        auto& channel = engine.FftChannels().Channel(0);
        EXPECT_EQ(channel.Settings().Source, c.source);
        EXPECT_EQ(channel.FpsInUse(), c.runs);
        EXPECT_EQ(committed(S::WindowSize), c.window);
        EXPECT_EQ(committed(S::Delay), c.window / 2);
        EXPECT_EQ(S::FrameDecimationField.Get(committed(S::FrameDecimation)), c.frameDecimation);
    }
    window.reset();
}

} // namespace

namespace {

// Frames per second typed in one session, the program quit and started again: the first Open
// shows in each FFT row the rate its core runs of its input, with the rate asked in its tip, as
// the next start runs it. Two unlike boards: Module:0's FFT on its ADC input, Module:1's on a
// DDC channel decimating by 64.
TEST_F(FramesPerSecond, TheFirstOpenAfterARestartShowsTheRateThatRuns)
{
    const std::string by64 = scratch / "by64.ini";
    std::ofstream(by64) << "DecimationFactor=64\n";
    struct Case
    {
        const char* typed;
        std::vector<std::string> rows; // the Frames/sec cells
    };
    const Case cases[] = {
        {"5000", {"3433.23", "858.339"}},
        {"10", {"9.99484", "9.98068"}},
    };
    const auto cells = [&] {
        std::vector<std::string> texts;
        for (int row = 0; row < 2; ++row) {
            const QTableWidgetItem* cell = window->FftSetupChannelTable()->item(row, 6);
            texts.push_back(cell ? cell->text().toStdString() : "<none>");
        }
        return texts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::filesystem::remove_all(scratch / "config");
        AllTargetsTicked(2);
        Make("sorva,sorva+pll0");
        OpenBoards();
        auto& ddc = Engine().DdcChannels();
        ddc.Channel(ddc.IndexOnBoard(1, 0)).DdcInfo().File = by64;
        ShowPage("FftSetupTab");
        for (const int row : {0, 1}) {
            window->FftSetupChannelTable()->setCurrentCell(row, 0);
            if (row == 0) // Adc[0]; Module:1's keeps DDC[0]
                Get<QComboBox>("FftSetupInputSourceCombo")->setCurrentIndex(ddc.CountOnBoard(0));
            Enter("FftSetupFramePerSecondEdit", c.typed);
        }
        ASSERT_EQ(Engine().FftChannels().Channel(1).Settings().Source, 0);
        window->close();
        window.reset();
        devices.reset();

        Make("sorva,sorva+pll0");
        window->show();
        OpenBoards();
        EXPECT_EQ(cells(), c.rows);
        const std::string asked = "asked " + std::string(c.typed) + ".00";
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            auto& channel = Engine().FftChannels().Channel(row);
            EXPECT_EQ(channel.Settings().Fps, std::stof(c.typed));
            EXPECT_EQ(window->FftSetupChannelTable()->item(row, 6)->toolTip().toStdString(), asked);
        }
        ShowPage("FftSetupTab");
        SaveShot(std::string("FirstOpenFps") + c.typed);
        // The start runs what the rows show.
        Click("StreamStartBtn");
        ASSERT_TRUE(WaitForLog("[1]-> Stream Mode started"));
        EXPECT_EQ(cells(), c.rows);
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
        window.reset();
        devices.reset();
    }
}

} // namespace

namespace {

// An FFT channel whose source runs faster than the FFT takes sends nothing: from the Open on, its
// row's Frames/sec cell says why in its tip, as the Start's line says it, and follows every change
// of its source, filter or clock between runs. Two unlike boards: Module:0's channel is changed
// step by step, Module:1's keeps DDC[0] without a filter file at the rate its clock makes.
TEST_F(FramesPerSecond, AnFftChannelThatRunsNothingSaysWhyInItsTip)
{
    const std::string by1 = scratch / "by1.ini";
    std::ofstream(by1) << "DecimationFactor=1\n";
    const std::string shipped =
        std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    window->show();
    OpenBoards();
    auto& engine = Engine();
    auto& fft = engine.FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    auto& ddc = engine.DdcChannels();
    const auto tips = [&] {
        std::vector<std::string> shown;
        for (int row = 0; row < fft.Count(); ++row) {
            const QTableWidgetItem* cell = window->FftSetupChannelTable()->item(row, 6);
            shown.push_back(cell ? cell->toolTip().toStdString() : "<none>");
        }
        return shown;
    };
    const auto ddcFile = [&](const std::string& file) {
        ShowPage("DdcTab");
        TypeIntoCell(Ddc(), ddc.IndexOnBoard(0, 0), 4, file);
    };
    const std::string noFilter = "sends no spectra: its source DDC[0] runs at 1800.07 MHz, faster "
                                 "than the FFT takes; give DDC[0] a filter file or choose another "
                                 "source";
    struct Step
    {
        const char* change;
        std::function<void()> make;
        std::vector<std::string> tips;
    };
    const std::vector<Step> steps = {
        {"the Open, DDC[0] without a filter file",
         [] {},
         {"sends no spectra: its source DDC[0] runs at 1800 MHz, faster than the FFT takes; give "
          "DDC[0] a filter file or choose another source",
          noFilter}},
        {"a filter file that is not there",
         [&] { ddcFile(scratch / "none.ini"); },
         {"sends no spectra: its source DDC[0] runs at 1800 MHz, faster than the FFT takes; give "
          "DDC[0] a filter file or choose another source",
          noFilter}},
        {"a filter that does not decimate",
         [&] { ddcFile(by1); },
         {"sends no spectra: its source DDC[0] runs at 1800 MHz, faster than the FFT takes; give "
          "DDC[0] a filter that decimates by at least 2 or choose another source",
          noFilter}},
        // The built-in 10 frames a second is no rate the core makes of 28.125 MHz.
        {"the shipped filter", [&] { ddcFile(shipped); }, {"asked 10.00", noFilter}},
        {"the ADC input",
         [&] {
             ShowPage("FftSetupTab");
             window->FftSetupChannelTable()->setCurrentCell(0, 0);
             Get<QComboBox>("FftSetupInputSourceCombo")->setCurrentIndex(ddc.CountOnBoard(0));
         },
         {"asked 10.00", noFilter}},
        // The -0 part makes 2950 MHz of 3600.
        {"ADC Freq 3600",
         [&] {
             ShowPage("SetupTab");
             Enter("AdcSampleRateEdit", "3600");
         },
         {"sends no spectra: its source Adc[0] runs at 3600 MHz, faster than the FFT takes; "
          "choose a DDC source or a lower SampleRate",
          "sends no spectra: its source DDC[0] runs at 2950 MHz, faster than the FFT takes; "
          "give DDC[0] a filter file or choose another source"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(tips(), step.tips);
    }
    ShowPage("FftSetupTab");
    SaveShot("FftRowsSayWhyTheySendNothing");
    // The start says what the rows say, each of its channel.
    const std::string before = Log();
    Click("StreamStartBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Mode started"));
    const std::string said = Log().substr(before.size());
    for (int row = 0; row < fft.Count(); ++row) {
        EXPECT_EQ(
            GuiTest::Occurrences(said, fft.Channel(row).Name() + " " + steps.back().tips[row]), 1)
            << said;
    }
    EXPECT_EQ(tips(), steps.back().tips);
    Click("StreamStopBtn");
    ASSERT_TRUE(
        TestSupport::PumpUntil([&] { return engine.State() == Corvane::AcquisitionState::Open; }));
    window.reset();
}

} // namespace

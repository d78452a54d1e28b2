// Values as a user enters them into the window, and as files from earlier runs give them: each
// is checked where it enters, and the window says what it refused and shows what is in use.
#include "dsp/DdcChannelCollection.h"
#include "gui/QTableWidgetEx.h"
#include "settings/IniProtocol.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

class EnteredValues : public GuiTest::WindowDriver
{
protected:
    void OpenBoard(const std::string& boards = "")
    {
        Make(boards);
        window->show();
        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    }
    std::string SettingsFile()
    {
        std::ifstream in(scratch / "config/lumo/Settings.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int Count(const std::string& text)
    {
        const std::string log = Log();
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
};

// Every numeric field of the window as a user types into it: a bad value is refused with one
// message-log line naming its key, the text and the value in use, which the field shows again,
// and the setting keeps it.
TEST_F(EnteredValues, EveryNumericFieldRefusesBadValuesWithOneLine)
{
    OpenBoard();
    auto& p = window->Engine().ProviderSettings();
    auto& clock = window->Engine().Clocks().Settings();
    auto& ddc = window->Engine().DdcChannels();
    auto& fft = window->Engine().FftChannels().Cached();
    auto& tone = window->Engine().ToneGenerators().Generator(0)->Settings();
    const std::string toneKey = window->Engine().ToneGenerators().Generator(0)->Name();
    const auto text = [](auto value) {
        std::ostringstream out;
        out << value;
        return out.str();
    };
    struct Field
    {
        std::string key;
        bool real;
        std::string inUse; // as the line shows it
        std::vector<const char*> outside;
        std::function<void(const std::string&)> type;
        std::function<std::string()> shown;
        std::function<std::string()> stored;
    };
    const auto edit = [this](const char* name) {
        return std::make_pair(
            [this, name](const std::string& t) {
                Get<QLineEdit>(name)->setText(QString::fromStdString(t));
            },
            [this, name] { return Get<QLineEdit>(name)->text().toStdString(); });
    };
    const auto cell = [this](const char* name, int row, int column) {
        return std::make_pair(
            [this, name, row, column](const std::string& t) {
                Get<QTableWidget>(name)->item(row, column)->setText(QString::fromStdString(t));
            },
            [this, name, row, column] {
                return Get<QTableWidget>(name)->item(row, column)->text().toStdString();
            });
    };
    const auto field = [](std::string key, bool real, std::string inUse,
                          std::vector<const char*> outside, auto widget,
                          std::function<std::string()> stored) {
        return Field{std::move(key), real,          std::move(inUse), std::move(outside),
                     widget.first,   widget.second, std::move(stored)};
    };
    // The DDC channel table the window binds is its own table inside the form's.
    const auto ddcCell = std::make_pair(
        [this](const std::string& t) {
            window->DdcChannelTable()->item(0, 2)->setText(QString::fromStdString(t));
        },
        [this] { return window->DdcChannelTable()->item(0, 2)->text().toStdString(); });
    const std::vector<Field> fields{
        field("BMSize", false, "32", {"3", "4093", "0", "-1"}, edit("BusMasterSizeEditBox"),
              [&] { return text(p.BMSize); }),
        field("PacketSize", false, "0x60000", {"0", "-1", "0x1000000"}, edit("PacketSizeEdit"),
              [&] { return text(p.PacketSize); }),
        field("SampleRate", true, "1800", {"0", "-1", "4295"}, edit("AdcSampleRateEdit"),
              [&] { return text(p.SampleRate); }),
        field("ReferenceRate", true, "10", {"0", "-1", "4295"}, edit("ReferenceRateEdit"),
              [&] { return text(p.ReferenceRate); }),
        field("SamplingDuration", true, "1", {"-1", "31536010"}, edit("SamplingDurationEdit"),
              [&] { return text(p.SamplingDuration); }),
        field("PowerMeterCalibrationOffset", true, "0", {}, edit("PowerMeterCalibrationOffsetEdit"),
              [&] { return text(p.PowerMeterCalibrationOffset); }),
        field("Clock ReferenceRate", true, "20", {"0", "-1", "4295"}, edit("TT_ReferenceRateED"),
              [&] { return text(clock.ReferenceRate); }),
        field("Clock SampleClockRate", true, "250", {"0", "-1", "4295"},
              edit("TT_SampleClockRateED"), [&] { return text(clock.SampleClockRate); }),
        field("Clock TriggerInSec", false, "1", {"-1", "2147483648"}, edit("TT_TriggerInEdit"),
              [&] { return text(clock.TriggerInSec); }),
        field("Clock FrameSize", false, "0x4000", {"-1", "0x100000000"}, edit("TT_FrameSizeED"),
              [&] { return text(clock.FrameSize); }),
        field("Ddc.Cached.Frequency", true, "70", {}, edit("DDCChanTuningFreqEditBx_2"),
              [&] { return text(ddc.Cached().Frequency); }),
        field("Ddc.Cached.FrameMode.sz", false, "0", {"4294967296", "-2147483649"},
              edit("FrameModeSizeEdit"), [&] { return text(ddc.Cached().FrameMode.sz); }),
        field("Ddc.Cached.FrameMode.delay", false, "0", {"4294967296"}, edit("FrameModeDelayEdit"),
              [&] { return text(ddc.Cached().FrameMode.delay); }),
        field("FftCached.Fasd", true, "1", {"-0.5", "2"}, edit("FftSetupFastAttackEdit"),
              [&] { return text(fft.Fasd); }),
        field("FftCached.Fps", true, "10", {"0", "-1"}, edit("FftSetupFramePerSecondEdit"),
              [&] { return text(fft.Fps); }),
        field("DDC[0][0]-Channel.Frequency", true, "70", {}, ddcCell,
              [&] { return text(ddc.Channel(0).DdcInfo().Frequency); }),
        field(toneKey + "-tone_freq1", true, "71", {}, cell("DDCTestSignalTable", 0, 0),
              [&] { return text(tone.freq1); }),
        field(toneKey + "-tone_gain1", true, "1", {"2", "-2"}, cell("DDCTestSignalTable", 0, 2),
              [&] { return text(tone.gain1); }),
        field("DRC_Targets/Target0", false, "0", {"-1", "64"}, cell("tableStatus", 0, 0),
              [&] { return text(window->Engine().ManagerSettings().DRC_Targets[0]); }),
    };
    const char* common[] = {"", "abc", "nan", "inf", "-inf", "1e39"};
    for (const Field& f : fields) {
        window->SaveGuiSettings();
        const std::string shown = f.shown();
        const std::string stored = f.stored();
        std::vector<std::pair<std::string, bool>> bad; // text, read as a number
        for (const std::string t : common)
            bad.emplace_back(t, f.real && t != "" && t != "abc");
        for (const char* t : f.outside)
            bad.emplace_back(t, true);
        for (const auto& [typed, number] : bad) {
            SCOPED_TRACE(f.key + " <- [" + typed + "]");
            Get<QTextBrowser>("MessageLog")->clear();
            f.type(typed);
            window->SaveGuiSettings();
            const std::string line =
                f.key + " " + (typed.empty() ? "\"\"" : typed) +
                (number ? " is out of range; using " : " is not a number; using ") + f.inUse;
            EXPECT_EQ(Log(), line);
            EXPECT_EQ(f.shown(), shown);
            EXPECT_EQ(f.stored(), stored);
        }
    }
}

// Start with bad values typed in: each is refused once, its field shows the value in use, and
// the run keeps to it. A sampling duration refused while Auto Stop is on still stops the run;
// a packet size beyond what the open board's region streams is replaced at the start, and the
// next start says nothing more.
TEST_F(EnteredValues, StartRefusesTypedValuesOnceAndRunsWithTheValuesInUse)
{
    OpenBoard();
    auto& settings = Engine().ProviderSettings();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(true);
    Type("SamplingDurationEdit", "0.001");
    window->SaveGuiSettings();
    Type("SamplingDurationEdit", "nan");
    Type("PacketSizeEdit", "0x7ffff8");
    Click("StreamStartBtn");
    EXPECT_TRUE(Logged("SamplingDuration nan is out of range; using 0.001")) << Log();
    EXPECT_TRUE(Logged("[0]-> PacketSize 0x7ffff8 is out of range; using 0x60000")) << Log();
    ASSERT_TRUE(WaitForLog("[0]-> Stream Mode started"));
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "0.001");
    EXPECT_EQ(settings.SamplingDuration, 0.001f);
    EXPECT_GT(Engine().Provider(0)->DataLimit, 0u) << "a limit, not none";
    EXPECT_EQ(Get<QLineEdit>("PacketSizeEdit")->text().toStdString(), "0x60000");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Mode Stopped automatically"));
    ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped"));
    SaveShot("start-refused-values");

    const auto run = [this](int count) {
        Click("StreamStartBtn");
        ASSERT_TRUE(
            TestSupport::PumpUntil([&] { return Count("[0]-> Stream Mode started") == count; }));
        Click("StreamStopBtn");
        ASSERT_TRUE(
            TestSupport::PumpUntil([&] { return Count("[0]-> Analog I/O Stopped") == count; }));
    };
    run(2);
    EXPECT_EQ(Count("SamplingDuration nan"), 1);
    EXPECT_EQ(Count("PacketSize 0x7ffff8"), 1);

    // Only a typed 0 runs without a limit.
    Type("SamplingDurationEdit", "0");
    run(3);
    EXPECT_EQ(Engine().Provider(0)->DataLimit, 0u);

    // A start the board refuses has still replaced what it refused.
    Type("PacketSizeEdit", "0x7ffffa");
    Type("AdcSampleRateEdit", "4000");
    Click("StreamStartBtn");
    EXPECT_TRUE(Logged("[0]-> PacketSize 0x7ffffa is out of range; using 0x60000")) << Log();
    EXPECT_TRUE(Logged("[0]-> Sample rate too high.")) << Log();
    EXPECT_EQ(Engine().State(), Corvane::AcquisitionState::Open);
    const auto packetSize = [this] { return Get<QLineEdit>("PacketSizeEdit")->text(); };
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return packetSize() == "0x60000"; }))
        << packetSize().toStdString();
    SaveShot("start-refused-by-the-board");
}

// A filter file whose DecimationFactor the channel refuses: the window's message log says so
// when the DDC page applies the file, once however often it is read again.
TEST_F(EnteredValues, DdcFilterFileRefusalReachesTheMessageLog)
{
    const std::string filter = scratch / "bad.ini";
    std::ofstream(filter) << "DecimationFactor=1e10\n";
    OpenBoard();
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("DdcTab"));
    window->DdcChannelTable()->selectRow(0);
    Type("DDCChanConfigFileEditBx_2", filter);
    Click("DDCUpdateChanButton");
    const std::string line =
        "DDC[0][0]: " + filter + ": DecimationFactor=1e+10 exceeds the 32-bit register";
    EXPECT_TRUE(Logged(line)) << Log();
    Click("DDCUpdateChanButton");
    EXPECT_EQ(Count(line), 1);
    SaveShot("ddc-filter-refused");
}

// A text typed into a DDC row's source cell and pasted onto two more rows: each row refuses it
// with its own line, its channel keeps its source and the cell shows it again.
TEST_F(EnteredValues, DdcTableRefusesTextsItsColumnsDoNotName)
{
    OpenBoard();
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("DdcTab"));
    QTableWidgetEx* table = window->DdcChannelTable();
    auto& ddc = Engine().DdcChannels();
    ASSERT_GE(ddc.Count(), 3);
    ddc.Channel(2).DdcInfo().Source = 2;
    window->LoadGuiSettings();
    const auto select = [table](std::initializer_list<int> rows) {
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 1),
                                            QItemSelectionModel::Select);
    };
    table->item(0, 1)->setText("Adc[7]");
    select({0});
    QTest::keySequence(table, QKeySequence::Copy);
    select({1, 2});
    Get<QTextBrowser>("MessageLog")->clear();
    QTest::keySequence(table, QKeySequence::Paste);
    const char* used[] = {"Adc[0]", "Adc[0]", "Test"};
    for (int row = 0; row < 3; ++row) {
        const std::string line =
            ddc.Channel(row).Name() +
            "-Channel.Source Adc[7] is not one of Adc[0], Adc[1], Test; using " + used[row];
        EXPECT_EQ(Count(line), 1) << Log();
        EXPECT_EQ(table->item(row, 1)->text().toStdString(), used[row]) << row;
    }
    EXPECT_EQ(Count("-Channel.Source"), 3) << Log();
    EXPECT_EQ(ddc.Channel(2).DdcInfo().Source, 2);
    SaveShot("ddc-table-refused");
}

// A settings file the window cannot read is said in its message log, not only on stderr. The
// window's last save, made as it goes, and later problems reach the sink there was before it.
TEST_F(EnteredValues, SettingsFileProblemsReachTheMessageLogWhileTheWindowLives)
{
    std::vector<std::string> before;
    const Corvane::SettingsMessageRoute outside(
        [&before](const std::string& text) { before.push_back(text); });
    std::filesystem::create_directories(scratch / "config/lumo/Settings.ini");
    Make();
    EXPECT_EQ(Count("Settings file cannot be read: it is a folder (file "), 1) << Log();
    EXPECT_TRUE(Logged("Settings.ini); the file is kept and moved aside")) << Log();
    EXPECT_TRUE(before.empty()) << before.front();
    window.reset();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_NE(before[0].find("Settings.ini not saved"), std::string::npos) << before[0];
}

// A board without FFT cores leaves the FFT choices empty: its run stores the FFT record as it
// found it, so the next run on a board with a spectral core shows its choices and no refusal.
TEST_F(EnteredValues, ARunWithoutFftCoresLeavesTheFftChoicesForTheNext)
{
    OpenBoard("sorva+zeros");
    EXPECT_EQ(Get<QComboBox>("FftSetupInputSourceCombo")->count(), 0);
    window->close();
    window.reset();
    devices.reset();
    const std::string saved = SettingsFile();
    EXPECT_EQ(saved.find("FftCached.Source=-1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("FftCached.Window=-1"), std::string::npos) << saved;

    OpenBoard();
    EXPECT_FALSE(Logged("out of range")) << Log();
    EXPECT_GT(Get<QComboBox>("FftSetupInputSourceCombo")->count(), 0);
    EXPECT_EQ(Get<QComboBox>("FftSetupWindowingCombo")->currentIndex(), 0);
    EXPECT_EQ(Engine().FftChannels().Cached().Source, 0);
}

// A run without boards stores the one default rate, which the next run on a board uses.
TEST_F(EnteredValues, ARunWithoutBoardsStoresTheDefaultRate)
{
    Make("none");
    window->close();
    window.reset();
    devices.reset();
    EXPECT_NE(SettingsFile().find("SampleRate=1800\n"), std::string::npos) << SettingsFile();
    OpenBoard();
    EXPECT_EQ(Engine().ProviderSettings().SampleRate, 1800.0f);
    EXPECT_EQ(Get<QLineEdit>("AdcSampleRateEdit")->text().toStdString(), "1800.000");
}

// A settings file damaged by hand: the window's log names each refused key as the window
// starts, the fields show the defaults, and the file holds them once the window has closed.
TEST_F(EnteredValues, DamagedSettingsAreRefusedAsTheWindowStarts)
{
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream(scratch / "config/lumo/Settings.ini")
        << "SamplingDuration=nan\nBMSize=abc\nPacketSize=0x7ffffc\nSampleRate=1e39\n";
    Make();
    EXPECT_TRUE(Logged("Settings.ini: SamplingDuration nan is out of range; using 1")) << Log();
    EXPECT_TRUE(Logged("Settings.ini: BMSize abc is not a number; using 32")) << Log();
    EXPECT_TRUE(Logged("Settings.ini: PacketSize 0x7ffffc is out of range; using 0x60000"))
        << Log();
    EXPECT_TRUE(Logged("Settings.ini: SampleRate 1e39 is out of range; using 1800")) << Log();
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "1.000");
    EXPECT_EQ(Get<QLineEdit>("BusMasterSizeEditBox")->text().toStdString(), "32");
    EXPECT_EQ(Get<QLineEdit>("PacketSizeEdit")->text().toStdString(), "0x60000");
    window->close();
    window.reset();
    const std::string saved = SettingsFile();
    for (const char* line :
         {"SamplingDuration=1\n", "BMSize=32\n", "PacketSize=393216\n", "SampleRate=1800\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
}

} // namespace

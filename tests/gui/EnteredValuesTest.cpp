// Values as a user enters them into the window, and as files from earlier runs give them: each
// is checked where it enters, and the window says what it refused and shows what is in use.
#include "dsp/DdcChannelCollection.h"
#include "dsp/FftInfo.h"
#include "gui/QTableWidgetEx.h"
#include "settings/IniProtocol.h"
#include "tests/gui/WindowDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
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
    // Types `text` into the edit, then leaves it with Enter or with Tab.
    void TypeAndLeave(QLineEdit* edit, const std::string& text, bool enter)
    {
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus()) << edit->objectName().toStdString();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, enter ? Qt::Key_Return : Qt::Key_Tab);
        if (!enter) {
            EXPECT_FALSE(edit->hasFocus()) << edit->objectName().toStdString();
        }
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

// Every numeric field and table cell of the window as a user types into it and leaves it (Enter,
// Tab, or the cell editor's Enter): a bad value is refused at once with one message-log line
// naming the field as the window labels it beside its key, the text and the value in use as the
// field shows it, which the field shows again and the setting keeps; the next save of the fields
// (a Start) says nothing more.
TEST_F(EnteredValues, EveryNumericFieldRefusesBadValuesWithOneLineAsItIsLeft)
{
    // The bus-master size takes a value while the boards are closed, the power meter's
    // calibration while its group is on.
    Make();
    window->show();
    ActivateWindow();
    auto& p = window->Engine().ProviderSettings();
    auto& clock = window->Engine().Clocks().Settings();
    auto& ddc = window->Engine().DdcChannels();
    auto& fft = window->Engine().FftChannels().Cached();
    const auto text = [](auto value) {
        std::ostringstream out;
        out << value;
        return out.str();
    };
    struct Field
    {
        std::string subject; // as the line names it: the window's label, the key beside it
        bool integer;
        std::string inUse; // as the line shows it
        std::vector<const char*> outside;
        QLineEdit* edit;
        QTableWidget* table; // or a cell of a table
        int row;
        int column;
        std::function<std::string()> stored;
        std::string limit{}; // a high end the lines name, as they show it; empty: none
    };
    const auto edit = [this](std::string subject, bool integer, std::string inUse,
                             std::vector<const char*> outside, const char* name,
                             std::function<std::string()> stored) {
        return Field{std::move(subject),
                     integer,
                     std::move(inUse),
                     std::move(outside),
                     Get<QLineEdit>(name),
                     nullptr,
                     0,
                     0,
                     std::move(stored)};
    };
    const auto cell = [](std::string subject, std::string inUse, std::vector<const char*> outside,
                         QTableWidget* table, int row, int column,
                         std::function<std::string()> stored) {
        return Field{std::move(subject),
                     false,
                     std::move(inUse),
                     std::move(outside),
                     nullptr,
                     table,
                     row,
                     column,
                     std::move(stored)};
    };
    const auto limited = [](Field f, std::string limit) {
        f.limit = std::move(limit);
        return f;
    };
    const char* common[] = {"", "abc", "nan", "inf", "-inf", "1e39"};
    int leaving = 0;
    const auto check = [&](const Field& f) {
        window->SaveGuiSettings();
        const auto shown = [&f] {
            return (f.edit ? f.edit->text() : f.table->item(f.row, f.column)->text()).toStdString();
        };
        const std::string before = shown();
        const std::string stored = f.stored();
        std::vector<std::pair<std::string, const char*>> bad; // text, what the line says of it
        for (const std::string t : common)
            bad.emplace_back(t, t == "1e39" ? " is out of range" : " is not a number");
        for (const char* t : f.outside)
            bad.emplace_back(t, " is out of range");
        if (f.integer)
            bad.emplace_back("2.5", " is not a whole number");
        if (!f.limit.empty())
            for (auto& [typed, why] : bad)
                if (std::string(why) == " is out of range" && std::stod(typed) > 0)
                    why = nullptr;
        const std::string aboveLimit = " is above the limit of " + f.limit;
        for (const auto& [typed, said] : bad) {
            const std::string why = said ? said : aboveLimit;
            SCOPED_TRACE(f.subject + " <- [" + typed + "]");
            Get<QTextBrowser>("MessageLog")->clear();
            if (f.edit)
                TypeAndLeave(f.edit, typed, ++leaving % 2 == 0);
            else
                TypeIntoCell(f.table, f.row, f.column, typed);
            const std::string line =
                f.subject + " " + (typed.empty() ? "\"\"" : typed) + why + "; using " + f.inUse;
            EXPECT_EQ(Log(), line);
            EXPECT_EQ(shown(), before);
            EXPECT_EQ(f.stored(), stored);
            window->SaveGuiSettings();
            EXPECT_EQ(Log(), line) << "said once";
        }
    };
    check(edit("BM Size (BMSize)", true, "32", {"3", "4093", "0", "-1"}, "BusMasterSizeEditBox",
               [&] { return text(p.BMSize); }));
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    CheckGroup("PowerMeterGroup");
    auto& tone = window->Engine().ToneGenerators().Generator(0)->Settings();
    const std::string toneKey = window->Engine().ToneGenerators().Generator(0)->Name();
    auto* targets = Get<QTableWidget>("tableStatus");
    const std::string board = targets->verticalHeaderItem(0)->text().toStdString();
    const std::vector<Field> fields{
        edit("Ovra Pkt Size (PacketSize)", true, "0x60000", {"0", "-1", "0x1000000"},
             "PacketSizeEdit", [&] { return text(p.PacketSize); }),
        limited(edit("ADC Freq (SampleRate)", false, "1800.000", {"0", "-1", "3600.5", "4295"},
                     "AdcSampleRateEdit", [&] { return text(p.SampleRate); }),
                "3600.000"),
        edit("Reference Freq (ReferenceRate)", false, "10.000", {"0", "-1", "4295"},
             "ReferenceRateEdit", [&] { return text(p.ReferenceRate); }),
        edit("Logging Duration (SamplingDuration)", false, "1.000", {"-1", "31536010", "1e-50"},
             "SamplingDurationEdit", [&] { return text(p.SamplingDuration); }),
        edit("Power Meter Calib. (PowerMeterCalibrationOffset)", false, "0.0", {},
             "PowerMeterCalibrationOffsetEdit",
             [&] { return text(p.PowerMeterCalibrationOffset); }),
        edit("Reference Freq (Clock ReferenceRate)", false, "20.0", {"0", "-1", "4295"},
             "TT_ReferenceRateED", [&] { return text(clock.ReferenceRate); }),
        edit("Clock Freq (Clock SampleClockRate)", false, "250.000", {"0", "-1", "4295"},
             "TT_SampleClockRateED", [&] { return text(clock.SampleClockRate); }),
        edit("Gps Trigger Sec (Clock TriggerInSec)", true, "1", {"-1", "2147483648"},
             "TT_TriggerInEdit", [&] { return text(clock.TriggerInSec); }),
        edit("Frame mode Size (Clock FrameSize)", true, "0x4000", {"-1", "0x100000000"},
             "TT_FrameSizeED", [&] { return text(clock.FrameSize); }),
        edit("Tuning Freq (Ddc.Cached.Frequency)", false, "70.000", {}, "DDCChanTuningFreqEditBx_2",
             [&] { return text(ddc.Cached().Frequency); }),
        edit("DDC Frame Mode Size (Ddc.Cached.FrameMode.sz)", true, "0",
             {"4294967296", "-2147483649"}, "FrameModeSizeEdit",
             [&] { return text(ddc.Cached().FrameMode.sz); }),
        edit("DDC Frame Mode Delay (Ddc.Cached.FrameMode.delay)", true, "0", {"4294967296"},
             "FrameModeDelayEdit", [&] { return text(ddc.Cached().FrameMode.delay); }),
        edit("Fast Attack, Slow Decay (FftCached.Fasd)", false, "1.0000", {"-0.5", "2"},
             "FftSetupFastAttackEdit", [&] { return text(fft.Fasd); }),
        edit("Frames Per Second (FftCached.Fps)", false, "10.000", {"0", "-1"},
             "FftSetupFramePerSecondEdit", [&] { return text(fft.Fps); }),
        // The DDC channel table the window binds is its own table inside the form's.
        cell("DDC[0][0] Tune (DDC[0][0]-Channel.Frequency)", "70.0000", {},
             window->DdcChannelTable(), 0, 2,
             [&] { return text(ddc.Channel(0).DdcInfo().Frequency); }),
        cell("Tone1 [0][0] Freq (" + toneKey + "-tone_freq1)", "71.000", {},
             Get<QTableWidget>("DDCTestSignalTable"), 0, 0, [&] { return text(tone.freq1); }),
        cell("Tone1 [0][0] Gain (" + toneKey + "-tone_gain1)", "1.000", {"2", "-2"},
             Get<QTableWidget>("DDCTestSignalTable"), 0, 2, [&] { return text(tone.gain1); }),
        cell(board + " Target (DRC_Targets/Target0)", "0", {"-1", "64"}, targets, 0, 0,
             [&] { return text(window->Engine().ManagerSettings().DRC_Targets[0]); }),
    };
    for (const Field& f : fields)
        check(f);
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
    EXPECT_TRUE(Logged("Logging Duration (SamplingDuration) nan is not a number; using 0.001"))
        << Log();
    EXPECT_TRUE(Logged("[0]-> PacketSize 0x7ffff8 is out of range; using 0x60000")) << Log();
    ASSERT_TRUE(WaitForLog("[0]-> Stream Mode started"));
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "0.001");
    EXPECT_EQ(settings.SamplingDuration, 0.001f);
    EXPECT_GT(Engine().Provider(0)->DataLimit, 0u) << "a limit, not none";
    EXPECT_EQ(Get<QLineEdit>("PacketSizeEdit")->text().toStdString(), "0x60000");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Mode Stopped automatically"));
    ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped"));
    SaveShot("start-refused-values");

    // The buttons follow the board's state, which may trail the lines a little.
    const auto enabled = [this](const char* name) {
        return TestSupport::PumpUntil([&] { return Get<QAbstractButton>(name)->isEnabled(); });
    };
    // A run with a duration stops by itself, maybe before its Stop button is ever enabled; a
    // run without one is stopped with the button.
    const auto run = [&](int count, bool stopsByItself) {
        ASSERT_TRUE(enabled("StreamStartBtn"));
        Click("StreamStartBtn");
        ASSERT_TRUE(
            TestSupport::PumpUntil([&] { return Count("[0]-> Stream Mode started") == count; }));
        if (stopsByItself) {
            ASSERT_TRUE(TestSupport::PumpUntil(
                [&] { return Count("[0]-> Stream Mode Stopped automatically") == count; }));
        } else {
            ASSERT_TRUE(enabled("StreamStopBtn"));
            Click("StreamStopBtn");
        }
        ASSERT_TRUE(
            TestSupport::PumpUntil([&] { return Count("[0]-> Analog I/O Stopped") == count; }));
    };
    run(2, true);
    EXPECT_EQ(Count("(SamplingDuration) nan"), 1);
    EXPECT_EQ(Count("PacketSize 0x7ffff8"), 1);

    // Only a typed 0 runs without a limit.
    Type("SamplingDurationEdit", "0");
    run(3, false);
    EXPECT_EQ(Engine().Provider(0)->DataLimit, 0u);

    // A rate above the board's limit is refused by its field as the start takes it; the start
    // replaces the packet size it refuses too and runs at the rate in use.
    const float rate = settings.SampleRate;
    const std::string inUse = Get<QLineEdit>("AdcSampleRateEdit")->text().toStdString();
    Type("PacketSizeEdit", "0x7ffffa");
    Type("AdcSampleRateEdit", "4000");
    run(4, false);
    EXPECT_TRUE(Logged("ADC Freq (SampleRate) 4000 is above the limit of 3600.000; using " + inUse))
        << Log();
    EXPECT_TRUE(Logged("[0]-> PacketSize 0x7ffffa is out of range; using 0x60000")) << Log();
    EXPECT_EQ(settings.SampleRate, rate);
    const auto packetSize = [this] { return Get<QLineEdit>("PacketSizeEdit")->text(); };
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return packetSize() == "0x60000"; }))
        << packetSize().toStdString();
    SaveShot("start-rate-above-the-limit");
}

// An ADC Freq the board's clock cannot make gives way to the rate it makes for that board: one
// line, the field keeps what was typed, and the run stops at its duration at the made rate.
TEST_F(EnteredValues, StartTakesTheRateTheClockMakes)
{
    OpenBoard();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(true);
    Type("SamplingDurationEdit", "0.001");
    Type("AdcSampleRateEdit", "1000");
    Click("StreamStartBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Mode Stopped automatically"));
    EXPECT_EQ(Count("[0]-> SampleRate 1000 is not a rate the board's clock makes; using the "
                    "nearest it makes, 900"),
              1);
    EXPECT_EQ(Get<QLineEdit>("AdcSampleRateEdit")->text().toStdString(), "1000.000");
    EXPECT_EQ(Engine().ProviderSettings().SampleRate, 1000.0f);
    EXPECT_EQ(Engine().BoardSampleRate(0), 900.0);
    // 1 ms of two inputs at 900 MHz, two samples a word.
    EXPECT_EQ(Engine().Provider(0)->DataLimit, 900'000u);
}

// Every bound numeric field and table cell holding a value its decimals cannot show (one its key
// keeps): written into the window and read back twice, each value in use stays as it is, without
// a line.
TEST_F(EnteredValues, ValuesBelowTheDisplayResolutionReadBackUnchanged)
{
    OpenBoard();
    auto& p = Engine().ProviderSettings();
    auto& clock = Engine().Clocks().Settings();
    auto& ddc = Engine().DdcChannels();
    // The side panels show the first channels' records.
    auto& first = ddc.Channel(0).DdcInfo();
    auto& fft = Engine().FftChannels().Channel(0).Settings();
    auto& tone = Engine().ToneGenerators().Generator(0)->Settings();
    using Slot = std::variant<float*, double*, int*, unsigned*>;
    const struct
    {
        const char* field;
        Slot slot;
        double value;
    } cases[] = {
        {"SamplingDurationEdit", &p.SamplingDuration, 0.0004},
        {"AdcSampleRateEdit", &p.SampleRate, 18.0004},
        {"ReferenceRateEdit", &p.ReferenceRate, 10.0004},
        {"PowerMeterCalibrationOffsetEdit", &p.PowerMeterCalibrationOffset, 0.05},
        {"BusMasterSizeEditBox", &p.BMSize, 4092},
        {"PacketSizeEdit", &p.PacketSize, 0x7ffff7},
        {"TT_ReferenceRateED", &clock.ReferenceRate, 20.00004},
        {"TT_SampleClockRateED", &clock.SampleClockRate, 250.0000004},
        {"TT_TriggerInEdit", &clock.TriggerInSec, 2147483647},
        {"TT_FrameSizeED", &clock.FrameSize, 2147483647},
        {"DDCChanTuningFreqEditBx_2", &first.Frequency, 70.0004},
        {"FrameModeSizeEdit", &first.FrameMode.sz, 16777215},
        {"FrameModeDelayEdit", &first.FrameMode.delay, 123456789},
        {"FftSetupFastAttackEdit", &fft.Fasd, 0.00004},
        {"FftSetupFramePerSecondEdit", &fft.Fps, 0.0004},
        {"DDC table, Tune", &ddc.Channel(1).DdcInfo().Frequency, 7.00004},
        {"Test signal, Freq", &tone.freq1, 71.0004},
        {"Test signal, Gain", &tone.gain1, 0.0004},
    };
    const auto held = [](const Slot& slot) {
        return std::visit([](auto* value) { return static_cast<double>(*value); }, slot);
    };
    for (const auto& c : cases)
        std::visit(
            [&c](auto* value) { *value = static_cast<std::decay_t<decltype(*value)>>(c.value); },
            c.slot);
    std::vector<double> set;
    for (const auto& c : cases)
        set.push_back(held(c.slot));
    Get<QTextBrowser>("MessageLog")->clear();
    for (int round = 1; round <= 2; ++round) {
        window->LoadGuiSettings();
        window->SaveGuiSettings();
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(held(cases[i].slot), set[i]) << cases[i].field << ", round " << round;
    }
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "0.0004");
    EXPECT_EQ(Get<QLineEdit>("AdcSampleRateEdit")->text().toStdString(), "18.0004");
    EXPECT_EQ(Get<QLineEdit>("PowerMeterCalibrationOffsetEdit")->text().toStdString(), "0.05");
    EXPECT_EQ(Get<QLineEdit>("FftSetupFastAttackEdit")->text().toStdString(), "0.00004");
}

// A field and the lines about it show the value in use alike, also a tiny one; a text with more
// digits than its key keeps is taken as its file gives it back, with one line, and the field
// shows that; the next start of the window finds both as they were shown, without a line.
TEST_F(EnteredValues, FieldsAndLinesShowTheValueInUseAlike)
{
    Make();
    auto& p = Engine().ProviderSettings();
    p.PowerMeterCalibrationOffset = 1e-40f;
    window->LoadGuiSettings();
    EXPECT_EQ(Get<QLineEdit>("PowerMeterCalibrationOffsetEdit")->text().toStdString(), "1e-40");
    Type("PowerMeterCalibrationOffsetEdit", "inf");
    Type("SamplingDurationEdit", "31536001");
    Get<QTextBrowser>("MessageLog")->clear();
    window->SaveGuiSettings();
    EXPECT_EQ(Log(), "Logging Duration (SamplingDuration) 31536001 is more precise than the key "
                     "keeps; using 31536000.000\n"
                     "Power Meter Calib. (PowerMeterCalibrationOffset) inf is not a number; "
                     "using 1e-40");
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "31536000.000");
    EXPECT_EQ(Get<QLineEdit>("PowerMeterCalibrationOffsetEdit")->text().toStdString(), "1e-40");
    EXPECT_EQ(p.SamplingDuration, 31536000.0f);

    window->close();
    window.reset();
    devices.reset();
    Make();
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "31536000.000");
    EXPECT_EQ(Get<QLineEdit>("PowerMeterCalibrationOffsetEdit")->text().toStdString(), "1e-40");
    window->SaveGuiSettings();
    EXPECT_EQ(Log().find("SamplingDuration"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("PowerMeterCalibrationOffset"), std::string::npos) << Log();
}

// A logging duration shorter than the field's decimals stays a limit at every Start: the field
// shows it as it is, so the next Start reads the same duration, never 0 ("no limit").
TEST_F(EnteredValues, AShortDurationStaysALimitAtEveryStart)
{
    OpenBoard();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(true);
    int runs = 0;
    for (const char* typed : {"0.0004", "1e-30"}) {
        Type("SamplingDurationEdit", typed);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(std::string(typed) + ", start " + std::to_string(start));
            ++runs;
            // The button follows the board's state, which may trail the last stop's lines.
            ASSERT_TRUE(TestSupport::PumpUntil(
                [&] { return Get<QAbstractButton>("StreamStartBtn")->isEnabled(); }));
            Click("StreamStartBtn");
            ASSERT_TRUE(TestSupport::PumpUntil([&] {
                return Count("[0]-> Stream Mode Stopped automatically") == runs;
            })) << Log();
            EXPECT_GT(Engine().Provider(0)->DataLimit, 0u) << "a limit, not none";
            ASSERT_TRUE(
                TestSupport::PumpUntil([&] { return Count("[0]-> Analog I/O Stopped") == runs; }));
            EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), typed);
            EXPECT_EQ(Engine().ProviderSettings().SamplingDuration, std::stof(typed));
        }
    }
    SaveShot("short-duration");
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

// A text typed into the source cells of DDC rows: each row refuses it with its own line as it is
// typed, its channel keeps its source and the cell shows it again, so a copy of the cell copies
// what the channel holds.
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
    Get<QTextBrowser>("MessageLog")->clear();
    for (int row = 0; row < 3; ++row)
        table->item(row, 1)->setText("Adc[7]");
    select({0});
    QTest::keySequence(table, QKeySequence::Copy);
    select({1});
    QTest::keySequence(table, QKeySequence::Paste);
    const char* used[] = {"Adc[0]", "Adc[0]", "Test"};
    for (int row = 0; row < 3; ++row) {
        const std::string name = ddc.Channel(row).Name();
        const std::string line = name + " Source (" + name +
                                 "-Channel.Source) Adc[7] is not one of Adc[0], Adc[1], Test; "
                                 "using " +
                                 used[row];
        EXPECT_EQ(Count(line), 1) << Log();
        EXPECT_EQ(table->item(row, 1)->text().toStdString(), used[row]) << row;
    }
    EXPECT_EQ(Count("-Channel.Source"), 3) << Log();
    EXPECT_EQ(ddc.Channel(2).DdcInfo().Source, 2);
    SaveShot("ddc-table-refused");
}

// The FFT setup table only shows its channels' settings: a paste onto it changes no cell, every
// cell stays read-only, and the channels keep their settings. The DDC table's editable cells
// stay editable after a paste, and a pasted value is used as a typed one.
TEST_F(EnteredValues, APasteKeepsEveryCellsEditability)
{
    OpenBoard();
    QTableWidgetEx* fft = window->FftSetupChannelTable();
    ASSERT_GT(fft->rowCount(), 0);
    const auto texts = [fft] {
        std::vector<std::string> all;
        for (int c = 0; c < fft->columnCount(); ++c)
            all.push_back(fft->item(0, c) ? fft->item(0, c)->text().toStdString() : "<none>");
        return all;
    };
    const auto before = texts();
    const FftInfo settings = Engine().FftChannels().Channel(0).Settings();
    fft->clearSelection();
    fft->selectionModel()->select(fft->model()->index(0, 4), QItemSelectionModel::Select);
    fft->item(0, 4)->setText("0.25"); // a text copied from elsewhere
    QTest::keySequence(fft, QKeySequence::Copy);
    fft->item(0, 4)->setText(QString::fromStdString(before[4]));
    QTest::keySequence(fft, QKeySequence::Paste);
    EXPECT_EQ(texts(), before);
    for (int c = 0; c < fft->columnCount(); ++c)
        EXPECT_FALSE(fft->item(0, c)->flags() & Qt::ItemIsEditable) << c;
    EXPECT_EQ(Engine().FftChannels().Channel(0).Settings().Fasd, settings.Fasd);

    auto& channels = Engine().DdcChannels();
    channels.Channel(0).DdcInfo().Frequency = 12.5f;
    window->LoadGuiSettings();
    QTableWidgetEx* ddc = window->DdcChannelTable();
    ddc->clearSelection();
    ddc->selectionModel()->select(ddc->model()->index(0, 2), QItemSelectionModel::Select);
    QTest::keySequence(ddc, QKeySequence::Copy);
    ddc->clearSelection();
    ddc->selectionModel()->select(ddc->model()->index(1, 2), QItemSelectionModel::Select);
    QTest::keySequence(ddc, QKeySequence::Paste);
    EXPECT_TRUE(ddc->item(1, 2)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(channels.Channel(1).DdcInfo().Frequency, 12.5f) << "the pasted value is used";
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
    OpenBoard("sorva+nofft");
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
    EXPECT_TRUE(Logged("Settings.ini: SamplingDuration nan is not a number; using 1")) << Log();
    EXPECT_TRUE(Logged("Settings.ini: BMSize abc is not a number; using 32")) << Log();
    EXPECT_TRUE(Logged("Settings.ini: PacketSize 0x7ffffc is out of range; using 0x60000"))
        << Log();
    EXPECT_TRUE(Logged("Settings.ini: SampleRate 1e39 is above the limit of 3600; using 1800"))
        << Log();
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

// A Tuning Freq a whole rate or more from 0 (either way) runs as the tune its
// word gives: a start, and an edit once the board's rate is known, say so in one line naming the
// key, the value and the tune used, which the row's tune cell says in its tip. The record, the
// field and the cell keep the tune typed. Each board's channel against its own rate: the second
// board's clock makes 1800.0667 MHz.
TEST_F(EnteredValues, ATuneOutsideTheBandGivesWayToTheTuneItRuns)
{
    AllTargetsTicked(2);
    OpenBoard("sorva,sorva+pll0");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Connected..."));
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    auto& ddc = Engine().DdcChannels();
    const int first = ddc.IndexOnBoard(0, 0);
    const int second = ddc.IndexOnBoard(1, 2);
    ClickRow(first);
    Enter("DDCChanTuningFreqEditBx_2", "1e6");
    // The second board's row, which the FFT page does not show, before its board's first start.
    ClickRow(second);
    Enter("DDCChanTuningFreqEditBx_2", "5000");
    Click("StreamStartBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Mode started"));
    struct Case
    {
        int row;
        const char* typed; // into the row's tune cell while it streams; nullptr: at the start
        const char* line;
        const char* runs; // as the tip shows it
        float used;
    };
    const Case cases[] = {
        {first, nullptr,
         "DDC[0][0]-Channel.Frequency 1e+06 is out of range: the tuner takes -1800 to 1800 MHz, "
         "short of the board's rate; using 1000",
         "1000.0000", 1000.0f},
        {second, nullptr,
         "DDC[1][2]-Channel.Frequency 5000 is out of range: the tuner takes -1800.0667 to "
         "1800.0667 MHz, short of the board's rate; using 1399.87",
         "1399.8700", 1399.87f},
        {second, "-2000",
         "DDC[1][2]-Channel.Frequency -2000 is out of range: the tuner takes -1800.0667 to "
         "1800.0667 MHz, short of the board's rate; using -199.933",
         "-199.9330", -199.933f},
        {first, "1800",
         "DDC[0][0]-Channel.Frequency 1800 is out of range: the tuner takes -1800 to 1800 MHz, "
         "short of the board's rate; using 0",
         "0.0000", 0.0f},
        {second, "-10", nullptr, "-10.0000", -10.0f},
        {second, "1790.5", nullptr, "1790.5000", 1790.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "the start");
        const std::string before = Log();
        if (c.typed)
            TypeIntoCell(Ddc(), c.row, 2, c.typed);
        const std::string said = c.typed ? Log().substr(before.size()) : before;
        EXPECT_EQ(GuiTest::Occurrences(said, ddc.Wrapper(c.row).Name() + "-Channel.Frequency"),
                  c.line ? 1 : 0)
            << said;
        if (c.line) {
            EXPECT_NE(said.find(c.line), std::string::npos) << said;
        }
        const float typed = std::stof(c.typed ? c.typed : c.row == first ? "1e6" : "5000");
        EXPECT_EQ(ddc.Channel(c.row).DdcInfo().Frequency, typed);
        EXPECT_EQ(ddc.Wrapper(c.row).TuneInUse(), c.used);
        EXPECT_EQ(Ddc()->item(c.row, 2)->text().toFloat(), typed);
        EXPECT_EQ(Ddc()->item(c.row, 2)->toolTip().toStdString(),
                  c.line ? "runs at " + std::string(c.runs) + " MHz" : "");
    }
    ClickRow(first);
    EXPECT_EQ(Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->text().toFloat(), 1800.0f);
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Analog I/O Stopped"));
    window.reset();
}

// Enable and Disable switch the selected channels' channelizer groups: one line names the channels
// switched besides the selected ones, and none when the selection holds the whole group.
TEST_F(EnteredValues, EnableAndDisableSayTheChannelsOfTheGroupTheySwitch)
{
    AllTargetsTicked(2);
    OpenBoard("sorva:2");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Connected..."));
    auto& ddc = Engine().DdcChannels();
    ShowPage("DdcTab");
    struct Case
    {
        std::vector<std::pair<int, int>> selected; // (board, core)
        const char* button;
        const char* line; // nullptr: none
        std::vector<std::pair<int, int>> on;
    };
    const Case cases[] = {
        {{{1, 1}},
         "DdcChannelEnableButton",
         "DDC[1][0], DDC[1][2], DDC[1][3] are switched On with DDC[1][1]: the channels of one "
         "channelizer are switched together",
         {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {{{1, 0}, {1, 2}},
         "DdcChannelDisableButton",
         "DDC[1][1], DDC[1][3] are switched Off with DDC[1][0], DDC[1][2]: the channels of one "
         "channelizer are switched together",
         {}},
        {{{1, 0}, {1, 1}, {1, 2}, {1, 3}},
         "DdcChannelEnableButton",
         nullptr,
         {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {{{0, 7}, {1, 0}},
         "DdcChannelEnableButton",
         "DDC[0][4], DDC[0][5], DDC[0][6] are switched On with DDC[0][7], DDC[1][0]: the "
         "channels of one channelizer are switched together",
         {{0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
    };
    for (int i = 0; i < ddc.Count(); ++i)
        ASSERT_FALSE(ddc.Channel(i).DdcInfo().Enable) << i;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button + std::to_string(c.selected.size()));
        // The side panel shows the first selected channel, whose state the buttons follow.
        Ddc()->setCurrentCell(ddc.IndexOnBoard(c.selected[0].first, c.selected[0].second), 0);
        Ddc()->clearSelection();
        for (const auto& [board, core] : c.selected)
            Ddc()->selectionModel()->select(Ddc()->model()->index(ddc.IndexOnBoard(board, core), 0),
                                            QItemSelectionModel::Select);
        const std::string before = Log();
        Click(c.button);
        const std::string said = Log().substr(before.size());
        EXPECT_EQ(GuiTest::Occurrences(said, "switched together"), c.line ? 1 : 0) << said;
        if (c.line) {
            EXPECT_NE(said.find(c.line), std::string::npos) << said;
        }
        for (int board = 0; board < 2; ++board)
            for (int core = 0; core < 8; ++core)
                EXPECT_EQ(ddc.Channel(ddc.IndexOnBoard(board, core)).DdcInfo().Enable,
                          std::find(c.on.begin(), c.on.end(), std::pair(board, core)) != c.on.end())
                    << board << "," << core;
    }
    window.reset();
}

} // namespace

#include "gui/MainWindow.h"

#include "dsp/DspLayout.h"
#include "engine/LumoDspManager.h"
#include "gui/PlotHost.h"
#include "gui/QTableWidgetEx.h"
#include "sim/SimulatedSystem.h"
#include "sim/board/PacketizerModel.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"
#include "tests/common/DataFileCheck.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "tests/gui/PageCheck.h"
#include "tests/gui/RecordingGraph.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;

class WindowRig : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    Sim::SimulatedSystem devices{""}; // one Tarvo-Sorva board
    std::unique_ptr<MainWindow> window;

    void Open()
    {
        devices.Find<Sim::PacketizerModel>(0)->SetUnpaced(true);
        window = std::make_unique<MainWindow>();
        window->Engine().ProviderSettings().DestinationDirectory = scratch.Path() + "/";
        Get<QCheckBox>("PlotEnableChk")->setChecked(false);
        Get<QCheckBox>("LogEnableChk")->setChecked(false);
    }
    template <class W> W* Get(const char* name)
    {
        auto* widget = window->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Click(const char* name)
    {
        auto* button = Get<QAbstractButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    std::string Log() { return Get<QTextBrowser>("MessageLog")->toPlainText().toStdString(); }
    bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
    std::vector<bool> Buttons()
    {
        std::vector<bool> states;
        for (const char* name : {"OpenBtn", "CloseBtn", "StreamStartBtn", "StreamStopBtn"})
            states.push_back(Get<QAbstractButton>(name)->isEnabled());
        return states;
    }
};

TEST_F(WindowRig, EveryHandlerSlotHasItsWidgetAndSignal)
{
    Open();
    const QMetaObject* meta = window->metaObject();
    int handlers = 0;
    for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
        const QMetaMethod slot = meta->method(m);
        const QString name = QString::fromLatin1(slot.name());
        if (!name.startsWith("on_"))
            continue;
        ++handlers;
        bool connected = false;
        for (QObject* child : window->findChildren<QObject*>()) {
            const QString prefix = "on_" + child->objectName() + "_";
            if (child->objectName().isEmpty() || !name.startsWith(prefix))
                continue;
            const QByteArray signature =
                name.mid(prefix.size()).toLatin1() + "(" +
                slot.methodSignature().mid(slot.methodSignature().indexOf('(') + 1);
            const int index = child->metaObject()->indexOfSignal(signature.constData());
            connected = connected || index >= 0;
        }
        EXPECT_TRUE(connected) << slot.methodSignature().toStdString();
    }
    EXPECT_GE(handlers, 7);
}

// The widget of the window's central area that holds `widget`: the tabs themselves, or what
// they scroll in.
QWidget* CentralItem(QWidget* widget, QWidget* central)
{
    while (widget && widget->parentWidget() != central)
        widget = widget->parentWidget();
    return widget;
}

// Each page, shown in the window at its opening size and at a small one, shows every labelled
// widget whole (at the small size by scrolling), and the message log below never covers it. The
// pictures go to LUMO_TEST_GRABS when that names a folder.
TEST_F(WindowRig, PagesShowTheirWidgetsWithoutOverlap)
{
    Open();
    window->show();
    auto* tabs = Get<QTabWidget>("Tabs");
    const std::vector<std::string> titles{"Configure", "Timing Module", "Setup",
                                          "DDC",       "FFT Setup",     "FFT Plot",
                                          "Stream",    "Status",        "Debug"};
    // The DAC rate waits for a board with a DAC, the rates in use for an open board.
    const std::vector<QString> hidden{"DacSampleRateEdit", "DacFreqLabel", "AdcRateInUseLabel"};
    const char* grabs = std::getenv("LUMO_TEST_GRABS");
    const std::string folder = grabs && *grabs ? std::string(grabs) : scratch.Path();
    ASSERT_EQ(tabs->count(), static_cast<int>(titles.size()));
    QWidget* pages = CentralItem(tabs, window->centralWidget());
    auto* log = Get<QWidget>("MessageLog");
    ASSERT_NE(pages, nullptr);
    struct Size
    {
        std::string name;
        QSize size;
        bool unscrolled; // the page shows whole without scrolling
    };
    for (const Size& size :
         {Size{"", window->size(), true}, Size{"small ", QSize(640, 480), false}}) {
        SCOPED_TRACE(size.name);
        window->resize(size.size);
        for (int page = 0; page < tabs->count(); ++page) {
            SCOPED_TRACE(titles[page]);
            EXPECT_EQ(tabs->tabText(page).toStdString(), titles[page]);
            tabs->setCurrentIndex(page);
            TestSupport::PumpFor(std::chrono::milliseconds(20));
            EXPECT_EQ(window->size(), size.size);
            const QPixmap picture = window->grab();
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(picture.save(
                QString::fromStdString(folder + "/" + size.name + titles[page] + ".png")));
            TestSupport::ExpectShownWhole(tabs->widget(page), hidden);
            EXPECT_FALSE(pages->geometry().intersects(log->geometry()));
            if (size.unscrolled) {
                EXPECT_EQ(tabs->visibleRegion().boundingRect(), tabs->rect());
            }
        }
    }
}

// The buttons follow the board: Start while open and idle, Stop while a start or a stream runs,
// Close while open and not streaming (also while a stop is under way, which it finishes first),
// Open when closed, and nothing while a close is under way.
TEST_F(WindowRig, ButtonsFollowTheBoardThroughOpenStartStopAndClose)
{
    Open();
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(Logged("Graph Version") || !Log().empty());

    Click("OpenBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return Logged("[0]-> Stream Connected..."); }));
    EXPECT_TRUE(window->Engine().IsBoardOpen(0));
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));
    EXPECT_FALSE(Get<QLineEdit>("BusMasterSizeEditBox")->isEnabled());

    Click("StreamStartBtn");
    EXPECT_EQ(window->Engine().State(), Corvane::AcquisitionState::Starting);
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, true}));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return Logged("[0]-> Analog I/O started"); }));
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, true}));

    Click("StreamStopBtn");
    EXPECT_EQ(window->Engine().State(), Corvane::AcquisitionState::Stopping);
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, false, false}));

    // Close at once, before the stopped event has run: the stop finishes first.
    Click("CloseBtn");
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, false}));
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Logged("[0]-> Analog I/O Stopped") && Logged("Stream Disconnected..."); }));
    EXPECT_LT(Log().find("[0]-> Analog I/O Stopped"), Log().find("[0]-> Stream Disconnected..."))
        << Log();
    EXPECT_FALSE(window->Engine().IsBoardOpen(0));
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(Get<QLineEdit>("BusMasterSizeEditBox")->isEnabled());
    EXPECT_EQ(Log().find("Error:"), std::string::npos) << Log();
}

// The close box while streaming: the window stores its widgets, stops and closes the board and
// writes the settings files, which the next window shows again. It stays until the stop has
// finished and the board has closed.
TEST_F(WindowRig, ClosingWhileStreamingStopsAndKeepsTheWidgetValues)
{
    Open();
    window->show();
    Click("OpenBtn");
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !window->Engine().Provider(0)->Stopped(); }));
    Get<QLineEdit>("SamplingDurationEdit")->setText("2.5");
    Get<QCheckBox>("UtcCheckBox")->setChecked(false);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(window->Engine().IsBoardOpen(0));
    EXPECT_TRUE(Logged("[0]-> Analog I/O Stopped")) << Log();
    window.reset();

    Open();
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "2.500");
    EXPECT_FALSE(Get<QCheckBox>("UtcCheckBox")->isChecked());
    EXPECT_FALSE(window->Engine().IsBoardOpen(0));
}

// While the writer is held up: Stop, Close and Start clicked 20 ms apart, or the close box. No
// click runs inside a wait: Start finds its button disabled, the run's file stays whole and its
// descriptor comes from the open board, and the window ends closed (or gone) once the files are.
TEST_F(WindowRig, ClicksWhileTheWriterIsHeldUpLeaveTheRunWhole)
{
    constexpr std::uint64_t packetBytes = (1024 + 4) * 4;
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "the close box" : "Stop, Close and Start");
        std::filesystem::remove(scratch / "Data0.bin");
        std::filesystem::remove(scratch / "Data0.tvx");
        Open();
        window->show();
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        Get<QLineEdit>("PacketSizeEdit")->setText("0x400");
        Click("OpenBtn");
        auto& provider = *window->Engine().Provider(0);
        auto& writer = provider.Logging().Writer();
        writer.SetLimit(16 * packetBytes);
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount > 0; }));
        std::promise<void> release;
        writer.After([held = release.get_future().share()] { held.wait(); });
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Logged("[0]-> Logging cannot keep up") &&
                   provider.Stream().ParkedReceiveCredits() > 0;
        }));
        if (closeBox) {
            EXPECT_FALSE(window->close());
        } else {
            for (const char* name : {"StreamStopBtn", "CloseBtn", "StreamStartBtn"}) {
                QTest::mouseClick(Get<QAbstractButton>(name), Qt::LeftButton);
                TestSupport::PumpFor(std::chrono::milliseconds(20));
            }
        }
        const std::uint64_t taken = provider.SampleWordCount / 1024;
        EXPECT_EQ(window->Engine().State(), Corvane::AcquisitionState::Closing);
        EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, false}));
        EXPECT_TRUE(window->Engine().IsBoardOpen(0));
        EXPECT_TRUE(window->isVisible());
        release.set_value();
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return window->Engine().State() == Corvane::AcquisitionState::Closed; }));
        if (closeBox) {
            EXPECT_TRUE(TestSupport::PumpUntil([&] { return !window->isVisible(); }));
        } else {
            EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
        }
        const std::string log = Log();
        EXPECT_EQ(log.find("Stream Mode started"), log.rfind("Stream Mode started")) << log;
        EXPECT_LT(log.find("[0]-> Analog I/O Stopped"), log.find("[0]-> Stream Disconnected..."))
            << log;
        EXPECT_EQ(TestSupport::CheckedDataPackets(scratch / "Data0.bin", 1028),
                  static_cast<long>(taken));
        std::ifstream tvx(scratch / "Data0.tvx");
        const std::string descriptor(std::istreambuf_iterator<char>(tvx), {});
        EXPECT_NE(descriptor.find("Seam Size=4096"), std::string::npos) << descriptor;
        window.reset();
    }
}

TEST_F(WindowRig, ClosingWhileOpenClosesAndKeepsTheWidgetValues)
{
    Open();
    window->show();
    Click("OpenBtn");
    Get<QLineEdit>("SamplingDurationEdit")->setText("2.5");
    Get<QCheckBox>("UtcCheckBox")->setChecked(false);
    EXPECT_TRUE(window->close());
    window.reset();

    Open();
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "2.500");
    EXPECT_FALSE(Get<QCheckBox>("UtcCheckBox")->isChecked());
    EXPECT_FALSE(window->Engine().IsBoardOpen(0));
}

// The state of a bound widget as text: an edit's text, a check box's 1 or 0, a list's current
// row, or the check states of the alert list's rows.
std::string State(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text().toStdString();
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        return box->isChecked() ? "1" : "0";
    auto* list = qobject_cast<QListWidget*>(widget);
    if (list && list->objectName() == "AlertEnableCheckListBox") {
        std::string states;
        for (int row = 0; row < list->count(); ++row)
            states += list->item(row)->checkState() == Qt::Checked ? '1' : '0';
        return states;
    }
    return list ? std::to_string(list->currentRow()) : "?";
}

void SetState(QWidget* widget, const std::string& state)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(QString::fromStdString(state));
    else if (auto* box = qobject_cast<QCheckBox*>(widget))
        box->setChecked(state == "1");
    else if (auto* list = qobject_cast<QListWidget*>(widget);
             list && list->objectName() == "AlertEnableCheckListBox") {
        for (int row = 0; row < list->count(); ++row)
            list->item(row)->setCheckState(
                state.at(static_cast<std::size_t>(row)) == '1' ? Qt::Checked : Qt::Unchecked);
    } else if (list)
        list->setCurrentRow(std::stoi(state));
}

template <class T> std::string Text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string Text(const std::vector<char>& states)
{
    std::string text;
    for (char state : states)
        text += state ? '1' : '0';
    return text;
}

// Each binding moves its widget into its setting on save, and a changed setting back into the
// widget on load, in the widget's format.
TEST_F(WindowRig, BindingsMoveValuesBothWays)
{
    Open();
    auto& p = window->Engine().ProviderSettings();
    auto& c = window->Engine().Clocks().Settings();
    struct Case
    {
        const char* widget;
        std::string entered;
        std::function<std::string()> stored;
        std::string saved;
        std::function<void()> change;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"BusMasterSizeEditBox", "8", [&] { return Text(p.BMSize); }, "8", [&] { p.BMSize = 64; },
         "64"},
        {"DebugScriptEdit", "start.fth", [&] { return p.DebugScript; }, "start.fth",
         [&] { p.DebugScript = "µs.fth"; }, "µs.fth"},
        {"PacketSizeEdit", "0x60000", [&] { return Text(p.PacketSize); }, "393216",
         [&] { p.PacketSize = 0x1000; }, "0x1000"},
        {"SampleClockSourceRadioGroup", "0", [&] { return Text(p.SampleClockSource); }, "0",
         [&] { p.SampleClockSource = 1; }, "1"},
        {"AdcSampleRateEdit", "3600", [&] { return Text(p.SampleRate); }, "3600",
         [&] { p.SampleRate = 2500.5f; }, "2500.500"},
        {"ReferenceClockSourceRadioGroup", "0", [&] { return Text(p.ReferenceClockSource); }, "0",
         [&] { p.ReferenceClockSource = 1; }, "1"},
        {"ReferenceRateEdit", "12.5", [&] { return Text(p.ReferenceRate); }, "12.5",
         [&] { p.ReferenceRate = 100.0f; }, "100.000"},
        {"AlertEnableCheckListBox", "010101", [&] { return Text(p.AlertEnable); }, "010101",
         [&] { p.AlertEnable = {1, 1, 0, 0, 0, 0}; }, "110000"},
        {"ExtClockSrcSelectLB", "1", [&] { return Text(p.ExtClockSrcSelection); }, "1",
         [&] { p.ExtClockSrcSelection = 0; }, "0"},
        {"TriggerSourceRadioGroup", "1", [&] { return Text(p.ExternalTrigger); }, "1",
         [&] { p.ExternalTrigger = 0; }, "0"},
        {"TriggerSignalTypeRadioGroup", "0", [&] { return Text(p.EdgeTrigger); }, "0",
         [&] { p.EdgeTrigger = 1; }, "1"},
        {"ExtTriggerSrcSelectLB", "1", [&] { return Text(p.ExtTriggerSrcSelection); }, "1",
         [&] { p.ExtTriggerSrcSelection = 0; }, "0"},
        {"LogEnableChk", "1", [&] { return Text(p.LoggerEnable); }, "1",
         [&] { p.LoggerEnable = false; }, "0"},
        {"StreamLogForeverCheckBox", "1", [&] { return Text(p.ContinuousLogging); }, "1",
         [&] { p.ContinuousLogging = false; }, "0"},
        {"PlotEnableChk", "1", [&] { return Text(p.PlotEnable); }, "1",
         [&] { p.PlotEnable = false; }, "0"},
        {"SamplingDurationEdit", "0.5", [&] { return Text(p.SamplingDuration); }, "0.5",
         [&] { p.SamplingDuration = 12.25f; }, "12.250"},
        {"AutoStopCheckBox", "0", [&] { return Text(p.AutoStop); }, "0", [&] { p.AutoStop = true; },
         "1"},
        {"OverwriteTvxCheckBox", "0", [&] { return Text(p.OverwriteTvx); }, "0",
         [&] { p.OverwriteTvx = true; }, "1"},
        {"UtcCheckBox", "0", [&] { return Text(p.Utc); }, "0", [&] { p.Utc = true; }, "1"},
        {"ExtPpsCheckBox", "1", [&] { return Text(p.ExternalPps); }, "1",
         [&] { p.ExternalPps = false; }, "0"},
        {"TimeStampledFilenameCheckBox", "1", [&] { return Text(p.EnableDateTimeLogging); }, "1",
         [&] { p.EnableDateTimeLogging = false; }, "0"},
        {"PowerMeterCalibrationOffsetEdit", "-1.5",
         [&] { return Text(p.PowerMeterCalibrationOffset); }, "-1.5",
         [&] { p.PowerMeterCalibrationOffset = 2.5f; }, "2.5"},
        // The clock-module record; TT_ExtTriggerSourceLB shares its field with
        // TT_TriggerSourceLB and has a test of its own.
        {"TT_ReferenceRateED", "12.5", [&] { return Text(c.ReferenceRate); }, "12.5",
         [&] { c.ReferenceRate = 20.0; }, "20.0"},
        {"TT_ReferenceClockSourceLB", "2", [&] { return Text(c.ReferenceClockSource); }, "2",
         [&] { c.ReferenceClockSource = 1; }, "1"},
        {"TT_ExtClockSourceLB", "1", [&] { return Text(c.ExtClockSource); }, "1",
         [&] { c.ExtClockSource = 2; }, "2"},
        {"TT_TypeLB", "1", [&] { return Text(c.TriggerType); }, "1", [&] { c.TriggerType = 0; },
         "0"},
        {"TT_PPSSourceLB", "1", [&] { return Text(c.PpsSource); }, "1", [&] { c.PpsSource = 0; },
         "0"},
        {"TT_SampleClockRateED", "250.125", [&] { return Text(c.SampleClockRate); }, "250.125",
         [&] { c.SampleClockRate = 100.0; }, "100.000"},
        {"TT_SampleClockSourceLB", "1", [&] { return Text(c.SampleClockSource); }, "1",
         [&] { c.SampleClockSource = 0; }, "0"},
        {"TT_TriggerSourceLB", "1", [&] { return Text(c.TriggerSource); }, "1",
         [&] { c.TriggerSource = 0; }, "0"},
        {"TT_FrameModeLB", "1", [&] { return Text(c.FrameMode); }, "1", [&] { c.FrameMode = 0; },
         "0"},
        {"TT_TriggerInEdit", "30", [&] { return Text(c.TriggerInSec); }, "30",
         [&] { c.TriggerInSec = 7; }, "7"},
        {"TT_FrameSizeED", "0x2000", [&] { return Text(c.FrameSize); }, "8192",
         [&] { c.FrameSize = 0x4000; }, "0x4000"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.widget);
        QWidget* widget = Get<QWidget>(k.widget);
        ASSERT_NE(widget, nullptr);
        SetState(widget, k.entered);
        window->SaveGuiSettings();
        EXPECT_EQ(k.stored(), k.saved);
        k.change();
        window->LoadGuiSettings();
        EXPECT_EQ(State(widget), k.shown);
    }
}

// The two trigger-source lists of the timing page show one field; the second list's row is the
// one stored, and a list with no row chosen leaves the field as it is.
TEST_F(WindowRig, TriggerSourceListsShareTheirField)
{
    Open();
    auto& clock = window->Engine().Clocks().Settings();
    auto* external = Get<QListWidget>("TT_ExtTriggerSourceLB");
    auto* source = Get<QListWidget>("TT_TriggerSourceLB");
    external->setCurrentRow(2);
    source->setCurrentRow(1);
    window->SaveGuiSettings();
    EXPECT_EQ(clock.TriggerSource, 1);
    window->LoadGuiSettings();
    EXPECT_EQ(external->currentRow(), 1);
    EXPECT_EQ(source->currentRow(), 1);
    source->setCurrentRow(-1);
    window->SaveGuiSettings();
    EXPECT_EQ(clock.TriggerSource, 1);
}

TEST_F(WindowRig, GroupTitleChecksStoreAtOnce)
{
    Open();
    window->show();
    auto& settings = window->Engine().ProviderSettings();
    settings.EnablePowerMeterReads = true;
    window->LoadGuiSettings();
    auto* group = Get<QGroupBox>("PowerMeterGroup");
    ASSERT_TRUE(group->isChecked());
    Get<QTabWidget>("Tabs")->setCurrentIndex(2);
    group->setChecked(false);
    emit group->clicked(false);
    EXPECT_FALSE(settings.EnablePowerMeterReads);
}

TEST_F(WindowRig, LogContinuouslyLocksTheDuration)
{
    Open();
    window->show();
    Get<QTabWidget>("Tabs")->setCurrentIndex(1);
    auto* continuous = Get<QCheckBox>("StreamLogForeverCheckBox");
    continuous->setChecked(false);
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(true);
    continuous->click();
    EXPECT_FALSE(Get<QCheckBox>("AutoStopCheckBox")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>("AutoStopCheckBox")->isEnabled());
    EXPECT_FALSE(Get<QLineEdit>("SamplingDurationEdit")->isEnabled());
    continuous->click();
    EXPECT_TRUE(Get<QCheckBox>("AutoStopCheckBox")->isEnabled());
    EXPECT_TRUE(Get<QLineEdit>("SamplingDurationEdit")->isEnabled());
}

} // namespace

namespace {

// Without a board the log says so once, whatever the buttons do; with one it does not.
TEST(WindowStartUp, SaysOnceWhenNoBoardIsFound)
{
    for (const auto& [boards, times] : {std::pair{"none", 1}, std::pair{"", 0}}) {
        SCOPED_TRACE(boards);
        ScratchFolder scratch;
        ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
        ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
        ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
        Sim::SimulatedSystem devices{boards};
        MainWindow window;
        for (const char* name :
             {"OpenBtn", "StreamStartBtn", "StreamStopBtn", "CloseBtn", "OpenBtn", "CloseBtn"})
            window.findChild<QAbstractButton*>(name)->click();
        const std::string log =
            window.findChild<QTextBrowser*>("MessageLog")->toPlainText().toStdString();
        int said = 0;
        for (auto at = log.find("No board found."); at != std::string::npos;
             at = log.find("No board found.", at + 1))
            ++said;
        EXPECT_EQ(said, times) << log;
    }
}

TEST(WindowWithoutBoard, ButtonsRunWithoutErrors)
{
    ScratchFolder scratch;
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    Sim::SimulatedSystem devices{"none"};
    MainWindow window;
    EXPECT_EQ(window.Engine().ProviderCount(), 0u);
    for (const char* name : {"OpenBtn", "StreamStartBtn", "StreamStopBtn", "CloseBtn"})
        window.findChild<QAbstractButton*>(name)->click();
    const std::string log =
        window.findChild<QTextBrowser*>("MessageLog")->toPlainText().toStdString();
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_EQ(log.find("[0]->"), std::string::npos) << log;
}

// A packet of FFT core `core` as the provider hands it on: a spectrum, or with `peak` its
// peak record.
Corvane::OvraBuffer SpectrumPacket(unsigned core, bool peak)
{
    using H = Corvane::OvraHeaderLayout;
    Corvane::OvraBuffer packet(16);
    const std::uint32_t tag = Corvane::DspLayout::Spectral::SpectrumTag(core) + (peak ? 1 : 0);
    packet.HeaderArray().Words()[H::SizeWord] = H::Word0(tag, 16 + H::HeaderWords);
    return packet;
}

// The graph takes the packets of the FFT channel the FFT Plot page shows (board 0, core 0)
// alone: another core's or another board's go elsewhere.
TEST_F(WindowRig, TheGraphTakesOnlyTheShownChannelsPackets)
{
    Open();
    Click("OpenBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return Logged("[0]-> Stream Connected..."); }));
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    auto& gui = *window->Engine().Gui();
    struct Case
    {
        int board;
        unsigned core;
        bool peak;
        const char* call; // nullptr: none
    };
    const Case cases[] = {
        {0, 0, false, "PlotSpectrum 0"}, {0, 0, true, "PlotAuxiliary 1"}, {0, 1, false, nullptr},
        {0, 1, true, nullptr},           {1, 0, false, nullptr},          {1, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        calls.clear();
        auto packet = SpectrumPacket(c.core, c.peak);
        gui.PlotData(c.board, packet, c.peak ? 1 : 0);
        EXPECT_EQ(calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << c.board << " " << c.core << " " << c.peak;
    }
}

// A graph that throws while it draws a spectrum: the engine's call returns, and the message log
// says what failed.
TEST_F(WindowRig, AGraphFailingOnASpectrumOnlyLogsIt)
{
    Open();
    Click("OpenBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return Logged("[0]-> Stream Connected..."); }));
    std::vector<std::string> calls;
    auto graph = std::make_unique<GuiTest::RecordingGraph>(calls);
    graph->failing = "PlotSpectrum";
    window->Plot()->Holder().SetGraph(std::move(graph));
    auto spectrum = SpectrumPacket(0, false);
    auto peak = SpectrumPacket(0, true);
    EXPECT_NO_THROW(window->Engine().Gui()->PlotData(0, spectrum, 0));
    EXPECT_NO_THROW(window->Engine().Gui()->PlotData(0, peak, 1));
    EXPECT_EQ(calls, std::vector<std::string>{"PlotAuxiliary 1"});
    EXPECT_TRUE(Logged("PlotSpectrum failed")) << Log();
}

// The window destroyed while a field has the focus or a cell's editor is open: hiding the
// window takes the focus from it (the field's edit finishes, the editor commits its text), and
// none of that reaches the window, whose own destructor has run by then: the sanitizers stop at
// a slot run there, and a committed target cell would reach the engine already gone.
TEST_F(WindowRig, DestroyedWithAFieldInFocusRunsNoSlotOfTheWindow)
{
    struct Case
    {
        const char* widget; // a field, or a table with the editor of its cell (0, column) open
        int column;
        const char* typed;
        bool open; // the DSP pages are bound at the first Open
    };
    const Case cases[] = {
        {"SamplingDurationEdit", -1, "2.5", false}, // a checked field
        {"FrameModeSizeEdit", -1, "4096", true},    // a view of a channel's record
        {"tableStatus", 0, "5", false},             // the target table's named slot
        {"DdcChannelTable", 2, "71", true},         // a checked view table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        Open();
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        if (c.open) {
            Click("OpenBtn");
            ASSERT_TRUE(
                TestSupport::PumpUntil([&] { return Logged("[0]-> Stream Connected..."); }));
        }
        QWidget* widget = window->findChild<QWidget*>(c.widget);
        if (std::string(c.widget) == "DdcChannelTable")
            widget = window->DdcChannelTable();
        ASSERT_NE(widget, nullptr);
        auto* tabs = Get<QTabWidget>("Tabs");
        for (int page = 0; page < tabs->count(); ++page)
            if (tabs->widget(page)->isAncestorOf(widget))
                tabs->setCurrentIndex(page);
        QWidget* focused = widget;
        // The field's or the editor's end as the window goes: the path the test takes.
        QObject spy;
        int ended = 0;
        if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            table->setCurrentCell(0, c.column);
            table->editItem(table->item(0, c.column));
            focused = table->indexWidget(table->currentIndex());
            ASSERT_NE(focused, nullptr);
            QObject::connect(table->itemDelegate(), &QAbstractItemDelegate::closeEditor, &spy,
                             [&ended] { ++ended; });
        }
        focused->setFocus();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return focused->hasFocus(); }));
        auto* edit = qobject_cast<QLineEdit*>(focused);
        ASSERT_NE(edit, nullptr);
        if (focused == widget)
            QObject::connect(edit, &QLineEdit::editingFinished, &spy, [&ended] { ++ended; });
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        window.reset();
        EXPECT_EQ(ended, 1);
    }
}

TEST(WindowWithoutBoard, LanguageChangeKeepsTheTitleAndCaptions)
{
    ScratchFolder scratch;
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    Sim::SimulatedSystem devices{"none"};
    MainWindow window;
    const QString title = window.windowTitle();
    ASSERT_NE(title, "MainWindow");
    window.findChild<QAbstractButton*>("OpenBtn")->setText("changed");
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(window.windowTitle(), title);
    EXPECT_EQ(window.findChild<QAbstractButton*>("OpenBtn")->text(), "Open");
}

} // namespace

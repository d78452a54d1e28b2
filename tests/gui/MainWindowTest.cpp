#include "gui/MainWindow.h"

#include "engine/LumoDspManager.h"
#include "sim/SimulatedSystem.h"
#include "sim/board/PacketizerModel.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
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
#include <QTextBrowser>

#include <memory>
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

// Each page, shown in the window at its opening size, shows every labelled widget whole.
TEST_F(WindowRig, PagesShowTheirWidgetsWithoutOverlap)
{
    Open();
    window->show();
    auto* tabs = Get<QTabWidget>("Tabs");
    const std::vector<std::string> titles{"Configure", "DDC",    "FFT Setup", "FFT Plot",
                                          "Stream",    "Status", "Debug"};
    ASSERT_EQ(tabs->count(), static_cast<int>(titles.size()));
    for (int page = 0; page < tabs->count(); ++page) {
        SCOPED_TRACE(titles[page]);
        EXPECT_EQ(tabs->tabText(page).toStdString(), titles[page]);
        tabs->setCurrentIndex(page);
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        const QPixmap picture = window->grab();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(QString::fromStdString(scratch / (titles[page] + ".png"))));
        std::vector<QWidget*> shown;
        for (QWidget* widget : tabs->widget(page)->findChildren<QWidget*>()) {
            const bool shownKind =
                qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                qobject_cast<QAbstractButton*>(widget) || qobject_cast<QGroupBox*>(widget) ||
                qobject_cast<QListWidget*>(widget) || qobject_cast<QTableWidget*>(widget) ||
                qobject_cast<QComboBox*>(widget);
            if (!shownKind || widget->objectName().isEmpty() ||
                widget->parentWidget()->inherits("QAbstractScrollArea") ||
                widget->objectName().startsWith("qt_"))
                continue;
            const std::string name = widget->objectName().toStdString();
            EXPECT_TRUE(widget->isVisible()) << name;
            // A minimum set on the widget replaces its hint, as layouts do.
            const QSize hint = widget->minimumSizeHint();
            const QSize need(widget->minimumWidth() > 0 ? widget->minimumWidth() : hint.width(),
                             widget->minimumHeight() > 0 ? widget->minimumHeight() : hint.height());
            EXPECT_GE(widget->height(), need.height()) << name << " is squeezed";
            EXPECT_GE(widget->width(), std::min(need.width(), widget->maximumWidth()))
                << name << " is squeezed";
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                EXPECT_FALSE(label->text().trimmed().isEmpty()) << name;
            }
            shown.push_back(widget);
        }
        for (std::size_t a = 0; a < shown.size(); ++a)
            for (std::size_t b = a + 1; b < shown.size(); ++b)
                if (shown[a]->parentWidget() == shown[b]->parentWidget()) {
                    EXPECT_FALSE(shown[a]->geometry().intersects(shown[b]->geometry()))
                        << shown[a]->objectName().toStdString() << " overlaps "
                        << shown[b]->objectName().toStdString();
                }
    }
}

TEST_F(WindowRig, ButtonsOpenStartStopAndCloseTheBoard)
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
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, true}));
    EXPECT_FALSE(window->Engine().Provider(0)->Stopped());

    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return Logged("[0]-> Analog I/O Stopped"); }));
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));

    Click("CloseBtn");
    EXPECT_FALSE(window->Engine().IsBoardOpen(0));
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(Get<QLineEdit>("BusMasterSizeEditBox")->isEnabled());
    EXPECT_EQ(Log().find("Error:"), std::string::npos) << Log();
}

// The close box while streaming: the window stores its widgets, stops and closes the board and
// writes the settings files, which the next window shows again.
TEST_F(WindowRig, ClosingWhileStreamingStopsAndKeepsTheWidgetValues)
{
    Open();
    window->show();
    Click("OpenBtn");
    Click("StreamStartBtn");
    TestSupport::PumpFor(std::chrono::milliseconds(200));
    ASSERT_FALSE(window->Engine().Provider(0)->Stopped());
    Get<QLineEdit>("SamplingDurationEdit")->setText("2.5");
    Get<QCheckBox>("UtcCheckBox")->setChecked(false);
    EXPECT_TRUE(window->close());
    window.reset();

    Open();
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "2.500");
    EXPECT_FALSE(Get<QCheckBox>("UtcCheckBox")->isChecked());
    EXPECT_FALSE(window->Engine().IsBoardOpen(0));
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

TEST_F(WindowRig, BindingsMoveValuesBothWays)
{
    Open();
    auto& settings = window->Engine().ProviderSettings();
    Get<QLineEdit>("BusMasterSizeEditBox")->setText("8");
    Get<QLineEdit>("DebugScriptEdit")->setText("start.fth");
    Get<QLineEdit>("PowerMeterCalibrationOffsetEdit")->setText("-1.5");
    Get<QCheckBox>("TimeStampledFilenameCheckBox")->setChecked(true);
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    Get<QLineEdit>("SamplingDurationEdit")->setText("not a number");
    window->SaveGuiSettings();
    EXPECT_EQ(settings.BMSize, 8);
    EXPECT_EQ(settings.DebugScript, "start.fth");
    EXPECT_FLOAT_EQ(settings.PowerMeterCalibrationOffset, -1.5f);
    EXPECT_TRUE(settings.EnableDateTimeLogging);
    EXPECT_FALSE(settings.AutoStop);
    EXPECT_FLOAT_EQ(settings.SamplingDuration, 0.0f);

    settings.SamplingDuration = 12.25f;
    settings.ExternalPps = true;
    settings.BMSize = 64;
    window->LoadGuiSettings();
    EXPECT_EQ(Get<QLineEdit>("SamplingDurationEdit")->text().toStdString(), "12.250");
    EXPECT_TRUE(Get<QCheckBox>("ExtPpsCheckBox")->isChecked());
    EXPECT_EQ(Get<QLineEdit>("BusMasterSizeEditBox")->text().toStdString(), "64");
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

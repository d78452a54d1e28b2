#include "engine/AppConstants.h"
#include "engine/GiveUpBounds.h"
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "sim/PacketEngineModel.h"
#include "sim/SimulatedSystem.h"
#include "sim/board/PacketizerModel.h"
#include "sim/fmc/FmcTriggerModel.h"
#include "sim/melk/MelkTimingModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/HandTicks.h"
#include "tests/common/ScratchFolder.h"
#include "tests/gui/FileDialogAnswer.h"
#include "tests/gui/PageCheck.h"
#include "tests/gui/WindowDriver.h"
#include "timing/ClockCtrl.h"
#include "timing/MelkClockWrapper.h"
#include "timing/QuessaClockWrapper.h"
#include "timing/melk/MelkTimingLayout.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using GuiTest::FileDialogAnswer;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;
using TestSupport::WorkingFolder;

enum class Kind { Melk, Harlo, Quessa };

// A clock module that records the requests it gets; with `failure` set every request throws.
class FakeClock : public IClockCtrl
{
public:
    FakeClock(Kind kind, std::vector<std::string>& calls) : m_kind(kind), m_calls(calls) {}

    std::string failure;
    bool present = true;
    bool open = true;                     // its requests reach its hardware
    std::optional<bool> gps = false;      // its receiver, off until a request turns it on
    std::optional<bool> software = false; // its software trigger, likewise
    ClockInfo info;

    void Open() override { Record("Open"); }
    bool Present() override { return present; }
    bool IsOpen() override { return open; }
    void Close() override { Record("Close"); }
    void Start() override { Record("Start"); }
    void Stop() override { Record("Stop"); }
    void ArmPps() override { Record("ArmPps"); }
    void EnableGps(bool on) override
    {
        Record("EnableGps " + std::to_string(on));
        gps = on;
    }
    std::optional<bool> GpsEnabled() override { return HasGps() ? gps : std::nullopt; }
    void TriggerIn(int seconds) override { Record("TriggerIn " + std::to_string(seconds)); }
    void EnableSoftwareTrigger(bool on) override
    {
        Record("EnableSoftwareTrigger " + std::to_string(on));
        software = on;
    }
    std::optional<bool> SoftwareTriggerEnabled() override { return software; }
    ClockInfo GetInfo() override { return info; }
    void ReportPll() override {}
    bool IsQuessaKind() override { return m_kind == Kind::Quessa; }
    bool IsHarloKind() override { return m_kind == Kind::Harlo; }
    bool IsMelkKind() override { return m_kind == Kind::Melk; }
    int ReadRegister(int, int) override { return 0; }
    void WriteRegister(int, int, int) override {}
    void SetIndex(int) override {}
    std::int64_t Index() override { return 0; }
    void GetSettings(ClockModuleSettings&) override {}
    void SetSettings(const ClockModuleSettings&) override {}
    std::vector<std::string> ReferenceClockSources() override
    {
        if (m_kind == Kind::Melk)
            return {"Internal", "Front Panel", "Gps"};
        return {"External", "Internal"};
    }
    std::vector<std::string> SampleClockSources() override
    {
        if (m_kind == Kind::Melk)
            return {"Internal", "External"};
        return {"External", "Internal"};
    }
    std::vector<std::string> ExternalClockSources() override
    {
        switch (m_kind) {
        case Kind::Melk:
            return {"Front Panel"};
        case Kind::Harlo:
            return {"Front Panel", "Gps"};
        default:
            return {"Front Panel", "P16"};
        }
    }
    std::vector<std::string> ExternalTriggerSources() override
    {
        if (m_kind == Kind::Melk)
            return {"Front Panel"};
        return {"Front Panel", "P16"};
    }
    bool HasGps() override { return m_kind != Kind::Quessa; }

private:
    void Record(const std::string& call)
    {
        if (!failure.empty())
            throw std::runtime_error(failure);
        m_calls.push_back(call);
    }

    Kind m_kind;
    std::vector<std::string>& m_calls;
};

class TimingRig : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    std::unique_ptr<Sim::SimulatedSystem> devices = std::make_unique<Sim::SimulatedSystem>("none");
    std::vector<std::string> calls; // outlives the window, which owns the module
    FakeClock* module = nullptr;
    std::unique_ptr<MainWindow> window;

    // A window whose engine holds a module of `kind`, adapted as at construction.
    void Open(Kind kind)
    {
        window = std::make_unique<MainWindow>();
        module = new FakeClock(kind, calls);
        window->Engine().Clocks().Add(module);
        window->ClockModuleGuiConfig();
        window->LoadGuiSettings();
    }
    template <class W = QWidget> W* Get(const char* name)
    {
        auto* widget = window->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    bool Enabled(const char* name) { return Get(name)->isEnabled(); }
    // Enabled by the window itself, whatever its group.
    bool OwnEnabled(const char* name) { return !Get(name)->testAttribute(Qt::WA_ForceDisabled); }
    void Click(const char* name)
    {
        auto* button = Get<QAbstractButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    std::string Log() { return Get<QTextBrowser>("MessageLog")->toPlainText().toStdString(); }
    bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
    std::vector<bool> TriggerAndGpsButtons()
    {
        return {OwnEnabled("TT_SoftwareTriggerEnableB"), OwnEnabled("TT_SoftwareTriggerDisableB"),
                OwnEnabled("TT_GPSEnableB"), OwnEnabled("TT_GPSDisableB")};
    }
    std::vector<bool> GpsButtons()
    {
        return {OwnEnabled("TT_GPSEnableB"), OwnEnabled("TT_GPSDisableB")};
    }
    // Turns the software trigger on unless the module holds it on already.
    void TriggerOn()
    {
        if (OwnEnabled("TT_SoftwareTriggerEnableB"))
            Click("TT_SoftwareTriggerEnableB");
        ASSERT_TRUE(OwnEnabled("TT_SoftwareTriggerDisableB"));
    }

    // A window over the simulated `boards` whose engine makes the clock module `type`, as the
    // program starts without a module settings file (none an earlier window saved); a Harlo
    // carrier uses the time source `whichGps` (0 CSAC, 1 IEEE-1588).
    void OpenModuleWindow(const std::string& boards, const std::string& type, int whichGps = 0)
    {
        window.reset();
        devices.reset();
        devices = std::make_unique<Sim::SimulatedSystem>(boards);
        const std::filesystem::path folder = scratch / "config/lumo";
        std::filesystem::create_directories(folder);
        for (const char* file :
             {"ClockSettings0.ini", "HarloClockSettings0.ini", "QuessaClockSettings0.ini"})
            std::filesystem::remove(folder / file);
        std::ofstream(folder / "Settings_Manager.ini")
            << "Clock_Module_Enabled=1\nClock_Module_Type=" << type << "\n";
        if (whichGps != 0)
            std::ofstream(folder / "HarloClockSettings0.ini") << "WhichGps=" << whichGps << "\n";
        window = std::make_unique<MainWindow>();
        ASSERT_EQ(window->Engine().Clocks().Count(), 1u);
    }
    // The timing row's readings as a status tick writes them.
    std::vector<std::string> Readings()
    {
        window->RefreshStatus(0);
        return Shown();
    }
    // The timing row's readings as shown: temperature, satellites, GPS time, latitude and
    // longitude, "" for an empty cell.
    std::vector<std::string> Shown()
    {
        auto* table = Get<QTableWidget>("TT_TimingTable");
        std::vector<std::string> texts;
        for (int column = 4; column < 9; ++column) {
            auto* item = table->rowCount() > 0 ? table->item(0, column) : nullptr;
            texts.push_back(item ? item->text().toStdString() : std::string());
        }
        return texts;
    }
    // Moves simulated time on a second at a time (the modules send once a second) until `done`;
    // false after `seconds`.
    bool StepUntil(Corvane::ManualTimeSource& clock, const std::function<bool()>& done,
                   int seconds = 5)
    {
        for (int s = 0; s < seconds; ++s) {
            clock.Advance(1'000'000'000);
            if (TestSupport::PumpUntil(done, std::chrono::seconds(2)))
                return true;
        }
        return false;
    }
};

enum Reading { Temperature, Satellites, GpsTime, Latitude, Longitude };

std::vector<std::string> Texts(QListWidget* list)
{
    std::vector<std::string> texts;
    for (int row = 0; row < list->count(); ++row)
        texts.push_back(list->item(row)->text().toStdString());
    return texts;
}

// Without a module the page's requests would reach nothing: their buttons are disabled.
TEST_F(TimingRig, WithoutAModuleThePageKeepsTheFormAndItsRequestButtonsAreDisabled)
{
    window = std::make_unique<MainWindow>();
    EXPECT_EQ(Get<QTableWidget>("TT_TimingTable")->columnCount(), 0);
    EXPECT_EQ(Texts(Get<QListWidget>("TT_ReferenceClockSourceLB")),
              (std::vector<std::string>{"Int", "Front Panel", "GPS"}));
    EXPECT_EQ(TriggerAndGpsButtons(), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(OwnEnabled("TT_PpsArmButton"));
    EXPECT_FALSE(OwnEnabled("TT_TriggerInBtn"));
}

// A module whose hardware did not answer shows no row; each click says that nothing was sent,
// and a stream's stop stays quiet about it.
TEST_F(TimingRig, AnAbsentModuleShowsNoReadingsAndItsButtonsSayWhy)
{
    devices.reset();
    devices = std::make_unique<Sim::SimulatedSystem>("sorva"); // the module opens with a board
    Open(Kind::Harlo);
    module->present = false;
    module->info.Name = "Unknown";
    window->ClockModuleGuiConfig();
    window->Engine().ManagerSettings().Clock_Module_Type = "harlo";
    auto* table = Get<QTableWidget>("TT_TimingTable");
    EXPECT_EQ(table->rowCount(), 0);
    Click("OpenBtn");
    EXPECT_TRUE(Logged("Clock module \"harlo\" (Clock_Module_Type) is not present"));
    EXPECT_EQ(table->rowCount(), 0);
    // No receiver or trigger to say whether it is on: neither GPS nor trigger button; a
    // request made all the same says why it goes nowhere.
    EXPECT_EQ(TriggerAndGpsButtons(), (std::vector<bool>{false, false, false, false}));
    const std::pair<const char*, const char*> clicks[] = {
        {"TT_SoftwareTriggerEnableB", "Software trigger enable"},
        {"TT_PpsArmButton", "PPS arm"},
    };
    const auto buttons = TriggerAndGpsButtons();
    for (const auto& [button, request] : clicks) {
        QMetaObject::invokeMethod(window.get(), ("on_" + std::string(button) + "_clicked").c_str());
        EXPECT_TRUE(Logged(std::string(request) + ": no clock module is present")) << Log();
    }
    EXPECT_EQ(TriggerAndGpsButtons(), buttons);
    EXPECT_EQ(calls, (std::vector<std::string>{"Open"}));
    window->Engine().StopStream();
    EXPECT_FALSE(Logged("Software trigger disable: ")) << Log();

    // Once it answers, its row is back with its readings.
    module->present = true;
    module->info.Name = "Harlo";
    Click("CloseBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return window->Engine().State() == Corvane::AcquisitionState::Closed; }));
    Click("OpenBtn");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->verticalHeaderItem(0)->text(), "Module");
    EXPECT_EQ(table->item(0, 0)->text(), "Harlo");
}

TEST_F(TimingRig, PageAdaptsToTheModuleKind)
{
    struct Case
    {
        Kind kind;
        const char* name;
        // Enabled: trigger type, PPS group (with its arm button), PPS source list, GPS trigger,
        // external-trigger list, GPS group, external-clock list. The Harlo's time-source bits
        // follow its GPS receiver, so it takes neither a PPS nor an external clock source.
        std::vector<bool> enabled;
        std::vector<std::string> externalClocks;
        // Software trigger enable and disable, GPS enable and disable: the trigger shown as off,
        // the GPS as its receiver is (off), neither GPS button without a receiver.
        std::vector<bool> buttons;
    };
    const Case cases[] = {
        {Kind::Melk,
         "Melk",
         {false, false, false, true, true, true, true},
         {"Front Panel"},
         {true, false, true, false}},
        {Kind::Harlo,
         "Harlo",
         {true, true, false, false, false, true, false},
         {"Front Panel", "Gps"},
         {true, false, true, false}},
        {Kind::Quessa,
         "Quessa",
         {true, false, false, false, true, false, true},
         {"Front Panel", "P16"},
         {true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.kind);
        EXPECT_EQ((std::vector<bool>{Enabled("TT_TypeGB"), Enabled("TT_PpsArmButton"),
                                     Enabled("TT_PPSSourceLB"), Enabled("TT_GPSTriggerGB"),
                                     Enabled("TT_ExtTriggerSourceLB"), Enabled("TT_GPSGB"),
                                     Enabled("TT_ExtClockSourceLB")}),
                  c.enabled);
        EXPECT_EQ(Texts(Get<QListWidget>("TT_ExtClockSourceLB")), c.externalClocks);
        EXPECT_EQ(Texts(Get<QListWidget>("TT_ReferenceClockSourceLB")),
                  module->ReferenceClockSources());
        EXPECT_EQ(Texts(Get<QListWidget>("TT_SampleClockSourceLB")), module->SampleClockSources());
        EXPECT_EQ(Texts(Get<QListWidget>("TT_ExtTriggerSourceLB")),
                  module->ExternalTriggerSources());
        EXPECT_EQ(TriggerAndGpsButtons(), c.buttons);
        auto* table = Get<QTableWidget>("TT_TimingTable");
        ASSERT_EQ(table->columnCount(), 9);
        EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Name");
        EXPECT_EQ(table->horizontalHeaderItem(8)->text(), "GPS Long");
        ASSERT_EQ(table->rowCount(), 1);
        EXPECT_EQ(table->verticalHeaderItem(0)->text(), "Module");
        EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
        window.reset();
    }
}

TEST_F(TimingRig, ButtonsReachTheModule)
{
    Open(Kind::Harlo);
    Click("TT_SoftwareTriggerEnableB");
    EXPECT_EQ(TriggerAndGpsButtons(), (std::vector<bool>{false, true, true, false}));
    Click("TT_GPSEnableB");
    EXPECT_EQ(TriggerAndGpsButtons(), (std::vector<bool>{false, true, false, true}));
    Click("TT_GPSDisableB");
    EXPECT_EQ(TriggerAndGpsButtons(), (std::vector<bool>{false, true, true, false}));
    Click("TT_GPSEnableB");
    Click("TT_PpsArmButton");
    EXPECT_EQ(calls, (std::vector<std::string>{"EnableSoftwareTrigger 1", "EnableGps 1",
                                               "EnableGps 0", "EnableGps 1", "ArmPps"}));
    // A receiver switched behind the page's back shows at the next status tick.
    module->gps = false;
    window->RefreshStatus(0);
    EXPECT_EQ(TriggerAndGpsButtons(), (std::vector<bool>{false, true, true, false}));

    // The GPS trigger, which the carrier lacks: seconds, in the radix the text gives; a text
    // that is no count of seconds is refused with a line, and the seconds in use (1) go.
    window.reset();
    Open(Kind::Melk);
    const std::pair<const char*, const char*> texts[] = {{"5", "TriggerIn 5"},
                                                         {"0x10", "TriggerIn 16"},
                                                         {"010", "TriggerIn 8"},
                                                         {"soon", "TriggerIn 1"},
                                                         {"-3", "TriggerIn 1"}};
    for (const auto& [text, call] : texts) {
        calls.clear();
        Get<QLineEdit>("TT_TriggerInEdit")->setText(text);
        Click("TT_TriggerInBtn");
        EXPECT_EQ(calls, (std::vector<std::string>{call})) << text;
    }
    EXPECT_TRUE(Logged("Gps Trigger Sec (Clock TriggerInSec) soon is not a number; using 1"))
        << Log();
    EXPECT_TRUE(Logged("Gps Trigger Sec (Clock TriggerInSec) -3 is out of range; using 1"))
        << Log();
    EXPECT_EQ(Get<QLineEdit>("TT_TriggerInEdit")->text().toStdString(), "1");
}

// A request to a module that is present but not open (before Open, after Close) reaches nothing:
// each button of the page says so in one line and sends nothing, whatever the kind.
TEST_F(TimingRig, ARequestToAModuleThatIsNotOpenSaysSoAndSendsNothing)
{
    struct Case
    {
        Kind kind;
        const char* button;
        const char* request;
    };
    const Case cases[] = {
        {Kind::Harlo, "TT_PpsArmButton", "PPS arm"},
        {Kind::Melk, "TT_TriggerInBtn", "Trigger in"},
        {Kind::Harlo, "TT_GPSEnableB", "GPS enable"},
        {Kind::Harlo, "TT_GPSDisableB", "GPS disable"},
        {Kind::Quessa, "TT_SoftwareTriggerEnableB", "Software trigger enable"},
        {Kind::Harlo, "TT_SoftwareTriggerDisableB", "Software trigger disable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        window.reset();
        calls.clear();
        Open(c.kind);
        module->open = false;
        module->software = std::nullopt; // keeps nothing for a next Open
        module->gps = std::nullopt;
        Get<QTextBrowser>("MessageLog")->clear();
        QMetaObject::invokeMethod(window.get(),
                                  ("on_" + std::string(c.button) + "_clicked").c_str());
        EXPECT_EQ(Log(), std::string(c.request) + ": the clock module is not open, nothing sent");
        EXPECT_EQ(calls, std::vector<std::string>{});
    }
}

// Every stream stop turns the software trigger off, also when it is off already.
TEST_F(TimingRig, StreamStopTurnsTheSoftwareTriggerOff)
{
    Open(Kind::Melk);
    Click("TT_SoftwareTriggerEnableB");
    calls.clear();
    window->Engine().StopStream();
    EXPECT_EQ(calls, (std::vector<std::string>{"Stop", "EnableSoftwareTrigger 0"}));
    EXPECT_EQ(TriggerAndGpsButtons(), (std::vector<bool>{true, false, true, false}));
    calls.clear();
    window->Engine().StopStream();
    EXPECT_EQ(calls, (std::vector<std::string>{"Stop", "EnableSoftwareTrigger 0"}));
}

// Every way a run ends leaves the Melk module as a Stop click does, its trigger master and
// software trigger (given before the start) off, the timing row and the page's buttons saying so: a
// Stop click, the run's duration, a board given up as silent, and on two boards one stopping at its
// duration while the other streams on (the module runs on) until it is given up. The run's end is
// the last board's.
TEST_F(TimingRig, EveryEndOfARunLeavesTheTimingModuleAsAStopClickDoes)
{
    enum class Way { StopClick, Duration, GivenUp, DurationThenGivenUp };
    struct Case
    {
        const char* name;
        Way way;
        unsigned boards;
    };
    const Case cases[] = {
        {"a Stop click", Way::StopClick, 1},
        {"its duration", Way::Duration, 1},
        {"given up as silent", Way::GivenUp, 1},
        {"one board's duration, then the other given up", Way::DurationThenGivenUp, 2},
    };
    using L = Corvane::MelkTimingLayout;
    const Corvane::ScopedGiveUpBounds programs{Corvane::GiveUpBounds{}};
    WorkingFolder folder(scratch.Path());
    // Trigger master and software trigger on the module, the timing row's text, the software
    // trigger's Enable and Disable buttons.
    using ModuleState = std::tuple<bool, bool, std::string, bool, bool>;
    std::optional<ModuleState> stopped; // after the Stop click
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        devices.reset();
        devices = std::make_unique<Sim::SimulatedSystem>(
            c.boards == 1 ? std::string("sorva,melk") : std::string("sorva:2,melk"));
        for (unsigned b = 0; b < c.boards; ++b)
            devices->Find<Sim::PacketizerModel>(b)->SetUnpaced(true);
        std::filesystem::create_directories(scratch / "config/lumo");
        const std::string n = std::to_string(c.boards);
        std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
            << "Clock_Module_Enabled=1\nClock_Module_Type=melk-timing\nDRC_Count=" << n
            << "\n[DRC_Targets]\nArraySize=" << n << "\nTarget0=0\nTarget1=1\n"
            << "[DRC_Targets_Enabled]\nArraySize=" << n
            << "\nTarget_Enabled0=1\nTarget_Enabled1=1\n";
        window = std::make_unique<MainWindow>();
        auto& engine = window->Engine();
        ASSERT_EQ(engine.ProviderCount(), c.boards);
        engine.ProviderSettings().DestinationDirectory = scratch.Path() + "/";
        Get<QCheckBox>("PlotEnableChk")->setChecked(false);
        Get<QCheckBox>("LogEnableChk")->setChecked(false);
        auto* autoStop = Get<QCheckBox>("AutoStopCheckBox");
        if (autoStop->isChecked() != (c.way != Way::StopClick && c.way != Way::GivenUp))
            autoStop->click();
        Get<QLineEdit>("SamplingDurationEdit")->setText("0.001");
        // The silent board's ticks come from the test alone, each a timer interval later.
        const unsigned silent = c.way == Way::GivenUp || c.way == Way::DurationThenGivenUp ? 0 : 9;
        std::optional<TestSupport::HandTicks> ticks;
        if (silent == 0)
            ticks.emplace(*engine.Provider(0));
        // The module is the device after the boards.
        auto* model = devices->Find<Sim::MelkTimingModel>(c.boards);
        ASSERT_NE(model, nullptr);
        const auto state = [&] {
            window->RefreshStatus(0);
            auto* item = Get<QTableWidget>("TT_TimingTable")->item(0, 3);
            return ModuleState{(model->Word(L::TriggerControl) & L::TriggerMaster.Mask()) != 0,
                               model->Word(L::SoftwareTrigger) != 0,
                               item ? item->text().toStdString() : std::string(),
                               OwnEnabled("TT_SoftwareTriggerEnableB"),
                               OwnEnabled("TT_SoftwareTriggerDisableB")};
        };
        const auto streams = [&] { return engine.State() == Corvane::AcquisitionState::Streaming; };
        const auto open = [&] { return engine.State() == Corvane::AcquisitionState::Open; };
        const auto giveUp = [&] {
            Corvane::Drc_Provider& provider = *engine.Provider(0);
            for (int n = 0; !provider.Stopped() && n < 100; ++n)
                (*ticks)();
            EXPECT_TRUE(Logged("[0]-> The board sent no data within 5 s of its")) << Log();
            devices->Find<Sim::PacketEngineModel>(0)->SetStall(false);
        };
        Click("OpenBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(open)) << Log();
        // A stop turns the software trigger off for the next run too: each run's is given (the
        // first run's is the module's setting, on by default).
        TriggerOn();
        if (silent == 0)
            devices->Find<Sim::PacketEngineModel>(0)->SetStall(true);
        Click("StreamStartBtn");
        switch (c.way) {
        case Way::StopClick:
            ASSERT_TRUE(TestSupport::PumpUntil(streams)) << Log();
            EXPECT_EQ(state(), (ModuleState{true, true, "M: +  SW: +", false, true}));
            Click("StreamStopBtn");
            break;
        case Way::Duration:
            break;
        case Way::GivenUp:
            ASSERT_TRUE(TestSupport::PumpUntil(streams)) << Log();
            giveUp();
            break;
        case Way::DurationThenGivenUp:
            ASSERT_TRUE(TestSupport::PumpUntil([&] {
                return Logged("[1]-> Analog I/O Stopped") && streams();
            })) << Log();
            EXPECT_TRUE(Logged("[1]-> Stream Mode Stopped automatically")) << Log();
            EXPECT_EQ(state(), (ModuleState{true, true, "M: +  SW: +", false, true}))
                << "board 0 streams on";
            giveUp();
            break;
        }
        ASSERT_TRUE(TestSupport::PumpUntil(open)) << Log();
        if (c.way == Way::Duration) {
            EXPECT_TRUE(Logged("[0]-> Stream Mode Stopped automatically")) << Log();
        }
        if (!stopped) {
            stopped = state();
            EXPECT_EQ(*stopped, (ModuleState{false, false, "M: -  SW: -", true, false}));
        }
        EXPECT_EQ(state(), *stopped);
        Click("CloseBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return engine.State() == Corvane::AcquisitionState::Closed; }));
    }
    window.reset();
}

// The software trigger's buttons are one function of what the Melk module holds, whatever the
// run: while it is open its trigger register, which the timing row shows too (the setting after
// Open, on during a run, off after every stop); while it is not open the setting its next Open
// writes, which a click then keeps, saying so, while nothing reaches the closed module.
TEST_F(TimingRig, TheSoftwareTriggerButtonsShowWhatTheModuleHolds)
{
    using L = Corvane::MelkTimingLayout;
    WorkingFolder folder(scratch.Path());
    window.reset();
    devices.reset();
    devices = std::make_unique<Sim::SimulatedSystem>("sorva,melk");
    devices->Find<Sim::PacketizerModel>(0)->SetUnpaced(true);
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
        << "Clock_Module_Enabled=1\nClock_Module_Type=melk-timing\n";
    window = std::make_unique<MainWindow>();
    auto& engine = window->Engine();
    engine.ProviderSettings().DestinationDirectory = scratch.Path() + "/";
    Get<QCheckBox>("PlotEnableChk")->setChecked(false);
    Get<QCheckBox>("LogEnableChk")->setChecked(false);
    auto* melk = dynamic_cast<MelkClockWrapper*>(engine.Clocks().Clock(0));
    ASSERT_NE(melk, nullptr);
    auto& record = melk->Application().Record();
    auto* model = devices->Find<Sim::MelkTimingModel>(1);
    ASSERT_NE(model, nullptr);
    using Buttons = std::pair<bool, bool>; // Enable, Disable
    const Buttons on{false, true}, off{true, false};
    // As the last click or change of state left them: no status tick in between.
    const auto buttons = [&] {
        return Buttons{OwnEnabled("TT_SoftwareTriggerEnableB"),
                       OwnEnabled("TT_SoftwareTriggerDisableB")};
    };
    const auto row = [&] {
        window->RefreshStatus(0);
        auto* item = Get<QTableWidget>("TT_TimingTable")->item(0, 3);
        return item ? item->text().toStdString() : std::string();
    };
    const auto reach = [&](Corvane::AcquisitionState state) {
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return engine.State() == state; })) << Log();
    };
    const std::string kept = ": the clock module is not open; it takes this when it opens, for its "
                             "next Start";

    EXPECT_EQ(buttons(), on) << "the setting, on by default";
    Click("TT_SoftwareTriggerDisableB");
    EXPECT_FALSE(record.TriggerActivate);
    EXPECT_EQ(buttons(), off);
    EXPECT_TRUE(Logged("Software trigger disable" + kept)) << Log();
    Click("TT_SoftwareTriggerEnableB");
    EXPECT_TRUE(record.TriggerActivate);
    EXPECT_EQ(buttons(), on);
    EXPECT_EQ(GuiTest::Occurrences(Log(), "Software trigger enable" + kept), 1) << Log();

    Click("OpenBtn");
    reach(Corvane::AcquisitionState::Open);
    EXPECT_EQ(buttons(), on) << "Open writes the setting";
    EXPECT_EQ(row(), "M: -  SW: +");
    EXPECT_EQ(model->Word(L::SoftwareTrigger), 1u);
    EXPECT_TRUE(record.TriggerActivate) << "kept for the Start";

    Click("StreamStartBtn");
    reach(Corvane::AcquisitionState::Streaming);
    EXPECT_EQ(buttons(), on) << "the Start wrote the setting";
    EXPECT_EQ(row(), "M: +  SW: +");
    Click("TT_SoftwareTriggerDisableB");
    EXPECT_EQ(buttons(), off);
    EXPECT_EQ(row(), "M: +  SW: -");
    EXPECT_EQ(model->Word(L::SoftwareTrigger), 0u);
    Click("TT_SoftwareTriggerEnableB");
    EXPECT_EQ(buttons(), on);
    EXPECT_EQ(row(), "M: +  SW: +");
    Click("StreamStopBtn");
    reach(Corvane::AcquisitionState::Open);
    EXPECT_EQ(buttons(), off) << "every stop turns it off";
    EXPECT_EQ(row(), "M: -  SW: -");

    Click("CloseBtn");
    reach(Corvane::AcquisitionState::Closed);
    EXPECT_FALSE(record.TriggerActivate);
    EXPECT_EQ(buttons(), off);
    Click("TT_SoftwareTriggerEnableB");
    EXPECT_TRUE(record.TriggerActivate);
    EXPECT_EQ(buttons(), on);
    EXPECT_EQ(GuiTest::Occurrences(Log(), "Software trigger enable" + kept), 2) << Log();
    EXPECT_EQ(model->Word(L::SoftwareTrigger), 0u) << "nothing reached the closed module";
    window.reset();
}

// Every kind of module shows its software trigger as it holds it, the timing row and the page's
// buttons alike, at every moment of a session over its simulated hardware, from the program's
// start without a module settings file: closed, the setting its next Open writes (the Melk's on
// by default, the others' off), which a click then keeps, saying so; open, the module's trigger
// word. A Start carries the word as it stands into the run: the row and buttons before each Start
// are what it leaves in the module, and it gives the trigger logic no new edge. Every Stop turns
// the trigger off; a Close keeps what the row showed last for the next Open. Where the logic's
// word reads back (the Harlo's and Quessa's; the Melk's driver keeps a shadow of its word), a bit
// the logic clears shows off at the next status tick.
TEST_F(TimingRig, EveryKindShowsTheSoftwareTriggerItHoldsThroughASession)
{
    using Buttons = std::pair<bool, bool>; // Enable, Disable
    const Buttons on{false, true}, off{true, false};
    enum Action { Launch, Enable, Disable, Open, Start, Stop, Close, LogicClears };
    const char* const names[] = {"launch", "Enable", "Disable", "Open",
                                 "Start",  "Stop",   "Close",   "the logic clears it"};
    struct Moment
    {
        Action action;
        std::string row; // "" while closed
        Buttons buttons;
    };
    using Session = std::vector<Moment>;
    const Session melkAsItStarts = {
        {Launch, "", on},           {Open, "M: -  SW: +", on},   {Start, "M: +  SW: +", on},
        {Stop, "M: -  SW: -", off}, {Start, "M: +  SW: -", off}, {Stop, "M: -  SW: -", off},
        {Close, "", off},
    };
    // A session that goes on with an Enable between runs, which the Close keeps for the next
    // Open and its Start carries.
    const auto thenCarriedThroughClose = [&](Session session) {
        session.insert(session.end(), {{Stop, "M: -  SW: -", off},
                                       {Enable, "M: -  SW: +", on},
                                       {Close, "", on},
                                       {Open, "M: -  SW: +", on},
                                       {Start, "M: +  SW: +", on},
                                       {Stop, "M: -  SW: -", off},
                                       {Close, "", off}});
        return session;
    };
    const Session melkDisabledBeforeOpen = thenCarriedThroughClose({
        {Launch, "", on},
        {Disable, "", off},
        {Open, "M: -  SW: -", off},
        {Start, "M: +  SW: -", off},
        {Enable, "M: +  SW: +", on},
    });
    // The Harlo carrier and the Quessa board alike; a bit the logic cleared is what the Close
    // keeps.
    const Session asItStarts = {
        {Launch, "", off},
        {Open, "M: -  SW: -", off},
        {Start, "M: +  SW: -", off},
        {Enable, "M: +  SW: +", on},
        {LogicClears, "M: +  SW: -", off},
        {Stop, "M: -  SW: -", off},
        {Start, "M: +  SW: -", off},
        {Stop, "M: -  SW: -", off},
        {Enable, "M: -  SW: +", on},
        {LogicClears, "M: -  SW: -", off},
        {Close, "", off},
        {Open, "M: -  SW: -", off},
        {Close, "", off},
    };
    const Session enabledBeforeOpen = thenCarriedThroughClose({
        {Launch, "", off},
        {Enable, "", on},
        {Open, "M: -  SW: +", on},
        {Start, "M: +  SW: +", on},
    });
    struct Case
    {
        const char* board;
        const char* type;
        const Session& session;
    };
    const Case cases[] = {
        {"melk", "melk-timing", melkAsItStarts}, {"melk", "melk-timing", melkDisabledBeforeOpen},
        {"harlo", "harlo", asItStarts},          {"harlo", "harlo", enabledBeforeOpen},
        {"quessa", "quessa", asItStarts},        {"quessa", "quessa", enabledBeforeOpen},
    };
    using L = Corvane::MelkTimingLayout;
    using T = Corvane::FmcTriggerLayout;
    const std::string kept = ": the clock module is not open; it takes this when it opens, for its "
                             "next Start";
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100}; // the boards' clock chips settle in sleeps
    Corvane::ScopedTimeSource scoped{clock};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.type) + ", session " + std::to_string(i));
        OpenModuleWindow(std::string("sorva,") + c.board, c.type);
        devices->Find<Sim::PacketizerModel>(0)->SetUnpaced(true);
        auto& engine = window->Engine();
        engine.ProviderSettings().DestinationDirectory = scratch.Path() + "/";
        Get<QCheckBox>("PlotEnableChk")->setChecked(false);
        Get<QCheckBox>("LogEnableChk")->setChecked(false);
        auto* melk = devices->Find<Sim::MelkTimingModel>(1);
        auto* trigger = devices->Find<Sim::FmcTriggerModel>(1);
        ASSERT_TRUE(melk || trigger);
        const auto bit = [&] {
            return melk ? melk->Word(L::SoftwareTrigger) != 0 : trigger->SoftwareTrigger();
        };
        const auto reach = [&](Corvane::AcquisitionState state) {
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return engine.State() == state; })) << Log();
        };
        const auto buttons = [&] {
            return Buttons{OwnEnabled("TT_SoftwareTriggerEnableB"),
                           OwnEnabled("TT_SoftwareTriggerDisableB")};
        };
        const auto row = [&] {
            window->RefreshStatus(0);
            auto* item = Get<QTableWidget>("TT_TimingTable")->item(0, 3);
            return item ? item->text().toStdString() : std::string();
        };
        Moment last = c.session.front();
        for (const Moment& m : c.session) {
            SCOPED_TRACE(names[m.action]);
            const int edges = trigger ? trigger->SoftwareTriggerEdges() : 0;
            switch (m.action) {
            case Launch:
                break;
            case Enable:
            case Disable: {
                const bool open = engine.State() != Corvane::AcquisitionState::Closed;
                Get<QTextBrowser>("MessageLog")->clear();
                Click(m.action == Enable ? "TT_SoftwareTriggerEnableB"
                                         : "TT_SoftwareTriggerDisableB");
                if (!open) {
                    EXPECT_EQ(Log(), std::string(m.action == Enable ? "Software trigger enable"
                                                                    : "Software trigger disable") +
                                         kept);
                }
                break;
            }
            case Open:
                Click("OpenBtn");
                reach(Corvane::AcquisitionState::Open);
                break;
            case Start:
                Click("StreamStartBtn");
                reach(Corvane::AcquisitionState::Streaming);
                // What the row and buttons showed before it is what the Start left.
                EXPECT_EQ(bit(), last.row.back() == '+');
                EXPECT_EQ(last.buttons, bit() ? on : off);
                if (trigger) {
                    EXPECT_EQ(trigger->SoftwareTriggerEdges(), edges) << "no trigger given";
                }
                break;
            case Stop:
                Click("StreamStopBtn");
                reach(Corvane::AcquisitionState::Open);
                break;
            case Close:
                Click("CloseBtn");
                reach(Corvane::AcquisitionState::Closed);
                break;
            case LogicClears: {
                const auto words = std::string(c.type) == "quessa" ? Sim::FmcTriggerModel::Quessa()
                                                                   : Sim::FmcTriggerModel::Harlo();
                const auto word = static_cast<std::uint32_t>(words.softwareTrigger);
                trigger->Write(word, trigger->Read(word) & ~(1u << T::SoftwareTriggerBit));
                break;
            }
            }
            // The buttons as the action left them (the logic's change shows at a status tick),
            // then the row as a status tick writes it.
            if (m.action != LogicClears) {
                EXPECT_EQ(buttons(), m.buttons);
            }
            EXPECT_EQ(row(), m.row);
            EXPECT_EQ(buttons(), m.buttons);
            if (!m.row.empty()) {
                EXPECT_EQ(bit(), m.row.back() == '+') << "the module's word";
            }
            last = m;
        }
        EXPECT_FALSE(Logged("Error")) << Log();
        window.reset();
    }
}

// A Start that starts no board is no run: the Melk module keeps what it had before the click (its
// trigger master off, the software trigger given before it on), and the log says why, whether no
// module is ticked or the one ticked was never opened.
TEST_F(TimingRig, AStartThatStartsNoBoardLeavesTheTimingModuleAsItWas)
{
    struct Case
    {
        const char* name;
        bool tickSecond; // the unopened Module:1
        const char* line;
    };
    const Case cases[] = {
        {"no module ticked", false, "Start: no module is ticked; nothing to start"},
        {"an unopened module ticked", true, "[1]-> Stream not connected! -- Open the boards"},
    };
    using L = Corvane::MelkTimingLayout;
    WorkingFolder folder(scratch.Path());
    using ModuleState = std::tuple<bool, bool, std::string, bool, bool, std::string>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        devices.reset();
        devices = std::make_unique<Sim::SimulatedSystem>("sorva:2,melk");
        std::filesystem::create_directories(scratch / "config/lumo");
        std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
            << "Clock_Module_Enabled=1\nClock_Module_Type=melk-timing\nDRC_Count=2\n"
            << "[DRC_Targets]\nArraySize=2\nTarget0=0\nTarget1=1\n"
            << "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\nTarget_Enabled1=0\n";
        window = std::make_unique<MainWindow>();
        auto& engine = window->Engine();
        ASSERT_EQ(engine.ProviderCount(), 2u);
        engine.ProviderSettings().DestinationDirectory = scratch.Path() + "/";
        auto* model = devices->Find<Sim::MelkTimingModel>(2);
        ASSERT_NE(model, nullptr);
        const auto state = [&] {
            window->RefreshStatus(0);
            auto* table = Get<QTableWidget>("TT_TimingTable");
            const auto text = [table](int column) {
                auto* item = table->item(0, column);
                return item ? item->text().toStdString() : std::string();
            };
            return ModuleState{(model->Word(L::TriggerControl) & L::TriggerMaster.Mask()) != 0,
                               model->Word(L::SoftwareTrigger) != 0,
                               text(3),
                               OwnEnabled("TT_SoftwareTriggerEnableB"),
                               OwnEnabled("TT_SoftwareTriggerDisableB"),
                               text(2)};
        };
        Click("OpenBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return engine.State() == Corvane::AcquisitionState::Open;
        })) << Log();
        TriggerOn();
        const ModuleState before = state();
        EXPECT_EQ(std::get<2>(before), "M: -  SW: +");
        GuiTest::ClickTargetEnabled(*window, 0);
        if (c.tickSecond)
            GuiTest::ClickTargetEnabled(*window, 1);
        ASSERT_FALSE(engine.TargetEnabled(0));
        ASSERT_EQ(engine.TargetEnabled(1), c.tickSecond);
        Click("StreamStartBtn");
        TestSupport::PumpFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(Logged(c.line)) << Log();
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(OwnEnabled("StreamStopBtn"));
        EXPECT_TRUE(OwnEnabled("StreamStartBtn"));
    }
    window.reset();
}

// An Open of no board opens nothing, the timing module included: it writes none of its words,
// shows no row, and a request meanwhile is kept for the next Open, as before the first one. Once a
// board opens the module opens with it, and its row follows each request at once.
TEST_F(TimingRig, AnOpenOfNoBoardLeavesTheModuleClosed)
{
    struct Case
    {
        const char* board;
        const char* type;
    };
    const Case cases[] = {{"melk", "melk-timing"}, {"quessa", "quessa"}, {"harlo", "harlo"}};
    using L = Corvane::MelkTimingLayout;
    const std::string kept = "Software trigger enable: the clock module is not open; it takes "
                             "this when it opens, for its next Start";
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OpenModuleWindow(std::string("sorva,") + c.board, c.type);
        auto& engine = window->Engine();
        auto* melk = devices->Find<Sim::MelkTimingModel>(1);
        auto* trigger = devices->Find<Sim::FmcTriggerModel>(1);
        ASSERT_TRUE(melk || trigger);
        // What an Open of the module writes; the Harlo and Quessa Open clears their trigger logic.
        const auto words = [&] {
            if (melk)
                return std::vector<std::uint32_t>{melk->Word(L::TriggerControl),
                                                  melk->Word(L::SoftwareTrigger),
                                                  melk->GpsControl()};
            return std::vector<std::uint32_t>{
                static_cast<std::uint32_t>(trigger->SoftwareTrigger()),
                static_cast<std::uint32_t>(trigger->SoftwareTriggerEdges())};
        };
        const auto row = [&] {
            auto* item = Get<QTableWidget>("TT_TimingTable")->item(0, 3);
            return item ? item->text().toStdString() : std::string();
        };
        const auto shot = [&](const std::string& name) {
            window->show();
            Get<QTabWidget>("Tabs")->setCurrentWidget(Get("TT_TimingModule"));
            const char* keep = std::getenv("LUMO_TEST_GRABS");
            EXPECT_TRUE(window->grab().save(
                QString::fromStdString((keep ? std::string(keep) : scratch.Path()) + "/" + name +
                                       "-" + c.board + ".png")));
        };
        if (OwnEnabled("TT_SoftwareTriggerDisableB"))
            Click("TT_SoftwareTriggerDisableB"); // the Melk holds it on at first
        const auto before = words();
        GuiTest::ClickTargetEnabled(*window, 0);
        ASSERT_FALSE(engine.TargetEnabled(0));
        Click("OpenBtn");
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(Logged("Open: no module is ticked; nothing to open")) << Log();
        EXPECT_FALSE(engine.Clocks().AnyOpen());
        EXPECT_EQ(words(), before);
        window->RefreshStatus(0);
        EXPECT_EQ(row(), "");
        EXPECT_FALSE(OwnEnabled("CloseBtn"));

        Get<QTextBrowser>("MessageLog")->clear();
        Click("TT_SoftwareTriggerEnableB");
        EXPECT_EQ(Log(), kept);
        EXPECT_EQ(words(), before);
        EXPECT_EQ(row(), "");
        shot("open-of-no-board");

        // The next Open of a board takes the module with it and writes what was kept.
        GuiTest::ClickTargetEnabled(*window, 0);
        Click("OpenBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return engine.State() == Corvane::AcquisitionState::Open;
        })) << Log();
        EXPECT_TRUE(engine.Clocks().AnyOpen());
        EXPECT_EQ(row(), "M: -  SW: +");
        Click("TT_SoftwareTriggerDisableB");
        EXPECT_EQ(row(), "M: -  SW: -") << "no status tick needed";
        Click("TT_SoftwareTriggerEnableB");
        EXPECT_EQ(row(), "M: -  SW: +");
        EXPECT_EQ(melk ? melk->Word(L::SoftwareTrigger) != 0 : trigger->SoftwareTrigger(), true);
        shot("open-with-board");
        EXPECT_FALSE(Logged("Error")) << Log();
        window.reset();
    }
}

// The software trigger each kind holds outlives a quit and a restart of the program: the switch
// set against its default (on for the Melk, off for the others) is what the next session's
// buttons show and its first Open writes.
TEST_F(TimingRig, TheSoftwareTriggerOutlivesAQuitAndRestart)
{
    struct Case
    {
        const char* board;
        const char* type;
        bool set; // against the module's default
    };
    const Case cases[] = {
        {"melk", "melk-timing", false}, {"harlo", "harlo", true}, {"quessa", "quessa", true}};
    using L = Corvane::MelkTimingLayout;
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OpenModuleWindow(std::string("sorva,") + c.board, c.type);
        const auto reach = [&](Corvane::AcquisitionState state) {
            return TestSupport::PumpUntil([&] { return window->Engine().State() == state; });
        };
        const auto buttons = [&] {
            return std::pair{OwnEnabled("TT_SoftwareTriggerEnableB"),
                             OwnEnabled("TT_SoftwareTriggerDisableB")};
        };
        const auto shows = [](bool on) { return std::pair{!on, on}; };
        ASSERT_EQ(buttons(), shows(!c.set)) << "the default";
        Click("OpenBtn");
        ASSERT_TRUE(reach(Corvane::AcquisitionState::Open)) << Log();
        Click(c.set ? "TT_SoftwareTriggerEnableB" : "TT_SoftwareTriggerDisableB");
        ASSERT_EQ(buttons(), shows(c.set));
        // Quit as the window's close does it: the boards and the module close first.
        window->close();
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return window->Engine().State() == Corvane::AcquisitionState::Closed &&
                   !window->isVisible();
        })) << Log();
        window.reset();

        window = std::make_unique<MainWindow>();
        EXPECT_EQ(buttons(), shows(c.set)) << "restarted, closed";
        Click("OpenBtn");
        ASSERT_TRUE(reach(Corvane::AcquisitionState::Open)) << Log();
        EXPECT_EQ(buttons(), shows(c.set)) << "restarted, open";
        auto* melk = devices->Find<Sim::MelkTimingModel>(1);
        auto* trigger = devices->Find<Sim::FmcTriggerModel>(1);
        ASSERT_TRUE(melk || trigger);
        EXPECT_EQ(melk ? melk->Word(L::SoftwareTrigger) != 0 : trigger->SoftwareTrigger(), c.set)
            << "the module's word";
        window.reset();
    }
}

// The Melk keeps a GPS Enable given while it is closed for its next Open, which turns the
// receiver on: before the first Open after a Disable, and after a Close with the receiver off.
TEST_F(TimingRig, AGpsEnableOnAClosedMelkTurnsTheReceiverOnAtTheNextOpen)
{
    enum class When { BeforeTheFirstOpen, AfterAClose };
    using G = Corvane::MelkTimingGpsLayout;
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    for (const When when : {When::BeforeTheFirstOpen, When::AfterAClose}) {
        SCOPED_TRACE(when == When::AfterAClose ? "after a Close" : "before the first Open");
        OpenModuleWindow("sorva,melk", "melk-timing");
        auto& engine = window->Engine();
        auto* melk = devices->Find<Sim::MelkTimingModel>(1);
        ASSERT_NE(melk, nullptr);
        const auto receiver = [&] { return (melk->GpsControl() & G::ReceiverEnable.Mask()) != 0; };
        const auto reach = [&](Corvane::AcquisitionState state) {
            return TestSupport::PumpUntil([&] { return engine.State() == state; });
        };
        if (when == When::AfterAClose) {
            Click("OpenBtn");
            ASSERT_TRUE(reach(Corvane::AcquisitionState::Open)) << Log();
        }
        Click("TT_GPSDisableB");
        if (when == When::AfterAClose) {
            ASSERT_FALSE(receiver());
            Click("CloseBtn");
            ASSERT_TRUE(reach(Corvane::AcquisitionState::Closed)) << Log();
        }
        ASSERT_EQ(GpsButtons(), (std::vector<bool>{true, false}));
        Get<QTextBrowser>("MessageLog")->clear();
        Click("TT_GPSEnableB");
        EXPECT_EQ(Log(), "GPS enable: the clock module is not open; it takes this when it opens, "
                         "for its next Start");
        EXPECT_EQ(GpsButtons(), (std::vector<bool>{false, true}));
        Click("OpenBtn");
        ASSERT_TRUE(reach(Corvane::AcquisitionState::Open)) << Log();
        EXPECT_TRUE(receiver()) << "the module's receiver";
        EXPECT_EQ(GpsButtons(), (std::vector<bool>{false, true}));
        window.reset();
    }
}

TEST_F(TimingRig, AFailingRequestIsLoggedAndLeavesTheButtons)
{
    Open(Kind::Melk);
    module->failure = "module gone";
    Click("TT_SoftwareTriggerEnableB");
    Click("TT_GPSEnableB");
    Click("TT_TriggerInBtn");
    EXPECT_EQ(TriggerAndGpsButtons(), (std::vector<bool>{true, false, true, false}));
    const std::string log = Log();
    std::size_t count = 0;
    for (auto at = log.find("module gone"); at != std::string::npos;
         at = log.find("module gone", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << log;
}

// An acquisition step that throws (here the module's Open, Start, Stop or Close) is logged, and
// the buttons show the state the board is in: the board opens before the module's Open throws,
// a Start or Stop whose module throws first leaves the stream as it was, and a Close whose
// module throws closes the board all the same.
TEST_F(TimingRig, AThrowingAcquisitionStepIsLoggedAndTheButtonsShowTheBoard)
{
    devices = std::make_unique<Sim::SimulatedSystem>(""); // one Tarvo-Sorva board
    Open(Kind::Melk);
    const auto buttons = [&] {
        std::vector<bool> states;
        for (const char* name :
             {"OpenBtn", "CloseBtn", "StreamStartBtn", "StreamStopBtn", "BusMasterSizeEditBox"})
            states.push_back(Get(name)->isEnabled());
        return states;
    };
    struct Case
    {
        const char* button;
        bool fails;
        std::vector<bool> after; // open, close, start, stop, bus-master size
    };
    const std::vector<Case> cases{
        {"OpenBtn", true, {false, true, true, false, false}},
        {"StreamStartBtn", true, {false, true, true, false, false}},
        {"StreamStartBtn", false, {false, false, false, true, false}},
        {"StreamStopBtn", true, {false, false, false, true, false}},
        {"StreamStopBtn", false, {false, true, true, false, false}},
        {"CloseBtn", true, {true, false, false, false, true}},
    };
    std::size_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.fails ? " failing" : ""));
        module->failure = c.fails ? "module gone" : "";
        Click(c.button);
        EXPECT_EQ(buttons(), c.after);
        failures += c.fails ? 1 : 0;
        const std::string log = Log();
        std::size_t logged = 0;
        for (auto at = log.find("Error: module gone"); at != std::string::npos;
             at = log.find("Error: module gone", at + 1))
            ++logged;
        EXPECT_EQ(logged, failures) << log;
    }
    EXPECT_FALSE(window->Engine().IsBoardOpen(0));
    module->failure.clear();
    window.reset();
    devices.reset();
}

// A language change rewrites the form's texts, but neither the lists the window filled (the
// module's sources, the application's six alerts) nor the combos' choices, and the combos'
// handlers see nothing of it.
TEST_F(TimingRig, LanguageChangeKeepsTheWindowsListsAndComboChoices)
{
    Open(Kind::Melk); // one external clock source where the form has three
    auto* alerts = Get<QListWidget>("AlertEnableCheckListBox");
    const auto alertNames = AppConstants::AlertNames();
    ASSERT_EQ(Texts(alerts), alertNames);
    alerts->item(5)->setCheckState(Qt::Checked);
    alerts->setCurrentRow(4);
    auto* scheduler = Get<QComboBox>("FrameModeSchedulerCombo");
    scheduler->setCurrentIndex(1);
    QSignalSpy changes(scheduler, SIGNAL(currentIndexChanged(int)));
    auto* reference = Get<QListWidget>("TT_ReferenceClockSourceLB");
    reference->setCurrentRow(2);
    Get<QAbstractButton>("TT_PpsArmButton")->setText("changed");

    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(window.get(), &change);

    EXPECT_EQ(Get<QAbstractButton>("TT_PpsArmButton")->text(), "PPS Arm");
    EXPECT_EQ(Texts(alerts), alertNames);
    EXPECT_EQ(alerts->item(5)->checkState(), Qt::Checked);
    EXPECT_EQ(alerts->currentRow(), 4);
    EXPECT_EQ(Texts(Get<QListWidget>("TT_ExtClockSourceLB")),
              (std::vector<std::string>{"Front Panel"}));
    EXPECT_EQ(Texts(reference), module->ReferenceClockSources());
    EXPECT_EQ(reference->currentRow(), 2);
    EXPECT_EQ(Texts(Get<QListWidget>("TT_TypeLB")), (std::vector<std::string>{"Level", "Edge"}));
    EXPECT_EQ(scheduler->currentIndex(), 1);
    EXPECT_EQ(scheduler->count(), 2);
    EXPECT_EQ(changes.count(), 0);
}

// The file button puts the chosen file into the edit; a cancelled dialog leaves the edit alone.
TEST_F(TimingRig, FrequencyListFileButtonFillsItsEdit)
{
    window = std::make_unique<MainWindow>();
    const std::string file = scratch / "freqs.ini";
    std::ofstream(file) << "[Freqs]\n";
    auto* edit = Get<QLineEdit>("FrameModeFreqsListFileEdit");
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        // What the user had; the dialog is modal.
        FileDialogAnswer answer(accept ? file : "", [&] { edit->setText("typed.ini"); });
        Click("FrameModeFreqsListFileButton");
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return answer.Answered(); }));
        EXPECT_EQ(edit->text().toStdString(), accept ? file : "typed.ini");
    }
}

// The Harlo named by "Settings_Manager.ini" with no Harlo present: Open says so in one line and
// the page shows no row of readings.
TEST_F(TimingRig, AnAbsentModuleFromTheManagerSettingsIsSaidAndShowsNoRow)
{
    devices.reset();
    devices = std::make_unique<Sim::SimulatedSystem>("sorva");
    WorkingFolder folder(scratch.Path());
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
        << "Clock_Module_Enabled=1\nClock_Module_Type=harlo\n";
    window = std::make_unique<MainWindow>();
    ASSERT_EQ(window->Engine().Clocks().Count(), 1u);
    Click("OpenBtn");
    const std::string line = "Clock module \"harlo\" (Clock_Module_Type) is not present";
    ASSERT_NE(Log().find(line), std::string::npos) << Log();
    EXPECT_EQ(Log().find(line), Log().rfind(line)) << Log();
    EXPECT_FALSE(window->Engine().Clocks().AnyPresent());
    EXPECT_EQ(Get<QTableWidget>("TT_TimingTable")->rowCount(), 0);
    EXPECT_FALSE(OwnEnabled("TT_GPSEnableB"));
    EXPECT_FALSE(OwnEnabled("TT_GPSDisableB"));
    Click("TT_PpsArmButton");
    EXPECT_TRUE(Logged("PPS arm: no clock module is present (Clock_Module_Type \"harlo\")"))
        << Log();
    window->show();
    auto* tabs = Get<QTabWidget>("Tabs");
    tabs->setCurrentWidget(Get("TT_TimingModule"));
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    const char* keep = std::getenv("LUMO_TEST_GRABS");
    EXPECT_TRUE(window->grab().save(
        QString::fromStdString((keep ? std::string(keep) : scratch.Path()) + "/absent-harlo.png")));
    window.reset();
}

// "Clock_Module_Type" over each kind of module present: the kind named opens and shows its row;
// any other kind is said once at Open and shows no row, since no board of its kind answered.
TEST_F(TimingRig, ATypeWhoseModuleIsNotPresentIsSaidAndShowsNoRowWhateverIsPresent)
{
    const std::pair<const char*, const char*> kinds[] = {
        {"melk", "melk-timing"}, {"harlo", "harlo"}, {"quessa", "quessa"}};
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100}; // the boards' clock chips settle in sleeps
    Corvane::ScopedTimeSource scoped{clock};
    std::filesystem::create_directories(scratch / "config/lumo");
    for (const auto& [present, own] : kinds) {
        for (const auto& [unused, type] : kinds) {
            const std::string named = type;
            SCOPED_TRACE(std::string(present) + " present, " + named + " named");
            devices.reset();
            devices = std::make_unique<Sim::SimulatedSystem>(std::string("sorva,") + present);
            std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
                << "Clock_Module_Enabled=1\nClock_Module_Type=" << named << "\n";
            window = std::make_unique<MainWindow>();
            ASSERT_EQ(window->Engine().Clocks().Count(), 1u);
            Click("OpenBtn");
            window->RefreshStatus(0);
            const bool found = named == own;
            const std::string line =
                "Clock module \"" + named + "\" (Clock_Module_Type) is not present";
            EXPECT_EQ(GuiTest::Occurrences(Log(), line), found ? 0 : 1) << Log();
            auto* table = Get<QTableWidget>("TT_TimingTable");
            ASSERT_EQ(table->rowCount(), found ? 1 : 0);
            if (found) {
                EXPECT_NE(table->item(0, 0)->text().toStdString(), "Unknown");
            }
            window->show();
            Get<QTabWidget>("Tabs")->setCurrentWidget(Get("TT_TimingModule"));
            TestSupport::PumpFor(std::chrono::milliseconds(20));
            const char* keep = std::getenv("LUMO_TEST_GRABS");
            EXPECT_TRUE(window->grab().save(
                QString::fromStdString((keep ? std::string(keep) : scratch.Path()) + "/timing-" +
                                       present + "-" + named + ".png")));
            window->Engine().Close();
            window.reset();
        }
    }
}

// The module "Clock_Module_Type" names is found among timing modules of other kinds in any
// order (Harlo and Quessa boards answer to one PCI identity): it opens on its own kind's board,
// nothing says it absent, and the Timing page shows its row.
TEST_F(TimingRig, TheNamedModuleIsFoundAmongModulesOfOtherKinds)
{
    struct Case
    {
        const char* boards;
        const char* type;
        const char* shown; // the row's module
    };
    const Case cases[] = {
        {"harlo,quessa,sorva", "quessa", "Quessa"}, {"quessa,harlo,sorva", "harlo", "Harlo"},
        {"harlo,quessa,sorva", "harlo", "Harlo"},   {"quessa,harlo,sorva", "quessa", "Quessa"},
        {"melk,harlo,sorva", "harlo", "Harlo"},
    };
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100}; // the boards' clock chips settle in sleeps
    Corvane::ScopedTimeSource scoped{clock};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.boards) + ", " + c.type + " named");
        OpenModuleWindow(c.boards, c.type);
        Click("OpenBtn");
        window->RefreshStatus(0);
        EXPECT_FALSE(Logged("(Clock_Module_Type) is not present")) << Log();
        auto* table = Get<QTableWidget>("TT_TimingTable");
        ASSERT_EQ(table->rowCount(), 1) << Log();
        EXPECT_EQ(table->item(0, 0)->text().toStdString(), c.shown);
        window->Engine().Close();
        window.reset();
    }
}

// The module the engine makes from "Settings_Manager.ini", beside a simulated board and timing
// module: the page adapts to it, its buttons and the clock settings reach it.
TEST_F(TimingRig, EnabledTimingModuleFromTheManagerSettings)
{
    devices.reset();
    devices = std::make_unique<Sim::SimulatedSystem>("sorva,melk");
    WorkingFolder folder(scratch.Path());
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
        << "Clock_Module_Enabled=1\nClock_Module_Type=melk-timing\n";
    window = std::make_unique<MainWindow>();
    auto& clocks = window->Engine().Clocks();
    ASSERT_EQ(clocks.Count(), 1u);
    auto* melk = dynamic_cast<MelkClockWrapper*>(clocks.Clock(0));
    ASSERT_NE(melk, nullptr);
    auto& record = melk->Application().Record();
    EXPECT_EQ(Texts(Get<QListWidget>("TT_ReferenceClockSourceLB")),
              (std::vector<std::string>{"Internal", "Front Panel", "Gps"}));
    EXPECT_FALSE(Enabled("TT_TypeGB"));

    // Before Open the buttons show the setting the module's Start writes (on by default).
    EXPECT_TRUE(record.TriggerActivate);
    Click("TT_SoftwareTriggerDisableB");
    EXPECT_FALSE(record.TriggerActivate);
    Click("TT_SoftwareTriggerEnableB");
    EXPECT_TRUE(record.TriggerActivate);
    window->Engine().StopStream();
    EXPECT_FALSE(record.TriggerActivate);

    Get<QLineEdit>("TT_ReferenceRateED")->setText("12.5");
    Get<QLineEdit>("TT_TriggerInEdit")->setText("9");
    window->SaveGuiSettings();
    window->Engine().Open(); // hands the settings to the module
    EXPECT_DOUBLE_EQ(record.FrontPanelInputRate, 12.5);
    EXPECT_EQ(record.TriggerInSec, 9);
    // The open module's buttons reach its logic on the simulated board.
    ASSERT_TRUE(melk->Application().IsOpen()) << Log();
    auto* model = devices->Find<Sim::MelkTimingModel>(1);
    ASSERT_NE(model, nullptr);
    Click("TT_SoftwareTriggerEnableB");
    EXPECT_EQ(model->Word(Corvane::MelkTimingLayout::SoftwareTrigger),
              Corvane::MelkTimingLayout::SoftwareTriggerActive);
    Click("TT_SoftwareTriggerDisableB");
    EXPECT_EQ(model->Word(Corvane::MelkTimingLayout::SoftwareTrigger), 0u);
    Click("TT_GPSDisableB");
    EXPECT_FALSE(record.GpsEnabled);
    window->Engine().Close();
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();

    window->show();
    auto* tabs = Get<QTabWidget>("Tabs");
    tabs->setCurrentWidget(Get("TT_TimingModule"));
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    TestSupport::ExpectShownWhole(tabs->currentWidget());
    window.reset();
}

// A source the module's file holds but the page's list has no row for (the Melk clock chip has a
// third input, the sample clock list two rows): the list shows no row, and the window's save
// leaves the module's value as it was rather than handing it -1.
TEST_F(TimingRig, ASourceOutsideThePagesListIsKeptThroughASave)
{
    devices.reset();
    devices = std::make_unique<Sim::SimulatedSystem>("sorva,melk");
    WorkingFolder folder(scratch.Path());
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
        << "Clock_Module_Enabled=1\nClock_Module_Type=melk-timing\n";
    std::ofstream(scratch / "config/lumo/ClockSettings0.ini")
        << "OutMux0Source=2\nOutMux1Source=2\nOutMux2Source=2\nOutMux3Source=2\n";
    window = std::make_unique<MainWindow>();
    auto& clocks = window->Engine().Clocks();
    ASSERT_EQ(clocks.Count(), 1u);
    auto* melk = dynamic_cast<MelkClockWrapper*>(clocks.Clock(0));
    ASSERT_NE(melk, nullptr);
    auto* list = Get<QListWidget>("TT_SampleClockSourceLB");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), -1);
    for (int round = 0; round < 2; ++round) {
        window->SaveGuiSettings();
        window->LoadGuiSettings();
        EXPECT_EQ(window->Engine().Clocks().Settings().SampleClockSource, 2) << round;
    }
    window->Engine().Open(); // hands the settings to the module
    for (const auto& output : melk->Application().Record().OutMux)
        EXPECT_EQ(output.Source, 2);
    window->Engine().Close();
    // A row the user picks is taken.
    list->setCurrentRow(0);
    window->SaveGuiSettings();
    EXPECT_EQ(window->Engine().Clocks().Settings().SampleClockSource, 0);
    window.reset();
}

// The board module the engine makes from "Settings_Manager.ini", beside a simulated board: the
// page lists its sources in its order and shows its settings, the page's values reach the
// board's settings, and the opened board fills the timing table.
TEST_F(TimingRig, QuessaModuleFromTheManagerSettings)
{
    devices.reset();
    devices = std::make_unique<Sim::SimulatedSystem>("sorva,quessa");
    Corvane::ManualTimeSource clock{100}; // the board's clock chip settles in sleeps
    Corvane::ScopedTimeSource scoped{clock};
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
        << "Clock_Module_Enabled=1\nClock_Module_Type=quessa\n";
    std::ofstream(scratch / "config/lumo/QuessaClockSettings0.ini")
        << "ReferenceClockSource=0\nExtClockSrcSelection=1\n";
    window = std::make_unique<MainWindow>();
    auto& clocks = window->Engine().Clocks();
    ASSERT_EQ(clocks.Count(), 1u);
    auto* quessa = dynamic_cast<QuessaClockWrapper*>(clocks.Clock(0));
    ASSERT_NE(quessa, nullptr);
    using Names = std::vector<std::string>;
    auto* reference = Get<QListWidget>("TT_ReferenceClockSourceLB");
    auto* external = Get<QListWidget>("TT_ExtClockSourceLB");
    EXPECT_EQ(Texts(reference), (Names{"External", "Internal"}));
    EXPECT_EQ(Texts(Get<QListWidget>("TT_SampleClockSourceLB")), (Names{"External", "Internal"}));
    EXPECT_EQ(Texts(external), (Names{"Front Panel", "P16"}));
    EXPECT_EQ(Texts(Get<QListWidget>("TT_ExtTriggerSourceLB")), (Names{"Front Panel", "P16"}));
    EXPECT_EQ(reference->currentRow(), 0);
    EXPECT_EQ(external->currentRow(), 1);
    EXPECT_FALSE(Enabled("TT_PPSSourceGB"));
    EXPECT_FALSE(Enabled("TT_GPSTriggerGB"));
    EXPECT_FALSE(Enabled("TT_GPSGB"));
    EXPECT_TRUE(Enabled("TT_ExtTriggerSourceLB"));

    reference->setCurrentRow(1);
    Get<QLineEdit>("TT_SampleClockRateED")->setText("250.5");
    window->SaveGuiSettings();
    window->Engine().Open(); // hands the settings to the module, then opens it
    const auto& record = quessa->Application().Record();
    EXPECT_EQ(record.ReferenceClockSource, 1);
    EXPECT_EQ(record.SampleRate, 250.5f);
    EXPECT_EQ(record.ExtClockSrcSelection, 1);
    ASSERT_TRUE(quessa->Application().IsOpen()) << Log();

    window->RefreshStatus(0);
    auto* table = Get<QTableWidget>("TT_TimingTable");
    ASSERT_EQ(table->rowCount(), 1);
    auto cell = [&](int column) {
        auto* item = table->item(0, column);
        return item ? item->text().toStdString() : std::string();
    };
    EXPECT_EQ(cell(0), "Quessa");
    EXPECT_EQ(cell(1), "B");
    for (int column = 5; column < 9; ++column)
        EXPECT_EQ(cell(column), "") << "no GPS, no reading";
    window->Engine().Close();
    EXPECT_FALSE(quessa->Application().IsOpen());
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
    window.reset();
}

// A Melk settings file an earlier version left in the working folder is what the module starts
// from: the page shows its rate, the message log says where the file went, and the file the
// module keeps in the configuration folder holds its values.
TEST_F(TimingRig, TheModulesFileLeftInTheWorkingFolderIsReadAndSaid)
{
    devices.reset();
    devices = std::make_unique<Sim::SimulatedSystem>("melk");
    ScratchFolder work;
    WorkingFolder folder(work.Path());
    std::ofstream(work / "ClockSettings0.ini") << "PllFrequency=200\nGpsEnabled=0\n";
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
        << "Clock_Module_Enabled=1\nClock_Module_Type=melk-timing\n";
    window = std::make_unique<MainWindow>();
    ASSERT_EQ(window->Engine().Clocks().Count(), 1u);
    EXPECT_EQ(Get<QLineEdit>("TT_SampleClockRateED")->text().toDouble(), 200.0);
    EXPECT_TRUE(Logged("ClockSettings0.ini: found in the working folder " +
                       std::filesystem::current_path().string() + " and moved to " +
                       scratch / "config/lumo"))
        << Log();
    EXPECT_FALSE(std::filesystem::exists(work / "ClockSettings0.ini"));
    window.reset();
    std::ifstream kept(scratch / "config/lumo/ClockSettings0.ini");
    std::ostringstream text;
    text << kept.rdbuf();
    EXPECT_NE(text.str().find("PllFrequency=200"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("GpsEnabled=0"), std::string::npos) << text.str();
}

// Each kind of module over its simulated hardware shows no reading it has not given: none before
// Open, no GPS reading before its receiver's first message (the Harlo's receiver is off until it
// is enabled, the Melk's is held silent), and the readings once it
// sent one. The Harlo's IEEE-1588 time source sends RMC sentences, which carry no satellite count;
// the Quessa board has no GPS.
TEST_F(TimingRig, AReadingShowsOnlyOnceTheModuleGaveIt)
{
    struct Case
    {
        const char* board;
        const char* type;
        int whichGps;
        bool enable;            // the receiver is off after Open
        const char* satellites; // once the receiver sent
    };
    const Case cases[] = {
        {"harlo", "harlo", 0, true, "9"},
        {"harlo", "harlo", 1, true, ""},
        {"melk", "melk-timing", 0, false, "9"},
        {"quessa", "quessa", 0, false, nullptr},
    };
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100}; // the modules' seconds, and their chips' settle sleeps
    Corvane::ScopedTimeSource scoped{clock};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.whichGps));
        // What a module shows that has given nothing, a board without GPS alike.
        const std::vector<std::string> none(5, "");
        OpenModuleWindow(std::string("sorva,") + c.board, c.type, c.whichGps);
        EXPECT_EQ(Readings(), none) << "before Open";
        // The Melk's receiver, which Open starts, holds its sentences until the row was looked
        // at: Open's settle sleeps may cross a simulated second.
        auto* melk = devices->Find<Sim::MelkTimingModel>(1);
        if (melk)
            melk->SetGpsSilent(true);
        Click("OpenBtn");
        std::vector<std::string> opened = Readings();
        EXPECT_NE(opened[Temperature], "") << "the open module's temperature";
        opened[Temperature] = "";
        EXPECT_EQ(opened, none) << "no GPS message yet";
        if (melk)
            melk->SetGpsSilent(false);
        if (c.satellites) {
            if (c.enable)
                Click("TT_GPSEnableB");
            ASSERT_TRUE(StepUntil(clock, [&] {
                const auto r = Readings();
                return !r[GpsTime].empty() && !r[Latitude].empty();
            })) << "no readings after the first messages";
            const auto sent = Readings();
            EXPECT_EQ(sent[Satellites], c.satellites);
            EXPECT_EQ(sent[GpsTime].size(), 24u) << sent[GpsTime];
            EXPECT_EQ(sent[Latitude], "45\xC2\xB0"
                                      "30.125  N");
            EXPECT_EQ(sent[Longitude], "73\xC2\xB0"
                                       "34.5  W");
        }
        // The row as a user sees it, each column wide enough for its text.
        window->show();
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get("TT_TimingModule"));
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        TestSupport::ExpectColumnsFitTheirTexts(Get<QTableWidget>("TT_TimingTable"));
        const char* keep = std::getenv("LUMO_TEST_GRABS");
        EXPECT_TRUE(window->grab().save(
            QString::fromStdString((keep ? std::string(keep) : scratch.Path()) + "/readings-" +
                                   c.type + std::to_string(c.whichGps) + ".png")));
        window->Engine().Close();
        window.reset();
    }
}

// The GPS buttons show the receiver as the module holds it: before Open the Melk's setting, which a
// click then keeps, saying so, and its Open applies (on by default: Open starts the receiver),
// the Harlo's nothing (no receiver to ask, nothing kept: neither button); while open the
// receiver, Enable while it is off (the Harlo's after Open), Disable while it is on, and the
// state each click leaves. After Disable then Enable the live readings come back, the row
// following them with no stream running; after Close it has none.
TEST_F(TimingRig, GpsButtonsFollowTheReceiver)
{
    struct Case
    {
        const char* board;
        const char* type;
        std::optional<bool> closed; // what the closed module shows
        bool disableBeforeOpen;
    };
    const Case cases[] = {{"harlo", "harlo", std::nullopt, false},
                          {"melk", "melk-timing", true, false},
                          {"melk", "melk-timing", true, true}};
    using G = Corvane::MelkTimingGpsLayout;
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    using Buttons = std::vector<bool>; // Enable, Disable
    const auto shows = [](std::optional<bool> on) {
        return on ? Buttons{!*on, *on} : Buttons{false, false};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.disableBeforeOpen ? ", disabled before Open" : ""));
        OpenModuleWindow(std::string("sorva,") + c.board, c.type);
        IClockCtrl& module = *window->Engine().Clocks().Clock(0);
        auto* melk = devices->Find<Sim::MelkTimingModel>(1);
        EXPECT_EQ(GpsButtons(), shows(c.closed));
        bool onAfterOpen = c.closed.value_or(false);
        if (c.disableBeforeOpen) {
            Get<QTextBrowser>("MessageLog")->clear();
            Click("TT_GPSDisableB");
            EXPECT_EQ(Log(), "GPS disable: the clock module is not open; it takes this when it "
                             "opens, for its next Start");
            EXPECT_EQ(module.GpsEnabled(), false);
            EXPECT_EQ(GpsButtons(), shows(false));
            onAfterOpen = false;
        }
        Click("OpenBtn");
        EXPECT_EQ(module.GpsEnabled(), onAfterOpen);
        EXPECT_EQ(GpsButtons(), shows(onAfterOpen));
        const auto receiver = [&] { return (melk->GpsControl() & G::ReceiverEnable.Mask()) != 0; };
        if (melk) {
            EXPECT_EQ(receiver(), onAfterOpen) << "the module's receiver";
        }
        if (c.disableBeforeOpen) {
            // A run leaves it as it is.
            auto& engine = window->Engine();
            devices->Find<Sim::PacketizerModel>(0)->SetUnpaced(true);
            engine.ProviderSettings().DestinationDirectory = scratch.Path() + "/";
            Get<QCheckBox>("PlotEnableChk")->setChecked(false);
            Get<QCheckBox>("LogEnableChk")->setChecked(false);
            Click("StreamStartBtn");
            ASSERT_TRUE(TestSupport::PumpUntil([&] {
                return engine.State() == Corvane::AcquisitionState::Streaming;
            })) << Log();
            EXPECT_FALSE(receiver());
            EXPECT_EQ(GpsButtons(), shows(false));
            Click("StreamStopBtn");
            ASSERT_TRUE(TestSupport::PumpUntil(
                [&] { return engine.State() == Corvane::AcquisitionState::Open; }));
        }
        if (!onAfterOpen) {
            Click("TT_GPSEnableB");
            EXPECT_EQ(module.GpsEnabled(), true);
            EXPECT_EQ(GpsButtons(), shows(true));
        }
        Click("TT_GPSDisableB");
        EXPECT_EQ(module.GpsEnabled(), false);
        EXPECT_EQ(GpsButtons(), shows(false));
        Click("TT_GPSEnableB");
        EXPECT_EQ(module.GpsEnabled(), true);
        EXPECT_EQ(GpsButtons(), shows(true));
        // Live: the time moves on with the receiver's seconds, no status tick needed.
        ASSERT_TRUE(StepUntil(clock, [&] { return !Shown()[GpsTime].empty(); }));
        const std::string first = Shown()[GpsTime];
        EXPECT_TRUE(StepUntil(clock, [&] { return Shown()[GpsTime] != first; })) << first;
        Click("CloseBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return window->Engine().State() == Corvane::AcquisitionState::Closed; }));
        EXPECT_EQ(GpsButtons(), shows(c.closed ? std::optional(true) : std::nullopt))
            << "closed: the last click";
        EXPECT_EQ(Shown(), std::vector<std::string>(5, "")) << "closed";
        window.reset();
    }
}

// Every kind of module over its simulated hardware shows in its row only what it gave since it
// last opened, from a source that is still on: Close empties the whole row, texts too; after
// Open no GPS reading of before the Close shows until the receiver sends again; a receiver
// switched off takes its readings with it; no trigger master runs before a Start, and the
// software trigger is the one the module holds for it (the Melk's setting, on by default, then
// the one switched on before the Close). The Quessa board has no GPS: its GPS columns stay empty.
TEST_F(TimingRig, AModulesRowShowsOnlyWhatItGaveSinceItOpened)
{
    struct Case
    {
        const char* board;
        const char* type;
        bool gps;
        bool enable; // the receiver is off after Open
    };
    const Case cases[] = {
        {"harlo", "harlo", true, true},
        {"melk", "melk-timing", true, false},
        {"quessa", "quessa", false, false},
    };
    WorkingFolder folder(scratch.Path());
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    // Every column of the row, "" for an empty cell.
    const auto row = [&] {
        window->RefreshStatus(0);
        auto* table = Get<QTableWidget>("TT_TimingTable");
        std::vector<std::string> texts;
        for (int column = 0; column < 9; ++column) {
            auto* item = table->rowCount() > 0 ? table->item(0, column) : nullptr;
            texts.push_back(item ? item->text().toStdString() : std::string());
        }
        return texts;
    };
    const auto gpsShown = [&] {
        const auto texts = row();
        return texts[5] + texts[6] + texts[7] + texts[8];
    };
    const std::vector<std::string> empty(9, "");
    const auto shot = [&](const std::string& name) {
        window->show();
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get("TT_TimingModule"));
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        const char* keep = std::getenv("LUMO_TEST_GRABS");
        EXPECT_TRUE(window->grab().save(QString::fromStdString(
            (keep ? std::string(keep) : scratch.Path()) + "/" + name + ".png")));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OpenModuleWindow(std::string("sorva,") + c.board, c.type);
        auto* melk = devices->Find<Sim::MelkTimingModel>(1);
        EXPECT_EQ(row(), empty) << "before Open";
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            // The Melk's receiver, which Open starts, holds its sentences until the row was
            // looked at.
            if (melk)
                melk->SetGpsSilent(true);
            Click("OpenBtn");
            const auto opened = row();
            EXPECT_NE(opened[0], "") << "the open module's name";
            EXPECT_EQ(gpsShown(), "") << "no GPS message since Open";
            if (round == 2)
                shot(std::string("reopened-") + c.type);
            const bool held = round == 2 || melk != nullptr;
            EXPECT_EQ(opened[3], held ? "M: -  SW: +" : "M: -  SW: -")
                << "no trigger master runs before a Start";
            EXPECT_EQ(Enabled("TT_SoftwareTriggerDisableB"), held) << "the buttons show it";
            TriggerOn();
            EXPECT_EQ(row()[3], "M: -  SW: +");
            if (c.gps) {
                if (melk)
                    melk->SetGpsSilent(false);
                if (c.enable)
                    Click("TT_GPSEnableB");
                ASSERT_TRUE(StepUntil(clock, [&] {
                    const auto r = row();
                    return !r[6].empty() && !r[7].empty();
                })) << "no readings after the first messages";
                if (round == 1) {
                    // Switched off, the receiver's readings go with it.
                    Click("TT_GPSDisableB");
                    EXPECT_EQ(gpsShown(), "") << "receiver off";
                    Click("TT_GPSEnableB");
                    ASSERT_TRUE(StepUntil(clock, [&] { return !row()[6].empty(); }));
                }
            }
            Click("CloseBtn");
            ASSERT_TRUE(TestSupport::PumpUntil(
                [&] { return window->Engine().State() == Corvane::AcquisitionState::Closed; }));
            EXPECT_EQ(row(), empty) << "closed";
            // Closed, each shows the setting its next Open writes: what the row showed last.
            EXPECT_EQ((std::pair<bool, bool>(OwnEnabled("TT_SoftwareTriggerEnableB"),
                                             OwnEnabled("TT_SoftwareTriggerDisableB"))),
                      (std::pair<bool, bool>(false, true)));
        }
        shot(std::string("closed-") + c.type);
        window.reset();
    }
}

} // namespace

namespace {

// The page's fields take what the settings file of the module they are handed to loads back: the
// Quessa board keeps its rates as floats, the Melk module its frame size in 24 bits. A value the
// page refuses is said once, naming the module's key, and the field shows the value in use; a
// value it takes comes back unchanged at the next start of the window, without a line.
TEST_F(TimingRig, TheFieldsTakeWhatTheModulesFileLoadsBack)
{
    struct Entry
    {
        const char* field;
        const char* typed;
        std::string line; // empty: taken as typed
        const char* shown;
    };
    struct Case
    {
        const char* boards;
        const char* type;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"quessa",
         "quessa",
         {{"TT_SampleClockRateED", "4294.966",
           "Clock Freq (Clk.SampleRate) 4294.966 is out of range; using 400.000", "400.000"},
          {"TT_ReferenceRateED", "4294.966",
           "Reference Freq (ReferenceRate) 4294.966 is out of range; using 10.0", "10.0"},
          {"TT_SampleClockRateED", "4294.96", "", "4294.960"},
          {"TT_ReferenceRateED", "250.123456",
           "Reference Freq (ReferenceRate) 250.123456 is more precise than the key keeps; using "
           "250.123",
           "250.123"},
          {"TT_FrameSizeED", "0x7fffffff", "", "0x7fffffff"}}},
        {"melk",
         "melk-timing",
         {{"TT_FrameSizeED", "0x1000000",
           "Frame mode Size (FrameSize) 0x1000000 is out of range; using 0x4000", "0x4000"},
          {"TT_FrameSizeED", "0xffffff", "", "0xffffff"},
          {"TT_SampleClockRateED", "4294.967295", "", "4294.967295"},
          {"TT_SampleClockRateED", "4294.9673",
           "Clock Freq (PllFrequency) 4294.9673 is out of range; using 4294.967295",
           "4294.967295"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boards);
        devices.reset();
        devices = std::make_unique<Sim::SimulatedSystem>(c.boards);
        ScratchFolder work;
        WorkingFolder folder(work.Path()); // where the Melk module keeps its file
        std::filesystem::create_directories(scratch / "config/lumo");
        std::ofstream(scratch / "config/lumo/Settings_Manager.ini")
            << "Clock_Module_Enabled=1\nClock_Module_Type=" << c.type << "\n";
        window = std::make_unique<MainWindow>();
        ASSERT_EQ(window->Engine().Clocks().Count(), 1u);
        for (const Entry& e : c.entries) {
            SCOPED_TRACE(std::string(e.field) + " <- " + e.typed);
            Get<QTextBrowser>("MessageLog")->clear();
            Get<QLineEdit>(e.field)->setText(e.typed);
            window->SaveGuiSettings();
            EXPECT_EQ(Log(), e.line);
            EXPECT_EQ(Get<QLineEdit>(e.field)->text().toStdString(), e.shown);
            window->SaveGuiSettings();
            EXPECT_EQ(Log(), e.line) << "said once";
        }
        // The page as the user left it, into the scratch folder or LUMO_TEST_GRABS.
        window->show();
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get("TT_TimingModule"));
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        const char* keep = std::getenv("LUMO_TEST_GRABS");
        const std::string shot =
            (keep ? std::string(keep) : scratch.Path()) + "/timing-" + c.boards + ".png";
        EXPECT_TRUE(window->grab().save(QString::fromStdString(shot))) << shot;
        window.reset();
        window = std::make_unique<MainWindow>();
        for (const char* field : {"TT_SampleClockRateED", "TT_ReferenceRateED", "TT_FrameSizeED"}) {
            const Entry* last = nullptr;
            for (const Entry& e : c.entries)
                if (std::string(e.field) == field)
                    last = &e;
            if (last) {
                EXPECT_EQ(Get<QLineEdit>(field)->text().toStdString(), last->shown) << field;
            }
        }
        for (const char* key : {"SampleRate", "ReferenceRate", "FrameSize", "PllFrequency"})
            EXPECT_FALSE(Logged(key)) << Log();
        window.reset();
    }
}

} // namespace

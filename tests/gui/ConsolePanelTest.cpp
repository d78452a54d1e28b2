/*
 * Drives the console and register buttons of the DebugTab page through the window's own widgets
 * and judges each request by what the log shows. Most tests open the boards first, because the
 * opened modules fill FiclTargetList, and then type or click and wait for the composed command or
 * its output to be logged. The last test starts unopened and checks the refusals instead.
 */
#include "support/StringUtils.h"
#include "tests/gui/WindowDriver.h"

#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class ConsolePanel : public GuiTest::WindowDriver
{
protected:
    // Make comes first because the lines after it use window. The page is picked by its object
    // name, so reordering the tabs does not matter.
    void OpenOn(const std::string& boards = "")
    {
        Make(boards);
        window->show();
        Click("OpenBtn");
        Get<QTabWidget>("Tabs")->setCurrentWidget(window->findChild<QWidget*>("DebugTab"));
    }
    // Types a line into the console and presses Return.
    void Enter(const std::string& line)
    {
        auto* edit = Get<QLineEdit>("FiclCommandEdit");
        edit->setFocus();
        QTest::keyClicks(edit, QString::fromStdString(line));
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

TEST_F(ConsolePanel, ALineRunsOnTheTargetAndItsOutputReachesTheLog)
{
    OpenOn();
    // An ASSERT, since without a target in the list the typed line would have nowhere to run.
    ASSERT_EQ(ListRows("FiclTargetList"), std::vector<std::string>{"Module[0]"});
    Enter("6 7 * .");
    EXPECT_TRUE(WaitForLog("6 7 * . 42")) << Log();
    EXPECT_TRUE(Get<QLineEdit>("FiclCommandEdit")->text().isEmpty());
}

// The buttons compose their commands from the fields as typed; reads print in hexadecimal.
TEST_F(ConsolePanel, RegisterButtonsComposeTheirCommands)
{
    OpenOn();
    struct Case
    {
        const char* button;
        const char* address;
        const char* device;
        const char* data;
        std::string command;
    };
    // Operands go before the word in stack order: data, address, device. So DataEdit $55 and
    // AddressEdit $2010 give "$55 $2010 l!".
    const std::vector<Case> cases{
        {"LogicReadButton", "$2000", "", "", "$2000 l@ x."},
        {"LogicWriteButton", "$2010", "", "$55", "$55 $2010 l!"},
        {"PortReadButton", "4", "", "", "4 p@ x."},
        {"PortWriteButton", "8", "", "0", "0 8 p!"},
        {"DeviceReadButton", "$10", "3", "", "$10 3 d@ x."},
        {"DeviceWriteButton", "$10", "3", "1", "1 $10 3 d!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Each case sets all three fields, used or not, so none keeps a value from the case
        // before.
        Type("AddressEdit", c.address);
        Type("DeviceEdit", c.device);
        Type("DataEdit", c.data);
        Click(c.button);
        EXPECT_TRUE(WaitForLog(c.command)) << Log();
    }
    // The write case went to $2010, so $2000 is read back here for comparison. The cast makes Hex
    // print a negative int as its 32-bit pattern.
    const int word = Engine().LogicRead(0, 0x2000);
    EXPECT_TRUE(Logged("$2000 l@ x. " + Corvane::Hex(static_cast<std::uint32_t>(word)))) << Log();
    // The loop matches only the command text, so a command that was logged but failed is caught
    // here.
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

TEST_F(ConsolePanel, AScriptWithSpacesInItsPathRunsWithLoad)
{
    OpenOn();
    const std::string folder = scratch / "my scripts";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/greet words.fr";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // click loads it. Its second line runs the word that the first only defines.
    std::ofstream(path) << ": greet .\" hello from the script\" ;\ngreet\n";
    Type("DebugScriptEdit", path);
    Click("DebugScriptExecuteButton");
    EXPECT_TRUE(WaitForLog("load " + path)) << Log();
    EXPECT_TRUE(WaitForLog("hello from the script")) << Log();
}

// With targets 0 and 2 enabled, the second row of the list is target 2: a word defined there is
// unknown to target 0.
TEST_F(ConsolePanel, TheChosenRowPicksTheTarget)
{
    ThreeBoardsMiddleDisabled();
    window->show();
    Click("OpenBtn");
    ASSERT_EQ(ListRows("FiclTargetList"), (std::vector<std::string>{"Module[0]", "Module[2]"}));
    auto* targets = Get<QListWidget>("FiclTargetList");
    targets->setCurrentRow(1);
    Enter("7 constant picked");
    Enter("picked 100 + .");
    EXPECT_TRUE(WaitForLog("picked 100 + . 107")) << Log();
    // Row 1 stands for Module[2]; board 1 stays closed, so the row number was not taken as a
    // target number.
    EXPECT_FALSE(Engine().IsBoardOpen(1));

    targets->setCurrentRow(0);
    Enter("picked .");
    EXPECT_TRUE(WaitForLog("picked . picked not found")) << Log();
}

// Without a console target (before the first Open, or after an Open with no module ticked) every
// request of the page says why in one line, after its name, and nothing runs.
TEST_F(ConsolePanel, ARequestWithoutATargetSaysWhyAndRunsNothing)
{
    const std::vector<std::pair<const char*, const char*>> requests{
        {"FiclCommandEdit", "Forth console"},  {"LogicReadButton", "Logic Read"},
        {"LogicWriteButton", "Logic Write"},   {"PortReadButton", "Port Read"},
        {"PortWriteButton", "Port Write"},     {"DeviceReadButton", "Device Read"},
        {"DeviceWriteButton", "Device Write"}, {"DebugScriptExecuteButton", "Debug Script Execute"},
    };
    struct State
    {
        const char* name;
        std::function<void()> make;
        const char* why;
    };
    // The states run in order on one window, each make starting from where the last left it. The
    // lambdas are called only in the loop, after Make.
    const std::vector<State> states{
        {"before the first Open", [] {}, ": please open the board(s) first; nothing sent"},
        {"no module ticked at the Open",
         [&] {
             ClickTargetEnabled(0);
             Click("OpenBtn");
         },
         ": no module was ticked at the last Open; nothing sent"},
    };
    Make();
    const std::string script = scratch / "greet.fr";
    std::ofstream(script) << ".\" ran\"\n";
    // The fields are filled in so that the missing target is the only reason left to refuse.
    Type("DebugScriptEdit", script);
    Type("AddressEdit", "0");
    Type("DeviceEdit", "0");
    Type("DataEdit", "0");
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.make();
        ASSERT_FALSE(Engine().IsBoardOpen(0));
        for (const auto& [widget, request] : requests) {
            SCOPED_TRACE(widget);
            const std::string before = Log();
            if (widget == std::string("FiclCommandEdit"))
                Enter("1 2 + .");
            else
                Click(widget);
            // Events are pumped for a fixed time, not until a text appears, so that an unwanted
            // second line or script output would also show.
            TestSupport::PumpFor(std::chrono::milliseconds(20));
            std::string said = Log().substr(before.size());
            // Text added to a log that already has lines starts with their separating newline; the
            // first line of an empty log has none.
            if (!said.empty() && said.front() == '\n')
                said.erase(0, 1);
            EXPECT_EQ(said, std::string(request) + state.why);
        }
    }
}

} // namespace

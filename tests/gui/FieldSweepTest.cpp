// Every field of the window, walked from the window's own bindings, so a field bound later is
// walked too: a numeric field takes what the rule of its key admits and nothing else, and what it
// takes comes back unchanged at the next start of the window; any other field takes text.
#include "gui/QTableWidgetEx.h"
#include "tests/common/RuleRoundTrip.h"
#include "tests/gui/WindowDriver.h"

#include <QLineEdit>
#include <QTextBrowser>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

class FieldSweep : public GuiTest::WindowDriver
{
protected:
    std::string Name(const QObject* field) { return field->objectName().toStdString(); }
    std::string Text(const QObject* field)
    {
        return qobject_cast<const QLineEdit*>(field)->text().toStdString();
    }
    // The rule's key and how the field shows `value`.
    static std::string Key(const MainWindow::FieldRule& rule)
    {
        return std::visit([](const auto& r) { return r.Key(); }, rule);
    }
    // The text the field shows for the admitted value at the low (0) or high (1) end.
    static std::vector<std::string> EndTexts(const MainWindow::FieldRule& rule)
    {
        return std::visit(
            [](const auto& r) {
                std::vector<std::string> texts;
                for (const auto value : TestSupport::AdmittedEnds(r))
                    texts.push_back(r.Show(value));
                return texts;
            },
            rule);
    }
    // A line about the key: a field's or a file's refusal.
    bool Said(const std::string& key)
    {
        const std::string log = Log();
        return log.find("(" + key + ")") != std::string::npos ||
               log.find(": " + key + " ") != std::string::npos;
    }
    void OpenBoard()
    {
        window->show();
        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    }
    void Clear() { Get<QTextBrowser>("MessageLog")->clear(); }
    // The log without the lines of files a channel loads as a field of its own is left: a field
    // of a channel's page reaches the channel at once.
    std::string FieldLines()
    {
        std::istringstream log(Log());
        std::string lines;
        for (std::string line; std::getline(log, line);)
            if (!line.ends_with(": file not found; defaults used") && !RunningRateLine(line))
                lines += (lines.empty() ? "" : "\n") + line;
        return lines;
    }
    // An FFT channel judges its frames per second again by what its core makes of its input,
    // which no end of the field's rule is (FramesPerSecondTest.cpp), nor, once the ADC Freq has
    // set the board's clock up anew, the rate it held: it says the rate that runs. So a DDC
    // channel its tune, by the band of its board's rate.
    static bool RunningRateLine(const std::string& line)
    {
        return (line.find("-FftChannel.Fps ") != std::string::npos &&
                (line.find(" is out of range: the core makes ") != std::string::npos ||
                 line.find(" is not a rate the core makes: ") != std::string::npos)) ||
               (line.find("-Channel.Frequency ") != std::string::npos &&
                line.find(" is out of range: the tuner takes ") != std::string::npos);
    }
    bool RunningRateSaid()
    {
        std::istringstream log(Log());
        for (std::string line; std::getline(log, line);)
            if (RunningRateLine(line))
                return true;
        return false;
    }
    // The user leaves the field (Tab, or a click elsewhere), then the window saves its fields.
    void Leave(QLineEdit* edit)
    {
        emit edit->editingFinished();
        window->SaveGuiSettings();
    }
};

// With each kind of clock module, whose file keeps the timing page's fields: every numeric field
// refuses a text that is no number with one line naming the value in use, which it shows again;
// every other field takes text without a line. Each field then takes the value at one end of
// its rule, without a line, and a new window shows it as it was, again without a line; the
// bus-master size goes back to its default before the new window opens its board, and the FFT
// page's fields, which show the chosen channel's settings, are applied to the channels first.
TEST_F(FieldSweep, EveryFieldKeepsWhatItAdmitsThroughARestart)
{
    const struct
    {
        const char* boards;
        const char* module;
    } kinds[] = {
        {"sorva,quessa", "quessa"}, {"sorva,melk", "melk-timing"}, {"sorva,harlo", "harlo"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.module);
        TestSupport::ScratchFolder work;
        TestSupport::WorkingFolder folder(work.Path());
        ManagerFile(std::string("Clock_Module_Enabled=1\nClock_Module_Type=") + kind.module + "\n");
        for (int end = 0; end < 2; ++end) {
            SCOPED_TRACE(end == 0 ? "low ends" : "high ends");
            Make(kind.boards);
            ASSERT_EQ(Engine().Clocks().Count(), 1u);
            OpenBoard();
            const auto fields = window->CheckedFields();
            ASSERT_FALSE(fields.empty());
            if (end == 0) {
                for (auto* edit : window->findChildren<QLineEdit*>()) {
                    const auto field =
                        std::find_if(fields.begin(), fields.end(),
                                     [edit](const auto& f) { return f.field == edit; });
                    const bool numeric = field != fields.end();
                    SCOPED_TRACE(Name(edit));
                    const std::string before = edit->text().toStdString();
                    Clear();
                    edit->setText("abc");
                    Leave(edit);
                    if (!numeric) {
                        EXPECT_EQ(FieldLines(), "") << "a text field takes text";
                        edit->setText(QString::fromStdString(before));
                        Leave(edit);
                        continue;
                    }
                    const auto& rule = field->rule;
                    const std::string line = FieldLines();
                    EXPECT_NE(
                        line.find(" (" + Key(rule) + ") abc is not a number; using " + before),
                        std::string::npos)
                        << line;
                    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 0) << line;
                    EXPECT_EQ(edit->text().toStdString(), before);
                }
            }
            std::map<std::string, std::string> typed; // field name, text
            for (const auto& f : fields) {
                const auto texts = EndTexts(f.rule);
                ASSERT_EQ(texts.size(), 2u) << Name(f.field);
                typed[Name(f.field)] = texts[static_cast<std::size_t>(end)];
            }
            Clear();
            for (const auto& f : fields) {
                auto* edit = qobject_cast<QLineEdit*>(const_cast<QObject*>(f.field));
                edit->setText(QString::fromStdString(typed[Name(f.field)]));
                Leave(edit);
            }
            EXPECT_EQ(FieldLines(), "") << "every end is taken as it is";
            if (RunningRateSaid())
                typed["FftSetupFramePerSecondEdit"] =
                    Text(Get<QLineEdit>("FftSetupFramePerSecondEdit"));
            for (const auto& f : fields)
                EXPECT_EQ(Text(f.field), typed[Name(f.field)]) << Name(f.field);
            // The FFT page shows the chosen channel's settings: its fields reach the channels
            // with Update.
            window->FftSetupChannelTable()->selectAll();
            Click("FftSetupUpdateButton");
            window->close();
            window.reset();
            devices.reset();

            Make(kind.boards);
            const auto check = [&](std::size_t from) {
                const auto& now = window->CheckedFields();
                for (std::size_t i = from; i < now.size(); ++i) {
                    SCOPED_TRACE(Name(now[i].field));
                    EXPECT_EQ(Text(now[i].field), typed[Name(now[i].field)]);
                    EXPECT_FALSE(Said(Key(now[i].rule))) << Log();
                }
                return now.size();
            };
            const std::size_t bound = check(0);
            Type("BusMasterSizeEditBox", "32");
            window->SaveGuiSettings();
            OpenBoard();
            EXPECT_GT(check(bound), bound) << "the DSP pages' fields are bound at the first Open";
            window->close();
            window.reset();
            devices.reset();
        }
    }
}

} // namespace

#pragma once

// A main window on simulated boards, driven through its widgets as a user would.

#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "gui/QTableWidgetEx.h"
#include "sim/SimulatedSystem.h"
#include "sim/board/PacketizerModel.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace GuiTest {

// How many times `part` occurs in `text`.
inline int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Every FFT core reads ADC input 0, whose tone the tests look for at the ADC's rate (source 0,
// the default, is DDC channel 0's output, at that channel's rate). After Open, which loads the
// settings.
inline void FftOnAdc0(Corvane::LumoDspManager& engine)
{
    auto& fft = engine.FftChannels();
    for (int k = 0; k < fft.Count(); ++k)
        fft.Channel(k).Settings().Source =
            engine.DdcChannels().CountOnBoard(fft.Channel(k).BoardIndex());
}

// Clicks the Enabled box of the status table's `row`, as a user ticks or unticks a module.
inline void ClickTargetEnabled(MainWindow& window, int row)
{
    auto* targets = window.findChild<QTableWidget*>("tableStatus");
    ASSERT_NE(targets, nullptr);
    QStyleOptionViewItem cell;
    cell.rect = targets->visualItemRect(targets->item(row, 2));
    cell.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        targets->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &cell, targets);
    QTest::mouseClick(targets->viewport(), Qt::LeftButton, {}, box.center());
}

class WindowDriver : public ::testing::Test
{
protected:
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    TestSupport::ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    TestSupport::ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    std::unique_ptr<Sim::SimulatedSystem> devices;
    std::unique_ptr<TestSupport::ScopedEnvironment> installation;
    std::unique_ptr<MainWindow> window;

    // The plot plug-in where the next window finds it, below its installation root.
    void InstallPlotPlugin()
    {
        const std::string folder = scratch / "root/Lib/Dll_x64";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::string(LUMO_PLOTWERK_DIR) + "/Plotwerk_Qt.so",
                                   folder + "/Plotwerk_Qt.so");
        installation =
            std::make_unique<TestSupport::ScopedEnvironment>("ZORUVIRIVIVUD", scratch / "root");
    }

    // `boards` as LUMO_SIM names them; "" is one Tarvo-Sorva board.
    void Make(const std::string& boards = "")
    {
        devices = std::make_unique<Sim::SimulatedSystem>(boards);
        for (std::size_t b = 0; devices->Find<Sim::PacketizerModel>(b); ++b)
            devices->Find<Sim::PacketizerModel>(b)->SetUnpaced(true);
        window = std::make_unique<MainWindow>();
        window->Engine().ProviderSettings().DestinationDirectory = scratch.Path() + "/";
        Get<QCheckBox>("PlotEnableChk")->setChecked(false);
        Get<QCheckBox>("LogEnableChk")->setChecked(false);
    }
    // "Settings_Manager.ini" as the window will find it.
    void ManagerFile(const std::string& text)
    {
        std::filesystem::create_directories(scratch / "config/lumo");
        std::ofstream(scratch / "config/lumo/Settings_Manager.ini") << text;
    }
    // "Settings_Manager.ini" with targets 0 to `ticked.size()` - 1, each ticked as given.
    void TargetsFile(const std::vector<bool>& ticked)
    {
        const std::string n = std::to_string(ticked.size());
        std::string targets = "DRC_Count=" + n + "\n[DRC_Targets]\nArraySize=" + n + "\n";
        std::string enabled = "[DRC_Targets_Enabled]\nArraySize=" + n + "\n";
        for (std::size_t b = 0; b < ticked.size(); ++b) {
            targets += "Target" + std::to_string(b) + "=" + std::to_string(b) + "\n";
            enabled += "Target_Enabled" + std::to_string(b) + "=" + (ticked[b] ? "1" : "0") + "\n";
        }
        ManagerFile(targets + enabled);
    }
    // Every one of `boards` boards ticked.
    void AllTargetsTicked(int boards)
    {
        TargetsFile(std::vector<bool>(static_cast<std::size_t>(boards), true));
    }
    // Three boards, targets 0 and 2 enabled.
    void ThreeBoardsMiddleDisabled()
    {
        ManagerFile("DRC_Count=3\n[DRC_Targets]\nArraySize=3\nTarget0=0\nTarget1=1\nTarget2=2\n"
                    "[DRC_Targets_Enabled]\nArraySize=3\nTarget_Enabled0=1\nTarget_Enabled1=0\n"
                    "Target_Enabled2=1\n");
        Make("sorva:3");
    }
    Corvane::LumoDspManager& Engine() { return window->Engine(); }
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
    // Checks a checkable group box as a click on its title does (the click saves the settings).
    void CheckGroup(const char* name)
    {
        auto* group = Get<QGroupBox>(name);
        group->setChecked(true);
        emit group->clicked(true);
    }
    // A click on the check box of a target row's Enabled cell, where the user clicks.
    void ClickTargetEnabled(int row) { GuiTest::ClickTargetEnabled(*window, row); }
    void Type(const char* edit, const std::string& text)
    {
        Get<QLineEdit>(edit)->setText(QString::fromStdString(text));
    }
    // A field the user leaves with Enter.
    void Enter(const char* edit, const std::string& text)
    {
        Type(edit, text);
        QTest::keyClick(Get<QLineEdit>(edit), Qt::Key_Return);
    }
    // Opens the cell's editor, types `text` and presses Enter.
    void TypeIntoCell(QTableWidget* table, int row, int column, const std::string& text)
    {
        QTableWidgetItem* item = table->item(row, column);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->flags() & Qt::ItemIsEditable) << row << "," << column;
        table->setCurrentCell(row, column);
        table->editItem(item);
        const QModelIndex index = table->currentIndex();
        auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(index));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, QString::fromStdString(text));
        QTest::keyClick(editor, Qt::Key_Return);
        // The view takes the text and closes the editor from the event loop.
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !table->indexWidget(index); }));
    }
    // The window active, so that its widgets take and lose the focus as a user moves it.
    void ActivateWindow()
    {
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void OpenBoards()
    {
        Click("OpenBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
    }
    void CloseBoards()
    {
        Click("CloseBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Closed; }));
    }
    std::string Log() { return Get<QTextBrowser>("MessageLog")->toPlainText().toStdString(); }
    bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
    // Pumps events until the log holds `text`.
    bool WaitForLog(const std::string& text)
    {
        return TestSupport::PumpUntil([&] { return Logged(text); });
    }
    std::string Cell(const char* table, int row, int column)
    {
        const QTableWidgetItem* item = Get<QTableWidget>(table)->item(row, column);
        return item ? item->text().toStdString() : std::string("<none>");
    }
    std::vector<std::string> ListRows(const char* list)
    {
        std::vector<std::string> rows;
        auto* widget = Get<QListWidget>(list);
        for (int i = 0; i < widget->count(); ++i)
            rows.push_back(widget->item(i)->text().toStdString());
        return rows;
    }
    std::vector<bool> Buttons()
    {
        std::vector<bool> states;
        for (const char* name : {"OpenBtn", "CloseBtn", "StreamStartBtn", "StreamStopBtn"})
            states.push_back(Get<QAbstractButton>(name)->isEnabled());
        return states;
    }
    // Into the scratch folder, or the folder LUMO_TEST_GRABS names to keep them.
    void SaveShot(const std::string& name)
    {
        const char* keep = std::getenv("LUMO_TEST_GRABS");
        const std::string path = (keep ? std::string(keep) : scratch.Path()) + "/" + name + ".png";
        EXPECT_TRUE(window->grab().save(QString::fromStdString(path))) << path;
    }
    void ShowPage(const char* page)
    {
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>(page));
    }
    QTableWidget* Ddc() { return window->DdcChannelTable(); }
    // The DDC row made current and selected alone, as a click on it does.
    void ClickRow(int row)
    {
        ShowPage("DdcTab");
        Ddc()->setCurrentCell(row, 0);
        Ddc()->clearSelection();
        Ddc()->selectionModel()->select(Ddc()->model()->index(row, 0), QItemSelectionModel::Select);
    }
    void SelectCell(int row, int column)
    {
        Ddc()->setCurrentCell(row, column, QItemSelectionModel::ClearAndSelect);
    }
    // A key sequence (copy, paste) on the DDC table.
    void Press(QKeySequence::StandardKey key) { QTest::keySequence(Ddc(), key); }
};

} // namespace GuiTest

#include "gui/StatusTables.h"
#include "tests/gui/WindowDriver.h"

#include <QGroupBox>
#include <QTabWidget>

#include <cmath>
#include <string>
#include <vector>

namespace {

using GuiTest::WindowDriver;

double Number(const std::string& text)
{
    try {
        return std::stod(text);
    } catch (...) {
        return std::nan("");
    }
}

QColor Background(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->background().color() : QColor();
}

using StatusPanel = WindowDriver;

// What a user does first: open the board, stream, watch the status tables, stop and close.
TEST_F(StatusPanel, OpenStreamStopAndCloseFillTheStatusTables)
{
    Make();
    window->show();
    Get<QGroupBox>("PowerMeterGroup")->setChecked(true);
    Get<QGroupBox>("ArithmeticOverflowGroup")->setChecked(true);
    ASSERT_EQ(Cell("tableStatus", 0, 1), "Closed");

    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    EXPECT_TRUE(Logged("[0]-> Bus master size: 32 MB")) << Log();
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));
    EXPECT_FALSE(Get<QLineEdit>("BusMasterSizeEditBox")->isEnabled());
    auto& module = Engine().Provider(0)->SorvaModule();
    ASSERT_GT(module.DdcChannelCount(), 0u);
    const std::vector<std::string> targetRow{"0",
                                             "Open",
                                             "N/A",
                                             "N/A",
                                             std::to_string(module.DdcChannelCount()),
                                             std::to_string(module.DucCoreCount()),
                                             std::to_string(module.FftCoreCount())};
    std::vector<std::string> shown;
    for (int column : {0, 1, 3, 4, 5, 6, 7})
        shown.push_back(Cell("tableStatus", 0, column));
    EXPECT_EQ(shown, targetRow);
    EXPECT_EQ(Get<QTableWidget>("tableStatus")->item(0, 2)->checkState(), Qt::Checked);
    EXPECT_EQ(ListRows("StatusTargetList"), std::vector<std::string>{"Module[0]"});
    EXPECT_EQ(ListRows("FiclTargetList"), std::vector<std::string>{"Module[0]"});

    Engine().Provider(0)->StatusTimer().SetInterval(100);
    Click("StreamStartBtn");
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, true}));
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Number(Cell("StreamStatusTable", 0, 0)) > 0.0 &&
               Number(Cell("StreamStatusTable", 0, 1)) > 0.0;
    })) << Cell("StreamStatusTable", 0, 0) << " " << Cell("StreamStatusTable", 0, 1);
    auto* stream = Get<QTableWidget>("StreamStatusTable");
    EXPECT_EQ(stream->horizontalHeaderItem(5)->text(), "PLL Lock");
    EXPECT_EQ(Cell("StreamStatusTable", 0, 4),
              std::to_string(Engine().Provider(0)->Temperature()));
    EXPECT_EQ(Cell("StreamStatusTable", 0, 5), "+");
    EXPECT_EQ(Background(stream, 0, 5), Corvane::FlagGreen);
    for (int source : {0, 1})
        EXPECT_TRUE(std::isfinite(Number(Cell("PowerMeterTable", source, 0))))
            << Cell("PowerMeterTable", source, 0);
    auto* overflow = Get<QTableWidget>("OverflowTable");
    ASSERT_GT(overflow->rowCount(), 0);
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(Cell("OverflowTable", 0, bit), "-") << bit;
    EXPECT_EQ(Background(overflow, 0, 0), Corvane::FlagGreen);
    auto* tabs = Get<QTabWidget>("Tabs");
    for (int page : {1, 2}) {
        tabs->setCurrentIndex(page);
        TestSupport::PumpFor(std::chrono::milliseconds(30));
        SaveShot("streaming-" + tabs->tabText(page).toStdString());
    }

    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped"));
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));
    Click("CloseBtn");
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(Cell("tableStatus", 0, 1), "Closed");
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

} // namespace

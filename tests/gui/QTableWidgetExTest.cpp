/*
 * Drives the table as a user would: cells are selected, the copy, paste and cut keys are sent, and
 * the cells' texts and flags and the updateRequired signal are checked. What was copied stays
 * available to later pastes of the same test. The last test sends resize events to the host by
 * hand to see when the table follows.
 */
#include "gui/QTableWidgetEx.h"

#include <gtest/gtest.h>

#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

// Lets a QVariant carry the signal's argument, which the spies read back; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

using Cells = std::vector<std::pair<int, int>>;

// A 4 x 3 table of cell texts "r.c" inside its host, cells selected one by one; the cases of a
// test share it.
class TableEx : public ::testing::Test
{
protected:
    // Declared before its child: the table is destroyed first and leaves the host, which therefore
    // does not delete it again.
    QTableWidget host;
    QTableWidgetEx table{&host};

    TableEx()
    {
        // The spy looks up the argument's type at run time, so it is registered before any spy is
        // made.
        qRegisterMetaType<std::vector<int>>();
        table.setRowCount(4);
        table.setColumnCount(3);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                table.setItem(r, c, new QTableWidgetItem(QString("%1.%2").arg(r).arg(c)));
    }
    // Replaces the selection; the cells are then added one at a time, in the order given.
    void Select(const Cells& cells)
    {
        table.clearSelection();
        for (auto [r, c] : cells)
            table.selectionModel()->select(table.model()->index(r, c), QItemSelectionModel::Select);
    }
    void Key(QKeySequence::StandardKey key) { QTest::keySequence(&table, key); }
    std::string Text(int r, int c) { return table.item(r, c)->text().toStdString(); }
};

TEST_F(TableEx, PastedCellsGoToTheirOwnColumns)
{
    struct Case
    {
        const char* name;
        Cells copy;
        Cells paste;
        std::vector<std::pair<Cells::value_type, std::string>> expect;
        std::vector<int> rows; // emitted; empty: no signal
    };
    // The cases run on one table, so earlier pastes stay in it. The emitted list has one row
    // number per written cell, hence 3 twice for two cells of row 3. In the last case column 0 has
    // no target, so columns 1 and 2 are not written either.
    const std::vector<Case> cases{
        {"one source cell onto two rows",
         {{0, 1}},
         {{2, 1}, {3, 1}},
         {{{2, 1}, "0.1"}, {{3, 1}, "0.1"}},
         {2, 3}},
        {"another column takes nothing", {{0, 1}}, {{2, 2}}, {{{2, 2}, "2.2"}}, {}},
        {"a row of two onto another row",
         {{0, 0}, {0, 1}},
         {{3, 0}, {3, 1}},
         {{{3, 0}, "0.0"}, {{3, 1}, "0.1"}},
         {3, 3}},
        {"an entry without its column holds back the rest",
         {{0, 0}, {0, 1}, {0, 2}},
         {{1, 1}, {1, 2}},
         {{{1, 1}, "1.1"}, {{1, 2}, "1.2"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case, so that signals of earlier pastes are not counted.
        QSignalSpy spy(&table, &QTableWidgetEx::updateRequired);
        Select(c.copy);
        Key(QKeySequence::Copy);
        Select(c.paste);
        Key(QKeySequence::Paste);
        for (const auto& [cell, text] : c.expect)
            EXPECT_EQ(Text(cell.first, cell.second), text);
        if (c.rows.empty()) {
            EXPECT_EQ(spy.count(), 0);
        } else {
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.at(0).at(0).value<std::vector<int>>(), c.rows);
        }
    }
}

// A paste writes texts into the cells' own items: each keeps its flags, and a cell the user cannot
// edit takes nothing.
TEST_F(TableEx, PasteKeepsEveryCellsEditability)
{
    const auto flags = [this](int r, int c) { return table.item(r, c)->flags(); };
    table.item(2, 1)->setFlags(flags(2, 1) & ~Qt::ItemIsEditable);
    // Read after the change, so the later comparison would notice a paste that restored the flag.
    const Qt::ItemFlags readOnly = flags(2, 1);
    const Qt::ItemFlags editable = flags(3, 1);
    QSignalSpy spy(&table, &QTableWidgetEx::updateRequired);
    Select({{0, 1}});
    Key(QKeySequence::Copy);
    Select({{2, 1}, {3, 1}});
    Key(QKeySequence::Paste);
    EXPECT_EQ(Text(2, 1), "2.1");
    EXPECT_EQ(Text(3, 1), "0.1");
    EXPECT_EQ(flags(2, 1), readOnly);
    EXPECT_EQ(flags(3, 1), editable);
    ASSERT_EQ(spy.count(), 1);
    // Row 2 was chosen too but took nothing, so it is not reported.
    EXPECT_EQ(spy.at(0).at(0).value<std::vector<int>>(), std::vector<int>{3});

    // Only read-only cells chosen: nothing changes, nothing is emitted.
    Select({{2, 1}});
    Key(QKeySequence::Paste);
    EXPECT_EQ(Text(2, 1), "2.1");
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(TableEx, PasteWithoutCopyAndCutChangeNothing)
{
    QSignalSpy spy(&table, &QTableWidgetEx::updateRequired);
    Select({{1, 1}});
    Key(QKeySequence::Paste);
    Key(QKeySequence::Cut);
    EXPECT_EQ(Text(1, 1), "1.1");
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(TableEx, ACopyCanBePastedAgain)
{
    Select({{0, 2}});
    Key(QKeySequence::Copy);
    Select({{1, 2}});
    Key(QKeySequence::Paste);
    Select({{3, 2}});
    Key(QKeySequence::Paste);
    EXPECT_EQ(Text(1, 2), "0.2");
    EXPECT_EQ(Text(3, 2), "0.2");
}

// The table grows with its host and keeps its size while the host is smaller than its viewport.
TEST_F(TableEx, FollowsTheHostOnlyWhenItGrows)
{
    table.resize(200, 150);
    host.resize(400, 300);
    // The host is never shown, so resize() leaves its event pending; the test delivers one itself.
    QResizeEvent grow(QSize(400, 300), QSize(200, 150));
    QCoreApplication::sendEvent(&host, &grow);
    EXPECT_EQ(table.size(), QSize(400, 300));

    const QRect view = table.viewport()->contentsRect();
    // Only the width falls below the viewport's, by 10 pixels, and that is enough for the table to
    // keep both dimensions.
    QResizeEvent shrink(QSize(view.width() - 10, 300), QSize(400, 300));
    QCoreApplication::sendEvent(&host, &shrink);
    EXPECT_EQ(table.size(), QSize(400, 300));
}

} // namespace

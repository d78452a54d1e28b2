/*
 * Moves values between plain row structures and the cells of the status tables. A target row goes
 * both ways: WriteTargetRow puts it out, and ReadTargetRow takes the number and check box back,
 * testing the number by the caller's rule. Clock and flag cells are only written here. No state is
 * kept between calls.
 */
#include "gui/StatusTables.h"

#include "gui/DspTables.h"
#include "gui/WidgetBinders.h"
#include "support/StringUtils.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>

namespace Corvane {

namespace {

// Read-only however often the cell is written: a toggle would make every second write editable.
void SetReadOnlyCell(QTableWidget* table, int column, int row, const std::string& text)
{
    SetCellText(table, column, row, text, false);
    if (QTableWidgetItem* item = table->item(row, column))
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

// The order is the table's column order, counted from 0: an entry put in between shifts the later
// ones.
enum TargetColumn {
    TargetNumberColumn,
    StatusColumn,
    EnabledColumn,
    ProjectTextColumn,
    ProjectVersionColumn,
    DdcColumn,
    DucColumn,
    FftColumn,
};

} // namespace

// The minimum adds up what surrounds the columns: a frame of 1, a header of 30, columns of 50 and
// 60 and a bar of 17 give 2 + 30 + 110 + 17 = 159.
void FitWidthToColumns(QTableWidget* table)
{
    table->resizeColumnsToContents();
    int width = 2 * table->frameWidth() + table->verticalHeader()->sizeHint().width();
    for (int column = 0; column < table->columnCount(); ++column)
        width += table->horizontalHeader()->sectionSize(column);
    // Counted even while the bar is hidden, so its appearing takes no room from the columns.
    if (table->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width += table->verticalScrollBar()->sizeHint().width();
    table->setMinimumWidth(width);
}

// Blocks no signals itself: FillTargetStatus does, around all its rows.
void WriteTargetRow(QTableWidget* table, const TargetRow& value, int row)
{
    SetCellText(table, TargetNumberColumn, row, std::to_string(value.Target), false);
    SetReadOnlyCell(table, StatusColumn, row, value.Status);
    QTableWidgetItem* check = table->item(row, EnabledColumn);
    if (!check) {
        check = new QTableWidgetItem;
        table->setItem(row, EnabledColumn, check);
    }
    check->setData(Qt::CheckStateRole, value.Enabled ? Qt::Checked : Qt::Unchecked);
    SetReadOnlyCell(table, ProjectTextColumn, row, value.ProjectText);
    SetReadOnlyCell(table, ProjectVersionColumn, row, value.ProjectVersion);
    SetCellText(table, DdcColumn, row, std::to_string(value.DdcChannels), false);
    SetCellText(table, DucColumn, row, std::to_string(value.DucCores), false);
    SetCellText(table, FftColumn, row, std::to_string(value.FftCores), false);
}

// The target in use comes in through value and serves as the fallback; Enabled is read even when
// the number is refused.
bool ReadTargetRow(QTableWidget* table, TargetRow& value, int row, const FieldCheck<int>& target)
{
    std::string text;
    CellText(table, TargetNumberColumn, row, text);
    const CheckedValue<int> checked =
        target.Rule.Labelled(CellLabel(table, row, TargetNumberColumn)).Take(text, value.Target);
    value.Target = checked.Value;
    if (checked.Refused()) {
        if (target.Report)
            target.Report(checked.Refusal);
        // Unblocked, this write could emit cellChanged and re-enter the handler that called here.
        const QSignalBlocker quiet(table); // the target in use, not an edit
        SetCellText(table, TargetNumberColumn, row, std::to_string(value.Target), false);
    }
    const QTableWidgetItem* check = table->item(row, EnabledColumn);
    // A row without a check item reads as disabled.
    value.Enabled = check && check->data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return !checked.Refused();
}

void WriteClockInfoRow(QTableWidget* table, const ClockInfo& info, int row)
{
    // A reading the module has not given shows nothing.
    const std::string texts[] = {
        info.Name,
        info.Version,
        info.PllLock,
        info.SoftwareTrigger,
        info.Temperature ? DoubleToString(*info.Temperature, 3, true) : std::string(),
        info.GpsSatellites ? std::to_string(*info.GpsSatellites) : std::string(),
        info.GpsTime.value_or(""),
        info.GpsLatitude.value_or(""),
        info.GpsLongitude.value_or(""),
    };
    // Position in texts is the column: nine texts fill columns 0 to 8.
    int column = 0;
    for (const std::string& text : texts)
        SetReadOnlyCell(table, column++, row, text);
}

// The caller chooses the colours' meaning: a set overflow flag is red, a set PLL lock green.
void SetFlagCell(QTableWidget* table, int column, int row, bool set, const QColor& onColour,
                 const QColor& offColour)
{
    SetCellText(table, column, row, set ? "+" : "-", false);
    if (QTableWidgetItem* item = table->item(row, column))
        item->setData(Qt::BackgroundRole, set ? onColour : offColour);
}

} // namespace Corvane

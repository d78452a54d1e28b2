#pragma once

#include "gui/WidgetBinders.h"
#include "timing/ClockCtrl.h"

#include <QColor>
#include <QTableWidget>

#include <string>
#include <vector>

namespace Corvane {

// One row of the target table ("Configure" page).
struct TargetRow
{
    int Target = 0;
    std::string Status;
    bool Enabled = false;
    std::string ProjectText;
    std::string ProjectVersion;
    int DdcChannels = 0;
    int DucCores = 0;
    int FftCores = 0;
};

// A flag cell's colours: a PLL lock reads "+" on green, an overflow "+" on red.
inline const QColor FlagGreen{0x16, 0xad, 0x28, 255};
inline const QColor FlagRed{0xe3, 0x43, 0x43, 255};

// The table asks for the width that shows every column whole, headers and frame included.
void FitWidthToColumns(QTableWidget* table);

void WriteTargetRow(QTableWidget* table, const TargetRow& value, int row);
// The target number and the enabled check; other fields stay. The number is taken under
// `target`: a text it refuses leaves `Target`, which the cell shows again without a change
// signal, and the line goes to the check's sink; false then.
[[nodiscard]] bool ReadTargetRow(QTableWidget* table, TargetRow& value, int row,
                                 const FieldCheck<int>& target);
void WriteClockInfoRow(QTableWidget* table, const ClockInfo& info, int row);
// "+" on `onColour` when set, else "-" on `offColour`; the item is made when missing.
void SetFlagCell(QTableWidget* table, int column, int row, bool set, const QColor& onColour,
                 const QColor& offColour);

} // namespace Corvane

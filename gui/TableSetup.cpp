/*
 * Prepares status tables before cells are written: SetupTable wipes a table, sizes it, names its
 * columns and rows, and sets how it selects and resizes, while the other set-up functions pass it
 * their fixed column titles. The position of a title in its list is the column number, so code
 * that writes cells by number has to follow the same order.
 */
#include "gui/TableSetup.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

void SetupTable(QTableWidget* table, const std::vector<std::string>& rows,
                const std::vector<std::string>& columns, bool rowSelection)
{
    // clear() drops the items and headers but keeps the row and column counts, so both counts are
    // set next, before any header item is placed at an index they must cover.
    table->clear();
    table->setColumnCount(static_cast<int>(columns.size()));
    table->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < columns.size(); ++i)
        table->setHorizontalHeaderItem(static_cast<int>(i),
                                       new QTableWidgetItem(FromUtf8(columns[i])));
    for (std::size_t j = 0; j < rows.size(); ++j)
        table->setVerticalHeaderItem(static_cast<int>(j), new QTableWidgetItem(FromUtf8(rows[j])));
    if (rowSelection)
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void SetupStatusTable(QTableWidget* table, const std::vector<std::string>& rows)
{
    SetupTable(table, rows,
               {"Target", "Status", "Enabled", "Project Info", "Project Version", "DDC Cores",
                "DUC Cores", "FFT Cores"},
               true);
}

void SetupStreamStatusTable(QTableWidget* table, const std::vector<std::string>& rows)
{
    SetupTable(table, rows,
               {"Rx (M Samples)", "Rate (MB/s)", "FFT Rx (M Samples)", "FFT Rate (MB/s)",
                "Temp (C)", "PLL Lock"},
               true);
}

void SetupPowerMeterTable(QTableWidget* table, const std::vector<std::string>& rows)
{
    SetupTable(table, rows, {"Pwr(dB)"}, true);
}

void SetupOverflowTable(QTableWidget* table, const std::vector<std::string>& rows)
{
    SetupTable(table, rows, {"Tun", "Chz", "Ppf", "Cic", "CFir", "PFir", "Fir1", "Fft"}, true);
}

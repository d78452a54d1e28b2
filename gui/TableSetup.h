#pragma once

#include <string>
#include <vector>

class QTableWidget;

// Set-up of the status tables: clears the table, gives it one column per name and one row per
// row name, and lets every column size itself to its contents. Row selection selects whole rows;
// otherwise single cells.
void SetupTable(QTableWidget* table, const std::vector<std::string>& rows,
                const std::vector<std::string>& columns, bool rowSelection);
void SetupStatusTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupStreamStatusTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupPowerMeterTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupOverflowTable(QTableWidget* table, const std::vector<std::string>& rows);

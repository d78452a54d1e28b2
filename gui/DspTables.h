#pragma once

#include "dsp/ChannelInfo.h"
#include "dsp/FftInfo.h"
#include "dsp/ToneGeneratorDataType.h"
#include "gui/QTableWidgetEx.h"
#include "settings/GuiLoadable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTableWidget;

// Set-up of the window's tables: clears the table, gives it one column per name and one row per
// row name, and lets every column size itself to its contents. Row selection selects whole rows;
// otherwise single cells.
void SetupTable(QTableWidget* table, const std::vector<std::string>& rows,
                const std::vector<std::string>& columns, bool rowSelection);
void SetupStatusTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupStreamStatusTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupPowerMeterTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupOverflowTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupDdcTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupToneTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupFftTable(QTableWidget* table, const std::vector<std::string>& rows);
void SetupFftPlotTable(QTableWidget* table, const std::vector<std::string>& rows);

// The rows with a cell selected, in any column, each once and in table order.
void SelectedRows(QTableWidget* table, std::vector<int>& rows);
// A cell as the user sees it named: its row's header, then its column's header without the unit
// written after it ("Tone1 Freq" for "Tone1" and "Freq (MHz)"); "Row n" for a row without one.
std::string CellLabel(QTableWidget* table, int row, int column);

// Where a row writer reports a value it refuses.
using TableStatusSink = std::function<void(const std::string&)>;

// The DDC channel table's texts: "Off"/"On" for the switches, the source names by `Source`.
const std::vector<std::string>& DdcSwitchNames();
// "On" 1, "Off" 0, "Adc[0]" 0, "Adc[1]" 1, "Test" 2.
std::map<std::string, int> DdcTextCodes();

using DdcLoadArg = std::pair<std::vector<std::string>, unsigned long long>;   // source names, row
using DdcSaveArg = std::pair<std::map<std::string, int>, unsigned long long>; // codes, row

// A `Source` outside the source names is refused with a status line: its cell keeps its text.
// The cells are editable however often the row is written. The frequency cell holds the tune
// asked; where the tuner runs another (`tuneInUse`), the cell's tip says which.
void WriteDdcRow(QTableWidget* table, const Lumo::DdcChannelInfo& info, const DdcLoadArg& arg,
                 const TableStatusSink& status = {}, std::optional<float> tuneInUse = {});
// Each cell is taken under the rule of its key, named by the row (the row's name + "-Channel." +
// "Enable", "Source", "Frequency", "SpectrumInvert"): the switches one of DdcSwitchNames, the
// source one of the source names, the frequency a finite number. A text a rule refuses leaves
// its field, which the cell shows again, and the line, naming the cell as CellLabel does beside
// the key, goes to `status`; a cell without an item leaves its field, the file cell included.
void ReadDdcRow(QTableWidget* table, Lumo::DdcChannelInfo& info, const DdcSaveArg& arg,
                const TableStatusSink& status = {});
// The test-generator table's row of a board's tone generator: "Tone1 [" board "][" core "]".
std::string ToneRowName(int board, int core);
// Column 1 (phase) is hidden and not written; the cells stay editable. The frequency cell holds
// the tone asked; where the generator makes another (`toneInUse`), the cell's tip says which, as
// the DDC row's tune cell does.
void WriteToneRow(QTableWidget* table, const ToneGeneratorDataType& tone, int row,
                  std::optional<float> toneInUse = {});
// The frequency, gain and phase cells are taken under the generator `name`'s rules as ReadDdcRow
// takes its cells; the hidden phase cell, which nobody writes, gives 0 while it has no item.
void ReadToneRow(QTableWidget* table, ToneGeneratorDataType& tone, int row,
                 const std::string& name = "Tone", const TableStatusSink& status = {});

// The FFT table's texts for the channels of one board: "OutputMode", "Source", "Window",
// "TriggerMode" and "OnOff".
using FftTextLists = std::map<std::string, std::vector<std::string>>;
FftTextLists MakeFftTextLists(const std::vector<std::string>& sourceNames);
// An index outside its list is refused with a status line: that cell keeps its text. The cells
// are read-only: the table only shows the channels' settings. The frames-per-second cell shows
// the rate the core runs (`fpsInUse`, else the record's); its tip says why the channel sends
// nothing where its source gives it no input (`withoutInput`, empty while it takes one), and
// what was asked where that is not the rate it runs.
void WriteFftRow(QTableWidget* table, const FftInfo& info, unsigned long long row,
                 const FftTextLists& lists, const TableStatusSink& status = {},
                 std::optional<float> fpsInUse = {}, const std::string& withoutInput = {});

namespace Corvane {

template <class W, class T, class L, class S> class ControlLoader_LdArg2;
template <class W, class T, class A1, class A2, class A3> class ControlLoader_LdArg3;

// One DDC channel's record and its row of the DDC channel table.
template <>
class ControlLoader_LdArg2<QTableWidgetEx, Lumo::DdcChannelInfo, DdcLoadArg, DdcSaveArg>
    : public IGuiLoadable
{
public:
    // `tuneInUse` gives the tune the channel's tuner runs (none: the record's).
    ControlLoader_LdArg2(QTableWidgetEx* table, Lumo::DdcChannelInfo* value, DdcLoadArg load,
                         DdcSaveArg save, TableStatusSink status = {},
                         std::function<float()> tuneInUse = {});
    // Skips a record unchanged in the fields the row shows.
    void Load() override;
    // While the cache is valid the record takes it; otherwise the row is read.
    void Save() override;
    void Invalidate() override { m_cacheValid = false; }
    QObject* Control() const override;
    IGuiLoadable* Clone() const override { return new ControlLoader_LdArg2(*this); }

private:
    QTableWidgetEx* m_table;
    Lumo::DdcChannelInfo* m_value;
    DdcLoadArg m_load;
    DdcSaveArg m_save;
    TableStatusSink m_status;
    std::string m_lastReport; // a refused value is reported once
    Lumo::DdcChannelInfo m_cache;
    std::function<float()> m_tuneInUse;
    std::optional<float> m_tuneCache;
    bool m_cacheValid = false;
};
using DdcTableBinder =
    ControlLoader_LdArg2<QTableWidgetEx, Lumo::DdcChannelInfo, DdcLoadArg, DdcSaveArg>;

// The first tone of one tone generator and a row of the test-generator table.
template <>
class ControlLoader_LdArg2<QTableWidget, ToneGeneratorDataType, int, int> : public IGuiLoadable
{
public:
    // `name` is the generator's, whose keys name the rules of the row's values. `toneInUse`
    // gives the tone the generator makes (none: the record's).
    ControlLoader_LdArg2(QTableWidget* table, ToneGeneratorDataType* value, int loadRow,
                         int saveRow, std::string name = "Tone", TableStatusSink status = {},
                         std::function<float()> toneInUse = {});
    void Load() override;
    void Save() override;
    void Invalidate() override { m_cacheValid = false; }
    QObject* Control() const override;
    IGuiLoadable* Clone() const override { return new ControlLoader_LdArg2(*this); }

private:
    QTableWidget* m_table;
    ToneGeneratorDataType* m_value;
    int m_loadRow;
    int m_saveRow;
    std::string m_name;
    TableStatusSink m_status;
    float m_cache[3] = {}; // freq1, ph1, gain1
    std::function<float()> m_toneInUse;
    std::optional<float> m_toneCache;
    bool m_cacheValid = false;
};
using ToneBinder = ControlLoader_LdArg2<QTableWidget, ToneGeneratorDataType, int, int>;

// One FFT channel's record shown in its row of the FFT setup table. The table only displays:
// Save never reads it.
template <>
class ControlLoader_LdArg3<QTableWidgetEx, FftInfo, unsigned long long, FftTextLists,
                           unsigned long long> : public IGuiLoadable
{
public:
    // The second row argument is not used. `fpsInUse` gives the rate the channel's core runs
    // (none: the record's), `withoutInput` why it sends nothing (none: it takes an input).
    ControlLoader_LdArg3(QTableWidgetEx* table, FftInfo* value, unsigned long long row,
                         FftTextLists lists, unsigned long long, TableStatusSink status = {},
                         std::function<float()> fpsInUse = {},
                         std::function<std::string()> withoutInput = {});
    void Load() override;
    void Save() override;
    void Invalidate() override { m_cacheValid = false; }
    QObject* Control() const override;
    IGuiLoadable* Clone() const override { return new ControlLoader_LdArg3(*this); }

private:
    QTableWidgetEx* m_table;
    FftInfo* m_value;
    unsigned long long m_row;
    FftTextLists m_lists;
    TableStatusSink m_status;
    std::string m_lastReport;
    FftInfo m_cache;
    std::function<float()> m_fpsInUse;
    std::optional<float> m_fpsCache;
    std::function<std::string()> m_withoutInput;
    std::string m_whyCache;
    bool m_cacheValid = false;
};
using FftTableBinder = ControlLoader_LdArg3<QTableWidgetEx, FftInfo, unsigned long long,
                                            FftTextLists, unsigned long long>;

} // namespace Corvane

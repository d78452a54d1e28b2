#include "gui/DspTables.h"

#include "dsp/FftWindowTables.h"
#include "engine/AppConstants.h"
#include "gui/WidgetBinders.h"
#include "support/StringUtils.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <iterator>
#include <set>

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Entry `index` of `list`, or nothing for an index outside it.
const std::string* Entry(const std::vector<std::string>& list, long long index)
{
    if (index < 0 || static_cast<unsigned long long>(index) >= list.size())
        return nullptr;
    return &list[static_cast<std::size_t>(index)];
}

std::string RowName(QTableWidget* table, int row)
{
    if (const QTableWidgetItem* header = table->verticalHeaderItem(row))
        return header->text().toUtf8().toStdString();
    return "Row " + std::to_string(row);
}

// A header without the unit or range written after it: "Freq (MHz)" and "Tune[Mhz]" give "Freq"
// and "Tune".
std::string WithoutUnit(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    const char close = text.empty() ? '\0' : text.back();
    const char open = close == ')' ? '(' : close == ']' ? '[' : '\0';
    const auto at = open ? text.rfind(open) : std::string::npos;
    if (at != std::string::npos && at > 0)
        text.erase(at);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Writes the cell, editable when the row's binder reads it back, read-only otherwise, however
// often it is written (a toggle of the flag would flip it at every write). The flags are set only
// when they change, as the item does with its text: each change makes a table that sizes its
// columns to their contents measure every cell of the column again.
void SetRowCell(QTableWidget* table, int column, int row, const std::string& text, bool editable)
{
    Corvane::SetCellText(table, column, row, text, false);
    QTableWidgetItem* item = table->item(row, column);
    const Qt::ItemFlags flags =
        editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable;
    if (flags != item->flags())
        item->setFlags(flags);
}

// The tip of a cell SetRowCell wrote, set only when it changes.
void SetRowTip(QTableWidget* table, int column, int row, const std::string& tip)
{
    QTableWidgetItem* item = table->item(row, column);
    const QString text = QString::fromStdString(tip);
    if (item && item->toolTip() != text)
        item->setToolTip(text);
}

// The tip of a frequency cell whose phase word makes another frequency than the one asked, in the
// cell's decimals; none where it makes the one asked.
void SetRunsAtTip(QTableWidget* table, int column, int row, float asked, float runs, int places)
{
    SetRowTip(table, column, row,
              runs == asked ? std::string()
                            : "runs at " + Corvane::ShownNumber(runs, places) + " MHz");
}

// Writes entry `index` of `list` into the cell as SetRowCell does, or reports the value and
// leaves the cell.
void SetListCell(QTableWidget* table, int column, int row, const std::vector<std::string>& list,
                 long long index, const char* field, const TableStatusSink& status, bool editable)
{
    if (const std::string* text = Entry(list, index)) {
        SetRowCell(table, column, row, *text, editable);
        return;
    }
    if (status)
        status(RowName(table, row) + ": " + field + " " + std::to_string(index) +
               " is out of range; the row keeps its previous value");
}

// The cell's text; false when the cell has no item, where nothing was entered.
bool EnteredText(QTableWidget* table, int column, int row, std::string& text)
{
    if (!table->item(row, column))
        return false;
    Corvane::CellText(table, column, row, text);
    return true;
}

// Takes a cell's text into `value` under `rule`, whose lines name the cell as CellLabel does and
// show values as the cell does, in `places` decimals. A text the rule refuses leaves `value` and
// sends the line to `status`; the cell then shows the value in use. An empty cell without an item
// leaves `value` too.
void TakeCell(QTableWidget* table, int column, int row, const Corvane::ValueRule<float>& rule,
              int places, float& value, const TableStatusSink& status)
{
    std::string text;
    if (!EnteredText(table, column, row, text))
        return;
    const auto cellRule = rule.Labelled(CellLabel(table, row, column)).ShownWith(places);
    const auto checked = cellRule.Take(text, value);
    value = checked.Value;
    if (checked.Refused() && status)
        status(checked.Refusal);
    const std::string shown = cellRule.Show(value);
    if (text != shown)
        Corvane::SetCellText(table, column, row, shown, false);
}

// The same for a cell that names one of `rule`'s choices: `value` is the choice's index. A value
// in use that names no choice gives way to the first.
void TakeChoiceCell(QTableWidget* table, int column, int row, const Corvane::ChoiceRule& rule,
                    int& value, const TableStatusSink& status)
{
    std::string text;
    if (!EnteredText(table, column, row, text))
        return;
    const bool named = value >= 0 && static_cast<std::size_t>(value) < rule.Choices().size();
    const auto checked = rule.Labelled(CellLabel(table, row, column)).Take(text, named ? value : 0);
    value = checked.Value;
    if (!checked.Refused())
        return;
    if (status)
        status(checked.Refusal);
    Corvane::SetCellText(table, column, row, rule.Show(value), false);
}

void TakeSwitchCell(QTableWidget* table, int column, int row, const std::string& key, bool& value,
                    const TableStatusSink& status)
{
    int index = value ? 1 : 0;
    TakeChoiceCell(table, column, row, Corvane::ChoiceRule(key, DdcSwitchNames()), index, status);
    value = index != 0;
}

// Forwards a status line unless it repeats the one before.
TableStatusSink Deduplicated(const TableStatusSink& status, std::string& last)
{
    if (!status)
        return {};
    return [&status, &last](const std::string& line) {
        if (line == last)
            return;
        last = line;
        status(line);
    };
}

} // namespace

void SetupTable(QTableWidget* table, const std::vector<std::string>& rows,
                const std::vector<std::string>& columns, bool rowSelection)
{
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

void SetupDdcTable(QTableWidget* table, const std::vector<std::string>& rows)
{
    SetupTable(table, rows, {"Ch En", "Source", "Tune[Mhz]", "Spect Inv", "Configuration File"},
               false);
}

void SetupToneTable(QTableWidget* table, const std::vector<std::string>& rows)
{
    SetupTable(table, rows, {"Freq (MHz)", "Ph. (Deg)", "Gain (-2, 2)"}, true);
}

void SetupFftTable(QTableWidget* table, const std::vector<std::string>& rows)
{
    SetupTable(table, rows,
               {"Trig Mode", "Source", "Window", "FASD En.", "FASD Coef.", "Spectrum", "Frames/sec",
                "Threshold File"},
               true);
}

void SetupFftPlotTable(QTableWidget* table, const std::vector<std::string>& rows)
{
    SetupTable(table, rows, {"Source", "Window"}, true);
}

void SelectedRows(QTableWidget* table, std::vector<int>& rows)
{
    std::set<int> selected;
    for (const QTableWidgetItem* item : table->selectedItems())
        selected.insert(item->row());
    rows.insert(rows.end(), selected.begin(), selected.end());
}

std::string CellLabel(QTableWidget* table, int row, int column)
{
    std::string label = RowName(table, row);
    if (const QTableWidgetItem* header = table->horizontalHeaderItem(column)) {
        const std::string name = WithoutUnit(header->text().toUtf8().toStdString());
        if (!name.empty())
            label += " " + name;
    }
    return label;
}

const std::vector<std::string>& DdcSwitchNames()
{
    static const std::vector<std::string> names{"Off", "On"};
    return names;
}

std::map<std::string, int> DdcTextCodes()
{
    return {{"On", 1}, {"Off", 0}, {"Adc[0]", 0}, {"Adc[1]", 1}, {"Test", 2}};
}

void WriteDdcRow(QTableWidget* table, const Lumo::DdcChannelInfo& info, const DdcLoadArg& arg,
                 const TableStatusSink& status, std::optional<float> tuneInUse)
{
    // Every cell is read back by ReadDdcRow.
    const int row = static_cast<int>(arg.second);
    SetRowCell(table, 0, row, DdcSwitchNames()[info.Enable ? 1 : 0], true);
    SetListCell(table, 1, row, arg.first, info.Source, "Source", status, true);
    SetRowCell(table, 2, row, Corvane::ShownNumber(info.Frequency, 4), true);
    SetRunsAtTip(table, 2, row, info.Frequency, tuneInUse.value_or(info.Frequency), 4);
    SetRowCell(table, 3, row, DdcSwitchNames()[info.SpectrumInvert ? 1 : 0], true);
    SetRowCell(table, 4, row, info.File, true);
}

void ReadDdcRow(QTableWidget* table, Lumo::DdcChannelInfo& info, const DdcSaveArg& arg,
                const TableStatusSink& status)
{
    const int row = static_cast<int>(arg.second);
    // The lists the row is written with: their indexes are the codes of the text-to-code map, and
    // a text of another column ("On" as a source) names nothing here.
    const std::string key = RowName(table, row) + "-Channel.";
    const auto rules = Lumo::DdcRules(key);
    TakeSwitchCell(table, 0, row, key + "Enable", info.Enable, status);
    TakeChoiceCell(table, 1, row,
                   Corvane::ChoiceRule(rules.Source.Key(), AppConstants::AdcSourceNames()),
                   info.Source, status);
    TakeCell(table, 2, row, rules.Frequency, 4, info.Frequency, status);
    TakeSwitchCell(table, 3, row, key + "SpectrumInvert", info.SpectrumInvert, status);
    Corvane::CellText(table, 4, row, info.File);
}

std::string ToneRowName(int board, int core)
{
    return "Tone1 [" + std::to_string(board) + "][" + std::to_string(core) + "]";
}

void WriteToneRow(QTableWidget* table, const ToneGeneratorDataType& tone, int row,
                  std::optional<float> toneInUse)
{
    table->setColumnHidden(1, true);
    Corvane::SetCellText(table, 0, row, Corvane::ShownNumber(tone.freq1, 3), false);
    SetRunsAtTip(table, 0, row, tone.freq1, toneInUse.value_or(tone.freq1), 3);
    Corvane::SetCellText(table, 2, row, Corvane::ShownNumber(tone.gain1, 3), false);
}

void ReadToneRow(QTableWidget* table, ToneGeneratorDataType& tone, int row, const std::string& name,
                 const TableStatusSink& status)
{
    const ToneRecordRules rules = ToneRules(name);
    TakeCell(table, 0, row, rules.Frequency1, 3, tone.freq1, status);
    TakeCell(table, 2, row, rules.Gain1, 3, tone.gain1, status);
    // The hidden phase cell is never written: without a text the phase is 0.
    if (table->item(row, 1))
        TakeCell(table, 1, row, rules.Phase1, 3, tone.ph1, status);
    else
        tone.ph1 = 0.0f;
}

FftTextLists MakeFftTextLists(const std::vector<std::string>& sourceNames)
{
    std::vector<std::string> windows;
    for (int i = 0; FftWindowName(i) != nullptr; ++i)
        windows.emplace_back(FftWindowName(i));
    return {{"OutputMode", {"Full Spectrum", "TL Spectrum"}},
            {"Source", sourceNames},
            {"Window", windows},
            {"TriggerMode", {"Disable", "Single", "Continuous"}},
            {"OnOff", {"Off", "On"}}};
}

void WriteFftRow(QTableWidget* table, const FftInfo& info, unsigned long long row,
                 const FftTextLists& lists, const TableStatusSink& status,
                 std::optional<float> fpsInUse, const std::string& withoutInput)
{
    static const std::vector<std::string> none;
    const auto list = [&lists](const char* name) -> const std::vector<std::string>& {
        const auto it = lists.find(name);
        return it == lists.end() ? none : it->second;
    };
    // The table only shows the channels' settings (the FFT page's fields set them): a text typed
    // into it would never be used, so its cells are read-only.
    const int r = static_cast<int>(row);
    SetListCell(table, 0, r, list("TriggerMode"), info.TriggerMode, "TriggerMode", status, false);
    SetListCell(table, 1, r, list("Source"), info.Source, "Source", status, false);
    SetListCell(table, 2, r, list("Window"), info.Window, "Window", status, false);
    SetListCell(table, 3, r, list("OnOff"), info.FasdEnable ? 1 : 0, "FasdEnable", status, false);
    SetRowCell(table, 4, r, Corvane::ShownNumber(info.Fasd, 4), false);
    SetListCell(table, 5, r, list("OutputMode"), info.OutputMode, "OutputMode", status, false);
    const float runs = fpsInUse.value_or(info.Fps);
    SetRowCell(table, 6, r, Corvane::ShownNumber(runs, 2), false);
    std::string tip = withoutInput;
    if (runs != info.Fps)
        tip +=
            (tip.empty() ? "" : "; ") + std::string("asked ") + Corvane::ShownNumber(info.Fps, 2);
    SetRowTip(table, 6, r, tip);
    SetRowCell(table, 7, r, info.ThresholdFile, false);
}

namespace Corvane {

namespace {

bool SameShownDdc(const Lumo::DdcChannelInfo& a, const Lumo::DdcChannelInfo& b)
{
    return a.Source == b.Source && a.Frequency == b.Frequency && a.ModFrequency == b.ModFrequency &&
           a.Enable == b.Enable && a.SpectrumInvert == b.SpectrumInvert && a.File == b.File;
}

bool SameFft(const FftInfo& a, const FftInfo& b)
{
    return a.Enable == b.Enable && a.Source == b.Source && a.Window == b.Window &&
           a.FasdEnable == b.FasdEnable && a.Fasd == b.Fasd && a.ThresholdFile == b.ThresholdFile &&
           a.TriggerMode == b.TriggerMode && a.OutputMode == b.OutputMode && a.Fps == b.Fps;
}

} // namespace

DdcTableBinder::ControlLoader_LdArg2(QTableWidgetEx* table, Lumo::DdcChannelInfo* value,
                                     DdcLoadArg load, DdcSaveArg save, TableStatusSink status,
                                     std::function<float()> tuneInUse)
    : m_table(table), m_value(value), m_load(std::move(load)), m_save(std::move(save)),
      m_status(std::move(status)), m_tuneInUse(std::move(tuneInUse))
{
}

void DdcTableBinder::Load()
{
    const std::optional<float> runs =
        m_tuneInUse ? std::optional<float>(m_tuneInUse()) : std::nullopt;
    if (m_cacheValid && SameShownDdc(*m_value, m_cache) && runs == m_tuneCache)
        return;
    WriteDdcRow(m_table, *m_value, m_load, Deduplicated(m_status, m_lastReport), runs);
    m_cache = *m_value;
    m_tuneCache = runs;
    m_cacheValid = true;
}

void DdcTableBinder::Save()
{
    if (m_cacheValid) {
        *m_value = m_cache;
        return;
    }
    ReadDdcRow(m_table, *m_value, m_save, m_status);
    m_cache = *m_value;
    m_cacheValid = true;
}

QObject* DdcTableBinder::Control() const
{
    return m_table;
}

ToneBinder::ControlLoader_LdArg2(QTableWidget* table, ToneGeneratorDataType* value, int loadRow,
                                 int saveRow, std::string name, TableStatusSink status,
                                 std::function<float()> toneInUse)
    : m_table(table), m_value(value), m_loadRow(loadRow), m_saveRow(saveRow),
      m_name(std::move(name)), m_status(std::move(status)), m_toneInUse(std::move(toneInUse))
{
}

void ToneBinder::Load()
{
    const float now[3] = {m_value->freq1, m_value->ph1, m_value->gain1};
    const std::optional<float> runs =
        m_toneInUse ? std::optional<float>(m_toneInUse()) : std::nullopt;
    if (m_cacheValid && now[0] == m_cache[0] && now[1] == m_cache[1] && now[2] == m_cache[2] &&
        runs == m_toneCache)
        return;
    WriteToneRow(m_table, *m_value, m_loadRow, runs);
    std::copy(std::begin(now), std::end(now), std::begin(m_cache));
    m_toneCache = runs;
    m_cacheValid = true;
}

void ToneBinder::Save()
{
    if (!m_cacheValid) {
        ReadToneRow(m_table, *m_value, m_saveRow, m_name, m_status);
        m_cache[0] = m_value->freq1;
        m_cache[1] = m_value->ph1;
        m_cache[2] = m_value->gain1;
        m_cacheValid = true;
        return;
    }
    m_value->freq1 = m_cache[0];
    m_value->ph1 = m_cache[1];
    m_value->gain1 = m_cache[2];
}

QObject* ToneBinder::Control() const
{
    return m_table;
}

FftTableBinder::ControlLoader_LdArg3(QTableWidgetEx* table, FftInfo* value, unsigned long long row,
                                     FftTextLists lists, unsigned long long, TableStatusSink status,
                                     std::function<float()> fpsInUse,
                                     std::function<std::string()> withoutInput)
    : m_table(table), m_value(value), m_row(row), m_lists(std::move(lists)),
      m_status(std::move(status)), m_fpsInUse(std::move(fpsInUse)),
      m_withoutInput(std::move(withoutInput))
{
}

void FftTableBinder::Load()
{
    const std::optional<float> runs =
        m_fpsInUse ? std::optional<float>(m_fpsInUse()) : std::nullopt;
    const std::string why = m_withoutInput ? m_withoutInput() : std::string();
    if (m_cacheValid && SameFft(*m_value, m_cache) && runs == m_fpsCache && why == m_whyCache)
        return;
    WriteFftRow(m_table, *m_value, m_row, m_lists, Deduplicated(m_status, m_lastReport), runs, why);
    m_cache = *m_value;
    m_fpsCache = runs;
    m_whyCache = why;
    m_cacheValid = true;
}

void FftTableBinder::Save()
{
    if (m_cacheValid)
        *m_value = m_cache;
    else
        m_cache = *m_value;
    m_cacheValid = true;
}

QObject* FftTableBinder::Control() const
{
    return m_table;
}

} // namespace Corvane

/*
 * Exercises the table code behind the DDC, tone and FFT rows: setup functions create the headers,
 * write functions turn a record into cell texts, and read functions parse the cells back. The
 * binders tie one row to one record through Load and Save, with a cached copy that decides whether
 * a call does any work until Invalidate drops it. Refused texts and out-of-range indexes are
 * reported as lines to a sink, which the tests collect and compare word for word. DDC and tone
 * rows are read back into their records, while the FFT row is display only.
 */
#include "gui/DspTables.h"
#include "support/StringUtils.h"

#include <gtest/gtest.h>

#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

using Corvane::DdcTableBinder;
using Corvane::FftTableBinder;
using Corvane::ToneBinder;

// A record's Source is an index into this list, so 0 to 2 are valid and 2 shows as "Test".
const std::vector<std::string> Sources{"Adc[0]", "Adc[1]", "Test"};

// The DDC channel table with two channels, and what the binders report.
class DdcRows : public ::testing::Test
{
protected:
    // The host is the table's Qt parent and has to be declared first. Members are destroyed in
    // reverse order, so the table goes first and detaches itself; the other way round the host
    // would try to delete a member object.
    QTableWidget host;
    QTableWidgetEx table{&host};
    std::vector<std::string> status;
    // The lambda captures this and appends to status, so lines stay in the order they were
    // reported and both live as long as the fixture.
    TableStatusSink sink = [this](const std::string& line) { status.push_back(line); };

    // Setup gives the rows their headers but no items. The header texts matter beyond display,
    // because the expected status lines begin with them.
    DdcRows() { SetupDdcTable(&table, {"DDC[0][0]", "DDC[0][1]"}); }
    std::string Cell(int row, int column)
    {
        const QTableWidgetItem* item = table.item(row, column);
        return item ? item->text().toStdString() : "<none>";
    }
    void SetCell(int row, int column, const char* text)
    {
        // setItem hands the new item to the table, which deletes whatever item the cell held
        // before.
        table.setItem(row, column, new QTableWidgetItem(text));
    }
};

TEST_F(DdcRows, RowShowsTheRecordAndReadsItBack)
{
    Lumo::DdcChannelInfo info;
    info.Enable = true;
    info.Source = 2;
    info.Frequency = 70.0f;
    info.SpectrumInvert = false;
    info.File = "ddc.ini";
    WriteDdcRow(&table, info, {Sources, 1}, sink);
    EXPECT_EQ(Cell(1, 0), "On");
    EXPECT_EQ(Cell(1, 1), "Test");
    EXPECT_EQ(Cell(1, 2), "70.0000");
    EXPECT_EQ(Cell(1, 3), "Off");
    EXPECT_EQ(Cell(1, 4), "ddc.ini");
    EXPECT_TRUE(status.empty());

    Lumo::DdcChannelInfo back;
    // ModFrequency has no column, so this marker value must survive the read. A read that rebuilt
    // the whole record would lose it.
    back.ModFrequency = 5.0f;
    ReadDdcRow(&table, back, {DdcTextCodes(), 1});
    EXPECT_TRUE(back.Enable);
    EXPECT_EQ(back.Source, 2);
    // Exact comparison works here because 70 survives the trip through the text "70.0000" without
    // rounding.
    EXPECT_EQ(back.Frequency, 70.0f);
    EXPECT_EQ(back.File, "ddc.ini");
    EXPECT_EQ(back.ModFrequency, 5.0f) << "not shown, not read";
}

// Every cell of a row as a user types or pastes into it: a text its column does not take is
// refused with one line naming the key, the text and the value in use as the cell shows it, which
// the cell shows again; a good text is taken, and a number shown as the row writes it.
TEST_F(DdcRows, EachCellTakesOnlyWhatItsColumnNames)
{
    Lumo::DdcChannelInfo inUse;
    inUse.Enable = true;
    inUse.Source = 1;
    inUse.Frequency = 3.0f;
    inUse.SpectrumInvert = false;
    inUse.File = "kept.ini";
    // Each line names the cell as its row and column headers show it, beside its key.
    const std::string key = " (DDC[0][1]-Channel.";
    const std::string enable = "DDC[0][1] Ch En" + key + "Enable) ";
    const std::string source = "DDC[0][1] Source" + key + "Source) ";
    const std::string tune = "DDC[0][1] Tune" + key + "Frequency) ";
    const std::string invert = "DDC[0][1] Spect Inv" + key + "SpectrumInvert) ";
    // Names match by case and not by index: "on" and "1" are both refused for a switch.
    // Surrounding blanks are accepted and stay in the cell, as " Off " shows. For numbers, "nan"
    // and "inf" count as not a number, while 1e39 parses but exceeds the largest float, about
    // 3.4e38, and so gets the range message instead.
    const struct
    {
        int column;
        const char* text;
        const char* shown; // the cell afterwards
        std::string line;  // empty: taken
    } cases[] = {
        {0, "yes", "On", enable + "yes is not one of Off, On; using On"},
        {0, "", "On", enable + "\"\" is not one of Off, On; using On"},
        {0, "Test", "On", enable + "Test is not one of Off, On; using On"},
        {0, "1", "On", enable + "1 is not one of Off, On; using On"},
        {0, " Off ", " Off ", ""},
        {1, "Adc[7]", "Adc[1]", source + "Adc[7] is not one of Adc[0], Adc[1], Test; using Adc[1]"},
        {1, "On", "Adc[1]", source + "On is not one of Adc[0], Adc[1], Test; using Adc[1]"},
        {1, "adc[0]", "Adc[1]", source + "adc[0] is not one of Adc[0], Adc[1], Test; using Adc[1]"},
        {1, "0", "Adc[1]", source + "0 is not one of Adc[0], Adc[1], Test; using Adc[1]"},
        {1, "Test", "Test", ""},
        {2, "fast", "3.0000", tune + "fast is not a number; using 3.0000"},
        {2, "nan", "3.0000", tune + "nan is not a number; using 3.0000"},
        {2, "inf", "3.0000", tune + "inf is not a number; using 3.0000"},
        {2, "", "3.0000", tune + "\"\" is not a number; using 3.0000"},
        {2, "1e39", "3.0000", tune + "1e39 is out of range; using 3.0000"},
        {2, "-12.5", "-12.5000", ""},
        {3, "Adc[0]", "Off", invert + "Adc[0] is not one of Off, On; using Off"},
        {3, "on", "Off", invert + "on is not one of Off, On; using Off"},
        {3, "On", "On", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " [" + c.text + "]");
        // Rewriting the whole row for every case removes the text left by the previous one, so a
        // single cell at most can be refused.
        WriteDdcRow(&table, inUse, {Sources, 1});
        SetCell(1, c.column, c.text);
        status.clear();
        // The record passed in supplies the fallback: a refused cell is set back to the text of
        // the value found here.
        Lumo::DdcChannelInfo info = inUse;
        ReadDdcRow(&table, info, {DdcTextCodes(), 1}, sink);
        EXPECT_EQ(Cell(1, c.column), c.shown);
        if (c.line.empty()) {
            // The streamed front() is evaluated only when the expectation fails, which means
            // status has at least one line.
            EXPECT_TRUE(status.empty()) << status.front();
            continue;
        }
        EXPECT_EQ(status, std::vector<std::string>{c.line});
        EXPECT_TRUE(info.Enable == inUse.Enable && info.Source == inUse.Source &&
                    info.Frequency == inUse.Frequency &&
                    info.SpectrumInvert == inUse.SpectrumInvert && info.File == inUse.File)
            << "the record keeps what is in use";
    }
}

// A row nobody wrote has no items: reading it leaves the record as it is, without a line.
TEST_F(DdcRows, CellsWithoutItemsLeaveTheRecord)
{
    Lumo::DdcChannelInfo info;
    info.Enable = true;
    info.Source = 2;
    info.Frequency = 3.0f;
    info.SpectrumInvert = true;
    info.File = "kept.ini";
    // Row 0 has only its headers at this point, as the fixture writes no cells.
    ReadDdcRow(&table, info, {DdcTextCodes(), 0}, sink);
    EXPECT_TRUE(info.Enable);
    EXPECT_EQ(info.Source, 2);
    EXPECT_EQ(info.Frequency, 3.0f);
    EXPECT_TRUE(info.SpectrumInvert);
    EXPECT_EQ(info.File, "kept.ini");
    EXPECT_TRUE(status.empty());
}

// A source index outside the names (from "Settings.ini") is refused: the cell keeps its text,
// the other cells are written, and the binder reports it once.
TEST_F(DdcRows, OutOfRangeSourceKeepsTheCellAndIsReportedOnce)
{
    Lumo::DdcChannelInfo info;
    info.Source = 1;
    DdcTableBinder binder(&table, &info, {Sources, 0}, {DdcTextCodes(), 0}, sink);
    // A first good Load puts "Adc[1]" in the cell, giving the refused indexes below a previous
    // value to keep.
    binder.Load();
    ASSERT_EQ(Cell(0, 1), "Adc[1]");
    // These are the nearest indexes outside the three names: 3 is one past the end and -1 one
    // before the start.
    for (int bad : {3, -1}) {
        SCOPED_TRACE(bad);
        info.Source = bad;
        // Changing the frequency as well shows that the rest of the row is still written when the
        // source is refused.
        info.Frequency += 1.0f;
        // Each Invalidate forces the following Load to write the row again. The second pass meets
        // the same bad index, yet must not add another line; a different bad index does get its
        // own.
        binder.Invalidate();
        binder.Load();
        binder.Invalidate();
        binder.Load();
        EXPECT_EQ(Cell(0, 1), "Adc[1]");
        EXPECT_EQ(Cell(0, 2), Corvane::DoubleToString(info.Frequency, 4, true));
    }
    EXPECT_EQ(status,
              (std::vector<std::string>{
                  "DDC[0][0]: Source 3 is out of range; the row keeps its previous value",
                  "DDC[0][0]: Source -1 is out of range; the row keeps its previous value"}));
    // Without this call Save could restore the cached record. With it the row is read, and
    // "Adc[1]" turns the -1 in the record back into 1.
    binder.Invalidate();
    binder.Save();
    EXPECT_EQ(info.Source, 1) << "the next save stores what the row shows";
}

TEST_F(DdcRows, BinderCacheSkipsFrameModeAndRestoresOnSave)
{
    Lumo::DdcChannelInfo info;
    info.Frequency = 10.0f;
    DdcTableBinder binder(&table, &info, {Sources, 0}, {DdcTextCodes(), 0});
    binder.Load();
    // The edit serves as a marker: had the next Load rewritten the row, the cell would show
    // 10.0000 again.
    SetCell(0, 2, "99");
    info.FrameMode.sz = 7;
    binder.Load();
    EXPECT_EQ(Cell(0, 2), "99") << "a frame-mode change alone does not rewrite the row";
    // The cache still holds the record of the first Load, so Save puts back frequency 10 and frame
    // mode size 0, ignoring both the 99 in the cell and the 7 in the record.
    binder.Save();
    EXPECT_EQ(info.Frequency, 10.0f) << "a valid cache is restored, the row not read";
    EXPECT_EQ(info.FrameMode.sz, 0u);
    binder.Invalidate();
    binder.Save();
    EXPECT_EQ(info.Frequency, 99.0f);

    // The caller owns the clone. It works on the same table and record as the original, which is
    // why its Save changes info.
    std::unique_ptr<Corvane::IGuiLoadable> clone(binder.Clone());
    SetCell(0, 2, "1.5");
    clone->Invalidate();
    clone->Save();
    EXPECT_EQ(info.Frequency, 1.5f);
}

TEST(ToneRows, PhaseIsHiddenAndReadsZeroWhenNobodyWroteIt)
{
    QTableWidget table;
    SetupToneTable(&table, {"Tone1"});
    ToneGeneratorDataType a{71.0f, 45.0f, 1.0f, 5.0f, 6.0f, 0.5f};
    ToneGeneratorDataType b = a;
    // Both binders share row 0 but have their own records. The second is never loaded, so its Save
    // has no cached record to restore and must read the cells the first one wrote.
    ToneBinder first(&table, &a, 0, 0);
    ToneBinder second(&table, &b, 0, 0);
    first.Load();
    EXPECT_TRUE(table.isColumnHidden(1));
    EXPECT_EQ(table.item(0, 0)->text().toStdString(), "71.000");
    EXPECT_EQ(table.item(0, 2)->text().toStdString(), "1.000");
    EXPECT_EQ(table.item(0, 1), nullptr);
    EXPECT_TRUE(table.item(0, 0)->flags() & Qt::ItemIsEditable);

    table.item(0, 0)->setText("12.5");
    second.Save();
    EXPECT_EQ(b.freq1, 12.5f);
    // A missing phase item reads as zero, replacing the 45 that b started with. This differs from
    // the DDC row, where a missing item leaves the field alone.
    EXPECT_EQ(b.ph1, 0.0f);
    EXPECT_EQ(b.gain1, 1.0f);
    EXPECT_EQ(b.freq2, 5.0f) << "the second tone is never touched";
}

// The tone row's cells under the generator's rules, the hidden phase as well once it holds an
// item.
TEST(ToneRows, CellsTakeOnlyWhatTheirKeysAdmit)
{
    QTableWidget table;
    SetupToneTable(&table, {"Tone1"});
    const ToneGeneratorDataType inUse{71.0f, 45.0f, 1.0f, 5.0f, 6.0f, 0.5f};
    const struct
    {
        int column;
        const char* text;
        const char* shown;
        const char* line; // empty: taken
    } cases[] = {
        {0, "abc", "71.000", "Tone1 Freq (TG-tone_freq1) abc is not a number; using 71.000"},
        {0, "inf", "71.000", "Tone1 Freq (TG-tone_freq1) inf is not a number; using 71.000"},
        {1, "abc", "45.000", "Tone1 Ph. (TG-tone_ph1) abc is not a number; using 45.000"},
        {1, "", "45.000", "Tone1 Ph. (TG-tone_ph1) \"\" is not a number; using 45.000"},
        {1, "-90", "-90.000", ""},
        {2, "2", "1.000", "Tone1 Gain (TG-tone_gain1) 2 is out of range; using 1.000"},
        {2, "-0.5", "-0.500", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " [" + c.text + "]");
        // clearContents deletes the items but keeps the headers, which the expected lines quote.
        table.clearContents();
        ToneGeneratorDataType tone = inUse;
        WriteToneRow(&table, tone, 0);
        // The row write creates no phase item, and a missing one would read as 0 and break the
        // comparison with inUse. The order matters too: in the phase cases the next line replaces
        // this item.
        table.setItem(0, 1, new QTableWidgetItem("45"));
        table.setItem(0, c.column, new QTableWidgetItem(c.text));
        std::vector<std::string> status;
        ReadToneRow(&table, tone, 0, "TG",
                    [&](const std::string& line) { status.push_back(line); });
        EXPECT_EQ(table.item(0, c.column)->text().toStdString(), c.shown);
        if (*c.line == '\0') {
            EXPECT_TRUE(status.empty()) << status.front();
            continue;
        }
        EXPECT_EQ(status, std::vector<std::string>{c.line});
        EXPECT_TRUE(tone.freq1 == inUse.freq1 && tone.ph1 == inUse.ph1 &&
                    tone.gain1 == inUse.gain1);
    }
}

TEST(FftRows, TableOnlyDisplaysAndRefusesIndexesOutsideItsLists)
{
    QTableWidget host;
    QTableWidgetEx table(&host);
    SetupFftTable(&table, {"FFT [0][0]"});
    std::vector<std::string> status;
    FftInfo info;
    info.Fasd = 1.0f;
    info.Fps = 10.0f;
    info.Source = 1;
    // Only the source names are passed in; the texts for the other list columns come from
    // MakeFftTextLists. Source 1 therefore shows as "Adc[0]".
    FftTableBinder binder(&table, &info, 0, MakeFftTextLists({"DDC[0]", "Adc[0]", "Test"}), 0,
                          [&](const std::string& line) { status.push_back(line); });
    binder.Load();
    const auto cell = [&](int c) { return table.item(0, c)->text().toStdString(); };
    EXPECT_EQ(cell(0), "Continuous");
    EXPECT_EQ(cell(1), "Adc[0]");
    EXPECT_EQ(cell(2), "Rect");
    EXPECT_EQ(cell(3), "Off");
    EXPECT_EQ(cell(4), "1.0000");
    EXPECT_EQ(cell(5), "Full Spectrum");
    EXPECT_EQ(cell(6), "10.00");

    // One bad and one good change go into the same Load. It notices them without Invalidate, keeps
    // the trigger cell, and still writes the window cell.
    info.TriggerMode = 5;
    info.Window = 1;
    binder.Load();
    EXPECT_EQ(cell(0), "Continuous");
    EXPECT_EQ(cell(2), "Hann");
    EXPECT_EQ(status, (std::vector<std::string>{
                          "FFT [0][0]: TriggerMode 5 is out of range; the row keeps its previous "
                          "value"}));

    table.item(0, 4)->setText("0.25");
    // Dropping the cache rules out that a restored copy, rather than an unread table, explains the
    // unchanged Fasd.
    binder.Invalidate();
    binder.Save();
    EXPECT_EQ(info.Fasd, 1.0f) << "Save never reads the table";
}

// However often a row is written, the DDC row's cells stay editable (the binder reads them back)
// and the FFT row's stay read-only (nothing reads them).
TEST(TableRows, CellsKeepTheirEditabilityAtEveryWrite)
{
    QTableWidget host;
    QTableWidgetEx ddc(&host);
    QTableWidgetEx fft(&host);
    SetupDdcTable(&ddc, {"DDC[0][0]"});
    SetupFftTable(&fft, {"FFT [0][0]"});
    Lumo::DdcChannelInfo channel;
    FftInfo spectrum;
    const FftTextLists lists = MakeFftTextLists({"DDC[0]", "Adc[0]", "Test"});
    // The first write meets empty cells and the later ones meet existing items, so both paths have
    // to leave the flags right.
    for (int write = 0; write < 3; ++write) {
        SCOPED_TRACE(write);
        channel.Frequency = 70.0f + static_cast<float>(write);
        spectrum.Fps = 10.0f + static_cast<float>(write);
        WriteDdcRow(&ddc, channel, {Sources, 0});
        WriteFftRow(&fft, spectrum, 0, lists);
        // Every column must have an item after a write, even for an empty file name, since the
        // pointer is used unchecked.
        for (int column = 0; column < ddc.columnCount(); ++column)
            EXPECT_TRUE(ddc.item(0, column)->flags() & Qt::ItemIsEditable) << column;
        for (int column = 0; column < fft.columnCount(); ++column)
            EXPECT_FALSE(fft.item(0, column)->flags() & Qt::ItemIsEditable) << column;
    }
}

TEST(TableSetup, HeadersRowsAndSelection)
{
    QTableWidget table;
    SetupFftPlotTable(&table, {"FFT [0][0]", "FFT [0][1]"});
    EXPECT_EQ(table.columnCount(), 2);
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.horizontalHeaderItem(1)->text().toStdString(), "Window");
    EXPECT_EQ(table.verticalHeaderItem(1)->text().toStdString(), "FFT [0][1]");
    EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
    QTableWidget cells;
    SetupDdcTable(&cells, {"DDC[0][0]"});
    // DDC cells are selected one by one, whereas the plot table above selects whole rows.
    EXPECT_EQ(cells.selectionBehavior(), QAbstractItemView::SelectItems);
    EXPECT_EQ(cells.horizontalHeaderItem(4)->text().toStdString(), "Configuration File");
}

} // namespace

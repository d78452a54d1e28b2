/*
 * Exercises the binders that tie a Qt widget to a variable: Load carries the variable to the
 * widget, and Save carries the widget back. A binder caches the value it last carried, so Load can
 * skip an unchanged value, and Save does not read the widget until Invalidate drops that cache.
 * Tests of user input therefore change the widget, call Invalidate, then Save, and compare the
 * variable and often the text shown afterwards. Binders point at their widget and variable, so
 * several can share one edit while each keeps its own cache. The helper functions for check lists,
 * table cells and edits, and the list that broadcasts to many binders, are tested here too.
 */
#include "gui/WidgetBinders.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvane;

// The spy counts two text changes, empty to abc and abc to abd. The second Load finds the value
// equal to the cached one and adds none.
TEST(WidgetBinders, LoadWritesTheWidgetOnlyWhenTheValueChanged)
{
    QLineEdit edit;
    QSignalSpy writes(&edit, &QLineEdit::textChanged);
    std::string value = "abc";
    ControlLoader<QLineEdit, std::string> binder(&edit, &value);
    binder.Load();
    binder.Load();
    EXPECT_EQ(writes.count(), 1);
    value = "abd";
    binder.Load();
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(edit.text(), "abd");
}

TEST(WidgetBinders, SaveWithValidCacheRestoresTheCachedValue)
{
    QLineEdit edit;
    double value = 2.5;
    ControlLoader<QLineEdit, double> binder(&edit, &value);
    binder.Load();
    EXPECT_EQ(edit.text(), "2.5");
    // Changing the text does not touch the cache, so the first Save leaves 7.25 unread and the
    // variable at 2.5. Input reaches the variable only when Invalidate comes before Save.
    edit.setText("7.25");
    binder.Save();
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(edit.text(), "7.25");
    binder.Invalidate();
    binder.Save();
    EXPECT_EQ(value, 7.25);
}

// NaN compares unequal even to itself, so the cached value never matches and no Load is skipped.
TEST(WidgetBinders, NaNRewritesTheEditOnEveryLoad)
{
    QLineEdit edit;
    QSignalSpy writes(&edit, &QLineEdit::textChanged);
    double value = std::numeric_limits<double>::quiet_NaN();
    ControlLoader<QLineEdit, double> binder(&edit, &value);
    binder.Load();
    // The signal fires only when the text differs, so the edit is emptied to make the second
    // rewrite countable.
    edit.clear();
    binder.Load();
    EXPECT_EQ(writes.count(), 3); // load, clear, load again
}

TEST(WidgetBinders, HexArgumentShowsAndReadsEveryRadix)
{
    QLineEdit edit;
    edit.setObjectName("Words");
    int value = 4096;
    // The third argument is the radix used for display only. Reading goes by the prefix of the
    // text: 0x is hexadecimal, a leading 0 is octal, anything else is decimal, so 2000 is stored
    // as 2000 and shown as 0x7d0.
    ControlLoader_LdArg<QLineEdit, int, int> binder(&edit, &value, 16);
    binder.Load();
    EXPECT_EQ(edit.text(), "0x1000");
    struct Case
    {
        const char* text;
        int stored;
        const char* shown; // after the save
    };
    // Without a check of its own the edit takes any int, and keeps its value for anything else;
    // it shows the value in use in its radix.
    for (const Case c : {Case{"0x2000", 8192, "0x2000"}, Case{"2000", 2000, "0x7d0"},
                         Case{"010", 8, "0x8"}, Case{"junk", 8, "0x8"}, Case{"", 8, "0x8"}}) {
        // The cases run in order on one variable: junk and the empty text show 0x8 because 010
        // stored 8 just before them.
        edit.setText(c.text);
        binder.Invalidate();
        binder.Save();
        EXPECT_EQ(value, c.stored) << c.text;
        EXPECT_EQ(edit.text().toStdString(), c.shown) << c.text;
    }
}

// A numeric edit under its key's rule: every bad text leaves the value in use, which the edit
// shows again in its format, and sends one line naming the key, the text and the value as the
// edit shows it.
TEST(WidgetBinders, CheckedEditsRefuseBadTextsWithOneLine)
{
    std::vector<std::string> lines;
    // The sink holds a reference to the vector, so a loop pass can clear the lines and see just
    // what its own Save sent.
    const RefusalSink sink = [&lines](const std::string& line) { lines.push_back(line); };
    QLineEdit edit;
    float seconds = 2.5f;
    // All four binders share this one edit. A Save reads whatever text is there and rewrites it
    // from its own variable, so the binder picked by a case decides the rule and the format.
    ControlLoader_LdArg<QLineEdit, float, int> duration(
        &edit, &seconds, 3, {ValueRule<float>("SamplingDuration", 0.0f, 100.0f), sink});
    int words = 0x100;
    ControlLoader_LdArg<QLineEdit, int, int> packet(
        &edit, &words, 16, {ValueRule<int>("PacketSize", 1, 0x1000).ShownInHex(), sink});
    unsigned size = 7;
    ControlLoader<QLineEdit, unsigned> frame(&edit, &size,
                                             {ValueRule<unsigned>("FrameSize", 1, 100), sink});
    double rate = 20.0;
    // OpenLow leaves the lower bound itself out: 0 is refused here, while the duration rule, also
    // starting at 0.0, accepts it.
    ControlLoader<QLineEdit, double> reference(
        &edit, &rate,
        {ValueRule<double>("Rate", 0.0, 1e3, ValueRule<double>::Ends::OpenLow), sink});
    struct Case
    {
        IGuiLoadable& binder;
        const char* text;
        const char* shown;
        const char* line;
    };
    // Three refusals are told apart: no number, out of range, and not whole. 1e-50 is too small
    // for a float and would round to 0, which the duration rule allows, yet it is refused as out
    // of range. 1e39 is beyond float and int but still a number, so it is out of range too, unlike
    // inf. With a rule, -1 in an unsigned edit is refused instead of being read as all ones.
    const Case cases[] = {
        {duration, "", "2.500", "SamplingDuration \"\" is not a number; using 2.500"},
        {duration, "abc", "2.500", "SamplingDuration abc is not a number; using 2.500"},
        {duration, "nan", "2.500", "SamplingDuration nan is not a number; using 2.500"},
        {duration, "inf", "2.500", "SamplingDuration inf is not a number; using 2.500"},
        {duration, "1e-50", "2.500", "SamplingDuration 1e-50 is out of range; using 2.500"},
        {duration, "1e39", "2.500", "SamplingDuration 1e39 is out of range; using 2.500"},
        {duration, "-1", "2.500", "SamplingDuration -1 is out of range; using 2.500"},
        {duration, "100.5", "2.500", "SamplingDuration 100.5 is out of range; using 2.500"},
        {packet, "0x1001", "0x100", "PacketSize 0x1001 is out of range; using 0x100"},
        {packet, "0", "0x100", "PacketSize 0 is out of range; using 0x100"},
        {packet, "1e39", "0x100", "PacketSize 1e39 is out of range; using 0x100"},
        {packet, "nan", "0x100", "PacketSize nan is not a number; using 0x100"},
        {packet, "2.5", "0x100", "PacketSize 2.5 is not a whole number; using 0x100"},
        {frame, "-1", "7", "FrameSize -1 is out of range; using 7"},
        {frame, "101", "7", "FrameSize 101 is out of range; using 7"},
        {reference, "0", "20.0", "Rate 0 is out of range; using 20.0"},
        {reference, "1e39", "20.0", "Rate 1e39 is out of range; using 20.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        lines.clear();
        edit.setText(c.text);
        c.binder.Invalidate();
        c.binder.Save();
        EXPECT_EQ(edit.text().toStdString(), c.shown);
        // Comparing the whole vector also fails on a second line, not just on a wrong one.
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
    // Checked once after all the cases, since a refused text must not have changed any variable
    // along the way.
    EXPECT_EQ(seconds, 2.5f);
    EXPECT_EQ(words, 0x100);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(rate, 20.0);
    // A good text is taken and shown in the edit's format; a whole number in exponent form is a
    // number.
    edit.setText("0");
    duration.Invalidate();
    duration.Save();
    EXPECT_EQ(seconds, 0.0f);
    EXPECT_EQ(edit.text().toStdString(), "0.000");
    lines.clear();
    // 1e3 is whole and lies within 1 to 0x1000 (4096), so the int edit takes it as 1000.
    edit.setText("1e3");
    packet.Invalidate();
    packet.Save();
    EXPECT_EQ(words, 1000);
    // The streamed message is evaluated only on failure, so front() is not reached when the vector
    // is empty.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A field shows its decimals only when they read back as the value in use; a value below their
// resolution shows all the digits it needs, so a short duration never reads back as 0.
TEST(WidgetBinders, FieldsShowTextsThatReadBackAsTheValue)
{
    QLineEdit edit;
    const struct
    {
        float value;
        int places;
        const char* shown;
    } floats[] = {
        {2500.0f, 3, "2500.000"}, {0.1f, 3, "0.100"}, {0.0004f, 3, "0.0004"}, {1e-30f, 3, "1e-30"},
        {18.0004f, 3, "18.0004"}, {0.05f, 1, "0.05"}, {-0.0f, 3, "-0.000"},   {3.0e38f, 1, "3e+38"},
    };
    // With three places 0.0004 would show as 0.000 and read back as 0, so its own digits are shown
    // instead; 0.1 reads back from 0.100 and keeps the fixed form. The sign of -0.0 is checked by
    // the text, because -0.0 and 0.0 compare equal.
    for (const auto& c : floats) {
        SCOPED_TRACE(c.shown);
        float value = c.value;
        ControlLoader_LdArg<QLineEdit, float, int> binder(&edit, &value, c.places);
        binder.Load();
        EXPECT_EQ(edit.text().toStdString(), c.shown);
        // A different value is put in the variable so that the final comparison can pass only if
        // Save parsed the text.
        value = 7.0f;
        binder.Invalidate();
        binder.Save();
        EXPECT_EQ(value, c.value);
    }
    // Three places would give 250.000, which reads back as 250, so the double shows all its
    // digits.
    double rate = 250.00000001;
    ControlLoader_LdArg<QLineEdit, double, int> wide(&edit, &rate, 3);
    wide.Load();
    EXPECT_EQ(edit.text().toStdString(), "250.00000001");
    EXPECT_EQ(ShownNumber(70.0f, 4), "70.0000");
    EXPECT_EQ(ShownNumber(1e-5f, 4), "0.00001");
}

TEST(WidgetBinders, DecimalPlacesArgument)
{
    QLineEdit edit;
    float value = 2500.0f;
    ControlLoader_LdArg<QLineEdit, float, int> binder(&edit, &value, 3);
    binder.Load();
    EXPECT_EQ(edit.text(), "2500.000");
    double wide = 1234.56;
    // Without an argument the edit prefers one decimal. 1234.56 would be rounded to 1234.6 and so
    // shows in full, while 1234.5 fits.
    ControlLoader<QLineEdit, double> one(&edit, &wide);
    one.Load();
    EXPECT_EQ(edit.text(), "1234.56") << "one decimal would not read back";
    wide = 1234.5;
    one.Load();
    EXPECT_EQ(edit.text(), "1234.5");
}

// All ones shows as -1 in an edit and as no row in a list. A list with no row chosen names no
// value, so a save leaves the value in use as it was (a list and a combo box alike).
TEST(WidgetBinders, UnsignedEditAndListShowAllOnesAsMinusOneOrNoRow)
{
    QLineEdit edit;
    unsigned value = 4294967295u;
    ControlLoader<QLineEdit, unsigned> editBinder(&edit, &value);
    editBinder.Load();
    EXPECT_EQ(edit.text(), "-1");
    // Zeroed so that only reading -1 from the edit can bring back 4294967295, the largest 32-bit
    // unsigned value.
    value = 0;
    editBinder.Invalidate();
    editBinder.Save();
    EXPECT_EQ(value, 4294967295u) << "-1 reads back as all ones";
    EXPECT_EQ(edit.text(), "-1");

    QListWidget list;
    list.addItems({"a", "b", "c"});
    unsigned row = 1;
    ControlLoader<QListWidget, unsigned> listBinder(&list, &row);
    listBinder.Load();
    EXPECT_EQ(list.currentRow(), 1);
    row = 4294967295u;
    listBinder.Load();
    EXPECT_EQ(list.currentRow(), -1);
    listBinder.Invalidate();
    // The list still has no current row, so this 2 must survive the Save even though the cache was
    // dropped.
    row = 2;
    listBinder.Save();
    EXPECT_EQ(row, 2u);
    list.setCurrentRow(0);
    listBinder.Invalidate();
    listBinder.Save();
    EXPECT_EQ(row, 0u);

    QComboBox combo;
    combo.addItems({"a", "b"});
    // 5 is past the two choices, so the combo box shows none, and saving keeps the 5 instead of
    // replacing it with -1.
    int choice = 5;
    ControlLoader<QComboBox, int> comboBinder(&combo, &choice);
    comboBinder.Load();
    EXPECT_EQ(combo.currentIndex(), -1);
    comboBinder.Invalidate();
    comboBinder.Save();
    EXPECT_EQ(choice, 5);
}

TEST(WidgetBinders, CheckListAgainstShorterAndLongerVectors)
{
    QListWidget list;
    list.addItems({"0", "1", "2", "3", "4"});
    // The vector is shorter than the list: items 3 and 4 have no entry and read as 0, the value of
    // Qt::Unchecked; 2 is Qt::Checked.
    std::vector<char> states{1, 0, 1};
    ControlLoader<QListWidget, std::vector<char>> binder(&list, &states);
    binder.Load();
    const std::vector<int> shown{2, 0, 2, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.item(i)->data(Qt::CheckStateRole).toInt(), shown[i]) << i;

    list.item(1)->setCheckState(Qt::Checked);
    list.item(2)->setCheckState(Qt::PartiallyChecked);
    list.item(4)->setCheckState(Qt::Checked);
    // The result is the number of list items, not of entries written. The vector keeps its size,
    // so the tick on item 4 is dropped, and the partially checked item 2 is stored as 0.
    EXPECT_EQ(ListCheckStates(&list, states), 5);
    EXPECT_EQ(states, (std::vector<char>{1, 1, 0}));

    // Entries past the last list item keep their values: the first five are overwritten, and the
    // final 0 and 1 stay.
    std::vector<char> longer{0, 0, 0, 0, 0, 0, 1};
    ListCheckStates(&list, longer);
    EXPECT_EQ(longer, (std::vector<char>{1, 1, 0, 0, 1, 0, 1}));
}

TEST(WidgetBinders, CheckBoxAndComboMoveBothWays)
{
    QCheckBox box;
    bool on = true;
    ControlLoader<QCheckBox, bool> boxBinder(&box, &on);
    boxBinder.Load();
    EXPECT_TRUE(box.isChecked());
    box.setChecked(false);
    boxBinder.Invalidate();
    boxBinder.Save();
    EXPECT_FALSE(on);

    QComboBox combo;
    combo.addItems({"a", "b"});
    int index = 1;
    ControlLoader<QComboBox, int> comboBinder(&combo, &index);
    comboBinder.Load();
    EXPECT_EQ(combo.currentIndex(), 1);
    // A combo box without choices names no value: the one in use stays.
    QComboBox empty;
    unsigned none = 3;
    ControlLoader<QComboBox, unsigned> emptyBinder(&empty, &none);
    emptyBinder.Save();
    EXPECT_EQ(none, 3u);
}

// The clone refers to the same edit and variable and starts with a copy of the cache, so its Save
// ignores the 9 just as the original's would.
TEST(WidgetBinders, CloneCarriesCacheAndTargets)
{
    QLineEdit edit;
    int value = 5;
    ControlLoader<QLineEdit, int> binder(&edit, &value);
    binder.Load();
    std::unique_ptr<IGuiLoadable> clone(binder.Clone());
    EXPECT_EQ(clone->Control(), &edit);
    edit.setText("9");
    clone->Save(); // cache still valid in the clone
    EXPECT_EQ(value, 5);
}

TEST(WidgetBinders, TableCells)
{
    QTableWidget table(2, 2);
    std::string text = "kept";
    // The new table has no item in this cell, and CellText then leaves the string as it was.
    CellText(&table, 1, 1, text);
    EXPECT_EQ(text, "kept");
    SetCellText(&table, 1, 1, "Grüße", true);
    ASSERT_NE(table.item(1, 1), nullptr);
    EXPECT_FALSE(table.item(1, 1)->flags() & Qt::ItemIsEditable);
    CellText(&table, 1, 1, text);
    EXPECT_EQ(text, "Grüße");
    // The same true argument makes the cell editable again: the first call cleared the flag on the
    // newly created item, this one sets it on the existing item.
    SetCellText(&table, 1, 1, "x", true);
    EXPECT_TRUE(table.item(1, 1)->flags() & Qt::ItemIsEditable);
}

TEST(WidgetBinders, EditTextAndNumbers)
{
    QLineEdit edit;
    SetEditText(&edit, "µs");
    EXPECT_EQ(EditText(&edit), "µs");
    const struct
    {
        int value;
        int radix;
        const char* shown;
    } cases[] = {{255, 16, "0xff"}, {8, 8, "010"}, {-3, 10, "-3"}};
    for (const auto& c : cases) {
        SetEditNumber(&edit, c.value, c.radix);
        EXPECT_EQ(edit.text(), c.shown);
    }
}

TEST(WidgetBinders, ListBroadcastReachesEveryBinder)
{
    QLineEdit edit;
    QCheckBox box;
    std::string text = "one";
    bool flag = true;
    GuiLoadableList list;
    // The binders passed in are temporaries, so the list must keep its own copies for the later
    // calls. The widgets and variables are declared before it and outlive it.
    list.Add(ControlLoader<QLineEdit, std::string>(&edit, &text));
    list.Add(ControlLoader<QCheckBox, bool>(&box, &flag));
    list.InvalidateAll();
    list.LoadAll();
    EXPECT_EQ(edit.text(), "one");
    EXPECT_TRUE(box.isChecked());
    edit.setText("two");
    box.setChecked(false);
    // Without this the binders would still hold one and true from LoadAll, and SaveAll would not
    // read the changed widgets.
    list.InvalidateAll();
    list.SaveAll();
    EXPECT_EQ(text, "two");
    EXPECT_FALSE(flag);
}

} // namespace

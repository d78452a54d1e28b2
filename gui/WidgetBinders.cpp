/*
 * Moves values between Qt widgets and plain variables, with text crossing as UTF-8. The Write and
 * Read overloads are the plain widget side that the header's binders call; numeric edits are read
 * through TakeText instead, because their text may be refused. A list or combo box with nothing
 * chosen does not overwrite the bound value. No state is kept here: the cached binders in the
 * header hold it.
 */
#include "gui/WidgetBinders.h"

#include "support/FilePath.h"
#include "support/StringUtils.h"
#include "support/TraceLog.h"

#include <QFileDialog>

namespace Corvane {

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Plain ints, so that they enter the item's QVariant as integers and compare directly with what
// toInt() gives back.
constexpr int Checked = Qt::Checked;
constexpr int Unchecked = Qt::Unchecked;

} // namespace

void CellText(QTableWidget* table, int column, int row, std::string& text)
{
    if (const QTableWidgetItem* item = table->item(row, column))
        text = ToUtf8(item->text());
}

void SetCellText(QTableWidget* table, int column, int row, const std::string& text,
                 bool toggleEditable)
{
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(0);
        table->setItem(row, column, item);
    }
    item->setText(FromUtf8(text));
    // The flag is flipped, not cleared: a new item starts editable, so the first call with
    // toggleEditable makes it read-only and a second such call makes it editable again.
    if (toggleEditable)
        item->setFlags(item->flags() ^ Qt::ItemIsEditable);
}

int ListCheckStates(QListWidget* list, std::vector<char>& states)
{
    const int rows = list->count();
    // Stops at the shorter of list and vector: with five rows and three states, three states are
    // set and 5 is returned. A partly checked row counts as 0.
    for (int i = 0; i < rows && static_cast<std::size_t>(i) < states.size(); ++i)
        states[static_cast<std::size_t>(i)] =
            list->item(i)->data(Qt::CheckStateRole).toInt() == Checked ? 1 : 0;
    return rows;
}

std::string EditText(QLineEdit* edit)
{
    return ToUtf8(edit->text());
}

void SetEditText(QLineEdit* edit, const std::string& text)
{
    edit->setText(FromUtf8(text));
}

void SetEditNumber(QLineEdit* edit, int value, int radix)
{
    SetEditText(edit, IntToString(value, radix, true));
}

bool SelectFile(QLineEdit* edit, const std::string& filter)
{
    const std::string current = EditText(edit);
    QString start;
    if (!current.empty()) {
        // The root stays, so an absolute path starts the dialog in its own folder.
        const FilePath path(current);
        start = FromUtf8(path.Root() + path.JoinDirectories());
    }
    const QString chosen =
        QFileDialog::getOpenFileName(nullptr, "Select File", start, FromUtf8(filter));
    if (chosen.isEmpty())
        return false;
    edit->setText(chosen);
    return true;
}

namespace BinderDetail {

void Write(QListWidget* list, const std::vector<char>& value)
{
    // Rows beyond the end of the vector are unchecked, so no row keeps a mark from an earlier
    // Write.
    for (int i = 0; i < list->count(); ++i) {
        const bool on =
            static_cast<std::size_t>(i) < value.size() && value[static_cast<std::size_t>(i)] != 0;
        list->item(i)->setData(Qt::CheckStateRole, on ? Checked : Unchecked);
    }
}

void Read(QListWidget* list, std::vector<char>& value)
{
    (void)ListCheckStates(list, value);
}

void Write(QListWidget* list, int value)
{
    list->setCurrentRow(value);
}

void Read(QListWidget* list, int& value)
{
    if (list->currentRow() >= 0)
        value = list->currentRow();
}

void Write(QListWidget* list, unsigned value)
{
    // A value above the int range turns negative, which selects no row, and Read then leaves the
    // variable alone.
    list->setCurrentRow(static_cast<int>(value));
}

void Read(QListWidget* list, unsigned& value)
{
    if (list->currentRow() >= 0)
        value = static_cast<unsigned>(list->currentRow());
}

void Write(QCheckBox* box, bool value)
{
    box->setChecked(value);
}

void Read(QCheckBox* box, bool& value)
{
    value = box->isChecked();
}

void Write(QComboBox* combo, int value)
{
    combo->setCurrentIndex(value);
}

void Read(QComboBox* combo, int& value)
{
    if (combo->currentIndex() >= 0)
        value = combo->currentIndex();
}

void Write(QComboBox* combo, unsigned value)
{
    combo->setCurrentIndex(static_cast<int>(value));
}

void Read(QComboBox* combo, unsigned& value)
{
    if (combo->currentIndex() >= 0)
        value = static_cast<unsigned>(combo->currentIndex());
}

void Write(QLineEdit* edit, const std::string& value)
{
    SetEditText(edit, value);
}

void Read(QLineEdit* edit, std::string& value)
{
    value = EditText(edit);
}

void Write(QLineEdit* edit, double value, int places)
{
    SetEditText(edit, ShownNumber(value, places));
}

void Write(QLineEdit* edit, float value, int places)
{
    SetEditText(edit, ShownNumber(value, places));
}

void Write(QLineEdit* edit, int value, int radix)
{
    SetEditText(edit, IntToString(value, radix, true));
}

void Write(QLineEdit* edit, unsigned value, int radix)
{
    SetEditText(edit, IntToString(static_cast<int>(value), radix, true));
}

template <class T> bool TakeText(QLineEdit* edit, T& value, const FieldCheck<T>& check)
{
    // The value in use goes in along with the text, since a refusal has to hand it back unchanged;
    // that is why the assignment below needs no condition.
    const CheckedValue<T> checked = check.Rule.Take(EditText(edit), value);
    value = checked.Value;
    if (!checked.Refused())
        return true;
    if (check.Report)
        check.Report(checked.Refusal);
    else
        TraceLog(true, 5).Log(checked.Refusal);
    return false;
}

// The template's body is visible only in this source file, so each type a numeric edit may bind
// needs its instantiation here. These four match IsNumber in the header; another type would fail
// at link time.
template bool TakeText<int>(QLineEdit*, int&, const FieldCheck<int>&);
template bool TakeText<unsigned>(QLineEdit*, unsigned&, const FieldCheck<unsigned>&);
template bool TakeText<float>(QLineEdit*, float&, const FieldCheck<float>&);
template bool TakeText<double>(QLineEdit*, double&, const FieldCheck<double>&);

} // namespace BinderDetail

} // namespace Corvane

#pragma once

#include "settings/GuiLoadable.h"
#include "settings/ValueRule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include <cmath>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace Corvane {

// Value functions between widgets and plain values; text crosses as UTF-8.

// The display text of the cell, when it has an item; `text` is left alone otherwise.
void CellText(QTableWidget* table, int column, int row, std::string& text);
// Creates a plain item where the cell has none; toggleEditable inverts its editable flag.
void SetCellText(QTableWidget* table, int column, int row, const std::string& text,
                 bool toggleEditable);
// Element i becomes 1 for a checked row i, 0 otherwise, for rows below the vector's length;
// returns the list's row count.
int ListCheckStates(QListWidget* list, std::vector<char>& states);
std::string EditText(QLineEdit* edit);
void SetEditText(QLineEdit* edit, const std::string& text);
// Radix 16 and 8 carry their prefix.
void SetEditNumber(QLineEdit* edit, int value, int radix);
// Lets the user pick a file, starting in the folder of the edit's path; the chosen path
// replaces the edit's text. False when the dialog was cancelled.
bool SelectFile(QLineEdit* edit, const std::string& filter);

// What a numeric field takes: its key's rule (labelled as the window labels the field, so its
// lines name both), and where the line of a text the rule refuses goes (the trace log without a
// sink). A refused text leaves the value in use; the field then shows the value in use, as the
// rule's lines show it (the binders give the rule the field's decimals or radix).
template <class T> struct FieldCheck
{
    ValueRule<T> Rule;
    RefusalSink Report;
};

namespace BinderDetail {

template <class T>
inline constexpr bool IsNumber = std::is_same_v<T, int> || std::is_same_v<T, unsigned> ||
                                 std::is_same_v<T, float> || std::is_same_v<T, double>;

// Takes the edit's text into `value` under the check; false when the rule refused it, which
// leaves `value` as it was and reports the line.
template <class T>
[[nodiscard]] bool TakeText(QLineEdit* edit, T& value, const FieldCheck<T>& check);

// Plain equality, under which a NaN never equals.
template <class T> bool Same(const T& a, const T& b)
{
    return a == b;
}

// The widget side of each binder kind. Save reads the widget into the value; Load writes it.
// A list or combo box with no row chosen (its value names none of its rows, or it has none
// yet) leaves the value as it is: -1 would name no choice of any setting.
void Write(QListWidget* list, const std::vector<char>& value);
void Read(QListWidget* list, std::vector<char>& value);
void Write(QListWidget* list, int value);
void Read(QListWidget* list, int& value);
void Write(QListWidget* list, unsigned value);
void Read(QListWidget* list, unsigned& value);
void Write(QCheckBox* box, bool value);
void Read(QCheckBox* box, bool& value);
void Write(QComboBox* combo, int value);
void Read(QComboBox* combo, int& value);
void Write(QComboBox* combo, unsigned value);
void Read(QComboBox* combo, unsigned& value);
void Write(QLineEdit* edit, const std::string& value);
void Read(QLineEdit* edit, std::string& value);
// Numbers are read through TakeText; reals are shown as ShownNumber shows them.
void Write(QLineEdit* edit, double value, int places = 1);
void Write(QLineEdit* edit, float value, int places = 1);
// Radix 10 without an argument; the unsigned value shows as a signed 32-bit number.
void Write(QLineEdit* edit, int value, int radix = 10);
void Write(QLineEdit* edit, unsigned value, int radix = 10);

} // namespace BinderDetail

namespace BinderDetail {

// The cache both binder kinds keep: while it is valid, Load skips an unchanged value and Save
// restores the cached value instead of reading the widget. `Derived` reads and writes the
// widget.
template <class Derived, class W, class T> class CachedBinder : public IGuiLoadable
{
public:
    CachedBinder(W* widget, T* value) : m_widget(widget), m_value(value) {}

    void Save() override
    {
        if (m_cacheValid) {
            *m_value = m_cache;
            return;
        }
        static_cast<Derived*>(this)->ReadWidget(m_widget, *m_value);
        m_cache = *m_value;
        m_cacheValid = true;
    }
    void Load() override
    {
        if (m_cacheValid && Same(*m_value, m_cache))
            return;
        static_cast<Derived*>(this)->WriteWidget(m_widget, *m_value);
        m_cache = *m_value;
        m_cacheValid = true;
    }
    void Invalidate() override { m_cacheValid = false; }
    QObject* Control() const override { return m_widget; }
    IGuiLoadable* Clone() const override { return new Derived(*static_cast<const Derived*>(this)); }

private:
    W* m_widget;
    T* m_value;
    T m_cache{};
    bool m_cacheValid = false;
};

// A numeric edit's check, or nothing for the other binders.
template <class W, class T>
using CheckOf =
    std::conditional_t<std::is_same_v<W, QLineEdit> && IsNumber<T>, FieldCheck<T>, std::monostate>;

// Reads a widget: a numeric edit under its check, then showing the value in use as the check's
// rule shows it, unless it shows it so already; the others plainly.
template <class W, class T> void ReadChecked(W* widget, T& value, const CheckOf<W, T>& check)
{
    if constexpr (std::is_same_v<CheckOf<W, T>, std::monostate>) {
        Read(widget, value);
    } else {
        (void)TakeText(widget, value, check);
        const std::string shown = check.Rule.Show(value);
        if (EditText(widget) != shown)
            SetEditText(widget, shown);
    }
}

// A numeric edit shows its value as its check's rule does; the other widgets plainly.
template <class W, class T> void WriteChecked(W* widget, const T& value, const CheckOf<W, T>& check)
{
    if constexpr (std::is_same_v<CheckOf<W, T>, std::monostate>)
        Write(widget, value);
    else
        SetEditText(widget, check.Rule.Show(value));
}

// The check of an edit bound without one: numbers of the type, named by the edit.
template <class W, class T> CheckOf<W, T> DefaultCheck(W* widget)
{
    if constexpr (std::is_same_v<CheckOf<W, T>, std::monostate>)
        return {};
    else
        return {ValueRule<T>::Any(widget->objectName().toStdString()), {}};
}

// The check as a field of `format` shows its values: decimal places for reals, the radix for
// integers (16 shows them in hexadecimal, 10 as signed 32-bit numbers).
template <class W, class T> CheckOf<W, T> ShownAs(CheckOf<W, T> check, int format)
{
    if constexpr (std::is_same_v<CheckOf<W, T>, std::monostate>) {
        return check;
    } else {
        if constexpr (std::is_integral_v<T>)
            check.Rule = format == 16 ? check.Rule.ShownInHex() : check.Rule.ShownAsSigned();
        else
            check.Rule = check.Rule.ShownWith(format);
        return check;
    }
}

} // namespace BinderDetail

// Binds one widget to one settings variable, with a cache of the value last moved. A numeric
// edit takes only what its check admits.
template <class W, class T>
class ControlLoader : public BinderDetail::CachedBinder<ControlLoader<W, T>, W, T>
{
    using Check = BinderDetail::CheckOf<W, T>;

public:
    ControlLoader(W* widget, T* value)
        : ControlLoader(widget, value, BinderDetail::DefaultCheck<W, T>(widget))
    {
    }
    // A numeric edit shows reals in one decimal place, integers in decimal.
    ControlLoader(W* widget, T* value, Check check)
        : BinderDetail::CachedBinder<ControlLoader<W, T>, W, T>(widget, value),
          m_check(BinderDetail::ShownAs<W, T>(std::move(check), std::is_integral_v<T> ? 10 : 1))
    {
    }
    void WriteWidget(W* widget, const T& value)
    {
        BinderDetail::WriteChecked<W, T>(widget, value, m_check);
    }
    void ReadWidget(W* widget, T& value)
    {
        BinderDetail::ReadChecked<W, T>(widget, value, m_check);
    }
    // The numeric edit's check (nothing for the other widgets).
    const Check& FieldCheckOf() const { return m_check; }

private:
    Check m_check;
};

// A line-edit binder with one format argument: decimal places for float and double, the radix
// for int (10, or 16 with its prefix).
template <class W, class T, class A> class ControlLoader_LdArg;

template <class T>
class ControlLoader_LdArg<QLineEdit, T, int>
    : public BinderDetail::CachedBinder<ControlLoader_LdArg<QLineEdit, T, int>, QLineEdit, T>
{
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float> || std::is_same_v<T, int>);

public:
    ControlLoader_LdArg(QLineEdit* widget, T* value, int argument)
        : ControlLoader_LdArg(widget, value, argument,
                              BinderDetail::DefaultCheck<QLineEdit, T>(widget))
    {
    }
    ControlLoader_LdArg(QLineEdit* widget, T* value, int argument, FieldCheck<T> check)
        : BinderDetail::CachedBinder<ControlLoader_LdArg, QLineEdit, T>(widget, value),
          m_check(BinderDetail::ShownAs<QLineEdit, T>(std::move(check), argument))
    {
    }
    void WriteWidget(QLineEdit* widget, const T& value)
    {
        BinderDetail::WriteChecked<QLineEdit, T>(widget, value, m_check);
    }
    void ReadWidget(QLineEdit* widget, T& value)
    {
        BinderDetail::ReadChecked<QLineEdit, T>(widget, value, m_check);
    }
    const FieldCheck<T>& FieldCheckOf() const { return m_check; }

private:
    FieldCheck<T> m_check;
};

} // namespace Corvane

#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace TestSupport {

// Every cell of a shown table is drawn whole: its text is one line (a row is one line tall, and
// a line end cuts what comes before it short) and its column is at least as wide as that line
// with the delegate's margins, and as its header.
inline void ExpectColumnsFitTheirTexts(QTableWidget* table)
{
    const std::string name = table->objectName().toStdString();
    // The item view draws a text between two focus-frame margins, each one pixel wider.
    const int margins =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    for (int column = 0; column < table->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        const int width = table->columnWidth(column);
        EXPECT_GE(width, table->horizontalHeader()->sectionSizeHint(column))
            << name << " column " << column << " cuts its header";
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem* item = table->item(row, column);
            if (!item || table->isRowHidden(row))
                continue;
            const QString text = item->text();
            EXPECT_FALSE(text.contains('\n') || text.contains('\r'))
                << name << " (" << row << ", " << column << ") holds a line end";
            const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : table->font();
            EXPECT_GE(width, QFontMetrics(font).horizontalAdvance(text) + margins)
                << name << " (" << row << ", " << column << ") cuts \"" << text.toStdString()
                << "\"";
        }
    }
}

// What a user sees of a shown page: every named label, edit, button, group, list and table is
// visible (those in `hidden` are not), gets at least its minimum size, shows its text or items
// whole and overlaps none of its siblings.
inline void ExpectShownWhole(QWidget* page, const std::vector<QString>& hidden = {})
{
    std::vector<QWidget*> shown;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        const bool shownKind =
            qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QGroupBox*>(widget) ||
            qobject_cast<QListWidget*>(widget) || qobject_cast<QTableWidget*>(widget) ||
            qobject_cast<QComboBox*>(widget);
        if (!shownKind || widget->objectName().isEmpty() ||
            widget->parentWidget()->inherits("QAbstractScrollArea") ||
            widget->objectName().startsWith("qt_"))
            continue;
        const std::string name = widget->objectName().toStdString();
        if (std::find(hidden.begin(), hidden.end(), widget->objectName()) != hidden.end()) {
            EXPECT_FALSE(widget->isVisible()) << name;
            continue;
        }
        EXPECT_TRUE(widget->isVisible()) << name;
        // A minimum set on the widget replaces its hint, as layouts do.
        const QSize hint = widget->minimumSizeHint();
        const QSize need(widget->minimumWidth() > 0 ? widget->minimumWidth() : hint.width(),
                         widget->minimumHeight() > 0 ? widget->minimumHeight() : hint.height());
        EXPECT_GE(widget->height(), need.height()) << name << " is squeezed";
        EXPECT_GE(widget->width(), std::min(need.width(), widget->maximumWidth()))
            << name << " is squeezed";
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_FALSE(label->text().trimmed().isEmpty()) << name;
        }
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << name << " is clipped";
        }
        if (auto* table = qobject_cast<QTableWidget*>(widget))
            ExpectColumnsFitTheirTexts(table);
        shown.push_back(widget);
    }
    for (std::size_t a = 0; a < shown.size(); ++a)
        for (std::size_t b = a + 1; b < shown.size(); ++b)
            if (shown[a]->parentWidget() == shown[b]->parentWidget()) {
                EXPECT_FALSE(shown[a]->geometry().intersects(shown[b]->geometry()))
                    << shown[a]->objectName().toStdString() << " overlaps "
                    << shown[b]->objectName().toStdString();
            }
}

} // namespace TestSupport

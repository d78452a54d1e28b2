#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace TestSupport {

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

#pragma once

#include <QTableWidget>

#include <vector>

// The table the user sees in place of a designer table (its parent, which only hosts it): it
// follows the host's growth and copies and pastes cell texts column by column into the cells the
// user may edit, whose items keep their flags. A paste is one edit: its cells raise no
// itemChanged, and updateRequired lists the rows pasted into, which the owner reads as typed.
class QTableWidgetEx : public QTableWidget
{
    Q_OBJECT

public:
    explicit QTableWidgetEx(QWidget* host);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After a paste changed cells; a row is listed once per cell pasted into it.
    void updateRequired(std::vector<int> selected);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct CopiedCell
    {
        QString text;
        int column;
    };
    std::vector<CopiedCell> m_copied; // in selection order
};

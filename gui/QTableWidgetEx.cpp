#include "gui/QTableWidgetEx.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QSignalBlocker>

QTableWidgetEx::QTableWidgetEx(QWidget* host) : QTableWidget(host)
{
    host->installEventFilter(this);
}

bool QTableWidgetEx::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        const QRect view = viewport()->contentsRect();
        // Grows with the host; a host smaller than the viewport leaves the table as it is.
        if (size.height() >= view.height() && size.width() >= view.width())
            resize(size);
    }
    return QTableWidget::eventFilter(watched, event);
}

void QTableWidgetEx::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        m_copied.clear();
        for (const QTableWidgetItem* item : selectedItems())
            m_copied.push_back({item->data(Qt::DisplayRole).toString(), item->column()});
    } else if (event->matches(QKeySequence::Cut)) {
        // Cells are not cut.
    } else if (event->matches(QKeySequence::Paste) && !m_copied.empty()) {
        std::vector<int> rows;
        std::size_t next = 0;
        // Each copied entry goes to the next selected cell of its own column; an entry whose
        // column has no such cell holds back the entries after it. A cell the user cannot edit
        // takes no paste either, and every cell keeps its flags. The paste is one edit: no cell
        // reports its change on its own.
        {
            const QSignalBlocker oneEdit(this);
            for (QTableWidgetItem* item : selectedItems()) {
                if (!(item->flags() & Qt::ItemIsEditable))
                    continue;
                const std::size_t j = next % m_copied.size();
                if (item->column() != m_copied[j].column) {
                    next = j;
                    continue;
                }
                rows.push_back(item->row());
                item->setText(m_copied[j].text);
                next = j + 1;
            }
        }
        resizeColumnsToContents();
        if (!rows.empty())
            emit updateRequired(rows);
    }
    QAbstractItemView::keyPressEvent(event);
}

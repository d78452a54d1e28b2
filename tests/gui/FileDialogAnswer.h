#pragma once

// A user's answer to a modal file dialog, for the window's "..." buttons.

#include "tests/common/EventPump.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>

namespace GuiTest {

// Answers the modal file dialog once it shows, as a user does: the dialog is the active
// window (a window manager makes it so), and the path is typed into its focused name field.
// Gives up, closing what is modal, when the dialog does not show or does not close in time;
// Answered() stays false then.
class FileDialogAnswer
{
public:
    // `path` empty: the user cancels; `meanwhile` runs while the dialog is open.
    FileDialogAnswer(std::string path, std::function<void()> meanwhile)
        : m_path(std::move(path)), m_meanwhile(std::move(meanwhile))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start(10);
    }
    bool Answered() const { return m_answered && m_closed; }

private:
    void Poll()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog && m_answered) {
            m_closed = true;
            m_poll.stop();
            return;
        }
        if (++m_polls > kPolls) { // never hang the test run
            for (QWidget* modal = QApplication::activeModalWidget(); modal;
                 modal = QApplication::activeModalWidget())
                modal->close();
            m_poll.stop();
            return;
        }
        if (!dialog || m_answered)
            return;
        QApplication::setActiveWindow(dialog);
        m_answered = true;
        m_meanwhile();
        if (m_path.empty()) {
            dialog->reject();
            return;
        }
        auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(m_path));
        static_cast<QDialog*>(dialog)->accept();
    }

    static constexpr int kPolls = 500;
    std::string m_path;
    std::function<void()> m_meanwhile;
    QTimer m_poll;
    int m_polls = 0;
    bool m_answered = false;
    bool m_closed = false;
};

} // namespace GuiTest

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Qt's platform plug-ins keep a few objects (screens, fonts) alive past exit on purpose; they are
// not leaks of ours. LeakSanitizer reads this list in every program that links this main.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Gui.so\nleak:libQt5Core.so\nleak:libQt5Widgets.so\n"
           "leak:libqoffscreen.so\nleak:libfontconfig.so\n";
}

// The application object lives on the start-up thread, which is the GUI thread of the tests.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#include "tests/common/ProgramFolders.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

// Qt's platform plug-ins keep a few objects (screens, fonts) alive past exit on purpose; they are
// not leaks of ours. LeakSanitizer reads this list in every program that links this main.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Gui.so\nleak:libQt5Core.so\nleak:libQt5Widgets.so\n"
           "leak:libqoffscreen.so\nleak:libfontconfig.so\n";
}

// The application object lives on the start-up thread, which is the GUI thread of the tests,
// which run in folders of their own.
int main(int argc, char** argv)
{
    const TestSupport::ProgramFolders folders(argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt and the mail slots want a private runtime folder; without one, make one for this run.
    std::string runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumo-runtime-XXXXXX").string();
        if (::mkdtemp(pattern.data())) { // mode 0700
            runtime = pattern;
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (!runtime.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }
    return folders.Finish(result);
}

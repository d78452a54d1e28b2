#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// The application object lives on the start-up thread, which is the GUI thread of the tests.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

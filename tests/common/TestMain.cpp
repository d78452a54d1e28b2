#include "tests/common/ProgramFolders.h"

#include <gtest/gtest.h>

// main() of the test programs without a Qt event loop: the tests run in folders of their own.
int main(int argc, char** argv)
{
    const TestSupport::ProgramFolders folders(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return folders.Finish(RUN_ALL_TESTS());
}

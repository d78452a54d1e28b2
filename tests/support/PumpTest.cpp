/*
 * Confirms that PumpUntil runs a zero-delay timer queued on the GUI thread.
 */
#include "tests/common/EventPump.h"

#include <QTimer>
#include <gtest/gtest.h>

TEST(EventPump, RunsQueuedWorkOfTheGuiThread)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return ran; }));
}

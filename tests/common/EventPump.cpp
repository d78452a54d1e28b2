/*
 * Runs the calling thread's Qt events in short slices until a condition holds or a steady-clock
 * deadline passes.
 */
#include "tests/common/EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <thread>

namespace TestSupport {

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        if (done())
            return true;
        // Asked once more at the deadline, so a condition that has just come true still counts.
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void PumpFor(std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, span);
}

} // namespace TestSupport

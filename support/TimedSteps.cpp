/*
 * Works through a queue of steps and waits, replacing a builder by the steps it makes only when it
 * reaches the front.
 */
#include "support/TimedSteps.h"

#include "support/TimeSource.h"

#include <iterator>
#include <utility>

namespace Corvane {

void TimedSteps::Add(Step step, int waitMs)
{
    m_items.push_back({std::move(step), nullptr, waitMs});
}

void TimedSteps::AddSteps(Builder build)
{
    m_items.push_back({nullptr, std::move(build), 0});
}

void TimedSteps::Wait(int ms)
{
    // A builder's item is discarded once expanded, so a wait after it needs an empty step. After
    // Add(step, 5), Wait(10) simply makes that step's wait 15.
    if (m_items.empty() || m_items.back().build)
        Add(nullptr);
    m_items.back().waitMs += ms;
}

void TimedSteps::BuildNext()
{
    while (!m_items.empty() && m_items.front().build) {
        const Builder build = std::move(m_items.front().build);
        m_items.pop_front();
        TimedSteps part;
        build(part);
        // Inserting at the front keeps the built steps ahead of later items; the loop then expands
        // a builder that leads them.
        m_items.insert(m_items.begin(), std::make_move_iterator(part.m_items.begin()),
                       std::make_move_iterator(part.m_items.end()));
    }
}

bool TimedSteps::LastStepNext()
{
    BuildNext();
    return m_items.size() == 1;
}

int TimedSteps::RunNext()
{
    BuildNext();
    if (m_items.empty())
        return 0;
    Item item = std::move(m_items.front());
    m_items.pop_front();
    if (item.step)
        item.step();
    return item.waitMs;
}

void TimedSteps::RunNow()
{
    while (!Done()) {
        const int wait = RunNext();
        if (wait > 0)
            TimeSource().SleepMs(wait);
    }
}

} // namespace Corvane

#pragma once

#include <deque>
#include <functional>

namespace Corvane {

// A hardware sequence as steps, each with the wait the hardware needs after it. A caller that
// may block runs it at once (RunNow sleeps each wait); one that must not takes a step at a time
// (RunNext) and waits with a timer. A part added by AddSteps is built only when the sequence
// reaches it, so it sees what the steps before it did.
class TimedSteps final
{
public:
    using Step = std::function<void()>;
    using Builder = std::function<void(TimedSteps&)>;

    void Add(Step step, int waitMs = 0);
    void AddSteps(Builder build);
    // Lengthens the wait after the last step added (a leading wait gets a step of its own).
    void Wait(int ms);

    bool Done() const { return m_items.empty(); }
    // Builds the parts due next: true when one step is left.
    bool LastStepNext();
    // Runs the next step; returns how long to wait before the one after it. Nothing is left to
    // do when Done() holds afterwards.
    int RunNext();
    void RunNow();

private:
    // Builds the parts at the front until a step leads.
    void BuildNext();

    struct Item
    {
        Step step;
        Builder build;
        int waitMs = 0;
    };
    std::deque<Item> m_items;
};

} // namespace Corvane

#pragma once

#include "engine/NoDataWatch.h"

namespace Corvane {

// How long the engine waits on a board before it gives up on it: the shortest silence that ends
// a running board's stream (the floor of its no-data watch, which four packet periods exceed at
// slow rates) and the wait for a board to report its stop when the engine closes. The program
// runs with these defaults; a test process installs its own (ScopedGiveUpBounds), so that no run
// of its tests is given up because a loaded machine delivered late. Read on the GUI thread, when
// a run starts and when a close begins to wait.
struct GiveUpBounds
{
    double noDataSeconds = NoDataWatch::FloorSeconds;
    int stopReportMs = 3000;
};

// The bounds in force.
const GiveUpBounds& GiveUpBoundsInForce();

// Installs `bounds` for its own lifetime; the previous ones come back at destruction.
class ScopedGiveUpBounds
{
public:
    explicit ScopedGiveUpBounds(const GiveUpBounds& bounds);
    ~ScopedGiveUpBounds();
    ScopedGiveUpBounds(const ScopedGiveUpBounds&) = delete;
    ScopedGiveUpBounds& operator=(const ScopedGiveUpBounds&) = delete;

private:
    GiveUpBounds m_previous;
};

} // namespace Corvane

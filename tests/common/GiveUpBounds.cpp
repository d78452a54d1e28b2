#include "engine/GiveUpBounds.h"
#include "tests/common/Waiting.h"

#include <chrono>

// Linked into every test program that runs providers: for the whole program a board is given up
// (a run that sends nothing, a stop it does not report at a close) only after the shared wait
// bound, so that no test depends on how soon a loaded machine delivers a run's first packet or
// its stop. A test of those bounds gives them back the program's defaults for its span (a
// `ScopedGiveUpBounds` of `GiveUpBounds{}`) and every status tick itself.
namespace {

const Corvane::ScopedGiveUpBounds sharedBound{{
    std::chrono::duration<double>(TestSupport::MustComeWithin).count(),
    static_cast<int>(TestSupport::MustComeWithin.count()),
}};

} // namespace

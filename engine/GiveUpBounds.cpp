#include "engine/GiveUpBounds.h"

namespace Corvane {

namespace {

// Constant-initialised, so a scope installed by a static object of another file finds it.
constinit GiveUpBounds installed{};

} // namespace

const GiveUpBounds& GiveUpBoundsInForce()
{
    return installed;
}

ScopedGiveUpBounds::ScopedGiveUpBounds(const GiveUpBounds& bounds) : m_previous(installed)
{
    installed = bounds;
}

ScopedGiveUpBounds::~ScopedGiveUpBounds()
{
    installed = m_previous;
}

} // namespace Corvane

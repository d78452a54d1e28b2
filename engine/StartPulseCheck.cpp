#include "engine/StartPulseCheck.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

namespace {

// The readings whose host's clock lies less than `offMs` off the pulses for some c from `lowMs`
// to `highMs`: c - offMs < 1000 * early < c + offMs.
std::int64_t Fewest(double lowMs, double offMs)
{
    return static_cast<std::int64_t>(std::floor((lowMs - offMs) / 1000.0)) + 1;
}

std::int64_t Most(double highMs, double offMs)
{
    return static_cast<std::int64_t>(std::ceil((highMs + offMs) / 1000.0)) - 1;
}

} // namespace

void StartPulseCheck::AtLeast(double ms)
{
    m_atLeastMs = std::max(m_atLeastMs, ms);
}

void StartPulseCheck::Below(double ms)
{
    m_belowMs = std::min(m_belowMs, ms);
}

void StartPulseCheck::Came(double ms, double boardSeconds)
{
    m_leastLagMs = std::min(m_leastLagMs, ms);
    if (ms < m_steadyLagMs - SettleMs) {
        m_steadyLagMs = ms;
        m_steadyFrom = boardSeconds;
    }
}

std::optional<std::int64_t> StartPulseCheck::Readings::Proven() const
{
    return sureFewest == sureMost ? std::optional<std::int64_t>(sureFewest) : std::nullopt;
}

bool StartPulseCheck::Readings::NearHalfSecond() const
{
    return most == fewest + 1 &&
           std::fabs(leastLagMs - (static_cast<double>(fewest) * 1000.0 + 500.0)) < DoubtMs;
}

std::optional<StartPulseCheck::Readings> StartPulseCheck::Judge() const
{
    const double highMs = UpperMs();
    if (!std::isfinite(m_leastLagMs) || !std::isfinite(m_atLeastMs) || m_atLeastMs > highMs)
        return std::nullopt;
    Readings readings;
    readings.leastLagMs = m_leastLagMs;
    readings.sureFewest = Fewest(m_atLeastMs, 500.0);
    readings.sureMost = Most(highMs, 500.0);
    readings.fewest = Fewest(m_atLeastMs, 500.0 - DoubtMs);
    readings.most = Most(highMs, 500.0 - DoubtMs);
    // The least lag, where it can be c itself (its packets came at once), near half a second
    // off a reading: it and the one beyond are likely.
    const auto nearest = static_cast<std::int64_t>(std::llround(m_leastLagMs / 1000.0));
    const double offsetMs = m_leastLagMs - static_cast<double>(nearest) * 1000.0;
    if (m_leastLagMs < m_belowMs && std::fabs(offsetMs) > 500.0 - DoubtMs) {
        const std::int64_t beyond = nearest + (offsetMs > 0 ? 1 : -1);
        const bool none = readings.fewest > readings.most;
        readings.fewest = std::min({none ? nearest : readings.fewest, nearest, beyond});
        readings.most = std::max({none ? nearest : readings.most, nearest, beyond});
    }
    if (readings.sureFewest > readings.sureMost || readings.fewest > readings.most)
        return std::nullopt;
    return readings;
}

bool StartPulseCheck::Settled(double boardSeconds) const
{
    return std::isfinite(m_steadyLagMs) && boardSeconds - m_steadyFrom >= SettleSeconds;
}

} // namespace Corvane

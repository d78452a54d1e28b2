#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace Corvane {

// What a run armed for the external PPS proves of the second its board took at a pulse, from
// the host's wall clock against the board's stamps. In milliseconds, c is the host's clock
// ahead of the pulses plus a second for each second the board's stamps are early (late ones
// count negative): the one figure the run can measure, and only between bounds that a held or
// busy host cannot make wrong, as a host only ever delays.
// - Each VITA packet the host took (Came) reached it after its last sample was taken: the
//   host's time of its arrival less the stamp of its end is c and the packet's way to the host.
//   So c is at most the least of these lags, however late any packet came. No packet bounds c
//   from below: nothing the host sees bounds a packet's way (a held process, a busy processor,
//   room held back from the board), so a late packet only leaves the bound high.
// - The host's own record (AtLeast, Below): the board takes the second it is given at the first
//   pulse after the write, which came after the host's clock was read before it and before it
//   was read after it. So c is at least the time before the load less that second, and less
//   than the time after it less that second, and a second more.
// A reading (the stamps right, or whole seconds off) fits where c can lie between the bounds with
// the host's clock within half a second of the pulses: the true one is among the readings that
// fit so, the sure ones, and one sure reading is proven. The host's clock tells a pulse's second
// only within half a second, and no better near it: the readings that fit with the host's clock
// DoubtMs nearer the pulses are the likely ones, and, where the least lag may be c itself (the
// packets came at once) and puts the host's clock within DoubtMs of half a second off, so are
// the two either side of that half second. Stamps are right, unless proven off, only where that
// is the one likely reading; else the run cannot tell.
class StartPulseCheck
{
public:
    // The host's clock this near half a second off the pulses leaves their second in doubt.
    static constexpr double DoubtMs = 50.0;
    // The least lag has settled once it fell by no more than SettleMs over SettleSeconds of the
    // board's time: the packets come as they came (at once, where the host runs freely), so
    // what it says holds, with the figures it gives.
    static constexpr double SettleMs = 10.0;
    static constexpr double SettleSeconds = 1.0;

    // Nothing known.
    void Reset() { *this = StartPulseCheck(); }
    // c is at least `ms`, or less than `ms`.
    void AtLeast(double ms);
    void Below(double ms);
    // A VITA packet whose end the board stamped at `boardSeconds` reached the host `ms` after
    // that stamp by the host's clock: c is at most `ms`.
    void Came(double ms, double boardSeconds);

    // The seconds the stamps are early (negative: late) that fit, each as a range, and the least
    // lag they follow from.
    struct Readings
    {
        std::int64_t sureFewest = 0;
        std::int64_t sureMost = 0;
        std::int64_t fewest = 0; // likely
        std::int64_t most = 0;
        double leastLagMs = 0.0;
        // The one sure reading; none while more fit.
        std::optional<std::int64_t> Proven() const;
        // The stamps right: the one likely reading, none other proven.
        bool Right() const { return fewest == 0 && most == 0; }
        // Two likely readings either side of half a second off by the least lag: the host's
        // clock near half a second off the pulses, not the packets' way, leaves the doubt.
        bool NearHalfSecond() const;
    };
    // None before a packet came, before the load bounded c, or where the bounds contradict each
    // other (the host's clock set meanwhile, or the board's clock not the rate its stamps count).
    std::optional<Readings> Judge() const;
    // c is below this, or at most it (infinite before anything bounds it from above).
    double UpperMs() const { return m_leastLagMs < m_belowMs ? m_leastLagMs : m_belowMs; }
    // The least lag has settled by `boardSeconds`, the board's time of the packet just taken.
    bool Settled(double boardSeconds) const;

private:
    double m_atLeastMs = -std::numeric_limits<double>::infinity();
    double m_belowMs = std::numeric_limits<double>::infinity();
    double m_leastLagMs = std::numeric_limits<double>::infinity();
    // The least lag as it stood since the board's time m_steadyFrom.
    double m_steadyLagMs = std::numeric_limits<double>::infinity();
    double m_steadyFrom = 0.0;
};

} // namespace Corvane

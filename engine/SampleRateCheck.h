#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

// Judges whether a run's samples come at the rate its clock settings give. Nothing on the board
// tells what its clock input carries or what an unlocked PLL makes; the data do, by two
// witnesses:
// - the board's real-time stamps against the sample times its VITA packets hold: the board's
//   own, judged once they span StampedSeconds, within StampTolerance;
// - the sample words received against the host's clock, at the status ticks. A host only ever
//   delays data: the words taken by a tick are never more than the board made since its stream
//   started, so more than Tolerance times the set rate over that time is a faster board,
//   whatever the host did. A slower one is said only from a window of at least SlowWindowNs
//   between ticks that each brought data, with no host hold and no credit held back in it
//   (either starts the window again, after the tick that follows it), counting the words delivered
//   that a busy thread has not taken yet: what is left to delay is far below the share of the
//   window's words that Tolerance allows.
// A board whose stamps show the set rate is judged by them alone.
class SampleRateCheck
{
public:
    static constexpr double Tolerance = 1.5;
    static constexpr double StampTolerance = 1.01;
    static constexpr double StampedSeconds = 0.1;
    static constexpr std::int64_t FastAfterNs = 500'000'000;
    static constexpr std::int64_t SlowWindowNs = 2'000'000'000;

    // At a run's start, at `hostNs` on the host's clock: `words`, the sample words a second its
    // clock settings give; 0 where the host's clock cannot judge (a framed run, whose frames wait
    // their delays and triggers).
    void Begin(double words, std::int64_t hostNs);
    // The stamps show `timesPerSecond` sample times a second over `seconds` of the board's time,
    // where the settings give `expected`. True when that finds a mismatch.
    bool Stamped(double timesPerSecond, double seconds, double expected);
    // A status tick at `hostNs`: `words` sample words taken since the start, `waiting` at least
    // as many more as are in but not yet taken or on their way; `held`: the host was held or held
    // the board's credit back since the last tick. True when that finds a mismatch.
    bool Tick(std::int64_t hostNs, std::uint64_t words, std::uint64_t waiting, bool held);

    bool Mismatch() const { return m_mismatch; }
    // The rate seen over the rate set, once a mismatch is found.
    double Ratio() const { return m_ratio; }
    bool ByStamps() const { return m_byStamps; }

    // "about 781 kHz, twice the 390.625 kHz its clock settings give": `setHz`, the rate a
    // channel's samples come at by the settings; the rate seen is that times Ratio().
    std::string Text(double setHz) const;
    // A rate in Hz as "390.625 kHz", with `digits` significant digits at most (0: every one).
    static std::string RateText(double hz, int digits = 0);
    // A ratio as "twice", "half", "4 times", "1/5 of".
    static std::string RatioText(double ratio);
    // The ratio of two clock rates, as exact as a plan of integer dividers makes it: `ratio`
    // taken to the nearest fraction of small terms within StampTolerance's share, else as it is.
    static double Exact(double ratio);

private:
    bool Found(double ratio, bool byStamps);

    double m_words = 0.0;
    std::int64_t m_startNs = 0;
    bool m_windowOpen = false;
    bool m_restart = false;
    std::int64_t m_windowNs = 0;
    std::uint64_t m_windowWords = 0;
    std::uint64_t m_lastWords = 0;
    bool m_settled = false; // the stamps showed the set rate
    bool m_mismatch = false;
    double m_ratio = 1.0;
    bool m_byStamps = false;
};

} // namespace Corvane

#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

// Judges whether a run's samples come at the rate its clock settings give. Nothing on the board
// tells what its clock input carries or what an unlocked PLL makes; the data do, by two
// witnesses:
// - the board's real-time stamps against the sample times its VITA packets hold: the board's
//   own, judged over any span of two VITA packets or more, within StampTolerance;
// - the sample words received against the host's clock. A host only ever delays data. No sample
//   is taken before the host sets the run bit, so the words that had come by a packet's arrival,
//   less the last packet of each channel (which may come before its last sample is taken), are
//   never more than the board made since the run bit: more than Tolerance times the set rate
//   over that time is a faster board, however short the run. A slower one is judged over a
//   window from a packet's arrival, by which the board had made at least the words come so far,
//   at a judgement that brought words: what a board that could send made in it is at most the
//   words come since, those come and not yet counted, and a packet being filled on each channel
//   and one on its way; in the time the host held its data back (its own holds, the room it
//   kept from the board) the board made no more than that time at its rate, so that time goes
//   off the window. Under 1 / Tolerance times the set rate over at least SlowWindowNs of what
//   remains is a slower board. Two windows are judged: from the run's first packet, and from the
//   last packet before a judgement that followed one with no hold between them (what a hold left
//   queued has come by then), until the next hold. A silence while the board waits for a trigger
//   or its pulse is no rate: the windows start again after it.
// A board whose stamps show the set rate is judged by them alone.
class SampleRateCheck
{
public:
    static constexpr double Tolerance = 1.5;
    static constexpr double StampTolerance = 1.01;
    static constexpr std::int64_t SlowWindowNs = 500'000'000;

    // At a run's start: `words`, the sample words a second its clock settings give; 0 where the
    // host's clock cannot judge (a framed run, whose frames wait their delays and triggers).
    // `startNs`: the host's time just before it set the board's run bit.
    void Begin(double words, std::int64_t startNs);
    // The stamps show `timesPerSecond` sample times a second over `seconds` of the board's time,
    // where the settings give `expected`. True when that finds a mismatch.
    bool Stamped(double timesPerSecond, double seconds, double expected);
    // A packet of sample words reached the host at `arrivedNs` on its clock: `words` sample words
    // came since the start; `heldNs` as Host::heldNs.
    void Arrived(std::int64_t arrivedNs, std::uint64_t words, std::int64_t heldNs);
    // What the host sees when it judges (a status tick, the run's end).
    struct Host
    {
        std::int64_t nowNs = 0;
        // Words come in and not yet counted by Arrived, at most.
        std::uint64_t waiting = 0;
        // The most sample words of one packet, and the channels that send packets of their own.
        std::uint64_t packetWords = 0;
        std::uint64_t channels = 1;
        // Nanoseconds in which the host held the board's data back, summed since the start: the
        // host held itself, or held back the room it gives the board.
        std::int64_t heldNs = 0;
        // The board waits for a trigger or its pulse.
        bool waits = false;
    };
    // True when that finds a mismatch.
    bool Judge(const Host& host);
    // Once a mismatch is found by the stamps: their figure over more of the run.
    void Restamped(double timesPerSecond, double expected);

    bool Mismatch() const { return m_mismatch; }
    // The rate seen over the rate set, once a mismatch is found: by the stamps as they show it;
    // by the host's clock the bound it proved (the least for a faster board, the most for a
    // slower one).
    double Ratio() const { return m_ratio; }
    bool ByStamps() const { return m_byStamps; }

    // "at about 781 kHz, twice the 390.625 kHz its clock settings give", "faster than 1.45 MHz,
    // over 9.3 times the ...", "slower than 203 kHz, under 0.52 times the ...": `setHz`, the rate
    // a channel's samples come at by the settings; the rate seen is that times Ratio().
    std::string Text(double setHz) const;
    // A rate in Hz as "390.625 kHz": with `digits` significant digits at most, else as it is
    // where nine significant digits hold it, or to six.
    static std::string RateText(double hz, int digits = 0);
    // A ratio as "twice", "half of", "1.03 times", "1/5 of", "0.909 times": three significant
    // digits.
    static std::string RatioText(double ratio);

private:
    enum class Found { None, ByStamps, Faster, Slower };
    bool Find(double ratio, Found how);

    double m_words = 0.0;
    std::int64_t m_startNs = 0;
    // The last packet's arrival, the words come by then and the host's holds then.
    bool m_arrived = false;
    std::int64_t m_lastNs = 0;
    std::uint64_t m_lastWords = 0;
    std::int64_t m_lastHeld = 0;
    // What the last judgement saw.
    std::uint64_t m_judgedWords = 0;
    std::int64_t m_judgedHeld = 0;
    // A slow window: from a packet's arrival, the words come by then and the host's holds then.
    struct Window
    {
        bool open = false;
        std::int64_t ns = 0;
        std::uint64_t words = 0;
        std::int64_t held = 0;
    };
    Window m_whole;
    Window m_clean;
    bool m_settled = false; // the stamps showed the set rate
    bool m_mismatch = false;
    Found m_found = Found::None;
    double m_ratio = 1.0;
    bool m_byStamps = false;
};

} // namespace Corvane

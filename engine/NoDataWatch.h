#pragma once

#include <cstdint>

namespace Corvane {

// Watches a running board for data at the ticks of its status timer: a board that sends nothing
// for its bound of the host's time is given up, unless it waits for something it was asked to
// wait for (a trigger, a delayed release); then the same bound only brings one line that says so,
// once a run however often the board falls silent again. The bound counts from the start, the
// tick that saw the last data or the end of a wait, whichever came last, on the host's clock
// that each tick reads: ticks handed over late and together, after the GUI thread was busy, count
// the time that passed, not themselves. What the board sent is counted where it reaches the host,
// and while the host holds the board back (its packets wait for the host) its silence is the
// host's, so it counts as sending. A host that was itself held (the process stopped: no thread
// of it ran, so nothing the board sent could be counted) is the host's silence too: a tick that
// finds the host held for more than a tick leaves that time out of the board's silence and gives
// no verdict, so that what the board queued meanwhile reaches the host before the next tick
// judges. GUI thread only.
class NoDataWatch
{
public:
    enum class Verdict { None, GiveUp, Waits };
    // What the board's silence counts from.
    enum class Since { Start, Release, Data };

    // The floor the program's bounds have (GiveUpBounds): a bound never falls below its floor,
    // whatever the rate.
    static constexpr double FloorSeconds = 5.0;
    // Packet periods a board may take for a packet before it counts as silent.
    static constexpr double PacketPeriods = 4.0;
    static constexpr unsigned MaxTicks = 1'000'000;

    // Ticks of `tickMs` that make the bound, at least `floorSeconds`, for a board whose packet
    // takes `packetSeconds` (0 or not finite when unknown: the floor), after the `askedSeconds`
    // its run's settings ask it to wait before a packet (a framed stream's frame delay and
    // frame; 0 or not finite: none).
    static unsigned BoundTicks(double packetSeconds, int tickMs, double floorSeconds,
                               double askedSeconds = 0.0);

    // A run begins at `nowNs` with a bound of `boundNs`, judged at ticks `tickNs` apart.
    void Start(std::int64_t boundNs, std::int64_t nowNs, std::int64_t tickNs);
    void Stop() { m_running = false; }
    bool Running() const { return m_running; }
    // Data came in the run before it fell silent.
    bool HadData() const { return m_hadData; }
    std::int64_t BoundNs() const { return m_bound; }
    Since SilentSince() const { return m_since; }

    // One tick at `nowNs` on the host's clock, with the packets of the run that have reached the
    // host so far, whether the host held the board back since the last tick, whether the board
    // waits now and the time since the last tick in which the host itself was held. A board
    // that stops waiting has a whole bound after that tick. GiveUp ends the watch; Waits comes
    // once a run.
    Verdict Tick(std::int64_t nowNs, std::uint64_t received, bool heldBack, bool waiting,
                 std::int64_t hostHeldNs = 0);

private:
    bool m_running = false;
    bool m_hadData = false;
    Since m_since = Since::Start;
    bool m_waiting = false;
    bool m_said = false;
    std::int64_t m_bound = 1;
    std::int64_t m_tick = 1;
    std::int64_t m_quietFrom = 0;
    std::uint64_t m_received = 0;
};

} // namespace Corvane

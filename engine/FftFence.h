#pragma once

#include <cstdint>
#include <limits>

namespace Corvane {

// Which spectra and peak records of one FFT core are of the core's present set-up, after a
// change was written to it. A packet is placed by where its first word lies in the stream
// (PacketStreamBase::ReceivedWordsTaken). Not of the present set-up: every packet until the
// change's commit reaches the core; then those the board had written by that time, and the
// packet that begins there, which may have been on its way out as the change came; and a peak
// record before the first spectrum of the present set-up, which lifts the fence.
class FftFence
{
public:
    // A change was written; its commit may be held back.
    void Raise()
    {
        m_on = true;
        m_mark = kHeld;
    }

    // The last change reached the core when the board had written up to `mark`. The core's held
    // commit brings every change raised meanwhile at once, so the last landing is the last
    // change's.
    void Land(std::uint64_t mark) { m_mark = mark; }

    // Whether the packet beginning at `start`, a peak record when `auxiliary`, is of the present
    // set-up; the first such spectrum lifts the fence.
    bool Admits(std::uint64_t start, bool auxiliary)
    {
        if (!m_on)
            return true;
        if (start <= m_mark || auxiliary)
            return false;
        m_on = false;
        return true;
    }

private:
    static constexpr std::uint64_t kHeld = std::numeric_limits<std::uint64_t>::max();

    bool m_on = false;
    std::uint64_t m_mark = kHeld;
};

} // namespace Corvane

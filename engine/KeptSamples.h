#pragma once

#include <cstdint>

namespace Corvane {

// The samples a run keeps, as its data file holds them: the packets of a frame (or of a VITA
// packet) that has not ended count while the run goes on, and go when it ends before that frame
// does, as the file's writer cuts them off. Once the file takes no more packets (a write failed,
// the file was removed), the count is what the file's writer says the file holds, and the time
// they span on the board's clock too, and stays so for the rest of the run. The status table's
// Rx reads it.
class KeptSamples
{
public:
    // At a run's start.
    void Reset() { *this = {}; }
    // One kept packet of `samples` samples; `whole`: the packets kept so far end on whole frames
    // and VITA packets.
    void Add(std::uint64_t samples, bool whole)
    {
        if (m_settled)
            return;
        m_open += samples;
        m_whole = whole;
        if (whole) {
            m_ended += m_open;
            m_open = 0;
        }
    }
    // The run ended: a frame it cut off goes.
    void End()
    {
        m_open = 0;
        m_whole = true;
    }
    // The data file takes no more packets and holds `samples` spanning `seconds`: the count
    // from now on.
    void Settle(std::uint64_t samples, double seconds)
    {
        m_ended = samples;
        m_open = 0;
        m_whole = true;
        m_settled = true;
        m_seconds = seconds;
    }
    std::uint64_t Count() const { return m_ended + m_open; }
    // The packets kept so far end whole.
    bool Whole() const { return m_whole; }
    // Settle has fixed the count, and SettledSeconds is the time the file spans.
    bool Settled() const { return m_settled; }
    double SettledSeconds() const { return m_seconds; }

private:
    std::uint64_t m_ended = 0; // up to the last packet that ended whole
    std::uint64_t m_open = 0;  // since
    bool m_whole = true;
    bool m_settled = false;
    double m_seconds = 0.0;
};

} // namespace Corvane

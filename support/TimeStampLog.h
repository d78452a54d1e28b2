#pragma once

#include "support/StopWatch.h"

#include <cstdint>
#include <deque>
#include <string>

namespace Corvane {

// Collects time samples from a stopwatch and saves them as a text file, one sample in seconds
// with six decimals per line. Disabled, every operation does nothing. Not locked: one thread
// uses a log at a time.
class TimeStampLog
{
public:
    TimeStampLog(bool enabled, const std::string& fileName, std::uint64_t limit);

    // Pushes a start mark.
    void Start();
    // Records the seconds since the newest start mark and removes the mark.
    void RecordElapsed();
    // Records the stopwatch's current time.
    void RecordNow();
    // Writes the recorded samples and empties the log. A file that does not open is reported on
    // the standard error and through the trace log, and the samples stay for a later save;
    // returns false then.
    bool Save();
    // Writes the log's settings to the standard output.
    void Report() const;

    std::uint64_t Count() const { return m_count; }
    bool Enabled() const { return m_enabled; }
    const std::string& FileName() const { return m_fileName; }
    std::uint64_t Limit() const { return m_limit; }

private:
    std::uint64_t m_count = 0;
    bool m_enabled;
    std::string m_fileName;
    StopWatch m_stopWatch;
    std::deque<double> m_samples;
    std::uint64_t m_limit;
};

} // namespace Corvane

/*
 * Queues stopwatch readings in memory and writes them to a file on Save. The limit bounds the
 * samples held between saves: once the count reaches it, further samples are dropped without a
 * message. A Save that opens its file empties the queue and sets the count to zero, so recording
 * can go on.
 */
#include "support/TimeStampLog.h"

#include "support/FileSystem.h"
#include "support/TraceLog.h"

#include <fstream>
#include <iomanip>
#include <iostream>

namespace Corvane {

TimeStampLog::TimeStampLog(bool enabled, const std::string& fileName, std::uint64_t limit)
    : m_enabled(enabled), m_fileName(fileName), m_limit(limit)
{
}

void TimeStampLog::Start()
{
    if (m_enabled)
        m_stopWatch.Start();
}

void TimeStampLog::RecordElapsed()
{
    if (!m_enabled || m_count >= m_limit)
        return;
    ++m_count;
    m_samples.push_back(m_stopWatch.Stop());
}

void TimeStampLog::RecordNow()
{
    if (!m_enabled || m_count >= m_limit)
        return;
    ++m_count;
    m_samples.push_back(m_stopWatch.Now());
}

bool TimeStampLog::Save()
{
    // A disabled log counts as saved, and its file is neither created nor truncated.
    if (!m_enabled)
        return true;
    std::cout << "saving " << m_count << " entries into file: " << m_fileName << std::endl;
    // Truncating replaces what an earlier Save wrote, so the file holds only the latest batch.
    std::ofstream file(NativePath(m_fileName), std::ios::out | std::ios::trunc);
    if (!file) {
        const std::string text = "TimeStampLog::Save() cannot open " + m_fileName + "; " +
                                 std::to_string(m_count) + " entries kept";
        std::cerr << text << std::endl;
        TraceLog(true, 0).Log(text);
        return false;
    }
    // Fixed notation rounds to microseconds: 0.00123456 is written as 0.001235.
    file << std::fixed << std::setprecision(6);
    for (std::uint64_t i = 0; i < m_count && !m_samples.empty(); ++i) {
        file << m_samples.front() << '\n' << std::flush;
        m_samples.pop_front();
    }
    m_count = 0;
    file.close();
    return true;
}

void TimeStampLog::Report() const
{
    if (m_enabled)
        std::cout << "Time stamp: Enable" << '\n' << "Log file name: " << m_fileName << '\n';
    else
        std::cout << "Time stamp: Disable" << '\n';
    std::cout << std::flush;
}

} // namespace Corvane

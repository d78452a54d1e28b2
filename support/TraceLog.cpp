/*
 * Filters trace lines by level, formats them and passes them to the OS-support sink. The typed
 * functions test activity before building their text, then call Log, which tests again and adds
 * the prefix and thread id. The level used is the last one pushed, or the log's own when none is.
 * The two scope classes write their entry and exit lines through the same path.
 */
#include "support/TraceLog.h"

#include "support/OsSupport.h"
#include "support/StringUtils.h"

#include <atomic>
#include <locale>
#include <sstream>

namespace Corvane {

namespace {

// Set at start-up and read on every trace call; atomic so that a late change is no data race.
std::atomic<int> g_verbosity{0};

std::string FormatGeneral(double value, int significantDigits)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    // Counts significant digits, not decimals: with 7, the value 12345678 comes out as
    // 1.234568e+07.
    out.precision(significantDigits);
    out << value;
    return out.str();
}

} // namespace

void SetTraceVerbosity(int verbosity)
{
    // Relaxed order is enough, as no other data is published through the verbosity.
    g_verbosity.store(verbosity, std::memory_order_relaxed);
}

int TraceVerbosity()
{
    return g_verbosity.load(std::memory_order_relaxed);
}

bool TraceLevelActive(int level)
{
    // As unsigned, -1 becomes 4294967295: a log of level -1 stays silent at verbosity 5, while
    // verbosity -1 admits every level.
    return static_cast<std::uint32_t>(level) <= static_cast<std::uint32_t>(TraceVerbosity());
}

std::string ThreadTracePrefix(const std::string& text)
{
    return "Thread [0x" + IntToString(CorvaneKernel::Osal::CurrentThreadId(), 16, false) + "]\t" +
           text;
}

TraceLog::TraceLog(bool enabled, int level) : m_enabled(enabled), m_level(level) {}

TraceLog::TraceLog(const TraceLog& other)
    : m_enabled(other.m_enabled), m_prefix(other.m_prefix), m_level(other.m_level)
{
    // The levels are copied in the body, not in the initialiser list, because the other log's lock
    // must be held meanwhile.
    CriticalSectionLock hold(other.m_lock);
    m_pushed = other.m_pushed;
}

TraceLog& TraceLog::operator=(const TraceLog& other)
{
    if (this == &other)
        return *this;
    // Goes through a local copy so that the two locks are never held together; two threads
    // assigning a pair of logs to each other cannot deadlock. The old levels, swapped into the
    // local, are freed after the lock is released.
    std::deque<int> pushed;
    {
        CriticalSectionLock hold(other.m_lock);
        pushed = other.m_pushed;
    }
    m_enabled = other.m_enabled;
    m_prefix = other.m_prefix;
    m_level = other.m_level;
    CriticalSectionLock hold(m_lock);
    m_pushed.swap(pushed);
    return *this;
}

TraceLog::~TraceLog() = default;

void TraceLog::PushLevel(int level)
{
    CriticalSectionLock hold(m_lock);
    m_pushed.push_back(level);
}

void TraceLog::PopLevel()
{
    CriticalSectionLock hold(m_lock);
    if (!m_pushed.empty())
        m_pushed.pop_back();
}

int TraceLog::Level() const
{
    CriticalSectionLock hold(m_lock);
    // With own level 5 and 2 pushed, the log is active at verbosity 3 and silent again after the
    // pop.
    return m_pushed.empty() ? m_level : m_pushed.back();
}

bool TraceLog::IsLevelActive() const
{
    return TraceLevelActive(Level());
}

bool TraceLog::IsActive() const
{
    // The flag comes first, so a disabled log takes no lock.
    return m_enabled && IsLevelActive();
}

void TraceLog::Log(const std::string& text) const
{
    if (!IsActive())
        return;
    const std::string line = ThreadTracePrefix(m_prefix.empty() ? text : m_prefix + " | " + text);
    CorvaneKernel::Osal::OsSupport::Instance().Trace(line.c_str());
}

void TraceLog::LogText(const std::string& text, const std::string& value) const
{
    if (IsActive())
        Log(text + " " + value);
}

void TraceLog::LogBool(const std::string& text, bool value) const
{
    if (IsActive())
        Log(text + (value ? " true" : " false"));
}

void TraceLog::LogInt(const std::string& text, int value, int radix) const
{
    if (IsActive())
        Log(text + " [" + IntToString(value, radix, true) + "]");
}

void TraceLog::LogInt64(const std::string& text, std::int64_t value, int radix) const
{
    if (IsActive())
        Log(text + " [" + IntToString(value, radix, true) + "]");
}

void TraceLog::LogUInt64(const std::string& text, std::uint64_t value, int radix) const
{
    if (IsActive())
        Log(text + " [" + IntToString(value, radix, true) + "]");
}

void TraceLog::LogFloat(const std::string& text, float value) const
{
    if (IsActive())
        Log(text + " [" + FormatGeneral(value, 7) + "]");
}

void TraceLog::LogDouble(const std::string& text, double value) const
{
    if (IsActive())
        Log(text + " [" + FormatGeneral(value, 14) + "]");
}

TraceScope::TraceScope(TraceLog& log, const std::string& name) : m_name(name), m_log(&log)
{
    m_log->Log("+" + m_name);
}

TraceScope::~TraceScope()
{
    // Filtered separately from the entry line, so a level change inside the scope can leave one
    // without the other.
    m_log->Log("-" + m_name);
}

StandaloneTraceScope::StandaloneTraceScope(const std::string& name) : m_name(name), m_log(true, 5)
{
    m_log.Log("+" + m_name);
}

StandaloneTraceScope::~StandaloneTraceScope()
{
    m_log.Log("-" + m_name);
}

} // namespace Corvane

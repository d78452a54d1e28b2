#pragma once

#include "support/CriticalSection.h"

#include <cstdint>
#include <deque>
#include <string>

namespace Corvane {

// Process-wide trace verbosity: a log writes only while its current level, compared as an
// unsigned number, is at or below it. 0 at start-up, so nothing of level 1 or above is written
// until something raises it.
void SetTraceVerbosity(int verbosity);
int TraceVerbosity();
// Whether the verbosity admits lines of `level`; takes no lock.
bool TraceLevelActive(int level);

// "Thread [0x<id>]\t" + text, the id being the calling thread's OS id in lower-case hex.
std::string ThreadTracePrefix(const std::string& text);

// The trace channel that library objects embed. Every written line goes to the OS-support sink
// as "Thread [0x<id>]\t[<prefix> | ]<text>". Lines that the activity test rejects cost no
// formatting.
class TraceLog
{
public:
    TraceLog(bool enabled, int level);
    // A copy has the same settings and pushed levels and a lock of its own.
    TraceLog(const TraceLog& other);
    TraceLog& operator=(const TraceLog& other);
    ~TraceLog();

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Enabled() const { return m_enabled; }
    void SetPrefix(const std::string& prefix) { m_prefix = prefix; }
    std::string Prefix() const { return m_prefix; }

    // Pushed levels replace the own level until popped; popping an empty stack does nothing.
    void PushLevel(int level);
    void PopLevel();
    int Level() const;

    bool IsLevelActive() const;
    bool IsActive() const;

    // Writes one line; the text ends at its first NUL character.
    void Log(const std::string& text) const;

    // text + " " + value
    void LogText(const std::string& text, const std::string& value) const;
    // text + " true" / " false"
    void LogBool(const std::string& text, bool value) const;
    // text + " [0x<hex>]" (radix 16), " [0<octal>]" (radix 8) or " [<decimal>]" (any other)
    void LogInt(const std::string& text, int value, int radix) const;
    void LogInt64(const std::string& text, std::int64_t value, int radix) const;
    void LogUInt64(const std::string& text, std::uint64_t value, int radix) const;
    // text + " [<value>]", general notation with 7 (float) or 14 (double) significant digits
    void LogFloat(const std::string& text, float value) const;
    void LogDouble(const std::string& text, double value) const;

private:
    bool m_enabled;
    std::string m_prefix;
    int m_level;
    mutable CriticalSection m_lock; // guards m_pushed
    std::deque<int> m_pushed;
};

// Writes "+name" through the log when built and "-name" when destroyed. The log must outlive
// the scope.
class TraceScope
{
public:
    TraceScope(TraceLog& log, const std::string& name);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    std::string m_name;
    TraceLog* m_log;
};

// A TraceScope with its own log (enabled, level 5).
class StandaloneTraceScope
{
public:
    explicit StandaloneTraceScope(const std::string& name);
    ~StandaloneTraceScope();
    StandaloneTraceScope(const StandaloneTraceScope&) = delete;
    StandaloneTraceScope& operator=(const StandaloneTraceScope&) = delete;

private:
    std::string m_name;
    TraceLog m_log;
};

} // namespace Corvane

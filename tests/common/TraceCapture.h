#pragma once

#include "support/OsSupport.h"
#include "support/TraceLog.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>

#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

// One message as it reached the root channel.
struct CapturedLine
{
    std::string text;
    int priority;
    std::string source;
};

class CaptureChannel : public Poco::Channel
{
public:
    void log(const Poco::Message& msg) override
    {
        std::lock_guard hold(m_mutex);
        m_lines.push_back({msg.getText(), msg.getPriority(), msg.getSource()});
    }

    std::vector<CapturedLine> Lines() const
    {
        std::lock_guard hold(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CapturedLine> m_lines;
};

// Routes every trace line to a capturing channel and sets the verbosity for the scope of a
// test; restores syslog and the previous verbosity afterwards.
class TraceCapture
{
public:
    explicit TraceCapture(int verbosity = 5)
        : m_channel(new CaptureChannel), m_previousVerbosity(Corvane::TraceVerbosity())
    {
        CorvaneKernel::Osal::OsSupport::OverrideChannel(m_channel.get());
        Corvane::SetTraceVerbosity(verbosity);
    }

    ~TraceCapture()
    {
        Corvane::SetTraceVerbosity(m_previousVerbosity);
        CorvaneKernel::Osal::OsSupport::OverrideChannel(nullptr);
    }

    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<CapturedLine> Lines() const { return m_channel->Lines(); }

    // The texts of the captured lines with their "Thread [0x..]\t" tag removed.
    std::vector<std::string> Bodies() const
    {
        std::vector<std::string> bodies;
        for (const auto& line : Lines())
            bodies.push_back(Body(line.text));
        return bodies;
    }

    static std::string Body(const std::string& line)
    {
        const auto tab = line.find('\t');
        return tab == std::string::npos ? line : line.substr(tab + 1);
    }

private:
    Poco::AutoPtr<CaptureChannel> m_channel;
    int m_previousVerbosity;
};

} // namespace TestSupport

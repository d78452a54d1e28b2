#pragma once

#include "support/Noncopyable.h"

#include <cstdint>
#include <string>

namespace Poco {
class Channel;
class Logger;
} // namespace Poco

namespace CorvaneKernel {

namespace OsalSupport {

// OS support as the driver layer sees it: the error path and the trace sink.
class IOsMisc
{
public:
    virtual ~IOsMisc() = default;
    // Throws; see OsSupport::ReportError.
    virtual void ReportError(const std::string& text, int code) = 0;
    virtual void Trace(const char* text) = 0;
};

} // namespace OsalSupport

namespace Osal {

// The OS id of the calling thread.
std::uint32_t CurrentThreadId();

// The library's log sink and error path. Lines go to Poco's root logger, whose channel each
// construction (re)installs: a remote syslog channel sending RFC 5424 datagrams over UDP to the
// loopback address, application name "remoteTarget", facility user.
//
// Logging never ends the process: a failure anywhere in the syslog path (network set-up,
// address, send) is swallowed, so the exception's own trace line cannot turn a throw into
// termination.
class OsSupport : public OsalSupport::IOsMisc, private Corvane::Noncopyable
{
public:
    OsSupport();
    ~OsSupport() override;

    // The process-wide object, made on the first call and never destroyed.
    static OsSupport& Instance();

    // Makes a new syslog channel (or the override channel, when one is set) the root logger's
    // channel. Safe against lines being written at the same moment.
    static void InstallSyslogChannel();

    // Where syslog channels installed from now on send: "127.0.0.1" (port 514) unless changed;
    // "host:port" picks another port.
    static void SetSyslogAddress(const std::string& address);
    static std::string SyslogAddress();

    // Installs `channel` as the root channel now and in place of the syslog channel at every
    // later installation; null goes back to syslog. Tools and tests use it to capture lines.
    static void OverrideChannel(Poco::Channel* channel);

    // Root logger at error (3), warning (4) and information (6) priority.
    void Error(const char* text);
    void Warning(const char* text);
    void Information(const char* text);
    // Sink of every trace line: information priority.
    void Trace(const char* text) override;

    // Logs the text at error priority, then throws Corvane::OstrelException with it.
    [[noreturn]] void ThrowError(const std::string& text);
    // ThrowError with text + " Error 0x<code in lower-case hex>".
    [[noreturn]] void ReportError(const std::string& text, int code) override;

private:
    struct SyslogSetup
    {
        SyslogSetup();
    };

    void Send(int priority, const char* text) noexcept;

    SyslogSetup m_syslogSetup; // first: installs the channel before the logger is taken
    Poco::Logger& m_logger;
};

} // namespace Osal
} // namespace CorvaneKernel

/*
 * Sends log lines to Poco's root logger and turns reported errors into exceptions. The public log
 * methods end in Send, which holds the channel lock shared while Poco writes; installing a channel
 * holds the same lock exclusively. The error path runs from ReportError through ThrowError, which
 * logs first and throws after. Address and override live in one state object shared by the whole
 * process, so they apply whichever OsSupport object is used.
 */
#include "support/OsSupport.h"

#include "platform/Os.h"
#include "support/OstrelException.h"
#include "support/StringUtils.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/RemoteSyslogChannel.h>

#include <mutex>
#include <shared_mutex>

namespace CorvaneKernel::Osal {

namespace {

const char* const kLoopback = "127.0.0.1";

// Poco's logger hands out its channel without a lock; writers hold this shared and installers
// hold it exclusively, so a replaced channel is never released under a writer.
struct ChannelState
{
    std::shared_mutex mutex;
    std::string syslogAddress = kLoopback;
    Poco::AutoPtr<Poco::Channel> override;
};

ChannelState& State()
{
    static ChannelState* state = new ChannelState; // outlives every static destructor
    return *state;
}

Poco::AutoPtr<Poco::Channel> MakeSyslogChannel(const std::string& address)
{
    Poco::Net::initializeNetwork();
    Poco::AutoPtr<Poco::Net::RemoteSyslogChannel> channel(new Poco::Net::RemoteSyslogChannel(
        address, "remoteTarget", Poco::Net::RemoteSyslogChannel::SYSLOG_USER, false));
    // Sets the host name written inside each message, not the destination, so Poco need not look
    // up the machine's own name.
    channel->setProperty(Poco::Net::RemoteSyslogChannel::PROP_HOST, kLoopback);
    return channel;
}

} // namespace

std::uint32_t CurrentThreadId()
{
    return Platform::CurrentThreadId();
}

OsSupport::SyslogSetup::SyslogSetup()
{
    InstallSyslogChannel();
}

// The setup member is declared before the logger reference, so the channel is installed by the
// time this initializer runs.
OsSupport::OsSupport() : m_logger(Poco::Logger::root()) {}

OsSupport::~OsSupport() = default;

OsSupport& OsSupport::Instance()
{
    static OsSupport* instance = new OsSupport; // never destroyed: lines may come until exit
    return *instance;
}

void OsSupport::InstallSyslogChannel()
{
    ChannelState& state = State();
    std::unique_lock hold(state.mutex);
    try {
        // The channel is built inside the try block, so a bad address or a failed network set-up
        // leaves the root logger untouched.
        Poco::AutoPtr<Poco::Channel> channel =
            state.override ? state.override : MakeSyslogChannel(state.syslogAddress);
        Poco::Logger::root().setChannel(channel);
    } catch (...) {
        // No channel this time; the previous one, if any, stays.
    }
}

void OsSupport::SetSyslogAddress(const std::string& address)
{
    ChannelState& state = State();
    std::unique_lock hold(state.mutex);
    // Only stored here: the channel in use keeps its old target until the next
    // InstallSyslogChannel.
    state.syslogAddress = address;
}

std::string OsSupport::SyslogAddress()
{
    ChannelState& state = State();
    std::shared_lock hold(state.mutex);
    return state.syslogAddress;
}

void OsSupport::OverrideChannel(Poco::Channel* channel)
{
    {
        // The inner block releases the lock before InstallSyslogChannel takes it again; the mutex
        // is not recursive, so holding on would deadlock.
        ChannelState& state = State();
        std::unique_lock hold(state.mutex);
        // The second argument makes the pointer take a reference of its own, so the caller keeps
        // and must still release its own.
        state.override = Poco::AutoPtr<Poco::Channel>(channel, true);
    }
    InstallSyslogChannel();
}

void OsSupport::Error(const char* text)
{
    Send(Poco::Message::PRIO_ERROR, text);
}

void OsSupport::Warning(const char* text)
{
    Send(Poco::Message::PRIO_WARNING, text);
}

void OsSupport::Information(const char* text)
{
    Send(Poco::Message::PRIO_INFORMATION, text);
}

void OsSupport::Trace(const char* text)
{
    Information(text);
}

void OsSupport::ThrowError(const std::string& text)
{
    Error(text.c_str());
    throw Corvane::OstrelException(text.c_str());
}

void OsSupport::ReportError(const std::string& text, int code)
{
    ThrowError(text + " Error " + Corvane::IntToString(code, 16, true));
}

void OsSupport::Send(int priority, const char* text) noexcept
{
    try {
        // Shared, so several threads can log at once; only a channel change has to wait for them.
        std::shared_lock hold(State().mutex);
        m_logger.log(
            Poco::Message(m_logger.name(), text, static_cast<Poco::Message::Priority>(priority)));
    } catch (...) {
        // A trace line is worth less than the caller's work: drop it.
    }
}

} // namespace CorvaneKernel::Osal

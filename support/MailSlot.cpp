#include "support/MailSlot.h"

#include "support/OstrelException.h"
#include "support/Thread.h"

#include <chrono>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Corvane {

// The server's reader: one read (at most one read time-out long) per turn until terminated.
class SlotThread : public Thread
{
public:
    explicit SlotThread(MailSlot& slot) : Thread(""), m_slot(slot)
    {
        AbortOnTerminate(slot); // a close on the GUI thread must not wait for the GUI thread
    }
    ~SlotThread() override { Terminate(true); }

protected:
    void Execute() override
    {
        while (!IsTerminating())
            m_slot.ReadOnce();
    }

private:
    MailSlot& m_slot;
};

namespace {

constexpr auto ReadTimeout = std::chrono::milliseconds(300);

// Names longer than 15 characters do not fit the sender field and are left out.
std::string FieldName(const std::string& name)
{
    return name.size() <= 15 ? name : std::string();
}

} // namespace

MailSlot::MailSlot()
    : m_computer(FieldName(Platform::ComputerName())), m_user(FieldName(Platform::UserName()))
{
}

MailSlot::~MailSlot()
{
    CloseClient();
    CloseServer();
}

bool MailSlot::OpenServer()
{
    if (m_server.IsOpen() || !m_server.Create(m_slotName, ReadTimeout))
        return false;
    m_buffer.resize(BufferSize);
    m_reader.reset();
    m_reader = std::make_unique<SlotThread>(*this);
    m_reader->SetPriority(2);
    m_reader->Start();
    return true;
}

bool MailSlot::CloseServer()
{
    if (!m_server.IsOpen())
        return true;
    m_reader->Terminate(true);
    m_reader.reset();
    m_server.Close();
    // A message whose hand-off the close aborted is still queued; it must not arrive later.
    if (auto* synchroniser = Synchronizer())
        synchroniser->Discard();
    return true;
}

bool MailSlotMessage::Parse(std::span<const std::uint8_t> bytes, MailSlotMessage& message)
{
    std::string* fields[] = {&message.Computer, &message.User, &message.TimeStamp};
    std::size_t at = 0;
    for (auto* field : fields) {
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] != ';')
            ++end;
        if (end == bytes.size())
            return false; // a separator is missing: no payload
        field->assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end + 1;
    }
    if (at >= bytes.size())
        return false;
    message.Payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return true;
}

void MailSlot::ReadOnce()
{
    std::size_t length = 0;
    if (m_server.Read(m_buffer.data(), m_buffer.size(), length) !=
            Platform::MailslotServer::ReadResult::Message ||
        length == 0)
        return; // time-outs, oversized and foreign messages
    MailSlotMessage message;
    if (!MailSlotMessage::Parse(std::span(m_buffer.data(), length), message))
        return;
    try {
        Fire(message);
    } catch (const OstrelException&) {
        // The hand-off was aborted because the server is closing.
    }
}

bool MailSlot::OpenClient(const std::string& host, const std::string& slotName)
{
    return m_client.Open(host, slotName);
}

bool MailSlot::Connect(const std::string& slotName)
{
    return Platform::MailslotServerPresent(slotName) && OpenClient(".", slotName);
}

bool MailSlot::CloseClient()
{
    m_client.Close();
    return true;
}

bool MailSlot::Send(const std::string& payload)
{
    return Send(std::vector<std::uint8_t>(payload.begin(), payload.end()));
}

bool MailSlot::Send(const std::vector<std::uint8_t>& payload)
{
    if (!m_client.IsOpen())
        return false;
    std::ostringstream time; // "C" notation whatever the process locale
    time.imbue(std::locale::classic());
    time << std::setprecision(9) << m_stopwatch.Now();
    std::string message = m_computer + ";" + m_user + ";" + time.str() + ";";
    message.append(payload.begin(), payload.end());
    std::size_t written = 0;
    return m_client.Write(message.data(), message.size(), written) && written == message.size();
}

} // namespace Corvane

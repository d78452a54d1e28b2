#pragma once

#include "platform/Mailslot.h"
#include "support/EventHandler.h"
#include "support/StopWatch.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Corvane {

// One received mail slot message: "computer;user;time stamp;payload" taken apart.
class MailSlotMessage : public Tether::NotifyEvent
{
public:
    std::vector<std::uint8_t> Payload;
    std::string Computer;
    std::string User;
    std::string TimeStamp;

    std::string PayloadText() const { return std::string(Payload.begin(), Payload.end()); }

    // Takes one received datagram apart; false (and `message` unspecified) when a separator is
    // missing or the payload is empty.
    static bool Parse(std::span<const std::uint8_t> bytes, MailSlotMessage& message);
};

class SlotThread;

// One-way text messages between processes of this user on this machine. As a server it serves
// the slot named by SetSlotName and hands every message to the GUI thread through its own pin
// (type 2: the reader waits until the bound function has run); as a client it writes messages
// into another process's slot. Every message carries this computer's name, the user's name and
// a time stamp in front of its payload.
class MailSlot : public Tether::SynchronizedEventHandler<MailSlotMessage>
{
public:
    static constexpr std::size_t BufferSize = 65535;

    MailSlot();
    MailSlot(const MailSlot&) = delete;
    MailSlot& operator=(const MailSlot&) = delete;
    // Closes the client, then the server.
    ~MailSlot() override;

    // Binding the message pin (Tether) beside connecting to a slot by name.
    using Tether::SynchronizedEventHandler<MailSlotMessage>::Connect;

    // The name OpenServer serves; set it while no server is open.
    void SetSlotName(const std::string& name) { m_slotName = name; }
    const std::string& SlotName() const { return m_slotName; }
    const std::string& Computer() const { return m_computer; }
    const std::string& User() const { return m_user; }

    // Serves the slot and starts the reader; false when already serving or the name is taken.
    bool OpenServer();
    // Stops the reader and closes the slot. Safe on the GUI thread while the reader waits for
    // the GUI thread to run a message: that message is then left undelivered. No message of the
    // closed slot reaches the handler afterwards.
    bool CloseServer();
    bool IsServing() const { return m_server.IsOpen(); }

    // Opens another process's slot for writing; only this machine's slots ("." or its name).
    bool OpenClient(const std::string& host, const std::string& slotName);
    // Opens the local client only while a server holds the slot.
    bool Connect(const std::string& slotName);
    bool CloseClient();

    // One message; true when every byte was written.
    bool Send(const std::string& payload);
    bool Send(const std::vector<std::uint8_t>& payload);

private:
    friend class SlotThread;
    // One read of the server; fires a complete message.
    void ReadOnce();

    std::string m_slotName;
    std::string m_computer;
    std::string m_user;
    Platform::MailslotServer m_server;
    Platform::MailslotClient m_client;
    std::unique_ptr<SlotThread> m_reader;
    StopWatch m_stopwatch;
    std::vector<std::uint8_t> m_buffer; // the server's receive buffer, sized when it opens
};

} // namespace Corvane

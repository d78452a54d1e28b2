#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Named one-way message slots between processes of one user on this machine. A slot is an
// AF_UNIX datagram socket "<name>.slot" in the user's slot folder ($XDG_RUNTIME_DIR/lumo-slots,
// else /tmp/lumo-slots-<uid>), which must be a folder of this user with mode 0700. Its server
// holds an exclusive lock on "<name>.lock" beside it for as long as it serves, which is how
// clients learn that it is present. One datagram carries one message, boundaries kept.
namespace Platform {

// The slot folder, created when missing; empty when it cannot be made safe (wrong owner,
// wrong kind or open to others).
std::string MailslotFolder();

// Slot names are single file-name components: not empty, no '/', no NUL, not starting with '.'.
bool IsValidMailslotName(const std::string& name);

class MailslotServer
{
public:
    enum class ReadResult {
        Message,  // one message is in the buffer
        TimedOut, // nothing arrived within the read time-out
        TooLarge, // a message longer than the buffer arrived and was dropped
        Refused,  // a message from another user arrived and was dropped
        Failed,   // the slot is not open or the read failed
    };

    MailslotServer() = default;
    ~MailslotServer();
    MailslotServer(const MailslotServer&) = delete;
    MailslotServer& operator=(const MailslotServer&) = delete;

    // Fails when the name is invalid or another server holds it.
    bool Create(const std::string& name, std::chrono::milliseconds readTimeout);
    // Waits up to the read time-out for one message and copies it into `buffer` (at most
    // `capacity` bytes); `length` receives its size.
    ReadResult Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& length);
    void Close();
    bool IsOpen() const { return m_socket >= 0; }

private:
    int m_socket = -1;
    int m_lock = -1;
    std::chrono::milliseconds m_timeout{0};
    std::string m_socketPath;
    std::string m_lockPath;
};

class MailslotClient
{
public:
    MailslotClient() = default;
    ~MailslotClient();
    MailslotClient(const MailslotClient&) = delete;
    MailslotClient& operator=(const MailslotClient&) = delete;

    // `host` must name this machine: "." or its computer name. Slots of other hosts are
    // refused. Fails when no socket of that name exists or nothing serves it.
    bool Open(const std::string& host, const std::string& name);
    // Sends one message; `written` is the number of bytes sent (all or nothing). A full
    // receive queue is waited on for at most about a second.
    bool Write(const void* data, std::size_t size, std::size_t& written);
    void Close();
    bool IsOpen() const { return m_socket >= 0; }

private:
    int m_socket = -1;
};

// True while a server holds the slot of that name.
bool MailslotServerPresent(const std::string& name);

// This machine's name (the host name up to its first '.') and this process's user name;
// empty when unknown.
std::string ComputerName();
std::string UserName();

} // namespace Platform

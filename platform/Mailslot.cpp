/*
 * Passes datagrams between processes of one user on one machine, through Unix sockets in a folder
 * private to that user. Each slot name gives two files there: a lock file, whose lock decides who
 * serves the name, and the socket that carries the messages. A server takes the lock before it
 * touches the socket and gives it up last; clients connect to the socket, and the presence probe
 * only asks about the lock. Both sides must work out the same folder, so they need the same
 * effective user and the same XDG_RUNTIME_DIR.
 */
#include "platform/Mailslot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

// Creates the folder when missing and accepts it only as a real folder of this user that
// nobody else can enter.
bool SafeFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    // lstat does not follow a link, so a symbolic link at this name is refused even when it leads
    // to a folder of this user.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // A folder with mode 0755 has 055 left under the mask and is narrowed to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must be shorter than the field, so that a zero byte from the memset still ends it.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

using Clock = std::chrono::steady_clock;

// Whole milliseconds left until `deadline`; 0 once it has passed.
int RemainingMs(Clock::time_point deadline)
{
    // Rounds toward zero, so a remainder under one millisecond already counts as passed.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

struct SlotPaths
{
    std::string socket;
    std::string lock;
};

bool PathsOf(const std::string& name, SlotPaths& paths)
{
    if (!IsValidMailslotName(name))
        return false;
    const auto folder = MailslotFolder();
    if (folder.empty())
        return false;
    paths.socket = folder + "/" + name + ".slot";
    paths.lock = folder + "/" + name + ".lock";
    return true;
}

flock WholeFile(short type)
{
    // Zeroed because the F_OFD commands require l_pid to be 0. A length of 0 covers the file to
    // its end, however long it grows.
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

std::string MailslotFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st
        {
        };
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
            // Once the runtime folder qualifies, a failure here gives an empty result and does not
            // fall back to /tmp.
            const auto folder = std::string(runtime) + "/lumo-slots";
            return SafeFolder(folder) ? folder : std::string();
        }
    }
    const auto folder = "/tmp/lumo-slots-" + std::to_string(::geteuid());
    return SafeFolder(folder) ? folder : std::string();
}

bool IsValidMailslotName(const std::string& name)
{
    // A slash would lead out of the slot folder, and a NUL would cut the path short when it is
    // passed on as a C string.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// ---- server -----------------------------------------------------------------------------------

MailslotServer::~MailslotServer()
{
    Close();
}

bool MailslotServer::Create(const std::string& name, std::chrono::milliseconds readTimeout)
{
    if (IsOpen())
        return false;
    SlotPaths paths;
    if (!PathsOf(name, paths))
        return false;
    sockaddr_un address{};
    if (!FillAddress(paths.socket, address))
        return false;

    // Own the lock file; a lock taken on a file that a closing server just removed is retried.
    int lock = -1;
    for (int attempt = 0; attempt < 5 && lock < 0; ++attempt) {
        lock = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0)
            return false;
        auto request = WholeFile(F_WRLCK);
        // The lock belongs to this open file description: it also shuts out a second server in the
        // same process, and it survives when MailslotServerPresent closes its own descriptor of
        // the file, which would drop an ordinary POSIX lock.
        if (::fcntl(lock, F_OFD_SETLK, &request) != 0) {
            ::close(lock);
            return false; // served by someone else
        }
        struct stat held
        {
        }, named{};
        // If the file was unlinked between open and lock, this lock sits on a file without a name,
        // and another server could lock a new one at the same path. Only matching device and inode
        // numbers prove that the lock is on the file others will open.
        if (::fstat(lock, &held) != 0 || ::stat(paths.lock.c_str(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            ::close(lock);
            lock = -1;
        }
    }
    if (lock < 0)
        return false;

    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::unlink(paths.socket.c_str()); // left behind by a server that did not close
    // Credentials are switched on before bind makes the socket reachable, so the first datagram
    // carries them too.
    if (sock < 0 || ::setsockopt(sock, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (sock >= 0)
            ::close(sock);
        ::unlink(paths.lock.c_str());
        ::close(lock);
        return false;
    }
    // Members are set only after every step has succeeded; a failed Create leaves them untouched.
    m_socket = sock;
    m_lock = lock;
    m_timeout = readTimeout;
    m_socketPath = paths.socket;
    m_lockPath = paths.lock;
    return true;
}

MailslotServer::ReadResult MailslotServer::Read(std::uint8_t* buffer, std::size_t capacity,
                                                std::size_t& length)
{
    length = 0;
    if (!IsOpen())
        return ReadResult::Failed;
    pollfd wait{m_socket, POLLIN, 0};
    // A negative timeout waits without limit. A signal ends the wait early and is reported as
    // TimedOut.
    const int ready = ::poll(&wait, 1, static_cast<int>(m_timeout.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return ReadResult::TimedOut;
    if (ready < 0)
        return ReadResult::Failed;

    iovec part{buffer, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC returns the datagram's real length: with a capacity of 100 and 150 bytes sent, it
    // gives 150 and the result is TooLarge. MSG_DONTWAIT keeps the call from blocking if another
    // reader took the message after poll.
    const auto received = ::recvmsg(m_socket, &message, MSG_DONTWAIT | MSG_TRUNC);
    if (received < 0)
        return errno == EAGAIN || errno == EINTR ? ReadResult::TimedOut : ReadResult::Failed;

    // Stays false when no credentials arrive, so such a datagram is refused.
    bool sameUser = false;
    for (auto* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred sender{};
            std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
            sameUser = sender.uid == ::geteuid();
        }
    }
    // The datagram has already left the queue and may have filled the buffer; callers must go by
    // the result, as length stays 0.
    if (!sameUser)
        return ReadResult::Refused;
    if ((message.msg_flags & MSG_TRUNC) || static_cast<std::size_t>(received) > capacity)
        return ReadResult::TooLarge;
    length = static_cast<std::size_t>(received);
    return ReadResult::Message;
}

void MailslotServer::Close()
{
    // The socket's name is removed while the lock is still held; otherwise a successor could have
    // bound the same path and would lose its new socket.
    if (m_socket >= 0) {
        ::close(m_socket);
        ::unlink(m_socketPath.c_str());
        m_socket = -1;
    }
    if (m_lock >= 0) {
        ::unlink(m_lockPath.c_str()); // still locked: nobody can take the old file meanwhile
        ::close(m_lock);
        m_lock = -1;
    }
}

// ---- client -----------------------------------------------------------------------------------

MailslotClient::~MailslotClient()
{
    Close();
}

bool MailslotClient::Open(const std::string& host, const std::string& name)
{
    Close();
    // The empty host is ruled out first because ComputerName returns an empty string on failure,
    // which would match it. Only the first label of the machine's name is compared, without regard
    // to case.
    if (host != "." && ::strcasecmp(host.c_str(), "localhost") != 0 &&
        (host.empty() || ::strcasecmp(host.c_str(), ComputerName().c_str()) != 0))
        return false;
    SlotPaths paths;
    sockaddr_un address{};
    if (!PathsOf(name, paths) || !FillAddress(paths.socket, address))
        return false;
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return false;
    }
    m_socket = sock;
    return true;
}

bool MailslotClient::Write(const void* data, std::size_t size, std::size_t& written)
{
    written = 0;
    if (!IsOpen())
        return false;
    // Bounds the wait for a server whose queue is full; a datagram is sent whole or not at all, so
    // a retry repeats nothing.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (true) {
        const auto sent = ::send(m_socket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            written = static_cast<std::size_t>(sent);
            return written == size;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return false;
        const int left = RemainingMs(deadline);
        if (left == 0)
            return false;
        // The result of poll is not needed: the next send finds out whether there is room, and the
        // deadline ends the loop.
        pollfd wait{m_socket, POLLOUT, 0};
        ::poll(&wait, 1, left);
    }
}

void MailslotClient::Close()
{
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

// ---- presence and names -------------------------------------------------------------------------

bool MailslotServerPresent(const std::string& name)
{
    SlotPaths paths;
    if (!PathsOf(name, paths))
        return false;
    const int fd = ::open(paths.lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Asks about the lock without taking it, so a probe never keeps a server from starting.
    auto query = WholeFile(F_WRLCK);
    // The kernel puts a conflicting lock into the query, or F_UNLCK when there is none. A lock
    // file left by a process that died therefore counts as absent, since its lock went with it.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

std::string ComputerName()
{
    // The last byte is kept out of the call and stays zero, so even a truncated name is
    // terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    std::string host(name);
    // "box.example" gives "box"; without a dot, find returns npos and the whole name is kept.
    return host.substr(0, host.find('.'));
}

std::string UserName()
{
    // The password database is read once per user the process runs as.
    static std::mutex mutex;
    static std::optional<std::pair<uid_t, std::string>> known;
    const uid_t user = ::geteuid();
    std::lock_guard hold(mutex);
    // Holds one user only: after a change of effective user the entry is replaced. Failed lookups
    // are not kept, so the next call tries again.
    if (known && known->first == user)
        return known->second;
    passwd entry{};
    passwd* found = nullptr;
    // Backs the strings that the entry points to, so the name is copied before returning; an entry
    // too large for it gives an empty name.
    char text[4096];
    if (::getpwuid_r(user, &entry, text, sizeof text, &found) != 0 || !found)
        return {};
    known.emplace(user, found->pw_name ? std::string(found->pw_name) : std::string());
    return known->second;
}

} // namespace Platform

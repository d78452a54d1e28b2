/*
 * Runs mailslot servers and clients against each other over real socket files in a folder made for
 * the test. The fixture points XDG_RUNTIME_DIR at that scratch folder before any slot is created,
 * so the names used here cannot meet those of a running program. Messages mostly go through Send
 * and Receive, which check the reported result and length as well as the text. A server has to be
 * created before a client opens its name, because Open fails while nobody serves it.
 */
#include "platform/Mailslot.h"
#include "tests/common/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using Platform::MailslotClient;
using Platform::MailslotServer;
using Read = Platform::MailslotServer::ReadResult;
using namespace std::chrono_literals;

namespace {

class Mailslot : public ::testing::Test
{
protected:
    TestSupport::ScratchFolder scratch;
    // Has to stay below scratch: members are built in order, and this one needs the folder's path.
    // On the way out it is destroyed first, while the folder still exists.
    TestSupport::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch.Path()};

    static std::string Receive(MailslotServer& server, Read expected = Read::Message)
    {
        // These 64 bytes are the largest message a test can receive; the oversize test sends 65 to
        // go one past them.
        std::uint8_t buffer[64];
        // Starts at a value other than zero, so that a Read that times out, refuses or drops a
        // message must set the length itself to give the empty text the tests expect.
        std::size_t length = 99;
        EXPECT_EQ(expected, server.Read(buffer, sizeof buffer, length));
        return std::string(reinterpret_cast<char*>(buffer), length);
    }
    static bool Send(MailslotClient& client, const std::string& text)
    {
        std::size_t written = 0;
        const bool sent = client.Write(text.data(), text.size(), written);
        // A write is all or nothing: the whole length on success, zero on failure.
        EXPECT_EQ(sent ? text.size() : 0u, written);
        return sent;
    }
};

} // namespace

TEST_F(Mailslot, MessagesArriveWholeAndInOrder)
{
    MailslotServer server;
    ASSERT_TRUE(server.Create("viewer", 300ms));
    MailslotClient client;
    ASSERT_TRUE(client.Open(".", "viewer"));
    ASSERT_TRUE(Send(client, "PLOT a;b;c"));
    // An empty message counts as one: it is read as Message, and only that result tells it from
    // the timeout at the end, whose text is empty too.
    ASSERT_TRUE(Send(client, ""));
    ASSERT_TRUE(Send(client, "REFRESH"));
    EXPECT_EQ("PLOT a;b;c", Receive(server));
    EXPECT_EQ("", Receive(server));
    EXPECT_EQ("REFRESH", Receive(server));
    EXPECT_EQ("", Receive(server, Read::TimedOut));
}

TEST_F(Mailslot, FolderIsPrivateToTheUser)
{
    const auto folder = Platform::MailslotFolder();
    ASSERT_EQ(scratch / "lumo-slots", folder);
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(folder.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    // Opened up by someone: closed again before use.
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(folder, Platform::MailslotFolder());
    ::stat(folder.c_str(), &st);
    EXPECT_EQ(0700u, st.st_mode & 0777);

    // A link in its place is not followed.
    std::filesystem::remove(folder);
    std::filesystem::create_directory(scratch / "elsewhere");
    std::filesystem::create_directory_symlink(scratch / "elsewhere", folder);
    EXPECT_EQ("", Platform::MailslotFolder());
    MailslotServer server;
    EXPECT_FALSE(server.Create("viewer", 300ms));
}

TEST_F(Mailslot, OneServerPerNameAndPresenceFollowsIt)
{
    EXPECT_FALSE(Platform::MailslotServerPresent("viewer"));
    {
        MailslotServer first;
        ASSERT_TRUE(first.Create("viewer", 300ms));
        // A server that already serves refuses another Create, even for its own name, and goes on
        // serving.
        EXPECT_FALSE(first.Create("viewer", 300ms));
        MailslotServer second;
        EXPECT_FALSE(second.Create("viewer", 300ms));
        EXPECT_TRUE(Platform::MailslotServerPresent("viewer"));
        EXPECT_FALSE(Platform::MailslotServerPresent("other"));
    }
    EXPECT_FALSE(Platform::MailslotServerPresent("viewer"));
    MailslotServer again;
    EXPECT_TRUE(again.Create("viewer", 300ms));
}

TEST_F(Mailslot, LeftoverFilesOfADeadServerMeanNoServer)
{
    const auto folder = Platform::MailslotFolder();
    // A socket file nobody serves and a lock file nobody holds.
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = folder + "/viewer.slot";
    // The address was zeroed, so the copied path ends in a null although copy adds none; the path
    // has to be shorter than sun_path.
    path.copy(address.sun_path, path.size());
    // bind makes the socket file, and closing the socket does not remove it, which leaves the
    // state a killed server would.
    ASSERT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(sock);
    std::ofstream(folder + "/viewer.lock") << "";

    EXPECT_FALSE(Platform::MailslotServerPresent("viewer"));
    MailslotClient client;
    EXPECT_FALSE(client.Open(".", "viewer"));
    MailslotServer server;
    // bind fails on a path that exists, so Create must get the old socket file out of the way.
    ASSERT_TRUE(server.Create("viewer", 300ms));
    ASSERT_TRUE(client.Open(".", "viewer"));
    EXPECT_TRUE(Send(client, "hello"));
    EXPECT_EQ("hello", Receive(server));
}

TEST_F(Mailslot, ClientRefusesOtherHostsAndBadNames)
{
    MailslotServer server;
    ASSERT_TRUE(server.Create("viewer", 300ms));
    MailslotClient client;
    EXPECT_FALSE(client.Open("*", "viewer"));
    EXPECT_FALSE(client.Open("otherhost", "viewer"));
    EXPECT_FALSE(client.Open("", "viewer"));
    EXPECT_TRUE(client.Open(Platform::ComputerName(), "viewer"));
    // The name becomes part of a file name in the slot folder, so separators and a leading dot are
    // refused on both sides.
    for (const char* bad : {"", "../viewer", ".hidden", "a/b"}) {
        EXPECT_FALSE(client.Open(".", bad)) << bad;
        MailslotServer other;
        EXPECT_FALSE(other.Create(bad, 300ms)) << bad;
    }
}

TEST_F(Mailslot, OversizedMessageIsDroppedAndTheNextOneRead)
{
    MailslotServer server;
    ASSERT_TRUE(server.Create("viewer", 300ms));
    MailslotClient client;
    ASSERT_TRUE(client.Open(".", "viewer"));
    ASSERT_TRUE(Send(client, std::string(65, 'x')));
    ASSERT_TRUE(Send(client, "after"));
    EXPECT_EQ("", Receive(server, Read::TooLarge));
    EXPECT_EQ("after", Receive(server));
}

TEST_F(Mailslot, WritingToAGoneServerFails)
{
    MailslotClient client;
    std::size_t written = 0;
    EXPECT_FALSE(client.Write("x", 1, written));
    {
        MailslotServer server;
        ASSERT_TRUE(server.Create("viewer", 300ms));
        ASSERT_TRUE(client.Open(".", "viewer"));
    }
    // The client does not notice the server's end by itself; only the next write fails.
    EXPECT_TRUE(client.IsOpen());
    EXPECT_FALSE(Send(client, "PLOT x"));
}

TEST_F(Mailslot, MessagesOfAnotherUserAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run as root to send as another user";
    MailslotServer server;
    ASSERT_TRUE(server.Create("viewer", 300ms));
    const auto path = Platform::MailslotFolder() + "/viewer.slot";
    const pid_t child = ::fork();
    if (child == 0) {
        // Connect while still allowed to, then send as nobody.
        const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        // Connecting needs root, as the folder has mode 0700. The group is changed before the
        // user, since giving up root also gives up the right to change groups.
        if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const char text[] = "QUIT";
        ::_exit(::send(sock, text, 4, 0) == 4 ? 0 : 2);
    }
    int status = -1;
    // Once the child has ended, its message is already queued, so the read below does not race
    // with it.
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("", Receive(server, Read::Refused));

    MailslotClient client;
    ASSERT_TRUE(client.Open(".", "viewer"));
    ASSERT_TRUE(Send(client, "mine"));
    EXPECT_EQ("mine", Receive(server));
}

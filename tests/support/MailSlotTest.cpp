/*
 * Sends messages through a named slot and checks how the server splits them into fields and hands
 * them to a handler on the GUI thread. The fixture keeps slots in a scratch runtime folder; Serve
 * connects the inbox before opening the slot, and SendRaw feeds the parser text that a normal
 * client would not produce. Handlers run only while the test pumps events. Several tests rely on
 * this by not pumping, which holds the reader in its hand-off while the server is closed.
 */
#include "support/MailSlot.h"
#include "platform/Os.h"
#include "support/EventSynchronizer.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/Waiting.h"
#include "tests/common/WatchingSynchronizer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using Corvane::MailSlot;
using Corvane::MailSlotMessage;
using namespace std::chrono_literals;

namespace {

struct Inbox
{
    std::vector<MailSlotMessage> messages;
    std::vector<std::uint32_t> threads;
    std::function<void()> onMessage;

    void Receive(MailSlotMessage& message)
    {
        messages.push_back(message);
        threads.push_back(Platform::CurrentThreadId());
        // Called after the message is recorded, so a callback that closes the server still leaves
        // the message in the inbox.
        if (onMessage)
            onMessage();
    }
};

class MailSlotMessaging : public ::testing::Test
{
protected:
    // The order of these members matters: runtime reads scratch.Path() when it is built, and
    // server, declared last, is destroyed first, while the inbox and the folder still exist.
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch.Path()};
    Inbox inbox;
    MailSlot server;

    // A failed assertion here returns from Serve only; the calling test goes on.
    void Serve(const std::string& name = "viewer")
    {
        server.Connect(&inbox, &Inbox::Receive);
        server.SetSlotName(name);
        ASSERT_TRUE(server.OpenServer());
    }
    // Raw text into the slot, bypassing the sender's framing.
    static void SendRaw(const std::string& text, const std::string& name = "viewer")
    {
        Platform::MailslotClient client;
        ASSERT_TRUE(client.Open(".", name));
        std::size_t written = 0;
        ASSERT_TRUE(client.Write(text.data(), text.size(), written));
    }
    std::vector<std::string> Payloads() const
    {
        std::vector<std::string> payloads;
        for (const auto& m : inbox.messages)
            payloads.push_back(m.PayloadText());
        return payloads;
    }
};

} // namespace

TEST_F(MailSlotMessaging, MessagesReachTheGuiThreadInOrderWithTheirSender)
{
    Serve();
    MailSlot client;
    ASSERT_TRUE(client.Connect("viewer"));
    ASSERT_TRUE(client.Send("PLOT /run/Data1.bin"));
    // The payload itself holds semicolons and must arrive whole, so only the first three in a
    // message separate fields.
    ASSERT_TRUE(client.Send(std::string("a;b;c")));
    ASSERT_TRUE(client.Send(std::vector<std::uint8_t>{'R', 0, 'X'}));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return inbox.messages.size() == 3; }));
    // The explicit length of 3 keeps the NUL in the middle; a plain literal would end after R.
    EXPECT_EQ((std::vector<std::string>{"PLOT /run/Data1.bin", "a;b;c", std::string("R\0X", 3)}),
              Payloads());
    const auto& first = inbox.messages.front();
    EXPECT_EQ(client.Computer(), first.Computer);
    EXPECT_EQ(client.User(), first.User);
    EXPECT_NE(std::string::npos, first.TimeStamp.find_first_of("0123456789"));
    for (auto thread : inbox.threads)
        EXPECT_EQ(Platform::CurrentThreadId(), thread);
}

TEST_F(MailSlotMessaging, SentMessageIsComputerUserTimeAndPayload)
{
    // A platform-level server takes the place of MailSlot here, so the bytes are seen as sent,
    // before any parsing.
    Platform::MailslotServer raw;
    ASSERT_TRUE(raw.Create("viewer", 300ms));
    MailSlot client;
    ASSERT_TRUE(client.OpenClient(".", "viewer"));
    ASSERT_TRUE(client.Send("PLOT data.bin"));
    std::vector<std::uint8_t> buffer(256);
    std::size_t length = 0;
    ASSERT_EQ(Platform::MailslotServer::ReadResult::Message,
              raw.Read(buffer.data(), buffer.size(), length));
    const std::string text(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    const auto prefix = client.Computer() + ";" + client.User() + ";";
    ASSERT_EQ(prefix, text.substr(0, prefix.size()));
    // The stamp runs from the end of the prefix to the next semicolon. For "PC1;op;1.5;x" the
    // prefix has 7 characters, the search from 7 finds 10, and the length is 3.
    const auto stamp = text.substr(prefix.size(), text.find(';', prefix.size()) - prefix.size());
    std::size_t used = 0;
    std::stod(stamp, &used);
    // stod stops at the first character it cannot use, so comparing lengths rejects a stamp with
    // trailing text.
    EXPECT_EQ(stamp.size(), used) << stamp;
    EXPECT_EQ(";PLOT data.bin", text.substr(prefix.size() + stamp.size()));
}

TEST_F(MailSlotMessaging, IncompleteAndOversizedMessagesAreDropped)
{
    Serve();
    SendRaw("a;b;c;");                           // empty payload
    SendRaw("a;b");                              // two fields
    SendRaw("x;y;z;" + std::string(70000, 'x')); // longer than the read buffer
    // The valid message goes last as a marker: with delivery in order, its arrival means the three
    // before it have been dealt with.
    SendRaw("PC1;operator;1.5;last");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !inbox.messages.empty(); }));
    TestSupport::PumpFor(50ms);
    ASSERT_EQ(std::vector<std::string>{"last"}, Payloads());
    EXPECT_EQ("PC1", inbox.messages[0].Computer);
    EXPECT_EQ("operator", inbox.messages[0].User);
    EXPECT_EQ("1.5", inbox.messages[0].TimeStamp);
}

TEST_F(MailSlotMessaging, ConnectNeedsARunningServer)
{
    MailSlot client;
    EXPECT_FALSE(client.Connect("viewer"));
    EXPECT_FALSE(client.Send("PLOT x"));
    Serve();
    // A slot has one server at a time: a second open fails on the same object and on a rival one.
    EXPECT_FALSE(server.OpenServer());
    MailSlot rival;
    rival.SetSlotName("viewer");
    EXPECT_FALSE(rival.OpenServer());
    EXPECT_TRUE(client.Connect("viewer"));
    EXPECT_TRUE(client.Send("PLOT x"));
    EXPECT_TRUE(client.CloseClient());
    EXPECT_FALSE(client.Send("PLOT x"));
    EXPECT_FALSE(client.OpenClient("otherhost", "viewer"));
    EXPECT_TRUE(server.CloseServer());
    // Closing a server that is already closed counts as success.
    EXPECT_TRUE(server.CloseServer());
    EXPECT_FALSE(client.Connect("viewer"));
}

TEST_F(MailSlotMessaging, HandlerMayCloseTheServerWhileTheReaderWaitsForIt)
{
    // The reader is blocked in its hand-off while this handler runs on the GUI thread.
    inbox.onMessage = [&] { EXPECT_TRUE(server.CloseServer()); };
    Serve();
    SendRaw("a;b;c;QUIT");
    // The close runs inside the delivery the reader is waiting for, so a close that joined the
    // reader without first releasing it would never finish.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !server.IsServing(); }));
    EXPECT_EQ(std::vector<std::string>{"QUIT"}, Payloads());
    // The slot can be served again.
    inbox.onMessage = nullptr;
    ASSERT_TRUE(server.OpenServer());
    SendRaw("a;b;c;again");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return inbox.messages.size() == 2; }));
}

using TestSupport::WatchingSynchronizer;

TEST_F(MailSlotMessaging, CloseOnTheGuiThreadCompletesWhileAMessageWaitsForIt)
{
    auto* own = server.Synchronizer();
    WatchingSynchronizer watcher(Tether::CreateSynchronizer(2));
    // Installed before the server opens, so the first message already passes through the watcher.
    server.SetSynchronizer(&watcher);
    Serve();
    SendRaw("a;b;c;pending");
    // Without pumping events the reader stays blocked in its post once it has made it.
    TestSupport::WaitUntil([&] { return watcher.posts != 0; });
    ASSERT_EQ(1, watcher.posts);
    EXPECT_TRUE(server.CloseServer());
    EXPECT_FALSE(server.IsServing());
    // The watcher is a local while the server belongs to the fixture, so the original synchronizer
    // goes back before the watcher is destroyed.
    server.SetSynchronizer(own);
}

TEST_F(MailSlotMessaging, MessageAbortedByTheCloseNeverArrivesLater)
{
    auto& queue = dynamic_cast<Corvane::BasicEventSynchronizer&>(*server.Synchronizer());
    Serve();
    SendRaw("a;b;c;pending");
    // Without pumping events the reader stays blocked in its hand-off once it has queued it.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return queue.Pending() != 0; }));
    EXPECT_TRUE(server.CloseServer());
    // Pumping after the close gives the aborted record its chance to run; the empty inbox then
    // shows that it was discarded.
    TestSupport::PumpFor(50ms);
    EXPECT_TRUE(inbox.messages.empty());
}

/*
 * Runs the multi-channel bus-master driver against a simulated board, so that what the driver
 * believes can be compared with what the board received. Sizes set on the incoming and outgoing
 * configurations become the sizes of the DMA buffers that Open() allocates and announces to the
 * board. The hardware manager, reached through the driver, then handles credits, notification
 * queues, alerts and interrupt enables, while the model attached to the board supplies the
 * independent view. Tests that use the manager open the driver first, because its writes reach the
 * board only while the regions are mapped.
 */
#include "device/MultiChannelBMDeviceDriver.h"
#include "sim/McbmModel.h"
#include "support/OstrelException.h"

#include "tests/common/RecordedSleeps.h"
#include "tests/common/TraceCapture.h"
#include "tests/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace CorvaneKernel;
using namespace DeviceTest;
using Sim::McbmModel;
using Sim::SimulatedBoard;

namespace {

constexpr std::uint32_t McbmDevice = 0x4D;

struct LogProvider : ITraceLogProvider
{
    Corvane::TraceLog log{true, 5};
    Corvane::TraceLog& Log() override { return log; }
};

class McbmTest : public ::testing::Test
{
protected:
    StandardMcbmHardwareManager& manager() { return driver.HardwareManager(); }
    std::uint32_t BoardWord(std::uint32_t index) const
    {
        return board.Word(SimulatedBoard::First, index);
    }

    // Members are destroyed in reverse order, so the driver goes before the log provider it was
    // given, the board and the DMA memory. Keep the driver below them.
    Sim::DmaMemory dma;
    SimulatedBoard board{BoardConfig("Multi-channel", McbmDevice)};
    // The board receives the model through a unique_ptr, so this reference is good only as long as
    // the board keeps the model.
    McbmModel& mcbm = board.Attach(McbmModel::kWindow, std::make_unique<McbmModel>());
    LogProvider logs;
    MultiChannelBMDeviceDriver driver{logs, PciDeviceId{TestVendor, McbmDevice}, 3, 4};
    TestSupport::RecordedSleeps sleeps;
};

} // namespace

TEST_F(McbmTest, ChannelSizesRoundUpToWholeKilowords)
{
    auto& config = driver.IncomingConfig();
    // Sizes go up to the next multiple of 1024: 1500 and 1025 both become 2048. Exact multiples
    // stay as they are, and 0 stays 0 instead of growing to one kiloword.
    struct Case
    {
        std::int32_t words;
        std::int32_t stored;
    } cases[] = {{1500, 2048}, {2048, 2048}, {0, 0}, {1, 1024}, {1025, 2048}, {0x4000, 0x4000}};
    for (const auto& c : cases) {
        config.BusMasterSize(2, c.words);
        EXPECT_EQ(config.BusMasterSize(2), c.stored) << c.words;
    }

    config.SetActiveCount(3);
    // The setter without a channel reaches only the active channels. With three active, channels 0
    // to 2 become 4096, while channels 3 to 7, not set in this test, still show the incoming
    // default of 0x4000.
    config.SetBusMasterSize(4096);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(config.BusMasterSize(i), i < 3 ? 4096 : 0x4000) << i;

    // Out-of-range channels are ignored and read as 0.
    config.BusMasterSize(8, 4096);
    config.NotifySize(-1, 7);
    EXPECT_EQ(config.BusMasterSize(8), 0);
    EXPECT_EQ(config.NotifySize(-1), 0);
    // Unlike SetBusMasterSize(), this reaches channel 7 although only three channels are active.
    // The outgoing configuration keeps its own sizes and still reads 0.
    config.SetNotifySize(64);
    EXPECT_EQ(config.NotifySize(7), 64);
    EXPECT_EQ(driver.OutgoingConfig().NotifySize(7), 0);

    config.EnableChannel(1, true);
    // ChannelEnabled() also depends on the active count: channel 4 reads false while three
    // channels are active, and true once the count is raised, with no second EnableChannel() call.
    config.EnableChannel(4, true);
    config.EnableChannel(9, true);
    EXPECT_TRUE(config.ChannelEnabled(1));
    EXPECT_FALSE(config.ChannelEnabled(4)); // above the active count
    EXPECT_FALSE(config.ChannelEnabled(9));
    // The count is capped at the eight channels that exist, so 20 becomes 8.
    config.SetActiveCount(20);
    EXPECT_EQ(config.ActiveCount(), 8);
    EXPECT_TRUE(config.ChannelEnabled(4));
}

TEST_F(McbmTest, SizeSettersTraceTheirArguments)
{
    TestSupport::TraceCapture trace;
    // The trace shows the argument as the caller passed it, 1500, and not the rounded 2048 that is
    // stored.
    driver.OutgoingConfig().BusMasterSize(5, 1500);
    const std::string name = "MultiChannelBMDeviceDriver::OutgoingConfig";
    EXPECT_EQ(trace.Bodies(),
              (std::vector<std::string>{"+++ " + name + "::BusMasterSize(chan, words)  [1500]",
                                        "      chan = [5]", "      words = [1500]",
                                        "--- " + name + "::BusMasterSize(chan, words) "}));
}

TEST_F(McbmTest, OpenAllocatesEveryChannelAndTellsTheBoard)
{
    driver.IncomingConfig().SetActiveCount(2);
    driver.IncomingConfig().SetBusMasterSize(2048);
    driver.OutgoingConfig().BusMasterSize(7, 1024);
    // This leaves 0x30000 bytes below 4 GiB. A default channel of 0x4000 words takes 0x10000
    // bytes, so at most three of those fit before addresses need more than 32 bits.
    dma.SetNextBusAddress(0xFFFD0000ULL); // later channels lie above 4 GiB
    // Recording has to be on before Open(), since the reset pulses checked below are written
    // during it.
    board.RecordAccesses(true);
    driver.Open();
    ASSERT_TRUE(driver.IsOpen());
    EXPECT_EQ(driver.PortBase(), board.HostAddress(SimulatedBoard::First));
    EXPECT_EQ(driver.SecondRegionBase(), board.HostAddress(SimulatedBoard::Second));
    // Eight incoming and eight outgoing buffers: the active count of 2 limits which sizes were
    // set, not which channels get memory.
    EXPECT_EQ(dma.Buffers().size(), 16u);

    bool anyAbove4GiB = false;
    for (int i = 0; i < 8; ++i) {
        const auto& in = driver.IncomingChannel(i);
        const auto& out = driver.OutgoingChannel(i);
        EXPECT_TRUE(in.allocated);
        EXPECT_EQ(in.sizeWords, i < 2 ? 2048 : 0x4000) << i;
        EXPECT_EQ(out.sizeWords, i == 7 ? 1024 : 0x4000) << i; // 0 means the default
        const auto inBoard = mcbm.ChannelState(McbmModel::Incoming, i);
        const auto outBoard = mcbm.ChannelState(McbmModel::Outgoing, i);
        EXPECT_EQ(inBoard.BusAddress(), in.region.busAddress) << i;
        // The driver counts in words and the board in bytes, so 2048 words must arrive as 8192.
        EXPECT_EQ(inBoard.sizeBytes, static_cast<std::uint32_t>(in.sizeWords) * 4) << i;
        EXPECT_EQ(outBoard.BusAddress(), out.region.busAddress) << i;
        EXPECT_EQ(outBoard.sizeBytes, static_cast<std::uint32_t>(out.sizeWords) * 4) << i;
        EXPECT_EQ(dma.HostAddress(in.region.busAddress), in.region.address);
        anyAbove4GiB = anyAbove4GiB || in.region.busAddress >= (1ULL << 32);
    }
    // Without an incoming buffer above 4 GiB, the address comparisons in the loop would pass even
    // if the upper half of the address were lost on its way to the board.
    EXPECT_TRUE(anyAbove4GiB);

    // Reset pulses of control bits 0 and 3, each with its waits, before the addresses.
    std::vector<std::uint32_t> control;
    for (const auto& access : board.Accesses())
        if (access.write && access.index == McbmLayout::Control)
            control.push_back(access.value);
    // The pairs 0x1, 0x0 and 0x8, 0x0 are the two pulses. Two more writes of 0 to the control word
    // follow them.
    EXPECT_EQ(control, (std::vector<std::uint32_t>{0x1, 0x0, 0x8, 0x0, 0x0, 0x0}));
    EXPECT_EQ(sleeps.Taken(), (std::vector<int>{10, 10, 10, 10}));

    driver.Close();
    EXPECT_TRUE(dma.Buffers().empty());
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(driver.IncomingChannel(i).allocated);

    // Nothing reaches the board once its regions are gone.
    const auto stale = board.Stats().staleAccesses;
    manager().AddIncomingCredits(0, 5);
    manager().EnableInterrupts(true);
    EXPECT_EQ(board.Stats().staleAccesses, stale);
}

TEST_F(McbmTest, FailedAllocationFreesWhatWasAllocated)
{
    // The failure comes partway through the sixteen buffers, so Open() has to give back those it
    // already holds before the exception leaves it.
    dma.FailAfter(11);
    EXPECT_THROW(driver.Open(), Corvane::OstrelException);
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_TRUE(dma.Buffers().empty());
    // Equal counts, together with the empty buffer list, show that every buffer obtained was
    // released once.
    EXPECT_EQ(dma.Allocations(), dma.Frees());
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(driver.IncomingChannel(i).allocated);
        EXPECT_FALSE(driver.OutgoingChannel(i).allocated);
    }

    // The same driver object must open normally after a failed attempt. The new limit of 1000 is
    // far beyond the sixteen allocations needed.
    dma.FailAllocations(false);
    dma.FailAfter(1000);
    driver.Open();
    EXPECT_EQ(dma.Buffers().size(), 16u);
}

TEST_F(McbmTest, CreditsPerChannel)
{
    driver.IncomingConfig().SetActiveCount(3);
    driver.IncomingConfig().SetBusMasterSize(1024);
    driver.Open();

    // Each active channel is granted its whole buffer in words, here 1024. Channels 3 to 7 have
    // buffers too but get no credits.
    manager().GiveIncomingCredits();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mcbm.ChannelState(McbmModel::Incoming, i).credits, i < 3 ? 1024u : 0u) << i;

    // Credits accumulate on the board: 300 + 12 - 100 leaves 212. The model does the consuming, so
    // the read-back must come from the board and not from a total kept by the driver.
    manager().AddOutgoingCredits(6, 300);
    manager().AddOutgoingCredits(6, 12);
    mcbm.ConsumeCredits(McbmModel::Outgoing, 6, 100);
    EXPECT_EQ(manager().OutgoingCredits(6), 212u);
    EXPECT_EQ(manager().OutgoingCredits(5), 0u);
    EXPECT_EQ(manager().IncomingCredits(2), 1024u);
}

TEST_F(McbmTest, CreditReadBacksOfOneDirectionDoNotMix)
{
    driver.Open();
    // Each thread adds to its own channel and reads it back; a read-back that another thread's
    // channel selection got between would see the wrong channel.
    auto worker = [this](int channel, bool* ok) {
        // One thread alone adds to this channel, one credit at a time from zero, so the count read
        // back must equal the loop counter.
        for (std::uint32_t i = 1; i <= 2000; ++i) {
            manager().AddIncomingCredits(channel, 1);
            if (manager().IncomingCredits(channel) != i) {
                *ok = false;
                return;
            }
        }
    };
    // Each thread has its own flag, and the flags are read only after the joins, so they need no
    // lock.
    bool ok[3] = {true, true, true};
    std::thread a(worker, 1, &ok[0]);
    std::thread b(worker, 4, &ok[1]);
    std::thread c(worker, 7, &ok[2]);
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(ok[0] && ok[1] && ok[2]);
    EXPECT_EQ(mcbm.ChannelState(McbmModel::Incoming, 4).credits, 2000u);
}

TEST_F(McbmTest, DrainsNotificationAlertAndExternalInterruptQueues)
{
    driver.Open();
    for (std::uint32_t w : {0x11u, 0x22u, 0x33u})
        mcbm.PostNotification(McbmModel::Incoming, w);
    mcbm.PostNotification(McbmModel::Outgoing, 0x99);

    Corvane::BoundedList<std::uint32_t> incoming(2);
    // The return value counts the entries taken from the queue, not those stored. All three are
    // drained although the list holds two, so a caller can see an overflow by comparing it with
    // the list's size.
    EXPECT_EQ(manager().ReadIncomingNotifications(incoming), 3);
    EXPECT_EQ(incoming.Items(), (std::vector<std::uint32_t>{0x11, 0x22})); // no room for 0x33
    EXPECT_EQ(mcbm.QueuedNotifications(McbmModel::Incoming), 0u);
    Corvane::BoundedList<std::uint32_t> outgoing(8);
    EXPECT_EQ(manager().ReadOutgoingNotifications(outgoing), 1);
    EXPECT_EQ(outgoing.Items(), (std::vector<std::uint32_t>{0x99}));

    // 34 words is the longest alert a McAlert can hold, so this one must come through without
    // being cut.
    std::vector<std::uint32_t> longAlert(34);
    for (std::uint32_t i = 0; i < 34; ++i)
        longAlert[i] = 0xA000 + i;
    mcbm.PostAlert({7, 8, 9});
    mcbm.PostAlert(longAlert);
    Corvane::BoundedList<Corvane::McAlert> alerts(4);
    // The result counts alerts, not words: 3 + 34 queued words make 2 alerts, each with its own
    // length.
    EXPECT_EQ(manager().ReadAlerts(alerts), 2);
    ASSERT_EQ(alerts.Size(), 2u);
    EXPECT_EQ(alerts[0].SizeInWords(), 3u);
    EXPECT_EQ(std::vector<std::uint32_t>(alerts[0].Words(), alerts[0].Words() + 3),
              (std::vector<std::uint32_t>{7, 8, 9}));
    EXPECT_EQ(alerts[1].SizeInWords(), 34u);
    EXPECT_EQ(alerts[1].Words()[33], 0xA000u + 33);
    EXPECT_EQ(mcbm.QueuedAlertWords(), 0u);

    mcbm.PostExternalInterrupt(0x5);
    mcbm.PostExternalInterrupt(0x6);
    Corvane::BoundedList<Corvane::McExternalInt> external(8);
    EXPECT_EQ(manager().ReadExternalInterrupts(external), 2);
    ASSERT_EQ(external.Size(), 2u);
    EXPECT_EQ(external[1].Word(), 0x6u);
    EXPECT_EQ(external[1].SizeInWords(), 1u);
}

TEST(McAlert, SizeIsCappedAndKeptInWordZero)
{
    Corvane::McAlert alert;
    // A request above the cap is reduced to 34, and the resulting size is also written to word 0.
    // In the drained alert above, word 0 holds the first payload word instead: 7, with a size of
    // 3.
    alert.Resize(40);
    EXPECT_EQ(alert.SizeInWords(), 34u);
    EXPECT_EQ(alert.Words()[0], 34u);
    alert.Resize(4);
    EXPECT_EQ(alert.Words()[0], 4u);
}

TEST_F(McbmTest, ControlAndEnableBits)
{
    // Built before the open: the constructor's write of control bit 1 reached nothing.
    EXPECT_EQ(BoardWord(McbmLayout::Control), 0u);
    EXPECT_EQ(board.Stats().staleAccesses, 0u);
    driver.Open();

    // Kind 0 sets the bit itself, kind 1 the bit 12 places higher and kind 2 both: bit 5 gives
    // 0x20 and 0x20000, together 0x20020. An unknown kind such as 7 acts like kind 0, and bit 12
    // is out of range and sets nothing.
    struct Case
    {
        int bit;
        int kind;
        std::uint32_t word;
    } cases[] = {{3, 0, 0x8}, {3, 1, 0x8000}, {5, 2, 0x20020}, {11, 7, 0x800}, {12, 2, 0}};
    for (const auto& c : cases) {
        // Cleared before each case, because enabling keeps the bits already set and earlier cases
        // would show up in the result.
        board.SetWord(SimulatedBoard::First, McbmLayout::ExternalIntEnable, 0);
        manager().ExternalInterruptEnable(c.bit, c.kind, true);
        EXPECT_EQ(BoardWord(McbmLayout::ExternalIntEnable), c.word) << c.bit << "/" << c.kind;
    }
    manager().ExternalInterruptEnable(5, 2, false);
    EXPECT_EQ(BoardWord(McbmLayout::ExternalIntEnable), 0u);

    manager().EnableInterrupts(true);
    EXPECT_EQ(BoardWord(McbmLayout::InterruptEnable), 0xFu);
    manager().EnableInterrupts(false);
    EXPECT_EQ(BoardWord(McbmLayout::InterruptEnable), 0u);

    manager().SetControlBit8(true);
    // The call returns the state from before it set the bit, so the first gives false and the
    // second true. Bits 8 and 1 together make 0x102.
    EXPECT_FALSE(manager().TestAndSetControlBit1());
    EXPECT_TRUE(manager().TestAndSetControlBit1());
    EXPECT_EQ(BoardWord(McbmLayout::Control), 0x102u);

    manager().Clear();
    EXPECT_EQ(BoardWord(McbmLayout::ClearWord), 0u);

    driver.OutgoingConfig().NotifySize(3, 0x123);
    // A notify size changed after Open() is carried to the board's channel state by this call.
    manager().LoadNotifySizes();
    EXPECT_EQ(mcbm.ChannelState(McbmModel::Outgoing, 3).notifySize, 0x123u);
}

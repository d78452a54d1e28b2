/*
 * Checks two GPS UART parts on one simulated UART block: receiver selection, the enable sequence,
 * ownership, reset settings and status bits. The fakes write callbacks, restarts and destructions
 * into one shared journal, so a single comparison proves both what happened and in which order.
 * ResolveRequirements fetches the receivers from the supplier, so the supplier must be set up
 * before it is called.
 */
#include "timing/k7/K7GpsUart.h"

#include "sim/k7/K7UartModel.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Corvane::HarloGpsUart;
using Corvane::K7SysTripleUart;

using Journal = std::vector<std::string>;

class FakeGps final : public Corvane::IGps
{
public:
    FakeGps(Journal& journal, int index) : IGps(nullptr), m_journal(&journal), m_index(index) {}
    // Destruction is journalled as well, which makes the end of ownership visible.
    ~FakeGps() override { m_journal->push_back("delete gps " + std::to_string(m_index)); }
    void EnableReceiver(bool) override {}
    bool ReceiverEnabled() override { return true; }
    bool Restart() override
    {
        m_journal->push_back("restart " + std::to_string(m_index));
        return true;
    }
    void OnStart() override {}
    void ProcessMessages(std::vector<Corvane::GpsMessage>&) override {}
    void ArmTrigger() override {}
    int ReceiveCount() override { return 0; }
    void TransmitByte(char) override {}
    char ReceiveByte() override { return 0; }
    void SetUartMode(int) override {}
    int UartMode() override { return 0; }
    void CommandUartMode(int) override {}

private:
    Journal* m_journal;
    int m_index;
};

struct Supplier final : Corvane::IRequires_TimeSources
{
    Journal* journal;
    // Read through ReceiverCount, so a test can change it up to the time the part resolves its
    // requirements.
    int count = 2;
    int ReceiverCount() override { return count; }
    std::unique_ptr<Corvane::IGps> CreateReceiver(int index) override
    {
        return std::make_unique<FakeGps>(*journal, index);
    }
};

struct Callback final : Corvane::HarloGPS_Callback
{
    explicit Callback(Journal& j) : journal(&j) {}
    ~Callback() override { journal->push_back("delete callback"); }
    void Call(bool on) override { journal->push_back(on ? "callback true" : "callback false"); }
    Journal* journal;
};

template <class Part> struct GpsRig
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{Part::Layout::Words};
    Sim::K7UartBlockModel& model;
    // Declared before the supplier and the part, and so destroyed after them: the fakes still
    // write to it from their destructors.
    Journal journal;
    Supplier supplier;
    std::unique_ptr<Part> part;

    explicit GpsRig(std::uint32_t uarts)
        : model(window.Attach<Sim::K7UartBlockModel>(uarts, Part::Layout::Words))
    {
        supplier.journal = &journal;
        part =
            std::make_unique<Part>(supplier, std::make_unique<Callback>(journal), window.Space());
    }
};

TEST(HarloGpsUart, ReceiversEnableAndOwnership)
{
    GpsRig<HarloGpsUart> rig(2);
    // Gives UART 1 a setting before Reset, so that the check below can tell a UART left alone from
    // one programmed.
    rig.model.Uart(1).Write(Corvane::K7UartLayout::Control, 49);
    rig.part->ResolveRequirements();
    rig.part->Reset();
    EXPECT_FALSE(rig.part->GpsEnabled());
    EXPECT_EQ(rig.model.Uart(0).BaudIncrement(), 603u);
    EXPECT_EQ(rig.model.Uart(1).BaudIncrement(), 49u) << "UART 1 keeps its setting";

    rig.part->EnableGps(false);
    // Switching off calls the callback once and restarts no receiver.
    EXPECT_EQ(rig.journal, Journal{"callback false"});
    rig.journal.clear();
    // With two receivers the valid indexes are 0 and 1, so 2 is refused and receiver 1 stays
    // selected.
    ASSERT_TRUE(rig.part->SelectReceiver(1));
    EXPECT_FALSE(rig.part->SelectReceiver(2));
    rig.part->EnableGps(true);
    EXPECT_TRUE(rig.part->GpsEnabled());
    // Switching on first signals off, then on, and only then restarts the selected receiver.
    EXPECT_EQ(rig.journal, (Journal{"callback false", "callback true", "restart 1"}));

    rig.journal.clear();
    // Destroys the part while the journal still exists. The callback goes first, then the
    // receivers in index order.
    rig.part.reset();
    EXPECT_EQ(rig.journal, (Journal{"delete callback", "delete gps 0", "delete gps 1"}));
}

TEST(HarloGpsUart, WithoutReceiversThereIsNoGps)
{
    GpsRig<HarloGpsUart> rig(2);
    rig.supplier.count = 0;
    rig.part->ResolveRequirements();
    EXPECT_EQ(rig.part->Gps(), nullptr);
    rig.part->EnableGps(true);
    // The callback sequence is the same without a receiver; only the restart is missing.
    EXPECT_EQ(rig.journal, (Journal{"callback false", "callback true"}));
}

TEST(HarloGpsUart, ResetLinePulseDepthAndStatus)
{
    GpsRig<HarloGpsUart> rig(2);
    using L = Corvane::HarloGpsUartLayout;
    rig.part->PulseResetLine();
    std::vector<bool> line;
    // Picks the reset line out of each status write, giving its levels in order: high, low, high.
    for (auto w : rig.window.Writes(L::Status))
        line.push_back((w >> L::ResetLineBit) & 1u);
    EXPECT_EQ(line, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(rig.clock.SleptNs(), 3'000'000);

    rig.part->PulseControl();
    EXPECT_EQ(rig.window.Writes(L::Pulse), (std::vector<std::uint32_t>{0, 1, 0}));

    TestSupport::TraceCapture capture;
    rig.model.Uart(0).Receive("abc");
    EXPECT_EQ(rig.part->UartFifoDepth(), 3u);
    const auto lines = capture.Bodies();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "depth=3"), 1);

    EXPECT_FALSE(rig.part->StatusFlag1());
    // Sets the bit of flag 1 alone, so flag 2 staying false shows that the two read different
    // bits.
    rig.model.SetWord(L::Status, 1u << L::StatusFlag1Bit);
    EXPECT_TRUE(rig.part->StatusFlag1());
    EXPECT_FALSE(rig.part->StatusFlag2());
}

TEST(K7SysTripleUart, ResetAndGpsEnableBit)
{
    GpsRig<K7SysTripleUart> rig(3);
    using L = Corvane::K7SysTripleUartLayout;
    rig.part->ResolveRequirements();
    rig.part->Reset();
    EXPECT_EQ(rig.model.Word(L::Mode), 0x1Bu);
    EXPECT_EQ(rig.model.Uart(0).BaudIncrement(), 603u);
    EXPECT_EQ(rig.model.Uart(1).BaudIncrement(), 49u);
    EXPECT_EQ(rig.model.Uart(2).BaudIncrement(), 49u);

    rig.part->EnableGps(true);
    EXPECT_TRUE(rig.part->GpsEnabled());
    // Enabling adds bit 7 to the mode set by Reset and keeps the rest: 0x1B | 0x80 = 0x9B.
    EXPECT_EQ(rig.model.Word(L::Mode), 0x9Bu);
    EXPECT_EQ(rig.clock.SleptNs(), 10'000'000);
    EXPECT_EQ(rig.journal, (Journal{"callback false", "callback true", "restart 0"}));
    rig.part->SetResetLine(true);
    // Raising the reset line makes the GPS read as not enabled, without a call to EnableGps.
    EXPECT_FALSE(rig.part->GpsEnabled());
}

} // namespace

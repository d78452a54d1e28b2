// The IEEE-1588 module's serial register link and the part behind it, each operation swept over
// its link reads: no reply, half a reply, half a reply with the rest arriving after the host
// stopped waiting.

#include "sim/harlo/HarloTimeModulesModel.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "timing/harlo/HarloTimeSources.h"
#include "timing/k7/K7GpsUart.h"
#include "timing/k7/K7PeripheralsLayout.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Sim::BusFault;
using TestSupport::ChipWrite;
using TestSupport::SweepCase;
using Model = Sim::HarloTimeModulesModel;

// Control bits the part never sets, so a word built from a mixed or missing reply shows.
constexpr std::uint32_t SeededControl = 0x00AB0010;
constexpr std::uint32_t SeededData = 0x5A5A0F0F;
constexpr std::uint32_t SeededI2c = 0x00000036;

// The modules' block on a test board with the IEEE-1588 module selected, the GPS UART, the link
// and the part over it.
struct LinkRig
{
    struct Supplier final : Corvane::IRequires_TimeSources
    {
        int ReceiverCount() override { return 0; }
        std::unique_ptr<Corvane::IGps> CreateReceiver(int) override { return nullptr; }
    };

    static std::vector<BusFault> ReadFaults()
    {
        return {BusFault::Timeout, BusFault::Short, BusFault::Late};
    }
    static std::vector<BusFault> WriteFaults() { return {}; }

    explicit LinkRig(Model::Lock lock = Model::Lock::Locked)
    {
        window.Board().SetWord(Sim::SimulatedBoard::Second,
                               Corvane::HarloLayout::Windows[0] +
                                   Corvane::HarloLayout::TimingControl,
                               1u << Corvane::HarloPeripheralsLayout::SourceSelectA);
        model.SetIeeeLock(lock);
        model.SetRemoteRegister(Model::ControlAddress, SeededControl);
        model.SetRemoteRegister(0x903, SeededData);
        model.SetRemoteRegister(0x904, SeededI2c);
    }

    Sim::TransferFaults& Faults() { return model.LinkFaults(); }
    std::vector<ChipWrite> ChipWrites() const
    {
        std::vector<ChipWrite> writes;
        for (const auto& r : model.LinkRequests())
            if (!r.read)
                writes.push_back({r.address, r.value});
        return writes;
    }
    std::uint32_t Control() const { return model.RemoteRegister(Model::ControlAddress); }

    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{Corvane::HarloGpsUartLayout::Words};
    Model& model = window.Attach<Model>();
    Supplier supplier;
    Corvane::HarloGpsUart uart{supplier, nullptr, window.Space()};
    Corvane::HarloSerLink link{uart.Uart(0), uart.Uart(1)};
    Corvane::FennikIeee1588 part{link};

    // What the operation gave.
    std::vector<std::pair<bool, std::uint32_t>> values;
    std::optional<std::uint64_t> time;
    std::uint64_t earliest = 0;
    std::uint64_t latest = 0;
    bool result = false;
};

struct RelockingRig : LinkRig
{
    RelockingRig() : LinkRig(Model::Lock::AfterReset) {}
};

bool Enabled(const LinkRig& r)
{
    return Corvane::FennikIeee1588Layout::Enable.Get(r.Control()) != 0;
}

// Reads of registers whose contents the rig seeded, one after the other: a read that failed
// leaves its value, every other read gets its own register's value, never bytes of another reply.
void ReadInTurn(LinkRig& r)
{
    for (const std::uint32_t address : {0x900u, 0x903u, 0x904u, 0x903u}) {
        std::uint32_t value = 0xDEADBEEF;
        const bool ok = r.link.TryRead(int(address), value);
        r.values.push_back({ok, value});
    }
}

void EachReadIsItsOwn(LinkRig& r, bool)
{
    const std::uint32_t expected[] = {SeededControl |
                                          Corvane::FennikIeee1588Layout::PllLocked.Mask(),
                                      SeededData, SeededI2c, SeededData};
    ASSERT_EQ(r.values.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(r.values[i].second, r.values[i].first ? expected[i] : 0xDEADBEEF) << i;
}

const std::vector<std::string> LinkLine{"read of 0x"};
const std::vector<std::string> ControlLine{"control register not read"};

TEST(LinkFaultSweep, EveryLinkAndPartOperation)
{
    const auto enableAgrees = [](LinkRig& r, bool failed) {
        EXPECT_EQ(Enabled(r), r.result);
        EXPECT_EQ(r.result, !failed);
    };
    const std::vector<SweepCase<LinkRig>> cases = {
        {"link reads in turn", nullptr, ReadInTurn, EachReadIsItsOwn, LinkLine},
        {"enable after a read", nullptr,
         [](LinkRig& r) {
             std::uint32_t value = 0;
             (void)r.link.TryRead(Model::ValueHighAddress, value);
             r.result = r.part.SetEnabled(true);
         },
         [](LinkRig& r, bool) {
             EXPECT_EQ(Enabled(r), r.result);
             if (r.result) {
                 EXPECT_EQ(r.Control() & ~Corvane::FennikIeee1588Layout::PllLocked.Mask(),
                           SeededControl | 1u);
             }
         },
         LinkLine},
        {"enable", nullptr, [](LinkRig& r) { r.result = r.part.SetEnabled(true); }, enableAgrees,
         ControlLine},
        {"PLL reset pulse", nullptr, [](LinkRig& r) { r.result = r.part.PulsePllReset(); },
         [](LinkRig& r, bool failed) {
             EXPECT_EQ(r.result, !failed);
             EXPECT_EQ(r.ChipWrites().size(), failed ? 0u : 3u);
         },
         ControlLine},
        {"PLL lock status", nullptr, [](LinkRig& r) { r.result = r.part.IsPllLocked(); },
         [](LinkRig& r, bool failed) { EXPECT_EQ(r.result, !failed); }, ControlLine},
        {"read the time",
         nullptr,
         [](LinkRig& r) {
             r.earliest = r.model.ModuleTimeNs();
             r.time = r.part.ReadValue64();
             r.latest = r.model.ModuleTimeNs();
         },
         [](LinkRig& r, bool failed) {
             ASSERT_EQ(r.time.has_value(), !failed);
             if (r.time) {
                 EXPECT_GE(*r.time, r.earliest);
                 EXPECT_LE(*r.time, r.latest);
             }
         },
         {"time value not read"}},
        {"initialize", nullptr, [](LinkRig& r) { r.part.InitIeee1588(); },
         [](LinkRig& r, bool failed) { EXPECT_EQ(Enabled(r), !failed); }, ControlLine},
    };
    TestSupport::Sweep<LinkRig>("IEEE-1588 link", cases);

    // A PLL that locks only after its reset pulse: four reads, the pulse's three writes between.
    const std::vector<SweepCase<RelockingRig>> relocking = {
        {"initialize with a relock", nullptr, [](RelockingRig& r) { r.part.InitIeee1588(); },
         [](RelockingRig& r, bool failed) { EXPECT_EQ(Enabled(r), !failed); }, ControlLine},
    };
    TestSupport::Sweep<RelockingRig>("IEEE-1588 link, PLL relocking", relocking);
}

// The low word carries into the high word between the two reads: the time read is the module's,
// not a high word over a low word of another moment.
TEST(LinkFaultSweep, TheTimeReadAcrossALowWordCarryIsWhole)
{
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    // The module's time starts at 4 s and moves on 50 us at each look of the module; it is
    // brought to 2 ms before the low word's carry at 2^32 ns.
    std::int64_t now = 0;
    Model::Config config;
    config.nmea.startUtc = 4;
    config.clock = [&now] { return now += 50'000; };
    TestSupport::ModelWindow window{Corvane::HarloGpsUartLayout::Words};
    auto& model = window.Attach<Model>(config);
    now += (std::int64_t(1) << 32) - 4'000'000'000 - 2'000'000;
    window.Board().SetWord(Sim::SimulatedBoard::Second,
                           Corvane::HarloLayout::Windows[0] + Corvane::HarloLayout::TimingControl,
                           1u << Corvane::HarloPeripheralsLayout::SourceSelectA);
    LinkRig::Supplier supplier;
    Corvane::HarloGpsUart uart{supplier, nullptr, window.Space()};
    Corvane::HarloSerLink link{uart.Uart(0), uart.Uart(1)};
    Corvane::FennikIeee1588 part{link};
    bool crossed = false;
    for (int i = 0; i < 20 && !crossed; ++i) {
        const std::uint64_t earliest = model.ModuleTimeNs();
        const auto time = part.ReadValue64();
        const std::uint64_t latest = model.ModuleTimeNs();
        ASSERT_TRUE(time.has_value());
        EXPECT_GE(*time, earliest);
        EXPECT_LE(*time, latest);
        crossed = (earliest >> 32) != (latest >> 32);
    }
    EXPECT_TRUE(crossed) << "a read spanned the carry";
}

} // namespace

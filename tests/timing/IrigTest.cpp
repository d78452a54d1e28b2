/*
 * Runs the IRIG clock against a simulated register block and a manual time source, so that
 * decoding, DDS programming and time-outs are checked without hardware. Each test builds a fresh
 * rig, sets the model's time or fault, calls the clock, and compares what the model received with
 * the captured trace lines. A trace capture has to exist before the call whose lines it is to
 * hold.
 */
#include "timing/k7/Irig.h"

#include "sim/k7/IrigModel.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>

namespace {

using Corvane::IRIG_RealTimeClock;
using L = Corvane::IrigLayout;

struct IrigRig
{
    // Members are built in this order and destroyed in reverse: the time source is in place before
    // the clock under test is made, and the window outlives the model reference and the clock that
    // use it.
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{L::Words};
    Sim::IrigModel& model{window.Attach<Sim::IrigModel>(1)};
    Corvane::IRequires_Nothing nothing;
    IRIG_RealTimeClock rtc{nothing, window.Space()};
};

TEST(IRIG_RealTimeClock, DecodesTheBcdDate)
{
    IrigRig rig;
    rig.model.SetTime(59, 59, 23, 366);
    EXPECT_TRUE(rig.rtc.IsValid());
    const auto t = rig.rtc.Time();
    EXPECT_EQ((std::vector<int>{t.seconds, t.minutes, t.hours, t.day}),
              (std::vector<int>{59, 59, 23, 366}));
    rig.model.SetTime(7, 5, 3, 45, false);
    EXPECT_FALSE(rig.rtc.IsValid());
    EXPECT_EQ(rig.rtc.Time().day, 45);
    // The model was told that the time is not valid, and bit 0 of the raw word is then set: the
    // bit marks an invalid date, not a valid one.
    EXPECT_EQ(rig.rtc.RawDate() & 1u, 1u);

    // Day 45 of 2027 is 14 February.
    const std::time_t when = static_cast<std::time_t>(rig.rtc.ToTime64(127));
    std::tm local{};
    ASSERT_NE(localtime_r(&when, &local), nullptr);
    // tm_year counts from 1900 and tm_mon from 0, so 2027 is 127 and February is 1; day 45 less
    // the 31 of January gives 14. The fields are read back as local time.
    EXPECT_EQ((std::vector<int>{local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour,
                                local.tm_min, local.tm_sec}),
              (std::vector<int>{127, 1, 14, 3, 5, 7}));
}

TEST(IRIG_RealTimeClock, ResetProgramsAndRunsTheDds)
{
    IrigRig rig;
    TestSupport::TraceCapture capture;
    rig.rtc.Reset();
    const auto transfers = rig.model.Transfers();
    // Address and value alternate in one list, so the order of the six transfers is checked
    // together with their contents.
    std::vector<std::uint32_t> flat;
    for (const auto& t : transfers) {
        flat.push_back(t.address);
        flat.push_back(t.value);
    }
    EXPECT_EQ(flat,
              (std::vector<std::uint32_t>{0, 0x200, 1, 0xA4, 2, 0, 3, 0, 4, 0x6666666, 5, 0}));
    EXPECT_EQ(rig.model.DdsResets(), 1u);
    EXPECT_EQ(rig.model.LoadedCount(), 99999u);
    EXPECT_EQ(rig.model.Word(L::FrequencyWord), 0x6666666u);
    EXPECT_TRUE(rig.model.Running());
    EXPECT_EQ(rig.clock.SleptNs(), 63'000'000LL);
    const auto lines = capture.Bodies();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " IRIG Spi(0x1, 0xa4) = [0xa4]"), 1);
    rig.model.SetDdsFlag(true);
    EXPECT_TRUE(rig.rtc.DdsFlag());
}

// A load into an engine that stays busy would be dropped: nothing is sent, and that is said.
TEST(IRIG_RealTimeClock, SpiEngineThatNeverIdlesSendsNothing)
{
    IrigRig rig;
    TestSupport::TraceCapture capture;
    rig.model.SetNeverIdle(true);
    // Drops the accesses logged so far, so that the empty write list below speaks for DdsWrite
    // alone.
    rig.window.ClearAccesses();
    rig.rtc.DdsWrite(2, 0x55);
    EXPECT_EQ(capture.Bodies(), (std::vector<std::string>{" IRIG Spi Ready Failure (>5us)"}));
    EXPECT_EQ(rig.clock.WaitedNs(), 1'000'000);
    EXPECT_TRUE(rig.window.Writes(L::DdsSpi).empty());
    EXPECT_TRUE(rig.model.Transfers().empty());
}

// Initialize with each DDS register write lost in turn: the DDS runs only when all were taken.
TEST(IRIG_RealTimeClock, EveryDdsWriteLostInTurn)
{
    struct SweepRig : IrigRig
    {
        static std::vector<Sim::BusFault> ReadFaults() { return {}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
        Sim::TransferFaults& Faults() { return model.Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            std::vector<TestSupport::ChipWrite> out;
            for (const auto& t : model.Transfers())
                out.push_back({t.address, t.value});
            // The loaded count is listed as a write to 0x100, an address no DDS register has, so
            // it cannot be confused with a transfer.
            if (model.LoadedCount() != 0)
                out.push_back({0x100, model.LoadedCount()});
            return out;
        }
    };
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"initialize",
         nullptr,
         [](SweepRig& r) { r.rtc.Initialize(); },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.model.Running(), !failed);
             EXPECT_EQ(r.model.Transfers().size() == 6u, !failed);
         },
         {"IRIG Spi Ready Failure"}},
    };
    TestSupport::Sweep<SweepRig>("IRIG DDS", cases);
}

TEST(IRIG_RealTimeClock, DdsAddressBeyondItsRegistersIsRefused)
{
    struct Case
    {
        std::uint32_t address;
        bool sent;
    };
    // 7 is the last address accepted and 8 the first refused. 0x80000001 would land on register 1
    // if only its low bits were used.
    for (const Case c : {Case{7, true}, Case{8, false}, Case{9, false}, Case{0x80000001, false}}) {
        IrigRig rig;
        TestSupport::TraceCapture capture;
        rig.window.ClearAccesses();
        rig.rtc.DdsWrite(c.address, 0x55);
        const auto transfers = rig.model.Transfers();
        EXPECT_EQ(transfers.size(), c.sent ? 1u : 0u) << c.address;
        if (c.sent) {
            EXPECT_EQ(transfers[0].address, c.address);
            continue;
        }
        // The refusal comes before any register access, even a poll for readiness.
        EXPECT_TRUE(rig.window.Accesses().empty()) << c.address;
        std::ostringstream line;
        line << " IRIG Spi address 0x" << std::hex << c.address
             << " beyond the DDS registers refused";
        EXPECT_EQ(capture.Bodies(), std::vector<std::string>{line.str()});
    }
}

} // namespace

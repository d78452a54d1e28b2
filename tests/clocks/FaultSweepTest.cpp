// The sweep harness's own rules, judged on a toy driver whose flaws are known: a sound driver
// passes every sweep, and each flaw fails the rule that is there to catch it.
#include "tests/common/FaultSweep.h"

#include "support/TraceLog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using TestSupport::ChipWrite;
using TestSupport::SweepCase;

// A chip of plain registers behind a bus that fails the transfer a sweep chooses. The chip is
// seeded with a value no failed read shows.
struct ToyRig
{
    Sim::TransferFaults faults;
    std::vector<ChipWrite> taken;
    std::map<std::uint64_t, std::uint64_t> registers{{0, 0x51}, {1, 0x11}};
    bool programmed = false;

    Sim::TransferFaults& Faults() { return faults; }
    std::vector<ChipWrite> ChipWrites() const { return taken; }
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::NoAck}; }

    bool Write(std::uint64_t target, std::uint64_t value)
    {
        if (faults.NextWrite() != Sim::BusFault::None)
            return false;
        taken.push_back({target, value});
        registers[target] = value;
        return true;
    }
    std::optional<std::uint64_t> Read(std::uint64_t target)
    {
        if (faults.NextRead() != Sim::BusFault::None)
            return std::nullopt;
        return registers[target];
    }
};

// How the toy driver deviates from a sound one.
enum class Flaw {
    None,
    WritesOnAfterAFailedWrite,
    WritesAFailedReadsValue,
    StartsAnewAfterAFailedWrite, // programs the whole sequence again from its first write
    ReleasesAResetAfterAFailure, // a write the fault-free run never makes
    RestoresAfterAFailedWrite,   // puts register 1 back to the value it held
    WritesOutOfOrderAfterAFailedRead,
    SaysItsFailureTwice,
    SaysNothing,
    SaysAFailureWhenSound,
};

const char* const kFailed = "toy: transfer failed";

// The operation: write 1, read the identity, write 2 from it, write 3 and 4. A sound driver
// ends at a write not taken, leaves out what it computes from a failed read, and says the
// failure once.
void Program(ToyRig& rig, Flaw flaw)
{
    const Corvane::TraceLog log(true, 5);
    bool failed = false;
    const auto fail = [&] {
        if (!failed && flaw != Flaw::SaysNothing)
            log.Log(kFailed);
        if (!failed && flaw == Flaw::SaysItsFailureTwice)
            log.Log(kFailed);
        failed = true;
    };
    // Whether the sequence goes on after a write.
    const auto write = [&](std::uint64_t target, std::uint64_t value) {
        if (rig.Write(target, value))
            return true;
        fail();
        switch (flaw) {
        case Flaw::WritesOnAfterAFailedWrite:
            return true;
        case Flaw::StartsAnewAfterAFailedWrite:
            rig.Write(1, 0x10);
            rig.Write(2, 0x52);
            rig.Write(3, 0x30);
            rig.Write(4, 0x40);
            return false;
        case Flaw::ReleasesAResetAfterAFailure:
            rig.Write(9, 0);
            return false;
        case Flaw::RestoresAfterAFailedWrite:
            rig.Write(1, 0x11);
            return false;
        default:
            return false;
        }
    };
    if (!write(1, 0x10))
        return;
    const std::optional<std::uint64_t> id = rig.Read(0);
    if (!id) {
        fail();
        if (flaw == Flaw::ReleasesAResetAfterAFailure)
            rig.Write(9, 0);
    }
    if (id || flaw == Flaw::WritesAFailedReadsValue) {
        if (!write(2, id.value_or(0) + 1))
            return;
    }
    if (!id && flaw == Flaw::WritesOutOfOrderAfterAFailedRead) {
        if (!write(4, 0x40) || !write(3, 0x30))
            return;
    } else if (!write(3, 0x30) || !write(4, 0x40)) {
        return;
    }
    if (!failed && flaw == Flaw::SaysAFailureWhenSound)
        log.Log(kFailed);
    rig.programmed = !failed;
}

// What a sweep over the toy driver reported: its failures' texts.
std::vector<std::string> SweepFailures(const SweepCase<ToyRig>& c)
{
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        TestSupport::Sweep<ToyRig>("toy", {c});
    }
    std::vector<std::string> failures;
    for (int i = 0; i < results.size(); ++i)
        failures.push_back(results.GetTestPartResult(i).message());
    return failures;
}

TEST(FaultSweep, EachFlawFailsTheRuleThatCatchesItAndASoundDriverPasses)
{
    const auto targets = [](std::uint64_t target) {
        return [target](const ChipWrite& w) { return w.target == target; };
    };
    struct Case
    {
        const char* name;
        Flaw flaw;
        // What the case allows anyway.
        std::function<bool(const ChipWrite&)> alsoWritten = nullptr;
        bool restores = false;
        std::function<bool(const ChipWrite&)> startsAnew = nullptr;
        // The text every failure holds; null: the sweep passes.
        const char* broken = nullptr;
    };
    const char* const order = "out of the fault-free run's order";
    const Case cases[] = {
        {"sound", Flaw::None},
        {"writes on after a failed write", Flaw::WritesOnAfterAFailedWrite, nullptr, false, nullptr,
         order},
        {"writes a failed read's value", Flaw::WritesAFailedReadsValue, nullptr, false, nullptr,
         order},
        {"writes out of order after a failed read", Flaw::WritesOutOfOrderAfterAFailedRead, nullptr,
         false, nullptr, order},
        {"starts anew where the case names that recovery", Flaw::StartsAnewAfterAFailedWrite,
         nullptr, false, targets(1)},
        {"starts anew where the case names none", Flaw::StartsAnewAfterAFailedWrite, nullptr, false,
         nullptr, order},
        {"starts anew at another write than the case names", Flaw::StartsAnewAfterAFailedWrite,
         nullptr, false, targets(3), order},
        {"releases a reset the case allows", Flaw::ReleasesAResetAfterAFailure, targets(9)},
        {"releases a reset the case does not allow", Flaw::ReleasesAResetAfterAFailure, nullptr,
         false, nullptr, order},
        {"restores a held value the case allows", Flaw::RestoresAfterAFailedWrite, nullptr, true},
        {"restores a held value the case does not allow", Flaw::RestoresAfterAFailedWrite, nullptr,
         false, nullptr, order},
        {"says its failure twice", Flaw::SaysItsFailureTwice, nullptr, false, nullptr,
         "the failure is said once"},
        {"says nothing of its failure", Flaw::SaysNothing, nullptr, false, nullptr,
         "the failure is said once"},
        {"says a failure when sound", Flaw::SaysAFailureWhenSound, nullptr, false, nullptr,
         "reports no failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepCase<ToyRig> sweep;
        sweep.name = c.name;
        sweep.act = [flaw = c.flaw](ToyRig& rig) { Program(rig, flaw); };
        sweep.agrees = [](ToyRig& rig, bool failed) { EXPECT_NE(rig.programmed, failed); };
        sweep.says = {kFailed};
        sweep.alsoWritten = c.alsoWritten;
        if (c.restores)
            sweep.restores = [](ToyRig& rig) -> std::function<bool(const ChipWrite&)> {
                const std::uint64_t held = rig.registers[1];
                return [held](const ChipWrite& w) { return w.target == 1 && w.value == held; };
            };
        sweep.startsAnew = c.startsAnew;
        const std::vector<std::string> failures = SweepFailures(sweep);
        if (!c.broken) {
            EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
            continue;
        }
        EXPECT_FALSE(failures.empty());
        for (const std::string& failure : failures)
            EXPECT_NE(failure.find(c.broken), std::string::npos) << failure;
    }
}

// A break names the write that left the order and what the fault-free run wrote there.
TEST(FaultSweep, ABreakNamesTheWriteThatLeftTheOrder)
{
    const std::vector<ChipWrite> good{{1, 0x10}, {2, 0x52}, {3, 0x30}};
    EXPECT_EQ(
        TestSupport::OrderBreak(good, {{1, 0x10}, {3, 0x30}}, false, nullptr, nullptr, nullptr),
        "write 2 of 2 is 0x30 to 0x3, where the fault-free run wrote 0x52 to 0x2 (its write "
        "2)");
    EXPECT_EQ(TestSupport::OrderBreak(good, {{1, 0x10}, {2, 0x1}}, true, nullptr, nullptr, nullptr),
              "write 2 of 2 is 0x1 to 0x2, which the fault-free run did not write after its write "
              "1 of 3");
    EXPECT_EQ(TestSupport::OrderBreak(good, {{1, 0x10}, {2, 0x52}, {3, 0x30}, {3, 0x30}}, false,
                                      nullptr, nullptr, nullptr),
              "write 4 of 4 is 0x30 to 0x3, where the fault-free run wrote nothing more (it made "
              "3)");
}

} // namespace

#pragma once

#include "sim/buses/I2CSlaves.h"
#include "sim/buses/TransferFaults.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace TestSupport {

// A write that reached a chip model: the register (or remote address) and the value.
struct ChipWrite
{
    std::uint64_t target;
    std::uint64_t value;
    auto operator<=>(const ChipWrite&) const = default;
};

// A serial chip model's record of writes (each with an `address` and its `data`) as chip writes.
template <class Records> std::vector<ChipWrite> AddressedWrites(const Records& records)
{
    std::vector<ChipWrite> out;
    for (const auto& r : records)
        out.push_back({r.address, r.data});
    return out;
}

// Adds the stores an I2C register slave recorded to `out`, register r as `offset` + r (an offset
// keeps the chips of one rig apart).
inline void AddStores(std::vector<ChipWrite>& out, const Sim::I2CRegisterSlave& chip,
                      std::uint64_t offset = 0)
{
    for (const auto& s : chip.Stores())
        out.push_back({offset + s.index, s.value});
}

// One driver operation swept over every bus read (and write) it makes.
template <class Rig> struct SweepCase
{
    std::string name;
    // Runs on a healthy bus before the operation; its transfers are not swept.
    std::function<void(Rig&)> before;
    std::function<void(Rig&)> act;
    // After each run, fault-free (`failed` false) or not: the driver's state, flags and result
    // agree with what the chip model holds.
    std::function<void(Rig&, bool failed)> agrees;
    // The operation's own failure lines: a failed run says exactly one of them, once; the
    // fault-free run none. Empty: the operation reports by its result alone (`agrees`).
    std::vector<std::string> says;
    // Writes a failed run may make that the fault-free run does not (a reset released).
    std::function<bool(const ChipWrite&)> alsoWritten = nullptr;
    // The write positions (1-based) to fail, of the n the fault-free run made; empty: all. An
    // operation that repeats one transfer pattern thousands of times (a whole EEPROM image)
    // names its first, its second and its last repetitions.
    std::function<std::vector<std::size_t>(std::size_t n)> writePositions = nullptr;
    // Writes that put back what the chip held when the operation began (a change undone after a
    // write not taken): given the rig after `before`, the writes of that kind it may make.
    std::function<std::function<bool(const ChipWrite&)>(Rig&)> restores = nullptr;
    // The first write of a whole sequence the driver starts anew after a failure, where its code
    // documents that recovery (a chip reset and programmed whole by its next call, a transfer
    // redone): at such a write a failed run may go on as the fault-free run did after any
    // identical write. Null: a failed run stops where its failure was.
    std::function<bool(const ChipWrite&)> startsAnew = nullptr;
};

// Write positions for an operation that repeats one transfer pattern hundreds of times: the
// first `head`, the last `tail`, and every `stride`-th between (a stride prime to the pattern's
// length meets each of its transfers in turn).
inline std::function<std::vector<std::size_t>(std::size_t)>
SampledPositions(std::size_t head, std::size_t stride, std::size_t tail)
{
    return [=](std::size_t n) {
        std::vector<std::size_t> positions;
        for (std::size_t k = 1; k <= n; ++k)
            if (k <= head || k + tail > n || (stride != 0 && k % stride == 0))
                positions.push_back(k);
        return positions;
    };
}

// Writes that put one of the registers [first, first + count) of `chip` back to the value it
// holds now; a rig's chip writes name register r as `offset` + r.
template <class Chip>
std::function<bool(const ChipWrite&)> RegistersHeld(const Chip& chip, std::uint64_t offset,
                                                    std::size_t first, std::size_t count)
{
    std::vector<std::uint64_t> held;
    for (std::size_t i = 0; i < count; ++i)
        held.push_back(chip.Register(first + i));
    return [=](const ChipWrite& w) {
        return w.target >= offset + first && w.target < offset + first + count &&
               w.value == held[w.target - offset - first];
    };
}

// What sweeps ran, for the summary line each prints.
struct SweepTally
{
    std::size_t operations = 0;
    std::size_t readPositions = 0;
    std::size_t writePositions = 0;
    std::size_t faultyRuns = 0;
};

// Where a failed run's chip writes leave the fault-free run's order: "" when, the writes the
// case allows anyway (`alsoWritten`, `restored`: beside the fault-free run's writes or in place
// of one) taken out, they are a prefix of `good` (after a
// failed write: a write not taken never reaches the chip model, so a driver that stops at its
// failure shows the writes before it), or with `skips` a subsequence of `good` (after a failed
// read: what was computed from it is left out, nothing else changes). At a `startsAnew` write
// the run may instead go on as the fault-free run did after any identical write of its own.
inline std::string OrderBreak(const std::vector<ChipWrite>& good,
                              const std::vector<ChipWrite>& seen, bool skips,
                              const std::function<bool(const ChipWrite&)>& alsoWritten,
                              const std::function<bool(const ChipWrite&)>& restored,
                              const std::function<bool(const ChipWrite&)>& startsAnew)
{
    const auto text = [](const ChipWrite& w) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "0x%llx to 0x%llx",
                      static_cast<unsigned long long>(w.value),
                      static_cast<unsigned long long>(w.target));
        return std::string(buffer);
    };
    // The furthest a reading got, for the message, and the (seen, good) pairs known to fail.
    std::size_t furthest = 0;
    std::size_t expected = 0;
    std::set<std::pair<std::size_t, std::size_t>> failed;
    // Whether seen[i...] goes on from good[next]; it branches only at the writes the case allows.
    std::function<bool(std::size_t, std::size_t)> follows = [&](std::size_t i, std::size_t next) {
        for (;; ++i, ++next) {
            if (i == seen.size())
                return true;
            const ChipWrite& w = seen[i];
            const bool allowed = (alsoWritten && alsoWritten(w)) || (restored && restored(w));
            const bool anew = startsAnew && startsAnew(w);
            if (allowed || anew)
                break;
            const std::size_t at = next;
            if (skips && next < good.size() && !(w == good[next]))
                next = std::size_t(std::find(good.begin() + std::ptrdiff_t(next), good.end(), w) -
                                   good.begin());
            if (next >= good.size() || !(w == good[next])) {
                if (i >= furthest) {
                    furthest = i;
                    expected = at;
                }
                return false;
            }
        }
        if (failed.count({i, next}))
            return false;
        const ChipWrite& w = seen[i];
        for (std::size_t k = next; k < good.size() && (k == next || skips); ++k)
            if (good[k] == w && follows(i + 1, k + 1))
                return true;
        // A write the case allows is made beside the fault-free run's or in place of its next.
        if ((alsoWritten && alsoWritten(w)) || (restored && restored(w)))
            for (std::size_t k = next; k <= std::min(next + 1, good.size()); ++k)
                if (follows(i + 1, k))
                    return true;
        if (startsAnew && startsAnew(w))
            for (std::size_t k = 0; k < good.size(); ++k)
                if (k != next && good[k] == w && follows(i + 1, k + 1))
                    return true;
        if (i >= furthest) {
            furthest = i;
            expected = next;
        }
        failed.insert({i, next});
        return false;
    };
    if (follows(0, 0))
        return "";
    const std::string where = "write " + std::to_string(furthest + 1) + " of " +
                              std::to_string(seen.size()) + " is " + text(seen[furthest]);
    if (skips)
        return where + ", which the fault-free run did not write after its write " +
               std::to_string(expected) + " of " + std::to_string(good.size());
    return where + ", where the fault-free run wrote " +
           (expected < good.size()
                ? text(good[expected]) + " (its write " + std::to_string(expected + 1) + ")"
                : "nothing more (it made " + std::to_string(good.size()) + ")");
}

// Runs each case once fault-free to count its bus reads n (and writes m), then n times per read
// fault kind on a fresh rig with the k-th read failing (and m times per write fault kind), and
// checks after each failed run:
// - the chip saw the fault-free run's writes in its order: after a failed write only those up
//   to it, after a failed read all but what depended on it (`OrderBreak`). So no write carries
//   a value from the failed read (the rigs seed their chips with values no failed read shows,
//   so a value computed from 0, a released line or a mixed reply differs from every good one),
//   and no sequence goes on past a write the chip did not take;
// - the driver's state agrees with the chip (the case's `agrees`);
// - the failure is said once (`says`).
// The rig is default-constructed and offers `Sim::TransferFaults& Faults()`, the cumulative
// `std::vector<ChipWrite> ChipWrites()`, and static `ReadFaults()` and `WriteFaults()` lists
// of the fault kinds its bus shows.
template <class Rig>
SweepTally Sweep(const std::string& driver, const std::vector<SweepCase<Rig>>& cases)
{
    SweepTally tally;
    const auto said = [](const TraceCapture& capture, const std::vector<std::string>& markers) {
        std::size_t n = 0;
        for (const auto& line : capture.Bodies())
            n += std::any_of(markers.begin(), markers.end(), [&](const std::string& m) {
                return line.find(m) != std::string::npos;
            });
        return n;
    };
    const auto tail = [](Rig& rig, std::size_t from) {
        const auto all = rig.ChipWrites();
        return std::vector<ChipWrite>(all.begin() + std::ptrdiff_t(std::min(from, all.size())),
                                      all.end());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(driver + ": " + c.name);
        std::size_t reads = 0;
        std::size_t writes = 0;
        std::vector<ChipWrite> good;
        {
            Rig rig;
            if (c.before)
                c.before(rig);
            const std::size_t from = rig.ChipWrites().size();
            const std::size_t reads0 = rig.Faults().Reads();
            const std::size_t writes0 = rig.Faults().Writes();
            // A serial engine drops a word fed while it is busy: a driver never feeds one.
            rig.Faults().DropWhileBusy(true);
            TraceCapture capture;
            c.act(rig);
            EXPECT_EQ(rig.Faults().Dropped(), 0u) << "a word was fed to a busy engine";
            reads = rig.Faults().Reads() - reads0;
            writes = rig.Faults().Writes() - writes0;
            good = tail(rig, from);
            c.agrees(rig, false);
            if (!c.says.empty()) {
                EXPECT_EQ(said(capture, c.says), 0u) << "a fault-free run reports no failure";
            }
        }
        EXPECT_GT(reads + writes, 0u) << "the operation uses the bus";
        ++tally.operations;
        tally.readPositions += reads;
        struct Plan
        {
            bool read;
            std::size_t nth;
            Sim::BusFault fault;
        };
        std::vector<Plan> plans;
        for (std::size_t k = 1; k <= reads; ++k)
            for (const auto fault : Rig::ReadFaults())
                plans.push_back({true, k, fault});
        if (!Rig::WriteFaults().empty()) {
            std::vector<std::size_t> positions;
            if (c.writePositions)
                positions = c.writePositions(writes);
            else
                for (std::size_t k = 1; k <= writes; ++k)
                    positions.push_back(k);
            tally.writePositions += positions.size();
            for (const std::size_t k : positions)
                for (const auto fault : Rig::WriteFaults())
                    plans.push_back({false, k, fault});
        }
        for (const Plan& p : plans) {
            SCOPED_TRACE(std::string(p.read ? "read " : "write ") + std::to_string(p.nth) + " of " +
                         std::to_string(p.read ? reads : writes) + ": " +
                         Sim::BusFaultName(p.fault));
            Rig rig;
            if (c.before)
                c.before(rig);
            rig.Faults().DropWhileBusy(true);
            const std::size_t from = rig.ChipWrites().size();
            const auto restored = c.restores ? c.restores(rig) : nullptr;
            if (p.read)
                rig.Faults().FailRead(p.nth, p.fault);
            else
                rig.Faults().FailWrite(p.nth, p.fault);
            TraceCapture capture;
            c.act(rig);
            EXPECT_EQ(rig.Faults().Dropped(), 0u) << "a word was fed to a busy engine";
            ++tally.faultyRuns;
            EXPECT_TRUE(rig.Faults().Fired()) << "the chosen transfer came";
            const std::string broken =
                OrderBreak(good, tail(rig, from), p.read, c.alsoWritten, restored, c.startsAnew);
            EXPECT_TRUE(broken.empty()) << "out of the fault-free run's order: " << broken;
            c.agrees(rig, true);
            if (!c.says.empty()) {
                EXPECT_EQ(said(capture, c.says), 1u) << "the failure is said once";
            }
        }
    }
    std::printf("[ sweep    ] %s: %zu operations, %zu read and %zu write positions, %zu runs\n",
                driver.c_str(), tally.operations, tally.readPositions, tally.writePositions,
                tally.faultyRuns);
    return tally;
}

} // namespace TestSupport

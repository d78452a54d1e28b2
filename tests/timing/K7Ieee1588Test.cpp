/*
 * Checks the IEEE-1588 part on a simulated block holding a PLL, a counter, a UART and an EEPROM.
 * The PLL behaviour is chosen when the rig is built, and the tests compare trace lines, resets and
 * returned values. EEPROM reads return an optional, so a failed transfer stays distinct from a
 * byte of 0. After an EEPROM write the tests advance the clock before reading, because the device
 * does not answer while it stores.
 */
#include "timing/k7/K7Ieee1588.h"

#include "sim/k7/K7Ieee1588Model.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using Corvane::K7Ieee1588;
using L = Corvane::K7Ieee1588Layout;
using Pll = Sim::K7Ieee1588Model::Pll;

struct Rig
{
    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{L::Words};
    Sim::K7Ieee1588Model& model;
    Corvane::IRequires_Nothing nothing;
    K7Ieee1588 part{nothing, window.Space()};

    // The window is built before this attaches the model, and the part only after it, so the part
    // finds the model already behind its registers.
    explicit Rig(Pll pll) : model(window.Attach<Sim::K7Ieee1588Model>(pll)) {}
};

TEST(K7Ieee1588, InitChecksThePllLock)
{
    struct Case
    {
        Pll pll;
        bool disabled;
        std::vector<std::string> lines;
        std::uint32_t resets;
        bool enabled;
    };
    // A lock found at once needs no reset; otherwise one reset is tried and the lock checked
    // again. The disabled case traces the same lines as a PLL that does not lock, but its reset
    // does not reach the model, hence the count of 0.
    const Case cases[] = {
        {Pll::Locked, false, {"K7Ieee1588::InitIeee1588()", "IEEE Enabled..."}, 0, true},
        {Pll::LocksAfterReset,
         false,
         {"K7Ieee1588::InitIeee1588()", "...PLL not locked, reset", "IEEE Enabled..."},
         1,
         true},
        {Pll::NeverLocks,
         false,
         {"K7Ieee1588::InitIeee1588()", "...PLL not locked, reset", "ERROR: PLL still not locked"},
         1,
         false},
        {Pll::Locked,
         true,
         {"K7Ieee1588::InitIeee1588()", "...PLL not locked, reset", "ERROR: PLL still not locked"},
         0,
         false},
    };
    for (const auto& c : cases) {
        Rig rig(c.pll);
        rig.part.SetEnabled(!c.disabled);
        TestSupport::TraceCapture capture;
        // Drops accesses from construction, so the check for the disabled part covers InitIeee1588
        // alone.
        rig.window.ClearAccesses();
        rig.part.InitIeee1588();
        EXPECT_EQ(capture.Bodies(), c.lines);
        EXPECT_EQ(rig.model.PllResets(), c.resets);
        EXPECT_EQ(rig.model.Enabled(), c.enabled);
        if (c.disabled) {
            EXPECT_TRUE(rig.window.Accesses().empty());
        }
    }
}

TEST(K7Ieee1588, CounterRegistersAndEeprom)
{
    Rig rig(Pll::Locked);
    // The two 32-bit halves differ, so swapping them or reading one twice would give another
    // value.
    rig.model.SetTime(0x123456789ABCDEF0ull);
    EXPECT_EQ(rig.part.ReadCounter64(), 0x123456789ABCDEF0ull);
    rig.part.WriteRegister(8, 0x55);
    EXPECT_EQ(rig.part.ReadRegister(8), 0x55u);
    rig.part.WriteRegister(12, 1u << L::ControlBit13);
    EXPECT_TRUE(rig.part.ControlBit13());
    EXPECT_EQ(rig.part.ReadRegister(0), rig.part.ReadRegister(12));

    rig.part.WriteEeprom(0x21, 0xA7);
    // Moves time past the EEPROM's internal write cycle, during which it acknowledges nothing.
    rig.clock.Advance(10'000'000);
    EXPECT_EQ(rig.part.ReadEeprom(0x21), std::optional<std::uint8_t>(0xA7));
    EXPECT_EQ(rig.model.Eeprom().Contents()[0x21], 0xA7);
    // The shift binds tighter than the mask, so this tests one bit: the bus must be released after
    // the transfers.
    EXPECT_FALSE(rig.window.Space().Read(L::I2C) >> L::BusEnable & 1u);

    rig.part.Reset();
    EXPECT_EQ(rig.model.Uart().BaudIncrement(), 603u);
    rig.part.SetEnabled(false);
    // A disabled part gives 0 for the counter but no value for the EEPROM, so only the latter can
    // be told from real data.
    EXPECT_EQ(rig.part.ReadCounter64(), 0u);
    EXPECT_EQ(rig.part.ReadEeprom(0x21), std::nullopt);
}

// A byte the EEPROM does not answer for is no byte: never 0 given as its value.
TEST(K7Ieee1588, AnEepromByteNotAnsweredIsNoByte)
{
    Rig rig(Pll::Locked);
    rig.part.WriteEeprom(0x21, 0xA7);
    rig.clock.Advance(10'000'000);
    TestSupport::TraceCapture capture;
    rig.model.Eeprom().SetStuckBusy(true);
    EXPECT_EQ(rig.part.ReadEeprom(0x21), std::nullopt);
    const auto lines = capture.Bodies();
    // Searches within each line, so text around the message does not matter, and expects the
    // failure to be reported once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("K7Ieee1588: EEPROM byte 0x21 not read") !=
                                       std::string::npos;
                            }),
              1);
    // The same byte reads correctly once the device answers again, so the failed read has left
    // nothing blocked.
    rig.model.Eeprom().SetStuckBusy(false);
    EXPECT_EQ(rig.part.ReadEeprom(0x21), std::optional<std::uint8_t>(0xA7));
}

// A byte read with each of its transfers failing in turn: a value given is the EEPROM's.
TEST(K7Ieee1588, EveryEepromTransferFailingInTurn)
{
    struct SweepRig : Rig
    {
        // Both directions are swept, since reading an EEPROM byte first writes its address.
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::NoAck}; }
        SweepRig() : Rig(Pll::Locked) {}
        Sim::TransferFaults& Faults() { return model.EepromFaults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites()
        {
            std::vector<TestSupport::ChipWrite> out;
            const auto contents = model.Eeprom().Contents();
            for (std::size_t i = 0; i < contents.size(); ++i)
                if (contents[i] != 0xFF)
                    out.push_back({i, contents[i]});
            return out;
        }
        std::optional<std::uint8_t> value;
    };
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"read an EEPROM byte",
         [](SweepRig& r) {
             r.part.WriteEeprom(0x21, 0xA7);
             r.clock.Advance(10'000'000);
         },
         [](SweepRig& r) { r.value = r.part.ReadEeprom(0x21); },
         [](SweepRig& r, bool failed) {
             // A failure must yield no value at all; a wrong byte would fail the comparison just
             // as a missing error would.
             EXPECT_EQ(r.value, failed ? std::nullopt : std::optional<std::uint8_t>(0xA7));
         },
         {"K7Ieee1588: EEPROM byte 0x21 not read"}},
    };
    TestSupport::Sweep<SweepRig>("K7 IEEE-1588 EEPROM", cases);
}

} // namespace

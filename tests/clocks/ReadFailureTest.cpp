// Register reads that get no data: a slave that refuses the read phase or does not answer at
// all, an I2C core whose transfer never ends or whose byte nobody drives, a serial engine that
// never becomes ready or never shows valid data. Nothing computed from such a read may reach
// the chip, the driver says that the read failed, and what it reports is what the chip holds.

#include "clocks/I2CMasterCore.h"
#include "clocks/Si5338.h"
#include "clocks/Si570.h"
#include "clocks/cdce/Cdce72010.h"
#include "clocks/lmk/Lmk04800.h"
#include "clocks/lmk04820/Lmk04820.h"
#include "sim/buses/I2CMasterCoreModel.h"
#include "sim/chips/Cdce72010Model.h"
#include "sim/chips/Lmk04800Model.h"
#include "sim/chips/Lmk04820Model.h"
#include "sim/chips/Si5338Model.h"
#include "sim/chips/Si570Model.h"
#include "tests/clocks/Ad9516Bench.h"
#include "tests/clocks/I2CRig.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModuleLmk04800.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Sim::BusFault;
using TestSupport::ChipWrite;
using TestSupport::SweepCase;

constexpr double MHz = 1e6;

bool Said(const TestSupport::TraceCapture& capture, const std::string& text)
{
    const auto lines = capture.Bodies();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

template <class Chip> std::vector<std::uint32_t> Registers(const Chip& chip, unsigned count)
{
    std::vector<std::uint32_t> out;
    for (unsigned r = 0; r < count; ++r)
        out.push_back(chip.Register(r));
    return out;
}

// --- bit-banged I2C ---

// The board's Si5338 at 0xE0 and an Si570 at 0xAA on one bit-banged bus; output 2's multisynth
// (registers 75-84) holds values the board's plan leaves alone.
struct BitBangedBus
{
    BitBangedBus()
    {
        rig.bus.Attach(0x55, si570);
        si570Device.SetFinalNack(true);
        for (unsigned r = 75; r <= 84; ++r)
            si5338.SetRegister(r, static_cast<std::uint8_t>(0xA0 + r - 75));
    }

    Sim::Si5338Model si5338;
    Sim::Si570Model si570;
    TestSupport::I2CChipRig rig{si5338, 0xE0};
    Corvane::I2CDevice si570Device{&rig.pins, 0xAA};
    Corvane::Tarvo_Sorva_SioPll pll{nullptr, &rig.device};
    Corvane::Si570 vcxo{&si570Device, 0, 100};
};

enum class SlaveFault { ReadRefused, Absent };

void Apply(Sim::I2CRegisterSlave& slave, SlaveFault fault)
{
    if (fault == SlaveFault::ReadRefused)
        slave.SetReadRefused(true);
    else
        slave.SetAbsent(true);
}

TEST(BitBangedI2CReadFailure, NothingComputedFromAnUnreadRegisterIsWritten)
{
    using Rig = BitBangedBus;
    struct Case
    {
        const char* name;
        SlaveFault fault;
        bool onSi570;                     // else the Si5338 fails
        std::function<void(Rig&)> before; // on a healthy bus
        std::function<void(Rig&)> act;
        const char* line;
        bool writesNothing;
        std::function<void(Rig&)> check;
    };
    const auto nothing = [](Rig&) {};
    const auto si5338Unprogrammed = [](Rig& r) {
        for (unsigned reg = 75; reg <= 84; ++reg)
            EXPECT_EQ(r.si5338.Register(reg), 0xA0 + reg - 75) << "output 2's multisynth " << reg;
        EXPECT_FALSE(r.pll.ImageLoaded());
        for (unsigned o = 0; o < Corvane::Si5338::Outputs; ++o)
            EXPECT_EQ(r.pll.ActualFrequency(o), 0.0) << "output " << o;
        EXPECT_FALSE(r.pll.IsPllLocked());
    };
    const auto si570Unchanged = [](Rig& r) {
        EXPECT_NEAR(r.si570.OutputFrequency() / (100 * MHz), 1.0, 1e-9);
        EXPECT_EQ(r.si570.NewFrequencyStrobes(), 0);
        EXPECT_EQ(r.vcxo.CurrentFrequency(), 100 * MHz);
        EXPECT_EQ(r.vcxo.Frequency(), 100 * MHz) << "the driver reports what the chip runs at";
    };
    const Case cases[] = {
        {"Si5338 Initialize, read phase refused", SlaveFault::ReadRefused, false, nothing,
         [](Rig& r) { r.pll.Initialize(); }, "Si5338: register 0 not read, nothing written", true,
         si5338Unprogrammed},
        {"Si5338 Initialize, chip absent", SlaveFault::Absent, false, nothing,
         [](Rig& r) { r.pll.Initialize(); }, "Si5338: register 0 not read, nothing written", true,
         si5338Unprogrammed},
        {"Si5338 Reapply, FCAL results refused", SlaveFault::ReadRefused, false,
         [](Rig& r) {
             r.pll.Initialize();
             ASSERT_EQ(r.si5338.Register(45), 0x9A);
             ASSERT_EQ(r.si5338.Register(46), 0x27);
             ASSERT_EQ(r.si5338.Register(47), 0x16);
             ASSERT_EQ(r.si5338.Register(49) >> 7, 1) << "override on after a good copy";
         },
         [](Rig& r) { r.pll.Reapply(); }, "Si5338: FCAL result register 237 not read", false,
         [](Rig& r) {
             EXPECT_EQ(r.si5338.Register(45), 0x9A);
             EXPECT_EQ(r.si5338.Register(46), 0x27);
             EXPECT_EQ(r.si5338.Register(47), 0x16);
             EXPECT_EQ(r.si5338.Register(49) >> 7, 0) << "no override of unread results";
             EXPECT_FALSE(r.pll.IsPllLocked()) << "an unread status is no lock";
         }},
        {"Si570 small change, read phase refused", SlaveFault::ReadRefused, true,
         [](Rig& r) { r.vcxo.Initialize(); }, [](Rig& r) { r.vcxo.SetFrequency(100.1 * MHz); },
         "Si570: register read failed, frequency not changed", true, si570Unchanged},
        {"Si570 new dividers, read phase refused", SlaveFault::ReadRefused, true,
         [](Rig& r) { r.vcxo.Initialize(); }, [](Rig& r) { r.vcxo.SetFrequency(156.25 * MHz); },
         "Si570: register read failed, frequency not changed", true, si570Unchanged},
        {"Si570 new dividers, chip absent", SlaveFault::Absent, true,
         [](Rig& r) { r.vcxo.Initialize(); }, [](Rig& r) { r.vcxo.SetFrequency(156.25 * MHz); },
         "Si570: register read failed, frequency not changed", true, si570Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.before(rig);
        Sim::I2CRegisterSlave& failing =
            c.onSi570 ? static_cast<Sim::I2CRegisterSlave&>(rig.si570) : rig.si5338;
        Apply(failing, c.fault);
        const std::size_t written = failing.WrittenBytes();
        TestSupport::TraceCapture capture;
        c.act(rig);
        EXPECT_TRUE(Said(capture, c.line)) << c.line;
        if (c.writesNothing) {
            EXPECT_EQ(failing.WrittenBytes(), written) << "nothing written";
        }
        c.check(rig);
    }
}

// A read refused at Initialize is made up for by the next Reapply once the chip answers.
TEST(BitBangedI2CReadFailure, ReapplyProgramsTheChipInitializeCouldNotRead)
{
    BitBangedBus bus;
    bus.si5338.SetReadRefused(true);
    bus.pll.Initialize();
    bus.si5338.SetReadRefused(false);
    bus.pll.Reapply();
    EXPECT_TRUE(bus.pll.ImageLoaded());
    EXPECT_TRUE(bus.si5338.Locked());
    for (unsigned o : {0u, 1u, 3u})
        EXPECT_EQ(bus.pll.ActualFrequency(o), 100 * MHz) << o;
    for (unsigned r = 75; r <= 84; ++r)
        EXPECT_EQ(bus.si5338.Register(r), 0xA0 + r - 75) << "output 2 keeps its multisynth";
}

// A CDCE72010 whose PLL tunes an Si570 on a bit-banged bus, as a timing module wires them: an
// Si570 that refuses the read phase keeps its frequency, and so does the CDCE72010's plan.
TEST(BitBangedI2CReadFailure, APllTuningAnUnreadableVcxoKeepsItsPlan)
{
    class Pll : public Corvane::Cdce72010
    {
    public:
        Pll(Corvane::IAddressingSpace& space, Corvane::IVcxoControl& vcxo)
            : Cdce72010(space, {0, 1}), m_vcxo(vcxo)
        {
            SetInputFrequency(0, 10e6);
            SetInputEnabled(0, true);
            MapInput(0, 0);
            SetAutoApply(false);
        }
        unsigned AdcOutputIndex() override { return 0; }
        unsigned DacOutputIndex() override { return 0; }
        void SetAdcClock(double hz) override { SetOutputFrequency(0, hz); }
        void SetDacClock(double) override {}
        void ApplyDefaults() override
        {
            SelectReference(1);
            SetOutputUsed(0, true);
            SetOutputType(0, 8, true);
        }
        void BeforeReapply() override {}
        double PfdFrequency() override { return 1e6; }
        Corvane::IVcxoControl& Vcxo() override { return m_vcxo; }

    private:
        Corvane::IVcxoControl& m_vcxo;
    };

    BitBangedBus bus;
    bus.vcxo.Initialize();
    Sim::Cdce72010Model chip;
    TestSupport::ModelWindow window{4};
    window.Attach<Sim::Cdce72010BlockModel>(chip);
    Pll pll(window.Space(), bus.vcxo);
    pll.SetRate(100e6);
    pll.Enable(true);
    const double vcxoBefore = bus.si570.OutputFrequency();
    ASSERT_GT(vcxoBefore, 0.0);
    ASSERT_EQ(pll.ActualRate(), 100e6);

    bus.si570.SetReadRefused(true);
    TestSupport::TraceCapture capture;
    pll.SetRate(125e6);
    pll.Reapply();
    EXPECT_TRUE(Said(capture, "Si570: register read failed, frequency not changed"));
    EXPECT_TRUE(Said(capture, "Cdce72010::VCXO not tuned, plan kept"));
    EXPECT_EQ(bus.si570.OutputFrequency(), vcxoBefore) << "the chip did not end at 0 Hz";
    EXPECT_NEAR(bus.vcxo.CurrentFrequency() / vcxoBefore, 1.0, 1e-9);
    EXPECT_EQ(pll.ActualRate(), 100e6) << "the rate reported is the one the chips make";
}

// --- the logic's I2C master core ---

enum class CoreFault { ReadRefused, Absent, TransferNeverEnds, ByteNotDriven };

TEST(I2CCoreReadFailure, Si570KeepsItsFrequencyWhenItsDividersCannotBeRead)
{
    struct Fault
    {
        const char* name;
        CoreFault fault;
    };
    const Fault faults[] = {
        {"read phase refused", CoreFault::ReadRefused},
        {"chip absent", CoreFault::Absent},
        {"transfer never ends", CoreFault::TransferNeverEnds},
        {"no slave drives the byte", CoreFault::ByteNotDriven},
    };
    // A small change moves RFREQ alone, a large one needs new dividers: both start from a read.
    for (const double request : {100.1 * MHz, 156.25 * MHz}) {
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(request / MHz) + " MHz");
            Corvane::ManualTimeSource clock{0};
            Corvane::ScopedTimeSource scoped{clock};
            Sim::Si570Model chip;
            TestSupport::ModelWindow window{16};
            auto& core = window.Attach<Sim::I2CMasterCoreModel>(
                Sim::I2CMasterCoreModel::Layout{4, 5, 6, 7, 8});
            core.Attach(0x55, chip);
            Corvane::I2C_MasterCore master(window.Space(), {4, 5, 6, 7, 8}, 0xAA);
            Corvane::Si570 vcxo(&master, 0, 100);
            vcxo.Initialize();
            switch (f.fault) {
            case CoreFault::ReadRefused:
                chip.SetReadRefused(true);
                break;
            case CoreFault::Absent:
                chip.SetAbsent(true);
                break;
            case CoreFault::TransferNeverEnds:
                core.SetTransferStuck(true);
                break;
            case CoreFault::ByteNotDriven:
                core.SetReadFailureAfter(0);
                break;
            }
            const std::size_t written = chip.WrittenBytes();
            TestSupport::TraceCapture capture;
            vcxo.SetFrequency(request);
            EXPECT_EQ(chip.WrittenBytes(), written) << "nothing written";
            EXPECT_NEAR(chip.OutputFrequency() / (100 * MHz), 1.0, 1e-9);
            EXPECT_EQ(vcxo.CurrentFrequency(), 100 * MHz);
            EXPECT_EQ(vcxo.Frequency(), 100 * MHz);
            EXPECT_TRUE(Said(capture, "Si570: register read failed, frequency not changed"));
            EXPECT_TRUE(Said(capture, "I2C_MasterCore::Reg()"));
        }
    }
}

TEST(I2CCoreReadFailure, TryReadLeavesTheValueAndReadGivesZero)
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Si570Model chip;
    TestSupport::ModelWindow window{16};
    auto& core =
        window.Attach<Sim::I2CMasterCoreModel>(Sim::I2CMasterCoreModel::Layout{4, 5, 6, 7, 8});
    core.Attach(0x55, chip);
    Corvane::I2C_MasterCore master(window.Space(), {4, 5, 6, 7, 8}, 0xAA);
    chip.SetRegister(20, 0x5C);
    std::uint8_t value = 0;
    EXPECT_TRUE(master.TryRead(20, value));
    EXPECT_EQ(value, 0x5C);
    chip.SetReadRefused(true);
    value = 0x11;
    EXPECT_FALSE(master.TryRead(20, value));
    EXPECT_EQ(value, 0x11);
    EXPECT_EQ(master.Read(20), 0);
}

// --- SPI and uWire engines ---

// A board LMK04820 (its PLL-control and SPI words) and a board LMK04800 (its uWire words) on
// their windows, each with its chip model behind.
struct SerialChips
{
    class Lmk04820Board : public Corvane::Lmk04820
    {
    public:
        explicit Lmk04820Board(Corvane::IAddressingSpace& space) : Lmk04820(space, {0, 1}, 2, 1)
        {
            FeedbackAdjust = true;
            SetAutoApply(false);
            SelectActiveOutput();
        }
        unsigned AdcOutputIndex() override { return 8; }
        unsigned DacOutputIndex() override { return 8; }
        void SetAdcClock(double f) override
        {
            for (unsigned o = 0; o < 13; ++o)
                SetOutputFrequency(o, f);
        }
        void SetDacClock(double) override {}
        bool UsesAdcClock() override { return true; }
        void OnInit() override
        {
            FeedbackMux = 0;
            SetOperatingMode(OperatingMode());
            SetInputFrequency(0, 20e6);
            for (unsigned o = 0; o < 13; ++o) {
                SetOutputUsed(o, true);
                SetOutputFormat(o, 1, true, false);
            }
        }
        void OnReapply() override {}
        double ReferenceFrequency() override { return 20e6; }
        double VcxoFrequency() override { return 100e6; }
        double TargetPdf2Frequency() override { return 100e6; }
    };

    SerialChips()
    {
        lmk04820.SetRate(100e6);
        lmk04800.SetRate(100e6);
    }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window04820{4};
    Sim::Lmk04820Model chip04820;
    Sim::Lmk04820BlockModel& block04820 = window04820.Attach<Sim::Lmk04820BlockModel>(chip04820);
    Lmk04820Board lmk04820{window04820.Space()};
    TestSupport::ModelWindow window04800{4};
    Sim::Lmk04800Model chip04800;
    Sim::Lmk04800BlockModel& block04800 = window04800.Attach<Sim::Lmk04800BlockModel>(chip04800);
    TestSupport::ModuleLmk04800 lmk04800{window04800.Space()};
};

TEST(SerialEngineReadFailure, NothingComputedFromAReadThatTimedOutIsWritten)
{
    using Rig = SerialChips;
    enum class Fault { NeverReady, NeverValid };
    struct Case
    {
        const char* name;
        bool on04820; // else the LMK04800
        Fault fault;
        std::function<void(Rig&)> before; // on a healthy engine
        std::function<void(Rig&)> act;
        const char* line;
        bool imageRead;      // what the driver says of its image afterwards
        bool reportsNothing; // every output at 0 Hz, else the plan in force before
    };
    const auto nothing = [](Rig&) {};
    const auto initialize04820 = [](Rig& r) { r.lmk04820.Initialize(); };
    const auto initialize04800 = [](Rig& r) { r.lmk04800.Initialize(); };
    const Case cases[] = {
        {"LMK04820 Initialize, read data never valid", true, Fault::NeverValid, nothing,
         initialize04820, "Lmk04820 not programmed: the chip could not be read", false, true},
        {"LMK04820 Initialize, engine never ready", true, Fault::NeverReady, nothing,
         initialize04820, "Lmk04820 PLL SPI ready RD timeout error!", false, true},
        {"LMK04820 Reapply's soft reset, read data never valid", true, Fault::NeverValid,
         initialize04820, [](Rig& r) { r.lmk04820.Reapply(); },
         "Lmk04820 soft reset not written: reset register not read", true, false},
        {"LMK04820 Reapply after a failed Initialize", true, Fault::NeverValid, nothing,
         [](Rig& r) {
             r.lmk04820.Initialize();
             r.lmk04820.Reapply();
         },
         "Lmk04820::Reapply() stopped: the chip could not be read", false, true},
        {"LMK04820 disabled, never read back", true, Fault::NeverValid, nothing,
         [](Rig& r) {
             r.lmk04820.SetEnabled(true, false);
             r.lmk04820.SetEnabled(false, false);
         },
         "Lmk04820 disable not written: chip-enable register not read", false, true},
        {"LMK04820 whole image written after a failed Initialize", true, Fault::NeverValid, nothing,
         [](Rig& r) {
             r.lmk04820.Initialize();
             r.lmk04820.WriteDataRegisters();
         },
         "Lmk04820 registers not written: the chip was never read", false, true},
        {"LMK04820 setter that writes at once after a failed Initialize", true, Fault::NeverValid,
         nothing,
         [](Rig& r) {
             r.lmk04820.Initialize();
             r.lmk04820.SetAnalogDelay(4, 9, true);
             r.lmk04820.SetSysrefMux(2, true);
         },
         "Lmk04820 register 0x", false, true},
        {"LMK04800 whole image written after a failed Initialize", false, Fault::NeverValid,
         nothing,
         [](Rig& r) {
             r.lmk04800.Initialize();
             r.lmk04800.WriteDataRegisters();
         },
         "Lmk04800 registers not written: the chip was never read", false, true},
        {"LMK04800 disabled, never read back", false, Fault::NeverValid, nothing,
         [](Rig& r) {
             r.lmk04800.SetEnabled(true);
             r.lmk04800.SetEnabled(false);
         },
         "Lmk04800 disable not written: chip-enable register not read", false, true},
        {"LMK04800 Initialize, read data never valid", false, Fault::NeverValid, nothing,
         initialize04800, "Lmk04800 not programmed: the chip could not be read", false, true},
        {"LMK04800 enable, engine never ready", false, Fault::NeverReady, nothing,
         [](Rig& r) { r.lmk04800.SetEnabled(true); },
         "Lmk04800::Reapply() stopped: the chip could not be read", false, true},
        {"LMK04800 Reapply after a failed Initialize", false, Fault::NeverValid, nothing,
         [](Rig& r) {
             r.lmk04800.Initialize();
             r.lmk04800.Reapply();
         },
         "Lmk04800 reset not written: reset register not read", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.before(rig);
        const double planned =
            c.on04820 ? rig.lmk04820.ActualFrequency(8) : rig.lmk04800.ActualFrequency(0);
        if (c.on04820) {
            rig.chip04820.ClearWrites();
            (c.fault == Fault::NeverReady ? rig.block04820.SetNeverReady(true)
                                          : rig.block04820.SetNeverValid(true));
        } else {
            (c.fault == Fault::NeverReady ? rig.block04800.SetNeverReady(true)
                                          : rig.block04800.SetNeverValid(true));
        }
        const auto registers04800 = Registers(rig.chip04800, 31);
        TestSupport::TraceCapture capture;
        c.act(rig);
        EXPECT_TRUE(Said(capture, c.line)) << c.line;
        if (c.on04820) {
            EXPECT_TRUE(rig.chip04820.Writes().empty()) << "nothing written";
            EXPECT_EQ(rig.lmk04820.ImageRead(), c.imageRead);
            EXPECT_EQ(rig.lmk04820.ActualFrequency(8), c.reportsNothing ? 0.0 : planned);
        } else {
            EXPECT_EQ(Registers(rig.chip04800, 31), registers04800) << "nothing written";
            EXPECT_EQ(rig.lmk04800.ImageRead(), c.imageRead);
            EXPECT_EQ(rig.lmk04800.ActualFrequency(0), c.reportsNothing ? 0.0 : planned);
        }
    }
}

// --- every read in turn ---

// Outputs the driver reports running run at that rate on the chip; a chip it could not read it
// reports at 0 Hz.
template <class Driver, class Chip>
void ReportsWhatTheChipMakes(const Driver& driver, const Chip& chip, unsigned outputs,
                             bool imageRead)
{
    for (unsigned o = 0; o < outputs; ++o) {
        const double reported = driver.ActualFrequency(o);
        if (!imageRead) {
            EXPECT_EQ(reported, 0.0) << "output " << o;
        } else if (reported != 0.0) {
            EXPECT_NEAR(chip.OutputFrequency(o) / reported, 1.0, 1e-9) << "output " << o;
        }
    }
}

// A write that times out outlasts the driver's wait for it by nothing: the engine is ready for
// the next transfer.
struct Lmk04820Rig : SerialChips
{
    Lmk04820Rig() { block04820.Engine().SetStallReads(Corvane::Lmk04820::ReadyPolls + 1); }
    static std::vector<BusFault> ReadFaults() { return {BusFault::Timeout}; }
    static std::vector<BusFault> WriteFaults() { return {BusFault::Timeout}; }
    Sim::TransferFaults& Faults() { return block04820.Engine().Faults(); }
    std::vector<ChipWrite> ChipWrites() const
    {
        return TestSupport::AddressedWrites(chip04820.Writes());
    }
};

TEST(ReadFaultSweep, Lmk04820)
{
    using Rig = Lmk04820Rig;
    const auto agrees = [](Rig& r, bool) {
        ReportsWhatTheChipMakes(r.lmk04820, r.chip04820, 13, r.lmk04820.ImageRead());
        if (r.lmk04820.Synced()) {
            EXPECT_TRUE(r.lmk04820.ImageRead()) << "a synchronised chip was programmed";
            EXPECT_GT(r.chip04820.OutputFrequency(8), 0.0) << "and runs its plan";
        }
    };
    // The fault-free run programs and synchronises the chip, which runs the plan.
    const auto running = [agrees](Rig& r, bool failed) {
        agrees(r, failed);
        if (!failed) {
            EXPECT_TRUE(r.lmk04820.ImageRead());
            EXPECT_TRUE(r.lmk04820.Synced());
            EXPECT_GT(r.lmk04820.ActualFrequency(8), 0.0);
        }
    };
    // A chip reported disabled makes nothing, and its driver reports nothing synchronised.
    const auto disabledAgrees = [agrees](Rig& r, bool failed) {
        agrees(r, failed);
        if (!r.lmk04820.Enabled()) {
            EXPECT_EQ(r.chip04820.OutputFrequency(8), 0.0) << "a chip reported disabled runs";
            EXPECT_FALSE(r.lmk04820.Synced());
        }
    };
    const auto initialize = [](Rig& r) { r.lmk04820.Initialize(); };
    const std::vector<std::string> says{"Lmk04820 PLL SPI Data Valid RD timeout error!",
                                        "Lmk04820 PLL SPI WR timeout error!"};
    // A Reapply after an Initialize that failed resets the chip and reads it anew.
    const auto softReset = [](const ChipWrite& w) {
        using L = Corvane::Lmk04820Layout;
        return w.target == L::Reset && L::SoftResetBit.Get(std::uint32_t(w.value)) != 0;
    };
    const std::vector<SweepCase<Rig>> cases = {
        {"initialize", nullptr, initialize, running, says},
        {"initialize again", initialize, initialize, running, says},
        {"set a frequency", initialize,
         [](Rig& r) {
             r.lmk04820.SetRate(50e6);
             r.lmk04820.Reapply();
         },
         running, says},
        {"enable", nullptr, [](Rig& r) { r.lmk04820.SetEnabled(true, false); }, running, says,
         nullptr, nullptr, nullptr, softReset},
        {"disable", [](Rig& r) { r.lmk04820.SetEnabled(true, false); },
         [](Rig& r) { r.lmk04820.SetEnabled(false, false); },
         [disabledAgrees](Rig& r, bool failed) {
             disabledAgrees(r, failed);
             EXPECT_EQ(r.lmk04820.Enabled(), failed) << "a disable not written is tried again";
         },
         says},
        {"reapply a disabled chip",
         [](Rig& r) {
             r.lmk04820.SetEnabled(true, false);
             r.lmk04820.SetEnabled(false, false);
         },
         [](Rig& r) { r.lmk04820.Reapply(); }, disabledAgrees, says},
        {"disable a chip never read", nullptr,
         [](Rig& r) {
             r.lmk04820.SetEnabled(true, true);
             r.lmk04820.SetEnabled(false, false);
         },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ChipWrites().empty(), failed) << "the disable needs the word's other bits";
             EXPECT_EQ(r.lmk04820.Enabled(), failed) << "a disable not written is tried again";
         },
         says},
    };
    TestSupport::Sweep<Rig>("LMK04820", cases);
}

// A second Initialize that resets the chip and then cannot read it leaves no flag vouching for
// the synchronisation the reset undid.
TEST(ReadFaultSweep, ASoftResetClearsTheLmk04820Synchronisation)
{
    Lmk04820Rig rig;
    rig.lmk04820.Initialize();
    ASSERT_TRUE(rig.lmk04820.Synced());
    rig.Faults().FailRead(2, BusFault::Timeout);
    rig.lmk04820.Initialize();
    EXPECT_EQ(rig.chip04820.SoftResets(), 2);
    EXPECT_FALSE(rig.lmk04820.ImageRead());
    EXPECT_FALSE(rig.lmk04820.Synced());
}

// A write that times out outlasts the driver's wait for it by nothing (each uWire word, the
// read-back requests too, is a write).
struct Lmk04800Rig : SerialChips
{
    using L = Corvane::Lmk04800Layout;
    Lmk04800Rig() { block04800.SetStallReads(Corvane::Lmk04800::UWirePolls); }
    static std::vector<BusFault> ReadFaults() { return {BusFault::Timeout}; }
    static std::vector<BusFault> WriteFaults() { return {BusFault::Timeout}; }
    Sim::TransferFaults& Faults() { return block04800.Faults(); }
    std::vector<ChipWrite> ChipWrites() const
    {
        std::vector<ChipWrite> out;
        for (const std::uint32_t word : window04800.Writes(L::DataWord))
            out.push_back({L::UWireRegister.Get(word), word});
        return out;
    }
};

TEST(ReadFaultSweep, Lmk04800)
{
    using Rig = Lmk04800Rig;
    using L = Corvane::Lmk04800Layout;
    const auto agrees = [](Rig& r, bool) {
        // Only a release the chip did not take leaves it in reset, unprogrammed.
        if (r.chip04800.InReset()) {
            EXPECT_FALSE(r.lmk04800.ImageRead()) << "a chip in reset runs no plan";
        }
        // A disabled chip makes nothing whatever its plan, and its driver reports nothing.
        ReportsWhatTheChipMakes(r.lmk04800, r.chip04800, Corvane::Lmk04800Layout::Outputs,
                                r.lmk04800.ImageRead());
        if (!r.lmk04800.Enabled()) {
            EXPECT_EQ(r.chip04800.OutputFrequency(0), 0.0) << "a chip reported disabled runs on";
        }
    };
    // The fault-free enable runs the plan.
    const auto running = [agrees](Rig& r, bool failed) {
        agrees(r, failed);
        if (!failed) {
            EXPECT_TRUE(r.lmk04800.Enabled());
            EXPECT_TRUE(r.lmk04800.ImageRead());
            EXPECT_EQ(r.lmk04800.ActualFrequency(0), 100e6);
        }
    };
    const auto disabled = [agrees](Rig& r, bool failed) {
        agrees(r, failed);
        if (!failed) {
            EXPECT_FALSE(r.lmk04800.Enabled());
            EXPECT_EQ(r.lmk04800.ActualFrequency(0), 0.0);
        }
    };
    const auto enable = [](Rig& r) { r.lmk04800.SetEnabled(true); };
    const std::vector<std::string> says{"Lmk04800 UWire Port DataValid Failure",
                                        "Lmk04800 UWire Port write of reg "};
    // A reset this driver set is released with the word it was set by when the release's read
    // of register 0 fails. An enable whose Initialize failed a write resets the chip anew in its
    // Reapply, with the register-0 word of the plan the chip then holds.
    const std::uint32_t planned0 = [] {
        Rig r;
        r.lmk04800.SetEnabled(true);
        return r.lmk04800.ImageWord(L::Reset.reg);
    }();
    const std::size_t lastWriteOfEnable = [] {
        Rig r;
        r.lmk04800.SetEnabled(true);
        return r.Faults().Writes();
    }();
    const auto released = [planned0](const ChipWrite& w) {
        const auto word = std::uint32_t(w.value);
        const std::uint32_t others = ~(L::Reset.bits.Mask() | L::UWireRegister.Mask());
        return w.target == L::Reset.reg &&
               (L::Reset.bits.Get(word) == 0 || (word & others) == (planned0 & others));
    };
    // A Reapply after an Initialize that failed resets the chip and reads it anew, beginning
    // with the read of register 0.
    const auto readOfReset = [](const ChipWrite& w) {
        return w.target == L::ReadBackRegister &&
               std::uint32_t(w.value) == (L::ReadBackSelect.Put(L::Reset.reg) |
                                          L::UWireRegister.Put(L::ReadBackRegister));
    };
    const std::vector<SweepCase<Rig>> cases = {
        {"enable", nullptr, enable, running, says, released, nullptr, nullptr, readOfReset},
        {"initialize an enabled chip", enable, [](Rig& r) { r.lmk04800.Initialize(); }, running,
         says, released},
        {"enable and disable", nullptr,
         [](Rig& r) {
             r.lmk04800.SetEnabled(true);
             r.lmk04800.SetEnabled(false);
         },
         disabled, says, released, nullptr, nullptr,
         // The disable, a call of its own, writes the chip-enable word after the recovery,
         // read first from a chip whose image is unread.
         [readOfReset](const ChipWrite& w) {
             const auto word = std::uint32_t(w.value);
             return readOfReset(w) ||
                    (w.target == L::ChipEnable.reg && L::ChipEnable.bits.Get(word) == 0) ||
                    (w.target == L::ReadBackRegister &&
                     word == (L::ReadBackSelect.Put(L::ChipEnable.reg) |
                              L::UWireRegister.Put(L::ReadBackRegister)));
         }},
        {"disable", enable, [](Rig& r) { r.lmk04800.SetEnabled(false); }, disabled, says},
        // The image was not read back since the last write failed: the disable takes the
        // word's other bits from the chip, which here differ from the plan's.
        {"disable a chip whose programming failed",
         [lastWriteOfEnable](Rig& r) {
             r.Faults().FailWrite(lastWriteOfEnable, BusFault::Timeout);
             r.lmk04800.SetEnabled(true);
             ASSERT_FALSE(r.lmk04800.ImageRead());
             const std::uint32_t word = r.chip04800.Register(L::ChipEnable.reg);
             ASSERT_NE(L::ChipEnable.bits.Get(word), 0u);
             r.chip04800.SetRegister(L::ChipEnable.reg, word ^ 0x00000300);
         },
         [](Rig& r) { r.lmk04800.SetEnabled(false); }, disabled, says},
        // A plan written with the chip enable off runs nothing.
        {"initialize a chip never enabled", nullptr, [](Rig& r) { r.lmk04800.Initialize(); },
         disabled, says, released},
        {"reapply a disabled chip",
         [](Rig& r) {
             r.lmk04800.SetEnabled(true);
             r.lmk04800.SetEnabled(false);
         },
         [](Rig& r) { r.lmk04800.Reapply(); }, disabled, says},
    };
    TestSupport::Sweep<Rig>("LMK04800", cases);
}

// The reset and its release read register 0 each; a release whose read fails still lets the chip
// out of reset.
TEST(ReadFaultSweep, AnLmk04800ResetIsReleasedWhenItsReadFails)
{
    using L = Corvane::Lmk04800Layout;
    Lmk04800Rig rig;
    rig.chip04800.SetRegister(L::Reset.reg, 0x00012300);
    rig.Faults().FailRead(2, BusFault::Timeout);
    TestSupport::TraceCapture capture;
    rig.lmk04800.Initialize();
    EXPECT_EQ(rig.chip04800.Resets(), 1);
    EXPECT_FALSE(rig.chip04800.InReset());
    EXPECT_TRUE(Said(capture, "reset released with the word it was set by"));
    std::vector<std::uint32_t> writes;
    for (const std::uint32_t word : rig.window04800.Writes(L::DataWord))
        if (L::UWireRegister.Get(word) == L::Reset.reg)
            writes.push_back(word);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_TRUE(L::Reset.bits.Get(writes[0]) != 0 && L::Reset.bits.Get(writes[1]) == 0);
    EXPECT_EQ(writes[1] & ~L::Reset.bits.Mask(), writes[0] & ~L::Reset.bits.Mask());
}

// A release the chip did not take leaves it in reset and unprogrammed; the next Reapply resets,
// releases and programs it.
TEST(ReadFaultSweep, AnLmk04800ReleaseNotTakenIsMadeByTheNextReapply)
{
    Lmk04800Rig rig;
    // The reset's read request and word, then the release's.
    rig.Faults().FailWrite(4, BusFault::Timeout);
    TestSupport::TraceCapture capture;
    rig.lmk04800.Initialize();
    EXPECT_TRUE(rig.Faults().Fired());
    EXPECT_TRUE(rig.chip04800.InReset());
    EXPECT_FALSE(rig.lmk04800.ImageRead());
    EXPECT_EQ(rig.lmk04800.ActualFrequency(0), 0.0);
    EXPECT_TRUE(Said(capture, "Lmk04800 UWire Port write of reg 0 not finished"));

    rig.lmk04800.Reapply();
    EXPECT_FALSE(rig.chip04800.InReset());
    EXPECT_TRUE(rig.lmk04800.ImageRead());
    EXPECT_EQ(rig.chip04800.Resets(), 2);
}

struct Ad9516Rig : ClocksTest::Ad9516Bench
{
    static std::vector<BusFault> ReadFaults() { return {BusFault::Timeout}; }
    static std::vector<BusFault> WriteFaults() { return {}; }
    Sim::TransferFaults& Faults() { return block.Engine().Faults(); }
    std::vector<ChipWrite> ChipWrites()
    {
        return TestSupport::AddressedWrites(Ad9516Bench::ChipWrites());
    }
};

TEST(ReadFaultSweep, Ad9516)
{
    using Rig = Ad9516Rig;
    const std::vector<SweepCase<Rig>> cases = {
        {"initialize",
         nullptr,
         [](Rig& r) {
             r.pll.SetAutoApply(false);
             r.pll.SetRate(1.6e9);
             r.pll.Initialize();
         },
         [](Rig& r, bool) { ReportsWhatTheChipMakes(r.pll, r.chip, 6, true); },
         {"PLL SPI RD data valid timeout error!"}},
    };
    TestSupport::Sweep<Rig>("AD9516", cases);
}

// The board's Si5338 and an Si570 on one bit-banged bus: a master that drives the pins itself
// sees a missing acknowledge, and nothing else.
struct BitBangedRig : BitBangedBus
{
    static constexpr std::uint64_t Si570Writes = 0x1000; // added to the Si570's register numbers
    static std::vector<BusFault> ReadFaults() { return {BusFault::NoAck}; }
    static std::vector<BusFault> WriteFaults() { return {BusFault::NoAck}; }
    Sim::TransferFaults& Faults() { return rig.bus.Slaves().Faults(); }
    std::vector<ChipWrite> ChipWrites() const
    {
        std::vector<ChipWrite> out;
        TestSupport::AddStores(out, si5338);
        TestSupport::AddStores(out, si570, Si570Writes);
        return out;
    }

    bool status = false; // a status read's answer
};

// A programmed chip runs what the driver reports; one whose programming failed a read or a write
// reports 0 Hz and is read anew by the next Initialize or Reapply.
void Si5338Agrees(const Corvane::Si5338& pll, const Sim::Si5338Model& chip)
{
    ReportsWhatTheChipMakes(pll, chip, Corvane::Si5338::Outputs, pll.ImageLoaded());
}

// The chip runs the frequency the driver reports, with its DCO running; a change not made
// leaves the driver saying so.
void Si570Agrees(Corvane::Si570& vcxo, const Sim::Si570Model& chip, bool changeAsked, bool failed)
{
    EXPECT_NEAR(chip.OutputFrequency() / vcxo.Frequency(), 1.0, 1e-9);
    EXPECT_FALSE(chip.Frozen()) << "a change that failed part-way leaves the DCO running";
    if (changeAsked && !failed) {
        EXPECT_TRUE(vcxo.LastTuningTaken());
    }
    if (changeAsked && vcxo.LastTuningTaken()) {
        EXPECT_NE(vcxo.Frequency(), 100 * MHz) << "a change reported taken was made";
    }
}

// A change the chip did not take writes back the dividers the chip ran before and lets the DCO
// run again.
template <class Rig> auto Si570DividersBefore(std::uint64_t offset)
{
    return [offset](Rig& r) {
        using L = Corvane::Si570Layout;
        const auto dividers =
            TestSupport::RegistersHeld(r.si570, offset, L::FirstImageRegister, L::ImageRegisters);
        const ChipWrite unfreeze{offset + L::FreezeRegister, 0};
        return [dividers, unfreeze](const ChipWrite& w) { return dividers(w) || w == unfreeze; };
    };
}

// Raw settings of a DCO about 5.0 GHz.
constexpr std::uint32_t RawHsDiv = 5;
constexpr std::uint32_t RawN1 = 1;
constexpr std::uint64_t RawRfreq = 0x2BC011EB8ull;

template <class Rig> std::vector<SweepCase<Rig>> Si570Cases(std::uint64_t offset)
{
    const double RawFrequency =
        Sim::Si570Model::Config{}.crystalHz * RawRfreq / 268435456.0 / (RawHsDiv * RawN1);
    const std::vector<std::string> says{"Si570::Read failed from reg",
                                        "Si570::Write failed to reg"};
    const auto initialized = [](Rig& r, bool failed) {
        Si570Agrees(r.vcxo, r.si570, false, failed);
    };
    const auto changed = [](Rig& r, bool failed) { Si570Agrees(r.vcxo, r.si570, true, failed); };
    const auto initialize = [](Rig& r) { r.vcxo.Initialize(); };
    return {
        {"Si570 initialize", nullptr, initialize, initialized, says},
        {"Si570 small change", initialize, [](Rig& r) { r.vcxo.SetFrequency(100.1 * MHz); },
         changed, says, nullptr, nullptr, Si570DividersBefore<Rig>(offset)},
        {"Si570 new dividers", initialize, [](Rig& r) { r.vcxo.SetFrequency(156.25 * MHz); },
         changed, says, nullptr, nullptr, Si570DividersBefore<Rig>(offset)},
        // Raw settings leave the reported frequency; the chip runs them or, undone, that one.
        {"Si570 raw settings", initialize,
         [](Rig& r) { r.vcxo.WriteRawSettings(RawHsDiv, RawN1, RawRfreq); },
         [RawFrequency](Rig& r, bool) {
             EXPECT_FALSE(r.si570.Frozen());
             EXPECT_EQ(r.vcxo.Frequency(), 100 * MHz);
             const double out = r.si570.OutputFrequency();
             EXPECT_TRUE(std::fabs(out / r.vcxo.Frequency() - 1.0) < 1e-9 ||
                         std::fabs(out / RawFrequency - 1.0) < 1e-6)
                 << out;
         },
         says, nullptr, nullptr, Si570DividersBefore<Rig>(offset)},
    };
}

template <class Rig> std::vector<SweepCase<Rig>> I2CChipCases()
{
    const std::vector<std::string> si5338Says{"Si5338: register ", "Si5338: FCAL result register ",
                                              "Si5338: status register not read"};
    const auto si5338Agrees = [](Rig& r, bool) { Si5338Agrees(r.pll, r.si5338); };
    // Reading and writing the whole chip repeats the register pointer and the register write
    // some 850 times: the first transfers, the end of the sequence (output enable, FCAL, soft
    // reset) and a sample between.
    const auto sampled = TestSupport::SampledPositions(12, 11, 60);
    const auto initialize = [](Rig& r) { r.pll.Initialize(); };
    // FCAL results not read leave the override off; the locked chip's outputs are enabled.
    const auto outputsOn = [](const ChipWrite& w) {
        return w.target == Corvane::Si5338Layout::OutputEnable && w.value == 0x04;
    };
    // A locked chip with both clocks present: a status that could not be read shows none of it.
    const auto status = [](Rig& r, bool failed) {
        ASSERT_TRUE(r.si5338.Locked());
        EXPECT_EQ(r.status, !failed) << "an unread status is no lock and no clock";
    };
    const std::vector<std::string> statusSays{"Si5338: status register not read"};
    std::vector<SweepCase<Rig>> cases = {
        {"Si5338 initialize", nullptr, initialize, si5338Agrees, si5338Says, outputsOn, sampled},
        {"Si5338 reapply", initialize, [](Rig& r) { r.pll.Reapply(); }, si5338Agrees, si5338Says,
         outputsOn, sampled},
        {"Si5338 lock status", initialize, [](Rig& r) { r.status = r.pll.IsPllLocked(); }, status,
         statusSays},
        {"Si5338 input clock status", initialize,
         [](Rig& r) { r.status = r.pll.IsInputClockPresent(); }, status, statusSays},
        {"Si5338 feedback clock status", initialize,
         [](Rig& r) { r.status = r.pll.IsFeedbackClockPresent(); }, status, statusSays},
    };
    for (auto& c : Si570Cases<Rig>(Rig::Si570Writes))
        cases.push_back(std::move(c));
    return cases;
}

TEST(ReadFaultSweep, BitBangedI2CChips)
{
    TestSupport::Sweep<BitBangedRig>("bit-banged I2C", I2CChipCases<BitBangedRig>());
}

// A register of the map not taken ends the programming there: no output is reported running, and
// the next Reapply reads the chip anew and programs it whole.
TEST(ReadFaultSweep, AnSi5338WriteNotTakenLeavesItUnprogrammedUntilTheNextReapply)
{
    BitBangedRig rig;
    rig.pll.Initialize();
    ASSERT_TRUE(rig.pll.ImageLoaded());
    const std::size_t stores = rig.si5338.Stores().size();
    // Three bytes a register: the data byte of the sixth, past the output disable and the
    // loss-of-lock pause, a register of the map.
    rig.Faults().FailWrite(6 * 3, BusFault::NoAck);
    TestSupport::TraceCapture capture;
    rig.pll.Reapply();
    EXPECT_TRUE(rig.Faults().Fired());
    EXPECT_TRUE(Said(capture, "not written, the chip is not programmed"));
    EXPECT_EQ(rig.si5338.Stores().size(), stores + 5) << "nothing written after the refused one";
    EXPECT_FALSE(rig.pll.ImageLoaded());
    for (unsigned o = 0; o < Corvane::Si5338::Outputs; ++o)
        EXPECT_EQ(rig.pll.ActualFrequency(o), 0.0) << o;

    rig.pll.Reapply();
    EXPECT_TRUE(rig.pll.ImageLoaded());
    EXPECT_TRUE(rig.si5338.Locked());
    for (unsigned o : {0u, 1u, 3u})
        EXPECT_EQ(rig.pll.ActualFrequency(o), 100 * MHz) << o;
}

// An Si570 behind the logic's I2C master core, which also sees a byte nobody drove and a
// transfer that never ends.
struct CoreRig
{
    static constexpr std::uint64_t Si570Writes = 0;
    static std::vector<BusFault> ReadFaults()
    {
        return {BusFault::NoAck, BusFault::Short, BusFault::Timeout};
    }
    static std::vector<BusFault> WriteFaults() { return {BusFault::NoAck, BusFault::Timeout}; }

    CoreRig()
    {
        core.Attach(0x55, si570);
        for (unsigned r = 0; r < 256; ++r)
            if (r < 7 || r > 18)
                si570.SetRegister(r, static_cast<std::uint8_t>(0xA5 ^ r));
    }
    Sim::TransferFaults& Faults() { return core.Slaves().Faults(); }
    std::vector<ChipWrite> ChipWrites() const
    {
        std::vector<ChipWrite> out;
        TestSupport::AddStores(out, si570, Si570Writes);
        return out;
    }

    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Si570Model si570;
    TestSupport::ModelWindow window{16};
    Sim::I2CMasterCoreModel& core =
        window.Attach<Sim::I2CMasterCoreModel>(Sim::I2CMasterCoreModel::Layout{4, 5, 6, 7, 8});
    Corvane::I2C_MasterCore master{window.Space(), {4, 5, 6, 7, 8}, 0xAA};
    Corvane::Si570 vcxo{&master, 0, 100};
    std::vector<std::uint32_t> bytes;
    bool ok = false;
};

TEST(ReadFaultSweep, I2CMasterCore)
{
    TestSupport::Sweep<CoreRig>("I2C master core", Si570Cases<CoreRig>(CoreRig::Si570Writes));

    using Rig = CoreRig;
    const std::vector<SweepCase<Rig>> transfers = {
        {"multi-register read",
         nullptr,
         [](Rig& r) {
             r.bytes.assign(4, 0x1FF);
             r.ok = r.master.MultiRegR(40, r.bytes);
         },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             ASSERT_LE(r.bytes.size(), 4u);
             EXPECT_EQ(r.bytes.size() == 4, r.ok) << "a failed read keeps only bytes it read";
             for (std::size_t i = 0; i < r.bytes.size(); ++i)
                 EXPECT_EQ(r.bytes[i], r.si570.Register(40 + i)) << i;
         },
         {"I2C_MasterCore::MultiRegR() no ACK"}},
        {"multi-register write",
         nullptr,
         [](Rig& r) {
             r.ok = r.master.MultiRegW(40, {0x11, 0x22, 0x33});
         },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed) << "a transfer not taken is not reported done";
             EXPECT_EQ(r.ok, r.si570.Register(42) == 0x33) << "the last byte was taken";
         },
         {"I2C_MasterCore::MultiRegW() no ACK"}},
        {"register write",
         nullptr,
         [](Rig& r) { r.ok = r.master.TryWrite(40, 0x11); },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed) << "a write not taken is not reported done";
             EXPECT_EQ(r.si570.Register(40) == 0x11, r.ok);
         },
         {"I2C_MasterCore::Reg() no ACK"}},
    };
    TestSupport::Sweep<Rig>("I2C master core transfers", transfers);
}

} // namespace

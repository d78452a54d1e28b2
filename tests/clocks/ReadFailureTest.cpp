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
#include "tests/clocks/I2CRig.h"
#include "tests/common/ModuleLmk04800.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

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

} // namespace

/*
 * Exercises the thermal monitor and GPS port drivers against modelled hardware with a manual
 * clock, so waits are measured without real delay. A rig joins clock, chip model, bus and driver;
 * the tests set model registers or faults, call the driver, then compare chip accesses, readings
 * and trace lines. Reset decides whether the temperature comes from the chip or from the logic, so
 * tests that depend on the source call it first. A sweep repeats Reset with chip transfers failing
 * one at a time. The GPS test uses stub objects that record calls in variables the test can read.
 */
#include "board/monitor/Thermal.h"
#include "board/monitor/GpsPort.h"
#include "sim/board/ThermalModel.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelBus.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Corvane;
using Sim::ThermalModel;

namespace {

// Member order matters: useClock needs clock, window needs bus, and thermal needs nothing and
// window, so each stands after what it refers to. The model is attached in the constructor body,
// after thermal is built, which works because building the driver makes no bus access.
struct ThermalRig
{
    ThermalRig() { bus.Attach(ThermalLayout::Window, ThermalModel::Words, model); }

    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    ThermalModel model;
    TestSupport::ModelBus bus;
    WishboneBusSpace window{bus.Space(), std::int32_t(ThermalLayout::Window)};
    IRequires_Nothing nothing;
    TarvoThermal thermal{nothing, window, {}};
};

} // namespace

TEST(Thermal, ResetProgramsTheFanCurve)
{
    ThermalRig rig;
    // Set-up must keep the bits it finds in register 3: 0x81 | 0x06 gives the 0x87 expected as the
    // last write.
    rig.model.SetChipRegister(3, 0x81);
    rig.model.RecordChipAccesses(true);
    rig.thermal.Reset();
    EXPECT_TRUE(rig.thermal.ChipSelected());

    // The log mixes reads and writes. The writes are picked out in order, because the vector
    // comparison below checks the sequence as well as the values.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const auto& a : rig.model.ChipAccesses())
        if (!a.read)
            writes.emplace_back(a.address, a.value);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {48, 2}, {74, 32}, {69, 0}, {75, 63}, {77, 23}};
    const int temperatures[] = {35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90};
    const int duties[] = {5, 10, 15, 20, 25, 30, 35, 40, 45, 55, 60, 63};
    // Each curve point takes two registers, temperature at the even address and duty at the odd
    // one: i = 0 puts 35 and 5 in 80 and 81, i = 11 puts 90 and 63 in 102 and 103.
    for (std::uint32_t i = 0; i < 12; ++i) {
        expected.emplace_back(80 + 2 * i, temperatures[i]);
        expected.emplace_back(81 + 2 * i, duties[i]);
    }
    // Register 74 is 32 while the curve is written and returns to 0 after it; register 3 comes
    // last.
    expected.emplace_back(74, 0);
    expected.emplace_back(3, 0x87);
    EXPECT_EQ(writes, expected);
    // Two status reads before the writes, register 3 read before its write.
    const auto accesses = rig.model.ChipAccesses();
    EXPECT_TRUE(accesses[0].read && accesses[0].address == 51);
    EXPECT_TRUE(accesses[1].read && accesses[1].address == 51);
    EXPECT_TRUE(accesses[accesses.size() - 2].read && accesses[accesses.size() - 2].address == 3);
    EXPECT_EQ(rig.model.ControlWord() & 1u, 1u);
}

TEST(Thermal, ReadingsFromTheChipOrTheLogic)
{
    ThermalRig rig;
    rig.model.SetTemperature(-5);
    rig.model.SetFanRpm(1308); // count 4128: registers 70 = 0x20, 71 = 0x10
    rig.thermal.Reset();
    EXPECT_EQ(rig.thermal.Temperature(), -5);
    // 0x23 differs from 0x20 in the two low bits alone, and the speed must not change, so those
    // bits do not count.
    rig.model.SetChipRegister(70, 0x23);
    EXPECT_EQ(rig.thermal.FanSpeed(), 1308);
    // With both count registers at zero the speed must come out as 0, not as the result of a
    // division by zero.
    rig.model.SetChipRegister(70, 0);
    rig.model.SetChipRegister(71, 0);
    EXPECT_EQ(rig.thermal.FanSpeed(), 0);

    // The first Reset selected the chip, and the second must drop that choice. The logic's byte is
    // signed: 0xF6 is 246, and 246 - 256 = -10.
    rig.model.SetFault(ThermalModel::Fault::ChipAbsent, true);
    rig.model.SetLogicTemperature(-10); // bits 8-15 = 0xF6
    rig.thermal.Reset();
    EXPECT_FALSE(rig.thermal.ChipSelected());
    EXPECT_EQ(rig.thermal.Temperature(), -10);

    // The setting is read back as one signed byte: -20 survives whole, while 300 is 0x12C and
    // returns as 0x2C, which is 44.
    rig.thermal.SetCfg0(-20);
    EXPECT_EQ(rig.thermal.Cfg0(), -20);
    rig.thermal.SetCfg1(300); // low 8 bits
    EXPECT_EQ(rig.thermal.Cfg1(), 44);
}

TEST(Thermal, ChipTimeoutsReportUnavailable)
{
    struct Case
    {
        ThermalModel::Fault fault;
        int code;
        std::int64_t waitedMs;
    };
    const Case cases[] = {
        {ThermalModel::Fault::NeverReady, TarvoThermal::NotReady, 10},
        {ThermalModel::Fault::NeverReadValid, TarvoThermal::NoReadData, 10},
    };
    for (const auto& c : cases) {
        ThermalRig rig;
        rig.thermal.Reset();
        ASSERT_TRUE(rig.thermal.ChipSelected());
        // The fault is set after a good Reset, so the chip stays selected and the readings below
        // fail at the chip instead of falling back to the logic.
        rig.model.SetFault(c.fault, true);
        const auto before = rig.clock.SleptNs();
        // ReadChipRegister tells the two timeouts apart by its code, while Temperature and
        // FanSpeed turn either into Unavailable. Both cases wait 10 ms in total, so with
        // NeverReadValid the ready step must pass without using up a wait of its own.
        EXPECT_EQ(rig.thermal.ReadChipRegister(0), c.code);
        EXPECT_EQ(rig.clock.SleptNs() - before, c.waitedMs * 1'000'000);
        EXPECT_EQ(rig.thermal.Temperature(), ITarvoThermalDevice::Unavailable);
        EXPECT_EQ(rig.thermal.FanSpeed(), ITarvoThermalDevice::Unavailable);
    }
}

TEST(Thermal, ResetLeavesRegisterThreeAloneWhenItCannotBeRead)
{
    TestSupport::TraceCapture capture;
    ThermalRig rig;
    rig.model.RecordChipAccesses(true);
    rig.model.Faults().FailRead(3, Sim::BusFault::Timeout); // two status reads, then register 3
    rig.thermal.Reset();
    for (const auto& a : rig.model.ChipAccesses())
        EXPECT_FALSE(!a.read && a.address == 3) << "register 3 written";
    // This rig did not preset register 3, so 0 also shows that no value was put there.
    EXPECT_EQ(rig.model.ChipRegister(3), 0u);
    EXPECT_FALSE(rig.thermal.ChipSelected());
    const auto bodies = capture.Bodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(),
                        "Thermal chip register 3 unreadable, left alone: set-up ended, "
                        "temperature from the logic"),
              bodies.end());

    // Without a chip every access times out, and the reset still ends.
    ThermalRig absent;
    absent.model.SetFault(ThermalModel::Fault::ChipAbsent, true);
    absent.thermal.Reset();
    // Bit 0 of the control word ends up set with or without a chip, so it does not tell whether
    // the chip was selected.
    EXPECT_EQ(absent.model.ControlWord() & 1u, 1u);
}

// A window that never becomes ready takes none of the set-up: the chip is not selected, the
// temperature comes from the logic, and one line says so.
TEST(Thermal, AChipThatNeverTakesTheSetUpIsNotSelected)
{
    TestSupport::TraceCapture capture;
    ThermalRig rig;
    rig.model.SetLogicTemperature(41);
    rig.model.SetFault(ThermalModel::Fault::NeverReady, true);
    rig.thermal.Reset();
    EXPECT_FALSE(rig.thermal.ChipSelected());
    EXPECT_EQ(rig.thermal.Temperature(), 41);
    const auto bodies = capture.Bodies();
    // Exactly one line is allowed; a message for each set-up write that timed out would fail here.
    EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(),
                            [](const std::string& l) { return l.starts_with("Thermal chip"); }),
              1);
}

namespace {

// A thermal rig whose chip reads and writes can fail one at a time; a failed write keeps the
// window busy just past the driver's wait.
struct ThermalSweepRig : ThermalRig
{
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
    ThermalSweepRig()
    {
        model.SetChipRegister(3, 0x81);
        // 41 differs from the 38 read through the chip, so a temperature shows which source it
        // came from.
        model.SetLogicTemperature(41);
        model.SetStallReads(12); // every status read of the driver's wait
        model.RecordChipAccesses(true);
    }
    Sim::TransferFaults& Faults() { return model.Faults(); }
    std::vector<TestSupport::ChipWrite> ChipWrites() const
    {
        std::vector<TestSupport::ChipWrite> out;
        for (const auto& a : model.ChipAccesses())
            if (!a.read)
                out.push_back({a.address, a.value});
        return out;
    }
};

} // namespace

// The chip counts as selected only when every set-up write reached it and register 3 was read
// and written back; otherwise the temperature comes from the logic.
TEST(Thermal, TheSetUpFollowsEveryChipTransferFailingInTurn)
{
    // Shared check after each run: a failed transfer must leave the chip unselected. Non-zero is
    // enough to show that a curve register was written, since the smallest curve value is 5.
    const auto agrees = [](ThermalSweepRig& r, bool failed) {
        EXPECT_EQ(r.thermal.ChipSelected(), !failed);
        if (r.thermal.ChipSelected()) {
            for (std::uint32_t i = 0; i < 24; ++i)
                EXPECT_NE(r.model.ChipRegister(80 + i), 0u) << "curve register " << 80 + i;
            EXPECT_EQ(r.model.ChipRegister(3), 0x87u);
            EXPECT_EQ(r.thermal.Temperature(), 38);
        } else {
            EXPECT_EQ(r.thermal.Temperature(), 41);
        }
    };
    // Each case gives a name, an optional preparation, the action under test, the check and the
    // trace text to look for.
    const std::vector<TestSupport::SweepCase<ThermalSweepRig>> cases = {
        {"reset", nullptr, [](ThermalSweepRig& r) { r.thermal.Reset(); }, agrees, {"Thermal chip"}},
        {"reset again",
         [](ThermalSweepRig& r) { r.thermal.Reset(); },
         [](ThermalSweepRig& r) {
             // The first reset's curve is wiped so that a second one not taken shows.
             for (std::uint32_t i = 0; i < 24; ++i)
                 r.model.SetChipRegister(80 + i, 0);
             // Back to 0x81, so the 0x87 in the check can come only from the second Reset.
             r.model.SetChipRegister(3, 0x81);
             r.thermal.Reset();
         },
         agrees,
         {"Thermal chip"}},
    };
    TestSupport::Sweep<ThermalSweepRig>("thermal chip", cases);
}

TEST(Thermal, DisabledMonitorTouchesNothing)
{
    ThermalRig rig;
    rig.thermal.SetEnabled(false);
    rig.bus.Record(true);
    rig.thermal.Reset();
    // A disabled driver answers with fixed values and no bus access: 0 for the temperature, -1 for
    // a register read. The conversion at the end gives 0 too, where an enabled driver gives 6528.
    EXPECT_EQ(rig.thermal.Temperature(), 0);
    EXPECT_EQ(rig.thermal.ReadChipRegister(0), -1);
    rig.thermal.WriteChipRegister(25, 1);
    rig.thermal.SetCfg0(3);
    EXPECT_FALSE(rig.thermal.ControlBit7());
    EXPECT_TRUE(rig.bus.Accesses().empty());
    EXPECT_EQ(rig.thermal.TemperatureToCode(25.5, 11), 0);
}

TEST(Thermal, TemperatureCodes)
{
    ThermalRig rig;
    // The second argument sets the scale. At 11 a degree is 256 codes, 25.5 * 256 = 6528; at 12 it
    // is 512, so -64 reads as -0.125; at 8 the code equals the degrees.
    EXPECT_EQ(rig.thermal.TemperatureToCode(25.5, 11), 6528);
    EXPECT_EQ(rig.thermal.TemperatureToCode(25.5, 9), 3200);
    EXPECT_EQ(rig.thermal.TemperatureToCode(-2.0, 8), -2);
    EXPECT_DOUBLE_EQ(rig.thermal.CodeToTemperature(6528, 11), 25.5);
    EXPECT_DOUBLE_EQ(rig.thermal.CodeToTemperature(-64, 12), -0.125);
    EXPECT_DOUBLE_EQ(rig.thermal.TemperatureResolution(12), 0.03125);
    // Bits above the low byte are dropped before the sign is applied: 0x1F6 becomes 0xF6, which is
    // -10.
    EXPECT_EQ(TarvoThermal::SignedByte(0x1F6), -10);
}

namespace {

// GPS stub that counts restarts and otherwise does nothing. The counter is a reference into the
// supplier, so the test can read it without reaching the object itself.
class PortGps : public IGps
{
public:
    explicit PortGps(int& restarts) : IGps(new StandardGpsMessageParser), m_restarts(restarts) {}
    void EnableReceiver(bool) override {}
    bool ReceiverEnabled() override { return true; }
    bool Restart() override { return ++m_restarts > 0; }
    void OnStart() override {}
    void ProcessMessages(std::vector<GpsMessage>&) override {}
    void ArmTrigger() override {}
    int ReceiveCount() override { return 0; }
    void TransmitByte(char) override {}
    char ReceiveByte() override { return 0; }
    void SetUartMode(int) override {}
    int UartMode() override { return 0; }
    void CommandUartMode(int) override {}

private:
    int& m_restarts;
};

struct GpsSupplier : IRequires_Gps
{
    IGps* CreateGps() override { return new PortGps(restarts); }
    int restarts = 0;
};

// Notes each GpsActive call in order in a vector owned by the test, because the test keeps no
// pointer to the partner it hands to the port.
struct Partner : IGpsIoPartner
{
    explicit Partner(std::vector<bool>& told) : told(told) {}
    void GpsActive(bool on) override { told.push_back(on); }
    std::vector<bool>& told;
};

} // namespace

TEST(GpsIo, EnableSequenceAndBoundedTransmit)
{
    TestSupport::TraceCapture capture;
    ManualTimeSource clock;
    ScopedTimeSource useClock(clock);
    TestSupport::ModelBus bus;
    GpsSupplier supplier;
    std::vector<bool> told;
    // supplier and told are declared before the port and so outlive it, as the stubs it uses refer
    // to them.
    Tarvo_GPSIo port(supplier, new Partner(told), bus.Space(), {});
    EXPECT_EQ(port.Gps(), nullptr);
    // The GPS is created by this call and not by the constructor, hence the null pointer just
    // before it.
    port.ResolveRequirements();
    ASSERT_NE(port.Gps(), nullptr);

    bus.Record(true);
    port.SetGpsEnabled(true);
    EXPECT_EQ(bus.Writes(), (std::vector<TestSupport::ModelBus::Access>{
                                {4, 0x8, true}, {4, 0x0, true}, {4, 0x1, true}}));
    // The partner hears off before on, and one enable restarts the GPS once. The disable below
    // must not restart it again.
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    EXPECT_EQ(supplier.restarts, 1);
    EXPECT_TRUE(port.GpsEnabled());

    port.SetGpsEnabled(false);
    EXPECT_EQ(bus.Word(4), 0x8u);
    EXPECT_EQ(supplier.restarts, 1);
    EXPECT_FALSE(port.GpsEnabled());

    // Transmit-ready never rises: the byte is dropped after ten 1 ms waits.
    bus.Record(true);
    const auto before = clock.SleptNs();
    port.UartWrite('\x80');
    EXPECT_EQ(clock.SleptNs() - before, 10'000'000);
    // The log is empty although enabling wrote to the bus earlier, because Record(true) above
    // began a new one.
    EXPECT_TRUE(bus.Writes().empty());
    const auto bodies = capture.Bodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), "GPS UART transmit not ready, byte dropped"),
              bodies.end());

    // One word carries both the ready bit and the status field, so they are set together. With
    // ready up, the same byte now goes out.
    bus.Word(2) = 1u << GpsPortLayout::TransmitReadyBit | GpsPortLayout::UartStatusField.Put(0x7FF);
    port.UartWrite('\x80');
    // The char is widened with its sign: where char is signed '\x80' is -128, which fills the
    // upper bits and gives 0xFFFFFF80.
    EXPECT_EQ(bus.Word(0), 0xFFFFFF80u);
    EXPECT_EQ(port.UartStatusField(), 0x7FFu);
    port.SetUartControl(5);
    EXPECT_EQ(port.UartControl(), 5u);
}

#include "timing/fmc/FmcStdI2CBus.h"

#include "tests/common/FaultSweep.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/FmcSiteRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Bus = Corvane::FmcStd_I2C_Bus;

using FmcRig::SiteRig;

TEST(FmcStd_I2C_Bus, TemperatureAtTheConfiguredResolution)
{
    struct Case
    {
        double celsius;
        int resolution;
        float read;
    };
    SiteRig rig;
    auto bus = rig.MakeBus();
    auto& tmp = bus->Sensor();
    for (const Case c : {Case{25.5, 0, 25.5f}, Case{-25.0, 0, -25.0f}, Case{0.0625, 3, 0.0625f},
                         Case{0.0625, 0, 0.0f}, Case{-0.25, 1, -0.25f}}) {
        rig.sensor.SetTemperature(c.celsius);
        ASSERT_TRUE(tmp.SetConfiguration(false, c.resolution, 0, false, false, false));
        EXPECT_EQ(tmp.Temperature(), c.read) << c.celsius << " at " << c.resolution;
    }
    EXPECT_EQ(Bus::Tmp175::RawToCelsius(0x1980), 25.5f);
    EXPECT_EQ(Bus::Tmp175::RawToCelsius(0xE700), -25.0f);
}

TEST(FmcStd_I2C_Bus, LimitsAndConfigurationReachTheSensor)
{
    SiteRig rig;
    auto bus = rig.MakeBus();
    auto& tmp = bus->Sensor();
    tmp.SetHighLimit(80.0f);
    EXPECT_EQ(rig.sensor.Register(3), 0x5000);
    tmp.SetLowLimit(-10.5f);
    EXPECT_EQ(rig.sensor.Register(2), 0xF580);
    EXPECT_EQ(tmp.LowLimit(), -10.5f);
    EXPECT_EQ(tmp.HighLimit(), 80.0f);

    EXPECT_TRUE(tmp.SetConfiguration(false, 3, 0, false, false, false));
    EXPECT_EQ(rig.sensor.Configuration(), 0x60);
    EXPECT_TRUE(tmp.SetConfiguration(true, 1, 2, true, true, true));
    EXPECT_EQ(tmp.Configuration(), 0xB7);

    EXPECT_EQ(Bus::Tmp175::CelsiusToRaw(1e9f), 32767) << "held to the register's range";
    EXPECT_EQ(Bus::Tmp175::CelsiusToRaw(-1e9f), -32768);
    EXPECT_EQ(Bus::Tmp175::CelsiusToRaw(25.99f), 6653);
}

TEST(FmcStd_I2C_Bus, AbsentSensorIsNotAcknowledged)
{
    SiteRig rig;
    rig.sensor.SetAbsent(true);
    auto bus = rig.MakeBus();
    EXPECT_FALSE(bus->Sensor().SetConfiguration(0x60));
    // The all-ones of the released bus are no reading.
    EXPECT_EQ(bus->Sensor().DeviceId(), -1);
    EXPECT_EQ(bus->Sensor().Configuration(), -1);
    EXPECT_TRUE(std::isnan(bus->Sensor().Temperature()));
    EXPECT_TRUE(std::isnan(bus->Sensor().LowLimit()));
    EXPECT_TRUE(std::isnan(bus->Sensor().HighLimit()));
}

// Writes a module's FRU image with the bus's own objects, then a fresh bus reads it at Reset.
void ProgramModule(SiteRig& rig, bool twoPages, const std::string& name)
{
    auto writer = rig.MakeBus();
    writer->Idrom().SetTwoPages(twoPages);
    writer->RomInfo().NewContents();
    writer->RomInfo().Board().name = name;
    writer->RomInfo().AdcCalCoefficients()->SetInt(2, 1234);
    ASSERT_TRUE(writer->RomInfo().Write());
}

TEST(FmcStd_I2C_Bus, DeviceIdChoosesTheEepromPagesAtReset)
{
    struct Case
    {
        std::uint16_t id;
        bool twoPages;
        std::string line;
    };
    for (const Case& c : {Case{0x2201, true, "FMC IDROM DevID= [0x22]"},
                          Case{0x2101, false, "FMC IDROM DevID= [0x21]"}}) {
        SCOPED_TRACE(c.id);
        TestSupport::TraceCapture capture;
        SiteRig rig(c.twoPages);
        rig.sensor.SetDeviceId(c.id);
        ProgramModule(rig, c.twoPages, "FMC-ADC4");
        auto bus = rig.MakeBus();
        bus->Reset();
        EXPECT_EQ(bus->Idrom().TwoPages(), c.twoPages);
        EXPECT_EQ(bus->RomInfo().ResultText(), "Parse Ok.");
        EXPECT_EQ(bus->RomInfo().Board().name, "FMC-ADC4");
        EXPECT_EQ(bus->RomInfo().AdcCalCoefficients()->Int(2), 1234);
        const auto bodies = capture.Bodies();
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), c.line), bodies.end());
    }
}

TEST(FmcStd_I2C_Bus, ResetWithoutAnAnsweringModuleKeepsOnePageAndReportsTheParse)
{
    SiteRig rig;
    rig.sensor.SetAbsent(true);
    auto bus = rig.MakeBus();
    bus->Reset();
    EXPECT_FALSE(bus->Idrom().TwoPages());
    EXPECT_NE(bus->RomInfo().ResultText(), "Parse Ok.") << "an erased EEPROM does not parse";

    // An id that could not be read changes no page layout chosen before.
    TestSupport::TraceCapture capture;
    bus->Idrom().SetTwoPages(true);
    bus->Reset();
    EXPECT_TRUE(bus->Idrom().TwoPages());
    const auto bodies = capture.Bodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), "FMC IDROM DevID not read, page layout kept"),
              bodies.end());
}

TEST(FmcStd_I2C_Bus, ResetWithAnEepromThatDoesNotAnswerSaysTheReadFailed)
{
    SiteRig rig;
    // Nothing answers at this EEPROM address.
    Bus bus(rig.nothing, rig.window.Space(), Corvane::FmcStdI2CBusRecord{SiteRig::BusWord},
            {SiteRig::Addresses.sensor, 0xC0});
    bus.Reset();
    EXPECT_FALSE(bus.RomInfo().Result());
    EXPECT_EQ(bus.RomInfo().ResultText(), "FMC EEPROM Read Failed");
}

// The sensor's reads and writes with each bus read and write failing in turn.
TEST(FmcStd_I2C_Bus, EverySensorTransferFailingInTurn)
{
    struct SweepRig : SiteRig
    {
        static std::vector<Sim::BusFault> ReadFaults()
        {
            return {Sim::BusFault::NoAck, Sim::BusFault::Short};
        }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::NoAck}; }
        Sim::TransferFaults& Faults() { return bus.Slaves().Faults(); }
        // Every byte a slave took, with its place in the bus's record: a byte skipped or
        // resent moves the rest.
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            std::vector<TestSupport::ChipWrite> out;
            for (const auto& e : bus.Slaves().Events())
                if (e.kind == Sim::I2CEvent::Write && e.ack)
                    out.push_back({out.size(), e.value});
            return out;
        }
        std::unique_ptr<Bus> driver = MakeBus();
        Bus::Tmp175& tmp = driver->Sensor();
        float celsius = 0;
        int value = 0;
        bool ok = false;
    };
    const std::vector<std::string> says = {"TMP175", "I2CDevice"};
    const auto nanWhenFailed = [](float expected) {
        return [expected](SweepRig& r, bool failed) {
            if (failed) {
                EXPECT_TRUE(std::isnan(r.celsius)) << r.celsius;
            } else {
                EXPECT_EQ(r.celsius, expected);
            }
        };
    };
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"temperature", [](SweepRig& r) { r.sensor.SetTemperature(25.5); },
         [](SweepRig& r) { r.celsius = r.tmp.Temperature(); }, nanWhenFailed(25.5f), says},
        {"high limit", [](SweepRig& r) { r.tmp.SetHighLimit(70.25f); },
         [](SweepRig& r) { r.celsius = r.tmp.HighLimit(); }, nanWhenFailed(70.25f), says},
        {"set the high limit", [](SweepRig& r) { r.tmp.SetHighLimit(70.25f); },
         [](SweepRig& r) { r.tmp.SetHighLimit(80.5f); },
         [](SweepRig& r, bool failed) {
             if (!failed) {
                 EXPECT_EQ(r.sensor.Register(3), 0x5080);
             }
         },
         says},
        {"set the configuration", nullptr, [](SweepRig& r) { r.ok = r.tmp.SetConfiguration(0x60); },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             EXPECT_EQ(r.sensor.Configuration() == 0x60, r.ok);
         },
         says},
        {"device id", nullptr, [](SweepRig& r) { r.value = r.tmp.DeviceId(); },
         [](SweepRig& r, bool failed) { EXPECT_EQ(r.value, failed ? -1 : 0x2101); }, says},
    };
    TestSupport::Sweep<SweepRig>("FMC site TMP175", cases);

    // The one-byte configuration may hold all ones, so a reply that stops is not told from it:
    // its read is swept with missing acknowledges only.
    struct ConfigurationRig : SweepRig
    {
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
    };
    const std::vector<TestSupport::SweepCase<ConfigurationRig>> configuration = {
        {"configuration", nullptr, [](ConfigurationRig& r) { r.value = r.tmp.Configuration(); },
         [](ConfigurationRig& r, bool failed) { EXPECT_EQ(r.value, failed ? -1 : 0); }, says},
    };
    TestSupport::Sweep<ConfigurationRig>("FMC site TMP175 configuration", configuration);
}

// Reset with each bus read and write failing in turn: the page layout follows an id that was
// read, and the FRU fields are the EEPROM's or the read is reported failed.
TEST(FmcStd_I2C_Bus, ResetWithEachTransferFailingInTurn)
{
    struct SweepRig : SiteRig
    {
        SweepRig() : SiteRig(true) { sensor.SetDeviceId(0x2201); }
        // A pointer write the EEPROM does not acknowledge is polled again (its write cycle
        // may be running) and a page that stops replying reads as erased: neither is a
        // failure the driver can tell. The id and page reads not acknowledged are.
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {}; }
        Sim::TransferFaults& Faults() { return bus.Slaves().Faults(); }
        // What the chips store from the snapshot on: EEPROM bytes changed, sensor bytes taken.
        // (Register pointers and page selects store nothing.)
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            std::vector<TestSupport::ChipWrite> out;
            if (!snapshot)
                return out;
            const auto now = paged.Contents();
            for (std::size_t i = 0; i < now.size(); ++i)
                if (now[i] != contents[i])
                    out.push_back({i, now[i]});
            for (int i = sensorBytes; i < sensor.BytesWritten(); ++i)
                out.push_back({0x10000u + std::uint64_t(i), 0});
            return out;
        }
        void Snapshot()
        {
            contents = paged.Contents();
            sensorBytes = sensor.BytesWritten();
            snapshot = true;
        }
        std::unique_ptr<Bus> driver;
        std::vector<std::uint8_t> contents;
        int sensorBytes = 0;
        bool snapshot = false;
    };
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"reset",
         [](SweepRig& r) {
             ProgramModule(r, true, "FMC-ADC4");
             r.driver = r.MakeBus();
             r.Snapshot();
         },
         [](SweepRig& r) { r.driver->Reset(); },
         [](SweepRig& r, bool failed) {
             auto& info = r.driver->RomInfo();
             EXPECT_EQ(info.Result(), info.ResultText() == "Parse Ok.");
             if (!failed) {
                 EXPECT_TRUE(r.driver->Idrom().TwoPages());
                 EXPECT_TRUE(info.Result());
             }
             // An id not read keeps the one page chosen before; page 0 still parses.
             if (info.Result()) {
                 EXPECT_EQ(info.Board().name, "FMC-ADC4");
                 EXPECT_EQ(info.AdcCalCoefficients()->Int(2), 1234);
             }
         },
         {"DevID not read", "FMC EEPROM Read Failed"}},
    };
    TestSupport::Sweep<SweepRig>("FMC site bus reset", cases);
}

TEST(FmcStd_I2C_Bus, DisabledBusReadsNothingAtReset)
{
    SiteRig rig;
    auto bus = rig.MakeBus();
    bus->SetEnabled(false);
    rig.bus.Slaves().ClearEvents();
    bus->Reset();
    EXPECT_TRUE(rig.bus.Slaves().Events().empty());
}

} // namespace

/*
 * Tests the DS4026 oscillator driver against a model of the chip, with the traffic passing over a
 * simulated bit-banged I2C bus. Values set in the driver are checked in the chip's registers, and
 * temperatures set in the chip are read back through the driver.
 */
#include "timing/melk/Ds4026.h"

#include "images/idrom/PmcIdrom.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/chips/Ds4026Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Corvane;

// A DS4026 model on a bit-banged bus in one word of a simulated window, on a test clock.
struct Ds4026Rig
{
    static constexpr std::uint8_t Address = 0x41;
    static constexpr Sim::I2CBusModel::Pins Pins{
        0, ModernRomI2CPinsLayout::SclDrive, ModernRomI2CPinsLayout::SdaDrive,
        ModernRomI2CPinsLayout::SclIn, ModernRomI2CPinsLayout::SdaIn};

    // The window must be declared before bus, which is made from it. The chip is declared after
    // bus, so it is attached in the body, once it exists.
    Ds4026Rig() : bus(window.Attach<Sim::I2CBusModel>(Pins)) { bus.Attach(Address, chip); }

    ManualTimeSource clock{100};
    ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{4};
    Sim::I2CBusModel& bus;
    Sim::Ds4026Model chip;
    ModernRomI2CDeviceIntf pins{window.Space(), 0};
    // The device takes the address shifted left, 0x41 becoming 0x82, which leaves bit 0 for the
    // read/write flag.
    I2CDeviceN device{&pins, Address << 1};
    Ds4026 oscillator{&device};
};

} // namespace

TEST(Ds4026, ApplyWritesEnableAndFifteenTuningBits)
{
    struct Case
    {
        bool enabled;
        int tuning;
        std::uint8_t reg0;
        std::uint8_t reg1;
    };
    // Register 0 holds tuning bits 14 to 8, with bit 7 set when the output is disabled: 0x1234
    // disabled gives 0x12 | 0x80 = 0x92.
    const Case cases[] = {
        {false, 0x1234, 0x92, 0x34}, {true, 0x1234, 0x12, 0x34},
        {true, 0x8000, 0x00, 0x00}, // bit 15 never reaches the chip
        {true, 0x7FFF, 0x7F, 0xFF},  {false, -1, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        Ds4026Rig rig;
        rig.oscillator.SetEnabled(c.enabled);
        rig.oscillator.SetTuning(c.tuning);
        EXPECT_TRUE(rig.oscillator.Apply());
        EXPECT_TRUE(rig.oscillator.Applied());
        EXPECT_EQ(rig.chip.Register(0), c.reg0) << c.tuning;
        EXPECT_EQ(rig.chip.Register(1), c.reg1) << c.tuning;
        EXPECT_EQ(rig.chip.OutputEnabled(), c.enabled);
    }
}

TEST(Ds4026, TemperatureIsATwelveBitUnsignedCode)
{
    struct Case
    {
        double degrees;
        std::uint32_t code;
    };
    // The code counts sixteenths of a degree: 25.25 * 16 = 404 = 0x194. Read as signed, 0xF60
    // would be -10 and not 246.
    for (const Case c : {Case{25.25, 0x194}, Case{246.0, 0xF60}, Case{0.0, 0}}) {
        Ds4026Rig rig;
        rig.chip.SetTemperature(c.degrees);
        EXPECT_EQ(rig.oscillator.ApplyAndReadTemperature(), c.code) << c.degrees;
        EXPECT_FLOAT_EQ(rig.oscillator.Temperature(), float(c.degrees));
    }
    Ds4026Rig rig;
    rig.chip.SetRegister(2, 0x19);
    rig.chip.SetRegister(3, 0x40);
    EXPECT_EQ(rig.oscillator.ReadTemperature(), 0x194u);
    EXPECT_FLOAT_EQ(rig.oscillator.Temperature(), 25.25f);
}

TEST(Ds4026, AnAbsentChipIsLoggedAndChangesNothing)
{
    Ds4026Rig rig;
    rig.chip.SetAbsent(true);
    rig.oscillator.SetTuning(0x1234);
    EXPECT_FALSE(rig.oscillator.Apply());
    EXPECT_FALSE(rig.oscillator.Applied()) << "a setting not taken is not reported applied";
    EXPECT_EQ(rig.chip.TuningWrites(), 0);
    // Code 0 is also a valid 0.0 degrees, so only the NaN below tells a failed read apart.
    EXPECT_EQ(rig.oscillator.ReadTemperature(), 0u);
    EXPECT_TRUE(std::isnan(rig.oscillator.Temperature()))
        << "the all-ones of a released bus are no temperature";
}

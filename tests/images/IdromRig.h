#pragma once

#include "clocks/I2CDevice.h"
#include "images/idrom/PmcIdrom.h"
#include "sim/buses/I2CBusModel.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"

#include <cstdint>

namespace IdromTest {

// A bit-banged I2C bus model on one word of a simulated board window, driven through the
// modern EEPROM pin form, on a test clock so that write cycles and settling sleeps cost nothing.
struct BusRig
{
    static constexpr std::uint32_t PinWord = 4;
    static constexpr Sim::I2CBusModel::Pins ModernPins{
        PinWord, Corvane::ModernRomI2CPinsLayout::SclDrive,
        Corvane::ModernRomI2CPinsLayout::SdaDrive, Corvane::ModernRomI2CPinsLayout::SclIn,
        Corvane::ModernRomI2CPinsLayout::SdaIn};
    // The first pin form reads SDA on its drive bit and SCL from its own shadow.
    static constexpr Sim::I2CBusModel::Pins RomPins{
        PinWord, Corvane::RomI2CPinsLayout::SclDrive, Corvane::RomI2CPinsLayout::SdaDrive,
        Corvane::RomI2CPinsLayout::SclDrive, Corvane::RomI2CPinsLayout::SdaIn};

    explicit BusRig(const Sim::I2CBusModel::Pins& pins = ModernPins)
        : bus(window.Attach<Sim::I2CBusModel>(pins))
    {
        // A whole EEPROM image is a million pin accesses; nothing here inspects them.
        window.Board().RecordAccesses(false);
    }

    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{8};
    Sim::I2CBusModel& bus;
    Corvane::ModernRomI2CDeviceIntf pins{window.Space(), PinWord};
};

} // namespace IdromTest

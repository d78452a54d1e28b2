#pragma once

#include "clocks/I2CDevice.h"
#include "images/idrom/PmcIdrom.h"
#include "sim/buses/I2CBusModel.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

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

// The bytes of `contents` that differ from `baseline`: what writes left in an EEPROM.
inline std::vector<TestSupport::ChipWrite> ChangedBytes(const std::vector<std::uint8_t>& contents,
                                                        const std::vector<std::uint8_t>& baseline)
{
    std::vector<TestSupport::ChipWrite> out;
    for (std::size_t i = 0; i < contents.size(); ++i)
        if (i >= baseline.size() || contents[i] != baseline[i])
            out.push_back({i, contents[i]});
    return out;
}

// The write positions of a whole-image write swept: its first two page transfers (address,
// pointer and `pageBytes` data bytes each) and its last one.
inline std::function<std::vector<std::size_t>(std::size_t)> FirstAndLastPages(std::size_t pageBytes)
{
    const std::size_t page = 2 + pageBytes;
    return TestSupport::SampledPositions(2 * page, 0, page);
}

// The failure check of an EEPROM sweep: a run with one transfer failed either says so (its
// result is false), or redid that transfer (acknowledge polling retries a select the EEPROM did
// not answer), so that every transfer the fault-free run had acknowledged was acknowledged
// again. Each case's fault-free run comes before its failed ones.
class FailureSaid
{
public:
    void Check(const Sim::I2CSlaveSet& bus, bool failed, bool ok)
    {
        const std::size_t acknowledged = bus.Acknowledged();
        if (!failed) {
            m_faultFree = acknowledged;
        } else if (ok) {
            EXPECT_GE(acknowledged, m_faultFree)
                << "a run said done redid the transfer that failed";
        }
    }

private:
    std::size_t m_faultFree = 0;
};

// One stored image on an EEPROM that can leave the bus and come back.
struct StoredImage
{
    std::function<bool()> read, write, readFailed;
    // Changes one word of the image in memory.
    std::function<void()> change;
    // Sets every word of the image, as for an EEPROM to be filled anew.
    std::function<void()> setWhole;
    std::function<void(bool)> attach;
    std::function<std::vector<std::uint8_t>()> eeprom;
};

// Before its first read, and after a read the EEPROM does not answer, the image is not the
// EEPROM's: no write reaches the EEPROM, until the image is read or set as a whole.
inline void ExpectNoWriteAfterAFailedRead(const StoredImage& s)
{
    const std::vector<std::uint8_t> blank = s.eeprom();
    EXPECT_TRUE(s.readFailed()) << "a fresh image holds none of the EEPROM's contents";
    s.change();
    EXPECT_FALSE(s.write());
    EXPECT_EQ(s.eeprom(), blank) << "nothing of a fresh image reached the EEPROM";

    ASSERT_TRUE(s.read());
    const std::vector<std::uint8_t> stored = s.eeprom();
    s.attach(false);
    EXPECT_FALSE(s.read());
    EXPECT_TRUE(s.readFailed());
    s.attach(true);
    s.change();
    EXPECT_FALSE(s.write());
    EXPECT_EQ(s.eeprom(), stored) << "nothing reached the EEPROM";

    ASSERT_TRUE(s.read());
    EXPECT_FALSE(s.readFailed());
    s.change();
    EXPECT_TRUE(s.write());
    EXPECT_NE(s.eeprom(), stored);

    s.attach(false);
    EXPECT_FALSE(s.read());
    s.attach(true);
    s.setWhole();
    EXPECT_FALSE(s.readFailed());
    EXPECT_TRUE(s.write());
}

} // namespace IdromTest

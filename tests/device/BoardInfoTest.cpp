/*
 * Tests the process-wide list of board types, which is filled before the tests run and searched by
 * board name. Find gives an index for the other accessors, or NotFound. Added records stay in the
 * list, so the second test works relative to the count it starts with.
 */
#include "device/BoardInfo.h"
#include "device/BoardDeviceDrivers.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(BoardInfoList, TheFamilysBoardTypesAreRegisteredAtStartUp)
{
    struct Case
    {
        const char* board;
        const char* driver;
        std::uint32_t device;
    };
    const Case cases[] = {{"Harlo Board", "HARLODRV", 0x71},
                          {"Quessa", "QUESSADRV", 0x71},
                          {"MelkTiming", "MelkTIMINGDRV", 0x30},
                          {"Tarvo Pmc", "TarvoXMCEDRV", 0x50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        const auto i = BoardInfoList::Find(c.board);
        // Ends the test on a missing board, since the checks below would otherwise use NotFound as
        // an index.
        ASSERT_NE(BoardInfoList::NotFound, i);
        EXPECT_EQ(c.driver, BoardInfoList::DriverName(i));
        EXPECT_EQ(CorvaneKernel::MakerPciVendorId, BoardInfoList::VendorId(i));
        EXPECT_EQ(c.device, BoardInfoList::DeviceId(i));
        EXPECT_EQ(0u, BoardInfoList::SubsystemId(i));
        EXPECT_FALSE(BoardInfoList::Flag(i));
    }
}

TEST(BoardInfoList, AddKeepsOneCopyOfEqualRecordsAndFindReturnsTheFirst)
{
    const auto before = BoardInfoList::Count();
    BoardInfoList::Add("Test board", "TESTDRV", 1, 2, 3, false);
    BoardInfoList::Add("Test board", "TESTDRV", 1, 2, 3, false);
    EXPECT_EQ(before + 1, BoardInfoList::Count());
    BoardInfoList::Add("Test board", "TESTDRV", 1, 2, 3, true); // differs in the flag only
    EXPECT_EQ(before + 2, BoardInfoList::Count());
    // Records are appended, so the old count is the index of the first new one and its flagged
    // twin follows at before + 1.
    EXPECT_EQ(before, BoardInfoList::Find("Test board"));
    EXPECT_FALSE(BoardInfoList::Flag(before));
    EXPECT_TRUE(BoardInfoList::Flag(before + 1));

    // The whole name must match, including its case.
    EXPECT_EQ(BoardInfoList::NotFound, BoardInfoList::Find("Test"));
    EXPECT_EQ(BoardInfoList::NotFound, BoardInfoList::Find("test board"));
    // An index one past the end is answered with an empty name or 0.
    EXPECT_EQ("", BoardInfoList::BoardName(BoardInfoList::Count()));
    EXPECT_EQ(0u, BoardInfoList::DeviceId(BoardInfoList::Count()));
}

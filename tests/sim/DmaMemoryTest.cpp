/*
 * Drives the simulated DMA memory as a client of its device does, with allocate and free requests
 * sent through a handle, and compares the replies with what Sim::DmaMemory itself reports. The
 * fixture's `dma` exists before SetUp opens the device and outlives the close in TearDown.
 */
#include "sim/DmaMemory.h"

#include "device/DriverRecords.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace CorvaneKernel::Osal;
using Platform::DeviceControl;

namespace {

class DmaMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::uint32_t error = 0;
        handle = Platform::OpenDevice(DmaMemoryDevicePath, error);
        ASSERT_NE(Platform::InvalidDeviceHandle, handle);
    }
    // Runs while `dma` still exists. A test that has closed the handle itself gets a second close
    // here, whose result is ignored.
    void TearDown() override { Platform::CloseDevice(handle); }

    bool Allocate(std::uint64_t bytes, DmaReply& reply)
    {
        DmaAllocateRequest request{bytes, 0};
        return DeviceControl(handle, IoctlDmaAllocate, &request, sizeof request, &reply,
                             sizeof reply)
            .ok;
    }

    // Takes the host address from the reply, not the bus address.
    bool Free(std::uint64_t address)
    {
        DmaFreeRequest request{0, address};
        DmaReply ignored;
        return DeviceControl(handle, IoctlDmaFree, &request, sizeof request, &ignored,
                             sizeof ignored)
            .ok;
    }

    Sim::DmaMemory dma;
    Platform::DeviceHandle handle = Platform::InvalidDeviceHandle;
};

} // namespace

TEST_F(DmaMemoryTest, BuffersArePageAlignedZeroedAndStartBelowThenAboveFourGiB)
{
    DmaReply first{}, second{};
    ASSERT_TRUE(Allocate(0x1000000, first));
    ASSERT_TRUE(Allocate(0x1000000, second));
    // The first buffer ends exactly at the line: 0xFF000000 + 0x1000000 = 0x100000000, where the
    // second begins.
    EXPECT_EQ(0xFF000000u, first.busAddress);
    EXPECT_EQ(0x100000000u, second.busAddress);
    EXPECT_EQ(0u, first.address % 4096);

    auto* words = reinterpret_cast<std::uint32_t*>(second.address);
    // The last word: 0x1000000 bytes are 0x400000 words.
    EXPECT_EQ(0u, words[0x3FFFFF]);
    words[5] = 0x12345678;
    EXPECT_EQ(words + 5, dma.HostAddress(second.busAddress + 20));
    EXPECT_EQ(second.busAddress + 20, dma.BusAddress(words + 5));
    // One byte past the end already belongs to no buffer.
    EXPECT_EQ(nullptr, dma.HostAddress(second.busAddress + 0x1000000));
    EXPECT_EQ(2u, dma.Buffers().size());
}

TEST_F(DmaMemoryTest, NoBufferStraddlesAFourGiBLine)
{
    // From here 0x2000 bytes would run to 0x200001000, across the line at 0x200000000, so the
    // buffer has to move up to the line.
    dma.SetNextBusAddress(0x1FFFFF000ULL);
    DmaReply reply{};
    ASSERT_TRUE(Allocate(0x2000, reply));
    EXPECT_EQ(0x200000000u, reply.busAddress);
}

TEST_F(DmaMemoryTest, FreeReleasesABufferAndRefusesUnknownAddresses)
{
    DmaReply reply{};
    ASSERT_TRUE(Allocate(0x200000, reply));
    EXPECT_TRUE(Free(reply.address));
    EXPECT_FALSE(Free(reply.address));
    EXPECT_TRUE(dma.Buffers().empty());
    EXPECT_EQ(1u, dma.Frees());
}

TEST_F(DmaMemoryTest, FailedAllocationsAndShortBuffersAreRefused)
{
    DmaReply reply{};
    dma.FailAllocations(true);
    EXPECT_FALSE(Allocate(0x1000, reply));
    dma.FailAllocations(false);
    EXPECT_FALSE(Allocate(0, reply));

    // Calls the device directly, because Allocate always offers a full-sized reply and this case
    // needs a short one.
    DmaAllocateRequest request{0x1000, 0};
    const auto result =
        DeviceControl(handle, IoctlDmaAllocate, &request, sizeof request, &reply, 100);
    EXPECT_EQ(Platform::DeviceError::InsufficientBuffer, result.error);
    EXPECT_EQ(0u, dma.Allocations());
}

TEST_F(DmaMemoryTest, ClosingTheHandleFreesWhatItLeftAllocated)
{
    DmaReply reply{};
    // The second reply overwrites the first, so only the close can release the first buffer.
    ASSERT_TRUE(Allocate(0x1000, reply));
    ASSERT_TRUE(Allocate(0x1000, reply));
    Platform::CloseDevice(handle);
    EXPECT_TRUE(dma.Buffers().empty());
}

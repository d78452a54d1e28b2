/*
 * Tests a 32-bit register that is reached as two 16-bit halves, each transferred once a status
 * word reports ready. The fake memory answers status reads itself and passes other reads to the
 * recording base, so a test can set how long the interface stays busy and then compare the writes.
 */
#include "device/Register.h"

#include "tests/common/TraceCapture.h"
#include "tests/common/Waiting.h"
#include "tests/device/RecordingMemory.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Corvane;
using DeviceTest::RecordingMemory;

namespace {

// Word indices; the byte offset that Read32 receives is divided by 4 before it is compared.
constexpr std::uint32_t Low = 0x10, High = 0x11, Status = 0x12;

// Status reads answer "ready" only after `busyReads` loads.
struct HpiMemory : RecordingMemory
{
    int busyReads = 0;
    int statusReads = 0;
    HpiMemory() : RecordingMemory(0x20) {}
    std::uint32_t Read32(std::size_t offset) override
    {
        // With busyReads at 3, reads one to three give 0 and the fourth gives 0x8.
        if (offset / 4 == Status)
            return ++statusReads > busyReads ? 0x8u : 0u;
        return RecordingMemory::Read32(offset);
    }
};

} // namespace

TEST(HpiRegister, HalvesGoThroughOnceTheInterfaceIsReady)
{
    HpiMemory memory;
    memory.busyReads = 3;
    AddressingSpace space(memory.Base());
    HpiRegister reg(space, Low, High, Status);
    reg.Write(0x12345);
    EXPECT_EQ(DeviceTest::W({{Low, 0x2345}, {High, 0x1}}), memory.Writes());
    // The wait is repeated before each half: four reads precede the low write and one the high
    // write.
    EXPECT_EQ(5, memory.statusReads); // three busy answers, then ready twice

    memory[Low] = 0xABCD1234; // the low half is masked
    memory[High] = 0x5678;
    EXPECT_EQ(0x56781234u, reg.Read());
}

TEST(HpiRegister, WaitGivesUpAfterItsBoundLogsAndGoesOn)
{
    HpiMemory memory;
    // Far more reads than the time limit allows, so the interface is busy for the whole test.
    memory.busyReads = 1 << 30;
    AddressingSpace space(memory.Base());
    HpiRegister reg(space, Low, High, Status);
    TestSupport::TraceCapture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reg.WaitReady());
    reg.Write(0x10002);
    EXPECT_LT(std::chrono::steady_clock::now() - start, TestSupport::MustComeWithin);
    EXPECT_EQ(DeviceTest::W({{Low, 0x2}, {High, 0x1}}), memory.Writes());
    // One timeout from the direct call and one for each half of the write, which is still carried
    // out.
    EXPECT_EQ(3u, capture.Bodies().size());
    EXPECT_EQ("HpiRegister::WaitReady() timeout", capture.Bodies().front());
}

TEST(HpiRegister, NullSpaceDoesNotWait)
{
    AddressingSpace space;
    HpiRegister reg(space, Low, High, Status);
    // Without a base there is nothing to wait for, so this reports ready.
    EXPECT_TRUE(reg.WaitReady());
    reg.Write(1);
    EXPECT_EQ(0u, reg.Read());
}

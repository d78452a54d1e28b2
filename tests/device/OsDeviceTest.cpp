/*
 * Exercises the operating-system layer of device access against simulated boards: scanning,
 * opening, describing regions, DMA allocation and closing. A board object stands for installed
 * hardware while it lives, and a Sim::DmaMemory object for the memory driver, so a test sets up a
 * missing part by not creating it. Results are checked three ways: through the device's return
 * values, the board's counters and the captured trace. Region descriptors share one record inside
 * the device, which a request for region 0 fills, so the order of those requests matters.
 */
#include "device/OsDevice.h"
#include "support/OstrelException.h"

#include "tests/common/TraceCapture.h"
#include "tests/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

using namespace CorvaneKernel;
using namespace CorvaneKernel::Osal;
using namespace DeviceTest;
using Sim::SimulatedBoard;

namespace {

std::unique_ptr<OsDevice> MakeDevice()
{
    return std::make_unique<OsDevice>(PciDeviceId{TestVendor, TestDevice}, new RecordingDebugHook);
}

// Returns the message of the exception that f throws, or a fixed text if it throws none, so a
// missing throw shows up as a readable mismatch. Exceptions of other types pass through and fail
// the test.
std::string ThrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Corvane::OstrelException& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(OsDevice, ScanWithoutBoardsFindsNothingAndOpenFails)
{
    TestSupport::TraceCapture capture;
    auto device = MakeDevice();
    EXPECT_EQ(0, device->DeviceCount());
    EXPECT_TRUE(device->DeviceDescriptions().empty());
    // Comparing the whole list shows that a single scan served both the count and the
    // descriptions.
    EXPECT_EQ(std::vector<std::string>{"Scanning for CV devices."}, capture.Bodies());
    EXPECT_EQ("SetupDiGetDeviceInterfaceDetail failed", ThrownText([&] { device->Open(0); }));
    EXPECT_FALSE(device->IsOpen());
}

TEST(OsDevice, ScanListsBoardsOfItsIdentityInEnumerationOrder)
{
    SimulatedBoard first(BoardConfig("First board"));
    // This board sits between the two matching ones but has another device id. It takes no target
    // number, so the second match is target 1 and not 2.
    SimulatedBoard other(BoardConfig("Other kind", TestDevice + 1));
    SimulatedBoard second(BoardConfig("Second board"));
    TestSupport::TraceCapture capture;
    auto device = MakeDevice();
    EXPECT_EQ(2, device->DeviceCount());
    EXPECT_EQ((std::vector<std::string>{"First board", "Second board"}),
              device->DeviceDescriptions());
    EXPECT_EQ(
        (std::vector<std::string>{"Scanning for CV devices.", "Found First board as target: 0",
                                  "Found Second board as target: 1"}),
        capture.Bodies());
    EXPECT_EQ("", device->InfoString());
}

TEST(OsDevice, OpenedBoardDescribesItsTwoRegions)
{
    SimulatedBoard board(BoardConfig("Board"));
    TestSupport::TraceCapture capture;
    auto device = MakeDevice();
    EXPECT_EQ(1, device->Open(0));

    MemoryRegion second;
    device->RegionDescriptor(second, 2); // before any region-0 request: the zero record
    EXPECT_EQ(nullptr, second.address);
    EXPECT_EQ(0u, second.size);
    // The kind and the mapped flag are filled in even when the address is null, so mapped alone
    // does not tell a caller that the region can be used.
    EXPECT_EQ(2, second.kind);
    EXPECT_TRUE(second.mapped);

    MemoryRegion first;
    device->RegionDescriptor(first, 0);
    device->RegionDescriptor(second, 2, 99);
    EXPECT_EQ(board.HostAddress(SimulatedBoard::First), first.address);
    EXPECT_EQ(board.BusAddress(SimulatedBoard::First), first.busAddress);
    EXPECT_EQ(first.busAddress, first.start);
    EXPECT_EQ(0x80000u, first.size);
    EXPECT_EQ(0, first.kind);
    EXPECT_TRUE(first.mapped);
    EXPECT_EQ(board.HostAddress(SimulatedBoard::Second), second.address);
    EXPECT_EQ(0x100000u, second.size);

    const auto bodies = capture.Bodies();
    EXPECT_TRUE(Contains(bodies, "Trying to open Board"));
    EXPECT_TRUE(Contains(bodies, "Getting Board Resource Information."));
    // The static sizes do not depend on the opened board: region 0 gives 0x40000 here while its
    // descriptor reported 0x80000, so the two are not interchangeable. An index without a size
    // gives 0.
    EXPECT_EQ(0x40000u, OsDevice::RegionSize(0));
    EXPECT_EQ(0x100000u, OsDevice::RegionSize(2));
    EXPECT_EQ(0u, OsDevice::RegionSize(1));
}

TEST(OsDevice, FailedResourceRequestThrowsAndLeavesNoAddressOfAnEarlierOpen)
{
    SimulatedBoard board(BoardConfig("Board"));
    auto device = MakeDevice();
    device->Open(0);
    MemoryRegion first, second;
    // A successful request comes first, so that the device's record holds real addresses that the
    // failing request below has to clear.
    device->RegionDescriptor(first, 0);
    device->Close();

    board.SetFault(SimulatedBoard::Fault::ResourceRequest, true);
    // The fault does not stop the open. It shows at the region-0 request, where the resource
    // information is fetched.
    device->Open(0);
    EXPECT_THROW(device->RegionDescriptor(first, 0), Corvane::OstrelException);
    EXPECT_EQ(nullptr, first.address);
    EXPECT_FALSE(first.mapped);
    // Region 2 is answered from the shared record, so a null address here proves that the failed
    // request left nothing of the earlier mapping behind.
    device->RegionDescriptor(second, 2);
    EXPECT_EQ(nullptr, second.address);
    EXPECT_EQ(0u, second.busAddress);
}

TEST(OsDevice, DmaMemoryIsAllocatedAndFreedThroughTheMemoryDriver)
{
    SimulatedBoard board(BoardConfig("Board"));
    Sim::DmaMemory dma;
    TestSupport::TraceCapture capture;
    auto device = MakeDevice();
    device->Open(0);

    MemoryRegion region;
    device->AllocateDmaRegion(region, 0x200000, true);
    ASSERT_EQ(1u, dma.Buffers().size());
    EXPECT_EQ(dma.Buffers()[0].host, region.address);
    EXPECT_EQ(dma.Buffers()[0].bus, region.busAddress);
    EXPECT_EQ(region.busAddress, region.start);
    EXPECT_EQ(0x200000u, region.size);
    // A DMA buffer belongs to no board region, which the kind of -1 and the cleared mapped flag
    // express.
    EXPECT_EQ(-1, region.kind);
    EXPECT_FALSE(region.mapped);

    device->FreeDmaRegion(region, true);
    EXPECT_TRUE(dma.Buffers().empty());
    EXPECT_EQ(nullptr, region.address);
    const auto bodies = capture.Bodies();
    // The number in brackets is -1 printed as an unsigned 32-bit value, and 2097152 is 0x200000 in
    // decimal.
    EXPECT_TRUE(Contains(bodies, "DMA memory [4294967295] of 2097152 bytes alloced."));
    EXPECT_TRUE(Contains(bodies, "DMA memory [4294967295] freed."));

    dma.FailAllocations(true);
    EXPECT_EQ("MD: MemDriver BM allocate failed.",
              ThrownText([&] { device->AllocateDmaRegion(region, 0x1000, false); }));
}

TEST(OsDevice, AllocationFailsWhenTheMemoryDriverIsMissing)
{
    // No Sim::DmaMemory is created here, and that is what makes the memory driver missing. The
    // message is the same as for a refused allocation, so callers cannot tell the two causes apart
    // by it.
    SimulatedBoard board(BoardConfig("Board"));
    auto device = MakeDevice();
    device->Open(0); // the memory driver's absence does not fail the open
    MemoryRegion region;
    EXPECT_EQ("MD: MemDriver BM allocate failed.",
              ThrownText([&] { device->AllocateDmaRegion(region, 0x1000, false); }));
}

TEST(OsDevice, OpenOfAVanishedBoardFails)
{
    SimulatedBoard board(BoardConfig("Board"));
    auto device = MakeDevice();
    // The board is present when the device is made and goes away before the open. The error text
    // differs from the one for an index with no board behind it.
    board.SetFault(SimulatedBoard::Fault::NoDevice, true);
    EXPECT_EQ("Device open failed", ThrownText([&] { device->Open(0); }));
    EXPECT_FALSE(device->IsOpen());
}

TEST(OsDevice, CloseTwiceClosesOnce)
{
    SimulatedBoard board(BoardConfig("Board"));
    auto device = MakeDevice();
    device->Open(0);
    device->Close();
    // The second call must not reach the board, whose close count stays at 1.
    device->Close();
    EXPECT_EQ(1u, board.Stats().opens);
    EXPECT_EQ(1u, board.Stats().closes);
}

TEST(OsDevice, UnmapQueryAndReportError)
{
    SimulatedBoard board(BoardConfig("Board"));
    board.SetQueryWord(0x5A5A);
    TestSupport::TraceCapture capture;
    auto device = MakeDevice();
    device->Open(0);
    MemoryRegion first, second;
    device->RegionDescriptor(first, 0);
    device->RegionDescriptor(second, 1);

    // The return value is not a plain success flag: region 1 gives 2 and the board sees no unmap,
    // while region 0 gives 1 and is really unmapped.
    EXPECT_EQ(2, device->UnmapRegion(second));
    EXPECT_EQ(0u, board.Stats().unmaps);
    EXPECT_EQ(1, device->UnmapRegion(first));
    EXPECT_EQ(1u, board.Stats().unmaps);
    EXPECT_TRUE(Contains(capture.Bodies(), "BAR 2 unmapped."));
    EXPECT_EQ(0x5A5Au, device->QueryWord());

    // ReportError() both logs the text at error priority and throws it, so the loop below checks
    // the priority as well as the text.
    EXPECT_EQ("Broken", ThrownText([&] { device->ReportError("Broken"); }));
    bool logged = false;
    for (const auto& line : capture.Lines())
        logged |= line.text == "Broken" && line.priority == Poco::Message::PRIO_ERROR;
    EXPECT_TRUE(logged);

    device->Close();
    // A closed device answers 0, although the board would still supply 0x5A5A.
    EXPECT_EQ(0u, device->QueryWord());
}

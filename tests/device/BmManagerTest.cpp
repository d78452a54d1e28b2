/*
 * Checks how the packet bus-master managers obtain DMA memory, turn bus addresses into offsets and
 * tell the board where its regions lie. The fixture supplies an opened device on a simulated
 * board, simulated DMA memory and a port space that records accesses as pairs of word index and
 * value. A manager picks up the port base from its owner in AttachSpace, so register writes go
 * nowhere until the owner has a base and the space is attached. Region 0 is the incoming region
 * and region 1 the outgoing one. AlignedBlock is tested on its own at the end.
 */
#include "device/BmManager.h"
#include "device/OsDevice.h"
#include "support/OstrelException.h"

#include "tests/device/DeviceTestSupport.h"
#include "tests/device/RecordingMemory.h"

#include <gtest/gtest.h>

using namespace CorvaneKernel;
using namespace DeviceTest;

namespace {

// Starts with a null base so that a test can build the manager first and hand it the port space
// later.
struct PortBase : IPmRequires_PortBaseAddr
{
    std::uint32_t* base = nullptr;
    std::uint32_t* PortBaseAddr() override { return base; }
};

// A manager over an opened device and a recording port space.
class BmManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { device.Open(0); }

    // Members are destroyed in reverse order, so the device goes before the board and the DMA
    // memory.
    Sim::DmaMemory dma;
    Sim::SimulatedBoard board{BoardConfig("Board")};
    Osal::OsDevice device{PciDeviceId{TestVendor, TestDevice}, new RecordingDebugHook};
    // Must reach past word 0x15801, the highest index at which a test expects a write.
    RecordingMemory port{0x16000};
    PortBase owner;
};

} // namespace

TEST_F(BmManagerTest, WriteRegistersGivesTheBoardBothRegionsInOrder)
{
    StandardPacketBmManager manager(owner, device, StandardPacketBmManager::StandardTable);
    auto& incoming = manager.Region(0);
    incoming.busAddress = 0x100400000ULL;
    incoming.size = 0x200000;
    auto& outgoing = manager.Region(1);
    outgoing.busAddress = 0x80000000ULL;
    outgoing.size = 0x100000;

    manager.WriteRegisters(); // no space yet: nothing reaches the board
    EXPECT_TRUE(port.Accesses().empty());

    owner.base = port.Base();
    manager.AttachSpace();
    manager.UI().WriteRegisters();
    // Each address goes out high word first and each size in words: 0x100400000 splits into 1 and
    // 0x400000, and 0x200000 bytes become 0x80000 words.
    EXPECT_EQ(W({{0x15002, 0},
                 {0x15000, 0x80000000},
                 {0x15003, 1},
                 {0x15001, 0x400000},
                 {0x15400, 0x40000},
                 {0x15401, 0x80000}}),
              port.Accesses());
}

TEST_F(BmManagerTest, RegionsComeFromTheDmaMemoryDriverAndGoBack)
{
    StandardPacketBmManager manager(owner, device, StandardPacketBmManager::StandardTable);
    manager.AllocateRegion(0, 0x1000);
    manager.AllocateRegion(1, 0x800);
    auto& ui = manager.UI();
    EXPECT_EQ(ui.IncomingAddress(), dma.HostAddress(ui.IncomingBusAddress()));
    EXPECT_EQ(ui.OutgoingAddress(), dma.HostAddress(ui.OutgoingBusAddress()));
    // The size argument counts words while the region keeps bytes: 0x800 * 4 = 0x2000.
    EXPECT_EQ(0x2000u, manager.Region(1).size);
    manager.FreeRegion(0);
    manager.FreeRegion(1);
    EXPECT_TRUE(dma.Buffers().empty());
}

TEST(StandardPacketBmManager, WordOffsetOfABusAddressGivenByItsLowWord)
{
    struct Case
    {
        std::uint64_t region;
        std::uint32_t low;
        std::int64_t words;
    };
    const Case cases[] = {
        {0x80000000, 0x80000000, 0},
        {0x80000000, 0x80000040, 0x10},
        {0x100400000, 0x00400000, 0}, // a region's own start above 4 GiB
        {0x100400000, 0x00400040, 0x10},
        {0x1FFFFF000, 0x00000010, 0x404}, // the low word wrapped past the 4 GiB line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.region << " " << c.low);
        // In the last case the full address is 0x200000010, which lies 0x1010 bytes or 0x404 words
        // past the region's start.
        EXPECT_EQ(c.words, StandardPacketBmManager::WordOffset(c.region, c.low));
    }
}

TEST_F(BmManagerTest, ScatterGatherTableHoldsOneEntryPerPage)
{
    ScatterGatherPacketBmManager manager(owner, device,
                                         ScatterGatherPacketBmManager::StandardTable);
    // Page addresses fall as the index rises, so a lookup that relied on ascending pages would
    // fail here.
    std::vector<std::uint64_t> pages(1024);
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i] = 0x200000000ULL + (pages.size() - i) * 0x1000;
    manager.SetPages(0, 4096, pages);
    // 0x100000 words are 4 MiB, exactly 1024 pages of 4096 bytes.
    manager.AllocateRegion(0, 0x100000);

    const auto& table = manager.TableRegion(0);
    // One 64-bit entry for each page: 1024 * 8 = 8192 bytes.
    EXPECT_EQ(8192u, table.size);
    const auto* entries = static_cast<const std::uint64_t*>(table.address);
    EXPECT_EQ(pages.front(), entries[0]);
    EXPECT_EQ(pages.back(), entries[1023]);

    // Offsets are byte offsets into the region, looked up page by page.
    EXPECT_EQ(3 * 4096 + 8, manager.UI().IncomingOffset(pages[3] + 8));
    // An address outside the pages gives 0, the same answer as the start of the first page.
    EXPECT_EQ(0, manager.UI().IncomingOffset(0x1234));

    owner.base = port.Base();
    manager.AttachSpace();
    manager.WriteRegisters();
    const auto bus = table.busAddress;
    // The incoming address registers carry the bus address of the table, not of a page. The
    // outgoing ones are zero because region 1 was given no pages.
    EXPECT_EQ(W({{0x15401, 1024},
                 {0x15400, 0},
                 {0x15003, static_cast<std::uint32_t>(bus >> 32)},
                 {0x15001, static_cast<std::uint32_t>(bus)},
                 {0x15002, 0},
                 {0x15000, 0},
                 {0x15801, 1024},
                 {0x15800, 0}}),
              port.Accesses());
    manager.FreeRegion(0);
    EXPECT_TRUE(dma.Buffers().empty());
}

TEST_F(BmManagerTest, ScatterGatherRefusesToAllocateWithoutAPageSize)
{
    ScatterGatherPacketBmManager manager(owner, device,
                                         ScatterGatherPacketBmManager::StandardTable);
    EXPECT_THROW(manager.AllocateRegion(0, 0x100000), Corvane::OstrelException);
    manager.SetPages(1, 2, {0x1000}); // below one word
    EXPECT_THROW(manager.AllocateRegion(1, 0x100000), Corvane::OstrelException);
    // The refusal comes before any memory is requested, so there is nothing to undo.
    EXPECT_EQ(0u, dma.Allocations());
}

TEST(AlignedBlock, AlignedPointerLiesAboveTheRawOneOnTheBoundary)
{
    AlignedBlock block(4096);
    EXPECT_TRUE(block.IsEmpty());
    auto* p = static_cast<char*>(block.Allocate(100));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 4096);
    p[99] = 1; // inside the block
    // Already on a boundary, yet the result lies a whole 4096 bytes higher, so the array needs the
    // second half.
    alignas(4096) static char outside[8192];
    EXPECT_EQ(outside + 4096, block.Attach(outside)); // always above the given memory
    block.Release();
    EXPECT_TRUE(block.IsEmpty());
    // Rounding moves on even from an exact multiple: 4096 gives 8192, while 1 gives 4096.
    EXPECT_EQ(8192u, block.RoundUp(4096));
    EXPECT_EQ(4096u, block.RoundUp(1));
}

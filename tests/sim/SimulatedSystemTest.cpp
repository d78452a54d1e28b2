#include "sim/SimulatedSystem.h"

#include "device/BoardDeviceDrivers.h"
#include "device/PciDeviceId.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Sim::SimulatedSystem;

TEST(SimulatedSystem, SpecNamesKindsAndCounts)
{
    struct Case
    {
        const char* spec;
        std::vector<std::uint32_t> devices; // PCI device ids, in order
        bool dma;
    };
    const Case cases[] = {
        {"", {0x50}, true},
        {"none", {}, false},
        {"sorva:2, melk:1", {0x50, 0x50, 0x30}, true},
        {"harlo,quessa:1", {0x71, 0x71}, true},
        {"sorva:0", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        SimulatedSystem system(c.spec);
        std::vector<std::uint32_t> devices;
        for (const auto& board : system.Boards()) {
            EXPECT_EQ(CorvaneKernel::MakerPciVendorId, board->Configuration().pci.vendor);
            devices.push_back(board->Configuration().pci.device);
        }
        EXPECT_EQ(c.devices, devices);
        EXPECT_EQ(c.dma, system.Dma() != nullptr);
    }
}

TEST(SimulatedSystem, RejectsUnknownKindsAndBadCounts)
{
    for (const char* spec : {"tarvo", "sorva:x", "sorva:-1", "sorva:2,bogus"}) {
        SCOPED_TRACE(spec);
        EXPECT_THROW(SimulatedSystem{spec}, std::invalid_argument);
    }
}

TEST(SimulatedSystem, DefaultSystemIsOneTarvoBoardThatItsDriverOpens)
{
    SimulatedSystem system("");
    Corvane::TarvoDeviceDriver tarvo;
    Corvane::Melk_TimingDeviceDriver melk;
    EXPECT_EQ(1, tarvo.DeviceCount());
    EXPECT_EQ(std::vector<std::string>{"Tarvo-Sorva"}, tarvo.DeviceDescriptions());
    EXPECT_EQ(0, melk.DeviceCount());

    tarvo.Open();
    auto& board = *system.Boards().front();
    EXPECT_EQ(board.HostAddress(Sim::SimulatedBoard::First), tarvo.MappedBase());
    EXPECT_EQ(2u, system.Dma()->Buffers().size());
    tarvo.Close();
    EXPECT_TRUE(system.Dma()->Buffers().empty());
}

#include "sim/SimulatedSystem.h"

#include "device/BoardDeviceDrivers.h"
#include "device/PciDeviceId.h"
#include "sim/Boards.h"
#include "tests/common/ScratchFolder.h"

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
        {"SORVA, Melk:2", {0x50, 0x30, 0x30}, true},
        {",", {}, false},
        {" , ,", {}, false},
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

TEST(SimulatedSystem, ACountAboveTheLimitNamesTheLimit)
{
    EXPECT_NO_THROW(SimulatedSystem{"harlo:16"});
    try {
        SimulatedSystem system("harlo:17");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("limit of 16"), std::string::npos) << e.what();
    }
}

TEST(SimulatedSystem, ProgramsReadTheListFromLumoSim)
{
    {
        TestSupport::ScopedEnvironment devices("LUMO_SIM", std::string("melk:2,sorva"));
        const auto system = SimulatedSystem::FromEnvironment();
        ASSERT_EQ(3u, system->Boards().size());
        EXPECT_EQ(0x30u, system->Boards()[0]->Configuration().pci.device);
        EXPECT_EQ(nullptr, system->PacketEngine(0));
        EXPECT_NE(nullptr, system->PacketEngine(2));
    }
    TestSupport::ScopedEnvironment unset("LUMO_SIM", std::nullopt);
    const auto system = SimulatedSystem::FromEnvironment();
    ASSERT_EQ(1u, system->Boards().size());
    EXPECT_NE(nullptr, system->PacketInterface(0));
}

// Every kind of the table builds: its identity is the one its driver looks for, and its
// blocks fit their regions without cutting across each other.
TEST(SimulatedSystem, EveryBoardKindBuilds)
{
    Sim::DmaMemory dma;
    for (const auto& kind : Sim::BoardKinds()) {
        SCOPED_TRACE(std::string(kind.name));
        const auto board = Sim::BuildBoard(kind, dma);
        EXPECT_EQ(CorvaneKernel::MakerPciVendorId, board->Configuration().pci.vendor);
        EXPECT_EQ(kind.blocks.size(), board->Models().size());
        EXPECT_EQ(&kind, Sim::FindBoardKind(kind.name));
    }
    EXPECT_EQ(nullptr, Sim::FindBoardKind("sorv"));
}

/*
 * Checks how a text list of board kinds, counts and options becomes a set of simulated boards.
 * Parse turns the list into requests, one per named item; the constructor builds the boards in
 * list order, and FromEnvironment takes the list from LUMO_SIM. A bad list is refused with
 * std::invalid_argument, and some tests compare its text. Others follow the result onward: drivers
 * must find and open a board, the kinds of the table must build, and options must show in the
 * models' registers.
 */
#include "sim/SimulatedSystem.h"

#include "device/BoardDeviceDrivers.h"
#include "device/PciDeviceId.h"
#include "sim/Boards.h"
#include "sim/board/DspFirmwareModel.h"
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
    // Kinds match without regard to case, blanks are skipped and a missing count means one board.
    // DMA memory depends on an item being named, not on a board being built: "sorva:0" has it
    // without any board, while "none" and "," do not.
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
    // The last list shows that one bad item refuses the whole list, good items included.
    for (const char* spec : {"tarvo", "sorva:x", "sorva:-1", "sorva:2,bogus"}) {
        SCOPED_TRACE(spec);
        EXPECT_THROW(SimulatedSystem{spec}, std::invalid_argument);
    }
}

TEST(SimulatedSystem, DefaultSystemIsOneTarvoBoardThatItsDriverOpens)
{
    // The system must exist before a driver counts devices, and each driver counts the boards of
    // its own identity: one here for Tarvo, none for Melk.
    SimulatedSystem system("");
    Corvane::TarvoDeviceDriver tarvo;
    Corvane::Melk_TimingDeviceDriver melk;
    EXPECT_EQ(1, tarvo.DeviceCount());
    EXPECT_EQ(std::vector<std::string>{"Tarvo-Sorva"}, tarvo.DeviceDescriptions());
    EXPECT_EQ(0, melk.DeviceCount());

    tarvo.Open();
    auto& board = *system.Boards().front();
    // The driver maps the board's own memory, so the addresses agree. Its two DMA buffers live
    // from Open to Close and are gone afterwards.
    EXPECT_EQ(board.HostAddress(Sim::SimulatedBoard::First), tarvo.MappedBase());
    EXPECT_EQ(2u, system.Dma()->Buffers().size());
    tarvo.Close();
    EXPECT_TRUE(system.Dma()->Buffers().empty());
}

TEST(SimulatedSystem, ACountAboveTheLimitNamesTheLimit)
{
    EXPECT_NO_THROW(SimulatedSystem{"harlo:16"});
    // Sorva adds up to 8 + 7 + 1 = 16, just within the limit, and melk has its own 16. Items of
    // one kind are not merged, so four requests come back.
    EXPECT_EQ(4u, SimulatedSystem::Parse("sorva:8,melk:16,SORVA:7+fast,sorva").size());
    std::string repeated;
    // Asks for 256 * 16 = 4096 boards in 2304 characters, which is why the trace below shows the
    // first 40. The shorter lists come to 17, such as 9 + 8 sorva boards.
    for (int i = 0; i < 256; ++i)
        repeated += "sorva:16,";
    // The limit holds per kind over the whole list, however the items repeat it.
    for (const std::string& list :
         std::vector<std::string>{"harlo:17", "harlo:16,harlo", "sorva:9,melk,Sorva:8+nolock",
                                  "sorva:16,sorva:0,sorva:1", repeated}) {
        SCOPED_TRACE(list.substr(0, 40));
        try {
            SimulatedSystem::Parse(list);
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("limit of 16"), std::string::npos) << e.what();
        }
    }
}

TEST(SimulatedSystem, ProgramsReadTheListFromLumoSim)
{
    {
        // Boards 0 and 1 are melk and 2 is sorva. Engines are looked up by board index, so the
        // sorva engine is number 2, not 0; a melk board gives null.
        TestSupport::ScopedEnvironment devices("LUMO_SIM", std::string("melk:2,sorva"));
        const auto system = SimulatedSystem::FromEnvironment();
        ASSERT_EQ(3u, system->Boards().size());
        EXPECT_EQ(0x30u, system->Boards()[0]->Configuration().pci.device);
        EXPECT_EQ(nullptr, system->PacketEngine(0));
        EXPECT_NE(nullptr, system->PacketEngine(2));
    }
    // The inner block has ended the first system by now, so the second is built alone, with the
    // variable unset.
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
        // Lookup returns the table's own entry, so kinds can be compared by address. Names must
        // match in full: "sorv" finds nothing.
        EXPECT_EQ(&kind, Sim::FindBoardKind(kind.name));
    }
    EXPECT_EQ(nullptr, Sim::FindBoardKind("sorv"));
}

TEST(SimulatedSystem, OptionsFollowTheKind)
{
    // Case and the blanks around names and separators do not matter, and the options keep the
    // order in which they were written.
    const auto requests = SimulatedSystem::Parse(" SORVA:2 + NoLock +fast , melk");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, Sim::FindBoardKind("sorva"));
    EXPECT_EQ(requests[0].count, 2);
    ASSERT_EQ(requests[0].options.size(), 2u);
    EXPECT_EQ(requests[0].options[0].option->name, "nolock");
    EXPECT_EQ(requests[0].options[1].option->name, "fast");
    EXPECT_TRUE(requests[1].options.empty());
    EXPECT_EQ(SimulatedSystem::Parse("sorva+zeros")[0].options[0].option->name, "zeros");
    EXPECT_EQ(SimulatedSystem::Parse("sorva:3+ones")[0].count, 3);
    // An option that takes a number carries it.
    const auto clocked = SimulatedSystem::Parse("sorva+CLKIN = 122.88+nolock")[0].options;
    ASSERT_EQ(clocked.size(), 2u);
    EXPECT_EQ(clocked[0].option->name, "clkin");
    EXPECT_EQ(clocked[0].value, 122.88);
    EXPECT_EQ(clocked[1].option->name, "nolock");
    EXPECT_EQ(SimulatedSystem::Parse("sorva+clkin=10000")[0].options[0].value, 10000.0);

    // Both boards of the list get the option.
    SimulatedSystem system("sorva:2+ones");
    for (const auto& board : system.Boards())
        EXPECT_EQ(board->RegionAnswer(Sim::SimulatedBoard::Second),
                  Sim::SimulatedBoard::Answer::Ones);
    // The option changes the second region's answers; the first region still goes to the models.
    EXPECT_EQ(system.Boards()[0]->RegionAnswer(Sim::SimulatedBoard::First),
              Sim::SimulatedBoard::Answer::Models);
}

TEST(SimulatedSystem, BadOptionsAreRefusedByName)
{
    struct Case
    {
        const char* spec;
        const char* message;
    };
    // Standard number conversion takes "nan" and "inf" as numbers, so they need a refusal of their
    // own, and 1e999 is beyond the range of a double. For clkin, 0 is excluded and 10000 allowed.
    // The long count exceeds 64 bits and is reported as a bad count, not as one above the limit.
    const Case cases[] = {
        {"sorva+bogus", "unknown option \"bogus\" in \"sorva+bogus\" (board kind \"sorva\" has "
                        "options: zeros, ones, nolock, pll0, clkin=MHz, fast, pps, noddc, nofft, "
                        "fft2, duc, width=bits, real, dspoverflow)"},
        {"quessa+bogus", "unknown option \"bogus\" in \"quessa+bogus\" (board kind \"quessa\" "
                         "has options: zeros, novalid)"},
        {"sorva+", "unknown option \"\""},
        {"sorva+nolock+", "unknown option \"\""},
        {"sorva+zeros+ones", "options \"zeros\" and \"ones\" exclude each other"},
        {"sorva+clkin", "option \"clkin\" in \"sorva+clkin\" takes a value, clkin=MHz (a number "
                        "of MHz above 0, at most 10000)"},
        {"sorva+clkin=", "bad value \"\" of option \"clkin\" in \"sorva+clkin=\" (a number of MHz "
                         "above 0, at most 10000)"},
        {"sorva+clkin=fast", "bad value \"fast\" of option \"clkin\""},
        {"sorva+clkin=250MHz", "bad value \"250MHz\""},
        {"sorva+clkin=0", "bad value \"0\""},
        {"sorva+clkin=-10", "bad value \"-10\""},
        {"sorva+clkin=nan", "bad value \"nan\""},
        {"sorva+clkin=inf", "bad value \"inf\""},
        {"sorva+clkin=10000.01", "bad value \"10000.01\""},
        {"sorva+clkin=1e999", "bad value \"1e999\""},
        {"sorva+width", "option \"width\" in \"sorva+width\" takes a value, width=bits (8, 16, "
                        "24 or 32 bits)"},
        {"sorva+width=12", "bad value \"12\" of option \"width\" in \"sorva+width=12\" (8, 16, "
                           "24 or 32 bits)"},
        {"sorva+width=0", "bad value \"0\""},
        {"sorva+width=16.5", "bad value \"16.5\""},
        {"sorva+width=nan", "bad value \"nan\""},
        {"sorva+w24", "unknown option \"w24\" in \"sorva+w24\""},
        {"sorva+real=1", "option \"real\" in \"sorva+real=1\" takes no value"},
        {"sorva+nolock=1", "option \"nolock\" in \"sorva+nolock=1\" takes no value"},
        {"melk+clkin=10", "unknown option \"clkin\""},
        {"sorva:x+fast", "bad count in \"sorva:x+fast\""},
        {"sorva:99999999999999999999", "bad count"},
        {"bogus+fast", "unknown board kind \"bogus\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        try {
            SimulatedSystem::Parse(c.spec);
            // Goes on to the next case, where FAIL would end the test.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            // The message begins with the problem: the program names the variable before it.
            EXPECT_EQ(std::string(e.what()).find(c.message), 0u) << e.what();
        }
    }
}

// The DDC module's configuration word gives the width of its samples and whether they are I/Q
// pairs or real: the options set those fields alone, in either order, on every board of the
// item, and the DUC module keeps its own word.
TEST(SimulatedSystem, SampleWidthOptionsSetTheDdcModulesConfigurationWord)
{
    using L = Corvane::DspLayout;
    struct Case
    {
        const char* spec;
        // Code of the width field, not in the order of the widths: 0 is 16 bits, 1 is 8, 2 is 24
        // and 3 is 32.
        std::uint32_t code;
        bool real;
    };
    const Case cases[] = {
        {"sorva", 0, false},
        {"sorva+width=16", 0, false},
        {"sorva+width=8", 1, false},
        {"sorva+WIDTH=24", 2, false},
        {"sorva+width=32", 3, false},
        {"sorva+real", 0, true},
        {"sorva+width=24+real", 2, true},
        {"sorva+real+width=8", 1, true},
        {"sorva:2+width=32+real+duc", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        SimulatedSystem system(c.spec);
        // Each board has its own DSP model, so with a count of 2 both must show the setting.
        for (std::size_t b = 0; b < system.Boards().size(); ++b) {
            auto* dsp = system.Find<Sim::DspFirmwareModel>(b);
            ASSERT_NE(dsp, nullptr);
            // A module's window starts at its family number times WindowWords; the configuration
            // word is an offset within it.
            const std::uint32_t word = dsp->Read(L::WindowWords * L::DdcFamily + L::ModuleConfig);
            EXPECT_EQ(L::SampleWidthCode.Get(word), c.code);
            EXPECT_EQ((word >> L::ConfigIqOffBit) & 1u, c.real ? 1u : 0u);
            // Masks out the two fields: a set bit anywhere else in the word fails.
            EXPECT_EQ(word & ~(L::SampleWidthCode.Mask() | 1u << L::ConfigIqOffBit), 0u);
            // The DUC module's word must stay 0 even though width=32 and real give the DDC module
            // code 3 and the I/Q bit.
            if (std::string(c.spec).find("duc") != std::string::npos) {
                EXPECT_EQ(dsp->Read(L::WindowWords * L::DucFamily + L::ModuleConfig), 0u);
            }
        }
    }
}

/*
 * Checks that a simulated board keeps its configuration flash in a file below the folder named by
 * LUMO_SIM_STATE, and that an unchanged flash leaves nothing there. The first test erases and
 * programs through the personality, destroys the board, and reads the file back with a flash model
 * of its own. The second builds and destroys a board without touching the flash.
 */
#include "device/AddressingSpace.h"
#include "images/flash/CpldFpaPersonality.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/TarvoFpaCpldModel.h"
#include "support/TimeSource.h"
#include "tests/common/ScratchFolder.h"
#include "tests/images/CpldFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The configuration flash of a simulated Tarvo-Sorva board, reached through its logic region,
// keeps what was programmed in the state folder.
TEST(SimulatedBoardFlash, ProgrammedWordsOutliveTheBoard)
{
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment state("LUMO_SIM_STATE", scratch.Path());
    Corvane::ManualTimeSource clock(5000);
    Corvane::ScopedTimeSource scoped(clock);
    Sim::DmaMemory dma;
    const Sim::BoardKind* kind = Sim::FindBoardKind("sorva");
    ASSERT_NE(kind, nullptr);

    std::string name;
    {
        // The inner scope destroys the board before its file is looked for.
        auto board = Sim::BuildBoard(*kind, dma);
        ASSERT_NE(board->Find<Sim::TarvoFpaCpldModel>(), nullptr);
        Corvane::AddressingSpace logic(board->HostAddress(Sim::SimulatedBoard::Second));
        ImagesTest::CpldClient cpld(logic);
        Corvane::TarvoFpaCpldPersonality personality(&cpld);
        ASSERT_TRUE(personality.Identify());
        EXPECT_EQ(personality.ImageAreaSize(), 0x1000000u);
        ASSERT_TRUE(personality.EraseSector(0));
        ASSERT_TRUE(personality.ProgramWord(0x20, 0x600DF00D));
        // The part after the last slash goes into the file name; it is copied out because the
        // board is gone when that name is built.
        name = board->Path().substr(board->Path().rfind('/') + 1);
    }
    const auto file =
        std::filesystem::path(scratch.Path()) / ("sorva-" + name + "-config-flash.bin");
    ASSERT_TRUE(std::filesystem::exists(file));

    Sim::FlashPairModel::Config config;
    config.stateFile = file.string();
    Sim::FlashPairModel again(config);
    EXPECT_EQ(again.Word(0x20), 0x600DF00Du);
}

// A board whose flash was never changed leaves no file behind.
TEST(SimulatedBoardFlash, AnUntouchedFlashWritesNothing)
{
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment state("LUMO_SIM_STATE", scratch.Path() + "/state");
    Sim::DmaMemory dma;
    Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma).reset();
    // The folder itself must not appear, not even empty.
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "/state"));
}

} // namespace

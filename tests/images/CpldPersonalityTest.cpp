/*
 * Runs TarvoFpaCpldPersonality against a simulated flash pair, with each flash access passing
 * through the CPLD client, the model bus and the CPLD model. Identification comes first in these
 * tests, since it supplies the geometry and brings the chips back to reading their array. The
 * tests then erase, program, verify or read back through the personality and check the outcome in
 * the flash model, beside the path under test. Faults set on the models show how timeouts, stuck
 * words and the CPLD lock come back as results and status texts.
 */
#include "images/flash/CpldFpaPersonality.h"
#include "images/flash/NorFlashCommands.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"
#include "tests/common/ScratchFolder.h"
#include "tests/images/CpldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Recorder
{
    explicit Recorder(Corvane::IFpaPersonality& p)
    {
        p.OnStatus.Connect(this, &Recorder::Status);
        p.OnProgress.Connect(this, &Recorder::Progress);
    }
    void Status(Corvane::ProcessStatusEvent& e) { status.push_back(e.Text()); }
    void Progress(Corvane::ProcessProgressEvent& e) { progress.push_back(e.Percent()); }
    std::vector<std::string> status;
    std::vector<int> progress;
};

// An image of `words` 32-bit words holding a pattern.
struct TestImage : Corvane::FpgaImage
{
    explicit TestImage(std::uint32_t words)
    {
        Resize(4 * words);
        for (std::uint32_t i = 0; i < words; ++i) {
            // The product wraps modulo 2^32 and starts at i + 1, so word 0 is 0x9E3779B9 rather
            // than zero and word 1 is 0x3C6EF372. Because the factor is odd, each index gets its
            // own value, which exposes a word stored at the wrong address.
            const std::uint32_t value = 0x9E3779B9u * (i + 1);
            std::memcpy(Bytes().data() + 4 * i, &value, 4);
        }
    }
    void Load() override {}
};

class CpldPersonalityTest : public ::testing::Test
{
protected:
    // The clock is installed before the board is built, and the personality comes after the client
    // it points to; destruction runs the other way round.
    Corvane::ManualTimeSource clock{5000};
    Corvane::ScopedTimeSource scoped{clock};
    ImagesTest::FlashBoard board;
    Corvane::TarvoFpaCpldPersonality personality{&board.client};
    Recorder events{personality};
};

TEST_F(CpldPersonalityTest, IdentifyGivesTheGeometryOfTheFlashPair)
{
    ASSERT_TRUE(personality.Identify());
    EXPECT_EQ(events.status.front(), "Cpld Type: 0x3 Cpld Rev: 0x2 Mode:0");
    EXPECT_EQ(personality.SectorSize(), 0x10000u);
    EXPECT_EQ(personality.ImageSectorCount(), 256u);
    EXPECT_EQ(personality.GoldenImageSector(), 256u);
    EXPECT_EQ(personality.GoldenImageSectorCount(), 256u);
    // 256 sectors of 0x10000 words make 0x1000000, which is also the word address where the golden
    // area begins.
    EXPECT_EQ(personality.ImageAreaSize(), 0x1000000u);
    EXPECT_EQ(personality.DeviceId(), 0x1D7E1D23u);
    EXPECT_FALSE(personality.IsProtected());
    EXPECT_EQ(personality.HardwareType(), 3u);
    EXPECT_EQ(personality.CpldRevision(), 2u);
}

// Whatever mode an earlier run left the chips in (a board closed in the middle of a command),
// identification reads the right id and protect bit and changes no word of the flash.
TEST(CpldPersonalityLeftOver, IdentifyFirstReturnsTheChipsToReadingTheArray)
{
    using Cmd = Corvane::NorFlashCommands;
    using Cycles = std::vector<Cmd::Cycle>;
    // Multiplying by DualChip puts a 16-bit code into both halves of the word, 0xAA becoming
    // 0x00AA00AA, so both chips of the pair receive the same command.
    const Cycles unlock = {{Cmd::Unlock1Address, Cmd::Unlock1Data * Cmd::DualChip},
                           {Cmd::Unlock2Address, Cmd::Unlock2Data * Cmd::DualChip}};
    auto then = [&](std::uint32_t code) {
        Cycles cycles = unlock;
        cycles.push_back({Cmd::Unlock1Address, code * Cmd::DualChip});
        return cycles;
    };
    // In bypass mode a program command needs no unlock cycles, so this leaves the chips one write
    // short: whatever is written next counts as data.
    Cycles bypassProgram = then(Cmd::UnlockBypass);
    bypassProgram.push_back({Cmd::Unlock1Address, Cmd::Program * Cmd::DualChip});
    const struct
    {
        const char* name;
        Cycles cycles;
    } cases[] = {
        {"unlock bypass", then(Cmd::UnlockBypass)},
        {"bypass program waiting for its word", bypassProgram},
        {"program waiting for its word", then(Cmd::Program)},
        {"autoselect", then(Cmd::Autoselect)},
        {"query", {{Cmd::QueryAddress, Cmd::Query * Cmd::DualChip}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Corvane::ManualTimeSource clock{5000};
        Corvane::ScopedTimeSource scoped{clock};
        ImagesTest::FlashBoard board;
        // The cycles go out through the client before the personality exists, so it has no record
        // of the mode the chips are in.
        for (const auto& cycle : c.cycles)
            board.client.Write(cycle.address, cycle.data);
        Corvane::TarvoFpaCpldPersonality personality{&board.client};
        ASSERT_TRUE(personality.Identify());
        EXPECT_EQ(personality.DeviceId(), 0x1D7E1D23u);
        EXPECT_FALSE(personality.IsProtected());
        EXPECT_FALSE(board.flash.UnlockBypassActive());
        // A command sent to chips that still wait for a program word would be stored as data. The
        // unlock addresses 0x2AA and 0x555 are among the places where such a stray word would
        // show.
        for (std::uint32_t address : {0x0u, 0x1u, 0x2u, 0x0Eu, 0x10u, 0x55u, 0x2AAu, 0x555u})
            EXPECT_EQ(board.flash.Word(address), 0xFFFFFFFFu) << address;
        EXPECT_EQ(personality.ReadWord(0x55), 0xFFFFFFFFu);
    }
}

TEST_F(CpldPersonalityTest, ProgramVerifyAndReadBackTheSelectedArea)
{
    ASSERT_TRUE(personality.Identify());
    TestImage image(200);
    // Neither pass needs an erase first, because each programs an area that is still blank.
    for (const bool golden : {false, true}) {
        SCOPED_TRACE(golden);
        personality.SetGoldenImageActive(golden);
        events.progress.clear();
        ASSERT_TRUE(personality.Program(image));
        EXPECT_FALSE(board.flash.UnlockBypassActive());
        EXPECT_EQ(events.progress.back(), 100);
        EXPECT_EQ(events.progress.front(), 1); // 2 * 100 / 200; 0 is never sent
        const std::uint32_t base = golden ? 256 * 0x10000 : 0;
        EXPECT_EQ(board.flash.Word(base + 199), 0x9E3779B9u * 200);
        // The personality's address counts from the start of the selected area, while the model's
        // counts from the start of the whole flash: word 5 of the golden area is 0x1000005.
        EXPECT_EQ(personality.ReadWord(5), board.flash.Word(base + 5));
        ASSERT_TRUE(personality.Verify(image));

        TestImage back(200);
        // Clearing the copy first means that equal bytes can only have come from the flash.
        std::fill(back.Bytes().begin(), back.Bytes().end(), 0);
        ASSERT_TRUE(personality.ReadBack(back));
        EXPECT_EQ(back.Bytes(), image.Bytes());
    }
    // Programming the golden area left the normal one alone, and the other way round.
    EXPECT_EQ(board.flash.Word(200), 0xFFFFFFFFu);
    // Word 200 is the first one past the image, here at 0x10000C8 in the golden area.
    EXPECT_EQ(board.flash.Word(256 * 0x10000 + 200), 0xFFFFFFFFu);
}

TEST_F(CpldPersonalityTest, VerifyNamesTheFirstMismatch)
{
    ASSERT_TRUE(personality.Identify());
    TestImage image(8);
    ASSERT_TRUE(personality.Program(image));
    // Index 6 holds the pattern times 7, because the pattern counts from i + 1.
    board.flash.SetWord(6, 0x1234);
    EXPECT_FALSE(personality.Verify(image));
    EXPECT_EQ(events.status.back(),
              "Prom read 0x1234 instead of 0x" + Corvane::Hex(0x9E3779B9u * 7) + " at address 0x6");
}

TEST_F(CpldPersonalityTest, AWordThatDoesNotStickFailsTheProgramAndLeavesBypass)
{
    ASSERT_TRUE(personality.Identify());
    personality.SetGoldenImageActive(true);
    board.flash.SetFault(Sim::FlashPairModel::Fault::ProgramDoesNotStick, true);
    TestImage image(4);
    const auto before = clock.Peek();
    EXPECT_FALSE(personality.Program(image));
    // The word is not given up at the first wrong read: the manual clock has to move on by at
    // least 500'000'000 before Program fails.
    EXPECT_GE(clock.Peek() - before, 500'000'000);
    const std::uint32_t word = 0x9E3779B9u;
    // Two texts are posted in order. The first gives the flash address, which includes the golden
    // base 0x1000000; the second gives the index within the image, 0x0, with the word in decimal.
    EXPECT_EQ(events.status[events.status.size() - 2],
              "Prom wrote 0xffffffff instead of 0x" + Corvane::Hex(word) + " at address 0x1000000");
    EXPECT_EQ(events.status.back(), "Unable to program word 0x0[" + std::to_string(word) + "]");
    // Bypass is left on the failing path too, since the next full command sequence expects chips
    // in their normal mode.
    EXPECT_FALSE(board.flash.UnlockBypassActive());
}

TEST_F(CpldPersonalityTest, EraseWaitsForTheSectorAndTimesOut)
{
    ASSERT_TRUE(personality.Identify());
    board.flash.SetWord(0x30000, 0);
    ASSERT_TRUE(personality.EraseSector(3));
    EXPECT_EQ(board.flash.Word(0x30000), 0xFFFFFFFFu);
    EXPECT_EQ(events.status.back(), "Sector Base Address: 0x30000");

    board.flash.SetFault(Sim::FlashPairModel::Fault::EraseNeverCompletes, true);
    Corvane::ManualTimeSource coarse(50'000);
    // Moves the second clock forward by the time the first has reached, so that time does not jump
    // back for parts that took their start times from the first.
    coarse.Advance(clock.Peek());
    Corvane::ScopedTimeSource scopedCoarse(coarse);
    EXPECT_FALSE(personality.EraseSector(4));
    EXPECT_EQ(events.status.back(), "Timeout erasing sector");
}

TEST_F(CpldPersonalityTest, AStuckCpldStillCompletesItsCycles)
{
    // Busy never clears here, so each wait for it runs to its limit in the client and the cycle
    // then goes on; the id still arrives correctly.
    board.cpld.SetFault(Sim::TarvoFpaCpldModel::Fault::StuckBusy, true);
    ASSERT_TRUE(personality.Identify());
    EXPECT_EQ(personality.DeviceId(), 0x1D7E1D23u);
}

TEST_F(CpldPersonalityTest, LockedCpldKeepsTheFlashUnchanged)
{
    using Layout = Corvane::TarvoFpaCpldLayout;
    ASSERT_TRUE(personality.Identify());
    // The lock takes its key through the address register: the unlock words in order, then a fifth
    // word with the wanted lock bits, and LockControl to apply them.
    for (const auto word : Layout::UnlockWords)
        board.client.SetAddress(word);
    board.client.SetAddress(Layout::LockBits);
    board.client.SetCommand(Layout::LockControl);
    EXPECT_TRUE(board.cpld.Locked());
    EXPECT_EQ(board.client.ReadStatus(), Layout::StatusLocked);
    TestImage image(1);
    EXPECT_FALSE(personality.Program(image));
    EXPECT_EQ(board.flash.Word(0), 0xFFFFFFFFu);

    // A wrong unlock word changes nothing; the right ones with a clear fifth word unlock.
    for (const auto word : {0u, 1u, 2u, 3u, 0u})
        board.client.SetAddress(word);
    // The fifth word is 0, the value that unlocks after the right key, so only the check of the
    // first four words keeps the lock closed.
    board.client.SetCommand(Layout::LockControl);
    EXPECT_TRUE(board.cpld.Locked());
    for (const auto word : Layout::UnlockWords)
        board.client.SetAddress(word);
    board.client.SetAddress(0);
    board.client.SetCommand(Layout::LockControl);
    EXPECT_FALSE(board.cpld.Locked());
    // No new Identify is needed after unlocking, and word 0 is still blank because the locked
    // attempt changed nothing.
    EXPECT_TRUE(personality.Program(image));
}

TEST(FlashPairPersistence, ContentsSurviveTheModel)
{
    TestSupport::ScratchFolder scratch;
    Sim::FlashPairModel::Config config;
    config.stateFile = scratch / "state/flash.bin";
    {
        // Programmed through the CPLD of a block that owns its flash.
        Sim::TarvoFpaCpldModel cpld(std::make_unique<Sim::FlashPairModel>(config));
        TestSupport::ModelBus logic(Corvane::TarvoFpaCpldLayout::WindowOffset +
                                    Corvane::TarvoFpaCpldLayout::WindowWords);
        logic.Attach(Corvane::TarvoFpaCpldLayout::WindowOffset,
                     Corvane::TarvoFpaCpldLayout::WindowWords, cpld);
        ImagesTest::CpldClient client(logic.Space());
        Corvane::TarvoFpaCpldPersonality personality(&client);
        ASSERT_TRUE(personality.Identify());
        ASSERT_TRUE(personality.ProgramWord(0x123456, 0xDEADBEEF));
    }
    // The block above has ended, so the first model is destroyed and this one can know the word
    // only from the state file.
    Sim::FlashPairModel again(config);
    EXPECT_EQ(again.Word(0x123456), 0xDEADBEEFu);
    EXPECT_EQ(again.Word(0x123457), 0xFFFFFFFFu);

    // A damaged file leaves the flash erased.
    std::ofstream(config.stateFile, std::ios::binary | std::ios::trunc) << "LUMOFLSH\x01";
    // The temporary stream closes at the end of its statement, so the file is already cut down to
    // those nine bytes when this model opens it.
    Sim::FlashPairModel damaged(config);
    EXPECT_EQ(damaged.Word(0x123456), 0xFFFFFFFFu);
}

} // namespace

/*
 * Tests the flash chip classes at the level of single bus cycles. A recording owner stands between
 * chip and memory: it logs each write and answers reads from a flash pair model when one is
 * attached, otherwise from a function the test supplies. The M26EW tests mostly use the model and
 * check both the cycles sent and the words that result. The other chip types run without a model,
 * so those tests judge them by their sector arithmetic, logged cycles, status texts and the time
 * that passes on a manual clock.
 */
#include "images/flash/FpaChips.h"
#include "sim/FlashPairModel.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Cycle = std::pair<std::uint32_t, std::uint32_t>;

// A chip owner that records the write cycles and answers reads from a function.
struct RecordingOwner : Corvane::IFpaChipOwner
{
    void WriteCycle(std::uint32_t address, std::uint32_t data) override
    {
        writes.emplace_back(address, data);
        if (flash)
            flash->WriteCycle(address, data);
    }
    // An attached flash wins over the read function, and with neither set a read gives 0, which a
    // chip waiting for a ready bit sees as never ready.
    std::uint32_t ReadCycle(std::uint32_t address) override
    {
        if (flash)
            return flash->ReadCycle(address);
        return read ? read(address) : 0;
    }
    void PostStatus(const std::string& text) override { status.push_back(text); }
    bool GoldenImageActive() override { return golden; }
    void SetGoldenImageActive(bool active) override
    {
        golden = active;
        goldenChanges.push_back(active);
    }

    // Not owned: the model has to outlive the owner's use of it, so the tests declare it first.
    Sim::FlashPairModel* flash = nullptr;
    std::function<std::uint32_t(std::uint32_t)> read;
    std::vector<Cycle> writes;
    std::vector<std::string> status;
    bool golden = false;
    std::vector<bool> goldenChanges;
};

// An image view over a vector of words.
struct WordView : Corvane::IDatagram
{
    // Keeps a reference and hands out a pointer into the vector, so the vector must outlive the
    // view and must not be resized while a chip is using it.
    explicit WordView(std::vector<std::uint32_t>& words) : w(words) {}
    std::uint64_t SizeInWords() override { return w.size(); }
    std::uint32_t* Words() override { return w.data(); }
    std::vector<std::uint32_t>& w;
};

TEST(FlashChips, M26EWIdentifiesThePairAndSizesItByTheIdByte)
{
    struct Case
    {
        std::uint16_t idWord2;
        std::uint32_t sectors;
    };
    for (const Case c :
         {Case{0x1D22, 256}, Case{0x1D23, 512}, Case{0x1D28, 1024}, Case{0x1D48, 2048}}) {
        SCOPED_TRACE(c.sectors);
        Sim::FlashPairModel::Config config;
        config.idWord2 = c.idWord2;
        Sim::FlashPairModel flash(config);
        RecordingOwner owner;
        owner.flash = &flash;
        Corvane::TypeM26EW_ChipImpl chip(owner);
        ASSERT_TRUE(chip.Identify());

        // The id joins two 16-bit words, for example 0x1D7E and 0x1D22 to 0x1D7E1D22; the low byte
        // 0x22 then stands for 256 sectors.
        const std::uint32_t id = (0x1D7Eu << 16) | c.idWord2;
        EXPECT_EQ(chip.DeviceId(), id);
        EXPECT_EQ(chip.SectorCount(), c.sectors);
        EXPECT_EQ(chip.SectorsPerImage(), c.sectors / 2);
        EXPECT_EQ(chip.SecondImageFirstSector(), c.sectors / 2);
        // The second image starts halfway: with 256 sectors that is sector 128, at 128 * 0x10000 =
        // 0x800000.
        EXPECT_EQ(chip.SectorAddress(c.sectors / 2), c.sectors / 2 * 0x10000);
        // The whole list is compared, so the order of the texts counts as well. The query answer
        // 0x510051 is 0x51 from each chip of the pair.
        EXPECT_EQ(owner.status, (std::vector<std::string>{
                                    "M26EW Type ROM Detected",
                                    "Prom Query: 0x510051 = [0x00510051]",
                                    "Prom DevId: 0x" + Corvane::Hex(id),
                                    "Protected Bit: 0x0",
                                    "Unlock Bypass Capable Bit: 0x1",
                                }));
        // Query and autoselect were left: the array reads again.
        EXPECT_EQ(flash.ReadCycle(0x10), 0xFFFFFFFFu);
        EXPECT_TRUE(chip.UnlockBypassCapable());
        EXPECT_FALSE(chip.UnlockBypassActive());
    }
}

TEST(FlashChips, M26EWReportsTheProtectBit)
{
    Sim::FlashPairModel::Config config;
    config.protect = true;
    Sim::FlashPairModel flash(config);
    RecordingOwner owner;
    owner.flash = &flash;
    Corvane::TypeM26EW_ChipImpl chip(owner);
    ASSERT_TRUE(chip.Identify());
    EXPECT_TRUE(chip.ProtectBit());
    EXPECT_EQ(owner.status[3], "Protected Bit: 0x1");
}

TEST(FlashChips, M26EWCommandCyclesWithAndWithoutUnlockBypass)
{
    Sim::FlashPairModel flash;
    RecordingOwner owner;
    owner.flash = &flash;
    Corvane::TypeM26EW_ChipImpl chip(owner);
    ASSERT_TRUE(chip.Identify());

    // Identify has already logged its own cycles, and they would spoil the exact comparison below.
    owner.writes.clear();
    chip.ProgramWord(0x10, 0x12345678);
    EXPECT_EQ(
        owner.writes,
        (std::vector<Cycle>{
            {0x555, 0x00AA00AA}, {0x2AA, 0x00550055}, {0x555, 0x00A000A0}, {0x10, 0x12345678}}));
    EXPECT_EQ(flash.Word(0x10), 0x12345678u);

    chip.EnterUnlockBypass();
    EXPECT_TRUE(flash.UnlockBypassActive());
    owner.writes.clear();
    // In bypass the two unlock cycles drop out, so a word costs two writes instead of four. The
    // command code is doubled for the pair, but the data word goes out unchanged, one half to each
    // chip.
    chip.ProgramWord(0x11, 0xCAFEF00D);
    EXPECT_EQ(owner.writes, (std::vector<Cycle>{{0x555, 0x00A000A0}, {0x11, 0xCAFEF00D}}));
    EXPECT_EQ(flash.Word(0x11), 0xCAFEF00Du);

    owner.writes.clear();
    chip.ExitUnlockBypass();
    // Leaving bypass takes two cycles, 0x90 doubled and then 0, and clears the state in both the
    // model and the chip object.
    EXPECT_EQ(owner.writes, (std::vector<Cycle>{{0x555, 0x00900090}, {0x2AA, 0}}));
    EXPECT_FALSE(flash.UnlockBypassActive());
    EXPECT_FALSE(chip.UnlockBypassActive());
}

TEST(FlashChips, M26EWErasesOneSectorAndBufferPrograms)
{
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource scoped(clock);
    Sim::FlashPairModel flash;
    RecordingOwner owner;
    owner.flash = &flash;
    Corvane::TypeM26EW_ChipImpl chip(owner);
    ASSERT_TRUE(chip.Identify());
    // Marks the first and last words of sector 2, which spans 0x20000 to 0x2FFFF, and the first
    // word of sector 3, so an erase that is too short or too long is noticed.
    flash.SetWord(0x20000, 0);
    flash.SetWord(0x2FFFF, 0);
    flash.SetWord(0x30000, 0);

    chip.EraseSector(2);
    EXPECT_EQ(owner.status.back(), "Sector Base Address: 0x20000");
    EXPECT_FALSE(flash.Ready());
    EXPECT_NE(flash.ReadCycle(0x20000), 0xFFFFFFFFu); // status while erasing
    // EraseSector only starts the erase and returns; the sector becomes ready when the clock moves
    // past the erase time.
    clock.Advance(2'000'000);
    EXPECT_TRUE(flash.Ready());
    EXPECT_EQ(flash.ReadCycle(0x20000), 0xFFFFFFFFu);
    EXPECT_EQ(flash.Word(0x2FFFF), 0xFFFFFFFFu);
    EXPECT_EQ(flash.Word(0x30000), 0u); // the next sector is untouched

    // Buffer program writes 16-bit elements into both halves.
    std::vector<std::uint32_t> words = {0x22221111, 0x44443333};
    WordView view(words);
    // The count is in 16-bit elements, so two 32-bit words give 4. The low half goes first:
    // 0x22221111 puts 0x1111 at address 0 and 0x2222 at address 1, each repeated in both halves of
    // the flash word.
    ASSERT_TRUE(chip.BufferProgram(view, 0, 4));
    EXPECT_EQ(flash.Word(0), 0x11111111u);
    EXPECT_EQ(flash.Word(1), 0x22222222u);
    EXPECT_EQ(flash.Word(3), 0x44444444u);
}

TEST(FlashChips, SectorAddressesOfTheSerialPortChips)
{
    RecordingOwner owner;
    Corvane::TypeJ_FpaChipImpl j(owner);
    Corvane::TypeN_FpaChipImpl n(owner);
    Corvane::TypeX_FpaChipImpl x(owner);
    // The cases sit on both sides of each change in sector size. For j, sectors 0 to 7 are 0x1000
    // apart, and from there (sector - 7) * 0x8000 holds up to 262, so 261 gives 254 * 0x8000 =
    // 0x7F0000; after that the step is 0x1000 again. The small 0x4000 sectors lie at the bottom
    // for n and at the top for x, where 130 gives 0x7F0000 + 3 * 0x4000 = 0x7FC000.
    const struct
    {
        Corvane::IFpaChip* chip;
        std::uint32_t sector;
        std::uint32_t address;
    } cases[] = {
        {&j, 7, 0x7000},     {&j, 8, 0x8000},     {&j, 261, 0x7F0000}, {&j, 262, 0x7F8000},
        {&j, 269, 0x7FF000}, {&n, 3, 0xC000},     {&n, 4, 0x10000},    {&n, 129, 0x7E0000},
        {&n, 130, 0x7F0000}, {&x, 126, 0x7E0000}, {&x, 127, 0x7F0000}, {&x, 130, 0x7FC000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.chip->SectorAddress(c.sector), c.address) << c.sector;
    EXPECT_EQ(j.SwapData(0x1234), 0x3412u);
    EXPECT_EQ(x.SecondImageFirstSector(), 64u);
    // Sectors 64 to 130 make 67: 63 large ones and the 4 small ones at the top.
    EXPECT_EQ(x.SecondImageSectors(), 67u);
}

TEST(FlashChips, TypeXBufferProgramWaitsPerWord)
{
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource scoped(clock);
    RecordingOwner owner;
    // The constant 0x80 reads as ready at once, so the time measured below comes from fixed waits
    // and not from polling.
    owner.read = [](std::uint32_t) { return 0x80u; };
    Corvane::TypeX_FpaChipImpl chip(owner);
    std::vector<std::uint32_t> words(16, 0x11223344);
    WordView view(words);
    const auto before = clock.WaitedNs();
    ASSERT_TRUE(chip.BufferProgram(view, 0, 32));
    // Spread over 32 elements this is a little more than 100'000 for each.
    EXPECT_GE(clock.WaitedNs() - before, 3'300'000);
    EXPECT_EQ(owner.writes.front(), (Cycle{0, 0xE8}));
    // The chip expects the number of elements less one, so 32 is sent as 31.
    EXPECT_EQ(owner.writes[1], (Cycle{0, 31}));
    EXPECT_EQ(owner.writes[2], (Cycle{0, 0x4433})); // bytes swapped
    EXPECT_EQ(owner.writes.back(), (Cycle{0, 0xFF}));
}

TEST(FlashChips, TypeXWriteBufferWaitIsBounded)
{
    Corvane::ManualTimeSource clock(1'000'000);
    Corvane::ScopedTimeSource scoped(clock);
    RecordingOwner owner; // reads 0: the buffer never becomes free
    Corvane::TypeX_FpaChipImpl chip(owner);
    std::vector<std::uint32_t> words(16);
    WordView view(words);
    // The call has to return false after a limited wait, and the single status text names the
    // start address it was given.
    EXPECT_FALSE(chip.BufferProgram(view, 0x40, 32));
    EXPECT_EQ(owner.status, std::vector<std::string>{"Write buffer not available at address 0x40"});
}

TEST(FlashChips, TypeXUnlockStopsAtALockedSectorAndRestoresTheSelection)
{
    RecordingOwner owner;
    owner.golden = true;
    // Sector 3 stays locked.
    owner.read = [](std::uint32_t address) { return address == 3 * 0x10000 + 2 ? 1u : 0u; };
    Corvane::TypeX_FpaChipImpl chip(owner);
    ASSERT_TRUE(chip.Identify());
    // The golden selection is switched off for the unlocking and put back afterwards, even though
    // the unlocking stopped early.
    EXPECT_EQ(owner.goldenChanges, (std::vector<bool>{false, true}));
    EXPECT_TRUE(owner.golden);
    int unlocks = 0;
    // rfind with position 0 can match only at the start of the line, so this counts the lines with
    // that prefix.
    for (const auto& line : owner.status)
        unlocks += line.rfind("Unlock Sector Base Address", 0) == 0;
    // Sectors 0, 1, 2 and 3 are tried; the read of 1 at 0x30002 marks sector 3 as still locked and
    // ends the loop, while Identify itself still succeeds.
    EXPECT_EQ(unlocks, 4);
    EXPECT_NE(std::find(owner.status.begin(), owner.status.end(), "   Check Readback: 0x1"),
              owner.status.end());
    EXPECT_NE(std::find(owner.status.begin(), owner.status.end(), "Unable to unlock sector 3"),
              owner.status.end());
}

} // namespace

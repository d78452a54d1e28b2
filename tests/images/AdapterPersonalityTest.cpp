/*
 * Checks how K7FpaPersonality drives a paged flash engine, with a chip made of plain memory in
 * place of hardware. The personality calls the fake through IK7FpaChip, and the status and
 * progress events it raises are collected in vectors. The tests set the fake's switches or
 * contents, run operations, then compare the memory, the protect flag and the collected events.
 * The fake carries out program and erase calls even while protected, so a refusal seen in a test
 * comes from the personality itself.
 */
#include "images/flash/AdapterFpaPersonality.h"
#include "support/TimeSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Corvane;

// A paged engine over word memory; the protection can refuse to lift.
class PagedChip final : public IK7FpaChip
{
public:
    bool Identify() override { return true; }
    void SetPageMode(bool on) override { pageMode = on; }
    void SetPageAddress(std::uint32_t byteAddress) override { m_page = byteAddress; }
    void WritePageData(std::uint32_t word) override { m_pending.push_back(word); }
    void WaitForPageComplete() override {}
    // Lays the words queued since the last page at 4-byte steps from the address last set: with
    // page address 0x100 the second word lands at 0x104. Clearing the queue keeps one page's words
    // out of the next.
    void PageProgram() override
    {
        for (std::size_t i = 0; i < m_pending.size(); ++i)
            memory[m_page + 4 * static_cast<std::uint32_t>(i)] = m_pending[i];
        m_pending.clear();
        ++pages;
    }
    std::uint32_t ReadWord(std::uint32_t byteAddress) override
    {
        const auto it = memory.find(byteAddress);
        return it == memory.end() ? 0xFFFFFFFF : it->second;
    }
    bool LastReadFailed() override { return failReads; }
    void ProgramWord(std::uint32_t byteAddress, std::uint32_t word) override
    {
        memory[byteAddress] = word;
    }
    void Protect() override { protect = true; }
    // Nothing is returned, so a caller learns that protection stayed on only by asking
    // Protected().
    void Unprotect() override { protect = stuckProtect; }
    std::uint32_t SectorSize() override { return 0x10000; }
    std::uint32_t ImageAreaSize() override { return 0x100000; }
    std::uint32_t SectorsPerImage() override { return 16; }
    std::uint32_t SecondImageSectors() override { return 16; }
    std::uint32_t FirstSector() override { return 0; }
    std::uint32_t SecondImageFirstSector() override { return 16; }
    void EraseSector(std::uint32_t sector) override
    {
        erased.push_back(sector);
        // Erased words are dropped from the map, because ReadWord answers 0xFFFFFFFF for a missing
        // key. Going on from the iterator that erase returns keeps the loop valid after a removal.
        for (auto it = memory.begin(); it != memory.end();)
            it = it->first / 0x10000 == sector ? memory.erase(it) : ++it;
    }
    std::uint32_t DeviceId() const override { return 0x20BA18; }
    std::uint32_t SecondIdWord() const override { return 0; }
    bool Protected() const override { return protect; }

    std::map<std::uint32_t, std::uint32_t> memory;
    std::vector<std::uint32_t> erased;
    bool protect = true;
    bool stuckProtect = false;
    bool failReads = false; // reads give the memory's word but say they got no data
    bool pageMode = false;
    int pages = 0;

private:
    std::uint32_t m_page = 0;
    std::vector<std::uint32_t> m_pending;
};

struct Words : FpgaImage
{
    explicit Words(std::uint32_t count)
    {
        Resize(4 * count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Word 0 is 0x01000000, whose bit reversal is 0x00000080, so a skipped reversal would
            // show.
            const std::uint32_t v = 0x01000000u + i;
            std::memcpy(Bytes().data() + 4 * i, &v, 4);
        }
    }
    void Load() override {}
};

struct Events
{
    explicit Events(IFpaPersonality& p)
    {
        p.OnStatus.Connect(this, &Events::Status);
        p.OnProgress.Connect(this, &Events::Progress);
    }
    void Status(ProcessStatusEvent& e) { status.push_back(e.Text()); }
    void Progress(ProcessProgressEvent& e) { progress.push_back(e.Percent()); }
    std::vector<std::string> status;
    std::vector<int> progress;
};

class PagedPersonalityTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse: the clock is installed before the
    // parts that are timed by it, and the personality exists before events connects to it.
    ManualTimeSource clock{1000};
    ScopedTimeSource scoped{clock};
    PagedChip chip;
    K7FpaPersonality personality{&chip};
    Events events{personality};
};

TEST_F(PagedPersonalityTest, ProgramWritesWholePagesAndReportsPerPage)
{
    for (const std::uint32_t words : {64u, 128u, 100u}) {
        SCOPED_TRACE(words);
        events.progress.clear();
        chip.memory.clear();
        Words image(words);
        ASSERT_TRUE(personality.Program(image));
        // A page holds 64 words and progress follows each page: 64 of 128 words gives 50, 64 of
        // 100 gives 64, and a single full page goes straight to 100.
        const std::vector<int> expected =
            words == 64 ? std::vector<int>{100} : std::vector<int>{words == 128 ? 50 : 64, 100};
        EXPECT_EQ(events.progress, expected);
        EXPECT_TRUE(chip.protect);
        EXPECT_FALSE(chip.pageMode);
        // The flash holds image words bit-reversed: the last of 64 words, 0x0100003F, is stored as
        // 0xFC000080.
        EXPECT_EQ(chip.memory[4 * (words - 1)], BitReverse32(0x01000000u + words - 1));
        ASSERT_TRUE(personality.Verify(image));
    }
    // The last page of 100 words is filled with erased words, nothing read past the image.
    EXPECT_EQ(chip.memory[4 * 127], 0xFFFFFFFFu);
}

TEST_F(PagedPersonalityTest, ProtectionThatDoesNotLiftStopsEraseAndProgram)
{
    chip.stuckProtect = true;
    EXPECT_FALSE(personality.EraseSector(5));
    EXPECT_EQ(events.status.back(), "ROM is write protected @ sector 5");
    EXPECT_TRUE(chip.erased.empty());
    Words image(4);
    EXPECT_FALSE(personality.Program(image));
    EXPECT_EQ(events.status.back(), "ROM is write protected");
    EXPECT_EQ(chip.pages, 0);
}

TEST_F(PagedPersonalityTest, EraseWaitsForTheErasedWordAndVerifyStopsAtAMismatch)
{
    // Sector 5 starts at 5 * 0x10000 = 0x50000, so this word is one the erase has to remove.
    chip.memory[0x50000] = 0;
    ASSERT_TRUE(personality.EraseSector(5));
    EXPECT_EQ(chip.erased, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(chip.protect);

    Words image(3);
    ASSERT_TRUE(personality.Program(image));
    // Byte address 4 holds word 1; the message counts in words, hence its address 0x1.
    chip.memory[4] = 0x12345678;
    EXPECT_FALSE(personality.Verify(image));
    EXPECT_EQ(events.status.back(), "Prom read 0x12345678 instead of 0x1000001 at address 0x1");

    events.progress.clear();
    // An image without words still succeeds and reports 100 once, with no division by its zero
    // size.
    Words empty(0);
    ASSERT_TRUE(personality.ReadBack(empty));
    EXPECT_EQ(events.progress, std::vector<int>{100});
}

TEST_F(PagedPersonalityTest, AReadWithoutDataFailsVerifyAndReadBack)
{
    Words image(3);
    ASSERT_TRUE(personality.Program(image));
    // The words in memory stay correct and only the flag tells of the failure, so a Verify that
    // compared values alone would pass.
    chip.failReads = true;
    const std::vector<std::string> failed = {"Flash read failed at address 0x0"};
    EXPECT_FALSE(personality.Verify(image));
    // Comparing the whole list shows that the first failed read ends the run and that Program
    // posted no status before it.
    EXPECT_EQ(events.status, failed);
    Words back(3);
    std::fill(back.Bytes().begin(), back.Bytes().end(), 0xAB);
    events.status.clear();
    EXPECT_FALSE(personality.ReadBack(back));
    EXPECT_EQ(events.status, failed);
    EXPECT_EQ(back.Bytes().front(), 0xAB) << "no word stored";
}

TEST_F(PagedPersonalityTest, AdapterPersonalitiesHaveNoGoldenImageOrCpld)
{
    EXPECT_FALSE(personality.SupportsGoldenImage());
    personality.SetGoldenImageActive(true);
    EXPECT_FALSE(personality.GoldenImageActive());
    EXPECT_EQ(personality.HardwareType(), 0x20BA18u);
    EXPECT_EQ(personality.CpldRevision(), 0x20BA18u);
    EXPECT_EQ(personality.CpldType(), 0u);
    // The fake starts with its protect flag set, yet the personality answers false.
    EXPECT_FALSE(personality.IsProtected());
    EXPECT_EQ(personality.ImageAreaSize(), 0x100000u);
}

} // namespace

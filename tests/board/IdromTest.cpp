/*
 * Tests the calibration and system pages kept in flash: a page image in memory with a checksum in
 * its last word, typed views onto it, and calibration sections that pass stored values to the
 * converters. MemoryIdRom stands in for the flash and Gains records what a section sends out. The
 * early tests work on the image alone, with no flash device. The later ones follow a page through
 * Load, change and Store, where the outcome of the last load, or a Clear, decides whether the
 * flash may be overwritten.
 */
#include "board/flash/Idrom.h"

#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <utility>
#include <vector>

using namespace Corvane;

namespace {

// Pages in memory; a read can be made to fail, and stores can be made not to take.
class MemoryIdRom : public IIdRomDevice
{
public:
    // All ones is the erased state, so a page that no test has filled counts as erased.
    MemoryIdRom() { pages.fill(std::vector<std::uint32_t>(1024, 0xFFFFFFFFu)); }

    void ErasePage(std::int32_t page) override
    {
        ++erases;
        pages[std::size_t(page)].assign(1024, 0xFFFFFFFFu);
    }
    bool ReadPage(std::int32_t page, std::uint32_t* words, std::uint32_t count) override
    {
        // The data is copied even when the read is set to fail, so the return value is the only
        // sign of the failure.
        for (std::uint32_t i = 0; i < count && i < 1024; ++i)
            words[i] = pages[std::size_t(page)][i];
        return !failReads;
    }
    void WritePage(std::int32_t page, const std::uint32_t* words, std::uint32_t count) override
    {
        // Counted before the drop check, so a write that does not take is still seen as attempted.
        ++writes;
        if (dropWrites)
            return;
        // Programming can only clear bits, as in real flash, hence the AND. Writing over a page
        // that was not erased first leaves a mix of old and new.
        for (std::uint32_t i = 0; i < count && i < 1024; ++i)
            pages[std::size_t(page)][i] &= words[i];
    }
    std::uint32_t JedecId() override { return 0; }
    std::uint32_t DeviceId() override { return 0; }

    // A page with its sum made right.
    void PutPage(std::int32_t page, std::vector<std::uint32_t> words)
    {
        // Short lists are padded with zeros, which add nothing to the sum. The sum runs over the
        // first 1023 words, wraps at 32 bits and goes into the last.
        words.resize(1024, 0);
        std::uint32_t sum = 0;
        for (int i = 0; i < 1023; ++i)
            sum += words[std::size_t(i)];
        words[1023] = sum;
        pages[std::size_t(page)] = words;
    }

    // Pages 0 to 3. Page numbers are not checked, so tests must stay in that range.
    std::array<std::vector<std::uint32_t>, 4> pages;
    bool failReads = false;
    bool dropWrites = false;
    int erases = 0;
    int writes = 0;
};

// Records each offset and gain call in order, so that comparing the whole list checks the sequence
// as well as the codes.
class Gains : public IGainCalibrationDevice
{
public:
    void SetOffset(std::uint32_t channel, std::int32_t code) override
    {
        calls.push_back({'o', channel, code});
    }
    void SetGain(std::uint32_t channel, std::int32_t code) override
    {
        calls.push_back({'g', channel, code});
    }
    struct Call
    {
        char kind;
        std::uint32_t channel;
        std::int32_t code;
        // Lets whole vectors of calls be compared with one EXPECT_EQ.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

// Gives the bit pattern under which a float is stored in a page word, without converting its
// value.
std::uint32_t Bits(float f)
{
    return std::bit_cast<std::uint32_t>(f);
}

} // namespace

TEST(IdromPage, SumWrapsAndTheSumWordIsNotPayload)
{
    TarvoIdromPage page(nullptr, 0);
    EXPECT_EQ(page.ConstData()[1023], 0u);
    page.SetInt(0, 5);
    EXPECT_EQ(page.ConstData()[1023], 5u);
    // -1 is stored as 0xFFFFFFFF; adding the 1 in the next word wraps the sum to 0.
    page.SetInt(0, -1);
    page.SetInt(1, 1);
    EXPECT_EQ(page.ConstData()[1023], 0u);

    page.SetInt(1022, 7);
    EXPECT_EQ(page.Int(1022), 7);
    // The sum word is 7 at this point, yet reading it as payload gives 0, and the write below is
    // ignored.
    EXPECT_EQ(page.Int(1023), 0);
    const auto sum = page.ConstData()[1023];
    page.SetInt(1023, 99);
    EXPECT_EQ(page.ConstData()[1023], sum);
    // 1023 payload words make 4092 bytes or 2046 shorts. Doubles take two words each, so 1023 / 2
    // rounds down to 511.
    EXPECT_EQ(page.Words(), 1023u);
    EXPECT_EQ(page.Bytes(), 4092u);
    EXPECT_EQ(page.Shorts(), 2046u);
    EXPECT_EQ(page.Doubles(), 511u);
}

TEST(IdromPage, TypedAccessorsShareOneByteOrder)
{
    TarvoIdromPage page(nullptr, 1);
    page.SetInt(0, 0x11223344);
    // Byte and short indexes count from the low end of each word, whatever the host's own byte
    // order.
    EXPECT_EQ(page.Byte(0), 0x44u);
    EXPECT_EQ(page.Byte(3), 0x11u);
    EXPECT_EQ(page.Short(0), 0x3344u);
    EXPECT_EQ(page.Short(1), 0x1122u);

    page.SetShort(3, 0xABCDEF); // low 16 bits, upper half of word 1
    EXPECT_EQ(std::uint32_t(page.Int(1)), 0xCDEF0000u);
    // Byte 4 is the lowest byte of word 1. Only the low 8 bits of the value are kept, and the
    // upper half set above survives.
    page.SetByte(4, 0x1FF);
    EXPECT_EQ(std::uint32_t(page.Int(1)), 0xCDEF00FFu);

    page.SetFloat(5, -2.5f);
    EXPECT_EQ(page.Float(5), -2.5f);
    page.SetDouble(4, 1.0 / 3.0); // words 8 (low) and 9 (high)
    EXPECT_EQ(page.Double(4), 1.0 / 3.0);
    EXPECT_EQ(std::uint32_t(page.Int(9)),
              std::uint32_t(std::bit_cast<std::uint64_t>(1.0 / 3.0) >> 32));
    EXPECT_TRUE(page.SumMatches());
}

TEST(IdromPage, OutOfRangeIndexesReadZeroAndWriteNothing)
{
    TarvoIdromPage page(nullptr, 0);
    page.SetDouble(511, 3.0); // would cover the sum word
    // Short 2046 and byte 4092 are the first ones past the payload; both would fall in word 1023.
    page.SetShort(2046, 0xFFFF);
    page.SetByte(4092, 0xFF);
    page.SetFloat(0xFFFFFFFFu, 1.0f);
    for (std::uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(page.ConstData()[i], 0u) << i;
    EXPECT_EQ(page.Double(511), 0.0);
    EXPECT_EQ(page.Short(2046), 0u);
    EXPECT_EQ(page.Byte(0xFFFFFFFFu), 0u);
}

TEST(IdromPage, StringsAreCutAtTheirWordCountAndThePayload)
{
    TarvoIdromPage page(nullptr, 0);
    page.SetString(0, 2, "abcdefghijk");
    // Two words hold eight characters, and a string that fills them has no terminator.
    EXPECT_EQ(page.String(0, 2), "abcdefgh");
    EXPECT_EQ(page.String(0, 1), "abcd");
    EXPECT_EQ(page.String(0, 0), "");
    // A count of zero words writes nothing, not even a terminator.
    page.SetString(0, 0, "zz");
    EXPECT_EQ(page.String(0, 2), "abcdefgh");

    // Written up to the end of the payload: the sum word is left alone.
    page.SetString(1022, 4, "wxyz1234");
    EXPECT_EQ(page.String(1022, 4), "wxyz");
    EXPECT_TRUE(page.SumMatches());
    EXPECT_EQ(page.String(1023, 1), "");
    // A huge word count ends at the payload, not after billions of bytes.
    page.SetString(1000, 0xFFFFFFFFu, "q");
    EXPECT_EQ(page.String(1000, 0x7FFFFFFF), "q");
}

TEST(SystemIdromPage, Fields)
{
    TarvoSystemIdromPage page(nullptr, 0);
    page.SetCharText("ABCDEFGHIJKLMNOPQRST");
    // This text takes one word per character in words 0 to 15, so the cut comes at 16 characters.
    EXPECT_EQ(page.CharText(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(page.Int(15), 'P');
    page.SetCharText("xy");
    EXPECT_EQ(page.CharText(), "xy");
    EXPECT_EQ(page.Int(2), 0);
    EXPECT_EQ(page.Int(3), 'D'); // after the terminator nothing is written

    page.SetCharA("Q");
    page.SetCharB("");
    EXPECT_EQ(page.CharA(), "Q");
    // An empty string is stored as a zero character and read back as a string of length one, not
    // as an empty one.
    EXPECT_EQ(page.CharB(), std::string(1, '\0'));

    page.SetPackedText("abc");
    // The packed text puts four characters in a word, the first in the lowest byte: a, b, c are
    // 0x61, 0x62, 0x63. Unlike the text above, it clears the rest of its words, up to 27.
    EXPECT_EQ(std::uint32_t(page.Int(23)), 0x00636261u);
    for (std::uint32_t w = 24; w <= 27; ++w)
        EXPECT_EQ(page.Int(w), 0);
    EXPECT_EQ(page.PackedText(), "abc");

    page.SetFlag(true);
    EXPECT_TRUE(page.Flag());
    // The flag is not a plain nonzero test: a 2 in its word reads as false.
    page.SetInt(22, 2);
    EXPECT_FALSE(page.Flag());

    page.SetValueA(1);
    page.SetValueB(2);
    page.SetValueC(3);
    page.SetValueD(4);
    page.SetValueE(5);
    page.SetValueF(6);
    page.SetValueG(-7);
    // The seven values are not stored in one run, so each setter is checked against its own page
    // word.
    const std::array<std::pair<std::uint32_t, std::int32_t>, 7> words{
        {{17, 1}, {18, 2}, {20, 3}, {21, 4}, {28, 5}, {29, 6}, {30, -7}}};
    for (auto [word, value] : words)
        EXPECT_EQ(page.Int(word), value) << word;
    EXPECT_TRUE(page.SumMatches());
}

TEST(CalibrationSection, ValidSectionAppliesStoredValues)
{
    TarvoIdromPage page(nullptr, 1);
    Gains gains;
    TarvoCalibrationSection section(&page, 0, 2, 0x10000, &gains);
    // With two channels the offsets take words 0 and 1, the gains words 2 and 3, and the valid
    // word comes after them at 4.
    section.SetInt(0, std::int32_t(Bits(-3.7f)));
    section.SetInt(1, std::int32_t(Bits(12.9f)));
    section.SetInt(2, std::int32_t(Bits(0.5f)));
    section.SetInt(3, std::int32_t(Bits(2.0f)));
    section.SetValid(true);
    EXPECT_EQ(page.Int(4), 1);
    EXPECT_TRUE(page.SumMatches());

    section.Apply();
    // Offsets are truncated toward zero, -3.7 to -3 and 12.9 to 12. Gains are scaled by 0x10000,
    // so 0.5 becomes 32768 and 2.0 becomes 131072. Each channel gets its offset before its gain.
    const std::vector<Gains::Call> expected{
        {'o', 0, -3}, {'g', 0, 32768}, {'o', 1, 12}, {'g', 1, 131072}};
    EXPECT_EQ(gains.calls, expected);
}

TEST(CalibrationSection, InvalidSectionGetsDefaultsWithoutBecomingValid)
{
    // Only the value 1 counts as valid; other nonzero words are refused like zero.
    for (std::int32_t validWord : {0, 2, -1}) {
        TarvoIdromPage page(nullptr, 1);
        Gains gains;
        TarvoCalibrationSection section(&page, 0, 2, 0x10000, &gains);
        // A leftover offset that the defaults must replace in the page as well as at the
        // converter.
        section.SetFloat(0, 9.0f);
        page.SetInt(4, validWord);
        EXPECT_FALSE(section.IsValid());
        section.Apply();
        const std::vector<Gains::Call> expected{
            {'o', 0, 0}, {'g', 0, 65536}, {'o', 1, 0}, {'g', 1, 65536}};
        EXPECT_EQ(gains.calls, expected) << validWord;
        EXPECT_EQ(section.Offset(0), 0.0f);
        EXPECT_EQ(section.Gain(1), 1.0f);
        // The valid word keeps its old value, so applied defaults are not mistaken later for a
        // stored calibration.
        EXPECT_EQ(page.Int(4), validWord);
        EXPECT_TRUE(page.SumMatches());
    }
}

// The section's bulk writes refresh the page sum once at their end; a write after them refreshes
// it at once again.
TEST(CalibrationSection, BulkWritesLeaveThePageSumRight)
{
    TarvoIdromPage page(nullptr, 1);
    TarvoCalibrationSection section(&page, 3, 4, 0x10000, nullptr);
    section.SetFloat(0, 2.5f);
    section.SetFloat(5, 0.25f);
    section.SetValid(true);
    // Lambdas without captures convert to plain function pointers, so one loop can run all three.
    // Clear comes last because the check after the loop expects a zeroed section.
    const std::pair<const char*, void (*)(TarvoCalibrationSection&)> writes[] = {
        {"Apply", [](TarvoCalibrationSection& s) { s.Apply(); }},
        {"ApplyDefaults", [](TarvoCalibrationSection& s) { s.ApplyDefaults(); }},
        {"Clear", [](TarvoCalibrationSection& s) { s.Clear(); }},
    };
    for (const auto& [name, write] : writes) {
        // Writing through Data bypasses the sum, so it is wrong before each bulk write, and the
        // match afterwards shows that the write recomputed it.
        page.Data()[10] += 3; // a payload word outside the section, the sum not refreshed
        write(section);
        EXPECT_TRUE(page.SumMatches()) << name;
        // Checks that putting off the sum ended with the bulk write: a single write must update it
        // again.
        page.SetInt(20, page.Int(20) + 1);
        EXPECT_TRUE(page.SumMatches()) << name << ", then one word";
    }
    EXPECT_EQ(section.Int(0), 0);
}

// A page whose sum check fails holds no calibration to trust, even with its valid word set: the
// converters get the defaults and the trace says why.
TEST(CalibrationSection, CorruptPageGetsDefaultsAndSaysSo)
{
    TestSupport::TraceCapture trace;
    TarvoIdromPage page(nullptr, 1);
    Gains gains;
    TarvoCalibrationSection section(&page, 0, 2, 0x10000, &gains);
    // Values that would show up clearly in the recorded calls if they were used: a gain of -5
    // would give -327680, not 65536.
    section.SetFloat(0, 1e12f);
    section.SetFloat(2, -5.0f);
    section.SetValid(true);
    // Flipping one bit of the sum word leaves the payload and the valid word as they were.
    page.Data()[TarvoIdromPage::PageWords - 1] ^= 0x100; // the sum no longer matches
    section.Apply();
    const std::vector<Gains::Call> expected{
        {'o', 0, 0}, {'g', 0, 65536}, {'o', 1, 0}, {'g', 1, 65536}};
    EXPECT_EQ(gains.calls, expected);
    bool said = false;
    for (const auto& line : trace.Lines())
        said = said ||
               line.text.find("calibration page sum wrong, defaults applied") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST(CalibrationSection, GainCodesSaturateInsteadOfOverflowing)
{
    TarvoIdromPage page(nullptr, 1);
    TarvoCalibrationSection section(&page, 0, 2, 0x10000, nullptr);
    EXPECT_EQ(section.GainToCode(1.0f), 65536);
    // -0.99999 * 65536 is about -65535.3, cut toward zero to -65535.
    EXPECT_EQ(section.GainToCode(-0.99999f), -65535);
    EXPECT_EQ(section.GainToCode(1e30f), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
    // written directly.
    EXPECT_EQ(section.GainToCode(-1e30f), -2147483647 - 1);
    EXPECT_EQ(section.GainToCode(std::bit_cast<float>(0x7FC00000u)), 0); // NaN
    EXPECT_EQ(section.CodeToGain(32768), 0.5f);
    // A null device takes nothing.
    section.SetOffset(0, 4.0f);
    // The offset still reaches the page when there is no converter to receive it.
    EXPECT_EQ(section.Offset(0), 4.0f);
}

TEST(CalibrationSection, EmptySectionReadsZeroAndChecksItsWordZero)
{
    TarvoIdromPage page(nullptr, 2);
    TarvoCalibrationSection section(&page, 0, 0, 0, nullptr);
    EXPECT_EQ(section.Words(), 0u);
    EXPECT_EQ(section.Int(0), 0);
    // The valid word follows two words per channel, so with no channels it falls on word 0 of the
    // page. The section has no words of its own, but this check still looks there.
    EXPECT_FALSE(section.IsValid());
    page.SetInt(0, 1);
    EXPECT_TRUE(section.IsValid());
    section.Apply(); // no channels, nothing to do
}

TEST(IdromPage, LoadTellsValidErasedAndUnreadable)
{
    MemoryIdRom rom;
    rom.PutPage(1, {Bits(0.0f), Bits(0.0f), Bits(1.0f), Bits(1.0f), 1});
    // 1023 fives add up to 5115, which does not match the 5 in the last word.
    rom.pages[2] = std::vector<std::uint32_t>(1024, 5); // sum wrong

    struct Case
    {
        std::int32_t page;
        bool failReads;
        IdromPageState state;
    };
    // Page 0 was never filled. Its all-ones words fail the sum check too, so the erased state has
    // to be recognised apart from it. The last row has good contents and fails only because the
    // device reports a failed read.
    const Case cases[] = {
        {1, false, IdromPageState::Valid},
        {0, false, IdromPageState::Erased},
        {2, false, IdromPageState::Unreadable},
        {1, true, IdromPageState::Unreadable},
    };
    for (const auto& c : cases) {
        rom.failReads = c.failReads;
        TarvoIdromPage page(&rom, c.page);
        EXPECT_EQ(page.Load(), c.state) << c.page << " " << c.failReads;
        EXPECT_EQ(page.LoadState(), c.state);
        // Defaults may go only over an erased page; an unreadable one might still hold real data.
        EXPECT_EQ(page.MayStoreDefaults(), c.state == IdromPageState::Erased);
    }
}

TEST(IdromPage, StoreReportsAReadBackThatDiffers)
{
    MemoryIdRom rom;
    TarvoIdromPage page(&rom, 3);
    // A cleared image counts as complete, so it can be stored without a Load first.
    page.Clear();
    page.SetInt(10, 0x1234);
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(rom.erases, 1);
    EXPECT_EQ(rom.pages[3][10], 0x1234u);

    rom.dropWrites = true;
    page.SetInt(11, 1);
    // The erase went through but the write did not, so the flash holds ones and the read-back
    // differs from the image.
    EXPECT_FALSE(page.Store());
    rom.dropWrites = false;
    rom.failReads = true;
    // Here the data is written correctly, but a read-back that fails also makes Store return
    // false.
    EXPECT_FALSE(page.Store());
}

// A page that could not be read holds zeros or part of the flash: storing it, even with a
// field set, would replace the rest of the page.
// Before its first Load, and after one whose read failed, the image is not the page's.
TEST(IdromPage, NoStoreBeforeALoadOrAfterAFailedOneUntilReadOrCleared)
{
    MemoryIdRom rom;
    rom.PutPage(1, {Bits(0.5f), Bits(0.25f), 11, 12, 1});
    const auto good = rom.pages[1];
    for (const bool clear : {false, true})
        for (const bool loaded : {false, true}) {
            SCOPED_TRACE(std::string(clear ? "clear" : "load") +
                         (loaded ? ", failed load" : ", new"));
            TarvoIdromPage page(&rom, 1);
            if (loaded) {
                rom.failReads = true;
                ASSERT_EQ(page.Load(), IdromPageState::Unreadable);
                rom.failReads = false;
            }
            // Setting a field changes the image but does not make it storable.
            page.SetInt(3, 99);
            EXPECT_FALSE(page.Store());
            // The refusal comes before the erase, so the flash is left untouched.
            EXPECT_EQ(rom.erases + rom.writes, 0);
            EXPECT_EQ(rom.pages[1], good);

            if (clear)
                page.Clear();
            else
                ASSERT_EQ(page.Load(), IdromPageState::Valid);
            page.SetInt(3, 99);
            EXPECT_TRUE(page.Store());
            EXPECT_EQ(rom.pages[1][3], 99u);
            // After Clear the stored page has zeros around the new field; after Load it keeps the
            // old words, such as the 0.5 in word 0.
            EXPECT_EQ(rom.pages[1][0], clear ? 0u : good[0]);
            // Puts the page and the counters back for the next combination.
            rom.pages[1] = good;
            rom.erases = rom.writes = 0;
        }
}

TEST(IdromPage, DefaultsAreMadePermanentOnlyOverAnErasedPage)
{
    MemoryIdRom rom;
    rom.pages[1] = std::vector<std::uint32_t>(1024, 7); // unreadable: wrong sum
    {
        TarvoIdromPage page(&rom, 1);
        Gains gains;
        TarvoCalibrationSection section(&page, 0, 2, 0x10000, &gains);
        ASSERT_EQ(page.Load(), IdromPageState::Unreadable);
        // Apply fills the image with defaults even here, but the unreadable load still keeps them
        // out of the flash.
        section.Apply();
        EXPECT_FALSE(MakeCalibrationPermanent(section));
        EXPECT_EQ(rom.erases, 0);
        EXPECT_EQ(rom.pages[1][0], 7u);
    }
    rom.pages[1].assign(1024, 0xFFFFFFFFu);
    {
        TarvoIdromPage page(&rom, 1);
        Gains gains;
        TarvoCalibrationSection section(&page, 0, 2, 0x10000, &gains);
        ASSERT_EQ(page.Load(), IdromPageState::Erased);
        section.Apply();
        EXPECT_TRUE(MakeCalibrationPermanent(section));
        EXPECT_EQ(rom.erases, 1);
        // Word 2 is the gain of channel 0, and word 4 the valid word, which is set only when the
        // defaults are made permanent.
        EXPECT_EQ(rom.pages[1][2], Bits(1.0f));
        EXPECT_EQ(rom.pages[1][4], 1u);
        // Valid now: nothing more to store.
        EXPECT_TRUE(MakeCalibrationPermanent(section));
        EXPECT_EQ(rom.erases, 1);
    }
}

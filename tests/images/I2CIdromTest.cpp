/*
 * Checks that ID-ROM images keep their words, checksum, sections and calibration codes right in
 * memory, and that they survive a trip through a simulated I2C EEPROM. The transfer tests attach
 * an EEPROM model to a simulated bus, fill and write an image, compare the chip's bytes, then read
 * into a second image so that nothing can match merely because it was still in memory. Failure
 * tests make transfers go unanswered and require that an image whose read failed is refused for
 * writing. Layout and calibration tests need no bus: they use a null device or an image whose load
 * and save fail, and a sink that records the codes pushed to it.
 */
#include "images/idrom/AdvI2CIdrom.h"
#include "images/idrom/GeneralIdrom.h"
#include "sim/buses/I2CPagedEepromSlave.h"
#include "sim/buses/I2CSlaves.h"
#include "tests/images/IdromRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Corvane::AdvI2C_16Idrom;
using Corvane::AdvI2CIdrom;
using Corvane::AdvI2CIdromLayout;

// This is the 8-bit form that the device objects take. The bus is attached by 7-bit address, hence
// the shifts: 0xA0 >> 1 is 0x50.
constexpr int EepromAddressByte = 0xA0;

// What a calibrated device was given.
struct CodeSink : Corvane::IGainCalibrationDevice
{
    void SetOffset(std::uint32_t channel, std::int32_t code) override
    {
        offsets.push_back({channel, code});
    }
    void SetGain(std::uint32_t channel, std::int32_t code) override
    {
        gains.push_back({channel, code});
    }
    // Codes are kept in call order, so back() is the latest push. Assigning {} to the sink just
    // before an Apply leaves only what that Apply sent.
    std::vector<std::pair<std::uint32_t, std::int32_t>> offsets;
    std::vector<std::pair<std::uint32_t, std::int32_t>> gains;
};

// Lays words out low byte first, the order expected on the chip: 0x11223344 becomes 44 33 22 11.
std::vector<std::uint8_t> BytesOf(const std::uint32_t* words, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i)
        for (int j = 0; j < 4; ++j)
            bytes.push_back(std::uint8_t(words[i] >> (8 * j)));
    return bytes;
}

// The multiplier is odd, so the words differ from each other and a swapped or shifted word shows
// up: word 0 is 0x01000193, word 1 is 0x02000326. The AdvI2C tests pass one word less than the
// image holds, which leaves the last word to the checksum.
void FillPattern(Corvane::IdromIoDG& io, std::uint32_t words)
{
    for (std::uint32_t i = 0; i < words; ++i)
        io.SetInt(i, std::int32_t(0x01000193u * (i + 1)));
}

struct PagedRig : IdromTest::BusRig
{
    PagedRig()
    {
        // One chip answers at three addresses: its memory address and the two page-select
        // addresses. Leaving out either select address would make the switch to that page fail.
        bus.Attach(EepromAddressByte >> 1, eeprom);
        bus.Attach(Sim::I2CPagedEepromSlave::SelectPage0, eeprom);
        bus.Attach(Sim::I2CPagedEepromSlave::SelectPage1, eeprom);
    }
    Sim::I2CPagedEepromSlave eeprom;
    Corvane::I2CDevice device{&pins, EepromAddressByte};
};

TEST(AdvI2CIdrom, OnePageRoundTrip)
{
    IdromTest::BusRig rig;
    Sim::I2CEepromSlave eeprom({256, 16, 1, 5'000'000});
    rig.bus.Attach(EepromAddressByte >> 1, eeprom);
    Corvane::I2CDevice device(&rig.pins, EepromAddressByte);
    AdvI2CIdrom image(&device);
    image.Clear();
    // Words 0 to 62 are payload and word 63 is the checksum. No UpdateChecksum call follows,
    // because SetInt is expected to keep the sum current.
    FillPattern(image, 63);
    ASSERT_TRUE(image.ChecksumMatches());
    ASSERT_TRUE(image.Write());
    EXPECT_EQ(eeprom.Contents(), BytesOf(image.ConstData(), 64));

    AdvI2CIdrom back(&device);
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(back.ImageBytes(), image.ImageBytes());
    EXPECT_TRUE(back.ChecksumMatches());
}

TEST(AdvI2CIdrom, TwoPagesGoToTheirOwnPages)
{
    PagedRig rig;
    AdvI2CIdrom image(&rig.device);
    // The mode has to be set before filling, since changing it discards the words the image held.
    image.SetTwoPages(true);
    image.Clear();
    FillPattern(image, 127);
    ASSERT_TRUE(image.Write());
    // Words 0 to 63 belong in the first 256 bytes and words 64 to 127 in the next 256. Comparing
    // the halves separately shows which page went wrong.
    const auto contents = rig.eeprom.Contents();
    EXPECT_EQ(std::vector<std::uint8_t>(contents.begin(), contents.begin() + 256),
              BytesOf(image.ConstData(), 64));
    EXPECT_EQ(std::vector<std::uint8_t>(contents.begin() + 256, contents.end()),
              BytesOf(image.ConstData() + 64, 64));
    EXPECT_EQ(rig.eeprom.CurrentPage(), 0) << "page 0 is selected again at the end";
    EXPECT_EQ(rig.device.AddressByte(), EepromAddressByte) << "own address restored";

    AdvI2CIdrom back(&rig.device);
    // The reading image does not learn the page mode from the chip, so it is set here to match the
    // writer.
    back.SetTwoPages(true);
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(back.ImageBytes(), image.ImageBytes());
    EXPECT_TRUE(back.ChecksumMatches());
    EXPECT_EQ(rig.eeprom.CurrentPage(), 0);
}

// A two-page image read and written with each transfer failing in turn (page selects among
// them): an image not read is refused for writing, a write said done left both pages holding it.
TEST(AdvI2CIdrom, EveryTransferOfATwoPageImageFailingInTurn)
{
    struct SweepRig : PagedRig
    {
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::NoAck}; }
        // The pattern is already sized when this body runs, as member initializers come first.
        // Each page 1 byte is 101 above its page 0 counterpart, modulo 256: byte 0 is 3 and byte
        // 256 is 104, because 256 * 29 leaves nothing in the low byte.
        SweepRig()
        {
            // The pages differ, so words sent to the wrong page change its bytes.
            for (std::size_t i = 0; i < pattern.size(); ++i)
                pattern[i] = std::uint8_t(i * 29 + 3 + i / 256 * 101);
            eeprom.Load(0, pattern);
            image.SetTwoPages(true);
        }
        Sim::TransferFaults& Faults() { return bus.Slaves().Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            return IdromTest::ChangedBytes(eeprom.Contents(), pattern);
        }
        // Parentheses give a size of 512 bytes; in braces the number would be taken as an
        // element's value.
        std::vector<std::uint8_t> pattern = std::vector<std::uint8_t>(2 * 256);
        AdvI2CIdrom image{&device};
        // Carries the action's result over to the check that runs after it.
        bool ok = false;
    };
    IdromTest::FailureSaid said;
    using Rig = SweepRig;
    // The read has to succeed first, or the image would refuse the write under test. Word 70 and
    // the checksum in word 127 both lie in the second page, so page 0's words still equal what the
    // chip holds and any change there is a misdirected write.
    const auto changeWord = [](Rig& r) {
        ASSERT_TRUE(r.image.Read());
        r.image.SetInt(70, 0x13579BDF);
        r.image.UpdateChecksum();
    };
    const auto write = [](Rig& r) { r.ok = r.image.Write(); };
    // Chip and image are compared only after a reported success, since a write that failed midway
    // may leave some of the words changed.
    const auto written = [&said](Rig& r, bool failed) {
        said.Check(r.bus.Slaves(), failed, r.ok);
        if (r.ok) {
            EXPECT_EQ(r.image.ImageBytes(), r.eeprom.Contents()) << "a write said done is done";
        }
    };
    // Its first and last page transfers, and the select of the second page midway (page selects
    // of three transfers each before, between and after two equal halves).
    const auto writePositions = [](std::size_t n) {
        // With h transfers in each half, n is 9 + 2h and the middle select sits around n / 2. For
        // h = 16, n is 41 and the window runs from 17 to 23, covering the three select transfers
        // and some on either side. The subtraction is unsigned, so n must be at least 6 for the
        // window to be added.
        auto positions = IdromTest::FirstAndLastPages(16)(n);
        for (std::size_t k = n / 2 - 3; k <= n / 2 + 3; ++k)
            positions.push_back(k);
        return positions;
    };
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"read",
         nullptr,
         [](Rig& r) { r.ok = r.image.Read(); },
         [&said](Rig& r, bool failed) {
             said.Check(r.bus.Slaves(), failed, r.ok);
             EXPECT_EQ(r.ok, !r.image.ReadFailed());
             if (r.ok) {
                 EXPECT_EQ(r.image.ImageBytes(), r.eeprom.Contents());
             } else {
                 EXPECT_FALSE(r.image.Write()) << "an image not read is not written";
             }
         },
         {}},
        {"write a word", changeWord, write, written, {}, nullptr, writePositions},
        // Page 1 still selected when the write begins: a page-0 select not taken would send
        // page 0's words over page 1.
        {"write a word, page 1 selected",
         [&changeWord](Rig& r) {
             // This goes before the select below, because a two-page read ends with page 0
             // selected and would undo it.
             changeWord(r);
             // The select goes out to another address, so the device's own one is put back before
             // the image uses it again.
             const int own = r.device.AddressByte();
             ASSERT_TRUE(r.device.WriteRegisterAt(Corvane::AdvI2CIdromLayout::SelectPage1,
                                                  Corvane::AdvI2CIdromLayout::SelectRegister,
                                                  Corvane::AdvI2CIdromLayout::SelectData));
             r.device.SetAddressByte(own);
             ASSERT_EQ(r.eeprom.CurrentPage(), 1);
         },
         write,
         written,
         {},
         nullptr,
         writePositions},
    };
    TestSupport::Sweep<Rig>("two-page I2C ID-ROM", cases);
}

TEST(AdvI2CIdrom, TwoPageReadFailsWhenAPageReadFails)
{
    // Page selects are answered, the memory is not: the last transfer (a page select)
    // succeeds, yet nothing was read.
    IdromTest::BusRig rig;
    // Deliberately not attached at its memory address, so page selects succeed while reads of the
    // words get no answer.
    Sim::I2CPagedEepromSlave eeprom;
    rig.bus.Attach(Sim::I2CPagedEepromSlave::SelectPage0, eeprom);
    rig.bus.Attach(Sim::I2CPagedEepromSlave::SelectPage1, eeprom);
    Corvane::I2CDevice device(&rig.pins, EepromAddressByte);
    AdvI2CIdrom image(&device);
    image.SetTwoPages(true);
    // A nonzero word is planted so that the 0 expected after the failed read proves the old
    // contents were dropped, not merely never set.
    image.SetInt(5, 99);
    EXPECT_TRUE(image.SelectPage(1));
    EXPECT_FALSE(image.Read());
    EXPECT_EQ(image.Int(5), 0) << "nothing transferred reads 0";
}

// Byte 0 is 0x5A and byte 1 is 0x5D. The sequence repeats every 256 bytes, so both pages of a
// two-page chip get the same bytes; use a different pattern where a page mix-up must be seen.
std::vector<std::uint8_t> Pattern(std::size_t bytes)
{
    std::vector<std::uint8_t> pattern(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        pattern[i] = std::uint8_t(0x5A ^ (i * 7));
    return pattern;
}

// Every I2C image kind refuses to write what a failed read left in it.
TEST(I2CIdromImages, NoWriteAfterAFailedRead)
{
    for (const bool twoPages : {false, true}) {
        SCOPED_TRACE(twoPages ? "AdvI2CIdrom, two pages" : "AdvI2CIdrom, one page");
        PagedRig rig;
        rig.eeprom.Load(0, Pattern(2 * Sim::I2CPagedEepromSlave::PageBytes));
        AdvI2CIdrom image(&rig.device);
        image.SetTwoPages(twoPages);
        // The shared check drives each image kind through these closures: read, write, failure
        // flag, change one word, replace the contents, connect or disconnect the chip, and fetch
        // the chip's bytes.
        IdromTest::ExpectNoWriteAfterAFailedRead({
            [&] { return image.Read(); },
            [&] { return image.Write(); },
            [&] { return image.ReadFailed(); },
            [&] { image.SetInt(3, image.Int(3) + 1); },
            [&] { image.LoadBytes(Pattern(40)); },
            [&](bool on) {
                // Only the memory address comes and goes. The page-select addresses keep
                // answering, so the read has to fail on the data itself.
                if (on)
                    rig.bus.Attach(EepromAddressByte >> 1, rig.eeprom);
                else
                    rig.bus.Slaves().Detach(EepromAddressByte >> 1);
            },
            [&] { return rig.eeprom.Contents(); },
        });
    }
    {
        SCOPED_TRACE("AdvI2C_16Idrom");
        IdromTest::BusRig rig;
        Sim::I2CEepromSlave eeprom({8192, 32, 2, 5'000'000});
        eeprom.Load(0, Pattern(8192));
        rig.bus.Attach(EepromAddressByte >> 1, eeprom);
        Corvane::I2CDevice16 device(&rig.pins, EepromAddressByte);
        AdvI2C_16Idrom image(&device);
        IdromTest::ExpectNoWriteAfterAFailedRead({
            [&] { return image.Read(); },
            [&] { return image.Write(); },
            [&] { return image.ReadFailed(); },
            [&] { image.SetInt(3, image.Int(3) + 1); },
            [&] { image.Clear(); },
            [&](bool on) {
                if (on)
                    rig.bus.Attach(EepromAddressByte >> 1, eeprom);
                else
                    rig.bus.Slaves().Detach(EepromAddressByte >> 1);
            },
            [&] { return eeprom.Contents(); },
        });
    }
    {
        SCOPED_TRACE("GeneralI2CIdromImage");
        IdromTest::BusRig rig;
        Sim::I2CEepromSlave eeprom;
        eeprom.Load(0, Pattern(2048));
        // The chip answers at eight addresses, 0x50 to 0x57, and all are switched together so that
        // no block still replies while it counts as disconnected.
        const auto attach = [&](bool on) {
            for (std::uint8_t block = 0; block < 8; ++block) {
                if (on)
                    rig.bus.Attach(0x50 | block, eeprom);
                else
                    rig.bus.Slaves().Detach(0x50 | block);
            }
        };
        attach(true);
        Corvane::I2CDevice device(&rig.pins, EepromAddressByte);
        Corvane::GeneralI2CIdromImage image(&device, 40, 1, 8);
        IdromTest::ExpectNoWriteAfterAFailedRead({
            [&] { return image.Read(); },
            [&] { return image.Write(); },
            [&] { return image.ReadFailed(); },
            [&] { ++image.Data()[3]; },
            [&] { image.Clear(); },
            attach,
            [&] { return eeprom.Contents(); },
        });
    }
}

TEST(AdvI2CIdrom, ChecksumFollowsThePageMode)
{
    AdvI2CIdrom image(nullptr);
    for (std::uint32_t i = 0; i < 63; ++i)
        image.Data()[i] = 1;
    // Writes through Data() bypass the checksum, so it is summed explicitly: 63 words of 1 give
    // 63.
    image.UpdateChecksum();
    EXPECT_EQ(image.ConstData()[63], 63u);
    EXPECT_EQ(image.Bytes(), 252u) << "the payload excludes the checksum word";
    // The switch zeroes the words and moves the checksum from word 63 to word 127, where the 7 set
    // next is expected.
    image.SetTwoPages(true);
    EXPECT_EQ(image.TotalWords(), 128u);
    EXPECT_EQ(image.ConstData()[0], 0u);
    image.SetInt(0, 7);
    EXPECT_EQ(image.ConstData()[127], 7u);
    EXPECT_FALSE(image.Read()) << "no device";
    EXPECT_FALSE(image.Write());
}

TEST(AdvI2CIdrom, SectionsAndValidity)
{
    AdvI2CIdrom image(nullptr);
    // Takes image words 10 to 14: four of payload, then one validity word at 14.
    Corvane::AdvI2CRomSection section(&image, 10, 4, 1);
    EXPECT_EQ(section.TotalWords(), 5u);
    EXPECT_FALSE(section.IsValid());
    // The bits above the low byte are dropped, so 0x101 is stored as 1.
    section.SetValid(0x101);
    EXPECT_EQ(image.ConstData()[14], 1u);
    EXPECT_TRUE(section.IsValid());
    // Validity needs more than a nonzero word: 2 does not count as valid.
    image.SetInt(14, 2);
    EXPECT_FALSE(section.IsValid());

    // Payload indexes are 0 to 3. Index 4 would land on the validity word, so the write is ignored
    // and word 14 keeps its 2.
    section.SetInt(4, 5);
    EXPECT_EQ(image.ConstData()[14], 2u) << "validity words are not payload";
    section.SetInt(0, 5);
    EXPECT_EQ(image.Int(10), 5);
    EXPECT_TRUE(image.ChecksumMatches());

    // With no validity words this section kind counts as valid, whereas GeneralRomSection treats
    // the same case as never valid.
    Corvane::AdvI2CRomSection plain(&image, 20, 4, 0);
    EXPECT_TRUE(plain.IsValid());
    // A section that runs past the image has no words at all.
    Corvane::AdvI2CRomSection outside(&image, 62, 4, 1);
    EXPECT_EQ(outside.TotalWords(), 0u);
    outside.SetInt(0, 1);
    outside.SetValid(1);
    EXPECT_EQ(image.Int(62), 0);
}

TEST(AdvI2CIdrom, CalibrationSectionPushesCodes)
{
    AdvI2C_16Idrom image(nullptr);
    CodeSink sink;
    // Offsets for the two channels come first, at words 100 and 101, then gains at 102 and 103. A
    // gain's code is the gain times 65536, so 1.5 becomes 98304.
    Corvane::AdvCalibrationSection cal(&image, 100, 2, 65536, &sink);
    cal.SetGain(1, 1.5f);
    EXPECT_EQ(image.Float(103), 1.5f);
    EXPECT_EQ(sink.gains.back(), (std::pair<std::uint32_t, std::int32_t>{1, 98304}));
    // Offsets are not scaled by 65536, and the fraction is cut toward zero: -3.7 gives -3, not -4.
    cal.SetOffset(0, -3.7f);
    EXPECT_EQ(sink.offsets.back(), (std::pair<std::uint32_t, std::int32_t>{0, -3}));
    EXPECT_EQ(cal.ToCode(1.5f), 98304u);
    EXPECT_EQ(cal.FromCode(98304), 1.5f);
    // Channels are 0 and 1. Word 104, where a third gain would fall, must stay 0.
    cal.SetGain(2, 9.0f);
    EXPECT_EQ(image.Float(104), 0.0f) << "channel past the section";
    EXPECT_TRUE(image.ChecksumMatches());

    sink = {};
    cal.Apply(); // validity word 0: invalid, so the defaults
    EXPECT_EQ(sink.gains,
              (std::vector<std::pair<std::uint32_t, std::int32_t>>{{0, 65536}, {1, 65536}}));
    EXPECT_EQ(sink.offsets.size(), 2u);

    cal.SetGain(1, 0.5f);
    cal.SetValid(1);
    // Cleared again because the setter above pushes its code too; what is recorded next comes from
    // Apply, with 0.5 * 65536 = 32768.
    sink = {};
    cal.Apply();
    EXPECT_EQ(sink.gains.back(), (std::pair<std::uint32_t, std::int32_t>{1, 32768}));
}

TEST(AdvI2C_16Idrom, RoundTripThroughAn8KiBEeprom)
{
    IdromTest::BusRig rig;
    Sim::I2CEepromSlave eeprom({8192, 32, 2, 5'000'000});
    rig.bus.Attach(EepromAddressByte >> 1, eeprom);
    Corvane::I2CDevice16 device(&rig.pins, EepromAddressByte);
    AdvI2C_16Idrom image(&device);
    image.Clear();
    // The image fills the chip: 2048 words are 8192 bytes, with the checksum in word 2047.
    FillPattern(image, 2047);
    ASSERT_TRUE(image.Write());
    EXPECT_EQ(eeprom.Contents(), BytesOf(image.ConstData(), 2048));
    AdvI2C_16Idrom back(&device);
    ASSERT_TRUE(back.Read());
    EXPECT_TRUE(back.ChecksumMatches());
    EXPECT_EQ(back.Int(2046), image.Int(2046));
}

// General images

class TestImage : public Corvane::GeneralIdromImage
{
public:
    using GeneralIdromImage::GeneralIdromImage;
    // Load and Save simply fail, which is enough because the tests using this class work on the
    // words in memory and never read or write.
    bool Load(std::uint32_t, std::span<std::uint32_t>, std::uint32_t) override { return false; }
    bool Save(std::uint32_t, std::span<const std::uint32_t>, std::uint32_t) override
    {
        return false;
    }
};

TEST(GeneralIdromImage, ChecksumAndTail)
{
    // Of 16 words the last two are the tail, which puts the checksum at 13 and the payload at
    // words 0 to 12.
    TestImage image(16, 2);
    for (std::uint32_t i = 0; i < 13; ++i)
        image.Data()[i] = 1;
    image.UpdateChecksum();
    EXPECT_EQ(image.ConstData()[13], 13u);
    // Summing twice must give 13 again, which shows that the checksum word is left out of its own
    // sum.
    image.UpdateChecksum();
    EXPECT_EQ(image.ConstData()[13], 13u);

    // Int and SetInt count from the start of the tail, so index 0 is word 14 and index 1 is word
    // 15. Index 2 is past the tail and reads 0.
    image.Data()[14] = 44;
    EXPECT_EQ(image.Int(0), 44);
    EXPECT_EQ(image.Int(2), 0);
    image.SetInt(1, 5);
    EXPECT_EQ(image.ConstData()[15], 5u);
    EXPECT_EQ(image.ConstData()[13], 13u) << "tail writes leave the checksum";

    // Resizing keeps the existing words: seven ones remain ahead of the checksum, now in the last
    // word, and add up to 7.
    image.Resize(8, 0);
    EXPECT_EQ(image.TotalWords(), 8u);
    image.UpdateChecksum();
    EXPECT_EQ(image.ConstData()[7], 7u);
    EXPECT_EQ(image.Int(0), 0) << "no tail";

    // A shape without room for its checksum word has no payload and no checksum.
    image.Resize(2, 5);
    image.UpdateChecksum();
    EXPECT_EQ(image.ChecksumIndex(), -1);
    EXPECT_EQ(image.Words(), 0u);
    EXPECT_EQ(image.Int(1), 0);
    image.SetInt(4, 1);
    EXPECT_EQ(image.ConstData()[0], 1u) << "untouched";
}

TEST(GeneralIdromImage, RoundTripThroughAnEeprom)
{
    IdromTest::BusRig rig;
    Sim::I2CEepromSlave eeprom;
    for (std::uint8_t block = 0; block < 8; ++block)
        rig.bus.Attach(0x50 | block, eeprom);
    Corvane::I2CDevice device(&rig.pins, EepromAddressByte);
    // The image has 40 words, one of them tail, and starts 8 words into the chip. That is why its
    // 160 bytes are looked for at byte 32.
    Corvane::GeneralI2CIdromImage image(&device, 40, 1, 8);
    image.Clear();
    FillPattern(image, 38);
    image.SetInt(0, -1);
    ASSERT_TRUE(image.Write());
    const auto contents = eeprom.Contents();
    EXPECT_EQ(std::vector<std::uint8_t>(contents.begin() + 32, contents.begin() + 32 + 160),
              BytesOf(image.ConstData(), 40));
    Corvane::GeneralI2CIdromImage back(&device, 40, 1, 8);
    ASSERT_TRUE(back.Read());
    EXPECT_TRUE(back.ChecksumMatches());
    EXPECT_EQ(back.Int(0), -1);
}

TEST(GeneralRomSection, ValidityAndCalibration)
{
    TestImage image(64, 1);
    Corvane::GeneralRomSection plain(&image, 0, 4, 0);
    EXPECT_FALSE(plain.IsValid()) << "no validity word: never valid";

    CodeSink sink;
    // The two channels use 100 as the code for a gain of 1.0, so 2.0 is pushed as 200. The last of
    // the six words, word 5, holds the validity.
    Corvane::GeneralCalibrationSection never(&image, 0, 2, 100, &sink);
    EXPECT_EQ(never.TotalWords(), 6u);
    never.SetGain(0, 2.0f);
    never.SetValid(0x201);
    EXPECT_EQ(image.ConstData()[5], 1u);
    sink = {};
    never.Apply();
    EXPECT_EQ(sink.gains.front(), (std::pair<std::uint32_t, std::int32_t>{0, 200}));
    // Applying an invalid section does more than push the default 100: it also replaces the stored
    // gain of 2.0 with 1.0, as the Gain check shows.
    never.SetValid(0);
    sink = {};
    never.Apply();
    EXPECT_EQ(sink.gains.front(), (std::pair<std::uint32_t, std::int32_t>{0, 100}));
    EXPECT_EQ(never.Gain(0), 1.0f);
    EXPECT_TRUE(image.ChecksumMatches()) << "the sum is refreshed once the apply ends";
}

TEST(GeneralRangedCalibrationSection, RangesHaveTheirOwnValidity)
{
    TestImage image(64, 1);
    CodeSink sink;
    // Starts at word 2 with two ranges of four channels, each range holding four offsets and then
    // four gains. Gain 3 of range 1 is thus at 2 + 8 + 4 + 3 = 17, and that range's validity is
    // the section's last word, index 18.
    Corvane::GeneralRangedCalibrationSection ranged(&image, 2, 2, 4, 1000, &sink);
    EXPECT_EQ(ranged.TotalWords(), 19u);
    ranged.SetGain(1, 3, 1.25f);
    EXPECT_EQ(image.Float(2 + 8 + 4 + 3), 1.25f);
    ranged.SetRangeValid(1, 1);
    EXPECT_EQ(image.ConstData()[2 + 18], 1u);
    EXPECT_TRUE(ranged.IsRangeValid(1));
    EXPECT_FALSE(ranged.IsRangeValid(0));
    EXPECT_FALSE(ranged.IsRangeValid(2));

    // Requests naming a missing range or channel are ignored. Only channel 3 moves to range 1,
    // whose stored 1.25 gives 1250; channels 0 and 1 stay on range 0, which is invalid, and get
    // the default 1000.
    ranged.SetRangeOf(0, 2); // no such range
    ranged.SetRangeOf(3, 1);
    ranged.SetRangeOf(9, 1); // no such channel
    EXPECT_EQ(ranged.RangeOf(9), 0);
    sink = {};
    ranged.Apply();
    ASSERT_EQ(sink.gains.size(), 4u);
    EXPECT_EQ(sink.gains[0], (std::pair<std::uint32_t, std::int32_t>{0, 1000}));
    EXPECT_EQ(sink.gains[1], (std::pair<std::uint32_t, std::int32_t>{1, 1000}))
        << "range 0 invalid";
    EXPECT_EQ(sink.gains[3], (std::pair<std::uint32_t, std::int32_t>{3, 1250}));
    // Resetting the invalid range 0 must not touch the gain stored for range 1.
    EXPECT_EQ(image.Float(2 + 8 + 4 + 3), 1.25f);
}

} // namespace

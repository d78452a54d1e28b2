/*
 * Checks the PMC ID-ROM image, an array of 512 32-bit entries with a checksum in the last one,
 * both in memory and through a simulated EEPROM. The bus tests build a rig that joins a bus model,
 * an EEPROM slave and the owner of the image, then compare the image's entries with the EEPROM's
 * bytes. The memory tests pass a null device and exercise names, areas, sections and index limits.
 * A write is accepted only once the image has been read or set as a whole, so tests that change a
 * single field read first. The final sweep fails bus transfers one at a time to check that rule
 * and the reported results.
 */
#include "images/idrom/PmcIdrom.h"
#include "sim/buses/I2CSlaves.h"
#include "tests/images/IdromRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Corvane::PmcIdrom;
using Corvane::PmcIdromLayout;
using Corvane::PmcIdromSection;

// The module's 24C16 at 0x50-0x57 on a simulated bus, reached through either pin form.
struct PmcRig : IdromTest::BusRig
{
    // The owner's constructor overload selects the pin form: the extra trailing argument gives the
    // modern one. The bus model must be given the matching pin set, or the two sides would use
    // different bits of the same word.
    explicit PmcRig(bool modern, std::int32_t secondArea = PmcIdromLayout::HarloSecondArea)
        : BusRig(modern ? ModernPins : RomPins),
          owner(modern ? std::make_unique<Corvane::IUsesPmcEeprom>(window.Space(), PinWord,
                                                                   secondArea, 0)
                       : std::make_unique<Corvane::IUsesPmcEeprom>(window.Space(), PinWord,
                                                                   secondArea))
    {
        // The chip holds 2048 bytes but is addressed with one pointer byte, so it answers at eight
        // bus addresses, one for each block of 256 bytes.
        for (std::uint8_t block = 0; block < 8; ++block)
            bus.Attach(0x50 | block, eeprom);
    }

    // Declared before the owner, so the owner is destroyed first.
    Sim::I2CEepromSlave eeprom{
        {PmcIdromLayout::ImageBytes, PmcIdromLayout::PageBytes, 1, 5'000'000}};
    std::unique_ptr<Corvane::IUsesPmcEeprom> owner;
};

// Takes the entries apart by shifting, so the result doesn't depend on the host's byte order:
// 0x7EADBEEF gives EF, BE, AD, 7E.
std::vector<std::uint8_t> BytesOf(const PmcIdrom& image)
{
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t entry : image.Entries())
        for (int j = 0; j < 4; ++j)
            bytes.push_back(std::uint8_t(entry >> (8 * j)));
    return bytes;
}

class PmcIdromRoundTrip : public ::testing::TestWithParam<bool>
{
};

TEST_P(PmcIdromRoundTrip, WholeImageTravelsThroughTheEepromAndBack)
{
    PmcRig rig(GetParam());
    PmcIdrom& image = rig.owner->PmcEeprom();
    // Sets the image as a whole. A fresh image counts as unread, and Write would refuse it if only
    // single fields had been set.
    image.Clear();
    image.SetName("HarloCarrier");
    image.SetRevision("C");
    image.SetValueA(-123456);
    image.SetConfigurationCode(-16);
    image.SetConfigurationChar("x");
    image.SetUserDouble(3, 10e6);
    image.SetText(20, 4, "serial 0042");
    // With a second area of 64 entries starting at entry 17, index 63 is entry 80, the last one
    // before the user area.
    image.SetInt(PmcIdrom::SecondArea, 63, 0x7EADBEEF);
    ASSERT_TRUE(image.Write());
    EXPECT_EQ(rig.eeprom.Contents(), BytesOf(image)) << "entry n at bytes 4n to 4n+3, LSB first";
    // Each page goes out once; a larger count would mean that pages were split or repeated.
    EXPECT_EQ(rig.eeprom.PageWrites(), PmcIdromLayout::ImageBytes / PmcIdromLayout::PageBytes);

    // A second owner of the same pin form reads the EEPROM into an image of its own.
    auto other = GetParam()
                     ? std::make_unique<Corvane::IUsesPmcEeprom>(rig.window.Space(),
                                                                 IdromTest::BusRig::PinWord, 64, 0)
                     : std::make_unique<Corvane::IUsesPmcEeprom>(rig.window.Space(),
                                                                 IdromTest::BusRig::PinWord, 64);
    // The size of the second area is given to the new owner, not found in the EEPROM. It has to
    // match the writer's for the user fields to be looked up at the same entries.
    PmcIdrom& fresh = other->PmcEeprom();
    ASSERT_TRUE(fresh.Read());
    EXPECT_TRUE(fresh.ChecksumMatches());
    EXPECT_EQ(fresh.Name(), "HarloCarrier");
    EXPECT_EQ(fresh.Revision(), "C");
    EXPECT_EQ(fresh.ValueA(), -123456);
    EXPECT_EQ(fresh.ConfigurationCode(), -16);
    EXPECT_EQ(fresh.ConfigurationChar(), "x");
    EXPECT_EQ(fresh.UserDouble(3), 10e6);
    EXPECT_EQ(fresh.Text(20, 4), "serial 0042");
    EXPECT_EQ(fresh.Int(PmcIdrom::SecondArea, 63), 0x7EADBEEF);
}

INSTANTIATE_TEST_SUITE_P(PinForms, PmcIdromRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Modern" : "First"; });

TEST(PmcIdrom, BlankEepromIsValidInput)
{
    PmcRig rig(true);
    rig.eeprom.Load(0, std::vector<std::uint8_t>(PmcIdromLayout::ImageBytes, 0));
    PmcIdrom& image = rig.owner->PmcEeprom();
    // Fills the image with something other than the EEPROM's zeros, so the checks below pass only
    // if the read replaced the content.
    image.Fill(5);
    ASSERT_TRUE(rig.owner->ReadPmcEeprom());
    EXPECT_TRUE(image.IsFilledWith(0));
    EXPECT_TRUE(image.ChecksumMatches());
    EXPECT_EQ(image.Name(), "");
    EXPECT_TRUE(image.RevisionMissing());
    EXPECT_EQ(image.Text(0, 8), "");
}

TEST(PmcIdrom, ReadWithoutAnEepromFails)
{
    PmcRig rig(true);
    for (std::uint8_t block = 0; block < 8; ++block)
        rig.bus.Slaves().Detach(0x50 | block);
    EXPECT_FALSE(rig.owner->ReadPmcEeprom());
}

// The name and revision set after a failed read would go out with whatever the read left in the
// rest of the image.
TEST(PmcIdrom, NoWriteAfterAFailedRead)
{
    PmcRig rig(true);
    std::vector<std::uint8_t> pattern(PmcIdromLayout::ImageBytes);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = std::uint8_t(i * 13 + 1);
    rig.eeprom.Load(0, pattern);
    PmcIdrom& image = rig.owner->PmcEeprom();
    // The helper needs each change to make a real difference, so the fourth function switches
    // between two names instead of setting a fixed one.
    IdromTest::ExpectNoWriteAfterAFailedRead({
        [&] { return image.Read(); },
        [&] { return image.Write(); },
        [&] { return image.ReadFailed(); },
        [&] { image.SetName(image.Name() == "Melk" ? "Harlo" : "Melk"); },
        [&] { image.Fill(0); },
        [&](bool on) {
            for (std::uint8_t block = 0; block < 8; ++block) {
                if (on)
                    rig.bus.Attach(0x50 | block, rig.eeprom);
                else
                    rig.bus.Slaves().Detach(0x50 | block);
            }
        },
        [&] { return rig.eeprom.Contents(); },
    });
    // A copy carries the state of the image it copies.
    rig.bus.Slaves().Detach(0x50);
    EXPECT_FALSE(image.Read());
    PmcIdrom copy(image);
    EXPECT_TRUE(copy.ReadFailed());
}

TEST(PmcIdrom, SystemFieldsAndChecksum)
{
    PmcIdrom image(nullptr, PmcIdromLayout::MelkSecondArea);
    EXPECT_EQ(image.Name(), "");
    EXPECT_TRUE(image.RevisionMissing());
    EXPECT_EQ(image.Entry(PmcIdromLayout::ChecksumEntry), 0);

    image.SetName("ABC");
    // The name takes one entry for each character, followed by a NUL when there is room.
    EXPECT_EQ(std::vector<std::int32_t>(image.Entries().begin(), image.Entries().begin() + 4),
              (std::vector<std::int32_t>{65, 66, 67, 0}));
    // The checksum is the sum of the other 511 entries and is kept up to date by the setters: 65 +
    // 66 + 67 = 198.
    EXPECT_EQ(image.Entry(511), 198);

    image.SetName("A-much-longer-name");
    // The name field has 13 entries, 0 to 12; longer names are cut, and entry 13 belongs to the
    // next field.
    EXPECT_EQ(image.Name(), "A-much-longer");
    EXPECT_EQ(image.Entry(13), 0) << "a full name writes no NUL";

    image.SetRevision("B");
    EXPECT_EQ(image.Revision(), "B");
    EXPECT_FALSE(image.RevisionMissing());
    image.SetRevision("");
    EXPECT_TRUE(image.RevisionMissing());

    // Configuration bytes are read back as signed: 0xF0 is 240 - 256 = -16, and 0x80 is -128.
    image.SetByte(PmcIdrom::WholeImage, PmcIdromLayout::ConfigurationCodeByte, 0xF0);
    EXPECT_EQ(image.ConfigurationCode(), -16);
    image.SetConfigurationByte3(0x80);
    EXPECT_EQ(image.ConfigurationByte3(), -128);
    EXPECT_TRUE(image.ChecksumMatches());

    EXPECT_TRUE(image.IsFilledWith(image.Entry(0)) == false);
    image.Fill(7);
    // The checksum entry is left out of this comparison, since it holds 511 * 7 = 3577 and not 7.
    EXPECT_TRUE(image.IsFilledWith(7));
    EXPECT_EQ(image.Entry(511), 3577);
    image.Clear();
    EXPECT_TRUE(image.IsFilledWith(0));
}

TEST(PmcIdrom, AreasTextsAndSections)
{
    PmcIdrom image(nullptr, 64);
    // Entries 0 to 16 come first, then the second area of 64, so the user area starts at 17 + 64 =
    // 81. It ends before entry 511, which leaves 430 entries.
    EXPECT_EQ(image.AreaBase(PmcIdrom::UserArea), 81);
    EXPECT_EQ(image.SetSecondAreaSize(64), 430);

    // Text is packed four characters to an entry, so two entries take 8 bytes and the last two
    // letters are dropped. The shorter text below must clear the rest, or old letters would show
    // behind it.
    image.SetText(0, 2, "ABCDEFGHIJ");
    EXPECT_EQ(image.Text(0, 2), "ABCDEFGH");
    EXPECT_EQ(image.Entry(83), 0) << "cut to exactly 8 bytes";
    image.SetText(0, 2, "AB");
    EXPECT_EQ(image.Text(0, 2), "AB");
    EXPECT_EQ(image.Entry(82), 0) << "padded with NUL";
    EXPECT_TRUE(image.ChecksumMatches());

    // The VCXO section of the timing module.
    PmcIdromSection vcxo(&image, PmcIdrom::SecondArea, 64, 4);
    vcxo.SetDouble(0, 122.88e6);
    EXPECT_EQ(image.UserDouble(0), 122.88e6) << "entries 81 and 82";
    vcxo.SetInt(3, 42);
    EXPECT_EQ(image.Entry(84), 42);
    EXPECT_EQ(vcxo.Int(4), 0);
    vcxo.SetInt(4, 9);
    EXPECT_EQ(image.Entry(85), 0) << "index past the section";
    // Doubles are indexed in units of two entries, so index 2 would need entries 4 and 5 of a
    // section that has 0 to 3.
    EXPECT_EQ(vcxo.Double(2), 0.0);
    vcxo.Clear();
    EXPECT_EQ(image.Entry(81), 0);
    EXPECT_EQ(image.Entry(84), 0);
}

TEST(PmcIdrom, AccessesOutsideTheImageReadZeroAndWriteNothing)
{
    PmcIdrom quessa(nullptr, PmcIdromLayout::QuessaSecondArea);
    // This layout leaves the user area no room, so user setters change nothing, the checksum
    // included, and the getters return zero or an empty text.
    quessa.SetUserInt(0, 5);
    quessa.SetUserByte(0, 5);
    quessa.SetText(0, 4, "lost");
    EXPECT_TRUE(quessa.IsFilledWith(0));
    EXPECT_EQ(quessa.UserInt(0), 0);
    EXPECT_EQ(quessa.Text(0, 4), "");

    PmcIdrom image(nullptr, 64);
    struct Case
    {
        const char* what;
        std::int32_t area;
        std::int64_t index;
    };
    // Units that reach past byte 2047, and negative indices.
    for (const Case c :
         {Case{"int", PmcIdrom::WholeImage, 512}, Case{"int", 0, 495}, Case{"int", 1, -1}}) {
        image.SetInt(c.area, c.index, 1);
        EXPECT_EQ(image.Int(c.area, c.index), 0) << c.what << " " << c.index;
    }
    // The three indices name the same first byte past the image: 256 * 8, 1024 * 2 and 2048 * 1
    // are each 2048.
    image.SetDouble(PmcIdrom::WholeImage, 256, 1.0);
    image.SetShort(PmcIdrom::WholeImage, 1024, 1);
    image.SetByte(PmcIdrom::WholeImage, 2048, 1);
    EXPECT_TRUE(image.IsFilledWith(0));
    // The last whole double before the checksum entry still fits.
    image.SetDouble(PmcIdrom::WholeImage, 254, 2.0);
    EXPECT_EQ(image.Double(PmcIdrom::WholeImage, 254), 2.0);
}

TEST(PmcIdrom, SecondAreaSizesAtTheIntRangesEndsGiveAUserSizeThatFits)
{
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    struct Case
    {
        std::int32_t second;
        std::int32_t user;
    };
    // The user size is 494 minus the second size, limited to the largest int. For lowest + 494 the
    // exact result is 2^31, one too many, so it is held at the highest value. A negative user size
    // is returned as it is.
    for (const Case c : {Case{64, 430}, Case{-1, 495}, Case{highest, 494 - highest},
                         Case{lowest + 494, highest}, Case{lowest, highest}}) {
        PmcIdrom image(nullptr, 0);
        EXPECT_EQ(image.SetSecondAreaSize(c.second), c.user) << c.second;
    }
}

TEST(PmcIdrom, SectionAssignmentCopiesTheWholeImage)
{
    PmcIdrom a(nullptr, 64);
    PmcIdrom b(nullptr, 32);
    a.SetName("Melk");
    PmcIdromSection from(&a, 0, 1, 2);
    PmcIdromSection to(&b, 1, 5, 6);
    // Assignment copies through the sections into the image behind the target, area sizes
    // included. The target section stays tied to its own image but takes over the source's area
    // number and size.
    to = from;
    EXPECT_EQ(b.Name(), "Melk");
    EXPECT_EQ(b.Areas().secondSize, 64);
    EXPECT_EQ(to.Image(), &b);
    EXPECT_EQ(to.AreaNumber(), 0);
    EXPECT_EQ(to.Size(), 2);
}

} // namespace

namespace {

// The module's EEPROM holding a pattern, reached through the modern pins, whose transfers fail
// one at a time.
struct PmcSweepRig : PmcRig
{
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::NoAck}; }

    PmcSweepRig() : PmcRig(true)
    {
        // Bytes run 1, 14, 27 and so on modulo 256, so neighbours differ and a shifted read shows
        // up.
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = std::uint8_t(i * 13 + 1);
        eeprom.Load(0, pattern);
    }
    Sim::TransferFaults& Faults() { return bus.Slaves().Faults(); }
    std::vector<TestSupport::ChipWrite> ChipWrites() const
    {
        return IdromTest::ChangedBytes(eeprom.Contents(), pattern);
    }
    PmcIdrom& Image() { return owner->PmcEeprom(); }

    std::vector<std::uint8_t> pattern = std::vector<std::uint8_t>(PmcIdromLayout::ImageBytes);
    // Result of the swept operation, left here by the run step for the check step.
    bool ok = false;
};

} // namespace

// A read and a write of the image, each transfer failing in turn: a read that failed leaves an
// image that is refused for writing; a write reported done left the EEPROM holding the image.
TEST(PmcIdrom, EveryTransferFailingInTurn)
{
    // Shared by both cases and captured by reference, so it has to outlive the sweep. The
    // fault-free run that opens each case sets its count anew.
    IdromTest::FailureSaid said;
    using Rig = PmcSweepRig;
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"read",
         nullptr,
         [](Rig& r) { r.ok = r.Image().Read(); },
         [&said](Rig& r, bool failed) {
             said.Check(r.bus.Slaves(), failed, r.ok);
             // The result and the image's own state must agree, since Write relies on the state
             // and not on what the caller saw.
             EXPECT_EQ(r.ok, !r.Image().ReadFailed());
             if (r.ok) {
                 EXPECT_EQ(BytesOf(r.Image()), r.eeprom.Contents());
             } else {
                 EXPECT_FALSE(r.Image().Write()) << "an image not read is not written";
             }
         },
         {}},
        {"write the name",
         [](Rig& r) {
             // The read comes first because a name set on an unread image would be refused by
             // Write, and the sweep would then have no transfers to fail.
             ASSERT_TRUE(r.Image().Read());
             r.Image().SetName("Harlo-9");
         },
         [](Rig& r) { r.ok = r.Image().Write(); },
         [&said](Rig& r, bool failed) {
             said.Check(r.bus.Slaves(), failed, r.ok);
             if (r.ok) {
                 EXPECT_EQ(BytesOf(r.Image()), r.eeprom.Contents()) << "a write said done is done";
             }
         },
         {},
         nullptr,
         IdromTest::FirstAndLastPages(PmcIdromLayout::PageBytes)},
    };
    TestSupport::Sweep<Rig>("PMC ID-ROM", cases);
}

/*
 * Checks how calibration words travel between a local image, the records of a FRU object and the
 * EEPROM behind a site's I2C bus. A manager asks the board for the image size in
 * ResolveRequirements() and fills the image from the record in Reset(), so the two are called in
 * that order. An image can also be used without a manager, through Read() and Write() or Load()
 * and Save(). The failure cases make the EEPROM silent or corrupt and require that neither the
 * caller's words nor the stored module data are harmed.
 */
#include "timing/fmc/FmcCalibrationIdrom.h"

#include "tests/common/FaultSweep.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/FmcSiteRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Corvane::FmcStandardRomInfo;

// Answers the size question with total words and reserved tail words, and remembers which image
// was asked for: 0 is the ADC image, 1 the DAC image.
class Sizes final : public Corvane::IRequires_FmcCalibrationImage
{
public:
    std::pair<std::uint32_t, std::int32_t> CalibrationImageSize(int which) override
    {
        asked.push_back(which);
        return size;
    }
    std::pair<std::uint32_t, std::int32_t> size{9, 1};
    std::vector<int> asked;
};

// A module on a two-page FRU EEPROM behind its site's I2C bus; the bus's FRU object is the one
// the images and managers work on.
struct CalRig
{
    // A blank module whose FRU contents start here.
    CalRig()
    {
        bus->Idrom().SetTwoPages(true);
        bus->RomInfo().NewContents();
    }

    FmcStandardRomInfo& Fru() { return bus->RomInfo(); }
    // The braces build the vector from a range: pointers do not convert to words, so the pair is
    // taken as begin and end. Tail words are included, as TotalWords() counts them.
    std::vector<std::uint32_t> ImageWords(Corvane::GeneralIdromImage& image)
    {
        return {image.ConstData(), image.ConstData() + image.TotalWords()};
    }
    bool Logged(const std::string& text) const
    {
        const auto bodies = capture.Bodies();
        return std::any_of(bodies.begin(), bodies.end(),
                           [&](const std::string& b) { return b.find(text) != std::string::npos; });
    }

    // Declared first so that it already captures while the bus and the objects under test are
    // being built.
    TestSupport::TraceCapture capture;
    FmcRig::SiteRig site{true};
    std::unique_ptr<Corvane::FmcStd_I2C_Bus> bus{site.MakeBus()};
    Sizes sizes;
};

// The module starts without a DAC record. Reset() has to add one of the image's length, nine
// words, and then refresh the image from it.
TEST(FmcCalibrationIDROM_Manager, DacResetCreatesAMissingRecordAndZeroesTheImage)
{
    CalRig rig;
    Corvane::FmcCalibrationIDROM_Manager dac(rig.sizes, &rig.Fru(), false);
    dac.ResolveRequirements();
    EXPECT_EQ(rig.sizes.asked, std::vector<int>{1});
    // A mark in the image, so that the zeros expected after Reset() show that the image was really
    // overwritten.
    dac.Image().Data()[3] = 99;
    dac.Reset();
    EXPECT_TRUE(rig.Logged("FmcCalibrationIDROM_Manager::ConstructCustomParts()"));
    EXPECT_TRUE(rig.Logged("Refresh DAC Local Cal Rom Image"));
    EXPECT_TRUE(rig.Logged("**** Added a DacCal Record  ****"));
    EXPECT_EQ(rig.Fru().DacCalCoefficients()->DataWords(), std::vector<std::uint32_t>(9, 0));
    EXPECT_EQ(rig.ImageWords(dac.Image()), std::vector<std::uint32_t>(9, 0));
}

// The board asks for 12 words, 2 of them tail, while the record has 4. Reset() copies 10 to 13,
// fills the other eight words with zeros and lengthens the record to 12 to match.
TEST(FmcCalibrationIDROM_Manager, AdcImageIsSizedByTheBoardAndRefreshedFromTheRecord)
{
    CalRig rig;
    rig.sizes.size = {12, 2};
    auto* record = rig.Fru().AdcCalCoefficients();
    record->ResizeWords(4);
    for (std::uint32_t i = 0; i < 4; ++i)
        record->SetInt(i, std::int32_t(10 + i));
    Corvane::FmcCalibrationIDROM_Manager adc(rig.sizes, &rig.Fru(), true);
    adc.ResolveRequirements();
    EXPECT_EQ(rig.sizes.asked, std::vector<int>{0});
    EXPECT_EQ(adc.Image().TotalWords(), 12u);
    EXPECT_EQ(adc.Image().Tail(), 2);
    adc.Reset();
    EXPECT_TRUE(rig.Logged("Refresh ADC Local Cal Rom Image"));
    EXPECT_EQ(rig.ImageWords(adc.Image()),
              (std::vector<std::uint32_t>{10, 11, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(record->DataWords().size(), 12u) << "grown to the image";
}

// A disabled manager neither asks for a size nor adds a record to the FRU object. The
// ConstructCustomParts() line is logged all the same.
TEST(FmcCalibrationIDROM_Manager, DisabledManagerKeepsItsImage)
{
    CalRig rig;
    Corvane::FmcCalibrationIDROM_Manager adc(rig.sizes, &rig.Fru(), true);
    adc.SetEnabled(false);
    adc.ResolveRequirements();
    adc.Reset();
    EXPECT_TRUE(rig.sizes.asked.empty());
    EXPECT_FALSE(rig.Logged("Added a AdcCal Record"));
    EXPECT_TRUE(rig.Logged("FmcCalibrationIDROM_Manager::ConstructCustomParts()"));
}

TEST(FmcCalibrationIDROMImage, SavesThroughTheEepromAndLoadsBack)
{
    CalRig rig;
    // A size of 8 means eight data words plus one tail word, hence the nine words filled below.
    Corvane::FmcCalibrationIDROMImage image(&rig.Fru(), true, 8);
    image.Clear();
    for (std::uint32_t i = 0; i < 9; ++i)
        image.Data()[i] = 0x100 + i;
    ASSERT_TRUE(image.Write());

    // A second bus object has a FRU object of its own over the same EEPROM, so what it reads can
    // only have come through the device. The two-page setting belongs to the bus object and has to
    // be made again.
    auto other = rig.site.MakeBus();
    other->Idrom().SetTwoPages(true);
    Corvane::FmcCalibrationIDROMImage back(&other->RomInfo(), true, 8);
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(other->RomInfo().ResultText(), "Parse Ok.");
    EXPECT_EQ(rig.ImageWords(back), rig.ImageWords(image));
    EXPECT_EQ(other->RomInfo().AdcCalCoefficients()->Int(8), 0x108);

    Corvane::FmcCalibrationIDROMImage dac(&other->RomInfo(), false, 8);
    ASSERT_TRUE(dac.Read());
    EXPECT_EQ(rig.ImageWords(dac), std::vector<std::uint32_t>(9, 0)) << "the DAC record is apart";
}

// The plain and the ranged ADC calibration images over one FRU object.
struct ImageKind
{
    const char* what;
    std::function<std::unique_ptr<Corvane::GeneralIdromImage>(FmcStandardRomInfo&)> make;
};
std::vector<ImageKind> ImageKinds()
{
    return {
        {"ADC record",
         [](FmcStandardRomInfo& fru) {
             return std::make_unique<Corvane::FmcCalibrationIDROMImage>(&fru, true, 8);
         }},
        {"ranged ADC records",
         [](FmcStandardRomInfo& fru) {
             return std::make_unique<Corvane::FmcRangedCalibrationIDROMImage>(&fru, 8);
         }},
    };
}

// A Load the EEPROM does not answer leaves the FRU object without the module's name, serial and
// DC record: the next Save is refused and the EEPROM keeps them, for the plain and the ranged
// images alike.
TEST(FmcCalibrationIDROMImage, ASaveAfterALoadWithoutAnswerIsRefused)
{
    for (const ImageKind& c : ImageKinds()) {
        SCOPED_TRACE(c.what);
        CalRig rig;
        auto& fru = rig.Fru();
        fru.Board().name = "FMC-ADC4";
        fru.Board().serialNumber = "SN00042";
        fru.DcOutput()->nominalVoltage = 330;
        ASSERT_NE(fru.AddAdcRangedCalCoefficients(0, 1, 4), nullptr);
        ASSERT_TRUE(fru.Write());
        const auto stored = rig.site.paged.Contents();

        // This first load succeeds, so the refusal further down results from the failed load and
        // not from an image that was never loaded.
        auto image = c.make(fru);
        std::vector<std::uint32_t> words(9);
        ASSERT_TRUE(image->Load(0, words, 9));
        // Takes the EEPROM off the bus so that nothing answers at its address. Its contents stay
        // in the model and are back once it is attached again.
        rig.site.bus.Slaves().Detach(0x50);
        EXPECT_FALSE(image->Load(0, words, 9));
        rig.site.bus.Attach(0x50, rig.site.paged);
        words[0] = 0x1234;
        EXPECT_FALSE(image->Save(0, words, 9));
        // Compares the whole EEPROM, because a save writes the module's other data along with the
        // calibration words.
        EXPECT_EQ(rig.site.paged.Contents(), stored);

        // Loaded again, the save keeps the module's other contents.
        ASSERT_TRUE(image->Load(0, words, 9));
        words[0] = 0x1234;
        ASSERT_TRUE(image->Save(0, words, 9));
        // Read through a separate FRU object, so the checks see what is stored and not what the
        // first object still has in memory.
        auto other = rig.site.MakeBus();
        other->Idrom().SetTwoPages(true);
        ASSERT_TRUE(other->RomInfo().Read());
        EXPECT_EQ(other->RomInfo().Board().name, "FMC-ADC4");
        EXPECT_EQ(other->RomInfo().Board().serialNumber, "SN00042");
        EXPECT_EQ(other->RomInfo().MultiRecords().Records().front()->Type(), 0x01);
    }
}

// Load with each EEPROM read not acknowledged in turn: the words are the record's, or the load
// fails, says so and leaves them as they were.
TEST(FmcCalibrationIDROMImage, EveryLoadReadNotAnsweredInTurn)
{
    struct SweepRig : CalRig
    {
        // A pointer write the EEPROM does not acknowledge is polled again (its write cycle may
        // be running): no failure; the reads are swept.
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {}; }
        Sim::TransferFaults& Faults() { return site.bus.Slaves().Faults(); }
        // Reports the whole EEPROM content as address and byte pairs, not a list of writes made.
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            std::vector<TestSupport::ChipWrite> out;
            const auto contents = site.paged.Contents();
            for (std::size_t i = 0; i < contents.size(); ++i)
                out.push_back({i, contents[i]});
            return out;
        }
        // A fill value that no record holds, so a partly copied load would be visible.
        std::vector<std::uint32_t> words = std::vector<std::uint32_t>(9, 0xEEEE);
        bool ok = false;
    };
    // Gives the module both kinds of record with different values: the range counts up from 0x100,
    // and word 3 of the plain record is 0x4321. An image reading the wrong record would therefore
    // be noticed.
    const auto stored = [](SweepRig& r) {
        auto* record = r.Fru().AddAdcRangedCalCoefficients(0, 1, 4);
        for (std::uint32_t i = 0; i < 9; ++i)
            record->SetInt(i, std::int32_t(0x100 + i));
        r.Fru().AdcCalCoefficients()->SetInt(3, 0x4321);
        ASSERT_TRUE(r.Fru().Write());
    };
    // Builds the check for one word. The position and value are captured by copy, because the
    // check runs after this call has returned.
    const auto agrees = [](std::uint32_t at, std::uint32_t value) {
        return [at, value](SweepRig& r, bool failed) {
            EXPECT_EQ(r.ok, !failed);
            if (failed) {
                EXPECT_EQ(r.words, std::vector<std::uint32_t>(9, 0xEEEE)) << "no word taken";
            } else {
                EXPECT_EQ(r.words[at], value);
            }
        };
    };
    const std::vector<std::string> says = {"FMC EEPROM Read Failed"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"ADC record", stored,
         [](SweepRig& r) {
             Corvane::FmcCalibrationIDROMImage image(&r.Fru(), true, 8);
             r.ok = image.Load(0, r.words, 9);
         },
         agrees(3, 0x4321), says},
        {"ranged ADC records", stored,
         [](SweepRig& r) {
             Corvane::FmcRangedCalibrationIDROMImage image(&r.Fru(), 8);
             // Word 2 of the range was stored as 0x100 + 2, so a good load shows 0x102 at that
             // place.
             r.ok = image.Load(0, r.words, 9);
         },
         agrees(2, 0x102), says},
    };
    TestSupport::Sweep<SweepRig>("FMC calibration image load", cases);
}

// A parse that stops at a record failing its checksum leaves the records before it in the FRU
// object: they are not the module's, and a load that finds them fails and copies nothing.
TEST(FmcCalibrationIDROMImage, ALoadWhoseRecordFailsItsChecksumCopiesNothing)
{
    for (const ImageKind& c : ImageKinds()) {
        SCOPED_TRACE(c.what);
        CalRig rig;
        auto& fru = rig.Fru();
        auto* range = fru.AddAdcRangedCalCoefficients(0, 1, 4);
        ASSERT_NE(range, nullptr);
        for (std::uint32_t i = 0; i < 9; ++i) {
            range->SetInt(i, std::int32_t(0x100 + i));
            fru.AdcCalCoefficients()->SetInt(i, std::int32_t(0x200 + i));
        }
        ASSERT_TRUE(fru.Write());
        const auto good = rig.site.paged.Contents();
        // Word 2 goes from 0x102 to 0x103 and the module is written a second time, just to find
        // where that word lies in the EEPROM.
        range->SetInt(2, 0x103);
        ASSERT_TRUE(fru.Write());
        const auto changed = rig.site.paged.Contents();
        // The byte that took the word's new low byte; the checksums that changed with it are
        // left as they were.
        std::size_t at = 0;
        // Looks for a byte that went from 0x02 to 0x03. Asking for both values passes over
        // checksum bytes that changed differently, and over the 0x02 bytes of the plain record's
        // 0x200 words, which are equal in both versions. The bound is tested first, so the search
        // ends at the size when nothing matches.
        while (at < good.size() && !(good[at] == 0x02 && changed[at] == 0x03))
            ++at;
        ASSERT_LT(at, good.size());
        // The first version with that single byte replaced: the data says 0x103 while the
        // checksums still belong to 0x102.
        auto corrupt = good;
        corrupt[at] = 0x03;
        // Goes straight into the model, past the FRU object, which would otherwise compute fitting
        // checksums.
        rig.site.paged.Load(0, corrupt);

        auto image = c.make(fru);
        // Marks the first tail word, which a load must leave alone when it fails, just like the
        // caller's words.
        image->SetInt(0, 77);
        std::vector<std::uint32_t> words(9, 0xEEEE);
        EXPECT_FALSE(image->Load(0, words, 9));
        EXPECT_TRUE(rig.Logged("Failed Record Checksum"));
        EXPECT_FALSE(fru.MultiRecords().RangedTable().empty()) << "the parse kept the record";
        EXPECT_EQ(words, std::vector<std::uint32_t>(9, 0xEEEE)) << "no word taken";
        EXPECT_EQ(image->Int(0), 77) << "no tail word taken";
    }
}

// One range of 9 record words in a 9-word image: 8 data words and the record's last word in the
// reserved tail word.
struct RangedRig : CalRig
{
    RangedRig()
    {
        auto* range = Fru().AddAdcRangedCalCoefficients(0, 1, 4);
        for (std::uint32_t i = 0; i < 9; ++i)
            range->SetInt(i, std::int32_t(i + 1));
    }
    FmcStandardRomInfo::AdcRangedCalCoefficientsMR* Range(int i)
    {
        return Fru().AdcRangedCalCoefficients(i);
    }
};

// The record holds 1 to 9. The first eight become data and the 9 lands in the tail, where Int(0)
// finds it.
TEST(FmcRangedCalibrationIDROMImage, RecordWordsGoToDataAndTheValidWordToTheTail)
{
    RangedRig rig;
    Corvane::FmcRangedCalibrationIDROM_Manager manager(rig.sizes, &rig.Fru());
    manager.ResolveRequirements();
    manager.Reset();
    EXPECT_EQ(rig.ImageWords(manager.Image()),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(manager.Image().Int(0), 9);
}

// Load and Save size the range the same way: the record keeps its 9 words and no stale word.
TEST(FmcRangedCalibrationIDROMImage, RoundTripKeepsTheRecordLength)
{
    RangedRig rig;
    Corvane::FmcRangedCalibrationIDROMImage image(&rig.Fru(), 8);
    image.Clear();
    // The image's own storage is the destination here, so the record's words are in place before
    // two of them are edited.
    image.ToLocalImage(0, {image.Data(), 9}, 9);
    image.Data()[0] = 100;
    image.SetInt(0, 1);
    ASSERT_TRUE(image.Write());
    EXPECT_EQ(rig.Range(0)->DataWords(), (std::vector<std::uint32_t>{100, 2, 3, 4, 5, 6, 7, 8, 1}));

    // Repeated because a length that differed between reading and writing would add or lose words
    // with each round.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(image.Read());
        ASSERT_TRUE(image.Write());
    }
    EXPECT_EQ(rig.Range(0)->DataWords(), (std::vector<std::uint32_t>{100, 2, 3, 4, 5, 6, 7, 8, 1}));
}

// Of 18 words, 16 are data and 2 are tail. Range 0 fills data words 0 to 7 and range 1 fills 8 to
// 15. Their last words, 9 and 0x20 + 8 = 0x28, go to tail words 0 and 1 in the same order.
TEST(FmcRangedCalibrationIDROMImage, TwoRangesShareTheImage)
{
    RangedRig rig;
    auto* second = rig.Fru().AddAdcRangedCalCoefficients(1, 2, 4);
    ASSERT_NE(second, nullptr);
    for (std::uint32_t i = 0; i < 9; ++i)
        second->SetInt(i, std::int32_t(0x20 + i));
    rig.sizes.size = {18, 2};
    Corvane::FmcRangedCalibrationIDROM_Manager manager(rig.sizes, &rig.Fru());
    manager.ResolveRequirements();
    manager.Reset();
    const auto words = rig.ImageWords(manager.Image());
    EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.begin() + 8),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<std::uint32_t>(words.begin() + 8, words.begin() + 16),
              (std::vector<std::uint32_t>{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}));
    EXPECT_EQ(manager.Image().Int(0), 9);
    EXPECT_EQ(manager.Image().Int(1), 0x28);
}

TEST(FmcRangedCalibrationIDROMImage, ImageTooSmallForTheRecordIsLeftAlone)
{
    RangedRig rig;
    // The range now has 17 words against the image's nine. Nothing is copied, not even the part
    // that would fit, so the mark in word 2 stays.
    rig.Range(0)->ResizeWords(17);
    Corvane::FmcRangedCalibrationIDROMImage image(&rig.Fru(), 8);
    image.Data()[2] = 77;
    image.ToLocalImage(0, {image.Data(), 9}, 9);
    EXPECT_EQ(image.Data()[2], 77u);
    EXPECT_TRUE(rig.Logged(
        "FmcRangedCalibrationIDROMImage::ToLocalImage() - can't copy Cal, ROM image to large"));
}

// Without any range the image keeps its content, and asking for a copy does not add a range to the
// FRU object.
TEST(FmcRangedCalibrationIDROMImage, NoRangesCopiesNothing)
{
    CalRig rig;
    Corvane::FmcRangedCalibrationIDROMImage image(&rig.Fru(), 8);
    image.Data()[0] = 5;
    image.ToLocalImage(0, {image.Data(), 9}, 9);
    EXPECT_EQ(image.Data()[0], 5u);
    EXPECT_TRUE(rig.Fru().MultiRecords().RangedTable().empty());
}

} // namespace

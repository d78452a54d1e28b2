/*
 * Checks how a module's FRU contents (a header, a board area with texts and a list of
 * multi-records) are parsed from an EEPROM image and written back. The helpers build such images
 * with their checksums, so a test can parse known bytes, corrupt a chosen one, or compare what is
 * written with what was read. FromRomImage and ToRomImage move data between the AdvI2CIdrom image
 * and the FmcStandardRomInfo objects without a bus, while Read and Write also go over I2C. Write
 * needs a successful Read or a NewContents before it, and a failed read or parse withdraws that
 * permission.
 */
#include "images/idrom/FmcStandardRomInfo.h"
#include "sim/buses/I2CPagedEepromSlave.h"
#include "tests/common/TraceCapture.h"
#include "tests/images/IdromRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Corvane::AdvI2CIdrom;
using Corvane::FmcStandardRomInfo;
using Bytes = std::vector<std::uint8_t>;

// Returns the byte that brings the sum of the range to zero modulo 256. The header bytes 2, 0, 0,
// 1, 0, 3, 0 add up to 6, so their checksum is 0xFA; a sum that is already a multiple of 256 gives
// 0x100, which the cast turns into 0. The indexing is unchecked, so the range must lie inside the
// vector.
std::uint8_t ZeroSum(const Bytes& bytes, std::size_t from, std::size_t count)
{
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += bytes[i];
    return std::uint8_t(0x100 - (sum & 0xFF));
}

// Appends one byte at a time (GCC 12 misreads a range insert into a small vector).
void Append(Bytes& to, const Bytes& from)
{
    for (const std::uint8_t b : from)
        to.push_back(b);
}

// One multi-record: header with both checksums, then the data.
Bytes Record(std::uint8_t type, const Bytes& data, bool last = false)
{
    // The length is a single byte, so the data may hold at most 255 bytes. Bit 7 of the second
    // byte marks the last record of the list.
    Bytes r{type, std::uint8_t(0x02 | (last ? 0x80 : 0)), std::uint8_t(data.size()), 0, 0};
    Append(r, data);
    // The data sum has to be stored first, because the header sum covers the first four bytes and
    // the data sum is the fourth of them.
    r[3] = ZeroSum(r, 5, data.size());
    r[4] = ZeroSum(r, 0, 4);
    return r;
}

// Puts the manufacturer id in front of the data as three bytes, lowest first: 0x12A2 becomes A2 12
// 00. The id counts as data, so Record includes it in the length and the data checksum.
Bytes Oem(const Bytes& afterId, std::uint32_t id = 0x12A2)
{
    Bytes data{std::uint8_t(id), std::uint8_t(id >> 8), std::uint8_t(id >> 16)};
    Append(data, afterId);
    return data;
}

// A 256-byte image: header, a 16-byte board area with empty texts at 8 and the records at 24.
Bytes FruImage(const std::vector<Bytes>& records)
{
    // Zeros after the last record read as the end of the list. The records must fit into the 228
    // bytes from 24 to 251 to stay clear of the image's sum word.
    Bytes image(256, 0);
    // Offsets count in 8-byte units: 1 puts the board area at byte 8 and 3 puts the records at
    // byte 24. Offset 0 stands for an absent area.
    const Bytes header{2, 0, 0, 1, 0, std::uint8_t(records.empty() ? 0 : 3), 0};
    std::copy(header.begin(), header.end(), image.begin());
    image[7] = ZeroSum(image, 0, 7);
    // The length 2 means 16 bytes. The bytes 3, 2, 1 are the manufacture date, lowest first, the
    // five zeros are empty texts, and 0xC1 ends the fields; the sixteenth byte is left for the
    // checksum.
    const Bytes board{2, 2, 25, 3, 2, 1, 0, 0, 0, 0, 0, 0xC1, 0, 0, 0};
    std::copy(board.begin(), board.end(), image.begin() + 8);
    image[23] = ZeroSum(image, 8, 15);
    std::size_t at = 24;
    for (const Bytes& r : records) {
        std::copy(r.begin(), r.end(), image.begin() + std::ptrdiff_t(at));
        at += r.size();
    }
    return image;
}

// The FRU bytes of a one-page image: all but the image's own sum word.
Bytes Payload(const Bytes& image)
{
    return Bytes(image.begin(), image.begin() + 252);
}

// Needed after a change to one of the first seven bytes: otherwise the parse stops at the header
// checksum and does not reach the error a test is after.
void FixHeader(Bytes& image)
{
    image[7] = ZeroSum(image, 0, 7);
}

std::vector<std::uint8_t> RecordTypes(FmcStandardRomInfo& info)
{
    std::vector<std::uint8_t> types;
    for (const auto& r : info.MultiRecords().Records())
        types.push_back(r->Type());
    return types;
}

// An image and a FRU object over it, without a bus.
struct Parsed
{
    // Runs the whole parse. The outcome is kept in ok and not asserted, because some tests expect
    // a failure and then look at the result text.
    explicit Parsed(const Bytes& bytes, bool twoPages = false)
    {
        image.SetTwoPages(twoPages);
        image.LoadBytes(bytes);
        ok = info.FromRomImage();
    }
    // Declared before info, which is built on its address: members are destroyed in reverse order,
    // so the image outlives the object that refers to it.
    AdvI2CIdrom image{nullptr};
    FmcStandardRomInfo info{&image};
    bool ok = false;
};

// Every kind of record the module EEPROM carries.
void FillModule(FmcStandardRomInfo& info)
{
    auto& board = info.Board();
    board.name = "FMC-ADC4";
    board.serialNumber = "SN00042";
    board.partNumber = "P";
    board.fruFile = "fru.bin";
    // These calls add a record where the object has none yet, so their order becomes the order of
    // the list: 0x01, 0x02, 0xFA, 0xE0, 0xE1 and then the ranged 0xE2 records.
    auto* out = info.DcOutput();
    out->SetOutputNumber(1);
    out->SetStandby(true);
    out->nominalVoltage = 330;
    out->maxCurrent = 1500;
    auto* load = info.DcLoad();
    load->SetOutputNumber(2);
    load->nominalVoltage = 1200;
    load->specifiedMaxVoltage = 1260;
    auto* fmc = info.FmcDefinitionRecord();
    fmc->SetModuleSize(1);
    fmc->SetConnectorSize(false, 2);
    fmc->SetClockDirection(1);
    fmc->SetSignals(0, 1, 58);
    fmc->SetSignals(1, 0, 34);
    fmc->SetTransceivers(false, 4);
    fmc->maxClock = 200;
    auto* adc = info.AdcCalCoefficients();
    // Both values are exact binary fractions (-5/4 and 17/16), which lets the round trip compare
    // them for equality.
    adc->SetFloat(0, -1.25f);
    adc->SetFloat(3, 1.0625f);
    auto* dac = info.DacCalCoefficients();
    dac->SetInt(1, 77);
    auto* range1 = info.AddAdcRangedCalCoefficients(1, 2, 2);
    // ASSERT macros need a function that returns void, and a failing one returns from here, not
    // from the calling test.
    ASSERT_NE(range1, nullptr);
    range1->SetInt(4, 1);
    // Asking for range 0 makes sure that it has a record too, which brings the 0xE2 records to
    // two.
    ASSERT_NE(info.AdcRangedCalCoefficients(0), nullptr);
}

TEST(FmcFru, RoundTripThroughTheTwoPageEepromIsByteIdentical)
{
    IdromTest::BusRig rig;
    Sim::I2CPagedEepromSlave eeprom;
    // The same slave answers at three addresses: 0x50 for the data and two that select the page.
    // The device takes the 8-bit form of the data address, 0x50 << 1 = 0xA0.
    rig.bus.Attach(0x50, eeprom);
    rig.bus.Attach(Sim::I2CPagedEepromSlave::SelectPage0, eeprom);
    rig.bus.Attach(Sim::I2CPagedEepromSlave::SelectPage1, eeprom);
    Corvane::I2CDevice device(&rig.pins, 0xA0);

    AdvI2CIdrom image(&device);
    image.SetTwoPages(true);
    FmcStandardRomInfo info(&image);
    info.NewContents(); // a blank module's first contents
    FillModule(info);
    ASSERT_TRUE(info.Write());
    const Bytes written = image.ImageBytes();
    EXPECT_EQ(eeprom.Contents(), written);

    // The second image and object have seen none of the values set above, so what they hold after
    // Read comes from the EEPROM.
    AdvI2CIdrom backImage(&device);
    backImage.SetTwoPages(true);
    FmcStandardRomInfo back(&backImage);
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(back.ResultText(), "Parse Ok.");
    EXPECT_EQ(back.Board().manufacturer, "Corvane Systems");
    EXPECT_EQ(back.Board().name, "FMC-ADC4");
    EXPECT_EQ(back.Board().serialNumber, "SN00042");
    EXPECT_EQ(back.Board().partNumber, "P");
    EXPECT_EQ(back.Board().fruFile, "fru.bin");
    // The date bytes 3, 2, 1 with the lowest first: 3 + 2 * 256 + 1 * 65536 = 66051.
    EXPECT_EQ(back.Board().manufactureDate, 66051u);
    EXPECT_EQ(RecordTypes(back),
              (std::vector<std::uint8_t>{0x01, 0x02, 0xFA, 0xE0, 0xE1, 0xE2, 0xE2}));
    const auto& records = back.MultiRecords().Records();
    // The cast succeeds only if the parser made the typed record for 0x01 and did not keep its
    // bytes as an unknown record.
    auto* out = dynamic_cast<FmcStandardRomInfo::DcOutputMultiRecord*>(records[0].get());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Standby());
    EXPECT_EQ(out->OutputNumber(), 1);
    EXPECT_EQ(out->nominalVoltage, 330);
    EXPECT_EQ(out->maxCurrent, 1500);
    auto* load = dynamic_cast<FmcStandardRomInfo::DcLoadMultiRecord*>(records[1].get());
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->OutputNumber(), 2);
    EXPECT_EQ(load->specifiedMaxVoltage, 1260);
    auto* fmc = back.FmcDefinitionRecord();
    // The accessor hands out the record in the list, not a copy, so a change made through it is
    // part of the next write.
    EXPECT_EQ(fmc, records[2].get());
    EXPECT_TRUE(fmc->IsDoubleWidth());
    EXPECT_EQ(fmc->ConnectorSize(false), 2);
    EXPECT_EQ(fmc->ClockDirection(), 1);
    EXPECT_EQ(fmc->Signals(0, 1), 58);
    EXPECT_EQ(fmc->Signals(1, 0), 34);
    EXPECT_EQ(fmc->Transceivers(false), 4);
    EXPECT_EQ(fmc->maxClock, 200);
    EXPECT_EQ(fmc->Subtype(), 0);
    EXPECT_EQ(back.AdcCalCoefficients()->Float(0), -1.25f);
    EXPECT_EQ(back.AdcCalCoefficients()->Float(3), 1.0625f);
    EXPECT_EQ(back.DacCalCoefficients()->Int(1), 77);
    ASSERT_EQ(back.MultiRecords().RangedTable().size(), 2u);
    EXPECT_EQ(back.AdcRangedCalCoefficients(1)->Int(4), 1);
    EXPECT_EQ(back.AdcRangedCalCoefficients(1)->TotalWords(), 5u);
    EXPECT_TRUE(records.back()->EndOfList());

    // Written back unchanged, byte for byte.
    ASSERT_TRUE(back.ToRomImage());
    EXPECT_EQ(backImage.ImageBytes(), written);
}

TEST(FmcFru, NewObjectWritesTheCanonicalLayout)
{
    // A new object may be turned into an image at once. The permission that Write asks for guards
    // the EEPROM, not the image.
    AdvI2CIdrom image(nullptr);
    FmcStandardRomInfo info(&image);
    ASSERT_TRUE(info.ToRomImage());
    const Bytes bytes = image.ImageBytes();
    // The record offset is 0 since there are no records. The board area's length 4 means 32 bytes,
    // and 0xCF is the manufacturer's type/length byte: 0xC0 for the text type plus 15 characters.
    Bytes expected{2, 0, 0, 1, 0, 0, 0, 0, 2, 4, 25, 3, 2, 1, 0xCF};
    for (char c : std::string("Corvane Systems"))
        expected.push_back(std::uint8_t(c));
    // Four empty texts, the end-of-fields byte, four bytes of padding and a place for the
    // checksum: 6 + 16 + 4 + 1 + 4 + 1 = 32 bytes.
    Append(expected, {0, 0, 0, 0, 0xC1, 0, 0, 0, 0, 0});
    expected[7] = ZeroSum(expected, 0, 7);
    expected.back() = ZeroSum(expected, 8, 31);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 40), expected);

    Parsed parsed(bytes);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.info.ResultText(), "FMC MultiRecord Area not Found");
    EXPECT_TRUE(parsed.info.MultiRecords().Records().empty());
}

TEST(FmcFru, BoardAreaTextEdges)
{
    AdvI2CIdrom image(nullptr);
    FmcStandardRomInfo info(&image);
    auto& board = info.Board();
    // 6 + 16 + 2 + 1 + 1 + 5 = 31: the end-of-fields byte falls on byte 31 of the area.
    board.name = "N";
    board.serialNumber = "";
    board.partNumber = "";
    board.fruFile = "ABCD";
    // The end-of-fields byte is the 32nd byte and the checksum needs one more, which makes 33, so
    // the area is rounded up to the next multiple of 8. A size computed without the checksum would
    // stop at 32.
    EXPECT_EQ(board.Size(), 40u);
    ASSERT_TRUE(info.ToRomImage());
    const Bytes bytes = image.ImageBytes();
    // With type bits 0xC0 the length 1 would give 0xC1, the same as the end-of-fields byte, and a
    // parser would stop before the name. The name's type/length byte is at 6 + 16 = 22.
    EXPECT_EQ(bytes[8 + 22], 1) << "a one-character text has type bits 0";
    EXPECT_EQ(bytes[8 + 26], 0xC4);
    EXPECT_EQ(bytes[8 + 31], 0xC1);
    EXPECT_EQ(Bytes(bytes.begin() + 8 + 32, bytes.begin() + 8 + 39), Bytes(7, 0));
    EXPECT_EQ(bytes[9], 5) << "length in 8-byte units";

    // Texts longer than a type/length byte can say are cut at 63 characters.
    board.name = std::string(80, 'x');
    ASSERT_TRUE(info.ToRomImage());
    Parsed parsed(image.ImageBytes());
    // The length has six bits in the type/length byte, so 0x3F = 63 is its largest value.
    EXPECT_EQ(parsed.info.Board().name, std::string(63, 'x'));
}

TEST(FmcFru, WrittenHeaderDropsTheOtherAreaOffsets)
{
    Bytes bytes = FruImage({Record(0x01, Bytes(13, 0), true)});
    // The parse keeps what it finds here, such as 11 for the product offset, while the write puts
    // 0 into these bytes because the objects hold no such areas.
    bytes[1] = 9;
    bytes[2] = 10;
    bytes[4] = 11;
    bytes[6] = 12;
    FixHeader(bytes);
    Parsed parsed(bytes);
    ASSERT_TRUE(parsed.ok) << parsed.info.ResultText();
    EXPECT_EQ(parsed.info.Header().productOffset, 11);
    ASSERT_TRUE(parsed.info.ToRomImage());
    const Bytes out = parsed.image.ImageBytes();
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{2, 0, 0, 1, 0, 3, 0}));
    EXPECT_EQ(out[7], ZeroSum(out, 0, 7));
}

TEST(FmcFru, NothingOfAnEarlierImageOutlivesTheNextParse)
{
    AdvI2CIdrom moduleImage(nullptr);
    FmcStandardRomInfo module(&moduleImage);
    FillModule(module);
    ASSERT_TRUE(module.ToRomImage());
    const Bytes earlier = moduleImage.ImageBytes();

    const Bytes other = FruImage({Record(0x33, {1, 2, 3}, true)});
    Bytes badHeader = other;
    badHeader[7] ^= 1;
    Bytes badBoard = other;
    badBoard[8 + 2] ^= 1;
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    const Case cases[] = {
        {"blank image", Bytes(256, 0), true},
        {"header checksum", badHeader, false},
        {"board checksum", badBoard, false},
        {"no records", FruImage({}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdvI2CIdrom image(nullptr);
        FmcStandardRomInfo info(&image);
        // The earlier contents go through the very object that parses the case next, so leftovers
        // would show.
        image.LoadBytes(earlier);
        ASSERT_TRUE(info.FromRomImage()) << info.ResultText();
        image.LoadBytes(c.bytes);
        EXPECT_EQ(info.FromRomImage(), c.ok) << info.ResultText();

        // The same as an object that never saw the earlier image, and so is what a write puts
        // into the image.
        AdvI2CIdrom freshImage(nullptr);
        freshImage.LoadBytes(c.bytes);
        FmcStandardRomInfo fresh(&freshImage);
        (void)fresh.FromRomImage();
        EXPECT_EQ(RecordTypes(info), RecordTypes(fresh));
        // The earlier image had two ranges. The table holds plain pointers to records owned by the
        // list, so it has to be emptied together with the list.
        EXPECT_TRUE(info.MultiRecords().RangedTable().empty());
        EXPECT_EQ(info.Board().name, fresh.Board().name);
        EXPECT_EQ(info.Board().serialNumber, fresh.Board().serialNumber);
        EXPECT_EQ(info.Board().fruFile, fresh.Board().fruFile);
        // Building an image is allowed after a failed parse too; the refusal concerns writes to
        // the EEPROM.
        ASSERT_TRUE(info.ToRomImage());
        ASSERT_TRUE(fresh.ToRomImage());
        EXPECT_EQ(image.ImageBytes(), freshImage.ImageBytes());
    }
}

TEST(FmcFru, AnEepromThatDoesNotAnswerReadsAsAFailureOfItsOwn)
{
    for (const bool twoPages : {false, true}) {
        SCOPED_TRACE(twoPages ? "two pages" : "one page");
        IdromTest::BusRig rig; // nothing answers at the EEPROM's address
        Corvane::I2CDevice device(&rig.pins, 0xA0);
        AdvI2CIdrom image(&device);
        image.SetTwoPages(twoPages);
        FmcStandardRomInfo info(&image);
        // Valid contents parsed beforehand make sure that the list is emptied by the failed read
        // and was not just empty from the start.
        image.LoadBytes(FruImage({Record(0x01, Bytes(13, 0), true)}));
        ASSERT_TRUE(info.FromRomImage()) << "an earlier module's contents";

        EXPECT_FALSE(info.Read());
        EXPECT_FALSE(info.Result());
        EXPECT_EQ(info.ResultText(), "FMC EEPROM Read Failed");
        EXPECT_TRUE(info.MultiRecords().Records().empty());
    }

    // A blank EEPROM that answers is no failure.
    IdromTest::BusRig rig;
    Sim::I2CPagedEepromSlave eeprom;
    eeprom.Load(0, Bytes(256, 0));
    rig.bus.Attach(0x50, eeprom);
    Corvane::I2CDevice device(&rig.pins, 0xA0);
    AdvI2CIdrom image(&device);
    FmcStandardRomInfo info(&image);
    EXPECT_TRUE(info.Read());
    EXPECT_EQ(info.ResultText(), "FMC Board Area not Found");
}

// A read that fails, or a parse that fails, leaves objects that hold less than the EEPROM: the
// write is refused and the EEPROM keeps its contents until a read succeeds or the contents are
// started over.
TEST(FmcFru, AWriteAfterAFailedReadOrParseIsRefused)
{
    struct Case
    {
        const char* what;
        bool detach; // the EEPROM stops answering for the second read
        int badByte; // else this byte of the stored image is flipped
    };
    // Byte 8 + 2 is covered by the board area's checksum, so in the second case the bus transfer
    // succeeds and the parse fails. The index -1 is not used when the EEPROM is detached.
    const Case cases[] = {{"read not answered", true, -1}, {"board area checksum", false, 8 + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdromTest::BusRig rig;
        Sim::I2CPagedEepromSlave eeprom;
        rig.bus.Attach(0x50, eeprom);
        Corvane::I2CDevice device(&rig.pins, 0xA0);
        AdvI2CIdrom image(&device);
        FmcStandardRomInfo info(&image);
        // Nothing read yet: the objects are a new object's, not the EEPROM's contents.
        const auto blank = eeprom.Contents();
        info.Board().name = "FMC-ADC4";
        EXPECT_FALSE(info.Write());
        EXPECT_EQ(eeprom.Contents(), blank);
        // Starting the contents over is what permits a write to a module that was not read.
        info.NewContents();
        info.Board().name = "FMC-ADC4";
        info.Board().serialNumber = "SN00042";
        info.DcOutput()->nominalVoltage = 330;
        ASSERT_TRUE(info.Write());
        ASSERT_TRUE(info.Read());
        EXPECT_FALSE(info.ReadFailed());

        Bytes stored = eeprom.Contents();
        if (c.detach) {
            rig.bus.Slaves().Detach(0x50);
        } else {
            stored[std::size_t(c.badByte)] ^= 1;
            eeprom.Load(0, stored);
        }
        EXPECT_FALSE(info.Read());
        EXPECT_TRUE(info.ReadFailed());
        // The EEPROM answers again before the write is tried, so a refusal is the object's own
        // decision and not the result of a silent bus.
        rig.bus.Attach(0x50, eeprom);

        info.Board().partNumber = "changed after the failure";
        EXPECT_FALSE(info.Write());
        EXPECT_EQ(info.ResultText(), "FMC EEPROM Write Refused - the last read or parse failed");
        EXPECT_EQ(eeprom.Contents(), stored) << "nothing reached the EEPROM";

        if (c.detach) {
            // The zeros the failed read left parse, but the image is still not the EEPROM's.
            ASSERT_TRUE(info.FromRomImage());
            // A successful parse alone does not lift the refusal after a failed read; Read or
            // NewContents does.
            EXPECT_FALSE(info.Write());
            EXPECT_EQ(info.ResultText(),
                      "FMC EEPROM Write Refused - the last read or parse failed");
            EXPECT_EQ(eeprom.Contents(), stored) << "nothing reached the EEPROM";

            // Read again, the contents are whole and may be written back.
            ASSERT_TRUE(info.Read());
            ASSERT_TRUE(info.Write());
            AdvI2CIdrom backImage(&device);
            FmcStandardRomInfo back(&backImage);
            ASSERT_TRUE(back.Read());
            EXPECT_EQ(back.Board().name, "FMC-ADC4");
            EXPECT_EQ(back.Board().serialNumber, "SN00042");
            EXPECT_EQ(RecordTypes(back), std::vector<std::uint8_t>{0x01});
            // The unanswered read is cured by reading again. The damaged board area would fail
            // once more, so that case goes on to the other way out below.
            continue;
        }
        // Contents set anew replace what cannot be parsed.
        info.NewContents();
        EXPECT_FALSE(info.ReadFailed());
        // NewContents also drops the name set before the failure, so a new one has to be given
        // after it.
        EXPECT_EQ(info.Board().name, "");
        info.Board().name = "FMC-DAC2";
        ASSERT_TRUE(info.Write());
        AdvI2CIdrom backImage(&device);
        FmcStandardRomInfo back(&backImage);
        ASSERT_TRUE(back.Read());
        EXPECT_EQ(back.Board().name, "FMC-DAC2");
        EXPECT_TRUE(back.MultiRecords().Records().empty());
    }
}

TEST(FmcFru, BlankImageHasNoBoardArea)
{
    Parsed parsed(Bytes(256, 0));
    EXPECT_TRUE(parsed.ok) << "the all-zero header passes its checksum";
    EXPECT_EQ(parsed.info.ResultText(), "FMC Board Area not Found");
}

// A corrupted image ends the parse with a result text that names the problem.
TEST(FmcFru, BadOffsetsLengthsAndChecksumsAreReported)
{
    // Both records take 5 + 13 bytes, so record 0 starts at 24 and record 1 at 24 + 18 = 42. The
    // cases below address bytes by these positions.
    const Bytes good = FruImage({Record(0x01, Bytes(13, 1)), Record(0x02, Bytes(13, 2), true)});
    struct Case
    {
        const char* name;
        // A plain function pointer, to which the lambdas below convert because they capture
        // nothing.
        void (*corrupt)(Bytes&);
        const char* result;
    };
    // The parser works on 252 bytes, the image without its sum word. A board length of 31 means
    // 248 bytes, but from byte 8 there are 244 left. A text of length 9 at byte 6 of the area
    // takes bytes 7 to 15 and so the place of the checksum. These board cases leave the area's
    // checksum stale, and the expected texts show that lengths and fields are reported ahead of
    // it.
    const Case cases[] = {
        {"header checksum", [](Bytes& b) { b[7] ^= 1; },
         "FMC Header Parse Failed Checksum - Failed Checksum."},
        {"board offset past the image",
         [](Bytes& b) {
             // 40 * 8 = 320 is past the 252 bytes. The header sum is redone so that the offset is
             // what fails.
             b[3] = 40;
             FixHeader(b);
         },
         "FMC Board Area Parse Failed - Area starts past the end of the image."},
        {"board length 0", [](Bytes& b) { b[9] = 0; },
         "FMC Board Area Parse Failed - Area length is 0."},
        {"board length past the image", [](Bytes& b) { b[9] = 31; },
         "FMC Board Area Parse Failed - Area of 248 bytes runs past the end of the image (244 "
         "bytes left)."},
        {"text past the area", [](Bytes& b) { b[14] = 9; },
         "FMC Board Area Parse Failed - Field 0 runs past the end of the area."},
        {"board checksum", [](Bytes& b) { b[23] ^= 1; },
         "FMC Board Area Parse Failed Checksum - Failed Checksum."},
        {"records past the image",
         [](Bytes& b) {
             // 32 * 8 = 256, just past the 252 bytes that belong to the FRU.
             b[5] = 32;
             FixHeader(b);
         },
         "FMC MultiRecord Area Parse Failed - Area starts past the end of the image."},
        {"record header past the image",
         [](Bytes& b) {
             // 31 * 8 = 248 leaves 4 bytes, one fewer than a record header has.
             b[5] = 31;
             FixHeader(b);
             // The type has to be nonzero, because zero bytes here would be taken as the end of
             // the list and not as a header that is cut off.
             b[248] = 0x01;
         },
         "FMC MultiRecord Area Parse Failed - Record 0 Header runs past the end of the image."},
        {"record data past the image",
         [](Bytes& b) {
             // The length byte of record 1 is at 24 + 18 + 2 = 44. Its data starts at 47, and 47 +
             // 230 = 277 is past 252.
             b[24 + 18 + 2] = 230;
             b[24 + 18 + 4] = ZeroSum(b, 24 + 18, 4);
         },
         "FMC MultiRecord Area Parse Failed - Record 1 Data of 230 bytes run past the end of the "
         "image."},
        {"record shorter than its fields",
         [](Bytes& b) {
             // A length of 0 is an error for type 0x01, which has fields to fill; for an unhandled
             // type it ends the walk instead.
             b[24 + 2] = 0;
             b[24 + 4] = ZeroSum(b, 24, 4);
         },
         "FMC MultiRecord Area Parse Failed - Record 0 Type 0x1 has 0 data bytes, fewer than its "
         "13 bytes of fields."},
        {"record header checksum", [](Bytes& b) { b[24 + 4] ^= 1; },
         "FMC MultiRecord Area Parse Failed Checksum - Record 0 Failed Header Checksum."},
        {"record checksum", [](Bytes& b) { b[24 + 18 + 7] ^= 1; },
         "FMC MultiRecord Area Parse Failed Checksum - Record 1 Failed Record Checksum."},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.corrupt(bytes);
        Parsed parsed(bytes);
        EXPECT_FALSE(parsed.ok) << c.name;
        EXPECT_FALSE(parsed.info.Result()) << c.name;
        EXPECT_EQ(parsed.info.ResultText(), c.result) << c.name;
    }
    // The untouched image must parse, or the failures above would say nothing about the bytes
    // changed.
    Parsed intact(good);
    EXPECT_TRUE(intact.ok) << intact.info.ResultText();
}

TEST(FmcFru, WalkEndsAtAZeroLengthRecordOfAnUnhandledType)
{
    // The 0x01 record after the empty one is not reached, and the parse still counts as
    // successful.
    Parsed first(FruImage({Record(0x55, {}), Record(0x01, Bytes(13, 0), true)}));
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(first.info.MultiRecords().Records().empty());

    // A list without an end-of-list bit ends at the zero bytes after it; its last record is
    // marked as the last.
    Parsed open(FruImage({Record(0x01, Bytes(13, 0))}));
    ASSERT_EQ(open.info.MultiRecords().Records().size(), 1u);
    EXPECT_TRUE(open.info.MultiRecords().Records()[0]->EndOfList());
}

TEST(FmcFru, ListWithoutAnEndMarkEndsWhereverItsLastRecordEnds)
{
    // The records start at byte 24 of the 252-byte payload.
    for (std::size_t gap = 0; gap <= 6; ++gap) {
        SCOPED_TRACE(gap);
        // The record ends gap bytes before the end of the payload: it has 223 data bytes for gap 0
        // and 217 for gap 6. With 1 to 4 bytes left there is no room for another header, and that
        // has to count as the end of the list, not as an error.
        Parsed parsed(FruImage({Record(0x33, Bytes(252 - 24 - 5 - gap, 7))}));
        EXPECT_TRUE(parsed.ok) << parsed.info.ResultText();
        ASSERT_EQ(parsed.info.MultiRecords().Records().size(), 1u);
        EXPECT_TRUE(parsed.info.MultiRecords().Records()[0]->EndOfList());
    }
}

TEST(FmcFru, UnknownAndForeignRecordsTravelAsBytes)
{
    // Four records that the typed classes do not take: an unhandled type, a 0xE0 with another id,
    // a 0xFA with 0x10 bytes after the id, and a 0xE0 whose two data bytes are too few for the
    // three of the id.
    const Bytes bytes =
        FruImage({Record(0x33, {9, 8, 7}), Record(0xE0, Oem(Bytes(4, 1), 0x0012A3)),
                  Record(0xFA, Oem(Bytes(8, 0x10))), Record(0xE0, {0xA2, 0x12}, true)});
    Parsed parsed(bytes);
    ASSERT_TRUE(parsed.ok) << parsed.info.ResultText();
    for (const auto& r : parsed.info.MultiRecords().Records())
        EXPECT_NE(dynamic_cast<FmcStandardRomInfo::UnknownMultiRecord*>(r.get()), nullptr)
            << "type " << int(r->Type());
    ASSERT_TRUE(parsed.info.ToRomImage());
    EXPECT_EQ(Payload(parsed.image.ImageBytes()), Payload(bytes));
}

TEST(FmcFru, CalibrationRecordsRoundTrip)
{
    AdvI2CIdrom image(nullptr);
    image.SetTwoPages(true);
    FmcStandardRomInfo info(&image);
    auto* adc = info.AdcCalCoefficients();
    EXPECT_EQ(adc->TotalWords(), 4u);
    adc->SetInt(2, 0x11223344);
    adc->SetInt(4, 1);
    EXPECT_EQ(adc->Int(4), 0) << "past the record's words";
    ASSERT_TRUE(info.ToRomImage());
    const Bytes bytes = image.ImageBytes();
    const std::size_t record = 8 * bytes[5];
    // 0x82 is 0x02 with the end-of-list bit, and 19 is the 3 id bytes plus 4 words of 4 bytes. The
    // two checksums are copied from the image under test, so they match here by construction; the
    // parse below is what checks them.
    EXPECT_EQ(
        Bytes(bytes.begin() + std::ptrdiff_t(record), bytes.begin() + std::ptrdiff_t(record) + 8),
        (Bytes{0xE0, 0x82, 19, bytes[record + 3], bytes[record + 4], 0xA2, 0x12, 0x00}));
    // Word 2 lies behind 5 header bytes, 3 id bytes and two words, and starts with the 0x44 of
    // 0x11223344.
    EXPECT_EQ(bytes[record + 5 + 3 + 8], 0x44) << "words little-endian";

    Parsed parsed(bytes, true);
    ASSERT_TRUE(parsed.ok) << parsed.info.ResultText();
    EXPECT_EQ(parsed.info.AdcCalCoefficients()->Int(2), 0x11223344);
    EXPECT_EQ(parsed.info.AdcCalCoefficients()->ManufacturerId(), 0x12A2u);
}

TEST(FmcFru, TrailingBytesOfAnOemRecordAreDropped)
{
    // 17 bytes are four whole words and one byte over. RecordLength still gives the 3 + 17 = 20
    // bytes that were read, while DataLength counts what a write would produce, 3 + 16 = 19.
    Bytes afterId(17, 0x5A);
    Parsed parsed(FruImage({Record(0xE0, Oem(afterId), true)}));
    ASSERT_TRUE(parsed.ok) << parsed.info.ResultText();
    auto* adc = parsed.info.AdcCalCoefficients();
    EXPECT_EQ(adc->TotalWords(), 4u);
    EXPECT_EQ(adc->RecordLength(), 20);
    EXPECT_EQ(adc->DataLength(), 19u) << "the seventeenth byte is not written back";
}

TEST(FmcFru, InvalidRangedRecordsAreSkipped)
{
    TestSupport::TraceCapture capture;
    // After the id come the range's index and the number of ranges, then a word. Index 3 of 3 is
    // out of range and 17 ranges are more than the 16 allowed, so just the third record, index 1
    // of 2, is kept.
    Parsed parsed(
        FruImage({Record(0xE2, Oem({3, 3, 0, 0, 0, 0})), Record(0xE2, Oem({0, 17, 0, 0, 0, 0})),
                  Record(0xE2, Oem({1, 2, 0, 0, 0, 0}), true)}));
    ASSERT_TRUE(parsed.ok) << parsed.info.ResultText();
    EXPECT_EQ(parsed.info.MultiRecords().Records().size(), 1u);
    const auto& table = parsed.info.MultiRecords().RangedTable();
    ASSERT_EQ(table.size(), 2u);
    // The table has a place for both ranges of the kept record, so code that walks it after a
    // parse has to expect null entries.
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(table[1]->RangeIndex(), 1);
    const auto bodies = capture.Bodies();
    EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(),
                            [](const std::string& b) {
                                return b.find("Invalid Ranged Cal Data, skipping") !=
                                       std::string::npos;
                            }),
              2);

    // An entry the parse left empty gets a record of its own on request.
    auto* range0 = parsed.info.AdcRangedCalCoefficients(0);
    ASSERT_NE(range0, nullptr);
    EXPECT_EQ(range0->RangeIndex(), 0);
    EXPECT_EQ(range0->RangeTotal(), 2);
}

TEST(FmcFru, RangedTableFollowsTheLastTotalRead)
{
    Parsed grow(FruImage({Record(0xE2, Oem({1, 2})), Record(0xE2, Oem({3, 4}), true)}));
    ASSERT_TRUE(grow.ok) << grow.info.ResultText();
    EXPECT_EQ(grow.info.MultiRecords().RangedTable().size(), 4u);

    // The total falls from 3 to 1, so the record with index 2 loses its place in the table and can
    // be reached only through the list.
    Parsed shrink(FruImage({Record(0xE2, Oem({2, 3})), Record(0xE2, Oem({0, 1}), true)}));
    ASSERT_TRUE(shrink.ok) << shrink.info.ResultText();
    EXPECT_EQ(shrink.info.MultiRecords().RangedTable().size(), 1u);
    EXPECT_EQ(shrink.info.MultiRecords().Records().size(), 2u) << "both stay in the list";
}

TEST(FmcFru, MissingRangesAreAdded)
{
    TestSupport::TraceCapture capture;
    AdvI2CIdrom image(nullptr);
    FmcStandardRomInfo info(&image);
    // Asking an empty object for range 2 fills the table up to that index: ranges 0 and 1 are made
    // as well, and the three records agree on a total of 3.
    auto* range2 = info.AdcRangedCalCoefficients(2);
    ASSERT_NE(range2, nullptr);
    EXPECT_EQ(range2->RangeIndex(), 2);
    const auto& table = info.MultiRecords().RangedTable();
    ASSERT_EQ(table.size(), 3u);
    for (const auto* r : table) {
        EXPECT_EQ(r->RangeTotal(), 3);
        EXPECT_EQ(r->TotalWords(), 9u);
    }
    const auto bodies = capture.Bodies();
    EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(),
                            [](const std::string& b) {
                                return b.find("**** Added a Adc Ranged Cal Record  ****") !=
                                       std::string::npos;
                            }),
              3);

    FmcStandardRomInfo one(&image);
    ASSERT_NE(one.AddAdcRangedCalCoefficients(0, 1, 2), nullptr);
    EXPECT_EQ(one.AdcRangedCalCoefficients(1)->RangeIndex(), 1);
    EXPECT_EQ(one.MultiRecords().RangedTable().size(), 2u);
    EXPECT_EQ(one.AddAdcRangedCalCoefficients(5, 3, 2), nullptr) << "index past the table";
    EXPECT_EQ(one.AddAdcRangedCalCoefficients(0, 17, 2), nullptr) << "more than 16 ranges";
    // Index 16 would need a seventeenth range, so the accessor returns null and adds nothing;
    // callers have to check for that.
    EXPECT_EQ(one.AdcRangedCalCoefficients(16), nullptr);
}

TEST(FmcFru, LaterCalibrationRecordIsTheDesignatedOne)
{
    // Two records of the same calibration type with first words 1 and 2. The accessor gives the
    // later one, but the earlier stays in the list, so a write returns the same bytes.
    const Bytes bytes =
        FruImage({Record(0xE0, Oem({1, 0, 0, 0})), Record(0xE0, Oem({2, 0, 0, 0}), true)});
    Parsed parsed(bytes);
    ASSERT_TRUE(parsed.ok) << parsed.info.ResultText();
    EXPECT_EQ(parsed.info.MultiRecords().Records().size(), 2u);
    EXPECT_EQ(parsed.info.AdcCalCoefficients()->Int(0), 2);
    ASSERT_TRUE(parsed.info.ToRomImage());
    EXPECT_EQ(Payload(parsed.image.ImageBytes()), Payload(bytes));

    // Adding makes a new designated record; the earlier ones stay.
    auto* added = parsed.info.AddAdcCalCoefficients();
    EXPECT_EQ(parsed.info.AdcCalCoefficients(), added);
    EXPECT_EQ(parsed.info.MultiRecords().Records().size(), 3u);
}

TEST(FmcFru, ObjectsThatDoNotFitLeaveTheImageAlone)
{
    AdvI2CIdrom image(nullptr);
    // A marker that shows whether a refused ToRomImage has touched the image; the sizes have to be
    // checked before the first byte is stored.
    image.SetInt(10, 1234);
    FmcStandardRomInfo info(&image);
    // 70 words of 4 bytes plus the 3 id bytes are 283, more than the one-byte length can state.
    info.AdcCalCoefficients()->ResizeWords(70);
    EXPECT_FALSE(info.ToRomImage());
    EXPECT_EQ(info.ResultText(), "FMC Record 0 has 283 data bytes, more than a record holds");
    // 60 words make 243 data bytes, which a record can hold, but 8 bytes of header, 32 of board
    // area and 5 + 243 of record add up to 288.
    info.AdcCalCoefficients()->ResizeWords(60);
    EXPECT_FALSE(info.ToRomImage());
    EXPECT_EQ(info.ResultText(), "FMC image too small: 288 bytes needed, 252 available");
    EXPECT_EQ(image.Int(10), 1234);
}

} // namespace

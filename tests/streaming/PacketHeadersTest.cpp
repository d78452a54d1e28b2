/*
 * Checks the views that read and write packet header and trailer fields of the Ovra, PMC, VITA and
 * Mc buffers, and the copies McImage makes between plain memory and a buffer. A table of FieldCase
 * entries covers the single fields: each builds a buffer, fills the header or trailer with one
 * background value, sets a field through a view and compares every word of that array. The other
 * tests cover whole initialised headers, size sums, sharing between buffer copies, and limits such
 * as a missing header or too few words. Expected words are written out by hand, so a wrong layout
 * cannot confirm itself.
 */
#include "streaming/PacketHeaders.h"
#include "streaming/McImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

using namespace Corvane;

namespace {

struct FieldCase
{
    const char* name;
    std::function<Buffer()> make;
    bool trailer; // the field lives in the trailer
    // Index within the header or the trailer, whichever the trailer flag selects.
    std::size_t word;
    std::function<void(Buffer&, std::uint32_t)> set;
    std::function<std::uint32_t(Buffer&)> get;
    // Has to fit the field, because the getter is expected to return it whole.
    std::uint32_t value;
    std::uint32_t valueOverZeros; // the word after setting `value` on an all-zero word
    std::uint32_t zeroOverOnes;   // the word after setting 0 on an all-ones word
};

// Wraps a view's member setter as a function on a buffer, making a new view for each call. View
// has to be named, as in Set<O>, because only the setter's type can be deduced from the argument.
template <class View, class Setter> std::function<void(Buffer&, std::uint32_t)> Set(Setter setter)
{
    return [setter](Buffer& b, std::uint32_t v) {
        View view(b);
        (view.*setter)(v);
    };
}

// The cast gives all getters the table's one type, so a bool getter reads as 0 or 1.
template <class View, class Getter> std::function<std::uint32_t(Buffer&)> Get(Getter getter)
{
    return [getter](Buffer& b) {
        View view(b);
        return static_cast<std::uint32_t>((view.*getter)());
    };
}

// The bit setters take a bool, so any nonzero value counts as set.
std::function<void(Buffer&, std::uint32_t)> SetBitOf(void (VitaHeaderDatagram::*setter)(bool))
{
    return [setter](Buffer& b, std::uint32_t v) {
        VitaHeaderDatagram view(b);
        (view.*setter)(v != 0);
    };
}

std::vector<FieldCase> Cases()
{
    // Each buffer is built as its own kind, which gives it that kind's header and trailer sizes,
    // and then returned as a plain Buffer so that the rows share one type.
    auto ovra = [] { return Buffer(OvraBuffer(2)); };
    auto pmc = [] { return Buffer(PmcBuffer(2)); };
    auto vita = [] { return Buffer(VitaBuffer(2)); };
    auto mc = [] { return Buffer(McBuffer(2)); };
    using O = OvraHeaderDatagram;
    using P = PmcHeaderDatagram;
    using V = VitaHeaderDatagram;
    using M = McHeaderDatagram;
    using T = VitaTrailerDatagram;
    // In the VITA TSF row, for instance, the field is bits 20 and 21: 2 over zeros gives 2 << 20 =
    // 0x00200000, and 0 over ones clears just those two bits, 0xFFCFFFFF.
    return {
        {"Ovra size", ovra, false, 0, Set<O>(&O::SetPacketSize), Get<O>(&O::PacketSize), 0x123456,
         0x00123456, 0xFF000000},
        {"Ovra peripheral", ovra, false, 0, Set<O>(&O::SetPeripheralId), Get<O>(&O::PeripheralId),
         0xC1, 0xC1000000, 0x00FFFFFF},
        {"Pmc size", pmc, false, 0, Set<P>(&P::SetPacketSize), Get<P>(&P::PacketSize), 0xABCDEF,
         0x00ABCDEF, 0xFF000000},
        {"Pmc peripheral", pmc, false, 0, Set<P>(&P::SetPeripheralId), Get<P>(&P::PeripheralId),
         0x40, 0x40000000, 0x00FFFFFF},
        {"VITA word 0", vita, false, 0, Set<V>(&V::SetHeaderWord0), Get<V>(&V::HeaderWord0),
         0x1CF0006C, 0x1CF0006C, 0x00000000},
        {"VITA size", vita, false, 0, Set<V>(&V::SetPacketSize), Get<V>(&V::PacketSize), 0x1234,
         0x00001234, 0xFFFF0000},
        {"VITA count", vita, false, 0, Set<V>(&V::SetPacketCount), Get<V>(&V::PacketCount), 0xA,
         0x000A0000, 0xFFF0FFFF},
        {"VITA TSF", vita, false, 0, Set<V>(&V::SetTsf), Get<V>(&V::Tsf), 2, 0x00200000,
         0xFFCFFFFF},
        {"VITA TSI", vita, false, 0, Set<V>(&V::SetTsi), Get<V>(&V::Tsi), 1, 0x00400000,
         0xFF3FFFFF},
        {"VITA type", vita, false, 0, Set<V>(&V::SetPacketType), Get<V>(&V::PacketType), 1,
         0x10000000, 0x0FFFFFFF},
        {"VITA stream id", vita, false, 1, Set<V>(&V::SetStreamId), Get<V>(&V::StreamId), 0xBEEF,
         0x0000BEEF, 0xFFFF0000},
        {"VITA stream id high", vita, false, 1, Set<V>(&V::SetStreamIdHigh),
         Get<V>(&V::StreamIdHigh), 0xCAFE, 0xCAFE0000, 0x0000FFFF},
        {"VITA class bit 16", vita, false, 3, SetBitOf(&V::SetInfoClassBit0),
         Get<V>(&V::InfoClassBit0), 1, 0x00010000, 0xFFFEFFFF},
        {"VITA class bit 17", vita, false, 3, SetBitOf(&V::SetInfoClassBit1),
         Get<V>(&V::InfoClassBit1), 1, 0x00020000, 0xFFFDFFFF},
        {"VITA integer time", vita, false, 4, Set<V>(&V::SetIntegerTimestamp),
         Get<V>(&V::IntegerTimestamp), 0x12345678, 0x12345678, 0x00000000},
        {"Mc size", mc, false, 0, Set<M>(&M::SetSize), Get<M>(&M::Size), 0x0ABCDEF1, 0x0ABCDEF1,
         0xF0000000},
        {"Mc type", mc, false, 0, Set<M>(&M::SetType), Get<M>(&M::Type), 9, 0x90000000, 0x0FFFFFFF},
        {"VITA pad bytes", vita, true, 0, Set<T>(&T::SetUserIndicators), Get<T>(&T::UserIndicators),
         0xD, 0x00000D00, 0xFFFFF0FF},
    };
}

void FillWords(SharedWordArray& words, std::uint32_t value)
{
    // The array may share its words with another buffer, and filling them without this would
    // change that buffer too.
    words.MakeUnique();
    std::fill_n(words.Words(), words.Size(), value);
}

} // namespace

// Each setter changes exactly its own bits of its own word, checked against hand-built words.
TEST(PacketHeaders, EverySetterWritesOnlyItsBits)
{
    for (const FieldCase& c : Cases()) {
        for (std::uint32_t background : {0u, 0xFFFFFFFFu}) {
            Buffer buffer = c.make();
            SharedWordArray& words = c.trailer ? buffer.TrailerArray() : buffer.HeaderArray();
            FillWords(words, background);
            // Setting the value over zeros shows where its bits land; setting 0 over ones shows
            // that old bits are cleared first and not merely combined with the new ones.
            const std::uint32_t value = background == 0 ? c.value : 0;
            c.set(buffer, value);
            const std::uint32_t expected = background == 0 ? c.valueOverZeros : c.zeroOverOnes;
            // Looks at all words and not just the field's own, so a setter that reaches a
            // neighbouring word is caught.
            for (std::size_t i = 0; i < words.Size(); ++i)
                EXPECT_EQ(words.Words()[i], i == c.word ? expected : background)
                    << c.name << " word " << i << " over " << std::hex << background;
            EXPECT_EQ(c.get(buffer), value) << c.name;
        }
    }
}

TEST(PacketHeaders, SettersKeepOnlyTheFieldWidth)
{
    OvraBuffer ovra(1);
    ovra.ClearHeader();
    // The size keeps 24 bits, 0x234567, and the peripheral id keeps 8, 0xC1. The excess must be
    // cut off, since bit 24 of the size would otherwise change the id.
    OvraHeaderDatagram(ovra).SetPacketSize(0x1234567);
    OvraHeaderDatagram(ovra).SetPeripheralId(0x1C1);
    EXPECT_EQ(ovra.HeaderArray().Words()[0], 0xC1234567u);

    VitaBuffer vita(1);
    vita.ClearHeader();
    VitaHeaderDatagram(vita).SetPacketSize(0x12345);
    EXPECT_EQ(vita.HeaderArray().Words()[0], 0x2345u);
}

TEST(PacketHeaders, FractionalTimestampSpansWordsFiveAndSix)
{
    VitaBuffer buffer(0);
    buffer.ClearHeader();
    VitaHeaderDatagram header(buffer);
    // The high half goes to the lower index, word 5, whatever the byte order of the machine.
    header.SetFractionalTimestamp(0x0102030405060708ull);
    EXPECT_EQ(buffer.HeaderArray().Words()[5], 0x01020304u);
    EXPECT_EQ(buffer.HeaderArray().Words()[6], 0x05060708u);
    EXPECT_EQ(header.FractionalTimestamp(), 0x0102030405060708ull);
}

TEST(PacketHeaders, VitaInitHeaderAndTrailer)
{
    // 100 data words plus seven header words and one trailer word make the 108, 0x6C, expected in
    // the size field.
    VitaBuffer buffer(100);
    buffer.ClearHeader();
    buffer.InitHeader();
    buffer.ClearTrailer();
    buffer.InitTrailer();
    const std::uint32_t* h = buffer.HeaderArray().Words();
    // size 108, count 0, TSF 3, TSI 3, indicators 12, type 1
    EXPECT_EQ(h[0], 0x1CF0006Cu);
    EXPECT_EQ(h[1], 0x00010000u);
    EXPECT_EQ(h[2], 0u);
    EXPECT_EQ(h[3], 0x00030000u);
    EXPECT_EQ(h[4] | h[5] | h[6], 0u);
    EXPECT_EQ(buffer.TrailerArray().Words()[0], 0x00F00000u);
    EXPECT_EQ(VitaHeaderDatagram(buffer).PayloadSize(), 100u);
    EXPECT_EQ(buffer.PacketSizeFromHeader(), 108u);
    EXPECT_EQ(buffer.PayloadSizeFromHeader(), 100u);
    EXPECT_TRUE(VitaTrailerDatagram(buffer).UserIndicatorsEnabled());
}

// The pad count a reader takes is that of enabled indicators only.
TEST(PacketHeaders, UserIndicatorsEnabledNeedsAllFourBits)
{
    // Three of the four enable bits (20 to 23) are set and a pad count of 6 is stored, yet Pad
    // must give 0 until the fourth bit is set as well.
    std::uint32_t trailer = 0x00700600;
    EXPECT_FALSE(VitaTrailerDatagram(&trailer).UserIndicatorsEnabled());
    EXPECT_EQ(VitaTrailerLayout::Pad(trailer), 0u);
    VitaTrailerDatagram(&trailer).EnableUserIndicators();
    EXPECT_EQ(trailer, 0x00F00600u);
    EXPECT_TRUE(VitaTrailerDatagram(&trailer).UserIndicatorsEnabled());
    EXPECT_EQ(VitaTrailerLayout::Pad(trailer), 6u);
    EXPECT_EQ(VitaTrailerLayout::Word(6), trailer);
}

TEST(PacketHeaders, PayloadSizesCountTheHeader)
{
    OvraBuffer ovra(0);
    ovra.ClearHeader();
    // The packet size adds the header: 10 + 4 words for Ovra, and for VITA below 10 + 7 plus the
    // trailer word, 18.
    OvraHeaderDatagram(ovra).SetPayloadSize(10);
    EXPECT_EQ(OvraHeaderDatagram(ovra).PacketSize(), 14u);
    EXPECT_EQ(OvraHeaderDatagram(ovra).PayloadSize(), 10u);

    VitaBuffer vita(0);
    vita.ClearHeader();
    VitaHeaderDatagram(vita).SetPayloadSize(10);
    EXPECT_EQ(VitaHeaderDatagram(vita).PacketSize(), 18u);

    McBuffer mc(5);
    mc.ClearHeader();
    // Set first to show that InitHeader rewrites the whole word: the type is gone afterwards and
    // 5, the data words without the header, remains.
    McHeaderDatagram(mc).SetType(3);
    mc.InitHeader();
    EXPECT_EQ(mc.HeaderArray().Words()[0], 5u);
    EXPECT_EQ(mc.PayloadSizeFromHeader(), 5u);
}

TEST(PacketHeaders, WritableViewUnsharesReadOnlyViewDoesNot)
{
    OvraBuffer original(4);
    original.ClearHeader();
    // Copying a buffer shares its word arrays, hence the reference count of 2 below.
    OvraBuffer copy(original);

    const OvraBuffer& readOnly = copy;
    OvraHeaderDatagram reader(readOnly);
    EXPECT_EQ(copy.HeaderArray().ReferenceCount(), 2);
    // A read-only view never writes into words it may share.
    reader.SetPeripheralId(7);
    EXPECT_EQ(original.HeaderArray().Words()[0], 0u);

    // Building a view on a non-const buffer already gives that buffer its own header words, before
    // anything is written.
    OvraHeaderDatagram writer(copy);
    EXPECT_EQ(copy.HeaderArray().ReferenceCount(), 1);
    writer.SetPeripheralId(7);
    EXPECT_EQ(copy.HeaderArray().Words()[0], 0x07000000u);
    EXPECT_EQ(original.HeaderArray().Words()[0], 0u);
    // The data words were never touched, so they are still shared.
    EXPECT_EQ(original.DataArray().ReferenceCount(), 2);
}

TEST(PacketHeaders, UpdateAndNormalizeHeaderSize)
{
    OvraBuffer buffer(10);
    buffer.ClearHeader();
    buffer.UpdateHeaderSize();
    EXPECT_EQ(buffer.HeaderArray().Words()[0], 14u);

    // A two-word header keeps its words, gains two zero words and the new size.
    Buffer twoWord(6, 2, 0);
    twoWord.HeaderArray().Words()[0] = 0x41000000;
    twoWord.HeaderArray().Words()[1] = 0x12345678;
    OvraBuffer normalized;
    // The data comes from twoWord and the swap hands over its two-word header, so the buffer has a
    // header shorter than its kind needs until NormalizeHeader runs.
    normalized.AssignData(twoWord);
    normalized.SwapHeader(twoWord);
    normalized.NormalizeHeader();
    const std::uint32_t* h = normalized.HeaderArray().Words();
    ASSERT_EQ(normalized.HeaderSizeInWords(), 4u);
    // The top byte 0x41 is kept and the size becomes 6 data words plus 4 header words, 0xA.
    EXPECT_EQ(h[0], 0x4100000Au);
    EXPECT_EQ(h[1], 0x12345678u);
    EXPECT_EQ(h[2], 0u);
    EXPECT_EQ(h[3], 0u);

    PmcBuffer pmc(3);
    pmc.ClearHeader();
    pmc.UpdateHeaderSize();
    EXPECT_EQ(pmc.PacketSizeFromHeader(), 5u);
}

TEST(PacketHeaders, ViewsOutsideTheirWordsReadZeroAndWriteNothing)
{
    // Three data words with no header and no trailer, so the view has nothing to point at; its
    // setter is ignored and its getter gives 0.
    Buffer headerless(3, 0, 0);
    VitaHeaderDatagram header(headerless);
    EXPECT_EQ(header.WordCount(), 0u);
    header.SetPacketSize(5);
    EXPECT_EQ(header.PacketSize(), 0u);
    EXPECT_EQ(headerless.PacketSizeFromHeader(), 0u);
}

TEST(PacketHeaders, ViewWordCountLeavesOutPadBytes)
{
    // Pad bytes are rounded up to whole words before they are taken off: 3 or 4 bytes cost one
    // word and 5 cost two. Seven bytes would take two words from one, so the count stops at 0 and
    // does not wrap.
    const struct
    {
        std::uint64_t words;
        std::uint32_t pad;
        std::uint64_t count;
    } cases[] = {{10, 0, 10}, {10, 3, 9}, {10, 4, 9}, {10, 5, 8}, {1, 7, 0}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AccessDatagram<unsigned int>::CountFor(c.words, c.pad), c.count)
            << c.words << " words, " << c.pad << " pad bytes";

    VitaBuffer buffer(10);
    buffer.ClearTrailer();
    VitaTrailerDatagram(buffer).SetUserIndicators(6);
    EXPECT_EQ(buffer.PadBytes(), 6u);
}

// Odd counts must arrive whole in both directions.
TEST(McImage, CopiesMoveEveryWord)
{
    std::vector<std::uint32_t> ring(7);
    std::iota(ring.begin(), ring.end(), 1u);
    // The image works on the vector's memory in place, so the vector must outlive it and must not
    // be resized.
    McImage image(ring.data(), 7);
    image.SetHeaderWord(0x10000007);

    McBuffer buffer(7);
    image.CopyTo(buffer);
    EXPECT_EQ(buffer.HeaderArray().Words()[0], 0x10000007u);
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), buffer.Words()));

    std::vector<std::uint32_t> out(4, 0);
    McImage target(out.data(), 3);
    // Skips two words of the buffer, which holds 1 to 7, and takes three: 3, 4, 5. The fourth word
    // of out lies past the image and must stay 0.
    target.CopyFrom(buffer, 2);
    EXPECT_EQ(target.HeaderWord(), 0x10000007u);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{3, 4, 5, 0}));

    // Never beyond what the buffer holds.
    McImage tooLong(out.data(), 4);
    McBuffer small(2);
    std::fill_n(small.Words(), 2, 9u);
    // From offset 1 a two-word buffer has one word left, so a single 9 is copied although the
    // image has room for four.
    tooLong.CopyFrom(small, 1);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{9, 4, 5, 0}));
}

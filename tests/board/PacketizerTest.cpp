/*
 * Checks the register traffic of four stream sub-devices against plain register models, with no
 * board object involved. A rig puts the models on a recording bus, and the sub-devices reach them
 * through the logic windows W0, W3 and W7. Tests either look at a model's word, which shows the
 * stored bit layout, or compare the recorded bus accesses, which shows their order and whether a
 * read went out. The sub-devices take their stream counts at Resolve, so a test that needs other
 * counts changes them first. Until a count is known, setters such as SetPacketWords drop their
 * writes.
 */
#include "board/stream/Packetizer.h"
#include "sim/board/PlainRegistersModel.h"
#include "tests/common/ModelBus.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Corvane;
using Access = TestSupport::ModelBus::Access;
using Sim::PlainRegistersModel;

namespace {

// The counts the driven board answers: one Ovra stream each way, two VITA streams in.
struct Counts : IRequires_OvraInCount,
                IRequires_OvraOutCount,
                IRequires_VitaInCount,
                IRequires_VitaOutCount
{
    std::uint32_t OvraInCount() override { return ovraIn; }
    std::uint32_t OvraOutCount() override { return ovraOut; }
    std::uint32_t ExtraOvraOutCount() override { return extraOut; }
    std::uint32_t VitaInCount() override { return vitaIn; }
    std::uint32_t VitaOutCount() override { return vitaOut; }
    // Plain fields so that a test can change a count between building the rig and calling Resolve;
    // a change after Resolve would need another Resolve to be seen.
    std::uint32_t ovraIn = 1, ovraOut = 1, extraOut = 0, vitaIn = 2, vitaOut = 0;
};

// Members are built in the order they are declared: the models, the bus, the windows on the bus,
// the counts, then the sub-devices that are handed the windows and counts. Moving a sub-device
// above what it is handed would give it an object that does not exist yet.
struct StreamRig
{
    StreamRig()
    {
        // Each model starts at the first register it covers, not at the window's base, so indices
        // passed to Word() count from the attach address. The default id register at bus index 8
        // is word 0 of this model.
        bus.Attach(DepacketizerLayout::Window + DepacketizerLayout::Default, depacketizer.Words(),
                   depacketizer);
        bus.Attach(PacketizerLayout::Window, packetizer.Words(), packetizer);
        bus.Attach(VitaPacketizerLayout::Window + VitaPacketizerLayout::Timestamp,
                   vitaPacketizer.Words(), vitaPacketizer);
        // Both VITA models live in window W7, at separate offsets, as their two sub-devices share
        // w7.
        bus.Attach(VitaPacketizerLayout::Window + VitaPacketizerLayout::FirstDepacketizerStreamId,
                   vitaDepacketizer.Words(), vitaDepacketizer);
    }
    // Kept out of the constructor so that a test can run with unresolved counts or alter them
    // beforehand.
    void Resolve()
    {
        ovra.ResolveRequirements();
        depack.ResolveRequirements();
        vita.ResolveRequirements();
        vitaDepack.ResolveRequirements();
    }
    // Every word of a model filled with ones, so field writes show what they keep.
    static void Dirty(PlainRegistersModel& model)
    {
        // Writes straight to the model, so these fills do not show up among the recorded bus
        // accesses.
        for (std::uint32_t i = 0; i < model.Words(); ++i)
            model.Write(i, 0xFFFFFFFFu);
    }

    PlainRegistersModel depacketizer{PlainRegistersModel::DepacketizerResetValues()};
    PlainRegistersModel packetizer{PlainRegistersModel::PacketizerResetValues()};
    PlainRegistersModel vitaPacketizer{PlainRegistersModel::VitaPacketizerResetValues()};
    PlainRegistersModel vitaDepacketizer{PlainRegistersModel::VitaDepacketizerResetValues()};
    TestSupport::ModelBus bus;
    WishboneBusSpace w0{bus.Space(), std::int32_t(LogicWindows::W0)};
    WishboneBusSpace w3{bus.Space(), std::int32_t(LogicWindows::W3)};
    WishboneBusSpace w7{bus.Space(), std::int32_t(LogicWindows::W7)};
    Counts counts;
    TarvoPacketizerCfg ovra{counts, w3, {}};
    TarvoDepacketizerCfg depack{counts, w0, {}};
    TarvoVitaPacketizerCfg vita{counts, w7, {}};
    TarvoVitaDepacketizerCfg vitaDepack{counts, w7, {}};
};

// Matches a part of a line, since trace lines may carry more text than the test cares about.
bool Logged(const TestSupport::TraceCapture& capture, const std::string& part)
{
    for (const auto& body : capture.Bodies())
        if (body.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(Packetizer, ConstructionAndUnresolvedCountsTouchNothing)
{
    StreamRig rig;
    rig.bus.Record(true);
    // One call per guarded setter, with index 0 where there is a stream index. With the counts
    // unresolved even stream 0 does not exist, so the index check has to stop each of them before
    // the bus.
    const std::function<void()> guarded[] = {
        [&] { rig.ovra.SetPeripheralId(0, 5); }, [&] { rig.ovra.SetPacketWords(0, 100); },
        [&] { rig.ovra.SetPacketSize(0, 100); }, [&] { rig.ovra.SetStreamEnable(0, true); },
        [&] { rig.ovra.SetAllPacketSizes(10); }, [&] { rig.depack.SetStreamPeripheralId(0, 3); },
        [&] { rig.vita.SetStreamIdLow(0, 1); },  [&] { rig.vita.SetStreamIdHigh(0, 1); },
        [&] { rig.vita.SetPacketSize(0, 1); },   [&] { rig.vitaDepack.SetStreamIdLow(0, 1); },
    };
    for (const auto& call : guarded)
        call();
    EXPECT_TRUE(rig.bus.Accesses().empty());
    // The getters answer 0 for a stream that does not exist yet.
    EXPECT_EQ(rig.ovra.PeripheralId(0), 0u);
    EXPECT_EQ(rig.ovra.PacketWords(0), 0u);
    EXPECT_EQ(rig.depack.StreamPeripheralId(0), 0u);
    EXPECT_EQ(rig.vita.StreamIdLow(0), 0u);
    EXPECT_EQ(rig.vita.PacketSize(0), 0u);
    EXPECT_EQ(rig.vitaDepack.StreamIdHigh(0), 0u);
}

TEST(Packetizer, ResetWritesTheBoardDefaults)
{
    StreamRig rig;
    // Starting from all ones makes a field write visible: bits the driver keeps stay 1, and bits
    // it sets to 0 stand out.
    StreamRig::Dirty(rig.packetizer);
    StreamRig::Dirty(rig.depacketizer);
    StreamRig::Dirty(rig.vitaPacketizer);
    rig.Resolve();
    rig.bus.Record(true);
    rig.ovra.Reset();
    // Word 771 holds stream 0's id in the top byte and its packet words in the low 24 bits. The
    // first write clears the id and keeps 0xFFFFFF, the second stores 8196, which is the packet
    // size 8192 plus 4 words of overhead; PacketSize takes the 4 off again.
    const std::vector<Access> packetizer{
        {768, 0xFFFFFFFF, true}, {771, 0x00FFFFFF, true}, {771, 8196, true}, {769, 0, true}};
    EXPECT_EQ(rig.bus.Writes(), packetizer);
    EXPECT_EQ(rig.ovra.PacketSize(0), 8192u);

    // Record(true) starts an empty log, so each block below sees just the writes of its own Reset.
    rig.bus.Record(true);
    rig.depack.Reset();
    // The top byte 0x1B is the default peripheral id 27, and the next word gets id 0 for stream 0.
    // The low 24 bits keep their ones.
    const std::vector<Access> depacketizer{{8, 0x1BFFFFFF, true}, {9, 0x00FFFFFF, true}};
    EXPECT_EQ(rig.bus.Writes(), depacketizer);

    rig.bus.Record(true);
    rig.vita.Reset();
    // The low half gets 0x100 plus the stream index, and the high half of the id is left as it
    // was. Two words appear because two VITA streams are configured.
    const std::vector<Access> vita{{2112, 0xFFFF0100, true}, {2113, 0xFFFF0101, true}};
    EXPECT_EQ(rig.bus.Writes(), vita);

    rig.bus.Record(true);
    rig.vitaDepack.Reset(); // no VITA stream out
    EXPECT_TRUE(rig.bus.Writes().empty());
}

TEST(Packetizer, DisabledStepsWriteNothing)
{
    StreamRig rig;
    rig.Resolve();
    // SetEnabled is called through the ITarvoSubDevice base, the switch that gates the four
    // sequence steps below.
    for (ITarvoSubDevice* d : std::initializer_list<ITarvoSubDevice*>{&rig.ovra, &rig.depack,
                                                                      &rig.vita, &rig.vitaDepack})
        d->SetEnabled(false);
    rig.bus.Record(true);
    for (ITarvoSubDevice* d : std::initializer_list<ITarvoSubDevice*>{&rig.ovra, &rig.depack,
                                                                      &rig.vita, &rig.vitaDepack}) {
        d->Reset();
        d->Preconfigure();
        d->Configure();
        d->AfterStreamStop();
    }
    EXPECT_TRUE(rig.bus.Accesses().empty());
    // Accessors still answer.
    rig.ovra.SetPeripheralId(0, 9);
    // The flag gates the sequence steps and not the setters, so this write reaches the model and
    // reads back.
    EXPECT_EQ(rig.ovra.PeripheralId(0), 9u);
}

TEST(Packetizer, PacketIntervalInFourMicrosecondUnitsClampedToItsField)
{
    TestSupport::TraceCapture capture;
    StreamRig rig;
    // 0.001 s divided by 4 microseconds is 250 units. No Resolve is needed, as the interval
    // belongs to the whole packetizer and not to a stream.
    rig.ovra.SetPacketInterval(0.001f);
    EXPECT_EQ(rig.packetizer.Word(35) & 0x3FFFFF, 250u);
    EXPECT_FLOAT_EQ(rig.ovra.PacketInterval(), 0.001f);

    rig.ovra.SetPacketInterval(100.0f); // 25,000,000 units: more than 22 bits
    // The largest value of the 22-bit field is 4,194,303. Masking 25,000,000 instead of clamping
    // it would leave a much shorter interval that looks valid.
    EXPECT_EQ(rig.packetizer.Word(35) & 0x3FFFFF, 0x3FFFFFu);
    EXPECT_TRUE(Logged(capture, "Ovra packet interval units 25000000 beyond its field"));
    rig.ovra.SetPacketInterval(-1.0f);
    // A negative interval ends at 0; converting it straight to an unsigned number would not give a
    // defined result.
    EXPECT_EQ(rig.packetizer.Word(35) & 0x3FFFFF, 0u);
}

TEST(Packetizer, PacketSizesClampInsteadOfWrapping)
{
    TestSupport::TraceCapture capture;
    StreamRig rig;
    rig.Resolve();
    rig.ovra.SetPeripheralId(0, 0x41);
    // One more than 24 bits can hold. Without the clamp the extra bit would run into the id byte,
    // which is why an id is set first.
    rig.ovra.SetPacketWords(0, 0x1000000);
    EXPECT_EQ(rig.ovra.PacketWords(0), 0xFFFFFFu);
    EXPECT_EQ(rig.ovra.PeripheralId(0), 0x41u); // the id field is untouched
    rig.ovra.SetPacketSize(0, 0xFFFFFFFEu);     // + 4 would wrap to 2
    EXPECT_EQ(rig.ovra.PacketWords(0), 0xFFFFFFu);
    EXPECT_TRUE(Logged(capture, "Ovra packet words"));
    rig.vita.SetPacketSize(1, 0xFFFFFFFCu); // + 8 would wrap to 4
    // The VITA size has a whole 32-bit word to itself, so its limit is 0xFFFFFFFF and not the 24
    // bits of the Ovra field.
    EXPECT_EQ(rig.vita.PacketWords(1), 0xFFFFFFFFu);
    rig.vita.SetPacketSize(0, 100);
    // The model is attached at the Timestamp register, 32 words into the window, so window offset
    // 48 is its word 16. The stored 108 is the size 100 plus 8 words of VITA header and trailer.
    EXPECT_EQ(rig.vitaPacketizer.Word(48 - 32), 108u);
    EXPECT_EQ(rig.vita.PacketSize(0), 100u);
}

TEST(Packetizer, ForcedPacketSizeAndStreamCounts)
{
    StreamRig rig;
    rig.ovra.SetForcedPacketSize(true);
    EXPECT_TRUE(rig.ovra.ForcedPacketSize());
    rig.ovra.SetForcedPacketSizeEnable(5, false);
    // The overall getter is true just when the bits of all eight streams are set, so clearing
    // stream 5 turns it off.
    EXPECT_FALSE(rig.ovra.ForcedPacketSize());
    EXPECT_FALSE(rig.ovra.ForcedPacketSizeEnable(5));
    rig.ovra.SetForcedPacketSizeEnable(8, true); // no such stream
    // Eight ones without bit 5: 0xFF & ~0x20 = 0xDF. Index 8 must not set a bit above the eight
    // streams.
    EXPECT_EQ(rig.packetizer.Word(34), 0xDFu);

    rig.ovra.SetStreamCount(3);
    EXPECT_EQ(rig.ovra.StreamCount(), 3u);
    // Word 0 has one enable bit per stream, so a count of 3 sets bits 0 to 2.
    EXPECT_EQ(rig.packetizer.Word(0), 0x7u);
    rig.ovra.SetStreamCount(9);
    // A count above 8 is refused here and the old one stays, unlike a resolved count, which is cut
    // to 8.
    EXPECT_EQ(rig.ovra.StreamCount(), 3u);
}

TEST(Packetizer, SpectrumStreamsFollowTheCountAfterGrowing)
{
    StreamRig rig;
    rig.ovra.SetStreamCount(2);
    // The range check uses the count after growing: 2 + 2 = 4 makes streams 0 to 3 valid. The even
    // streams to add are 2 and 4, so stream 2 passes the check and stream 4 does not.
    rig.ovra.AddEvenSpectrumStreams(2); // count 4: stream 2 set up, stream 4 only its forced bit
    EXPECT_EQ(rig.ovra.StreamCount(), 4u);
    EXPECT_EQ(rig.ovra.PeripheralId(2), 0x40u);
    EXPECT_EQ(rig.ovra.PacketSize(2), 16448u);
    // Stream registers start at word 3, so this is stream 4's word, still at its reset value.
    EXPECT_EQ(rig.packetizer.Word(3 + 4), PlainRegistersModel::PacketizerResetValues()[3 + 4]);
    EXPECT_TRUE(rig.ovra.ForcedPacketSizeEnable(4));
    // The mask picks the enable bits of streams 2 to 4; just stream 2 is on.
    EXPECT_EQ(rig.packetizer.Word(0) & 0x1C, 0x04u);

    rig.ovra.AddOddSpectrumStreams(1); // count 5: stream 3
    EXPECT_EQ(rig.ovra.PeripheralId(3), 0x41u);
    EXPECT_EQ(rig.ovra.PacketSize(3), 520u);

    // In 32 bits 5 + 0xFFFFFFFF wraps to 4, so a check on the plain sum would accept it. The loop
    // over the requested streams must not run four billion times either.
    rig.ovra.AddOddSpectrumStreams(0xFFFFFFFFu); // too many: count stays, ends quickly
    EXPECT_EQ(rig.ovra.StreamCount(), 5u);
}

TEST(Packetizer, DepacketizerSecondaryStreamsFollowThePrimaryOnes)
{
    StreamRig rig;
    rig.counts.ovraOut = 1;
    rig.counts.extraOut = 2;
    rig.Resolve();
    rig.depack.Reset();
    EXPECT_EQ(rig.depack.DefaultPeripheralId(), 27u);
    EXPECT_EQ(rig.depack.StreamPeripheralId(0), 0u);
    // With one primary stream the secondary ones begin at index 1, and their ids count up from
    // 0x80.
    EXPECT_EQ(rig.depack.StreamPeripheralId(1), 0x80u);
    EXPECT_EQ(rig.depack.StreamPeripheralId(2), 0x81u);
    EXPECT_EQ(rig.depack.StreamPeripheralId(3), 0u);

    // The total includes the 2 secondary streams, so a total of 1 would leave a negative number of
    // primary ones.
    rig.depack.SetStreamCount(1); // below the secondary count: refused
    EXPECT_EQ(rig.depack.StreamCount(), 3u);
    // The secondary count is kept when the primary one changes: 4 + 2 = 6.
    rig.depack.SetPrimaryStreamCount(4);
    EXPECT_EQ(rig.depack.StreamCount(), 6u);
    rig.depack.SetSecondaryStreamCount(5); // 4 + 5 > 8
    EXPECT_EQ(rig.depack.SecondaryCount(), 2u);
    rig.depack.SetPeripheralId(0x33);
    EXPECT_EQ(rig.depack.PeripheralId(), 0x33u);
}

TEST(Packetizer, CountsAboveTheRegistersAreCut)
{
    TestSupport::TraceCapture capture;
    StreamRig rig;
    // Both kinds of count exceed their registers: 20 Ovra streams against 8, 40 VITA streams
    // against 16. For the depacketizer it is the sum 6 + 6 = 12 that is cut to 8.
    rig.counts.ovraIn = 20;
    rig.counts.vitaIn = 40;
    rig.counts.ovraOut = 6;
    rig.counts.extraOut = 6;
    rig.Resolve();
    EXPECT_EQ(rig.ovra.StreamCount(), 8u);
    EXPECT_EQ(rig.vita.StreamCount(), 16u);
    EXPECT_EQ(rig.depack.StreamCount(), 8u);
    rig.ovra.Reset();
    rig.vita.Reset();
    // The last VITA stream that fits gets 0x100 + 15.
    EXPECT_EQ(rig.vita.StreamIdLow(15), 0x10Fu);
    EXPECT_TRUE(Logged(capture, "Ovra packetizer stream count 20 limited to 8"));
}

TEST(Packetizer, TimestampControlIsOneFlushedWord)
{
    StreamRig rig;
    rig.Resolve();
    rig.bus.Record(true);
    rig.vita.SetTimestampControl(false, 1, 2);
    // The word is 0x25 = binary 10 01 0 1: fractional mode 2 in bits 4 and 5, integer mode 1 in
    // bits 2 and 3, external PPS off in bit 1, and bit 0 on. The log holds one write and no read,
    // so the sub-device builds the word from its own copy.
    EXPECT_EQ(rig.bus.Accesses(), (std::vector<Access>{{2081, 0x25, true}}));
    EXPECT_TRUE(rig.vita.InternalPps());
    EXPECT_EQ(rig.vita.IntegerTimestampMode(), 1u);
    EXPECT_EQ(rig.vita.FractionalTimestampMode(), 2u);

    rig.bus.Record(true);
    rig.vita.AfterStreamStop();
    rig.vita.SetExternalPps(true);
    rig.vita.SetIntegerTimestampMode(3);
    rig.vita.Configure();
    rig.vita.SetTimestamp(1234);
    // Each step changes its own field and sends the whole word again: AfterStreamStop clears bit
    // 0, external PPS sets bit 1, integer mode 3 fills bits 2 and 3, and Configure sets bit 0. The
    // timestamp value goes to the word before it.
    const std::vector<Access> expected{{2081, 0x24, true},
                                       {2081, 0x26, true},
                                       {2081, 0x2E, true},
                                       {2081, 0x2F, true},
                                       {2080, 1234, true}};
    EXPECT_EQ(rig.bus.Accesses(), expected);
    EXPECT_FALSE(rig.vita.InternalPps());
}

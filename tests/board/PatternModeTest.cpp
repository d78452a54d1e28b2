/*
 * Tests the pattern-mode sub-device from two sides. The command tests send packets through a
 * simulated board's outgoing ring and compare the words the engine consumed, bit for bit. Delivery
 * runs in the background, so they wait for the consumed count before they look. The mode and
 * self-test cases use a register rig without a stream instead and check the single mode word. One
 * further case feeds hand-built packets to the board's decoder model, which ties the expected
 * layout to what the model accepts.
 */
#include "board/stream/PatternMode.h"
#include "sim/board/PatternModeModel.h"
#include "streaming/Buffer.h"
#include "tests/board/FrontEndRig.h"
#include "tests/common/SimStreamRig.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

using namespace Corvane;
using L = PatternModeLayout;

namespace {

// The alignment and unit size of 8 explain the numbers below: a length of 4096 is sent as 512 and
// a start of 100 as 12, the remainder being dropped.
struct Answers : IRequires_PatternMode
{
    // The board may be null for tests that use just the mode register and send no packet.
    explicit Answers(IIsAVitaPacketStreamBoard* board) : board(board) {}
    IIsAVitaPacketStreamBoard* Baseboard() override { return board; }
    std::uint32_t AddressAlignment() override { return 8; }
    std::uint32_t UnitSize() override { return 8; }
    bool SinglePacket() override { return single; }
    IIsAVitaPacketStreamBoard* board;
    bool single = false;
};

// A pattern-mode sub-device whose packets go through a simulated board's outgoing ring.
struct PacketRig
{
    // The stream has to run before a command is sent, or the engine would have nothing to consume.
    PacketRig() { rig.stream->Start(); }
    // Separate from the constructor so that a test can set answers.single first.
    void Resolve() { pattern.ResolveRequirements(); }
    // Waits for exactly this many packets, so it also fails if the sub-device sends more than
    // expected before the check sees the right count. The packets come back in sending order.
    std::vector<std::vector<std::uint32_t>> Sent(std::uint64_t packets)
    {
        EXPECT_TRUE(
            StreamingTest::WaitUntil([&] { return rig.engine.Stats().consumed == packets; }));
        return rig.engine.Transmitted();
    }

    StreamingTest::SimStreamRig rig{0x1000};
    // Declared after the rig because it takes the address of the rig's board.
    Answers answers{&rig.board};
    AddressingSpace noRegisters; // the mode word is not used here
    Tarvo_DacPatternModeSystem pattern{answers, noRegisters, {}};
};

constexpr std::uint32_t kVitaWord0 = 0x1CF0000C; // type 1, indicators 12, TSI 3, TSF 3, 12 words

// A command packet of a set as the board receives it.
std::vector<std::uint32_t> VitaCommand(std::uint32_t streamId, std::uint32_t body0,
                                       std::uint32_t body1, std::uint32_t body2,
                                       std::uint32_t body3)
{
    // Twelve words: a header of seven, four of body, and a trailer. The body is length, start,
    // code with its flag bits, and parameter. Bits 15 and 16 of the second word are set for every
    // stream id.
    return {kVitaWord0, 0x10000u | 0x8000u | streamId,
            0,          0x00030000,
            0,          0,
            0,          body0,
            body1,      body2,
            body3,      0x00F00000};
}

} // namespace

TEST(PatternMode, SingleCommandBitForBit)
{
    PacketRig rig;
    rig.Resolve();
    rig.pattern.SendCommand(0x05, 0x21, 100, 4096, 0xDEADBEEF, 1, 1);
    const auto sent = rig.Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    // Bit 31 marks a single command, the next byte is the peripheral id 5, and the low bits give
    // the packet's 8 words. After three zero words come the length 4096 / 8 = 512, the start 100 /
    // 8 = 12, the code with bit 16 for position 1 and bit 18 for the last argument, and the
    // parameter.
    const std::vector<std::uint32_t> expected = {
        0x85000008, 0, 0, 0, 512, 12, 0x21u | (1u << 16) | (1u << 18), 0xDEADBEEF};
    EXPECT_EQ(sent[0], expected);
    const auto packet = Sim::PatternModeModel::Decode(sent[0]);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->single);
    EXPECT_EQ(packet->commands.size(), 1u);
}

TEST(PatternMode, CommandSetCarriesOnePacketPerStreamWithTheLengthShared)
{
    PacketRig rig;
    rig.Resolve();
    TestSupport::TraceCapture capture;
    // The length is split between the four streams: 4096 / 4 = 1024, which is 128 units of 8 each.
    // The start is the same in each packet. Position 3 sets neither position bit, so the code
    // words hold plain codes.
    rig.pattern.SendCommandSet(0x05, {5, 6, 7, 8}, {0x10, 0x11, 0x12, 0x13}, 100, 4096, 0x1234, 3,
                               0);
    const auto sent = rig.Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    // 0x34 is 52 words: 4 of Ovra header and 4 packets of 12. Bit 31 is clear for a set.
    std::vector<std::uint32_t> expected = {0x05000034, 0, 0, 0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto packet = VitaCommand(5 + i, 128, 12, 0x10 + i, 0x1234);
        expected.insert(expected.end(), packet.begin(), packet.end());
    }
    EXPECT_EQ(sent[0], expected);
    EXPECT_EQ(sent[0].size(), 52u);

    // The trace shows each packet's words.
    const auto lines = capture.Bodies();
    // Counts matching lines instead of comparing the whole capture, as other lines may be traced
    // as well.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("Command Vita Header") != std::string::npos;
                            }),
              4);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.find("...0x [0x1cf0000c]") != std::string::npos;
                           }),
              lines.end());
}

TEST(PatternMode, SinglePacketBoardsSendTheFirstStreamWithTheWholeLength)
{
    PacketRig rig;
    rig.answers.single = true;
    rig.Resolve();
    // The second stream and code are ignored, and the whole 4096 / 8 = 512 goes to stream 9. The
    // id 0x105 is cut to its low byte, so it cannot spill into the neighbouring header bits.
    rig.pattern.SendCommandSet(0x105, {9, 10}, {0x7F, 0x01}, 64, 4096, 0, 2, 1);
    const auto sent = rig.Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    // 0x10 is 16 words, the header of 4 and one VITA packet of 12.
    std::vector<std::uint32_t> expected = {0x05000010, 0, 0, 0};
    const auto packet = VitaCommand(9, 512, 8, 0x7Fu | (1u << 17) | (1u << 18), 0);
    expected.insert(expected.end(), packet.begin(), packet.end());
    EXPECT_EQ(sent[0], expected);
}

TEST(PatternMode, PositionSelectsBitsSixteenAndSeventeen)
{
    PacketRig rig;
    rig.Resolve();
    // Each pair is a position and the value expected in bits 16 and 17. Position 0 and positions
    // above 3 both give 3, so an odd value cannot reach other bits.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{0, 3}, {1, 1}, {2, 2},
                                                                        {3, 0}, {4, 3}, {99, 3}};
    // Code, flag and parameter are 0, so word 6 holds nothing but the position bits.
    for (const auto& [position, bits] : cases)
        rig.pattern.SendCommand(1, 0, 0, 0, 0, position, 0);
    const auto sent = rig.Sent(cases.size());
    ASSERT_EQ(sent.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sent[i][6], cases[i].second << 16) << "position " << cases[i].first;
}

TEST(PatternMode, NothingIsSentWithoutAConnectedStream)
{
    PacketRig rig;
    rig.Resolve();
    // Disconnected after Resolve, so the sub-device has its board but no stream to send through.
    rig.rig.stream->DisconnectDevice();
    rig.pattern.SendCommand(1, 0, 0, 8, 0, 1, 0);
    rig.pattern.SendCommandSet(1, {1}, {1}, 0, 8, 0, 1, 0);
    // A set without streams or codes is a caller error: nothing is built.
    TestSupport::TraceCapture capture;
    // Empty lists have no first stream to fall back on and would make the length per stream a
    // division by zero, so the call has to return early with one trace line.
    rig.pattern.SendCommandSet(1, {}, {}, 0, 8, 0, 1, 0);
    const auto lines = capture.Bodies(); // the stream's threads trace too
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("Pattern command set without stream ids or codes") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_EQ(rig.rig.engine.Stats().consumed, 0u);
}

TEST(PatternMode, PacketizedWordsAddAVitaHeaderAndTrailerPerPacket)
{
    PacketRig rig;
    struct Case
    {
        std::uint32_t words, payload, streams, result;
    };
    // The words are first divided between the streams, then rounded up to packets, at 8 extra
    // words each. 1010 over 2 streams is 505 each, so 6 packets each, and 1010 + 12 * 8 = 1106.
    // 1001 halves to 500, so it stays at 5 packets each and gives 1081.
    for (const Case c : {Case{1000, 100, 2, 1080}, Case{1001, 100, 2, 1081},
                         Case{1010, 100, 2, 1106}, Case{0, 100, 2, 0}, Case{7, 100, 1, 15}})
        EXPECT_EQ(rig.pattern.PacketizedWords(c.words, c.payload, c.streams), c.result)
            << c.words << "/" << c.payload << "/" << c.streams;
}

TEST(PatternMode, CommandsDecodeAsTheBoardReadsThem)
{
    // The sum gives a size of 16 words: 4 of header plus the 12 of the packet added below.
    std::vector<std::uint32_t> set = {0x0500000Fu + 1, 0, 0, 0};
    const auto packet = VitaCommand(3, 4, 5, 0x42u | (1u << 16), 9);
    set.insert(set.end(), packet.begin(), packet.end());
    Sim::PatternModeModel model;
    ASSERT_TRUE(model.Consume(set));
    Sim::PatternModeModel::Command expected;
    expected.streamId = 3;
    expected.length = 4;
    expected.start = 5;
    expected.code = 0x42;
    expected.bit16 = true;
    expected.parameter = 9;
    ASSERT_EQ(model.Received().size(), 1u);
    EXPECT_EQ(model.Received()[0].commands, std::vector{expected});

    for (std::size_t word : {0u, 5u, 7u, 15u}) {
        // Works on a fresh copy each time, so each rejection comes from one flipped bit alone.
        auto broken = set;
        broken[word] ^= 0x00010000; // a size field, the stream flag, header word 3, the trailer
        EXPECT_FALSE(model.Consume(broken)) << "word " << word;
    }
    EXPECT_EQ(model.Rejected(), 4u);
}

namespace {

// No board is given, as these tests stay on the mode register in window W0.
struct ModeRig : BoardTest::FrontEndRig
{
    Answers answers{nullptr};
    Tarvo_DacPatternModeSystem pattern{answers, w0, {}};
    Sim::PatternModeModel& Model() { return Block<Sim::PatternModeModel>(); }
};

constexpr std::uint32_t kMode = L::Window + L::Mode;

} // namespace

TEST(PatternMode, ModeWordAndStatus)
{
    ModeRig rig;
    rig.pattern.SetEnabled(true);
    // Enabling writes mode 2, while the status read back from the model is 1; the two are
    // different fields and must not be compared with each other.
    EXPECT_EQ(rig.Word(kMode), L::ModeField.Put(2));
    EXPECT_TRUE(rig.Model().PlaybackOn());
    EXPECT_TRUE(rig.pattern.IsEnabled());
    EXPECT_EQ(rig.pattern.ModeStatus(), 1u);
    // Written past the sub-device. IsEnabled turns false, which shows that it reads the register
    // and does not trust a remembered flag.
    rig.logic.Write(kMode, L::ModeField.Put(3));
    EXPECT_FALSE(rig.pattern.IsEnabled());
    rig.pattern.SetEnabled(false);
    EXPECT_EQ(rig.pattern.ModeStatus(), 0u);
    EXPECT_EQ(L::ModeField.Get(rig.Word(kMode)), 0u);
}

TEST(PatternMode, SelfTestWaitsAMinuteOnTheTimeSource)
{
    for (const std::uint32_t errors : {0u, 3u}) {
        ModeRig rig;
        rig.Model().SetTestErrors(errors);
        rig.Record();
        // Taken as a difference, because building the rig may already have slept on this clock.
        const auto slept = rig.clock.SleptNs();
        EXPECT_EQ(rig.pattern.RunSelfTest(), errors == 0);
        EXPECT_EQ(rig.clock.SleptNs() - slept, 60'000'000'000);
        // Read-modify-writes: the error field read back goes out again.
        const std::uint32_t read = L::TestErrors.Put(errors);
        // The first write sets the test control bit and the second clears it after the wait. With
        // 3 errors both writes carry the 3 along, and the self-test returns false.
        EXPECT_EQ(rig.Writes(), (std::vector<BoardTest::Write>{
                                    {kMode, read | L::TestControl.Put(1)}, {kMode, read}}));
        EXPECT_EQ(rig.pattern.TestErrors(), errors);
    }
}

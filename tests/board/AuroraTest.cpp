/*
 * Checks the link ports against register models: the sequence of control writes, the status and
 * error bits, and the transceiver lines and I2C devices that belong to a port. Ports 0 and 2 share
 * one register window and ports 1 and 3 another, with the later port of each pair at the Second
 * offset. The rig resolves its ports up front but leaves their models absent, so a test calls
 * MakePresent first, then drives the port and compares what the model was written or the bus
 * recorded. Log lines are compared as well, since the link tests report through them.
 */
#include "board/links/Aurora.h"
#include "sim/board/AuroraModel.h"
#include "tests/board/FrontEndRig.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using BoardTest::Write;
using L = AuroraLayout;

namespace {

// The board's four ports as its device map builds them.
struct AuroraRig : BoardTest::FrontEndRig
{
    IRequires_Nothing nothing;
    TarvoAurora port0{nothing, 0, w8, {}};
    TarvoAurora port1{nothing, 0, w9, {}};
    TarvoAurora port2{nothing, 0, w8, TarvoAurora::Record::LinkOnly(L::Second)};
    TarvoAurora port3{nothing, 0, w9, TarvoAurora::Record::LinkOnly(L::Second)};
    AuroraRig()
    {
        // Resolved here once, so tests can ask the rig's ports for their transceivers straight
        // away. A port that a test builds itself has to be resolved there.
        for (TarvoAurora* p : {&port0, &port1, &port2, &port3})
            p->ResolveRequirements();
    }
    // Models in the order the board kind places them: ports 0, 2, 1, 3.
    Sim::AuroraPortModel& Model(int port)
    {
        // Turns a port number into a position: port 1 is the third block placed, so Model(1)
        // fetches index 2.
        static constexpr int placed[4] = {0, 2, 1, 3};
        return Block<Sim::AuroraPortModel>(std::size_t(placed[port]));
    }
    void MakePresent(int port, Sim::AuroraPortModel::Options options = {})
    {
        // These two fields override what the caller passed: the port becomes present, and ports 0
        // and 1 alone get transceiver registers. A test that wants another mix calls SetOptions
        // itself.
        options.present = true;
        options.transceivers = port < 2;
        Model(port).SetOptions(options);
    }
};

std::vector<std::string> Texts(const TestSupport::TraceCapture& capture)
{
    // rfind with position 0 can match at the very start alone, so the check below tests a prefix;
    // a body with "Register" further in is kept.
    std::vector<std::string> texts;
    for (const auto& body : capture.Bodies())
        if (body.rfind("Register", 0) != 0) // register traces are not the link's
            texts.push_back(body);
    return texts;
}

constexpr std::uint32_t kTest0 = L::Window0 + L::TestControl;
constexpr std::uint32_t kControl0 = L::Window0 + L::ControlStatus;

} // namespace

TEST(Aurora, PortsAreAbsentUnlessTheBoardHasLinks)
{
    AuroraRig rig;
    for (TarvoAurora* p : {&rig.port0, &rig.port1, &rig.port2, &rig.port3})
        EXPECT_FALSE(p->IsPresent());
    rig.MakePresent(1);
    rig.Model(1).SetOptions({.present = true});
    EXPECT_TRUE(rig.port1.IsPresent()); // test control reads 0
    // The model is still present here; being disabled is enough for the port to report itself
    // absent.
    rig.port1.SetEnabled(false);
    EXPECT_FALSE(rig.port1.IsPresent());
}

TEST(Aurora, InitialiseThenTestAPresentLink)
{
    AuroraRig rig;
    Sim::AuroraPortModel::Options options;
    options.errorCount = 17;
    rig.MakePresent(0, options);
    TestSupport::TraceCapture capture;
    rig.Record();
    const auto slept = rig.clock.SleptNs();
    rig.port0.InitTest(5);
    // The waits run on the rig's clock, so the 6 ms can be checked to the nanosecond.
    EXPECT_EQ(rig.clock.SleptNs() - slept, 6'000'000);
    const std::uint32_t lanes = L::Lanes.Put(5);
    // Bit 1 is pulsed, then bit 6, and each goes back to zero before the next step. The lane field
    // is written by itself before bit 0 joins it, and stays in the word from then on.
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kControl0, 0},
                                                {kControl0, 2},
                                                {kControl0, 0},
                                                {kControl0, 0x40},
                                                {kControl0, 0},
                                                {kControl0, lanes},
                                                {kControl0, lanes | 1}}));
    rig.port0.StartTest();
    EXPECT_EQ(rig.Model(0).Written(L::TestControl) & 3u, 3u);
    // StartTest adds bits 2, 7 and 8 to what InitTest left, keeping the lanes and bit 0.
    EXPECT_EQ(rig.Model(0).Written(L::ControlStatus) & 0x1FFu, lanes | 1u | 4u | 0x80u | 0x100u);
    EXPECT_TRUE(rig.port0.ChannelUp());
    rig.port0.EndTest();
    EXPECT_EQ(rig.Model(0).Written(L::TestControl) & 3u, 0u);
    // EndTest leaves bit 1 set and bits 0 and 2 clear, so the port does not return to an all-zero
    // control word.
    EXPECT_EQ(rig.Model(0).Written(L::ControlStatus) & 7u, 2u);
    // "Channel Up State false" is logged before the channels are enabled, which is why it does not
    // clash with ChannelUp being true after StartTest.
    EXPECT_EQ(Texts(capture), (std::vector<std::string>{
                                  "Init Aurora Test", "Pll Lock State true", "Starting Aurora Test",
                                  "Channel Up State false", "Aurora Enable Channels",
                                  "Aurora Start", "Hard Error false", "Soft Error false",
                                  "Frame Error false", "ErrorCount [17]", "Ending Aurora Test"}));
}

TEST(Aurora, LinkTestOnAnAbsentPortOnlyLogsWhatItReads)
{
    AuroraRig rig;
    TestSupport::TraceCapture capture;
    // An absent port does not stop the sequence: the steps run and log as usual. It reads as
    // 0xBADA55, and that shifted right by 16 is 0xBA, the 186 logged as error count.
    rig.port1.InitMultiBoardTest(1);
    rig.port1.StartMultiBoardTest();
    rig.port1.EndMultiBoardTest();
    EXPECT_EQ(Texts(capture),
              (std::vector<std::string>{"Init Multi-Board Aurora Test", "Pll Lock State false",
                                        "Starting Multi-Board Aurora Test",
                                        "Channel Up State false", "Aurora Start",
                                        "Hard Error false", "Soft Error false", "Frame Error false",
                                        "ErrorCount [186]", // of 0xBADA55
                                        "Ending Multi-Board Aurora Test"}));
}

TEST(Aurora, MultiBoardStepsAndErrorBits)
{
    AuroraRig rig;
    Sim::AuroraPortModel::Options options;
    options.hardError = true;
    options.frameError = true;
    rig.MakePresent(1, options);
    // The steps called one by one must leave the two low test-control bits set, just as StartTest
    // does.
    rig.port1.Initialize(1);
    rig.port1.StartMultiBoardTx();
    rig.port1.StartMultiBoardRx();
    rig.port1.EnableMultiBoardChannels7();
    rig.port1.Start();
    EXPECT_EQ(rig.Model(1).Written(L::TestControl), 3u);
    EXPECT_TRUE(rig.port1.ChannelUp());
    EXPECT_TRUE(rig.port1.HardError());
    // The options set hard and frame errors but no soft error, so a mix-up between the three bits
    // would show.
    EXPECT_FALSE(rig.port1.SoftError());
    EXPECT_TRUE(rig.port1.FrameError());
    rig.port1.ClearControl();
    EXPECT_EQ(rig.Model(1).Written(L::ControlStatus), 0u);
    // With the control word at zero, the port reads its PLL as unlocked.
    EXPECT_FALSE(rig.port1.PllLocked());
}

TEST(Aurora, SfpTransceiverLines)
{
    AuroraRig rig;
    Sim::AuroraPortModel::Options options;
    // A line's bit is its base bit plus the transceiver's index, so this gives transceiver 1 a
    // transmit fault and leaves cage 3 without a module.
    options.cageLines = (1u << (L::TxFaultBit + 1)) | (1u << (L::ModuleAbsentBit + 3));
    rig.MakePresent(0, options);
    IAuroraSfp* sfp = rig.port0.Transceivers();
    ASSERT_NE(sfp, nullptr);
    EXPECT_EQ(sfp->TransceiverCount(), 4u);
    // An index past the end gives transceiver 0. It does not wrap, which for 7 of 4 would have
    // given transceiver 3.
    EXPECT_EQ(sfp->Transceiver(7), sfp->Transceiver(0));
    EXPECT_FALSE(sfp->PortFlag());

    // Read-modify-writes carry the cage's lines along; the host's lines are bits 0-11.
    const auto hostLines = [&] { return rig.Model(0).Written(L::SfpControl) & 0xFFFu; };
    sfp->Transceiver(2)->SetModuleEnabled(false);
    // The line disables the module when set: switching transceiver 2 off sets bit 2, and switching
    // it on clears that bit again.
    EXPECT_EQ(hostLines(), 4u);
    sfp->Transceiver(2)->SetModuleEnabled(true);
    sfp->Transceiver(3)->SetRateSelect1(true);
    // Rate select 1 of transceiver 3 is bit 8 + 3 = 11. The whole masked word is compared, so a
    // bit left behind by transceiver 2 would fail here.
    EXPECT_EQ(hostLines(), 1u << 11);
    EXPECT_TRUE(sfp->Transceiver(2)->ModuleEnabled());
    EXPECT_TRUE(sfp->Transceiver(3)->RateSelect1());
    EXPECT_TRUE(sfp->Transceiver(1)->TxFault());
    EXPECT_FALSE(sfp->Transceiver(0)->TxFault());
    EXPECT_TRUE(sfp->Transceiver(3)->ModuleAbsent());
    sfp->Transceiver(0)->SetLowPowerMode(true); // no such line on an SFP cage
    EXPECT_FALSE(sfp->Transceiver(0)->LowPowerMode());
}

TEST(Aurora, EachSfpTransceiverHasAnI2CDeviceOnItsOwnPins)
{
    AuroraRig rig;
    rig.MakePresent(0);
    IAuroraSfp* sfp = rig.port0.Transceivers();
    ASSERT_NE(sfp, nullptr);
    EXPECT_EQ(sfp->TransceiverI2c(0), sfp->TransceiverI2c(7));
    for (std::uint32_t t = 0; t < 4; ++t) {
        I2CDeviceN* device = sfp->TransceiverI2c(t);
        EXPECT_EQ(device->AddressByte(), 0xA0);
        EXPECT_TRUE(device->FinalNack());
        EXPECT_FALSE(device->Swap() || device->LsbFirst() || device->ClockStretching());
        // Comparing with the earlier transceivers alone still covers all pairs.
        for (std::uint32_t other = 0; other < t; ++other)
            EXPECT_NE(device->Pins(), sfp->TransceiverI2c(other)->Pins());
    }

    // Transceiver 2 drives bit 2 (SDA) and bit 6 (SCL) and reads bits 10 and 14.
    I2CDeviceIntf* pins = sfp->TransceiverI2c(2)->Pins();
    rig.Record();
    // SDA falls while SCL is high, which is an I2C start. The release further down raises SCL
    // before SDA and so forms the matching stop.
    pins->SetSda(false);
    pins->SetScl(false);
    EXPECT_EQ(rig.Model(0).Written(L::SfpI2c) & 0xFFu, 0xFFu & ~((1u << 2) | (1u << 6)));
    EXPECT_FALSE(pins->Sda());
    EXPECT_FALSE(pins->Scl());
    // The lines share one register, so this shows that pulling transceiver 2's pair low leaves the
    // others high.
    for (std::uint32_t t : {0u, 1u, 3u}) {
        EXPECT_TRUE(sfp->TransceiverI2c(t)->Pins()->Sda()) << t;
        EXPECT_TRUE(sfp->TransceiverI2c(t)->Pins()->Scl()) << t;
    }
    pins->SetScl(true);
    pins->SetSda(true);
    for (const Write& w : rig.Writes())
        EXPECT_EQ(w.first, L::Window0 + L::SfpI2c);
}

// Reads n bytes starting at byte offset at, with the lowest byte of a word first: byte 22 is bits
// 16-23 of word 5. The caller keeps at + n within four times the word count.
std::string Text(const std::vector<std::uint32_t>& words, std::size_t at, std::size_t n)
{
    std::string text;
    for (std::size_t i = at; i < at + n; ++i)
        text += char(words[i / 4] >> (8 * (i % 4)) & 0xFF);
    return text;
}

TEST(Aurora, ModuleIdBytesComeThroughTheTransceiversI2CDevice)
{
    AuroraRig rig;
    Sim::AuroraPortModel::Options options;
    options.cageLines = 1u << (L::ModuleAbsentBit + 1); // cage 1 empty
    rig.MakePresent(1, options);
    IAuroraSfp* sfp = rig.port1.Transceivers();
    ASSERT_NE(sfp, nullptr);

    std::vector<std::uint32_t> id(32); // bytes 0-127, first byte least significant
    ASSERT_TRUE(sfp->TransceiverI2c(3)->ReadWords(0, id));
    EXPECT_EQ(id[0] & 0xFF, Sim::TransceiverCage::SfpIdentifier);
    EXPECT_EQ(Text(id, 20, 16), "LUMO SIM        ");
    EXPECT_EQ(Text(id, 68, 16), "SIM-3           ");
    // Byte 63 is a checksum: the low eight bits of the sum of bytes 0 to 62.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 63; ++i)
        sum += std::uint8_t(Text(id, i, 1)[0]);
    EXPECT_EQ(std::uint8_t(sum), std::uint8_t(Text(id, 63, 1)[0]));

    // One register read, bit for bit on cage 0's bus; the other cages' buses stay idle.
    for (int cage = 0; cage < 4; ++cage)
        rig.Model(1).Cage(cage).Bus().Slaves().ClearEvents();
    EXPECT_EQ(sfp->TransceiverI2c(0)->ReadRegister(20), 'L');
    using Sim::I2CEvent;
    // The register number goes out in a write, then a repeated start turns the bus round: 0xA1 is
    // 0xA0 with the read bit set. The final byte is not acknowledged, which tells the device to
    // stop sending.
    EXPECT_EQ(rig.Model(1).Cage(0).Bus().Slaves().Events(),
              (std::vector<I2CEvent>{{I2CEvent::Start},
                                     {I2CEvent::Address, 0xA0, true},
                                     {I2CEvent::Write, 20, true},
                                     {I2CEvent::RepeatedStart},
                                     {I2CEvent::Address, 0xA1, true},
                                     {I2CEvent::Read, 'L', false},
                                     {I2CEvent::Stop}}));
    for (int cage = 1; cage < 4; ++cage)
        EXPECT_TRUE(rig.Model(1).Cage(cage).Bus().Slaves().Events().empty()) << cage;

    // The empty cage does not answer its address.
    std::vector<std::uint32_t> none(1);
    EXPECT_FALSE(sfp->TransceiverI2c(1)->ReadRegisters(0, none));
    // Entry 0 is the start; entry 1 is the address that nobody acknowledged, which makes the read
    // return false.
    EXPECT_EQ(rig.Model(1).Cage(1).Bus().Slaves().Events()[1],
              (I2CEvent{I2CEvent::Address, 0xA0, false}));
}

TEST(Aurora, PortsWithoutTransceiverRegistersGetNoTransceiverSet)
{
    AuroraRig rig;
    rig.MakePresent(0);
    rig.MakePresent(2);
    EXPECT_EQ(rig.port2.Transceivers(), nullptr);
    EXPECT_EQ(rig.port3.Transceivers(), nullptr);
    rig.Record();
    rig.port2.StartSingleBoardTest();
    // Port 2 shares its window with port 0, so its writes must stay between Second and Second +
    // SecondWords.
    for (const Write& w : rig.Writes()) {
        EXPECT_GE(w.first, L::Window0 + L::Second);
        EXPECT_LT(w.first, L::Window0 + L::Second + L::SecondWords);
    }
    EXPECT_EQ(rig.Model(2).Written(L::TestControl) & 3u, 3u);
    EXPECT_EQ(rig.Model(0).Written(L::TestControl), 0u);
    // Shows that port 0 is really there, so its untouched test control above is not just the
    // silence of an absent port.
    EXPECT_NE(rig.Word(kTest0), L::Absent);
}

TEST(Aurora, QsfpPortLines)
{
    AuroraRig rig;
    Sim::AuroraPortModel::Options options;
    options.qsfp = true;
    rig.MakePresent(0, options);
    // A further port object over port 0's window, because the rig's own ports are not built as
    // QSFP ports.
    TarvoAurora qsfp{rig.nothing, TarvoAurora::QsfpPort, rig.w8, {}};
    qsfp.ResolveRequirements();
    IAuroraSfp* set = qsfp.Transceivers();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->TransceiverCount(), 1u);
    IAuroraSfpTransceiver* t = set->Transceiver(3);
    t->SetLowPowerMode(true);
    t->SetModuleReset(true);
    t->SetModuleEnabled(true);
    // Of the masked bits 0, 4 and 12, bit 12 alone is set: low power shows as a one, while an
    // asserted reset and an enabled module show as zeros.
    EXPECT_EQ(rig.Model(0).Written(L::SfpControl) & 0x1011u, 1u << 12);
    EXPECT_TRUE(t->LowPowerMode());
    EXPECT_TRUE(t->ModuleReset());
    EXPECT_TRUE(t->Alarm()); // interrupt line low
    t->SetRateSelect0(true);
    // The rate select call has no effect here and reads back false.
    EXPECT_FALSE(t->RateSelect0());
    EXPECT_EQ(set->TransceiverI2c(2)->ReadRegister(0), Sim::TransceiverCage::QsfpIdentifier);
    // The maker's name starts at byte 148 on this module, 128 further on than the 20 of an SFP
    // module.
    EXPECT_EQ(set->TransceiverI2c(0)->ReadRegister(148), 'L');

    TarvoAurora disabled{rig.nothing, 0, rig.w8, {}};
    disabled.SetEnabled(false);
    disabled.ResolveRequirements();
    // Resolving a disabled port creates no transceiver set, so callers must expect null.
    EXPECT_EQ(disabled.Transceivers(), nullptr);
}

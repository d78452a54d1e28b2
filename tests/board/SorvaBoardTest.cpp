/*
 * Tests the Sorva board object as a whole: its command trace, driver settings, access to
 * sub-devices, raw register access and lifetime next to a stream. A large part goes through the
 * Forth console, where a typed command passes the interpreter, the board and the driver before it
 * reaches a chip model, and the test checks both the printed line and the model. Closed boards get
 * special attention: reads must answer 0, writes must be dropped, and the simulation must count no
 * stale access. Most register tests therefore open the board first.
 */
#include "board/map/LogicWindows.h"
#include "sim/board/FrontEndModel.h"
#include "sim/board/SioPllModel.h"
#include "sim/chips/Ad9516Model.h"
#include "streaming/PacketInterfaceLayout.h"
#include "streaming/VitaPacketStream.h"
#include "tests/board/SorvaBoardRig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using BoardTest::ConsoleLines;
using BoardTest::SorvaBoardRig;

namespace {

std::uint32_t PciControlWord(SorvaBoardRig& rig)
{
    return rig.sim->Word(Sim::SimulatedBoard::First, PacketInterfaceLayout::Control);
}

// A started console with the board as its target.
struct Console
{
    // The target is set before Start, so the board is in place when the word set is loaded. The
    // lines are declared before the interpreter, which keeps a pointer to them.
    explicit Console(Tarvo_Sorva& board) : io("Tarvo_Sorva", &lines)
    {
        io.System().SetTarget(&board);
        io.Start();
    }
    // The lines a command gave.
    std::vector<std::string> Run(const std::string& command)
    {
        lines.Clear();
        io.Execute(command);
        return lines.Lines();
    }

    ConsoleLines lines;
    FiclIo io;
};

} // namespace

TEST(SorvaBoard, SendCommandPacksTheWordAndWrapsAtTheLimit)
{
    SorvaBoardRig rig;
    Tarvo_Sorva& board = *rig.board;
    board.SendCommand(5, 0xAB123456);
    // The code goes to the top byte and the value is cut to 24 bits, so the 0xAB of the argument
    // is lost and does not mix with the code 5.
    EXPECT_EQ(rig.Map().TraceWords(), (std::vector<std::uint32_t>{0x05123456}));
    // Starts at 1 because one command is already stored: 1 + 9999 gives the limit of 10000.
    for (int i = 1; i < 10000; ++i)
        board.SendCommand(1, std::uint32_t(i));
    EXPECT_EQ(rig.Map().TraceWords().size(), 10000u);
    board.SendCommand(7, 1);
    // The command after the limit empties the list and becomes its first word; older words are not
    // shifted out one at a time.
    EXPECT_EQ(rig.Map().TraceWords(), (std::vector<std::uint32_t>{0x07000001}));
    board.Open();
    board.SendCommand(2, 2);
    board.Reset();
    EXPECT_TRUE(rig.Map().TraceWords().empty());
}

TEST(SorvaBoard, PciControlModeSwapsModesOneAndTwo)
{
    SorvaBoardRig rig;
    rig.board->Open();
    // Pairs of the mode given and the value expected in bits 6 and 7. Modes 1 and 2 trade places
    // and the unknown mode 3 is stored as 0.
    const std::pair<int, std::uint32_t> modes[] = {{0, 0}, {1, 2}, {2, 1}, {3, 0}};
    for (const auto& [mode, hardware] : modes) {
        rig.board->SetPciControlMode(mode);
        EXPECT_EQ((PciControlWord(rig) >> 6) & 3u, hardware) << mode;
        // Reading undoes the swap, so a caller gets its own number back, except for 3, which comes
        // back as 0.
        EXPECT_EQ(rig.board->PciControlMode(), mode == 3 ? 0 : mode);
    }
}

TEST(SorvaBoard, BusMasterSizesAreGivenInBytes)
{
    SorvaBoardRig rig;
    rig.board->SetIncomingBusMasterSize(4194304);
    rig.board->SetOutgoingBusMasterSize(65536);
    // The driver counts 32-bit words: 4194304 bytes / 4 = 1048576. The board's getter multiplies
    // back to bytes.
    EXPECT_EQ(rig.Map().Driver().IncomingSize(), 1048576);
    EXPECT_EQ(rig.board->IncomingBusMasterSize(), 4194304u);
    EXPECT_EQ(rig.board->OutgoingBusMasterSize(), 65536u);
    // Sets both directions at once.
    rig.board->SetBusMasterSize(8192);
    EXPECT_EQ(rig.board->IncomingBusMasterSize(), 8192u);
    EXPECT_EQ(rig.board->OutgoingBusMasterSize(), 8192u);
}

TEST(SorvaBoard, HandsOutTheSubDevicesOfItsMap)
{
    SorvaBoardRig rig;
    Tarvo_Sorva& board = *rig.board;
    Tarvo_SorvaDeviceMap& map = rig.Map();
    EXPECT_EQ(&board.FpaLoadThread(), &map.FpaLoader().LoadThread());
    // The casts choose the interface part of the object. With several bases its address can differ
    // from that of the object itself, so both sides must have the same type.
    EXPECT_EQ(&board.OvraPacketizer(), static_cast<IOvraPacketizer*>(&map.Packetizer()));
    EXPECT_EQ(&board.VitaTimestamp(), static_cast<IVitaTimestamp*>(&map.VitaPacketizer()));
    EXPECT_EQ(&board.Alerts(), static_cast<IUsesTarvoAlerts*>(&map.Alerts()));
    EXPECT_EQ(&board.ClockIo(), &map.Ad9516Clock().ClockIo());
    EXPECT_EQ(board.RawClockDevices().Pll(), map.Ad9516Clock().Pll());
    EXPECT_EQ(&board.InputDevice(), static_cast<ITarvoIoDevice*>(&map.InputDevice()));
    EXPECT_EQ(&board.OutputDevice(), static_cast<ITarvoIoDevice*>(&map.OutputDevice()));
    EXPECT_EQ(board.InputDevice().ChannelCount(), 2);
    EXPECT_EQ(board.PacketDevice(), static_cast<PacketDeviceMap*>(&map));
    EXPECT_EQ(board.DeviceCount(), 1);
    EXPECT_EQ(board.DeviceDescriptions(), (std::vector<std::string>{"Tarvo-Sorva"}));
    EXPECT_EQ(board.BoardKind(), 1);
    EXPECT_EQ(board.DeviceName(), "");
}

TEST(SorvaBoard, RawAccessIsRefusedOnAClosedBoardAndOutsideTheRegions)
{
    SorvaBoardRig rig;
    Tarvo_Sorva& board = *rig.board;
    // Region sizes are in bytes and register indices in 32-bit words, hence the division by 4.
    // Taking them from the default configuration keeps the limits below in step with the
    // simulation.
    const std::uint32_t logicWords = Sim::SimulatedBoard::Config{}.secondRegionBytes / 4;
    const std::uint32_t pciWords = Sim::SimulatedBoard::Config{}.firstRegionBytes / 4;
    EXPECT_EQ(board.RawAccess(FiclRegisterSpace::Logic, 0), FiclRawAccess::NotOpen);
    EXPECT_EQ(board.LogicRead(0), 0);
    board.LogicWrite(LogicWindows::W0 + 1, 2); // dropped
    EXPECT_EQ(rig.sim->Stats().staleAccesses, 0u);

    board.Open();
    struct Case
    {
        FiclRegisterSpace space;
        int index;
        FiclRawAccess answer;
    };
    // Tests the last valid index and the first invalid one of each region. Index -1 must be
    // refused as well and not turn into a huge unsigned number.
    const Case cases[] = {
        {FiclRegisterSpace::Logic, 0, FiclRawAccess::Allowed},
        {FiclRegisterSpace::Logic, int(logicWords) - 1, FiclRawAccess::Allowed},
        {FiclRegisterSpace::Logic, int(logicWords), FiclRawAccess::OutOfRange},
        {FiclRegisterSpace::Logic, -1, FiclRawAccess::OutOfRange},
        {FiclRegisterSpace::Pci, int(pciWords) - 1, FiclRawAccess::Allowed},
        {FiclRegisterSpace::Pci, int(pciWords), FiclRawAccess::OutOfRange},
    };
    for (const Case& c : cases)
        EXPECT_EQ(board.RawAccess(c.space, c.index), c.answer) << c.index;
    EXPECT_EQ(board.LogicRead(-1), 0);
    EXPECT_EQ(board.PciRead(int(pciWords)), 0);
    // The same register as in the dropped write above, now on an open board. The value 6 sets bits
    // 1 and 2, the two LED bits, and the mask leaves the other bits out of the check.
    board.LogicWrite(LogicWindows::W0 + 1, 6);
    EXPECT_EQ(rig.LogicWord(LogicWindows::W0 + 1) & 6u, 6u);
    EXPECT_TRUE(board.LedBit1() && board.LedBit2());
}

TEST(SorvaBoard, ForthRawWordsCheckTheBoardAndTheIndex)
{
    SorvaBoardRig rig;
    Console console(*rig.board);
    // Closed: an error line and 0.
    auto lines = console.Run("0 l@ .");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Error: l@ board not open"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "0");

    rig.board->Open();
    // The store takes value then index, so 7 goes to register 1. 7 and 6 gives 6, which leaves bit
    // 0 out. The number base outlives a command, so each line that uses hex ends with decimal.
    lines = console.Run("hex 7 1 l! 1 l@ 6 and . decimal");
    EXPECT_EQ(lines[0], "hex 7 1 l! 1 l@ 6 and . decimal 6");
    lines = console.Run("1 -1 l!");
    EXPECT_NE(lines[0].find("Error: l! index -1 outside the logic registers"), std::string::npos)
        << lines[0];
    // The number of PCI registers is also the first index past the end.
    const std::string pciEnd = std::to_string(Sim::SimulatedBoard::Config{}.firstRegionBytes / 4);
    lines = console.Run(pciEnd + " p@ .");
    EXPECT_NE(lines[0].find("outside the PCI registers"), std::string::npos) << lines[0];
    EXPECT_EQ(rig.sim->Stats().staleAccesses, 0u);
}

TEST(SorvaBoard, ForthWordSetAndHelp)
{
    SorvaBoardRig rig;
    ConsoleLines lines;
    // Built by hand and not through Console, because the test looks at the lines that Start itself
    // prints.
    FiclIo io("Tarvo_Sorva", &lines);
    io.System().SetTarget(rig.board.get());
    io.Start();
    EXPECT_TRUE(lines.Has("Tarvo_Sorva-specific wordset loaded")) << lines.Lines().size();
    lines.Clear();
    io.Execute("Pll . Vcxo . SioPll . Adc0Spi .");
    // The device names are plain constants from 0 to 3, so they work on a closed board.
    EXPECT_EQ(lines.Lines().at(0), "Pll . Vcxo . SioPll . Adc0Spi . 0 1 2 3");
    lines.Clear();
    io.Execute("?Tarvo-Sorva");
    const std::vector<std::string> help = lines.Lines();
    ASSERT_GT(help.size(), 10u);
    std::string all;
    for (const auto& l : help)
        all += l + "\n";
    EXPECT_NE(all.find("Pll  Vcxo  SioPll Adc0Spi"), std::string::npos) << all;
    EXPECT_EQ(all.find("Adc1Spi"), std::string::npos) << all;
    EXPECT_NE(all.find("dFreqActual  ( dev -- f:freq) : read actual frequency"), std::string::npos);
    // The words defined after the marker can be forgotten.
    io.Execute(": mine 1 ; app");
    lines.Clear();
    io.Execute("mine");
    EXPECT_NE(lines.Lines().at(0).find("not found"), std::string::npos);
}

TEST(SorvaBoard, ForthDeviceWordsReachTheAdcSpiAndIgnoreUnknownDevices)
{
    SorvaBoardRig rig;
    rig.board->Open();
    Console console(*rig.board);
    auto& adc = rig.Block<Sim::AdcSpiModel>().adc;
    // The store takes value, register and device: 5 goes to register 7 of the ADC.
    console.Run("5 7 Adc0Spi d!");
    EXPECT_EQ(adc.Register(7), 5u);
    adc.SetRegister(9, 0xBEEF);
    EXPECT_EQ(console.Run("hex 9 Adc0Spi d@ . decimal").at(0), "hex 9 Adc0Spi d@ . decimal BEEF");
    // Devices without registers or beyond the list.
    EXPECT_EQ(console.Run("3 Vcxo d@ . 3 9 d@ .").at(0), "3 Vcxo d@ . 3 9 d@ . 0 0");
    // Writes and frequencies for such devices are ignored without disturbing the stack for the
    // next command.
    console.Run("1 3 Vcxo d! 1 3 9 d! 1e6 Vcxo dFreq");
    EXPECT_EQ(console.Run("Vcxo dFreqActual f. SioPll dFreqActual f.").at(0),
              "Vcxo dFreqActual f. SioPll dFreqActual f. 0. 0.");
}

TEST(SorvaBoard, ForthDeviceWordsReachTheAd9516AndTheSi5338)
{
    SorvaBoardRig rig;
    rig.board->Open();
    Console console(*rig.board);
    Sim::Ad9516Model& pll = rig.Block<Sim::BoardAd9516Model>().chip;
    Sim::Si5338Model& sio = rig.Block<Sim::SioPllModel>().chip;

    // Register 3 of the AD9516 is its part id; a write lands in its buffer.
    EXPECT_EQ(console.Run("3 Pll d@ .").at(0), "3 Pll d@ . 195");
    console.Run("hex 5A 19 Pll d! decimal");
    // Checks the buffered value, because on this chip a written register does not take effect
    // until an update is requested.
    EXPECT_EQ(pll.Buffered(0x19), 0x5A);
    // A frequency is planned and written at once.
    console.Run("250e6 Pll dFreq");
    EXPECT_EQ(pll.OutputFrequency(0), 250e6);
    // f>s turns the float into an integer, so the digits can be compared exactly.
    EXPECT_EQ(console.Run("Pll dFreqActual f>s .").at(0), "Pll dFreqActual f>s . 250000000");
    // Frequencies no clock runs at are refused with a line; the plan stays.
    for (const char* command :
         {"0e Pll dFreq", "-1e9 Pll dFreq", "1e300 Pll dFreq", "0e 0e f/ Pll dFreq"}) {
        const auto lines = console.Run(command);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Error: dFreq frequency out of range") != std::string::npos;
        })) << command;
        // Each refused command is followed by this check, so a partly written plan would be traced
        // to the command that caused it.
        EXPECT_EQ(pll.OutputFrequency(0), 250e6) << command;
    }
    EXPECT_EQ(console.Run("Pll dFreqActual f>s .").at(0), "Pll dFreqActual f>s . 250000000");

    console.Run("85 31 SioPll d!");
    EXPECT_EQ(sio.Register(31), 85);
    sio.SetRegister(40, 0x77);
    // 119 is the 0x77 put into the model, printed in decimal.
    EXPECT_EQ(console.Run("40 SioPll d@ .").at(0), "40 SioPll d@ . 119");
}

TEST(SorvaBoard, ForthDeviceWordsOnAClosedBoardTouchNothing)
{
    SorvaBoardRig rig;
    Console console(*rig.board);
    for (const char* command :
         {"0 Pll d@ .", "0 SioPll d@ .", "0 Adc0Spi d@ .", "Pll dFreqActual f."}) {
        SCOPED_TRACE(command);
        const auto lines = console.Run(command);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(lines[0].find("board not open"), std::string::npos) << lines[0];
        // Integer reads print 0 and the float read prints it with a point.
        EXPECT_TRUE(lines[1] == "0" || lines[1] == "0.") << lines[1];
    }
    // Recording starts here, so the access log covers the writing commands; the stale count at the
    // end covers the reads above as well.
    rig.Record();
    for (const char* command : {"1 2 Pll d!", "1 2 SioPll d!", "1 2 Adc0Spi d!", "1e9 Pll dFreq"}) {
        SCOPED_TRACE(command);
        const auto lines = console.Run(command);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("board not open"), std::string::npos) << lines[0];
    }
    EXPECT_TRUE(rig.sim->Accesses().empty());
    EXPECT_EQ(rig.sim->Stats().staleAccesses, 0u);
}

// The engine may destroy a board and the stream linked to it in either order, with the stream
// stopped and the board closed or with data still flowing: the board unlinks its stream (and
// stops it) before it goes.
TEST(SorvaBoard, BoardAndLinkedStreamMayBeDestroyedInEitherOrder)
{
    struct Case
    {
        const char* name;
        bool boardFirst;
        bool streaming; // still streaming and open when the first of the two goes
    };
    const Case cases[] = {
        {"board first, stopped and closed", true, false},
        {"board first, streaming", true, true},
        {"stream first, stopped and closed", false, false},
        {"stream first, streaming", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new board, since the one before was destroyed as part of its test.
        SorvaBoardRig rig({"fast"});
        rig.board->Open();
        // The board is opened, reset and given an active channel before the stream is connected
        // and started, so that data can flow in the streaming cases.
        rig.board->Reset();
        rig.board->InputDevice().EnableChannel(0, true);
        auto stream = std::make_unique<VitaPacketStream>();
        stream->ConnectDevice(rig.board.get());
        stream->Preconfigure();
        stream->Start();
        if (!c.streaming) {
            stream->Stop();
            rig.board->Close();
        }
        if (c.boardFirst) {
            rig.board.reset();
            // The board has gone first, so the stream must already be stopped; otherwise it would
            // go on using a device that no longer exists.
            EXPECT_FALSE(stream->IsStreaming());
            stream.reset();
        } else {
            stream.reset();
            // Destroying the stream leaves the board's open state alone: still open in the
            // streaming case, still closed in the other.
            EXPECT_TRUE(rig.board->IsOpen() == c.streaming);
            rig.board.reset();
        }
    }
}

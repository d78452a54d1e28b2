/*
 * Runs the flash personalities against a software model of a serial PROM port and checks
 * identification, programming, verifying, erasing and the link test. A personality picks a mode,
 * sets data bits and pulses the clock; the model acts on each rising edge, moving bits through its
 * registers or passing a finished word to the flash behind it. That flash either follows the
 * unlock and command sequence or stores plain words, as each test selects. Tests prepare the
 * model's public fields before Identify, then read its counters, recorded modes and memory to see
 * what was sent. A manual clock stands in for real time where operations wait.
 */
#include "images/flash/PromFpaPersonality.h"
#include "support/TimeSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Corvane;

// The board side of a bit-serial PROM port: a shift register of `addressBits` for the address,
// one of the data width for data, strobes, a status word and a loop-back register. Behind it
// a byte-wide flash with the classic command set, or plain words.
class PortModel final : public IFpaPromPort
{
public:
    PortModel(int addressBits, int dataBits) : m_addressBits(addressBits), m_dataBits(dataBits) {}

    // Bits leave the register highest first; the bit stays in place until a clock pulse shifts the
    // next one up.
    int ReadDataBit() override
    {
        ++calls;
        return static_cast<int>((m_out >> (m_dataBits - 1)) & 1);
    }
    void SetDataBit(int bit) override
    {
        ++calls;
        m_bit = bit & 1;
    }
    void SetMode(int mode) override
    {
        ++calls;
        // After a read strobe, only a change to data shifting keeps the read direction; another
        // mode drops it, so later shifts fill the input register again.
        if (mode != PortShiftData)
            m_reading = false;
        // Entering loop-back restarts the pulse count, while setting the mode again during a run
        // doesn't. This has to compare with the old mode, so m_mode is updated afterwards.
        if (mode == PortLoopBack && m_mode != PortLoopBack)
            m_loopPulses = 0;
        m_mode = mode;
        modes.push_back(mode);
    }
    void SetClock(int level) override
    {
        ++calls;
        // Acts on the step from 0 to 1 only, so repeating a level does nothing.
        if (level == 1 && m_clock == 0)
            Rise();
        m_clock = level;
    }
    // These fixed answers differ from the type and revision that the Pirn test puts in its status
    // word, so its messages can't have come from here.
    std::uint32_t Revision() override { return 7; }
    std::uint32_t Type() override { return 9; }

    void Rise()
    {
        const std::uint32_t dataMask = (1u << m_dataBits) - 1;
        switch (m_mode) {
        case PortShiftAddress:
            // Bits enter at the low end and the oldest fall off the top. An address sent with more
            // bits than the register has keeps its low part; one sent with fewer leaves old bits
            // above it.
            m_address = ((m_address << 1) | m_bit) & ((1u << m_addressBits) - 1);
            ++addressBitsShifted;
            break;
        case PortShiftData:
            if (m_reading)
                m_out = (m_out << 1) & dataMask;
            else
                m_data = ((m_data << 1) | m_bit) & dataMask;
            break;
        case PortReadStrobe:
            m_out = ReadWord(m_address);
            m_reading = true;
            break;
        case PortWriteStrobe:
            WriteWord(m_address, m_data);
            break;
        case PortLoopBack:
            // The first eight pulses change the pattern and the later ones shift it out. The shift
            // into m_out lines up the pattern's top bit with the one ReadDataBit returns, also on
            // a 16-bit port.
            if (m_loopPulses++ < 8)
                m_data = brokenLoop ? m_data : Advance(m_data);
            else
                m_data = (m_data << 1) & 0xFF;
            m_out = m_data << (m_dataBits - 8);
            break;
        case PortNextAddress:
            ++m_address;
            ++increments;
            break;
        case PortReadStatus:
            m_out = status;
            m_reading = true;
            break;
        case PortToggleGolden:
            status ^= 1;
            break;
        }
    }

    // One step of a feedback shift register: everything moves up by one, and bit 7 xor bit 1
    // enters at the bottom. 0x02 gives 0x05 and 0x80 gives 0x01. Zero stays zero, so that pattern
    // could not tell a working loop from a broken one.
    static std::uint32_t Advance(std::uint32_t p)
    {
        return (((p >> 7) ^ (p >> 1)) & 1) | ((p * 2) & 0xFF);
    }

    // Classic byte flash: unlock, autoselect, program, sector erase.
    std::uint32_t ReadWord(std::uint32_t address)
    {
        // In this mode the flash shows its codes in place of its content, until a reset command
        // ends it.
        if (m_autoselect && classic)
            return address == 1 ? deviceCode : address == 2 ? 1 : 0;
        const auto it = memory.find(address);
        // The map holds only words that were written; the others read as erased flash, 0xFF, or as
        // 0 for plain words.
        return it == memory.end() ? (classic ? 0xFF : 0) : it->second;
    }
    void WriteWord(std::uint32_t address, std::uint32_t data)
    {
        if (dropWrites)
            return;
        if (!classic) {
            memory[address] = data;
            return;
        }
        const bool unlock1 = address == unlockA && data == 0xAA;
        const bool unlock2 = address == unlockB && data == 0x55;
        // The reset applies only before a command has been chosen. From step 3 on, 0xF0 can be a
        // data byte to be stored.
        if (data == 0xF0 && m_step < 3) {
            m_autoselect = false;
            m_step = 0;
        } else if (m_step == 0 && unlock1)
            m_step = 1;
        else if (m_step == 1 && unlock2)
            m_step = 2;
        else if (m_step == 2 && data == 0x25)
            m_step = 7; // write to buffer: count, words, confirm
        else if (m_step == 2 && address == unlockA) {
            m_step = 0;
            if (data == 0x90)
                m_autoselect = true;
            else if (data == 0xA0)
                m_step = 3;
            else if (data == 0x80)
                m_step = 4;
        } else if (m_step == 3) {
            memory[address] = data;
            m_step = 0;
        } else if (m_step == 4 && unlock1)
            m_step = 5;
        else if (m_step == 5 && unlock2)
            m_step = 6;
        else if (m_step == 6 && data == 0x30) {
            // Integer division gives the sector number, so any address in a sector erases all of
            // it. Removing the entries makes them read as 0xFF again.
            for (auto it = memory.begin(); it != memory.end();)
                it = it->first / sectorSize == address / sectorSize ? memory.erase(it) : ++it;
            m_step = 0;
        } else if (m_step == 7) {
            // The count on the wire is one less than the number of words, so 31 announces 32.
            m_bufferLeft = data + 1;
            m_step = 8;
        } else if (m_step == 8) {
            memory[address] = data;
            if (--m_bufferLeft == 0)
                m_step = 9;
        } else
            m_step = 0;
    }

    int calls = 0;
    int addressBitsShifted = 0;
    int increments = 0;
    std::vector<int> modes;
    std::map<std::uint32_t, std::uint32_t> memory;
    // True puts the command set behind the port; false makes each write a plain store.
    bool classic = true;
    bool brokenLoop = false;
    // Loses commands as well as data, so the flash looks dead to the writer while reads still
    // work.
    bool dropWrites = false;
    std::uint32_t unlockA = 0x5555;
    std::uint32_t unlockB = 0x2AAA;
    std::uint32_t deviceCode = 0xFF;
    std::uint32_t sectorSize = 0x10000;
    std::uint32_t status = 0;

private:
    int m_addressBits;
    int m_dataBits;
    int m_mode = 0;
    int m_bit = 0;
    int m_clock = 0;
    bool m_reading = false;
    bool m_autoselect = false;
    // Place in the command sequence: 0 to 2 the first unlock, 3 a word to program, 4 to 6 the
    // second unlock for an erase, 7 to 9 a buffered write. A write that doesn't fit leads back to
    // 0.
    int m_step = 0;
    int m_loopPulses = 0;
    std::uint32_t m_bufferLeft = 0;
    std::uint32_t m_address = 0;
    std::uint32_t m_data = 0;
    std::uint32_t m_out = 0;
};

// Load is overridden with nothing so that the tests can create an image and fill its bytes by
// hand.
struct Image : FpgaImage
{
    void Load() override {}
};

TEST(PromPort, SendAddressShiftsOnlyWhatChanged)
{
    PortModel port(19, 8);
    StandardFpaPersonality personality(&port);
    personality.SendAddress(0x1234);
    EXPECT_EQ(port.addressBitsShifted, 19);
    port.modes.clear();
    // The personality remembers the last address: the same one sends nothing, and the next one up
    // needs a single increment pulse. Anything else is shifted out in full, hence 19 + 0 + 19 = 38
    // bits in total.
    personality.SendAddress(0x1234);
    EXPECT_TRUE(port.modes.empty());
    personality.SendAddress(0x1235);
    EXPECT_EQ(port.modes, std::vector<int>{PortNextAddress});
    EXPECT_EQ(port.increments, 1);
    personality.SendAddress(0x10);
    EXPECT_EQ(port.addressBitsShifted, 38);
}

TEST(PromPort, StandardIdentifyProbesTheAddressWidths)
{
    struct Case
    {
        int chipBits;
        std::uint32_t code;
        std::uint32_t sectorSize, sectors, area;
        int width;
    };
    // The area is 2 to the power of the width, as 1 << 22 = 0x400000. In the last case the code
    // equals what blank flash reads, so it can't be told from silence; Identify still succeeds,
    // with the 19-bit values.
    const Case cases[] = {
        {22, 0xA3, 0x10000, 64, 0x400000, 22}, {20, 0x38, 0x10000, 16, 0x100000, 20},
        {19, 0x20, 0x4000, 8, 0x80000, 19},    {21, 0x4F, 0x10000, 8, 0x80000, 19},
        {24, 0xFF, 0x10000, 8, 0x80000, 19}, // never answers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        PortModel port(c.chipBits, 8);
        port.deviceCode = c.code;
        StandardFpaPersonality personality(&port);
        ASSERT_TRUE(personality.Identify());
        EXPECT_EQ(personality.DeviceId(), c.code);
        EXPECT_EQ(personality.SectorSize(), c.sectorSize);
        EXPECT_EQ(personality.ImageSectorCount(), c.sectors);
        EXPECT_EQ(personality.ImageAreaSize(), c.area);
        EXPECT_EQ(personality.AddressWidth(), c.width);
    }
}

TEST(PromPort, StandardProgramsVerifiesAndErasesBytes)
{
    ManualTimeSource clock(20000);
    ScopedTimeSource scoped(clock);
    PortModel port(22, 8);
    port.deviceCode = 0xA3;
    StandardFpaPersonality personality(&port);
    ASSERT_TRUE(personality.Identify());
    Image image;
    image.Bytes() = {0x12, 0x34, 0x56};
    ASSERT_TRUE(personality.Program(image));
    EXPECT_EQ(port.memory[2], 0x56u);
    ASSERT_TRUE(personality.Verify(image));
    Image back;
    // ReadBack takes the number of bytes from the size of the image it is given.
    back.Resize(3);
    ASSERT_TRUE(personality.ReadBack(back));
    EXPECT_EQ(back.Bytes(), image.Bytes());

    ASSERT_TRUE(personality.EraseSector(0));
    EXPECT_TRUE(port.memory.empty());
    std::vector<std::string> status;
    struct Sink
    {
        std::vector<std::string>* s;
        void On(ProcessStatusEvent& e) { s->push_back(e.Text()); }
    } sink{&status};
    personality.OnStatus.Connect(&sink, &Sink::On);
    EXPECT_FALSE(personality.Verify(image));
    EXPECT_EQ(status.back(), "Prom read 0xff instead of 0x12 at address 0x0");

    // With the writes lost, byte 0 still reads as 0xFF, and Program stops there instead of going
    // on through the image.
    port.dropWrites = true; // the flash takes no writes
    port.memory.clear();
    EXPECT_FALSE(personality.Program(image));
    EXPECT_EQ(status.back(), "Unable to program byte 0");
}

TEST(PromPort, LinkTestPassesOnlyThroughAWorkingLoop)
{
    ManualTimeSource clock;
    clock.Advance(300'000'000); // a pattern that the loop logic changes
    ScopedTimeSource scoped(clock);
    for (const bool broken : {false, true}) {
        PortModel port(19, 8);
        port.brokenLoop = broken;
        StandardFpaPersonality personality(&port);
        EXPECT_EQ(personality.LinkTest(), !broken);
    }
}

TEST(PromPort, PirnChoosesItsChipByTheCpldType)
{
    struct Case
    {
        std::uint32_t type;
        PirnFpaPersonality::ChipKind kind;
        const char* message;
    };
    const Case cases[] = {
        {15, PirnFpaPersonality::KindX, "Cpld Type: 0xf Cpld Rev: 0x3 Mode:2"},
        {127, PirnFpaPersonality::KindJ, "Cpld Type: 0x7f Cpld Rev: 0x3 Mode:1"},
        {4, PirnFpaPersonality::KindN, "Cpld Type: 0x4 Cpld Rev: 0x3 Mode:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PortModel port(22, 16);
        port.classic = false;
        // Type in the high byte, revision above the low four bits, flags at the bottom: type 15
        // gives 0x0F32. The low bits are the same in each case, so the Mode in the message follows
        // the chip kind and not these flags.
        port.status = (c.type << 8) | (3 << 4) | 2;
        PirnFpaPersonality personality(&port);
        std::vector<std::string> status;
        struct Sink
        {
            std::vector<std::string>* s;
            void On(ProcessStatusEvent& e) { s->push_back(e.Text()); }
        } sink{&status};
        personality.OnStatus.Connect(&sink, &Sink::On);
        ASSERT_TRUE(personality.Identify());
        EXPECT_EQ(personality.Kind(), c.kind);
        EXPECT_EQ(status[1], c.message);
        EXPECT_TRUE(personality.StatusFlag());
        EXPECT_EQ(personality.CpldRevision(), 3u);
        EXPECT_EQ(personality.ImageAreaSize(), 0x400000u);
    }
}

TEST(PromPort, PirnGoldenSwitchTalksToThePortOnlyOnAChange)
{
    PortModel port(22, 16);
    port.classic = false;
    PirnFpaPersonality personality(&port);
    ASSERT_TRUE(personality.Identify());
    const int calls = port.calls;
    // Identify has read a status with bit 0 clear, so the image is already inactive. The port can
    // only toggle that bit, and a needless pulse would switch to the wrong image.
    personality.SetGoldenImageActive(false);
    EXPECT_EQ(port.calls, calls);
    personality.SetGoldenImageActive(true);
    EXPECT_GT(port.calls, calls);
    EXPECT_EQ(port.status & 1, 1u);
    EXPECT_TRUE(personality.GoldenImageActive());
}

TEST(PromPort, PirnProgramsInChunksAndVerifiesSwappedWords)
{
    ManualTimeSource clock(20000);
    ScopedTimeSource scoped(clock);
    PortModel port(22, 16);
    // Unlock addresses for a chip addressed in 16-bit words; with the model's defaults the
    // commands would not be recognised.
    port.unlockA = 0x555;
    port.unlockB = 0x2AA;
    PirnFpaPersonality personality(&port);
    ASSERT_TRUE(personality.Identify()); // a TypeN chip
    Image image;
    image.Resize(4 * 20); // 40 elements: one whole chunk and a short one
    for (std::size_t i = 0; i < image.Size(); ++i)
        image.Bytes()[i] = static_cast<std::uint8_t>(i);
    std::vector<int> progress;
    struct Sink
    {
        std::vector<int>* p;
        void On(ProcessProgressEvent& e) { p->push_back(e.Percent()); }
    } sink{&progress};
    personality.OnProgress.Connect(&sink, &Sink::On);
    ASSERT_TRUE(personality.Program(image));
    // An element is two bytes, so a chunk of 32 out of 40 elements gives 80 percent and the
    // remaining 8 complete it.
    EXPECT_EQ(progress, (std::vector<int>{80, 100}));
    EXPECT_EQ(port.memory[39], 0x4E4Fu); // element 39 = bytes 78, 79, swapped
    ASSERT_TRUE(personality.Verify(image));
}

} // namespace

/*
 * Checks the register classes by the bus traffic they cause, using a recording memory as the
 * hardware. Registers and their bit groups reach that memory through an addressing space, which
 * may be null or a window onto another space. The shadow variants differ in when they touch the
 * bus, so their tests compare the exact list of accesses as well as the values. The last test
 * covers the bit manipulators, which apply the same field arithmetic to plain words and to
 * registers.
 */
#include "device/Register.h"
#include "device/BitManipulator.h"
#include "device/RegisterBitGroup.h"

#include "support/StringUtils.h"
#include "tests/common/TraceCapture.h"
#include "tests/device/RecordingMemory.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Corvane;
using DeviceTest::RecordingMemory;
using DeviceTest::W;

namespace {

class RegisterTest : public ::testing::Test
{
protected:
    RecordingMemory memory{256};
    AddressingSpace space{memory.Base()};
};

// The address of word `index` of the recording memory, as trace lines show it.
std::string WordAddress(RecordingMemory& memory, std::uint32_t index)
{
    return Hex(reinterpret_cast<std::uintptr_t>(memory.Base() + index));
}

} // namespace

TEST(AddressingSpace, NullSpaceDropsWritesReadsZeroAndTracesNothing)
{
    // Level 7 traces both reads and writes, so an empty capture is due to the null space and not
    // to the level.
    TestSupport::TraceCapture capture(7);
    AddressingSpace space;
    Register reg(space, 3);
    ShadowRegister shadow(space, 4, 0);
    RegisterBitGroup group(reg, 4, 4);
    reg.Write(0x55);
    shadow.Write(1);
    group.Write(3);
    EXPECT_EQ(0u, reg.Read());
    EXPECT_EQ(0u, group.Read());
    EXPECT_TRUE(space.IsNull());
    EXPECT_FALSE(space.IsValid());
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(AddressingSpace, WindowFollowsAParentWhoseBaseIsSetLater)
{
    RecordingMemory memory(0x100);
    AddressingSpace parent;
    WishboneBusSpace window(parent, 0x40);
    // Offsets count words and add up through nested windows: word 1 of this one is 0x40 + 0x10 + 1
    // = 0x51 of the memory.
    WishboneBusSpace inner(window, 0x10);
    memory[0x42] = 0xAA;
    EXPECT_EQ(0u, window.Read(2));
    EXPECT_TRUE(inner.IsNull());
    // The offsets must not be added to a null parent base, or the window would look like a valid
    // address.
    EXPECT_EQ(nullptr, inner.Base());

    // The windows were built while the parent was null and now work without being touched, because
    // they take the parent's base at the time of use.
    parent.SetBase(memory.Base());
    EXPECT_EQ(0xAAu, window.Read(2));
    inner.Write(1, 7);
    EXPECT_EQ(7u, memory[0x51]);

    AddressingSpace copy;
    copy.SetBase(window); // copies the base as it is now
    parent.SetBase(nullptr);
    EXPECT_TRUE(window.IsNull());
    EXPECT_EQ(0xAAu, copy.Read(2));
}

TEST_F(RegisterTest, WritesAreTracedFromVerbosity6AndReadsFrom7)
{
    Register reg(space, 26);
    {
        TestSupport::TraceCapture capture(6);
        reg.Write(5);
        EXPECT_EQ(5u, reg.Read());
        // The index is printed in hexadecimal, so 26 appears as 1a. The read made at this level is
        // absent from the list.
        EXPECT_EQ((std::vector<std::string>{"Reg[0x" + WordAddress(memory, 26) + " : 1a]=0x5"}),
                  capture.Bodies());
    }
    {
        TestSupport::TraceCapture capture(7);
        memory[26] = 0xBEEF;
        reg.Read();
        EXPECT_EQ((std::vector<std::string>{"0xbeef=Reg[0x" + WordAddress(memory, 26) + " : 1a]"}),
                  capture.Bodies());
    }
    {
        TestSupport::TraceCapture capture(5);
        reg.Write(1);
        reg.Read();
        EXPECT_TRUE(capture.Lines().empty());
    }
    // Each capture restores the previous level when it is destroyed, which is why the captures
    // above sit in their own blocks.
    EXPECT_EQ(5, space.Log().Level()); // the pushed levels were popped
}

TEST_F(RegisterTest, BitGroupsMaskValuesAndKeepTheOtherBits)
{
    struct Case
    {
        int shift, width;
        std::uint32_t before, value, after, field;
    };
    // Shift 4 and width 3 cover the mask 0x70, so writing 0 turns 0xFFFFFFFF into 0xFFFFFF8F, and
    // writing 0xF is cut to 7. Width 32 needs care because shifting a 32-bit value by 32 is
    // undefined in C++. Width 0 changes nothing and reads 0.
    const Case cases[] = {
        {0, 32, 0xFFFFFFFF, 0x12345678, 0x12345678, 0x12345678},
        {4, 3, 0xFFFFFFFF, 0, 0xFFFFFF8F, 0},
        {4, 3, 0xFFFFFFFF, 0xF, 0xFFFFFFFF, 7},
        {28, 4, 0x0000FFFF, 0xA, 0xA000FFFF, 0xA},
        {0, 0, 0x12345678, 0xFF, 0x12345678, 0},
    };
    Register reg(space, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << " width " << c.width);
        memory[9] = c.before;
        RegisterBitGroup group(reg, c.shift, c.width);
        group.Write(c.value);
        EXPECT_EQ(c.after, memory[9]);
        EXPECT_EQ(c.field, group.Read());
        ReadOnlyRegister ro(space, 9);
        EXPECT_EQ(c.field, ReadOnlyRegisterBitGroup(ro, c.shift, c.width).Read());
    }
}

TEST_F(RegisterTest, ShadowRegisterAnswersItsCopyAndWritesThrough)
{
    ShadowRegister reg(space, 2, 5);
    // The word differs from the shadow on purpose, so reading 5 proves that the copy answered.
    memory[2] = 0x77;
    EXPECT_EQ(5u, reg.Read());
    reg.SetShadow(7);
    EXPECT_TRUE(memory.Accesses().empty());
    reg.Write(9);
    EXPECT_EQ(9u, reg.Read());
    reg = 11;
    // Accesses() includes loads, so this also shows that none of the reads above reached the bus.
    EXPECT_EQ(W({{2, 9}, {2, 11}}), memory.Accesses());
}

TEST_F(RegisterTest, CachedShadowRegisterWritesOnlyWhenFlushed)
{
    CachedShadowRegister reg(space, 3, 0);
    RegisterBitGroup low(reg, 0, 8);
    RegisterBitGroup high(reg, 8, 8);
    low.Write(0x12);
    high.Write(0x34);
    // The groups and this write all change the shadow alone: 0x12, then 0x3400, then 0x10000 add
    // up to 0x13412, which Flush() sends as one write.
    reg.Write(reg.Read() | 0x10000);
    EXPECT_TRUE(memory.Accesses().empty());
    reg.Flush();
    EXPECT_EQ(W({{3, 0x13412}}), memory.Accesses());
}

TEST_F(RegisterTest, BitGroupOnAShadowRegisterReadsTheShadowNotTheHardware)
{
    ShadowRegister reg(space, 4, 0x0F);
    // Shadow and hardware differ so that the source of the kept bits shows: the shadow gives
    // 0x30F, while the hardware word would have given 0x3F0.
    memory[4] = 0xF0;
    RegisterBitGroup group(reg, 8, 4);
    group.Write(0x3);
    EXPECT_EQ(W({{4, 0x30F}}), memory.Accesses()); // no bus read, shadow bits kept
}

TEST_F(RegisterTest, PulseWritesTheBitSetThenClear)
{
    Register reg(space, 6);
    memory[6] = 0x100;
    RegisterBit bit(reg, 3);
    bit.Pulse();
    // Bit 3 is 0x8, so the word goes from 0x100 to 0x108 and back, with the other bit kept in both
    // writes. Writes() leaves any loads out of the comparison.
    EXPECT_EQ(W({{6, 0x108}, {6, 0x100}}), memory.Writes());
    bit = true;
    EXPECT_TRUE(bit.IsSet());
    bit.Toggle();
    EXPECT_FALSE(bit.Test());
    EXPECT_EQ(0x100u, memory[6]);
}

TEST_F(RegisterTest, MultiplexedShadowFlushWritesSelectThenValueToOneIndex)
{
    MultiplexedShadowRegister reg(space, 7, 0x55, 0x80000002);
    reg.Flush();
    // Changing the select causes no access by itself. It goes out ahead of the value with the next
    // write, as the pair 3, 0x66.
    reg.SetSelect(3);
    reg.Write(0x66);
    EXPECT_EQ(W({{7, 0x80000002}, {7, 0x55}, {7, 3}, {7, 0x66}}), memory.Accesses());
}

TEST_F(RegisterTest, RefreshLoadsTheShadowFromTheHardware)
{
    RefreshableShadowRegister reg(space, 8, 1);
    memory[8] = 0x42;
    EXPECT_EQ(1u, reg.Read());
    EXPECT_EQ(0x42u, reg.Refresh());
    EXPECT_EQ(0x42u, reg.Read());
}

TEST_F(RegisterTest, SplitRegisterWritesTheWholeValueLowAndTheUpperHalfHigh)
{
    SplitRegister reg(space, 10, 11);
    reg.Write(0x12345);
    // The upper register gets 0x12345 >> 16 = 1, while the lower one gets the value unmasked.
    EXPECT_EQ(W({{10, 0x12345}, {11, 0x1}}), memory.Accesses());
    memory[10] = 0x00020003; // the low word is not masked on read
    memory[11] = 0x4;
    // The high word 0x4 is shifted up to 0x40000 and joined with 0x20003, whose own upper bits
    // therefore show in the result.
    EXPECT_EQ(0x00060003u, reg.Read());
}

TEST(Register, NamesAreKeptWithATabInFront)
{
    AddressingSpace space;
    EXPECT_EQ("\tControl", Register("Control", space, 0).Name());
    // An empty name stays empty and gets no tab.
    EXPECT_EQ("", ShadowRegister("", space, 0, 0).Name());
    EXPECT_EQ("", ReadOnlyRegister(space, 0).Name());
}

TEST(BitManipulator, FieldArithmeticOverOwnPointedAndRegisterWords)
{
    MemoryBitManipulator own(0xFFFFFFFF);
    own.SetField(4, 3, 0);
    EXPECT_EQ(0xFFFFFF8Fu, own.Value());
    own.SetField(4, 3, 0xF); // masked to the width
    EXPECT_EQ(0xFFFFFFFFu, own.Value());
    EXPECT_EQ(0xFFu, own.Field(24, 8));
    own.SetField(0, 32, 0x1234);
    EXPECT_EQ(0x1234u, own.Field(0, 32));
    // The AND is applied to the stored word: 0x1234 & 0xF0 leaves 0x30.
    own.AndValue(0xF0);
    EXPECT_EQ(0x30u, own.Value());
    own.SetBit(31, true);
    EXPECT_TRUE(own.TestBit(31));

    std::uint32_t word = 0;
    PtrBitManipulator ptr(&word);
    ptr.SetBit(5, true);
    EXPECT_EQ(0x20u, word);

    std::uint64_t wide = 0;
    PtrBitManipulator64 ptr64(&wide);
    // The field fills bits 40 to 55, above the reach of 32-bit arithmetic. Bit 63 lies outside it,
    // so setting that bit leaves the field reading 0xABCD.
    ptr64.SetField(40, 16, 0xABCD);
    ptr64.SetBit(63, true);
    EXPECT_EQ(0x80ABCD0000000000u, wide);
    EXPECT_EQ(0xABCDu, ptr64.Field(40, 16));
    EXPECT_EQ(wide, MemoryBitManipulator64(wide).Field(0, 64));

    RecordingMemory memory(4);
    AddressingSpace space(memory.Base());
    Register reg(space, 1);
    RegisterBitManipulator onRegister(reg);
    // The change goes through the register to the memory: 0x9 shifted left by 8 is 0x900.
    onRegister.SetField(8, 4, 0x9);
    EXPECT_EQ(0x900u, memory[1]);
}

/*
 * Checks the view that reads and writes a buffer's words as bytes, shorts, words and floats,
 * either by index or through a moving cursor. The view works on the buffer it is pointed at, so
 * results are checked in the buffer's raw words too.
 */
#include "streaming/Datagram.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace {

Buffer ThreeWords()
{
    Buffer buffer(3);
    // Each byte holds its own index, lowest byte first, so byte 9 reads 0x09.
    buffer.Words()[0] = 0x03020100;
    buffer.Words()[1] = 0x07060504;
    buffer.Words()[2] = 0x0B0A0908;
    return buffer;
}

} // namespace

TEST(Datagram, ElementsAreIndexedInTheirOwnWidth)
{
    Buffer buffer = ThreeWords();
    MessageDatagram datagram(&buffer);
    EXPECT_EQ(datagram.SizeInWords(), 3u);
    EXPECT_EQ(datagram.SizeInBytes(), 12u);
    EXPECT_EQ(datagram.SizeInShorts(), 6u);
    EXPECT_EQ(datagram.Word(1), 0x07060504u);
    EXPECT_EQ(datagram.Short(5), 0x0B0Au); // upper half of word 2
    EXPECT_EQ(datagram.Byte(9), 0x09u);

    // Short 1 is the upper half of word 0, and byte 4 is the lowest byte of word 1; their
    // neighbours must survive.
    datagram.SetShort(1, 0xBEEF);
    datagram.SetByte(4, 0xAA);
    EXPECT_EQ(buffer.Words()[0], 0xBEEF0100u);
    EXPECT_EQ(buffer.Words()[1], 0x070605AAu);
    datagram.SetFloat(2, 1.5f);
    EXPECT_EQ(datagram.Float(2), 1.5f);
    EXPECT_EQ(buffer.Words()[2], 0x3FC00000u);
}

TEST(Datagram, CursorMovesOneWordPerCall)
{
    Buffer buffer(4);
    MessageDatagram datagram(&buffer);
    // Small values fill a whole word with their sign extended: -2 becomes 0xFFFFFFFE, and the byte
    // 0x80 reads back as -128.
    datagram.PutShort(-2);
    datagram.PutByte(static_cast<std::int8_t>(0x80));
    datagram.PutFloat(-1.0f);
    datagram.PutWord(42);
    EXPECT_EQ(datagram.Cursor(), 4);
    EXPECT_EQ(buffer.Words()[0], 0xFFFFFFFEu);
    EXPECT_EQ(buffer.Words()[1], 0xFFFFFF80u);
    EXPECT_EQ(buffer.Words()[2], 0xBF800000u);

    datagram.Rewind();
    EXPECT_EQ(datagram.GetWord(), 0xFFFFFFFEu);
    EXPECT_EQ(datagram.GetInt(), -128);
    EXPECT_EQ(datagram.GetFloat(), -1.0f);
    EXPECT_EQ(datagram.GetUInt(), 42u);
}

TEST(Datagram, WritesUnshareTheBuffer)
{
    Buffer buffer = ThreeWords();
    Buffer copy(buffer);
    MessageDatagram datagram(&copy);
    datagram.SetWord(0, 7);
    EXPECT_EQ(copy.Words()[0], 7u);
    EXPECT_EQ(buffer.Words()[0], 0x03020100u);

    Buffer empty;
    MessageDatagram none(&empty);
    EXPECT_EQ(none.SizeInWords(), 0u);
    EXPECT_EQ(none.Words(), nullptr);
}

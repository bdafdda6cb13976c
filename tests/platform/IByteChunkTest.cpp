/*
 * Checks IByteChunk's byte encoding and bounds. Each Put call appends and returns the new size,
 * and each Get call reads at a position and returns the position just past what it read, or -1. An
 * integer is written as little-endian bytes whatever the machine's byte order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/iplug/IByteChunk.h"

using iplug::IByteChunk;

TEST(IByteChunk, Int32IsLittleEndianWhateverTheMachine) {
  IByteChunk chunk;
  EXPECT_EQ(chunk.PutInt32(0x01020304), 4);
  EXPECT_EQ(chunk.PutInt32(-2), 8);
  // -2 in two's complement gives the bytes FE FF FF FF.
  const uint8_t expected[8] = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(chunk.Size(), 8);
  EXPECT_EQ(std::memcmp(chunk.GetData(), expected, 8), 0);
  int32_t a = 0, b = 0;
  EXPECT_EQ(chunk.GetInt32(a, 0), 4);
  EXPECT_EQ(chunk.GetInt32(b, 4), 8);
  EXPECT_EQ(a, 0x01020304);
  EXPECT_EQ(b, -2);
}

TEST(IByteChunk, ReadsOutsideTheChunkFailWithoutTouchingTheTarget) {
  IByteChunk chunk;
  chunk.PutBytes("abcdef", 6);
  struct Case {
    int size;
    int pos;
    int result;
  } cases[] = {
      {4, 0, 4},        {6, 0, 6},
      {0, 6, 6},        {4, 3, -1},
      {1, 6, -1},       {4, -1, -1},
      {-1, 0, -1},      {4, INT_MAX, -1},
      {INT_MAX, 1, -1}, {INT_MAX, INT_MAX, -1},  // 64-bit arithmetic: no wrap-around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes at " + std::to_string(c.pos));
    // Successful reads here write at most six bytes, so the final z and the terminator survive and
    // the string check stays valid.
    char buf[8] = "zzzzzzz";  // a failing read never writes, whatever size it asks for
    EXPECT_EQ(chunk.GetBytes(buf, c.size, c.pos), c.result);
    if (c.result < 0) {
      EXPECT_STREQ(buf, "zzzzzzz");
    }
  }
  int32_t v = 7;
  EXPECT_EQ(chunk.GetInt32(v, 3), -1);
  EXPECT_EQ(v, 7);
  // INT_MAX - 1 plus four bytes would overflow 32-bit arithmetic, and the read must still fail.
  EXPECT_EQ(chunk.GetInt32(v, INT_MAX - 1), -1);
}

TEST(IByteChunk, AppendingIgnoresNegativeSizesAndNullData) {
  IByteChunk chunk;
  EXPECT_EQ(chunk.PutBytes(nullptr, 4), 0);
  EXPECT_EQ(chunk.PutBytes("ab", -3), 0);
  EXPECT_EQ(chunk.PutBytes("ab", 2), 2);
  IByteChunk other;
  other.PutChunk(chunk);
  EXPECT_TRUE(other.IsEqual(chunk));
  // A negative size empties the chunk, and the growth that follows fills with zeros.
  other.Resize(-1);
  EXPECT_EQ(other.Size(), 0);
  other.Resize(3);
  EXPECT_EQ(other.GetData()[2], 0);
  chunk.Clear();
  EXPECT_EQ(chunk.Size(), 0);
}

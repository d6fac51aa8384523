/*
 * Checks the decoders of 16-bit and 32-bit little-endian fields against fixed byte patterns and
 * their expected values.
 */
#include <gtest/gtest.h>

#include "d88image/D88Format.h"

namespace {

using d88::readLe16;
using d88::readLe32;

TEST(Coding, Le16TakesTheLowByteFirst) {
  struct Case {
    uint8_t bytes[2];
    uint16_t value;
  };
  // The first and last rows read the same in either byte order; the middle three catch a swap.
  const Case cases[] = {
      {{0x00, 0x00}, 0x0000}, {{0x34, 0x12}, 0x1234}, {{0xFF, 0x00}, 0x00FF},
      {{0x00, 0xFF}, 0xFF00}, {{0xFF, 0xFF}, 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(readLe16(c.bytes), c.value);
}

TEST(Coding, Le32IsSignedTwosComplement) {
  struct Case {
    uint8_t bytes[4];
    int32_t value;
  };
  // B0 02 gives 2 * 256 + 176 = 688; the top bit of the last byte makes the value negative.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0},         {{0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {{0xB0, 0x02, 0x00, 0x00}, 688},       {{0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX},
      {{0x00, 0x00, 0x00, 0x80}, INT32_MIN}, {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{0xFE, 0xFF, 0xFF, 0xFF}, -2},
  };
  for (const Case& c : cases) EXPECT_EQ(readLe32(c.bytes), c.value);
}

}  // namespace

// The digests of the files d88 x writes, made on their own thread from a
// few buffers: each is of the bytes queued, whatever came into the other
// buffers since.
#include "FileDigests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Sha256.h"

namespace {

constexpr size_t kBytes = 1 << 16;

void fill(uint8_t* buffer, size_t size, int seed) {
  for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(i * 31 + seed * 7);
}

// Many more files than buffers, of sizes from one byte to the whole
// buffer, some read into a buffer that is not queued (a file not
// written): every digest is that of its own bytes, given under its tag
// in the order queued, and none twice.
TEST(FileDigestsTest, EachDigestIsOfTheBytesQueuedUnderItsTag) {
  d88cmd::FileDigests digests(kBytes);
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    uint8_t* buffer = digests.buffer();
    if (i % 5 == 4) {
      // Read but not written: its buffer is the next file's.
      fill(buffer, kBytes, -i);
      ASSERT_EQ(digests.buffer(), buffer) << i;
    }
    const size_t size = i == 0 ? 1 : (static_cast<size_t>(i) * 7919) % kBytes + 1;
    fill(buffer, size, i);
    expected.push_back(d88cmd::sha256Hex(buffer, size));
    digests.queue(static_cast<size_t>(i), size);
  }
  std::vector<std::pair<size_t, std::string>> got;
  digests.collect([&](size_t tag, const std::string& hex) { got.emplace_back(tag, hex); });
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, i);
    EXPECT_EQ(got[i].second, expected[i]) << i;
  }
  int again = 0;
  digests.collect([&](size_t, const std::string&) { ++again; });
  EXPECT_EQ(again, 0);
}

// Nothing queued: nothing given, and the object ends without waiting.
TEST(FileDigestsTest, NothingQueuedGivesNothing) {
  d88cmd::FileDigests digests(kBytes);
  int given = 0;
  digests.collect([&](size_t, const std::string&) { ++given; });
  EXPECT_EQ(given, 0);
}

}  // namespace

// The digests of the files d88 x writes, made on their own thread from a
// few buffers: each is of the bytes queued, whatever came into the other
// buffers since.
#include "FileDigests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Sha256.h"

namespace {

// A buffer as large as a disk: its digest takes far longer than a copy
// into the next buffer, so that the caller comes round to a buffer still
// being digested.
constexpr size_t kBytes = 1 << 20;
constexpr int kFiles = 3 * d88cmd::FileDigests::kSlots;

// Many more files than buffers, of sizes from one byte to the whole
// buffer, copied in as fast as memory goes, some read into a buffer that
// is not queued (a file not written): every digest is that of its own
// bytes, given under its tag in the order queued, and none twice.
TEST(FileDigestsTest, EachDigestIsOfTheBytesQueuedUnderItsTag) {
  std::vector<std::vector<uint8_t>> files(kFiles);
  std::vector<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    files[i].resize(i == 0 ? 1 : kBytes - static_cast<size_t>(i) * 4099);
    for (size_t j = 0; j < files[i].size(); ++j) files[i][j] = static_cast<uint8_t>(j * 31 + i);
    expected.push_back(d88cmd::sha256Hex(files[i].data(), files[i].size()));
  }
  d88cmd::FileDigests digests(kBytes);
  for (int i = 0; i < kFiles; ++i) {
    uint8_t* buffer = digests.buffer();
    if (i % 5 == 4) {
      // Read but not written: its buffer is the next file's.
      std::memset(buffer, 0xFF, kBytes);
      ASSERT_EQ(digests.buffer(), buffer) << i;
    }
    std::memcpy(buffer, files[i].data(), files[i].size());
    digests.queue(static_cast<size_t>(i), files[i].size());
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

// The digest against the standard's own examples, one object reused for
// each: hex() starts the object again, so that each digest is of its own
// bytes, as the digests' thread uses one object for every file.
TEST(Sha256Test, EachDigestIsTheStandardsAndTheObjectStartsAgain) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  d88cmd::Sha256 digest;
  for (const Case& c : cases) {
    // Given in two parts: the digest is of everything updated since.
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
    const size_t half = c.text.size() / 2;
    digest.update(bytes, half);
    digest.update(bytes + half, c.text.size() - half);
    EXPECT_EQ(digest.hex(), c.hex) << c.text;
  }
}

// Nothing queued: nothing given, and the object ends without waiting.
TEST(FileDigestsTest, NothingQueuedGivesNothing) {
  d88cmd::FileDigests digests(kBytes);
  int given = 0;
  digests.collect([&](size_t, const std::string&) { ++given; });
  EXPECT_EQ(given, 0);
}

}  // namespace

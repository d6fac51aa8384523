// The read window delivers exactly the file's bytes wherever a read falls
// against the window, short only where the file or the positions handled
// end.
#include "d88image/detail/ReadWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "D88Writer.h"
#include "MemoryFile.h"
#include "TestFiles.h"
#include "d88image/HostImageFile.h"

namespace {

using d88::detail::ReadWindow;
using d88test::Bytes;

class ReadWindowTest : public ::testing::Test {
 protected:
  void openWith(const Bytes& content) {
    ASSERT_TRUE(d88test::writeFile(path(), content));
    ASSERT_TRUE(file_.open(path().c_str()));
    window_->attach(&file_);
  }
  std::string path() const { return dir_.file("file"); }

  d88test::TempDir dir_;
  d88::HostImageFile file_;
  std::unique_ptr<ReadWindow> window_ = std::make_unique<ReadWindow>();
};

TEST_F(ReadWindowTest, ReadsEqualTheFileWhereverTheyFall) {
  const Bytes content = d88test::pattern(3 * ReadWindow::kSize + 1000, 5);
  openWith(content);
  std::mt19937 random(3);
  std::vector<uint8_t> buf(70000);
  for (int k = 0; k < 2000; ++k) {
    const int64_t pos = std::uniform_int_distribution<int64_t>(0, content.size() + 10)(random);
    const int len = std::uniform_int_distribution<int>(0, 70000)(random);
    const int64_t anchor = std::uniform_int_distribution<int64_t>(-1, pos)(random);
    const int want =
        static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(content.size()) - pos, 0, len));
    ASSERT_EQ(window_->copy(pos, buf.data(), len, anchor), want) << pos << " " << len;
    ASSERT_EQ(std::memcmp(buf.data(), content.data() + pos, static_cast<size_t>(want)), 0);
  }
  EXPECT_EQ(window_->errors(), 0u);
}

TEST_F(ReadWindowTest, AViewAsLongAsTheWindowIsWholeWhereverItStarts) {
  // A fill starts at a page boundary only where the bytes asked for still
  // fit; a view of the window's whole size just past one must not come
  // back short.
  const Bytes content = d88test::pattern(3 * ReadWindow::kSize, 9);
  openWith(content);
  struct Case {
    int64_t pos;
    int len;
    int64_t anchor;
  };
  const int full = ReadWindow::kSize;
  const int page = ReadWindow::kAlign;
  const Case cases[] = {
      {1, full, -1},
      {page - 1, full, -1},
      {page + 1, full, -1},
      {page + 1, full - page + 1, -1},
      {2 * page + 10, full - 10, 2 * page},
      {2 * page + 10, full - 20, 2 * page + 5},
      {full + page / 2, full, full},
  };
  for (const Case& c : cases) {
    int got = 0;
    const uint8_t* bytes = window_->view(c.pos, c.len, c.anchor, &got);
    ASSERT_EQ(got, c.len) << c.pos << " " << c.len << " " << c.anchor;
    EXPECT_EQ(std::memcmp(bytes, content.data() + c.pos, static_cast<size_t>(c.len)), 0) << c.pos;
  }
}

TEST_F(ReadWindowTest, NothingAtOrPastTheEndOfTheFileOrThePositionLimit) {
  openWith(Bytes(100, 7));
  uint8_t buf[16];
  int got = -1;
  EXPECT_EQ(window_->view(100, 16, -1, &got), nullptr);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(window_->copy(90, buf, 16), 10);
  EXPECT_EQ(window_->copy(d88::kPositionLimit, buf, 16), 0);
  EXPECT_EQ(window_->copy(-1, buf, 16), 0);
  EXPECT_EQ(window_->readDirect(95, buf, 16), 5);
}

TEST_F(ReadWindowTest, PositionLimitCutsAReadThatCrossesIt) {
  // A sparse file just over 2 GiB; the last bytes before the limit read as
  // zeros, nothing from the limit on.
  openWith(Bytes(16, 1));
  std::error_code ec;
  std::filesystem::resize_file(path(), d88::kPositionLimit + 100, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 2 GiB here: " << ec.message();
  uint8_t buf[16];
  EXPECT_EQ(window_->copy(d88::kPositionLimit - 8, buf, 16), 8);
  EXPECT_EQ(window_->readDirect(d88::kPositionLimit - 4, buf, 16), 4);
}

TEST_F(ReadWindowTest, DetachingEmptiesTheWindow) {
  openWith(Bytes(100, 7));
  uint8_t buf[16];
  EXPECT_EQ(window_->copy(0, buf, 16), 16);
  window_->attach(nullptr);
  EXPECT_FALSE(window_->isOpen());
  EXPECT_EQ(window_->copy(0, buf, 16), 0);
}

}  // namespace

namespace {

TEST(ReadWindowGrowthTest, AWalkLongerThanTheWindowKeepsItsStartForTheNextWalk) {
  // Two walks of 1.5 MB from nearby anchors: the first grows the window
  // rather than leave its start, so the second reads the file no more.
  const Bytes content = d88test::pattern(3 * ReadWindow::kSize + 2 * ReadWindow::kMaxSize, 4);
  d88test::MemoryFile file(content);
  auto window = std::make_unique<ReadWindow>();
  window->attach(&file);
  const int64_t anchor = 5000;
  const auto walk = [&](int64_t from) {
    for (int64_t pos = from; pos < from + 1500000; pos += 16) {
      int got = 0;
      const uint8_t* head = window->view(pos, 16, from, &got);
      ASSERT_EQ(got, 16);
      ASSERT_EQ(std::memcmp(head, content.data() + pos, 16), 0) << pos;
    }
  };
  walk(anchor);
  const int reads = file.reads();
  walk(anchor + 16);
  EXPECT_EQ(file.reads(), reads);
  // Past kMaxSize from its start the window moves on, and stays exact.
  walk(anchor + ReadWindow::kMaxSize);
  EXPECT_GT(file.reads(), reads);
}

}  // namespace

namespace {

TEST(ReadWindowFailureTest, AReadBeforeTheWindowWhereAFillOnceFailedGivesTheFilesBytes) {
  // A page fails; the window then moves past it; a read that starts
  // before the window and reaches into the page gets the bytes before
  // the page (once, it was pointed before the window's buffer).
  const Bytes content = d88test::pattern(4 * ReadWindow::kSize, 9);
  d88test::MemoryFile file(content);
  const int64_t page = ReadWindow::kSize + 8192;
  file.failBetween(page, page + 4096);
  auto window = std::make_unique<ReadWindow>();
  window->attach(&file);
  int got = 0;
  window->view(page - 16, 32, -1, &got);
  EXPECT_EQ(got, 16);
  window->view(3 * ReadWindow::kSize, 16, -1, &got);
  ASSERT_EQ(got, 16);
  for (const int64_t pos : {page - 100, page - 16, page}) {
    SCOPED_TRACE(pos);
    const uint8_t* bytes = window->view(pos, 200, -1, &got);
    EXPECT_EQ(got, static_cast<int>(std::max<int64_t>(page - pos, 0)));
    if (got > 0) {
      EXPECT_EQ(std::memcmp(bytes, content.data() + pos, static_cast<size_t>(got)), 0);
    }
  }
}

}  // namespace

namespace {

TEST(ReadWindowScatteredTest, ReadsHereAndThereEqualTheFileAndCostTheirPages) {
  // Sector-sized reads that go to and fro between two places of a file
  // far apart, each place read on in order, then reads scattered wide,
  // with a page that fails: every read gives the file's bytes (up to a
  // failing byte), the two places cost a few fills in all, not one a
  // read (once, every switch refilled a whole window), and a failing page
  // is counted as an error.
  const Bytes content = d88test::pattern(16 * ReadWindow::kSize, 6);
  d88test::MemoryFile file(content);
  const int64_t failing = 9 * ReadWindow::kSize + 4096;
  file.failBetween(failing, failing + 4096);
  auto window = std::make_unique<ReadWindow>();
  window->attach(&file);
  uint8_t got[600];
  const auto expectFile = [&](int64_t pos, int len) {
    const int n = window->copyScattered(pos, got, len);
    const int64_t whole = pos + len <= failing || pos >= failing + 4096 ? len : failing - pos;
    ASSERT_EQ(n, std::max<int64_t>(whole, 0)) << pos;
    ASSERT_EQ(std::memcmp(got, content.data() + pos, static_cast<size_t>(n)), 0) << pos;
  };
  const int64_t here = 1000, there = 6 * ReadWindow::kSize + 123;
  for (int k = 0; k < 400; ++k) {
    expectFile(here + 528 * k, 16);
    expectFile(here + 528 * k + 16, 512);
    expectFile(there + 528 * k, 528);
  }
  // Each place from a page to a whole window, doubling: 7 fills or fewer.
  constexpr int kRamp = 7;
  static_assert(ReadWindow::kAlign << (kRamp - 1) >= ReadWindow::kSize);
  EXPECT_LE(file.reads(), 2 * kRamp);
  std::mt19937 random(8);
  for (int k = 0; k < 2000; ++k) {
    const auto pos = static_cast<int64_t>(random() % (content.size() - sizeof got));
    expectFile(pos, static_cast<int>(1 + random() % sizeof got));
  }
  expectFile(failing - 100, 200);
  EXPECT_GT(window->errors(), 0u);
}

}  // namespace

namespace {

TEST(ReadWindowKeepTest, ReadsThatFollowOnTheWindowReadNoByteTwice) {
  // Heads read in order by a walk from a start off a page boundary, past
  // what one window holds; and a stretch of sector data longer than a
  // window read in order by one file after another. Each gives the file's
  // bytes and reads each byte of the file, which ends with the stretch,
  // once. Once, the walk's window was filled again from its start, and
  // every file read the stretch anew.
  struct Case {
    const char* what;
    int64_t from;
    int length, piece, times;
    bool scattered;
  };
  const Case cases[] = {
      {"a walk past the window", 3000, 3 * ReadWindow::kSize, 16, 1, false},
      {"files over one stretch", 5000, 3 * ReadWindow::kSize, 528, 4, true},
  };
  for (const Case& c : cases) {
    const Bytes content = d88test::pattern(static_cast<size_t>(c.from + c.length), 4);
    d88test::MemoryFile file(content);
    auto window = std::make_unique<ReadWindow>();
    window->attach(&file);
    std::vector<uint8_t> got(static_cast<size_t>(c.piece));
    for (int k = 0; k < c.times; ++k) {
      for (int64_t pos = c.from; pos + c.piece <= c.from + c.length; pos += c.piece) {
        const int n = c.scattered ? window->copyScattered(pos, got.data(), c.piece)
                                  : window->copy(pos, got.data(), c.piece, c.from);
        ASSERT_EQ(n, c.piece) << c.what << " " << pos;
        ASSERT_EQ(std::memcmp(got.data(), content.data() + pos, got.size()), 0) << c.what;
      }
    }
    EXPECT_LE(file.bytesRead(), c.from + c.length) << c.what;
    EXPECT_EQ(window->errors(), 0u) << c.what;
  }
}

}  // namespace

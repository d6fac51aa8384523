// The catalogue in this process, with the budget of bytes held in memory
// set: an image held whole and the same image streamed (digested in a
// pass of its own, then accounted through the host's file) give the same
// records and the same rows, whatever the budget and the threads; and the
// budget is never overdrawn by workers taking and giving at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "Catalog.h"
#include "CatalogBudget.h"
#include "D88Writer.h"
#include "TestFiles.h"

namespace {

using d88test::Bytes;
using d88test::TempDir;
using d88test::Volume;
namespace fs = std::filesystem;

// A volume of `files` files of a few sectors each, their bytes seeded by
// `seed`.
Volume filled(int files, uint32_t seed) {
  Volume v;
  for (int j = 0; j < files; ++j) {
    const auto first = static_cast<uint16_t>(Volume::kFirstFileSector + j * 3);
    v.addFile(j, "FILE" + std::to_string(j), "BIN", first,
              d88test::pattern(1000 + j * 100, seed + j));
  }
  return v;
}

// What catalogPaths wrote to standard output, and its status.
struct Catalogued {
  int status = -1;
  std::string out;
};

Catalogued catalogue(const std::vector<std::string>& paths, const d88cmd::CatalogOptions& options,
                     const std::string& outFile) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 1);
  ::close(fd);
  Catalogued r;
  r.status = d88cmd::catalogPaths(paths, options);
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  const Bytes bytes = d88test::readFile(outFile);
  r.out.assign(bytes.begin(), bytes.end());
  return r;
}

std::string dumpOf(const std::string& db, const std::string& cwd) {
  return d88test::runCommand({"/usr/bin/sqlite3", db, ".dump"}, cwd).out;
}

class CatalogHeldTest : public ::testing::Test {
 protected:
  // A collection with each kind of image the catalogue meets: whole ones
  // of one and of three disks, one cut inside its second disk, one with
  // bytes after its last disk, an empty file, a file that is no image, a
  // link that leads nowhere.
  void SetUp() override {
    const Bytes one = d88test::buildImage({filled(3, 1).toDisk("ONE")});
    const Bytes three = d88test::buildImage(
        {filled(2, 2).toDisk("A"), filled(4, 3).toDisk("B"), filled(1, 4).toDisk("C")});
    Bytes cut = three;
    cut.resize(one.size() + one.size() / 2);
    Bytes trailing = one;
    trailing.insert(trailing.end(), 700, 0x5A);
    ASSERT_TRUE(d88test::writeFile(set_.file("a-one.d88"), one));
    ASSERT_TRUE(d88test::writeFile(set_.file("b-three.d88"), three));
    ASSERT_TRUE(d88test::writeFile(set_.file("c-cut.d88"), cut));
    ASSERT_TRUE(d88test::writeFile(set_.file("d-trailing.d88"), trailing));
    ASSERT_TRUE(d88test::writeFile(set_.file("e-empty.d88"), Bytes{}));
    ASSERT_TRUE(d88test::writeFile(set_.file("f-text.d88"), Bytes{'h', 'i', '\n'}));
    fs::create_symlink(set_.file("nowhere"), set_.file("g-dangling.d88"));
    fs::create_directory(set_.file("sub"));
    ASSERT_TRUE(d88test::writeFile(set_.file("sub/h-again.d88"), three));
    largest_ = static_cast<int64_t>(three.size());
  }
  TempDir set_, work_;
  int64_t largest_ = 0;
};

// Held, streamed, and a budget of one image's bytes shared by three
// workers (some held, some streamed as the others hold theirs): the same
// records byte for byte, the same status, the same database.
TEST_F(CatalogHeldTest, HeldAndStreamedImagesGiveTheSameRecordsAndRows) {
  struct Case {
    int64_t held;
    int jobs;
  };
  const Case cases[] = {
      {d88cmd::kHeldImageBudget, 1}, {0, 1}, {0, 3}, {largest_, 3}, {largest_ - 1, 2}};
  const bool sqlite = fs::exists("/usr/bin/sqlite3");
  Catalogued first;
  std::string firstDump;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("held " + std::to_string(cases[i].held) + ", -j " + std::to_string(cases[i].jobs));
    d88cmd::CatalogOptions options;
    options.heldBytes = cases[i].held;
    options.jobs = cases[i].jobs;
    options.db = work_.file("c" + std::to_string(i) + ".db");
    const Catalogued r = catalogue({set_.path()}, options, work_.file("out"));
    const std::string dump = sqlite ? dumpOf(options.db, work_.path()) : "";
    if (i == 0) {
      first = r;
      firstDump = dump;
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("\"path\":\"" + set_.file("b-three.d88") +
                           "\",\"size\":" + std::to_string(largest_) + ",\"sha256\":\""),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("\"images\":8,"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, first.status);
    EXPECT_EQ(r.out, first.out);
    EXPECT_EQ(dump, firstDump);
  }
}

// Workers taking and giving back at once never hold more than the
// budget, and every byte given back can be taken again.
TEST(HeldBytesTest, TakesNeverOverdrawTheBudget) {
  constexpr int64_t kTotal = 1000;
  d88cmd::HeldBytes budget(kTotal);
  std::atomic<int64_t> held{0}, most{0};
  std::vector<std::thread> workers;
  // Each thread takes until it is refused, holding all it took, then gives
  // it all back: the threads' holdings overlap, and every round ends in a
  // refusal whatever the order the threads run in.
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        std::vector<int64_t> mine;
        for (int i = 0;; ++i) {
          const int64_t n = 100 + (round * 7 + i * 13 + t * 29) % 300;
          if (!budget.take(n)) break;
          mine.push_back(n);
          const int64_t now = held += n;
          for (int64_t m = most; now > m && !most.compare_exchange_weak(m, now);) {
          }
        }
        for (const int64_t n : mine) {
          held -= n;
          budget.give(n);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_LE(most.load(), kTotal);
  EXPECT_EQ(budget.left(), kTotal);
  EXPECT_TRUE(budget.take(kTotal));
  EXPECT_FALSE(budget.take(1));
  d88cmd::HeldBytes none(0);
  EXPECT_FALSE(none.take(1));
  EXPECT_TRUE(none.take(0));
}

}  // namespace

// The chain index answers a walk at any landmark of its chain exactly, reads
// each record of the chain once for all walks that meet it in order, and
// starts anew where what it holds cannot answer.
#include "d88image/detail/ChainIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "D88Writer.h"
#include "MemoryFile.h"

namespace {

using d88::detail::ChainIndex;
using d88::detail::NumberSet;
using d88::detail::ReadWindow;
using d88::detail::SideScan;
using d88test::Bytes;

constexpr int kRecord = 16;
constexpr int64_t kBlock = int64_t{1} << ChainIndex::kBlockShift;

// A chain of 16-byte records without data that no count ends, from offset
// kRecord on, filling four blocks; placed IDs replace junk records.
class Chain {
 public:
  static constexpr int64_t kRecords = 4 * kBlock / kRecord - 1;
  Chain() : bytes_(static_cast<size_t>((kRecords + 1) * kRecord), 0) {
    for (int64_t i = 0; i < kRecords; ++i) put(i, 0xFF, 0xFF, 0xFF);
  }
  // Record i carries C c, H h, R r, N 2.
  void put(int64_t i, uint8_t c, uint8_t h, uint8_t r) {
    uint8_t* head = bytes_.data() + position(i);
    head[0] = c;
    head[1] = h;
    head[2] = r;
    head[3] = 2;
    head[4] = 1;  // a count of 1 ends no walk past its first record
  }
  static int64_t position(int64_t i) { return kRecord * (i + 1); }
  // The first record of block b: a landmark of every walk from before it.
  static int64_t landmark(int b) { return b * kBlock; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

class ChainIndexTest : public ::testing::Test {
 protected:
  void openWith(const Bytes& bytes) {
    file_ = std::make_unique<d88test::MemoryFile>(bytes);
    window_->attach(file_.get());
  }
  // What the index gives for C c H h R r from `landmark`: the record, -1
  // for none, -2 when it could not tell.
  int64_t answer(int64_t landmark, uint8_t c, uint8_t h, uint8_t r) {
    SideScan scan(kRecord, c, h, 2);
    NumberSet pending;
    pending.add(r);
    if (!index_->answer(*window_, landmark, pending, &scan, &heads_)) return -2;
    return scan.found(r).position;
  }

  // R3 on side (c, h) in the chain's last record, on side (c2, h2) in the
  // one before.
  void openWithLastTwo(uint8_t c, uint8_t h, uint8_t c2, uint8_t h2) {
    Chain chain;
    chain.put(Chain::kRecords - 1, c, h, 3);
    chain.put(Chain::kRecords - 2, c2, h2, 3);
    openWith(chain.bytes());
  }

  // One ID, C2 H0 R1, in blocks 1 and 3.
  void openWithTwoCopies() {
    Chain chain;
    chain.put(kEarly, 2, 0, 1);
    chain.put(kLate, 2, 0, 1);
    openWith(chain.bytes());
  }
  // As openWithTwoCopies, and a third copy in block 2.
  void openWithThreeCopies() {
    Chain chain;
    chain.put(kEarly, 2, 0, 1);
    chain.put(kMiddle, 2, 0, 1);
    chain.put(kLate, 2, 0, 1);
    openWith(chain.bytes());
  }
  static constexpr int64_t kEarly = kBlock / kRecord + 5, kMiddle = 2 * kBlock / kRecord + 5,
                           kLate = 3 * kBlock / kRecord + 5;

  std::unique_ptr<d88test::MemoryFile> file_;
  std::unique_ptr<ReadWindow> window_ = std::make_unique<ReadWindow>();
  std::unique_ptr<ChainIndex> index_ = std::make_unique<ChainIndex>();
  int64_t heads_ = 0;
};

TEST_F(ChainIndexTest, LaterLandmarksOfTheChainAreAnsweredWithoutReadingAgain) {
  const int64_t last = Chain::kRecords - 1;
  openWithLastTwo(4, 1, 4, 0);
  EXPECT_EQ(answer(Chain::landmark(1), 4, 1, 3), Chain::position(last));
  const int64_t read = heads_;
  EXPECT_GT(read, 2 * kBlock / kRecord);
  // Another side, another landmark: known without a head read.
  EXPECT_EQ(answer(Chain::landmark(2), 4, 0, 3), Chain::position(last - 1));
  EXPECT_EQ(answer(Chain::landmark(3), 4, 0, 7), -1);
  EXPECT_EQ(heads_, read);
}

TEST_F(ChainIndexTest, EachLandmarkGetsTheFirstRecordAtOrAfterIt) {
  // From blocks 0 and 1 the first copy, from 2 and 3 the second.
  openWithTwoCopies();
  const struct {
    int block;
    int64_t index;
  } cases[] = {{1, kEarly}, {2, kLate}, {3, kLate}};
  EXPECT_EQ(answer(Chain::landmark(0) + kRecord, 2, 0, 1), Chain::position(kEarly));
  for (const auto& c : cases) {
    EXPECT_EQ(answer(Chain::landmark(c.block), 2, 0, 1), Chain::position(c.index)) << c.block;
  }
}

TEST_F(ChainIndexTest, AWalkBehindTheOriginExtendsTheReadingBackReadingOnlyWhatLiesBefore) {
  openWithTwoCopies();
  // Begun at block 2: the early copy is behind it.
  EXPECT_EQ(answer(Chain::landmark(2), 2, 0, 1), Chain::position(kLate));
  const int64_t read = heads_;
  EXPECT_EQ(answer(Chain::landmark(1), 2, 0, 1), Chain::position(kEarly));
  EXPECT_LE(heads_ - read, kBlock / kRecord + 1);
  // Read on to the end from block 1 for another ID: every landmark still
  // gets its own copy, without a head read.
  EXPECT_EQ(answer(Chain::landmark(1), 5, 1, 1), -1);
  const int64_t all = heads_;
  const struct {
    int block;
    int64_t index;
  } cases[] = {{1, kEarly}, {2, kLate}, {3, kLate}};
  for (const auto& c : cases) {
    EXPECT_EQ(answer(Chain::landmark(c.block), 2, 0, 1), Chain::position(c.index)) << c.block;
  }
  EXPECT_EQ(heads_, all);
}

TEST_F(ChainIndexTest, CopiesBeforeTheOriginGoInFrontOfThoseAfterIt) {
  // Copies in blocks 1, 2 and 3; the reading begun at block 3, then
  // extended back to block 1: from block 2 the copy there, not block 3's.
  openWithThreeCopies();
  EXPECT_EQ(answer(Chain::landmark(3), 2, 0, 1), Chain::position(kLate));
  EXPECT_EQ(answer(Chain::landmark(1), 2, 0, 1), Chain::position(kEarly));
  EXPECT_EQ(answer(Chain::landmark(2), 2, 0, 1), Chain::position(kMiddle));
  EXPECT_EQ(answer(Chain::landmark(3), 2, 0, 1), Chain::position(kLate));
}

TEST_F(ChainIndexTest, ALandmarkBetweenTheFirstAndTheLastTwoCopiesIsReadAgainFromIt) {
  // Copies in blocks 1, 2 and 3, all read from block 1: from block 2 the
  // index holds neither the copy in block 2 nor whether one lies there.
  openWithThreeCopies();
  EXPECT_EQ(answer(Chain::landmark(1), 5, 1, 1), -1);
  EXPECT_EQ(answer(Chain::landmark(2), 2, 0, 1), Chain::position(kMiddle));
  EXPECT_EQ(answer(Chain::landmark(1), 2, 0, 1), Chain::position(kEarly));
  EXPECT_EQ(answer(Chain::landmark(3), 2, 0, 1), Chain::position(kLate));
}

TEST_F(ChainIndexTest, AnExtensionThatMissesTheOriginBeginsAReadingOfItsOwn) {
  // From 8 bytes into a record the heads read carry a count of 0: a chain
  // that ends at once, before the origin in block 2.
  openWithTwoCopies();
  EXPECT_EQ(answer(Chain::landmark(2), 2, 0, 1), Chain::position(kLate));
  EXPECT_EQ(answer(Chain::position(kEarly - 1) + 8, 2, 0, 1), -1);
  EXPECT_EQ(answer(Chain::landmark(2), 2, 0, 1), Chain::position(kLate));
  EXPECT_EQ(answer(Chain::landmark(1), 2, 0, 1), Chain::position(kEarly));
}

TEST_F(ChainIndexTest, AReadErrorEndsThatReadingAndTheNextTriesAgainFromIt) {
  // C2 H0 R1 at the end, past a read error in block 3, and C2 H0 R2 before
  // it: the walk that meets the error gets R2 and no R1, as a walk along
  // the chain does; the next one, once the error is gone, reads on from
  // the record that failed, not again from block 1.
  Chain chain;
  chain.put(2 * kBlock / kRecord, 2, 0, 2);
  chain.put(Chain::kRecords - 1, 2, 0, 1);
  openWith(chain.bytes());
  file_->failFrom(3 * kBlock);
  SideScan scan(kRecord, 2, 0, 2);
  NumberSet pending;
  pending.add(1);
  pending.add(2);
  EXPECT_FALSE(index_->answer(*window_, Chain::landmark(1), pending, &scan, &heads_));
  EXPECT_EQ(scan.found(2).position, Chain::position(2 * kBlock / kRecord));
  EXPECT_EQ(scan.found(1).position, -1);
  file_->failFrom(-1);
  const int64_t before = heads_;
  EXPECT_EQ(answer(Chain::landmark(1), 2, 0, 1), Chain::position(Chain::kRecords - 1));
  EXPECT_LE(heads_ - before, kBlock / kRecord + 1);
}

TEST_F(ChainIndexTest, AReadErrorPastTheSoughtRecordStillFindsItWhenTwoReadingsLieAhead) {
  // C2 H0 R1 in block 1, a read error from block 2 on, and two readings
  // whose origins lie after block 1: one at block 3, one on a chain that
  // ends at once, off the records' grid. Looking for the reading that the
  // records from block 1 reach meets the error; the record before it is
  // still found, as a walk along the chain finds it.
  Chain chain;
  chain.put(kEarly, 2, 0, 1);
  openWith(chain.bytes());
  EXPECT_EQ(answer(Chain::landmark(3), 2, 0, 7), -1);
  EXPECT_EQ(answer(Chain::position(kEarly - 1) + 8, 2, 0, 1), -1);
  file_->failFrom(2 * kBlock);
  window_->attach(file_.get());  // nothing of the file held from before
  EXPECT_EQ(answer(Chain::landmark(1), 2, 0, 1), Chain::position(kEarly));
}

TEST_F(ChainIndexTest, ALandmarkThatCarriesTheIdIsItsOwnAnswer) {
  // A copy of C2 H0 R1 in the landmark's own record of block 2, as the
  // last copy or between two others; the chain read to its end from block
  // 1 first, so that block 2's answer comes from what the reading holds.
  const int64_t atLandmark = Chain::landmark(2) / kRecord - 1;
  const struct {
    const char* what;
    std::vector<int64_t> copies;
  } cases[] = {{"the last copy", {kEarly, atLandmark}},
               {"between two copies", {kEarly, atLandmark, kLate}}};
  for (const auto& c : cases) {
    Chain chain;
    for (const int64_t i : c.copies) chain.put(i, 2, 0, 1);
    openWith(chain.bytes());
    index_ = std::make_unique<ChainIndex>();
    EXPECT_EQ(answer(Chain::landmark(1), 5, 1, 1), -1) << c.what;
    EXPECT_EQ(answer(Chain::landmark(2), 2, 0, 1), Chain::landmark(2)) << c.what;
  }
}

TEST_F(ChainIndexTest, SidesOffTheTrackTableAreHeldAsWalksAskForThem) {
  // C 200 names no track, nor does H 5: each is held once a walk asks for
  // it, so a later landmark is answered without a head read; more such
  // sides than a reading holds, by turns, are still answered exactly.
  const int64_t last = Chain::kRecords - 1;
  openWithLastTwo(200, 0, 9, 5);
  EXPECT_EQ(answer(Chain::landmark(1), 200, 0, 3), Chain::position(last));
  const int64_t read = heads_;
  EXPECT_EQ(answer(Chain::landmark(2), 200, 0, 3), Chain::position(last));
  EXPECT_EQ(heads_, read);
  for (int c = 201; c < 201 + ChainIndex::kExtraSides + 1; ++c) {
    EXPECT_EQ(answer(Chain::landmark(1), static_cast<uint8_t>(c), 1, 3), -1) << c;
  }
  EXPECT_EQ(answer(Chain::landmark(2), 9, 5, 3), Chain::position(last - 1));
  EXPECT_EQ(answer(Chain::landmark(3), 200, 0, 3), Chain::position(last));
}

TEST_F(ChainIndexTest, HoldsTheSidesOfTrackIndexesOnly) {
  const struct {
    int c, h;
    bool held;
  } cases[] = {{0, 0, true}, {81, 1, true}, {82, 0, false}, {0, 2, false}, {255, 255, false}};
  for (const auto& c : cases) EXPECT_EQ(ChainIndex::holds(c.c, c.h), c.held) << c.c << "/" << c.h;
}

TEST_F(ChainIndexTest, AReadingGoesOnThroughTheRecordsItsWindowHolds) {
  // Past the first ID asked, the reading reads the records its window
  // already holds: the next ID, further on, costs no head read. Once, it
  // stopped at the first, and a walk for the next, after another had moved
  // the window, had it filled there again.
  Chain chain;
  chain.put(kEarly, 2, 0, 1);
  chain.put(kLate, 3, 0, 1);
  openWith(chain.bytes());
  EXPECT_EQ(answer(Chain::landmark(1), 2, 0, 1), Chain::position(kEarly));
  const int64_t read = heads_;
  EXPECT_EQ(answer(Chain::landmark(1), 3, 0, 1), Chain::position(kLate));
  EXPECT_EQ(heads_, read);
}

}  // namespace

// What the walk memo keeps and what it gives up when a set is full: remembered
// entries by last use, noted ones first, and never an entry of the walk
// that is noting, so that a noted record is always the first for its ID.
#include "d88image/detail/WalkMemo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using d88::detail::Found;
using d88::detail::WalkMemo;

constexpr int64_t kStart = 688;

// IDs that all fall into one set for kStart.
std::vector<uint32_t> collidingIds(int count) {
  std::vector<uint32_t> ids;
  const int set = WalkMemo::setOf(kStart, 1);
  for (uint32_t id = 1; static_cast<int>(ids.size()) < count; ++id) {
    if (WalkMemo::setOf(kStart, id) == set) ids.push_back(id);
  }
  return ids;
}

Found at(int32_t record) { return {record, static_cast<uint16_t>(record & 0xFFFF)}; }

class WalkMemoTest : public ::testing::Test {
 protected:
  // The record remembered for id, -2 when nothing is.
  int32_t recordOf(uint32_t id, int64_t start = kStart) {
    Found f;
    bool cut = false;
    return memo_->find(start, id, &f, &cut) ? f.position : -2;
  }
  std::unique_ptr<WalkMemo> memo_ = std::make_unique<WalkMemo>();
  const std::vector<uint32_t> ids_ = collidingIds(WalkMemo::kWays + 2);
};

TEST_F(WalkMemoTest, RemembersByStartAndIdUntilCleared) {
  memo_->remember(kStart, 7, at(1000));
  memo_->remember(kStart, 8, d88::detail::kAbsent);  // walked to the end without it
  EXPECT_EQ(recordOf(7), 1000);
  EXPECT_EQ(recordOf(8), -1);
  EXPECT_EQ(recordOf(7, kStart + 1), -2);
  EXPECT_EQ(recordOf(9), -2);
  memo_->clear();
  EXPECT_EQ(recordOf(7), -2);
}

TEST_F(WalkMemoTest, FullSetGivesUpItsLeastRecentlyUsedRememberedEntry) {
  for (int i = 0; i < WalkMemo::kWays; ++i) memo_->remember(kStart, ids_[i], at(100 + i));
  EXPECT_EQ(recordOf(ids_[0]), 100);  // now the most recently used
  memo_->remember(kStart, ids_[WalkMemo::kWays], at(200));
  EXPECT_EQ(recordOf(ids_[1]), -2);
  EXPECT_EQ(recordOf(ids_[0]), 100);
  EXPECT_EQ(recordOf(ids_[WalkMemo::kWays]), 200);
}

TEST_F(WalkMemoTest, NotedEntriesGiveWayToRememberedOnesFirst) {
  memo_->remember(kStart, ids_[0], at(100));
  memo_->beginWalk();
  for (int i = 1; i < WalkMemo::kWays; ++i) memo_->note(kStart, ids_[i], at(100 + i));
  memo_->remember(kStart, ids_[WalkMemo::kWays], at(200));
  memo_->remember(kStart, ids_[WalkMemo::kWays + 1], at(201));
  EXPECT_EQ(recordOf(ids_[0]), 100);
  EXPECT_EQ(recordOf(ids_[WalkMemo::kWays]), 200);
  EXPECT_EQ(recordOf(ids_[WalkMemo::kWays + 1]), 201);
}

TEST_F(WalkMemoTest, NotesNeverPushOutRememberedEntries) {
  for (int i = 0; i < WalkMemo::kWays; ++i) memo_->remember(kStart, ids_[i], at(100 + i));
  memo_->beginWalk();
  memo_->note(kStart, ids_[WalkMemo::kWays], at(200));
  EXPECT_EQ(recordOf(ids_[WalkMemo::kWays]), -2);
  for (int i = 0; i < WalkMemo::kWays; ++i) EXPECT_EQ(recordOf(ids_[i]), 100 + i);
}

TEST_F(WalkMemoTest, NoteKeepsTheFirstRecordOfAnId) {
  memo_->beginWalk();
  memo_->note(kStart, 5, at(100));
  memo_->note(kStart, 5, at(900));
  EXPECT_EQ(recordOf(5), 100);
}

TEST_F(WalkMemoTest, AnIdRefusedOnAWalkIsNotNotedLaterOnIt) {
  memo_->beginWalk();
  for (int i = 0; i < WalkMemo::kWays; ++i) memo_->note(kStart, ids_[i], at(100 + i));
  const uint32_t late = ids_[WalkMemo::kWays];
  memo_->note(kStart, late, at(200));  // its first record: no place
  memo_->note(kStart, late, at(300));  // a later one: still none
  EXPECT_EQ(recordOf(late), -2);
  memo_->beginWalk();  // a new walk may push out the old notes
  memo_->note(kStart, late, at(200));
  EXPECT_EQ(recordOf(late), 200);
}

TEST_F(WalkMemoTest, EntryMetAgainOnALaterWalkIsNotPushedOutDuringIt) {
  // Walk 1 notes four IDs. Walk 2 from the same start meets the first of
  // them again at the same record, then four new IDs: the one it met must
  // stay, or a later record of it would be taken for its first.
  memo_->beginWalk();
  for (int i = 0; i < WalkMemo::kWays; ++i) memo_->note(kStart, ids_[i], at(100 + i));
  memo_->beginWalk();
  memo_->note(kStart, ids_[0], at(100));
  for (int i = 0; i < WalkMemo::kWays; ++i) memo_->note(kStart, ids_[2 + i % 4], at(200 + i));
  memo_->note(kStart, ids_[0], at(900));
  EXPECT_EQ(recordOf(ids_[0]), 100);
}

TEST_F(WalkMemoTest, WalkTagsNeverAliasHoweverManyWalks) {
  // A note of walk 1, then as many walks as there are tags: the walk that
  // has walk 1's tag again meets the same record from the same start. It
  // must take the note as an earlier walk's, not as one of its own.
  memo_->beginWalk();
  memo_->note(kStart, 5, at(100));
  for (int i = 0; i < 0x8000; ++i) memo_->beginWalk();
  memo_->note(kStart, 5, at(100));
  memo_->note(kStart, 5, at(900));
  EXPECT_EQ(recordOf(5), 100);
  // Notes of earlier walks are dropped when the tags run out, remembered
  // entries kept.
  memo_->remember(kStart, 6, at(300));
  for (int i = 0; i < 0x8000; ++i) memo_->beginWalk();
  EXPECT_EQ(recordOf(6), 300);
}

}  // namespace

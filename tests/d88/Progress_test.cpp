// The progress line's figures: how far a run is, and the time it has left.
#include "Progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Within a disk the point moves with its files: an image of one disk is
// not at its first byte until its last file.
TEST(ProgressTest, TheShareMovesWithTheFilesOfADisk) {
  struct Case {
    int64_t from, to, done, of, at;
  };
  const Case cases[] = {
      {0, 1000, 0, 10, 0},      {0, 1000, 1, 10, 100},
      {0, 1000, 9, 10, 900},    {0, 1000, 10, 10, 1000},
      {0, 1000, 12, 10, 1000},                           // never past its end
      {500, 1500, 5, 10, 1000}, {500, 1500, 3, 0, 500},  // nothing listed
      {500, 500, 3, 4, 500},    {0, int64_t{1} << 40, 1, 2, int64_t{1} << 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.of));
    EXPECT_EQ(d88cmd::partWay(c.from, c.to, c.done, c.of), c.at);
  }
  EXPECT_DOUBLE_EQ(d88cmd::shareOf(250, 1000), 0.25);
  EXPECT_DOUBLE_EQ(d88cmd::shareOf(1500, 1000), 1.0);
  EXPECT_DOUBLE_EQ(d88cmd::shareOf(10, 0), 0.0);
  EXPECT_DOUBLE_EQ(d88cmd::shareOf(-5, 1000), 0.0);
}

// The time left is the time so far at the rate so far, told once a
// second and a hundredth of the run are behind; just before the end, it
// is nearly nothing.
TEST(ProgressTest, TheTimeLeftFollowsTheRateSoFar) {
  EXPECT_EQ(d88cmd::progressFigures(2, 0.5, 4000000), ", 2.0 MB/s, 50%, 2 s left");
  EXPECT_EQ(d88cmd::progressFigures(9.9, 0.99, 1000000), ", 0.1 MB/s, 99%, 0 s left");
  EXPECT_EQ(d88cmd::progressFigures(3, 0.25, 0), ", 0.0 MB/s, 25%, 9 s left");
  EXPECT_EQ(d88cmd::progressFigures(0.6, 0.5, 600000), ", 1.0 MB/s, 50%");  // under a second
  EXPECT_EQ(d88cmd::progressFigures(5, 0.005, 600000), ", 0.1 MB/s, 0%");   // too little done
  EXPECT_EQ(d88cmd::progressFigures(5, 0, 600000), ", 0.1 MB/s");           // no share known
  EXPECT_DOUBLE_EQ(d88cmd::secondsLeft(10, 1), 0);
}

}  // namespace

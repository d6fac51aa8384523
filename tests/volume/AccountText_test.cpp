// The listing d88 ls prints and the Python module's ls prints with it: a
// heading per disk, a line per file, and totals that count every listed
// file by outcome but only the bytes of those written, each cut at one
// volume, then why the status is not 0; the totals of several images add
// up.
#include <gtest/gtest.h>

#include <string>

#include "d88volume/Account.h"
#include "d88volume/AccountText.h"
#include "d88volume/Volume.h"

namespace {

using d88volume::FileAccount;
using d88volume::FileOutcome;

FileAccount file(const std::string& name, int size, FileOutcome outcome) {
  FileAccount f;
  f.name = name;
  f.size = size;
  f.outcome = outcome;
  f.written = d88volume::isWritten(outcome);
  return f;
}

d88volume::ImageAccount oneDisk() {
  d88volume::ImageAccount account;
  d88volume::DiskAccount disk;
  disk.name = "GAMES";
  disk.mediaType = 0x10;
  disk.files = {file("A.BIN", 1000, FileOutcome::kComplete), file("B.BIN", 700, FileOutcome::kGaps),
                file("C.BIN", 300, FileOutcome::kUnreadable),
                file("HUGE.BIN", d88volume::kVolumeBytes + 5000, FileOutcome::kSuspect)};
  account.disks.push_back(disk);
  return account;
}

TEST(ListingTextTest, ADiskHeadingALineAFileAndTotalsOfTheWrittenBytes) {
  d88volume::ListingTotals totals;
  const std::string lines = d88volume::listingLines(oneDisk(), &totals);
  const std::string bytes = std::to_string(1000 + 700 + d88volume::kVolumeBytes);
  EXPECT_EQ(lines,
            "  disk 1 \"GAMES\" 2DD\n"
            "         1000  complete    A.BIN\n"
            "          700  gaps        B.BIN\n"
            "          300  unreadable  C.BIN\n"
            "       " +
                std::to_string(d88volume::kVolumeBytes + 5000) +
                "  suspect     HUGE.BIN\n"
                "  4 files, " +
                bytes +
                " bytes: 1 complete, 1 with gaps, 1 suspect, 1 not written\n"
                "  damaged: 1 file with gaps, 1 with suspect sectors, 1 unreadable\n");
  EXPECT_EQ(d88volume::totalsLine(totals, ""),
            "4 files, " + bytes + " bytes: 1 complete, 1 with gaps, 1 suspect, 1 not written\n");
}

TEST(ListingTextTest, TheTotalsOfSeveralImagesAddUp) {
  d88volume::ListingTotals totals;
  d88volume::listingLines(oneDisk(), &totals);
  d88volume::listingLines(oneDisk(), &totals);
  const std::string bytes = std::to_string(2 * (1000 + 700 + d88volume::kVolumeBytes));
  EXPECT_EQ(d88volume::totalsLine(totals, "> "),
            "> 8 files, " + bytes + " bytes: 2 complete, 2 with gaps, 2 suspect, 2 not written\n");
}

}  // namespace

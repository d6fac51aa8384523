// The reasons of an image's status: a line for each thing found that makes
// it other than 0, none when it is 0; first from findings as a caller
// counts them, then from accounts of images each damaged in one named way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D88Writer.h"
#include "MemoryFile.h"
#include "d88volume/Account.h"
#include "d88volume/Damage.h"
#include "d88volume/DamageReasons.h"
#include "d88volume/WatchedFile.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Volume;
using d88volume::FileOutcome;
using d88volume::ImageFindings;
using Lines = std::vector<std::string>;

ImageFindings with(const std::function<void(ImageFindings&)>& set) {
  ImageFindings f;
  set(f);
  return f;
}

void files(ImageFindings& f, FileOutcome outcome, int n) {
  for (int k = 0; k < n; ++k) d88volume::noteFile(outcome, &f);
}

void readError(ImageFindings& f) {
  f.readError = true;
  f.readErrorAt = 4096;
  f.readErrorCode = EIO;
}

void cutShort(ImageFindings& f) {
  f.cutShort = true;
  f.cutShortDisk = 1;
  f.cutShortAt = 10992;
}

void directoryInPart(ImageFindings& f) {
  d88volume::DirectoryRead read;
  read.runBytes = 1024;
  read.wholeSectors = 4;
  d88volume::noteDirectory(0, read, &f);
}

const std::string kReadError =
    "cannot read the image at byte 4096: " + std::string(std::strerror(EIO));
const std::string kCut = "cut short inside disk 2 at byte 10992";
const std::string kDirectory =
    "directory of disk 1 read in part: 1 of 5 sectors missing, the files its slots listed are "
    "unknown";

// Each finding alone, then together: the lines in their order; none
// exactly when the status is 0, whatever else was counted.
TEST(DamageReasonsTest, EachFindingHasItsLine) {
  struct Case {
    const char* what;
    ImageFindings found;
    Lines lines;
  };
  const Case cases[] = {
      {"nothing", ImageFindings(), {}},
      {"complete and empty files",
       with([](ImageFindings& f) {
         files(f, FileOutcome::kComplete, 3);
         files(f, FileOutcome::kEmpty, 1);
       }),
       {}},
      {"a read error", with(readError), {kReadError}},
      {"a read error nothing tells of",
       with([](ImageFindings& f) { f.readError = true; }),
       {"cannot read the image: read error"}},
      {"cut short", with(cutShort), {kCut}},
      {"cut short where no disk tells",
       with([](ImageFindings& f) { f.cutShort = true; }),
       {"cut short"}},
      {"a directory read in part", with(directoryInPart), {kDirectory}},
      {"directories counted without their detail",
       with([](ImageFindings& f) { f.directoriesInPart = 2; }),
       {"2 directories read in part, the files their slots listed are unknown"}},
      {"one file with gaps",
       with([](ImageFindings& f) { files(f, FileOutcome::kGaps, 1); }),
       {"1 file with gaps"}},
      {"damaged files of every kind",
       with([](ImageFindings& f) {
         files(f, FileOutcome::kGaps, 3);
         files(f, FileOutcome::kSuspect, 1);
         files(f, FileOutcome::kUnreadable, 2);
         files(f, FileOutcome::kComplete, 4);
       }),
       {"3 files with gaps, 1 with suspect sectors, 2 unreadable"}},
      {"one unreadable file",
       with([](ImageFindings& f) { files(f, FileOutcome::kUnreadable, 1); }),
       {"1 file unreadable"}},
      {"damaged files counted without their outcomes",
       with([](ImageFindings& f) { f.damagedFiles = 2; }),
       {"2 files damaged"}},
      {"files not verified",
       with([](ImageFindings& f) { f.unverifiedFiles = 2; }),
       {"2 files not in the folder as the image gives them"}},
      {"everything at once",
       with([](ImageFindings& f) {
         readError(f);
         cutShort(f);
         directoryInPart(f);
         files(f, FileOutcome::kSuspect, 1);
         f.unverifiedFiles = 1;
       }),
       {kReadError, kCut, kDirectory, "1 file with suspect sectors",
        "1 file not in the folder as the image gives it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines lines = d88volume::damageReasons(c.found);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(lines.empty(), d88volume::exitStatus(c.found) == d88volume::kStatusWhole);
  }
}

// What an account of an image found: its status and the reasons of it, as
// every program prints them.
struct Found {
  int status;
  Lines reasons;
};

// The account's findings of `image`, with reads failing from `failFrom`
// on (-1: none) and, when `compare` is given, the written files compared.
Found foundIn(const Bytes& image, int64_t failFrom = -1,
              d88volume::FolderCompare compare = nullptr) {
  d88test::MemoryFile memory(image);
  memory.failFrom(failFrom);
  d88volume::WatchedFile watched(memory);
  auto reader = std::make_unique<d88::D88Image>();
  reader->open(watched);
  d88volume::AccountOptions options;
  options.rules = d88volume::NameRules::kPosix;
  options.compare = compare;
  d88volume::ImageAccount account;
  d88volume::accountWatched(*reader, watched, static_cast<int64_t>(image.size()), options,
                            &account);
  reader->open(nullptr);
  const ImageFindings found = d88volume::findingsOf(account);
  return {d88volume::accountStatus(account), d88volume::damageReasons(found)};
}

// Two disks, each of two files of two sectors (logical 13..14 and 15..16).
Volume twoFiles() {
  Volume v;
  v.addFile(0, "A", "", 13, d88test::pattern(1024, 1));
  v.addFile(1, "B", "", 15, d88test::pattern(1024, 2));
  return v;
}

// Logical sector L of a disk made by Volume::toDisk: track L / 9, in the
// order of its sector numbers.
void eraseSector(Disk& d, int logical) {
  auto& records = d.tracks[logical / 9].records;
  records.erase(records.begin() + logical % 9);
}

d88test::Record& sectorOf(Disk& d, int logical) {
  return d.tracks[logical / 9].records[static_cast<size_t>(logical % 9)];
}

TEST(DamageReasonsTest, AWholeImageHasNoReason) {
  const Found found = foundIn(d88test::buildImage({twoFiles().toDisk("ONE")}));
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.reasons, Lines{});
}

// Cut after its last file: every file complete, yet its status is 2 and
// the line says where the file ends.
TEST(DamageReasonsTest, AnImageCutAfterItsLastFileSaysWhere) {
  const Bytes first = d88test::buildDisk(twoFiles().toDisk("ONE"));
  Bytes image = d88test::buildImage({twoFiles().toDisk("ONE"), twoFiles().toDisk("TWO")});
  const int64_t keep = static_cast<int64_t>(first.size()) + 0x2B0 + 40 * 9 * (16 + 512);
  image.resize(static_cast<size_t>(keep));
  const Found found = foundIn(image);
  EXPECT_EQ(found.status, 2);
  EXPECT_EQ(found.reasons, Lines{"cut short inside disk 2 at byte " +
                                 std::to_string(keep - static_cast<int64_t>(first.size()))});
}

// A directory sector missing in the second disk's directory: the files
// its slots listed are unknown, and the line names the disk.
TEST(DamageReasonsTest, AMissingDirectorySectorSaysWhichDiskAndHowMany) {
  Disk second = twoFiles().toDisk("TWO");
  eraseSector(second, 10);  // the directory's third sector
  const Found found = foundIn(d88test::buildImage({twoFiles().toDisk("ONE"), second}));
  EXPECT_EQ(found.status, 2);
  EXPECT_EQ(found.reasons,
            Lines{"directory of disk 2 read in part: 1 of 5 sectors missing, the files its slots "
                  "listed are unknown"});
}

// Damaged files counted by health, over every disk.
TEST(DamageReasonsTest, DamagedFilesAreCountedByHealth) {
  Disk one = twoFiles().toDisk("ONE");
  Disk two = twoFiles().toDisk("TWO");
  sectorOf(one, 15).status = 0xB0;  // B's first: suspect
  eraseSector(one, 14);             // A's second sector: gaps
  eraseSector(two, 16);             // B's second: gaps
  eraseSector(two, 13);             // A's first: unreadable
  const Found found = foundIn(d88test::buildImage({one, two}));
  EXPECT_EQ(found.status, 2);
  EXPECT_EQ(found.reasons, Lines{"2 files with gaps, 1 with suspect sectors, 1 unreadable"});
}

// A read that fails: status 1, and the line says at which byte.
TEST(DamageReasonsTest, AReadErrorSaysAtWhichByte) {
  const Bytes image = d88test::buildImage({twoFiles().toDisk("ONE"), twoFiles().toDisk("TWO")});
  const int64_t at = static_cast<int64_t>(image.size()) - 5000;
  const Found found = foundIn(image, at);
  EXPECT_EQ(found.status, 1);
  ASSERT_FALSE(found.reasons.empty());
  EXPECT_EQ(found.reasons[0].rfind("cannot read the image at byte " + std::to_string(at) + ": ", 0),
            0u)
      << found.reasons[0];
}

// Checked against a folder that lacks one file: status 2, and why.
TEST(DamageReasonsTest, AFileNotInTheFolderAsTheImageGivesItIsAReason) {
  const auto missingB = [](void*, const char* name, const uint8_t*, size_t) {
    d88volume::FileCheck check;
    check.result = std::string(name) == "B" ? d88volume::CheckResult::kMissing
                                            : d88volume::CheckResult::kVerified;
    return check;
  };
  const Found found = foundIn(d88test::buildImage({twoFiles().toDisk("ONE")}), -1, missingB);
  EXPECT_EQ(found.status, 2);
  EXPECT_EQ(found.reasons, Lines{"1 file not in the folder as the image gives it"});
}

}  // namespace

namespace {

// Several images or runs give one status: an error over damage over
// success, in either order.
TEST(DamageReasonsTest, TheStatusOfSeveralIsTheWorst) {
  using d88volume::kStatusDamaged;
  using d88volume::kStatusError;
  using d88volume::kStatusWhole;
  const struct {
    int a, b, worse;
  } cases[] = {
      {kStatusWhole, kStatusWhole, kStatusWhole},
      {kStatusWhole, kStatusDamaged, kStatusDamaged},
      {kStatusDamaged, kStatusWhole, kStatusDamaged},
      {kStatusDamaged, kStatusError, kStatusError},
      {kStatusError, kStatusDamaged, kStatusError},
      {kStatusWhole, kStatusError, kStatusError},
      {kStatusError, kStatusWhole, kStatusError},
      {kStatusDamaged, kStatusDamaged, kStatusDamaged},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d88volume::worseStatus(c.a, c.b), c.worse) << c.a << " with " << c.b;
  }
}

}  // namespace

// The volume layer in-process: the rule of what is written, the platforms'
// name rules, and the account made from a reader the caller holds.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "D88Writer.h"
#include "MemoryFile.h"
#include "d88volume/Account.h"
#include "d88volume/Damage.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/WatchedFile.h"
#include "d88volume/WriteRule.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Volume;
using d88volume::FileHealth;
using d88volume::FileOutcome;
using d88volume::NameRules;

// The table fixes the order of the checks by giving one file two reasons at once. Under formed
// names, a refused name beats a bad size (".." at -512) and a missing first sector ("A/B"), and a
// missing first sector beats the system's refusal ("CON"). Among written files, gaps beat suspect.
// A reordered check shows up in the rows that combine reasons.
TEST(WriteRuleTest, OutcomesFollowTheOrderTheProgramChecks) {
  // The healths are built by copying: three steps match the 1536 bytes of the cases, as 3 sectors
  // of 512.
  FileHealth whole;
  whole.steps = 3;
  whole.firstWhole = true;
  FileHealth gaps = whole;
  gaps.missing = 1;
  FileHealth suspect = whole;
  suspect.errors = 1;
  FileHealth both = gaps;
  both.errors = 1;
  // Copied from gaps, so missing stays 1: the outcome must come out as unreadable although the
  // count alone would give gaps.
  FileHealth firstMissing = gaps;
  firstMissing.firstWhole = false;
  struct Case {
    const char* name;
    int size;
    FileHealth health;
    FileOutcome posix, windows;  // d88extract's, by platform
    FileOutcome safe;            // d88's, on either
  };
  using O = FileOutcome;
  const Case cases[] = {
      {"A.TXT", 1536, whole, O::kComplete, O::kComplete, O::kComplete},
      {"A.TXT", 1536, gaps, O::kGaps, O::kGaps, O::kGaps},
      {"A.TXT", 1536, suspect, O::kSuspect, O::kSuspect, O::kSuspect},
      {"A.TXT", 1536, both, O::kGaps, O::kGaps, O::kGaps},
      {"A.TXT", 1536, firstMissing, O::kUnreadable, O::kUnreadable, O::kUnreadable},
      {"A.TXT", 0, whole, O::kEmpty, O::kEmpty, O::kEmpty},
      {"A/B", 1536, whole, O::kNameRefused, O::kNameRefused, O::kComplete},
      {"A/B", 1536, firstMissing, O::kNameRefused, O::kNameRefused, O::kUnreadable},
      {"..", -512, whole, O::kNameRefused, O::kNameRefused, O::kEmpty},
      // The system's refusal comes last: a file it never writes for its
      // first sector is not written for that.
      {"CON", 1536, whole, O::kComplete, O::kSystemRefusesName, O::kComplete},
      {"CON", 1536, firstMissing, O::kUnreadable, O::kUnreadable, O::kUnreadable},
  };
  // Formed names are used as they stand, so a name can be refused; with safe names no row expects
  // a refusal, and "A/B" and ".." are judged by size and sectors alone.
  const auto formed = d88volume::WritePolicy::kFormedNames;
  const auto safe = d88volume::WritePolicy::kSafeNames;
  for (const Case& c : cases) {
    // One operand has to be a std::string, since two plain character pointers cannot be added.
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.size));
    EXPECT_EQ(d88volume::outcomeOf(c.name, c.size, c.health, NameRules::kPosix, formed), c.posix);
    EXPECT_EQ(d88volume::outcomeOf(c.name, c.size, c.health, NameRules::kWindows, formed),
              c.windows);
    // The safe policy must give the same outcome under both platforms' rules, which is why a case
    // holds a single value for it and CON is complete there even on Windows.
    for (const NameRules rules : {NameRules::kPosix, NameRules::kWindows}) {
      EXPECT_EQ(d88volume::outcomeOf(c.name, c.size, c.health, rules, safe), c.safe);
    }
  }
}

TEST(WriteRuleTest, EachOutcomeHasOneWord) {
  const std::pair<FileOutcome, const char*> words[] = {
      {FileOutcome::kComplete, "complete"},
      {FileOutcome::kGaps, "gaps"},
      {FileOutcome::kSuspect, "suspect"},
      {FileOutcome::kUnreadable, "unreadable"},
      {FileOutcome::kEmpty, "empty"},
      {FileOutcome::kNameRefused, "nameRefused"},
      {FileOutcome::kSystemRefusesName, "systemRefusesName"},
  };
  // Ties the table to the enumeration's count: once kFileOutcomes grows, the build stops until the
  // new outcome has a row here.
  static_assert(std::size(words) == d88volume::kFileOutcomes, "every outcome");
  for (const auto& [outcome, word] : words) {
    EXPECT_STREQ(d88volume::outcomeWord(outcome), word);
    // Damage means that the image failed to deliver the bytes. An empty file or a refused name is
    // not damage, even though nothing is written for it.
    const bool damage = outcome == FileOutcome::kGaps || outcome == FileOutcome::kSuspect ||
                        outcome == FileOutcome::kUnreadable;
    EXPECT_EQ(d88volume::isDamage(outcome), damage) << word;
  }
}

// Each finding alone gives its status; a read error wins over damage.
TEST(DamageTest, TheExitStatusOfWhatWasFound) {
  using F = d88volume::ImageFindings;
  // Starts each case from default findings and applies one setter, so a row shows only what
  // differs from an undamaged image.
  const auto with = [](const std::function<void(F&)>& set) {
    F f;
    set(f);
    return f;
  };
  const std::pair<F, int> cases[] = {
      {F(), 0},
      {with([](F& f) { f.readError = true; }), 1},
      {with([](F& f) { f.cutShort = true; }), 2},
      {with([](F& f) { f.directoriesInPart = 1; }), 2},
      {with([](F& f) { f.damagedFiles = 1; }), 2},
      {with([](F& f) { f.unverifiedFiles = 1; }), 2},
      {with([](F& f) { f.readError = f.cutShort = true, f.damagedFiles = 3; }), 1},
  };
  // The last row sets a read error, a cut and three damaged files together and expects 1, which
  // proves the precedence; the rows before it set one finding each.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(d88volume::exitStatus(cases[i].first), cases[i].second) << i;
  }
}

// Read in part: some directory sectors there, but not the whole run. None
// at all is another layout.
TEST(DamageTest, ADirectoryIsReadInPartWhenSomeButNotAllOfItIsThere) {
  // A full directory is 2560 bytes, 5 sectors of 512. The run counts bytes up to the first sector
  // that fails, the other number counts whole sectors wherever they lie. So 0 bytes with 4 sectors
  // is a directory whose run ends at once while later sectors exist, and 1024 with 3 is two
  // sectors, a break and one more.
  const struct {
    int runBytes, wholeSectors;
    bool inPart;
  } cases[] = {{2560, 5, false}, {0, 0, false}, {2048, 4, true}, {0, 4, true}, {1024, 3, true}};
  for (const auto& c : cases) {
    d88volume::DirectoryRead read;
    read.runBytes = c.runBytes;
    read.wholeSectors = c.wholeSectors;
    EXPECT_EQ(d88volume::directoryInPart(read), c.inPart) << c.runBytes << " " << c.wholeSectors;
  }
}

TEST(NameRulesTest, WindowsRefusesDevicesAndSomeCharacters) {
  // A device name is matched without regard to case and up to the dot, so NUL.TXT is refused but
  // NULL.TXT and CONSOLE are not. A name of dots alone is refused, while one trailing dot is
  // allowed. Control bytes are refused up to 0x1F; 0x7F passes. The check has to step over
  // double-byte characters, or a second byte would be taken for a forbidden one.
  const std::pair<const char*, bool> cases[] = {
      {"CON", true},    {"con", true},         {"NUL.TXT", true},       {"Aux.Dat", true},
      {"COM1", true},   {"LPT9.DOC", true},    {"A*B", true},           {"A?B", true},
      {"A|B", true},    {"A\"B", true},        {"A<B", true},           {"A>B", true},
      {"...", true},    {"A\x01", true},       {"AB.", false},          {"CONSOLE", false},
      {"COM0", false},  {"NULL.TXT", false},   {"A B", false},          {"A\x1F", true},
      {"A\x7F", false}, {"README.TXT", false}, {"\x95\x7C.DAT", false},  // 彫: its second byte is
                                                                         // '|' only in ASCII
  };
  for (const auto& [name, refused] : cases) {
    EXPECT_EQ(d88volume::systemRefusesName(name, NameRules::kWindows), refused) << name;
    // The same names all pass under the POSIX rules, so a refusal here comes from the platform's
    // rules and not from the name's form.
    EXPECT_FALSE(d88volume::systemRefusesName(name, NameRules::kPosix)) << name;
  }
}

TEST(NameRulesTest, WindowsNamesReplaceEachOtherRegardlessOfCase) {
  // Two files replace each other when their keys are equal, so the test compares keys and does not
  // depend on what a key looks like.
  const auto key = [](const char* name, NameRules rules) {
    return d88volume::replacementKey(name, rules);
  };
  const std::pair<const char*, const char*> same[] = {
      {"README.TXT", "readme.txt"},
      {"AB.", "AB"},
      {"\x82\x60\x82\x61", "\x82\x81\x82\x82"},  // ＡＢ and ａｂ: full-width letters
      {"\x83\x9F", "\x83\xBF"},                  // Α and α
  };
  // Each pair is checked both ways: equal on Windows, different on POSIX, where case and a
  // trailing dot count. The full-width pair needs folding by character: 0x8260 and 0x8281 differ
  // in their second byte by 0x21, which no ASCII folding would bridge.
  for (const auto& [a, b] : same) {
    EXPECT_EQ(key(a, NameRules::kWindows), key(b, NameRules::kWindows)) << a << " " << b;
    EXPECT_NE(key(a, NameRules::kPosix), key(b, NameRules::kPosix)) << a << " " << b;
  }
  // Katakana has no case: ア and ァ stay apart.
  EXPECT_NE(key("\x83\x41", NameRules::kWindows), key("\x83\x40", NameRules::kWindows));
}

// The account from a reader the caller opened on bytes in memory.
class AccountTest : public ::testing::Test {
 protected:
  // Runs the whole path from bytes to account: memory file, watched file, reader, accountImage.
  // With failFrom left at -1 no read fails; an offset makes reads fail from there on. The account
  // is returned by value and stays usable after the reader has been detached.
  d88volume::ImageAccount account(
      const Bytes& image, NameRules rules, int64_t failFrom = -1,
      d88volume::WritePolicy policy = d88volume::WritePolicy::kFormedNames) {
    d88test::MemoryFile memory(image);
    memory.failFrom(failFrom);
    d88volume::WatchedFile watched(memory);
    reader_->open(watched);
    d88volume::AccountOptions options;
    options.rules = rules;
    options.policy = policy;
    d88volume::ImageAccount a;
    d88volume::accountImage(*reader_, static_cast<int64_t>(image.size()), options, &a);
    // The memory file and its wrapper are locals, so the reader, which outlives this call, must
    // let go of them before they are destroyed.
    reader_->open(nullptr);
    return a;
  }
  // One reader serves all of a test's calls, so a second account() also shows that opening another
  // image leaves nothing behind from the first.
  std::unique_ptr<d88::D88Image> reader_ = std::make_unique<d88::D88Image>();
};

TEST_F(AccountTest, ReplacementFollowsThePlatform) {
  Volume one, two;
  one.addFile(0, "README", "TXT", 13, Bytes(512, 1));
  one.addFile(1, "AB", "", 14, Bytes(512, 2));
  two.addFile(0, "readme", "txt", 13, Bytes(512, 3));
  // The '.' before an empty extension makes the name "AB.", which Windows takes for the first
  // disk's "AB" and POSIX does not.
  two.setSlot(1, d88test::slotBytes("AB", '.', "", 14, 14));
  two.addFile(2, "CON", "", 15, Bytes(512, 4));
  const Bytes image = d88test::buildImage({one.toDisk("ONE"), two.toDisk("TWO")});
  const auto posix = account(image, NameRules::kPosix);
  const auto windows = account(image, NameRules::kWindows);
  ASSERT_EQ(windows.disks.size(), 2u);
  // Slot f of the first disk is replaced by slot f of the second: README.TXT by readme.txt, and AB
  // by "AB.".
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(posix.disks[0].files[f].replacedByDisk, -1) << f;
    EXPECT_EQ(windows.disks[0].files[f].replacedByDisk, 1) << f;
    EXPECT_EQ(windows.disks[0].files[f].replacedBySlot, f) << f;
  }
  EXPECT_EQ(posix.disks[1].files[2].outcome, FileOutcome::kComplete);
  EXPECT_EQ(windows.disks[1].files[2].outcome, FileOutcome::kSystemRefusesName);
  EXPECT_FALSE(windows.disks[1].files[2].written);
  // CON is not written, yet the status stays 0: the system's refusal says nothing about the
  // image's condition.
  EXPECT_EQ(d88volume::accountStatus(windows), 0);
}

// One disk's account, taken from a reader that has read other disks
// before, is that disk's of the image's account, but for the files a later
// disk replaces, which it cannot know.
TEST_F(AccountTest, OneDiskAloneIsTheImagesAccountOfItButForReplacements) {
  Volume one, two;
  one.addFile(0, "README", "TXT", 13, Bytes(512, 1));
  one.addFile(1, "GAP", "", 20, Bytes(1024, 2));
  two.addFile(0, "README", "TXT", 40, Bytes(512, 3));
  d88test::Disk first = one.toDisk("ONE");
  auto& records = first.tracks[2].records;
  // Track 2 holds logical sectors 18 to 26, so index 3 is sector 21, the second of GAP's two (20
  // and 21). Its first sector stays whole, which makes the outcome gaps and not unreadable.
  records.erase(records.begin() + 3);  // a sector of GAP's run
  const Bytes image = d88test::buildImage({first, two.toDisk("TWO")});
  const auto whole = account(image, NameRules::kPosix);
  ASSERT_EQ(whole.disks.size(), 2u);
  ASSERT_EQ(whole.disks[0].files.size(), 2u);
  // Without a real replacement in the image's account, the -1 expected of the single disk below
  // would prove nothing.
  ASSERT_EQ(whole.disks[0].files[0].replacedByDisk, 1);
  d88test::MemoryFile memory(image);
  reader_->open(memory);
  // Disk 1 is taken before and after disk 0, so state left in the reader by another disk would
  // show as a difference.
  for (const int index : {1, 0, 1}) {
    d88volume::DiskAccount alone;
    ASSERT_TRUE(d88volume::accountDisk(*reader_, index, d88volume::AccountOptions(), &alone));
    const d88volume::DiskAccount& expected = whole.disks[index];
    EXPECT_EQ(alone.name, expected.name);
    EXPECT_EQ(alone.records, expected.records);
    EXPECT_EQ(alone.directoryBytes, expected.directoryBytes);
    // The map is a plain array of characters, so its length is given and the comparison covers all
    // of it without relying on a terminator.
    EXPECT_EQ(std::string(alone.map.sectors, sizeof alone.map.sectors),
              std::string(expected.map.sectors, sizeof expected.map.sectors));
    ASSERT_EQ(alone.files.size(), expected.files.size());
    for (size_t f = 0; f < alone.files.size(); ++f) {
      EXPECT_EQ(alone.files[f].name, expected.files[f].name);
      EXPECT_EQ(alone.files[f].outcome, expected.files[f].outcome);
      EXPECT_EQ(alone.files[f].missingBytes, expected.files[f].missingBytes);
      EXPECT_EQ(alone.files[f].replacedByDisk, -1);
    }
  }
  EXPECT_EQ(whole.disks[0].files[1].outcome, FileOutcome::kGaps);
  // An index one past the last disk and a negative one both return false and must leave the
  // caller's account as it was.
  d88volume::DiskAccount untouched;
  untouched.name = "kept";
  EXPECT_FALSE(d88volume::accountDisk(*reader_, 2, d88volume::AccountOptions(), &untouched));
  EXPECT_FALSE(d88volume::accountDisk(*reader_, -1, d88volume::AccountOptions(), &untouched));
  EXPECT_EQ(untouched.name, "kept");
  reader_->open(nullptr);
}

// The record of logical sector L of a disk made by Volume::toDisk.
d88test::Record& record(Disk& d, int logical) {
  // Nine sectors a track: logical sector 13 is record 4 of track 1. This holds only while no
  // earlier record of that track has been erased, since erasing shifts the ones behind it.
  return d.tracks[logical / 9].records[static_cast<size_t>(logical % 9)];
}

// A.TXT lies at logical sectors 13..15. Its first sector decides whether it
// is written: found is not enough, it must deliver the whole sector.
TEST_F(AccountTest, AFileIsWrittenOnlyWhenItsFirstSectorIsWhole) {
  struct Case {
    const char* what;
    std::function<void(Disk&)> damage;
    FileOutcome outcome;
  };
  const Case cases[] = {
      {"whole", [](Disk&) {}, FileOutcome::kComplete},
      {"first sector missing",
       [](Disk& d) {
         auto& records = d.tracks[1].records;
         records.erase(records.begin() + 4);
       },
       FileOutcome::kUnreadable},
      {"first sector short", [](Disk& d) { record(d, 13).data.resize(256); },
       FileOutcome::kUnreadable},
      {"second sector short", [](Disk& d) { record(d, 14).data.resize(256); }, FileOutcome::kGaps},
      {"first sector with an error status", [](Disk& d) { record(d, 13).status = 0xB0; },
       FileOutcome::kSuspect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Volume and disk are made anew for each case, so one case's damage cannot reach the next.
    Volume v;
    v.addFile(0, "A", "TXT", 13, d88test::pattern(3 * 512, 1));
    Disk d = v.toDisk("D");
    c.damage(d);
    for (const auto policy :
         {d88volume::WritePolicy::kFormedNames, d88volume::WritePolicy::kSafeNames}) {
      const auto a = account(d88test::buildImage({d}), NameRules::kPosix, -1, policy);
      ASSERT_EQ(a.disks.size(), 1u);
      ASSERT_EQ(a.disks[0].files.size(), 1u);
      const d88volume::FileAccount& f = a.disks[0].files[0];
      EXPECT_EQ(f.outcome, c.outcome);
      // A file with gaps or an error status is still written, and the image's status is 2 all the
      // same; only the unreadable one is left out.
      EXPECT_EQ(f.written, c.outcome != FileOutcome::kUnreadable);
      EXPECT_EQ(d88volume::accountStatus(a), c.outcome == FileOutcome::kComplete ? 0 : 2);
    }
  }
}

// d88extract's policy refuses a name that d88 makes safe: the same file
// is not written by one and written by the other, and only d88extract's
// replaces an earlier file of the same name.
TEST_F(AccountTest, ThePolicyDecidesWhichOutcomesOccur) {
  Volume v;
  // The slot is set directly to hold a name with a slash; the two files named C after it test
  // replacement within one disk.
  v.setSlot(0, d88test::slotBytes("A/B", ' ', "", 13, 13));
  v.addFile(1, "C", "", 14, Bytes(512, 2));
  v.addFile(2, "C", "", 15, Bytes(512, 3));
  const Bytes image = d88test::buildImage({v.toDisk("D")});
  const auto formed = account(image, NameRules::kPosix);
  const auto safe = account(image, NameRules::kPosix, -1, d88volume::WritePolicy::kSafeNames);
  EXPECT_EQ(formed.disks[0].files[0].outcome, FileOutcome::kNameRefused);
  EXPECT_EQ(safe.disks[0].files[0].outcome, FileOutcome::kComplete);
  EXPECT_EQ(formed.disks[0].files[1].replacedBySlot, 2);
  // With safe names both files called C are kept, so the earlier one has no successor.
  EXPECT_EQ(safe.disks[0].files[1].replacedBySlot, -1);
  EXPECT_EQ(safe.policy, d88volume::WritePolicy::kSafeNames);
}

// What follows the disks: after fewer than 64 it is after the last disk;
// after the 64th it is never read, since no later disk is.
TEST_F(AccountTest, BytesAfterTheDisksAreNeverReadOnlyAfterThe64th) {
  Disk small;
  small.tracks[0].records.push_back(d88test::Record{0, 0, 1, 2, 0, 0, 0, Bytes(512, 7), {}, {}});
  for (const size_t disks : {size_t{63}, size_t{64}}) {
    SCOPED_TRACE(disks);
    Bytes image = d88test::buildImage(std::vector<Disk>(disks, small));
    // 100 bytes are fewer than a disk header's 0x2B0 (688), so they cannot be read as one more
    // disk.
    image.insert(image.end(), 100, 0xE5);
    const auto a = account(image, NameRules::kPosix);
    ASSERT_EQ(a.disks.size(), disks);
    // The same 100 bytes must land in exactly one of the two counts, which moves from one to the
    // other between 63 and 64 disks.
    EXPECT_EQ(a.bytesAfterLastDisk, disks == 64 ? 0 : 100);
    EXPECT_EQ(a.bytesNeverRead, disks == 64 ? 100 : 0);
  }
}

// An image cut after its files, inside its first disk: every file is
// complete, and the image is damaged all the same (its last tracks are
// gone), as it is inside any later disk.
TEST_F(AccountTest, AnImageCutInsideAnyDiskIsDamaged) {
  Volume v;
  v.addFile(0, "A", "", 13, Bytes(512, 1));
  for (const size_t disks : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE(disks);
    Bytes image = d88test::buildImage(std::vector<Disk>(disks, v.toDisk("D")));
    // 1000 bytes are less than two sectors with their 16-byte heads (2 × 528 = 1056), so the cut
    // stays far from A, at sector 13 in track 1.
    image.resize(image.size() - 1000);
    const auto a = account(image, NameRules::kPosix);
    // The index is 0-based, so the cut disk is 0 of one and 1 of two: the last in both images.
    EXPECT_EQ(a.cutShortDisk, static_cast<int>(disks) - 1);
    for (const auto& d : a.disks) {
      for (const auto& f : d.files) EXPECT_EQ(f.outcome, FileOutcome::kComplete) << f.name;
    }
    EXPECT_EQ(d88volume::accountStatus(a), 2);
  }
}

TEST_F(AccountTest, AReadErrorIsAccountedAndHidesTheImagesEnd) {
  Volume v;
  v.addFile(0, "A", "", 13, Bytes(512, 1));
  const Bytes disk = d88test::buildDisk(v.toDisk("D"));
  const Bytes image = d88test::buildImage({v.toDisk("D"), v.toDisk("E")});
  const auto clean = account(image, NameRules::kPosix);
  EXPECT_FALSE(clean.readError);
  EXPECT_EQ(clean.bytesAfterLastDisk, 0);
  // Reads fail from 5000 bytes into the second disk, past its 688-byte header and still within its
  // first track, which ends at 688 + 9 × 528 = 5440. The end of the disks is then unknown, which
  // -1 tells apart from a true 0.
  const auto failed = account(image, NameRules::kPosix, static_cast<int64_t>(disk.size()) + 5000);
  EXPECT_TRUE(failed.readError);
  EXPECT_EQ(failed.bytesAfterLastDisk, -1);
  EXPECT_EQ(d88volume::accountStatus(failed), 1);
}

// Whether bytes are a D88 image: a valid image and damaged ones are; no
// bytes, a picture, a program and disks of nonsense are not.
TEST(LooksLikeD88Test, DamagedImagesAreD88AndOtherFilesAreNot) {
  Volume v;
  v.addFile(0, "A", "TXT", 13, d88test::pattern(3 * 512, 1));
  const Disk good = v.toDisk("GOOD");
  // Works on a copy of the good disk, so each changed image differs from it in one way.
  const auto changed = [&](const std::function<void(Disk&)>& change) {
    Disk d = good;
    change(d);
    return d88test::buildImage({d});
  };
  const Bytes whole = d88test::buildImage({good});
  Bytes cut = whole;
  // Leaves the header and three whole records, 688 + 3 × 528 = 2272 bytes: a few sectors are
  // enough to be recognised, while the header alone is not.
  cut.resize(0x2B0 + 3 * (16 + 512));  // inside track 0
  Bytes headerOnly = whole;
  headerOnly.resize(0x2B0);
  Bytes program;
  // This case needs the real file. If it cannot be opened, program stays empty and its row expects
  // true, but no bytes give false, so the test fails instead of passing on nothing.
  std::ifstream ls("/usr/bin/ls", std::ios::binary);
  program.assign(std::istreambuf_iterator<char>(ls), std::istreambuf_iterator<char>());
  Disk nonsense = good;
  // The media type alone turns the disk down, with its tracks intact; placed before a good disk it
  // does not spoil the image, since one good disk is enough.
  nonsense.mediaType = 0x55;
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const std::tuple<const char*, Bytes, bool> cases[] = {
      {"whole", whole, true},
      {"cut inside its first track", cut, true},
      {"its directory gone", changed([](Disk& d) { d.tracks[1].records.clear(); }), true},
      {"every record with an error status", changed([](Disk& d) {
         // Status bytes must not count against an image: one whose sectors all carry errors is
         // still D88, only damaged.
         for (auto& [t, track] : d.tracks)
           for (auto& r : track.records) r.status = 0xB0;
       }),
       true},
      {"a disk of nonsense before a good one", d88test::buildImage({nonsense, good}), true},
      {"an unknown media type", d88test::buildImage({nonsense}), false},
      {"tracks without records", changed([](Disk& d) { d.tracks.clear(); }), false},
      {"a header and nothing after it", headerOnly, false},
      {"no bytes", Bytes{}, false},
      {"a picture's first bytes", png, false},
      {"a program (/usr/bin/ls)", program, program.empty()},
  };
  auto reader = std::make_unique<d88::D88Image>();
  for (const auto& [what, bytes, d88] : cases) {
    SCOPED_TRACE(what);
    d88test::MemoryFile memory(bytes);
    reader->open(memory);
    EXPECT_EQ(d88volume::looksLikeD88(*reader), d88);
    // Detaches the reader before this round's memory file is destroyed, as the same reader goes on
    // to the next case.
    reader->open(nullptr);
  }
}

}  // namespace

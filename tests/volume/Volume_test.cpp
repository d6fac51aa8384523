// The volume layer in-process: the rule of what is written, the platforms'
// name rules, and the account made from a reader the caller holds.
#include <gtest/gtest.h>

#include <memory>

#include "D88Writer.h"
#include "MemoryFile.h"
#include "d88volume/Account.h"
#include "d88volume/WatchedFile.h"
#include "d88volume/WriteRule.h"

namespace {

using d88test::Bytes;
using d88test::Volume;
using d88volume::FileHealth;
using d88volume::FileOutcome;
using d88volume::NameRules;

TEST(WriteRuleTest, OutcomesFollowTheOrderTheProgramChecks) {
  FileHealth whole;
  whole.steps = 3;
  whole.firstWhole = true;
  FileHealth gaps = whole;
  gaps.missing = 1;
  FileHealth suspect = whole;
  suspect.errors = 1;
  FileHealth both = gaps;
  both.errors = 1;
  FileHealth firstMissing = gaps;
  firstMissing.firstWhole = false;
  struct Case {
    const char* name;
    int size;
    FileHealth health;
    FileOutcome posix, windows;
  };
  const Case cases[] = {
      {"A.TXT", 1536, whole, FileOutcome::kComplete, FileOutcome::kComplete},
      {"A.TXT", 1536, gaps, FileOutcome::kGaps, FileOutcome::kGaps},
      {"A.TXT", 1536, suspect, FileOutcome::kSuspect, FileOutcome::kSuspect},
      {"A.TXT", 1536, both, FileOutcome::kGaps, FileOutcome::kGaps},
      {"A.TXT", 1536, firstMissing, FileOutcome::kFirstMissing, FileOutcome::kFirstMissing},
      {"A.TXT", 0, whole, FileOutcome::kSizeNotPositive, FileOutcome::kSizeNotPositive},
      {"A/B", 1536, whole, FileOutcome::kNameRefused, FileOutcome::kNameRefused},
      {"..", -512, whole, FileOutcome::kNameRefused, FileOutcome::kNameRefused},
      // The system's refusal comes last: a file it never writes for its
      // first sector is not written for that.
      {"CON", 1536, whole, FileOutcome::kComplete, FileOutcome::kSystemRefusesName},
      {"CON", 1536, firstMissing, FileOutcome::kFirstMissing, FileOutcome::kFirstMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.size));
    EXPECT_EQ(d88volume::outcomeOf(c.name, c.size, c.health, NameRules::kPosix), c.posix);
    EXPECT_EQ(d88volume::outcomeOf(c.name, c.size, c.health, NameRules::kWindows), c.windows);
  }
}

TEST(NameRulesTest, WindowsRefusesDevicesAndSomeCharacters) {
  const std::pair<const char*, bool> cases[] = {
      {"CON", true},         {"con", true},           {"NUL.TXT", true},
      {"Aux.Dat", true},     {"COM1", true},          {"LPT9.DOC", true},
      {"A*B", true},         {"A?B", true},           {"A|B", true},
      {"A\"B", true},        {"A<B", true},           {"A>B", true},
      {"...", true},         {"A\x01", true},         {"AB.", false},
      {"CONSOLE", false},    {"COM0", false},         {"NULL.TXT", false},
      {"README.TXT", false}, {"\x95\x7C.DAT", false},  // 彫: its second byte is '|' only in ASCII
  };
  for (const auto& [name, refused] : cases) {
    EXPECT_EQ(d88volume::systemRefusesName(name, NameRules::kWindows), refused) << name;
    EXPECT_FALSE(d88volume::systemRefusesName(name, NameRules::kPosix)) << name;
  }
}

TEST(NameRulesTest, WindowsNamesReplaceEachOtherRegardlessOfCase) {
  const auto key = [](const char* name, NameRules rules) {
    return d88volume::replacementKey(name, rules);
  };
  const std::pair<const char*, const char*> same[] = {
      {"README.TXT", "readme.txt"},
      {"AB.", "AB"},
      {"\x82\x60\x82\x61", "\x82\x81\x82\x82"},  // ＡＢ and ａｂ: full-width letters
      {"\x83\x9F", "\x83\xBF"},                  // Α and α
  };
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
  d88volume::ImageAccount account(const Bytes& image, NameRules rules, int64_t failFrom = -1) {
    d88test::MemoryFile memory(image);
    memory.failFrom(failFrom);
    d88volume::WatchedFile watched(memory);
    reader_->open(watched);
    d88volume::AccountOptions options;
    options.rules = rules;
    d88volume::ImageAccount a;
    d88volume::accountImage(*reader_, static_cast<int64_t>(image.size()), options, &a);
    reader_->open(nullptr);
    return a;
  }
  std::unique_ptr<d88::D88Image> reader_ = std::make_unique<d88::D88Image>();
};

TEST_F(AccountTest, ReplacementFollowsThePlatform) {
  Volume one, two;
  one.addFile(0, "README", "TXT", 13, Bytes(512, 1));
  one.addFile(1, "AB", "", 14, Bytes(512, 2));
  two.addFile(0, "readme", "txt", 13, Bytes(512, 3));
  two.setSlot(1, d88test::slotBytes("AB", '.', "", 14, 14));
  two.addFile(2, "CON", "", 15, Bytes(512, 4));
  const Bytes image = d88test::buildImage({one.toDisk("ONE"), two.toDisk("TWO")});
  const auto posix = account(image, NameRules::kPosix);
  const auto windows = account(image, NameRules::kWindows);
  ASSERT_EQ(windows.disks.size(), 2u);
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(posix.disks[0].files[f].replacedByDisk, -1) << f;
    EXPECT_EQ(windows.disks[0].files[f].replacedByDisk, 1) << f;
    EXPECT_EQ(windows.disks[0].files[f].replacedBySlot, f) << f;
  }
  EXPECT_EQ(posix.disks[1].files[2].outcome, FileOutcome::kComplete);
  EXPECT_EQ(windows.disks[1].files[2].outcome, FileOutcome::kSystemRefusesName);
  EXPECT_FALSE(windows.disks[1].files[2].written);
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
  records.erase(records.begin() + 3);  // a sector of GAP's run
  const Bytes image = d88test::buildImage({first, two.toDisk("TWO")});
  const auto whole = account(image, NameRules::kPosix);
  ASSERT_EQ(whole.disks.size(), 2u);
  ASSERT_EQ(whole.disks[0].files.size(), 2u);
  ASSERT_EQ(whole.disks[0].files[0].replacedByDisk, 1);
  d88test::MemoryFile memory(image);
  reader_->open(memory);
  for (const int index : {1, 0, 1}) {
    d88volume::DiskAccount alone;
    ASSERT_TRUE(d88volume::accountDisk(*reader_, index, d88volume::AccountOptions(), &alone));
    const d88volume::DiskAccount& expected = whole.disks[index];
    EXPECT_EQ(alone.name, expected.name);
    EXPECT_EQ(alone.records, expected.records);
    EXPECT_EQ(alone.directoryBytes, expected.directoryBytes);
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
  d88volume::DiskAccount untouched;
  untouched.name = "kept";
  EXPECT_FALSE(d88volume::accountDisk(*reader_, 2, d88volume::AccountOptions(), &untouched));
  EXPECT_FALSE(d88volume::accountDisk(*reader_, -1, d88volume::AccountOptions(), &untouched));
  EXPECT_EQ(untouched.name, "kept");
  reader_->open(nullptr);
}

TEST_F(AccountTest, AReadErrorIsAccountedAndHidesTheImagesEnd) {
  Volume v;
  v.addFile(0, "A", "", 13, Bytes(512, 1));
  const Bytes disk = d88test::buildDisk(v.toDisk("D"));
  const Bytes image = d88test::buildImage({v.toDisk("D"), v.toDisk("E")});
  const auto clean = account(image, NameRules::kPosix);
  EXPECT_FALSE(clean.readError);
  EXPECT_EQ(clean.bytesAfterLastDisk, 0);
  const auto failed = account(image, NameRules::kPosix, static_cast<int64_t>(disk.size()) + 5000);
  EXPECT_TRUE(failed.readError);
  EXPECT_EQ(failed.bytesAfterLastDisk, -1);
  EXPECT_EQ(d88volume::accountStatus(failed), 1);
}

}  // namespace

// The verdict on an image's folder checked against its manifest: from the
// counts of what was found and the manifest's facts, the status and the
// reasons; which files not written were the run's choice; which manifest
// paths stay inside the folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "d88volume/FolderCheck.h"

namespace {

using d88volume::FileFound;
using d88volume::FoundCounts;
using d88volume::Manifest;
using d88volume::NameRules;
using Lines = std::vector<std::string>;

// The manifest of a finished run over a whole image, changed one way.
Manifest manifestWith(const std::function<void(Manifest&)>& change) {
  // Starts from a manifest that gives no reason of its own, then applies the change last so that
  // it can override either field set here.
  Manifest m;
  m.finished = true;
  m.status = d88volume::kStatusWhole;
  change(m);
  return m;
}

// Passed where the manifest stays as it is: an empty std::function would throw when manifestWith
// calls it.
void nothing(Manifest&) {}

// Adds one file left unwritten. The path is numbered by how many are already there (A0.TXT,
// A1.TXT), so repeated reasons still belong to different files.
void skip(Manifest& m, const std::string& reason) {
  d88volume::ManifestSkip s;
  s.path = "A" + std::to_string(m.notWritten.size()) + ".TXT";
  s.reason = reason;
  m.notWritten.push_back(s);
}

// The values fill FoundCounts by position. All six are ints, so two swapped arguments would still
// compile and only show as a wrong count in a reason.
FoundCounts counts(int verified, int missing, int shortFiles, int differ, int extra,
                   int cannotRead) {
  return {verified, missing, shortFiles, differ, extra, cannotRead};
}

struct VerdictCase {
  const char* scenario;
  FoundCounts counts;
  std::function<void(Manifest&)> manifest;
  // Empty when the image was read without error; otherwise the text is expected unchanged as the
  // last reason.
  std::string imageReadError;
  // 0 when there is nothing to report, 2 when the folder, the run or the image falls short, 1 when
  // something could not be read, which outranks 2.
  int status;
  Lines reasons;
};

// In each case status 0 goes with no reasons, and any other status with at least one.
TEST(FolderCheckTest, TheStatusAndReasonsFollowFromTheCountsAndTheManifest) {
  const VerdictCase cases[] = {
      {"every file verified, the run whole", counts(8, 0, 0, 0, 0, 0), nothing, "", 0, {}},
      {"an empty folder of an image with no files", counts(0, 0, 0, 0, 0, 0), nothing, "", 0, {}},
      {"files deleted, cut, changed and added",
       counts(4, 1, 1, 3, 2, 0),
       nothing,
       "",
       2,
       {"1 missing, 1 short, 3 differ, 2 extra"}},
      {"one file changed", counts(7, 0, 0, 1, 0, 0), nothing, "", 2, {"1 differ"}},
      {"the run did not finish",
       counts(3, 0, 0, 0, 0, 0),
       [](Manifest& m) { m.finished = false; },
       "",
       2,
       {"the d88 x run that wrote the folder did not finish"}},
      {"files the host refused, counted by reason",
       counts(5, 0, 0, 0, 0, 0),
       [](Manifest& m) {
         // The repeated reason is split by another to show that equal reasons are gathered
         // wherever they stand: three skips give two lines, and "exists" comes second though it
         // was recorded first.
         skip(m, "exists");
         skip(m, "No space left on device");
         skip(m, "exists");
       },
       "",
       2,
       {"1 file not written (No space left on device)", "2 files not written (exists)"}},
      {"files the run chose not to write",
       counts(5, 0, 0, 0, 0, 0),
       [](Manifest& m) {
         // Skips of these four kinds add no reason and leave the status at 0, unlike the refusals
         // in the case above.
         skip(m, "excluded");
         skip(m, "empty");
         skip(m, "unreadable");
         skip(m, "nameRefused");
       },
       "",
       0,
       {}},
      {"the image damaged, with its reasons",
       counts(5, 0, 0, 0, 0, 0),
       [](Manifest& m) {
         // Each reason the manifest records is passed on behind "the image: "; the status number
         // is named only when there is none, as in the next case.
         m.status = d88volume::kStatusDamaged;
         m.reasons = {"cut short inside disk 2 at byte 10992"};
       },
       "",
       2,
       {"the image: cut short inside disk 2 at byte 10992"}},
      {"the image damaged, no reason recorded",
       counts(5, 0, 0, 0, 0, 0),
       [](Manifest& m) { m.status = d88volume::kStatusDamaged; },
       "",
       2,
       {"d88 x gave the image the status 2"}},
      {"a file cannot be read", counts(5, 0, 0, 0, 0, 2), nothing, "", 1, {"2 cannot be read"}},
      {"the image cannot be read",
       counts(5, 0, 0, 0, 0, 0),
       nothing,
       "cannot read the image at byte 4096: Input/output error",
       1,
       {"cannot read the image at byte 4096: Input/output error"}},
      {"every reason at once, in order",
       counts(1, 1, 0, 0, 0, 1),
       [](Manifest& m) {
         // Unreadable files are worded apart from the other counts: "1 missing" opens the list,
         // while "1 cannot be read" comes after the manifest's reasons. The status is 1 although
         // several reasons here would give 2 alone.
         m.finished = false;
         skip(m, "exists");
         m.status = d88volume::kStatusDamaged;
         m.reasons = {"3 files with gaps"};
       },
       "read error",
       1,
       {"1 missing", "the d88 x run that wrote the folder did not finish",
        "1 file not written (exists)", "the image: 3 files with gaps", "1 cannot be read",
        "read error"}},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.scenario);
    const d88volume::FolderVerdict v =
        d88volume::decideFolder(manifestWith(c.manifest), c.counts, c.imageReadError);
    EXPECT_EQ(v.status, c.status);
    // Compares the whole list, so a reason out of order or one too many fails as well.
    EXPECT_EQ(v.reasons, c.reasons);
  }
}

TEST(FolderCheckTest, CountsAreWordedInTheirOrderLeavingOutNone) {
  const FoundCounts all = counts(9, 1, 2, 3, 4, 5);
  // Both ends of the range are included, and the 9 verified files are left out because the range
  // starts after them.
  EXPECT_EQ(d88volume::foundCountsText(all, FileFound::kMissing, FileFound::kCannotRead),
            "1 missing, 2 short, 3 differ, 4 extra, 5 cannot be read");
  EXPECT_EQ(d88volume::foundCountsText(all, FileFound::kVerified, FileFound::kVerified),
            "9 verified");
  // Kinds with a count of zero are skipped, so a range holding only zeros gives an empty text.
  EXPECT_EQ(d88volume::foundCountsText(counts(9, 0, 0, 0, 0, 0), FileFound::kMissing,
                                       FileFound::kCannotRead),
            "");
  // Indexed by FileFound's value, so a new kind needs its word here at the same position, or the
  // loop would read past the end. These words differ from the counted text: "differs" and
  // "cannotRead" against "differ" and "cannot be read".
  const char* const words[] = {"verified", "missing", "short", "differs", "extra", "cannotRead"};
  for (int k = 0; k < d88volume::kFileFoundKinds; ++k) {
    EXPECT_STREQ(d88volume::foundWord(static_cast<FileFound>(k)), words[k]);
  }
}

TEST(FolderCheckTest, OnlyTheRunsOwnWordsAreAChoice) {
  for (int i = 0; i < d88volume::kFileOutcomes; ++i) {
    const char* word = d88volume::outcomeWord(static_cast<d88volume::FileOutcome>(i));
    EXPECT_TRUE(d88volume::isChosenSkip(word)) << word;
  }
  EXPECT_TRUE(d88volume::isChosenSkip("excluded"));
  // The match is exact: a capital letter or a trailing space makes a word a refusal, and so does
  // an empty reason.
  for (const char* refusal : {"exists", "No space left on device", "", "Excluded", "empty "}) {
    EXPECT_FALSE(d88volume::isChosenSkip(refusal)) << refusal;
  }
}

TEST(FolderCheckTest, AManifestPathMustStayInsideItsFolder) {
  struct PathCase {
    const char* path;
    bool posix, windows;
  };
  // Empty parts are refused ("A.TXT/", "a//b"), and so is "." even though "./A.TXT" would stay
  // inside. A backslash or colon is an ordinary character under the POSIX rules but refused under
  // the Windows ones, in a later part of the path too.
  const PathCase cases[] = {
      {"README.TXT", true, true},    {"2 GAME/README.TXT", true, true},
      {".hidden", true, true},       {"", false, false},
      {"/etc/passwd", false, false}, {"A.TXT/", false, false},
      {"a//b", false, false},        {"..", false, false},
      {"../A.TXT", false, false},    {"2 GAME/../../A.TXT", false, false},
      {"./A.TXT", false, false},     {"..\\A.TXT", true, false},
      {"C:A.TXT", true, false},      {"1 DISK/C:\\A.TXT", true, false},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(d88volume::isInsideFolder(c.path, NameRules::kPosix), c.posix) << c.path;
    EXPECT_EQ(d88volume::isInsideFolder(c.path, NameRules::kWindows), c.windows) << c.path;
  }
}

}  // namespace

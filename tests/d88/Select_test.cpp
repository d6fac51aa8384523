// The choice of files by name: the glob, d88 x's --include and --exclude,
// and the one file the name d88 cat is given names.
#include "Select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using d88cmd::FileNames;
using d88cmd::Glob;

TEST(GlobTest, MatchesAsTheTableSays) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*", "", true},
      {"*", "README.TXT", true},
      {"", "", true},
      {"", "A", false},
      {"README.TXT", "README.TXT", true},
      {"README.TXT", "README.TX", false},
      {"README.TX", "README.TXT", false},
      // Case-blind, both ways, full-width letters too.
      {"readme.txt", "README.TXT", true},
      {"README.TXT", "readme.txt", true},
      {"\xEF\xBD\x81\xEF\xBD\x82", "\xEF\xBC\xA1\xEF\xBC\xA2", true},  // ａｂ, ＡＢ
      {"A", "B", false},
      {"*.TXT", "README.TXT", true},
      {"*.TXT", ".TXT", true},
      {"*.TXT", "README.BAS", false},
      {"R*E*.T?T", "README.TXT", true},
      {"**", "", true},
      {"A**B", "AXYB", true},
      {"*B", "ABAB", true},
      {"*AB", "AAB", true},  // the star gives back what it took
      {"*A*A*A*A*B", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
      {"A?C", "ABBC", false},
      // '?' is one character: a UTF-8 character, or a byte that opens none.
      {"?", "A", true},
      {"?", "", false},
      {"?", "AB", false},
      {"?", "\xE3\x83\x86", true},  // テ
      {"??", "\xE3\x83\x86", false},
      {"?", "\xFF", true},
      {"\xFE", "\xFF", false},
      {"*\xFF", "A\xFF", true},
      // A name is no path: '*' and '?' take a '/' too.
      {"A*B", "A/B", true},
      {"A?B", "A/B", true},
      // Sets.
      {"[AB]*", "BOOT", true},
      {"[AB]*", "COPY", false},
      {"[!AB]*", "COPY", true},
      {"[!AB]*", "BOOT", false},
      {"[^AB]*", "BOOT", false},
      {"[!a]", "A", false},
      {"[a-c]X", "BX", true},
      {"[A-C]X", "bx", true},
      {"[A-C]X", "DX", false},
      {"[0-9][0-9]", "42", true},
      {"[0-9]", "A", false},
      {"[c-a]", "B", false},  // a range backwards holds nothing
      // Between the ends as written, or between their upper cases.
      {"[Z-a]", "a", true},
      {"[Z-a]", "`", true},
      {"[Z-z]", "b", true},
      {"[A-a]", "b", true},
      {"[Z-a]", "B", false},
      {"[a-]", "-", true},
      {"[a-]", "A", true},
      {"[a-]", "B", false},
      {"[]]", "]", true},
      {"[!]]", "A", true},
      {"[!]]", "]", false},
      {"[\xE3\x83\x86\xE3\x83\x88]", "\xE3\x83\x88", true},  // [テト], ト
      {"[\xE3\x83\x86\xE3\x83\x88]", "\xE3\x83", false},
      // The characters themselves, without an escape.
      {"[*]", "*", true},
      {"[*]", "A", false},
      {"[?]", "?", true},
      {"[?]", "A", false},
      {"[[]", "[", true},
      {"A\\B", "A\\B", true},
      // A '[' without its ']' is itself.
      {"[AB", "[AB", true},
      {"[AB", "A", false},
      {"[a-", "[a-", true},
      {"[a-", "a", false},
      {"[", "[", true},
      {"[]", "[]", true},
      {"[!]", "[!]", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Glob(c.pattern).matches(c.text), c.matches)
        << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
  }
}

// Disks 1 and 2 hold README.TXT; disk 1 holds it twice (the second saved
// numbered), a name with a '/' and names with a glob's characters; disk 3
// holds GAME.BAS.
const std::vector<FileNames> kFiles = {
    {1, "README.TXT", "README.TXT"},      // 0
    {2, "README.TXT", "README.TXT"},      // 1
    {1, "A/B", "A%2FB"},                  // 2
    {1, "README.TXT", "README (2).TXT"},  // 3
    {3, "GAME.BAS", "GAME.BAS"},          // 4
    {1, "A*B", "A*B"},                    // 5
    {1, "AXB", "AXB"},                    // 6
};

TEST(SelectionTest, ChoosesWhatSomeIncludeAndNoExcludeMatches) {
  struct Case {
    std::vector<std::string> include, exclude;
    std::vector<size_t> chosen;
  };
  const Case cases[] = {
      {{}, {}, {0, 1, 2, 3, 4, 5, 6}},
      {{"*.TXT"}, {}, {0, 1, 3}},
      {{"*.txt"}, {}, {0, 1, 3}},
      {{"2/*"}, {}, {1}},
      {{"[13]/*"}, {}, {0, 2, 3, 4, 5, 6}},
      {{"*/*"}, {}, {0, 1, 2, 3, 4, 5, 6}},
      {{"10/*"}, {}, {}},
      {{"*"}, {"1/*"}, {1, 4}},
      {{"*.TXT", "*.BAS"}, {"2/README.TXT"}, {0, 3, 4}},
      {{}, {"*.TXT"}, {2, 4, 5, 6}},
      {{}, {"*"}, {}},
      // A part before '/' that is no disk number: a name with a '/'.
      {{"A/B"}, {}, {2}},
      {{"*/A/B"}, {}, {2}},
      // The name as x saves it chooses too.
      {{"A%2FB"}, {}, {2}},
      {{"README (2).TXT"}, {}, {3}},
      {{"1/README (2).TXT"}, {}, {3}},
      {{"2/README (2).TXT"}, {}, {}},
      {{"game.bas"}, {}, {4}},
      {{"1"}, {}, {}},
      {{"A[*]B"}, {}, {5}},
  };
  for (const Case& c : cases) {
    const d88cmd::Selection selection(c.include, c.exclude);
    std::vector<size_t> chosen;
    for (size_t k = 0; k < kFiles.size(); ++k) {
      if (selection.chooses(kFiles[k])) chosen.push_back(k);
    }
    EXPECT_EQ(chosen, c.chosen) << ::testing::PrintToString(c.include) << " without "
                                << ::testing::PrintToString(c.exclude);
    EXPECT_EQ(selection.everything(), c.include.empty() && c.exclude.empty());
  }
}

// Where a pattern's disk part ends: before the first '/', when what is
// before it could be a disk number's glob.
TEST(NamePatternTest, ADiskPartIsADiskNumbersGlob) {
  struct Case {
    const char* pattern;
    FileNames file;
    bool matches;
  };
  const Case cases[] = {
      {"10/A", {10, "A", "A"}, true},
      {"10/A", {1, "A", "A"}, false},
      {"9/A", {9, "A", "A"}, true},
      {"[0-9]/A", {7, "A", "A"}, true},
      {"?/A", {12, "A", "A"}, false},
      {"*/A", {12, "A", "A"}, true},
      {"[!1]/A", {2, "A", "A"}, true},
      {"1-2/A", {1, "1-2/A", "1-2%2FA"}, false},  // "1-2" is a disk part: no disk is so numbered
      {"^/A", {1, "A", "A"}, false},
      // No disk part: the whole is the name's pattern.
      {"/ETC", {1, "/ETC", "%2FETC"}, true},
      {"X1/A", {1, "X1/A", "X1%2FA"}, true},
      {"X1/A", {1, "A", "A"}, false},
      {"1/A/B", {1, "A/B", "A%2FB"}, true},
      {"1/*", {1, "A/B", "A%2FB"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d88cmd::NamePattern(c.pattern).matches(c.file), c.matches)
        << c.pattern << " on disk " << c.file.disk << ", " << c.file.shown;
  }
}

// The most exact reading that names any file wins: the saved name, then
// the shown name, then the pattern; each DISK/SAVED named back names one.
TEST(FilesNamedTest, TheMostExactReadingWins) {
  struct Case {
    const char* name;
    std::vector<size_t> named;
  };
  const Case cases[] = {
      {"README.TXT", {0, 1}},  // two disks' saved names: ambiguous
      {"1/README.TXT", {0}},
      {"2/README.TXT", {1}},
      {"1/README (2).TXT", {3}},
      {"3/README.TXT", {}},
      {"readme.txt", {0, 1, 3}},  // no exact name: the pattern, case-blind
      {"GAME.BAS", {4}},
      {"game.*", {4}},
      {"A/B", {2}},  // the shown name, a '/' in it
      {"A%2FB", {2}},
      {"A*B", {5}},  // the name itself, not the pattern that takes AXB too
      {"A?B", {2, 5, 6}},
      {"*", {0, 1, 2, 3, 4, 5, 6}},
      {"NOPE", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d88cmd::filesNamed(c.name, kFiles), c.named) << c.name;
  }
  for (size_t k = 0; k < kFiles.size(); ++k) {
    const std::string back = d88cmd::diskAndName(kFiles[k]);
    EXPECT_EQ(d88cmd::filesNamed(back, kFiles), std::vector<size_t>{k}) << back;
  }
  EXPECT_EQ(d88cmd::diskAndName({3, "X", "Y"}), "3/Y");
}

}  // namespace

// The names files and folders are saved under, from the table that the web
// page's test reads too (tests/web/names_test.mjs): a file saved from the
// page is named as `d88 x` names it on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "d88volume/NameKey.h"
#include "d88volume/SavedNames.h"
#include "d88volume/WriteRule.h"

namespace {

using d88volume::NameRules;

nlohmann::json table() {
  std::ifstream in(D88_SAVED_NAMES);
  EXPECT_TRUE(in) << D88_SAVED_NAMES;
  return nlohmann::json::parse(in);
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

TEST(SavedNamesTest, EachNameIsWrittenAsItsPlatformTakesIt) {
  const nlohmann::json t = table();
  ASSERT_FALSE(t["cases"].empty());
  const int slot = t["slot"];
  for (const auto& c : t["cases"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    const std::string bytes = fromHex(c["bytes"]);
    EXPECT_EQ(d88volume::recoveredName(bytes, slot, NameRules::kPosix), c["posix"]);
    EXPECT_EQ(d88volume::recoveredName(bytes, slot, NameRules::kWindows), c["windows"]);
  }
  // Raw names keep their bytes, but never what would make them a path.
  EXPECT_EQ(d88volume::recoveredName("\x83\x65/", 7, NameRules::kPosix, true), "\x83\x65%2F");
  EXPECT_EQ(d88volume::recoveredName("..\\..\\AB", 7, NameRules::kPosix, true), "..\\..\\AB");
  EXPECT_EQ(d88volume::recoveredName("..\\..\\AB", 7, NameRules::kWindows, true), "..%5C..%5CAB");
  EXPECT_EQ(d88volume::recoveredName("C:AB", 7, NameRules::kWindows, true), "C%3AAB");
  EXPECT_EQ(d88volume::recoveredName("..", 7, NameRules::kWindows, true), "SLOT-007");
  // Shown on a terminal: a control character as '?', a space as it is.
  EXPECT_EQ(d88volume::shownName("A B\x01\x7F"), "A B??");
  EXPECT_EQ(d88volume::numberedName("README.TXT", 2), "README (2).TXT");
  EXPECT_EQ(d88volume::numberedName("NOTES", 3), "NOTES (3)");
}

// Files listed one after another, saved into one folder: a name the
// platform takes for one given before is numbered; and the account says a
// later file replaces an earlier one exactly when the platform's key is
// the same.
TEST(SavedNamesTest, NamesThePlatformTakesForOneAreNumbered) {
  const nlohmann::json t = table();
  ASSERT_FALSE(t["collisions"].empty());
  for (const auto& c : t["collisions"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    for (const NameRules rules : {NameRules::kPosix, NameRules::kWindows}) {
      const auto& want = c[rules == NameRules::kPosix ? "posix" : "windows"];
      d88volume::FolderNames folder(rules);
      std::vector<std::string> saved, keys;
      for (size_t j = 0; j < c["names"].size(); ++j) {
        const std::string bytes = fromHex(c["names"][j]);
        const std::string plain = d88volume::recoveredName(bytes, t["slot"], rules);
        saved.push_back(folder.give(plain));
        keys.push_back(d88volume::replacementKey(bytes.c_str(), rules));
        const bool replaces =
            std::find(keys.begin(), keys.end() - 1, keys.back()) != keys.end() - 1;
        EXPECT_EQ(replaces, saved.back() != plain) << j;
      }
      EXPECT_EQ(saved, want.get<std::vector<std::string>>());
    }
  }
}

// Names given in one folder, every one of them reserved first: a name
// keeps itself unless an earlier one was given a name of its key, and a
// number never takes a name of the list's own, even one that comes later.
TEST(SavedNamesTest, ANameKeepsItselfAndOnlyAClashIsNumbered) {
  const nlohmann::json t = table();
  ASSERT_FALSE(t["numbering"].empty());
  for (const auto& c : t["numbering"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    const auto names = c["names"].get<std::vector<std::string>>();
    for (const NameRules rules : {NameRules::kPosix, NameRules::kWindows}) {
      d88volume::FolderNames folder(rules);
      for (const std::string& name : names) folder.reserve(name);
      std::vector<std::string> given, keys;
      for (const std::string& name : names) {
        given.push_back(folder.give(name));
        keys.push_back(d88volume::nameKey(given.back(), rules));
      }
      EXPECT_EQ(given, c[rules == NameRules::kPosix ? "posix" : "windows"]);
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "a key given twice";
    }
  }
}

// Unreserved, a name is numbered past every name given before it only.
TEST(SavedNamesTest, WithoutReservingANumberIsTheFirstNotGiven) {
  d88volume::FolderNames folder(NameRules::kPosix);
  const std::vector<std::string> given = {folder.give("A.TXT"), folder.give("A.TXT"),
                                          folder.give("A (2).TXT")};
  EXPECT_EQ(given, (std::vector<std::string>{"A.TXT", "A (2).TXT", "A (2) (2).TXT"}));
}

// An image's folder is one name of its own whatever the image is called:
// never a path, never empty, "." or "..".
TEST(SavedNamesTest, EachImageGetsAFolderNameOfItsOwn) {
  const nlohmann::json t = table();
  ASSERT_FALSE(t["folders"].empty());
  for (const auto& c : t["folders"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    const std::string name = fromHex(c["name"]);
    for (const NameRules rules : {NameRules::kPosix, NameRules::kWindows}) {
      const std::string folder = d88volume::imageFolderName(name, rules);
      EXPECT_EQ(folder, c[rules == NameRules::kPosix ? "posix" : "windows"]);
      EXPECT_EQ(folder.find('/'), std::string::npos);
      EXPECT_TRUE(folder != "" && folder != "." && folder != "..");
      EXPECT_LE(folder.size(), d88volume::kMaxFolderNameBytes);
    }
  }
}

// What the host side refuses: a name that would not stay in its folder.
TEST(SavedNamesTest, OneNameOfItsOwnIsNoPath) {
  struct Case {
    const char* name;
    bool posix, windows;
  };
  const Case cases[] = {{"A.TXT", true, true}, {"", false, false},    {".", false, false},
                        {"..", false, false},  {"a/b", false, false}, {"a\\b", true, false},
                        {"C:x", true, false},  {"...", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d88volume::isOneName(c.name, NameRules::kPosix), c.posix);
    EXPECT_EQ(d88volume::isOneName(c.name, NameRules::kWindows), c.windows);
  }
}

}  // namespace

namespace {

// The key Windows compares names by: the simple uppercase of each UTF-16
// unit of the BMP, nothing outside it, and no folding that is not an
// uppercase mapping.
TEST(NameKeyTest, WindowsComparesInTheUpperCaseOfItsTable) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT", true},
      {"\xD1\x91", "\xD0\x81", true},                   // ё Ё
      {"\xD0\xB0", "\xD0\x90", true},                   // а А, the first of the Cyrillic row
      {"\xD1\x8F", "\xD0\xAF", true},                   // я Я, its last
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", true},           // ａ Ａ
      {"\xE2\x85\xB0", "\xE2\x85\xA0", true},           // ⅰ Ⅰ
      {"\xC4\x81", "\xC4\x80", true},                   // ā Ā: every second code point
      {"\xC4\x80", "\xC4\x82", false},                  // Ā Ă
      {"\xCF\x82", "\xCE\xA3", true},                   // final ς Σ
      {"\xC3\x9F", "\xE1\xBA\x9E", false},              // ß has no simple uppercase
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // outside the BMP: unchanged
      {"\xE3\x81\x82", "\xE3\x82\xA2", false},          // あ ア
      {"A\x80", "a\x80", true},                         // a byte of no character kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(d88volume::nameKey(c.a, NameRules::kWindows) ==
                  d88volume::nameKey(c.b, NameRules::kWindows),
              c.same);
    EXPECT_EQ(d88volume::nameKey(c.a, NameRules::kPosix), c.a);
  }
}

// One list of device names, for the names saved (of files, from Shift_JIS;
// of image folders, from UTF-8) and the account's rule.
// A character without a case is its own key, whatever the length of its
// UTF-8 form: each side of every length's bound, and past the BMP, where
// the table does not reach.
TEST(NameKeyTest, ACharacterWithoutCaseIsItsOwnKeyAtEveryLengthsBound) {
  for (const char* name : {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBF",
                           "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "1\xC2\x80\xF0\x90\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    EXPECT_EQ(d88volume::nameKey(name, NameRules::kWindows), name);
  }
}

TEST(NameKeyTest, DeviceNamesAreOneListForEveryRule) {
  for (const char* device :
       {"CON", "con.txt", "Aux", "NUL .X", "CONIN$", "conout$.log", "COM1", "lpt9"}) {
    SCOPED_TRACE(device);
    EXPECT_TRUE(d88volume::isDeviceName(device));
    EXPECT_TRUE(d88volume::systemRefusesName(device, NameRules::kWindows));
    EXPECT_FALSE(d88volume::systemRefusesName(device, NameRules::kPosix));
    EXPECT_EQ(d88volume::recoveredName(device, 0, NameRules::kWindows)[0], '%');
  }
  // A superscript digit has no Shift_JIS code: only an image's file name
  // holds one.
  EXPECT_TRUE(d88volume::isDeviceName("COM\xC2\xB9"));
  EXPECT_EQ(d88volume::imageFolderName("lpt\xC2\xB3.x.d88", NameRules::kWindows),
            "%6Cpt\xC2\xB3.x");
  for (const char* name : {"CONS", "COM0", "LPT10", "COM", "NULL.TXT", "\xEF\xBC\xA3ON"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(d88volume::isDeviceName(name));
  }
}

}  // namespace

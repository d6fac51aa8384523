// The names files and folders are saved under, from the table that the web
// page's test reads too (tests/web/names_test.mjs): a file saved from the
// page is named as `d88 x` names it on Windows.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "d88volume/SavedNames.h"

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

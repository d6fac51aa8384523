// The catalogue's records written as text, against the library's own dump
// of the same ordered object: the bytes must be the same whatever a
// string holds, so that records written either way read the same.
#include "CatalogRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using json = nlohmann::ordered_json;

std::string dumped(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Paths and names as a collection holds them: plain, with what JSON
// escapes, in UTF-8, and bytes that are not UTF-8 at all.
const char* const kStrings[] = {
    "",
    "images/a.d88",
    "say \"hi\"",
    "back\\slash",
    "tab\there, new\nline, return\r, bell\a, backspace\b, feed\f",
    "\x01\x1f",
    "delete \x7f stays",
    "\xe3\x83\x87\xe3\x82\xa3\xe3\x82\xb9\xe3\x82\xaf.d88",  // UTF-8 katakana
    "lone \xff byte",
    "cut \xe3\x83",       // a sequence cut short
    "overlong \xc0\xaf",  // an overlong '/'
    "surrogate \xed\xa0\x80",
    "\x80 first, then \"quote\" and \x9b",
};

TEST(CatalogRecordsTest, AStringIsWhatTheLibraryDumps) {
  for (const char* s : kStrings) {
    SCOPED_TRACE(json(std::string(s)).dump(-1, ' ', true, json::error_handler_t::replace));
    std::string out = "x";
    d88cmd::appendJsonString(&out, s);
    EXPECT_EQ(out, "x" + dumped(json(std::string(s))));
  }
}

// Every kind of member, in order, nested as the image record nests its
// notes: the same bytes as the object built and dumped.
TEST(CatalogRecordsTest, AnObjectIsWhatTheLibraryDumps) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  const int64_t least = std::numeric_limits<int64_t>::min();
  std::string inner;
  d88cmd::JsonObjectText cut(&inner);
  cut.number("disk", 0);
  cut.number("at", -12);
  cut.close();
  for (const char* s : kStrings) {
    std::string out;
    d88cmd::JsonObjectText record(&out);
    record.text("text", s);
    record.textOrNull("orNull", s);
    record.number("big", big);
    record.number("least", least);
    record.numberOrNull("known", 7);
    record.numberOrNull("unknown", -1);
    record.numberOrNull("zero", 0);
    record.boolean("yes", true);
    record.boolean("no", false);
    record.null("none");
    record.raw("notes", inner);
    record.close();
    // clang-format off
    const json want = {{"text", s},
                       {"orNull", *s != '\0' ? json(s) : json(nullptr)},
                       {"big", big},
                       {"least", least},
                       {"known", 7},
                       {"unknown", nullptr},
                       {"zero", 0},
                       {"yes", true},
                       {"no", false},
                       {"none", nullptr},
                       {"notes", {{"disk", 0}, {"at", -12}}}};
    // clang-format on
    EXPECT_EQ(out, dumped(want));
  }
}

// A head written once and gone on with, as each file record of an image
// goes on with the image's: the same bytes as the whole object, whatever
// the head's strings hold, and every record its own after the head.
TEST(CatalogRecordsTest, ARecordGoneOnWithAfterAHeadIsTheWholeObject) {
  for (const char* s : kStrings) {
    std::string head;
    d88cmd::JsonObjectText opened(&head);
    opened.text("type", "file");
    opened.textOrNull("path", s);
    std::string out;
    for (int slot = 0; slot < 2; ++slot) {
      d88cmd::JsonObjectText record(&out, head);
      record.number("slot", slot);
      record.text("name", s);
      record.close();
    }
    const json path = *s != '\0' ? json(s) : json(nullptr);
    const json first = {{"type", "file"}, {"path", path}, {"slot", 0}, {"name", s}};
    const json second = {{"type", "file"}, {"path", path}, {"slot", 1}, {"name", s}};
    EXPECT_EQ(out, dumped(first) + dumped(second));
  }
}

}  // namespace

// Text made safe to print: what each kind of byte becomes, and that a
// document stays the same document.
#include "Terminal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

// Escapes go byte by byte, as \x and two upper-case hex digits: U+009B, held as C2 9B, gives
// \xC2\x9B. A sequence that is no valid character has each of its bytes escaped.
TEST(ShownTextTest, ControlsAndBytesOfNoCharacterAreEscapedTheRestKept) {
  struct Case {
    const char* what;
    // A std::string can be given its length: the five-byte case holds a NUL, where a plain literal
    // would end after "a".
    std::string text, shown;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII", "README.TXT", "README.TXT"},
      {"C0: an escape sequence", "\x1B]0;T\x07", "\\x1B]0;T\\x07"},
      {"C0: NUL, tab, line end", std::string("a\0\t\n\r", 5), "a\\x00\\x09\\x0A\\x0D"},
      {"C0: the last", "\x1F", "\\x1F"},
      {"space and tilde", " ~", " ~"},
      {"DEL", "\x7F", "\\x7F"},
      {"C1: the first, CSI, the last", "\xC2\x80\xC2\x9B\xC2\x9F",
       "\\xC2\\x80\\xC2\\x9B\\xC2\\x9F"},
      {"after C1: no-break space, Latin-1", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
      {"a lone C1 byte", "\x9B[2J", "\\x9B[2J"},
      {"bytes of no character", "\xFF\xFE", "\\xFF\\xFE"},
      {"overlong, two bytes", "\xC0\xAF", "\\xC0\\xAF"},
      {"overlong, two bytes, C2's neighbour", "\xC1\xBF", "\\xC1\\xBF"},
      {"overlong, three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"overlong, four bytes", "\xF0\x80\x80\xAF", "\\xF0\\x80\\x80\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"cut short", "a\xE3\x81", "a\\xE3\\x81"},
      {"cut short, then ASCII", "\xE3\x81z", "\\xE3\\x81z"},
      {"a lone continuation byte", "\x80", "\\x80"},
      {"CJK and circled digit", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE2\x91\xA0",
       "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE2\x91\xA0"},
      {"half-width katakana", "\xEF\xBD\xB1", "\xEF\xBD\xB1"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a backslash stays", "a\\x1B", "a\\x1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d88cmd::shownText(c.text), c.shown);
  }
}

TEST(ShownTextTest, LinesKeepTheirEndsOnly) {
  // Only 0x0A counts as a line end: the 0x0D before it is escaped like other controls, and the
  // empty last line is kept.
  EXPECT_EQ(d88cmd::shownLines("a\x1B[J\nb\r\n\n"), "a\\x1B[J\nb\\x0D\n\n");
}

// DEL and C1 characters, which a JSON writer leaves as they are, become
// escapes of the same characters: the document reads the same.
TEST(ShownJsonTest, DelAndC1BecomeEscapesOfTheSameDocument) {
  // The literal is split after \x9B because a hex escape in C++ takes in every hex digit that
  // follows, here the 2.
  const std::string json =
      "{\"n\":\"a\xC2\x9B"
      "2J\x7F\xC2\xA0\xE3\x83\x86\\u001b\"}";
  const std::string shown = d88cmd::shownJson(json);
  EXPECT_EQ(shown, "{\"n\":\"a\\u009b2J\\u007f\xC2\xA0\xE3\x83\x86\\u001b\"}");
  EXPECT_EQ(nlohmann::json::parse(shown), nlohmann::json::parse(json));
}

}  // namespace

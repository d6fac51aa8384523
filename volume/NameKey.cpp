/*
 * Builds keys under which two file names clash on a platform, and gives out names that do not
 * clash within a folder. nameKey decodes a name one UTF-8 character at a time, upcases each
 * through the table and encodes it again. FolderNames compares by these keys: reserve must run for
 * the listed names before give is called, or a numbered name could take one of them.
 */
#include "d88volume/NameKey.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "UpcaseTable.h"

namespace d88volume {
namespace {

// The branches follow the encoded length: U+3042 takes the third and becomes E3 81 82.
void appendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | cp >> 6);
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | cp >> 12);
    *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | cp >> 18);
    *out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point of the well-formed UTF-8 character of `length` bytes.
char32_t decode(const uint8_t* p, size_t length) {
  // The mask strips the length bits from the lead byte: for three bytes it is 0x0F, so 0xE3 leaves
  // 3.
  char32_t cp = length == 1 ? p[0] : p[0] & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) cp = cp << 6 | (p[k] & 0x3F);
  return cp;
}

}  // namespace

size_t utf8CharacterLength(const uint8_t* p, size_t size) {
  const uint8_t b = p[0];
  if (b < 0x80) return 1;
  size_t length = 0;
  // Narrowing these bounds for four lead bytes keeps out overlong forms, surrogates and values
  // above U+10FFFF.
  uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test must come first, as p[1] may lie past the end. The caller guarantees at least
  // p[0].
  if (size < length || p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return length;
}

char32_t windowsUpper(char32_t cp) {
  if (cp > 0xFFFF) return cp;
  const UpcaseRun* end = kUpcaseRuns + kUpcaseRunCount;
  // The first run that ends at or after cp.
  const UpcaseRun* run = std::lower_bound(
      kUpcaseRuns, end, cp, [](const UpcaseRun& r, char32_t c) { return r.last < c; });
  // A run may skip code points: with step 2 from 0x101 it covers 0x103, but 0x102 is returned
  // unchanged.
  if (run == end || cp < run->first || (cp - run->first) % run->step != 0) return cp;
  const auto upper = static_cast<char32_t>(static_cast<int32_t>(cp) + run->delta);
  assert(upper <= 0xFFFF);
  return upper;
}

std::string nameKey(const std::string& name, NameRules rules) {
  if (rules == NameRules::kPosix) return name;
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  std::string key;
  for (size_t i = 0; i < name.size();) {
    const size_t n = utf8CharacterLength(p + i, name.size() - i);
    // A byte that is not well-formed UTF-8 goes into the key as it is, and decoding resumes at the
    // next byte.
    if (n == 0) {
      key += name[i++];
      continue;
    }
    appendUtf8(windowsUpper(decode(p + i, n)), &key);
    i += n;
  }
  return key;
}

std::string numberedName(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  // A leading dot does not start an extension: "A.TXT" gives "A (2).TXT", but ".X" gives ".X (2)".
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

void FolderNames::reserve(const std::string& name) { reserved_.insert(nameKey(name, rules_)); }

std::string FolderNames::give(const std::string& name) {
  // Reserved names are not consulted here, since a listed file may take its own name; they only
  // bar the numbered candidates below.
  if (keys_.insert(nameKey(name, rules_)).second) return name;
  for (int n = 2;; ++n) {
    std::string candidate = numberedName(name, n);
    std::string key = nameKey(candidate, rules_);
    // This test precedes the insert, which would otherwise record a key for a name that is not
    // given out.
    if (reserved_.count(key) != 0) continue;
    if (keys_.insert(std::move(key)).second) return candidate;
  }
}

}  // namespace d88volume

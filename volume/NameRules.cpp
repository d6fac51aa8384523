// The platforms' name rules and the outcome that needs them.
#include <cstring>

#include "ShiftJis.h"
#include "WriteRule.h"

namespace d88volume {
namespace {

// The code points of UTF-8 text (as shiftJisToUtf8 makes it: well formed).
std::u32string codePoints(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out += cp;
    i += static_cast<size_t>(length);
  }
  return out;
}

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

// The upper case Windows compares names in, for every letter Shift_JIS
// holds: ASCII, full-width Latin, Greek and Cyrillic.
char32_t upper(char32_t cp) {
  if ((cp >= U'a' && cp <= U'z') || (cp >= 0xFF41 && cp <= 0xFF5A) ||
      (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) || (cp >= 0x430 && cp <= 0x44F)) {
    return cp - 0x20;
  }
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

// The name as Windows stores it: decoded, trailing dots and spaces gone.
std::u32string windowsName(const char* name) {
  std::u32string text =
      codePoints(shiftJisToUtf8(reinterpret_cast<const uint8_t*>(name), std::strlen(name)));
  while (!text.empty() && (text.back() == U'.' || text.back() == U' ')) text.pop_back();
  return text;
}

bool isDeviceName(std::u32string base) {
  while (!base.empty() && base.back() == U' ') base.pop_back();
  for (char32_t& c : base) c = upper(c);
  static const char32_t* const kDevices[] = {U"CON", U"PRN", U"AUX", U"NUL"};
  for (const char32_t* device : kDevices) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, U"COM") == 0 || base.compare(0, 3, U"LPT") == 0) &&
         base[3] >= U'1' && base[3] <= U'9';
}

}  // namespace

bool systemRefusesName(const char* name, NameRules rules) {
  if (rules == NameRules::kPosix) return false;
  const std::u32string text = windowsName(name);
  if (text.empty()) return true;
  for (const char32_t c : text) {
    if (c < 0x20) return true;
    if (c < 0x80 && std::strchr("<>\"|?*", static_cast<int>(c)) != nullptr) return true;
  }
  return isDeviceName(text.substr(0, text.find(U'.')));
}

std::string replacementKey(const char* name, NameRules rules) {
  if (rules == NameRules::kPosix) return name;
  std::string key;
  for (const char32_t c : windowsName(name)) appendUtf8(upper(c), &key);
  return key;
}

FileOutcome outcomeOf(const char* name, int size, const FileHealth& health, NameRules rules,
                      WritePolicy policy) {
  const bool formed = policy == WritePolicy::kFormedNames;
  if (formed && !isPlainFileName(name)) return FileOutcome::kNameRefused;
  if (size <= 0) return FileOutcome::kEmpty;
  if (!runIsWritten(health)) return FileOutcome::kUnreadable;
  if (formed && systemRefusesName(name, rules)) return FileOutcome::kSystemRefusesName;
  if (health.missing > 0) return FileOutcome::kGaps;
  if (health.errors > 0) return FileOutcome::kSuspect;
  return FileOutcome::kComplete;
}

}  // namespace d88volume

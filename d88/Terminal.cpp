/*
 * Turns text that may hold any bytes into text fit for a terminal: malformed UTF-8 and control
 * characters become visible escapes, the rest passes unchanged. The plain-text pass and the
 * validity check both step by utf8Length, while the JSON pass looks for byte patterns and writes
 * escapes that a JSON parser reads back. printedText escapes only for a terminal, so redirected
 * output keeps its bytes.
 */
#include "Terminal.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace d88cmd {
namespace {

// The length of the well-formed UTF-8 character at text[i] (1-4), or 0
// when the bytes there are not one: overlong forms, surrogates and code
// points past U+10FFFF are not.
size_t utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  // E0 and F0 raise the low bound to bar overlong forms; ED lowers the high one to bar surrogates,
  // and F4 to stop at U+10FFFF. So E0 80 80 gives 0, as 80 is below A0.
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the later bytes are read: a character cut off by the end of the text counts
  // as malformed.
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

// `n` is the length utf8Length gave. C2 80 to C2 9F are U+0080 to U+009F, the two-byte controls.
bool isControl(const std::string& text, size_t i, size_t n) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (n == 1) return c < 0x20 || c == 0x7F;
  return n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

void appendEscaped(std::string* out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  *out += "\\x";
  *out += digits[c >> 4];
  *out += digits[c & 0xF];
}

// shownText's and shownLines' pass: with `keepLines`, '\n' as it is.
std::string shown(const std::string& text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8Length(text, i);
    if (n == 0) {
      // Passes one byte only, so that a good character right after a bad byte is kept.
      appendEscaped(&out, static_cast<unsigned char>(text[i++]));
      continue;
    }
    if (isControl(text, i, n) && !(keepLines && text[i] == '\n')) {
      // Each byte is escaped by itself: U+009B comes out as \xC2\x9B.
      for (size_t k = 0; k < n; ++k) appendEscaped(&out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string shownText(const std::string& text) { return shown(text, false); }

std::string shownLines(const std::string& text) { return shown(text, true); }

std::string shownJson(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    const bool c1 = c == 0xC2 && next >= 0x80 && next <= 0x9F;
    if (c != 0x7F && !c1) {
      out += json[i];
      continue;
    }
    static const char digits[] = "0123456789abcdef";
    const unsigned code = c1 ? next : c;
    out += "\\u00";
    out += digits[code >> 4];
    out += digits[code & 0xF];
    if (c1) ++i;
  }
  return out;
}

bool isUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool isTerminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

std::string printedText(std::FILE* stream, const std::string& text) {
  return isTerminal(stream) ? shownText(text) : text;
}

}  // namespace d88cmd

// Shift_JIS, the character set of the disks' names and of the files' names,
// turned into UTF-8 for a terminal, a JSON document or a page.
#ifndef D88VOLUME_SHIFTJIS_H_
#define D88VOLUME_SHIFTJIS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88volume {

// True for a byte that opens a two-byte character (0x81..0x9F, 0xE0..0xFC)
// and for one that can end it (0x40..0x7E, 0x80..0xFC).
inline bool isShiftJisLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool isShiftJisTrail(uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The UTF-8 text of `size` Shift_JIS bytes, read character by character as
// the name check reads them (a lead byte and a trail byte are one
// character). 0x5C is the backslash and 0x7E the tilde, as in file names;
// 0xA1..0xDF are half-width katakana. A byte or pair that is no character
// becomes U+FFFD. Control bytes are kept: whoever shows the text decides.
// Safe to call from several threads at once.
std::string shiftJisToUtf8(const uint8_t* bytes, size_t size);

// Decodes the one character at the start of the `size` (> 0) bytes, as
// shiftJisToUtf8 reads it, and appends its UTF-8 to *out. Returns the bytes
// it took (1 or 2); their negative, with nothing appended, when they are
// no character.
int shiftJisCharacter(const uint8_t* bytes, size_t size, std::string* out);

}  // namespace d88volume

#endif  // D88VOLUME_SHIFTJIS_H_

#include "d88volume/ShiftJis.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace d88volume {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

#if defined(_WIN32)

// One character of `length` bytes, appended to out; false when it is none.
bool appendCharacter(const uint8_t* bytes, int length, std::string* out) {
  constexpr UINT kShiftJis = 932;
  wchar_t wide[2];
  const int units = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char*>(bytes), length, wide, 2);
  if (units <= 0) return false;
  char utf8[8];
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, nullptr, nullptr);
  if (n <= 0) return false;
  out->append(utf8, static_cast<size_t>(n));
  return true;
}

#else

#if defined(__EMSCRIPTEN__)
// In WebAssembly the C library's converter knows plain Shift_JIS only; the
// host's decoder (a browser's, Node's) is code page 932's, NEC and IBM
// extensions included, as the other builds' converters are. Writes the
// character's UTF-8 (at most `room` - 1 bytes and a NUL) and returns its
// length; -1 when the bytes are no character, -2 when the host has no
// such decoder.
EM_JS(int, d88DecodeShiftJis, (const uint8_t* bytes, int length, char* out, int room), {
  if (typeof Module.d88ShiftJis == "undefined") {
    try {
      Module.d88ShiftJis = new TextDecoder("shift_jis", {fatal : true});
    } catch (e) {
      Module.d88ShiftJis = null;
    }
  }
  if (!Module.d88ShiftJis) return -2;
  try {
    return stringToUTF8(Module.d88ShiftJis.decode(HEAPU8.slice(bytes, bytes + length)), out, room);
  } catch (e) {
    return -1;
  }
});
#endif

// A converter keeps state between calls, so each thread has its own,
// opened on first use and closed when the thread ends: the code page that
// keeps 0x5C a backslash where the host has it, else plain Shift_JIS.
struct Converter {
  Converter() {
    cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
  }
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  iconv_t cd;
};

iconv_t converter() {
  thread_local const Converter c;
  return c.cd;
}

bool appendCharacter(const uint8_t* bytes, int length, std::string* out) {
#if defined(__EMSCRIPTEN__)
  char decoded[8];
  const int n = d88DecodeShiftJis(bytes, length, decoded, sizeof decoded);
  if (n == -1) return false;
  if (n >= 0) {
    out->append(decoded, static_cast<size_t>(n));
    return true;
  }
#endif
  const iconv_t cd = converter();
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char in[2] = {static_cast<char>(bytes[0]), length > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char utf8[8];
  char* inPtr = in;
  char* outPtr = utf8;
  size_t inLeft = static_cast<size_t>(length), outLeft = sizeof utf8;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for each character
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
    return false;
  }
  out->append(utf8, static_cast<size_t>(outPtr - utf8));
  return true;
}

#endif

}  // namespace

int shiftJisCharacter(const uint8_t* bytes, size_t size, std::string* out) {
  const uint8_t b = bytes[0];
  if (b < 0x80) {
    // ASCII as it is: the converters may map 0x5C and 0x7E elsewhere.
    *out += static_cast<char>(b);
    return 1;
  }
  const int length = isShiftJisLead(b) && size > 1 && isShiftJisTrail(bytes[1]) ? 2 : 1;
  // Single bytes that code page 932 leaves out, whatever the converter
  // makes of them (Windows' gives 0x80 as U+0080, 0xA0 and 0xFD..0xFF as
  // characters of the private use area).
  if (length == 1 && (b == 0x80 || b == 0xA0 || b >= 0xFD)) return -1;
  return appendCharacter(bytes, length, out) ? length : -length;
}

std::string shiftJisToUtf8(const uint8_t* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size;) {
    const int n = shiftJisCharacter(bytes + i, size - i, &out);
    if (n < 0) out += kReplacement;
    i += static_cast<size_t>(n < 0 ? -n : n);
  }
  return out;
}

}  // namespace d88volume

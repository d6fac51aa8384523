#include "Listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Extract.h"
#include "d88volume/Directory.h"
#include "d88volume/Volume.h"

namespace d88extract {
namespace {

using d88volume::kOutputNameSize;

// "ファイルを書き込めません: " (the file cannot be written) in Shift_JIS.
constexpr char kCannotWrite[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"                  // ファイルを
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1"  // 書き込めません
    ": ";

// Appends the formed name as it is shown: control bytes and DEL become '?',
// so a name cannot drive the terminal. Bytes from 0x80 up (Shift_JIS) stay.
// Returns the new end.
char* appendShownName(const char* name, char* out) {
  for (; *name != '\0'; ++name) {
    const unsigned char b = static_cast<unsigned char>(*name);
    *out++ = (b < 0x20 || b == 0x7F) ? '?' : *name;
  }
  return out;
}

// The shown name as a string, for the cannot-be-written message.
char gShownName[kOutputNameSize];

const char* shownName(const char* name) {
  *appendShownName(name, gShownName) = '\0';
  return gShownName;
}

// Appends v in lowercase hexadecimal, zero-padded to at least `digits`
// (at most 8) digits: what "%0*x" prints.
char* appendHex(uint32_t v, int digits, char* out) {
  char reversed[8];
  int n = 0;
  do {
    reversed[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n < digits) reversed[n++] = '0';
  while (n > 0) *out++ = reversed[--n];
  return out;
}

char* appendText(const char* text, char* out) {
  const size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

// The shown name padded with spaces to 12 bytes, then "  TRACK:%02x
// SECTOR:%02x SIZE:%04x" and a newline. Formed by hand: printf's parsing
// of the format cost more than the rest of a small file's listing.
constexpr int kShownNameWidth = 12;
static_assert(kOutputNameSize - 1 <= kShownNameWidth, "a shown name needs no more room");
// The name, the three labels and three numbers of up to 8 digits each.
constexpr int kListingLineSize = kShownNameWidth + 64;

void printListingLine(const char* name, int track, int sector, uint32_t size) {
  char line[kListingLineSize];
  char* p = appendShownName(name, line);
  while (p < line + kShownNameWidth) *p++ = ' ';
  p = appendText("  TRACK:", p);
  p = appendHex(static_cast<uint32_t>(track), 2, p);
  p = appendText(" SECTOR:", p);
  p = appendHex(static_cast<uint32_t>(sector), 2, p);
  p = appendText(" SIZE:", p);
  p = appendHex(size, 4, p);
  *p++ = '\n';
  std::fwrite(line, 1, static_cast<size_t>(p - line), stdout);
}

}  // namespace

namespace {

struct ListingState {
  void (*afterFile)();
  bool allWritten;
};

void listFile(void* context, const d88volume::ListedFile& file) {
  auto* state = static_cast<ListingState*>(context);
  printListingLine(file.name, file.track, file.sector, static_cast<uint32_t>(file.size));
  const ExtractResult result = extractFile(file);
  state->afterFile();
  if (result != ExtractResult::kWriteFailed) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s%s\n", kCannotWrite, shownName(file.name));
  state->allWritten = false;
}

}  // namespace

bool listDirectory(const uint8_t* directory, void (*afterFile)()) {
  ListingState state{afterFile, true};
  d88volume::forEachListedFile(directory, listFile, &state);
  return state.allWritten;
}

}  // namespace d88extract

#include "d88volume/SavedNames.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "d88volume/Directory.h"
#include "d88volume/NameKey.h"
#include "d88volume/ShiftJis.h"

namespace d88volume {
namespace {

void appendEscaped(uint8_t b, std::string* out) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%%%02X", b);
  *out += hex;
}

bool onlyDots(const std::string& bytes) {
  return bytes.find_first_not_of('.') == std::string::npos;
}

// A byte that can never stand in a name of the platform as it is.
bool refusedByte(uint8_t b, NameRules rules) {
  if (b < 0x20 || b == 0x7F || b == '/' || b == '%') return true;
  return rules == NameRules::kWindows && std::strchr("\\:*?\"<>|", b) != nullptr;
}

// Windows drops trailing dots and spaces and takes device names for the
// devices: those are escaped too.
std::string windowsSafe(std::string name) {
  size_t keep = name.size();
  while (keep > 0 && (name[keep - 1] == '.' || name[keep - 1] == ' ')) --keep;
  std::string tail;
  for (size_t i = keep; i < name.size(); ++i) appendEscaped(static_cast<uint8_t>(name[i]), &tail);
  name = name.substr(0, keep) + tail;
  if (isDeviceName(name)) {
    std::string first;
    appendEscaped(static_cast<uint8_t>(name[0]), &first);
    name = first + name.substr(1);
  }
  return name;
}

}  // namespace

bool isDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = nameKey(base, NameRules::kWindows);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == device) return true;
  }
  if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
  const std::string number = base.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string recoveredName(const std::string& bytes, int slot, NameRules rules, bool raw) {
  if (bytes.empty() || onlyDots(bytes)) {
    char name[16];
    std::snprintf(name, sizeof name, "SLOT-%03d", slot);
    return name;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    if (raw) {
      // Only what would make the name a path: '/', and on Windows '\' and
      // ':' (a drive, or a stream of a file).
      if (p[i] == '/' || (rules == NameRules::kWindows && (p[i] == '\\' || p[i] == ':'))) {
        appendEscaped(p[i], &out);
      } else {
        out += static_cast<char>(p[i]);
      }
      ++i;
      continue;
    }
    if (p[i] < 0x80 && refusedByte(p[i], rules)) {
      appendEscaped(p[i++], &out);
      continue;
    }
    const int n = shiftJisCharacter(p + i, bytes.size() - i, &out);
    for (int k = 0; k < -n; ++k) appendEscaped(p[i + static_cast<size_t>(k)], &out);
    i += static_cast<size_t>(n < 0 ? -n : n);
  }
  return rules == NameRules::kWindows ? windowsSafe(out) : out;
}

void reserveListedNames(const uint8_t* directory, NameRules rules, bool raw, FolderNames* folder) {
  struct Pass {
    NameRules rules;
    bool raw;
    FolderNames* folder;
  } pass{rules, raw, folder};
  forEachListedFile(
      directory,
      [](void* context, const ListedFile& file) {
        const auto* p = static_cast<const Pass*>(context);
        p->folder->reserve(recoveredName(file.name, file.slot, p->rules, p->raw));
      },
      &pass);
}

std::string imageFolderName(const std::string& fileName, NameRules rules) {
  const std::string stem = fileName.substr(0, fileName.rfind('.'));
  if (stem.empty()) return "image";
  // The name a unit at a time, a character kept or a byte as %XX, with
  // where each unit ends, so that a long name is cut between two.
  std::string out;
  std::vector<size_t> ends;
  const auto* p = reinterpret_cast<const uint8_t*>(stem.data());
  const bool dots = onlyDots(stem);
  for (size_t i = 0; i < stem.size(); ends.push_back(out.size())) {
    const size_t n = dots ? 0 : utf8CharacterLength(p + i, stem.size() - i);
    if (n == 0 || (n == 1 && refusedByte(p[i], rules))) {
      appendEscaped(p[i++], &out);
      continue;
    }
    out.append(stem, i, n);
    i += n;
  }
  // The longest run of whole units that fits once the platform's tail rule
  // is applied (which may lengthen what a cut leaves at the end).
  for (size_t units = ends.size(); units > 0; --units) {
    if (ends[units - 1] > kMaxFolderNameBytes) continue;
    std::string name = out.substr(0, ends[units - 1]);
    if (rules == NameRules::kWindows) name = windowsSafe(name);
    if (name.size() <= kMaxFolderNameBytes) return name;
  }
  return "image";  // not reached: one unit is at most 12 bytes
}

bool isOneName(const std::string& name, NameRules rules) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(rules == NameRules::kWindows ? "/\\:" : "/") == std::string::npos;
}

std::string shownName(const std::string& bytes) {
  std::string text = shiftJisToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return text;
}

}  // namespace d88volume

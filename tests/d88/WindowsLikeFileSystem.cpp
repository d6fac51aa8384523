/*
 * Keeps folders and files as a tree of entries in memory and offers it through d88cmd's host
 * folder interface, with Windows' rules on which names may exist and which are the same. A top
 * folder has to be made by makeFolders before openFolder finds it; the Folder handed out then
 * makes, writes and reads entries below it. Folders opened from one file system all draw on its
 * one count of space left. They point into its entries without owning them, so the file system
 * must outlive them.
 */
#include "WindowsLikeFileSystem.h"

#include <algorithm>
#include <cstring>

namespace d88test {
namespace {

using Entry = WindowsLikeFileSystem::Entry;

// The code points of UTF-8 `s`; false when `s` is not valid UTF-8.
bool codePoints(const std::string& s, std::vector<char32_t>* out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence's length; 0 marks a byte that opens no
    // character, such as a continuation byte.
    const size_t n = b < 0x80           ? 1
                     : (b >> 5) == 0x6  ? 2
                     : (b >> 4) == 0xE  ? 3
                     : (b >> 3) == 0x1E ? 4
                                        : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask keeps the lead byte's payload: for E3, n is 3, 0x7F >> 3 is 0x0F, and 3 is left.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    // The least code point each length may hold, indexed by n, refuses overlong forms: C0 AF
    // decodes to 0x2F, below 0x80.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out->push_back(c);
    i += n;
  }
  return true;
}

// Upper case by a table of ranges: a lower-case letter and the distance to
// its capital.
char32_t upper(char32_t c) {
  struct Range {
    char32_t first, last, down;
  };
  // The gaps matter: 0xF7 is the division sign and 0x3C2 the final sigma, and both stay
  // themselves. U+0451 less 0x50 gives U+0401.
  static const Range kRanges[] = {
      {U'a', U'z', 0x20},   {0xE0, 0xF6, 0x20},     {0xF8, 0xFE, 0x20},   {0x3B1, 0x3C1, 0x20},
      {0x3C3, 0x3C9, 0x20}, {0x430, 0x44F, 0x20},   {0x450, 0x45F, 0x50}, {0x2170, 0x217F, 0x10},
      {0x24D0, 0x24E9, 26}, {0xFF41, 0xFF5A, 0x20},
  };
  for (const Range& r : kRanges) {
    if (c >= r.first && c <= r.last) return c - r.down;
  }
  return c;
}

// Only what comes before the first dot counts, without trailing spaces and in either case: "con
// .txt" is a device, while "COM10" and "COM0" are not.
bool isDevice(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  for (const char* d : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == d) return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// The pointer stays good while the vector grows, since the vector holds owning pointers and not
// the entries themselves.
Entry* lookUp(const std::vector<std::unique_ptr<Entry>>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (sameOnWindows(e->name, name)) return e.get();
  }
  return nullptr;
}

class Folder final : public d88cmd::HostFolder {
 public:
  Folder(Entry* entry, int64_t* spaceLeft) : entry_(entry), spaceLeft_(spaceLeft) {}

  // An absent folder is made; one there under another case is opened and keeps the name it has.
  bool openFolder(const std::string& name, std::unique_ptr<d88cmd::HostFolder>* out,
                  std::string* error) const override {
    if (!windowsHolds(name)) {
      *error = kRefusedName;
      return false;
    }
    Entry* e = lookUp(entry_->entries, name);
    if (e != nullptr && !e->folder) {
      *error = "a file is there, not a folder";
      return false;
    }
    if (e == nullptr) {
      entry_->entries.push_back(std::make_unique<Entry>(Entry{name, true, {}, {}}));
      e = entry_->entries.back().get();
    }
    *out = std::make_unique<Folder>(e, spaceLeft_);
    return true;
  }

  // Every check comes before the first change, so a refused write leaves both the tree and the
  // space left as they were.
  bool writeWhole(const std::string& name, const uint8_t* data, size_t size, bool replace,
                  std::string* error) const override {
    if (!windowsHolds(name)) {
      *error = kRefusedName;
      return false;
    }
    Entry* e = lookUp(entry_->entries, name);
    // A folder under the name refuses the write even with `replace`.
    if (e != nullptr && (!replace || e->folder)) {
      *error = e->folder ? "Access is denied" : "exists";
      return false;
    }
    // A negative count means no limit; a file of exactly the space left still fits.
    if (*spaceLeft_ >= 0 && static_cast<int64_t>(size) > *spaceLeft_) {
      *error = kDiskFull;
      return false;
    }
    if (*spaceLeft_ >= 0) *spaceLeft_ -= static_cast<int64_t>(size);
    if (e == nullptr) {
      entry_->entries.push_back(std::make_unique<Entry>());
      e = entry_->entries.back().get();
    }
    // A file moved over another takes the name it was moved under.
    e->name = name;
    e->bytes.assign(data, data + size);
    return true;
  }

  // `bytes` is set only on kRead, and a file of exactly `limit` bytes is still read. A name
  // Windows cannot hold is simply absent.
  ReadBack readFile(const std::string& name, size_t limit, std::string* bytes,
                    std::string*) const override {
    const Entry* e = windowsHolds(name) ? lookUp(entry_->entries, name) : nullptr;
    if (e == nullptr) return ReadBack::kAbsent;
    if (e->folder) return ReadBack::kNotAFile;
    if (e->bytes.size() > limit) return ReadBack::kLarger;
    bytes->assign(e->bytes.begin(), e->bytes.end());
    return ReadBack::kRead;
  }

  bool isEmpty(bool* empty, std::string*) const override {
    *empty = entry_->entries.empty();
    return true;
  }

 private:
  Entry* entry_;
  int64_t* spaceLeft_;
};

// Folders add only to the prefix, so an empty one leaves no trace in the map.
void collect(const Entry& folder, const std::string& prefix, std::map<std::string, Bytes>* out) {
  for (const auto& e : folder.entries) {
    if (e->folder) {
      collect(*e, prefix + e->name + "/", out);
    } else {
      (*out)[prefix + e->name] = e->bytes;
    }
  }
}

}  // namespace

bool windowsHolds(const std::string& name) {
  std::vector<char32_t> points;
  if (name.empty() || name == "." || name == ".." || !codePoints(name, &points)) return false;
  for (char32_t c : points) {
    // The test for below 0x80 must come before strchr, which narrows its argument to a char:
    // U+012A would pass for '*', 0x2A. Zero, which would match the string's terminator, is already
    // caught as a control.
    if (c < 0x20 || (c < 0x80 && std::strchr("<>:\"/\\|?*", static_cast<int>(c)) != nullptr)) {
      return false;
    }
  }
  return name.back() != '.' && name.back() != ' ' && !isDevice(name);
}

bool sameOnWindows(const std::string& a, const std::string& b) {
  std::vector<char32_t> x, y;
  // Names that are not valid UTF-8 have no code points to fold, so they are the same only byte for
  // byte.
  if (!codePoints(a, &x) || !codePoints(b, &y)) return a == b;
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](char32_t p, char32_t q) { return upper(p) == upper(q); });
}

// The path is one entry's whole name, not split at separators and compared exactly, case included;
// making it again changes nothing.
bool WindowsLikeFileSystem::makeFolders(const std::string& path, std::string*) const {
  for (const auto& top : tops_) {
    if (top->name == path) return true;
  }
  tops_.push_back(std::make_unique<Entry>(Entry{path, true, {}, {}}));
  return true;
}

bool WindowsLikeFileSystem::openFolder(const std::string& path,
                                       std::unique_ptr<d88cmd::HostFolder>* out,
                                       std::string* error) const {
  Entry* top = find(path, {});
  if (top == nullptr) {
    *error = "The system cannot find the path specified";
    return false;
  }
  *out = std::make_unique<Folder>(top, &spaceLeft_);
  return true;
}

// The top is matched exactly, the names below it as Windows matches them. With no names the top
// itself is the result; a missing step, or a file with names still to follow, gives null.
Entry* WindowsLikeFileSystem::find(const std::string& top,
                                   const std::vector<std::string>& names) const {
  Entry* at = nullptr;
  for (const auto& t : tops_) {
    if (t->name == top) at = t.get();
  }
  for (const std::string& name : names) {
    if (at == nullptr || !at->folder) return nullptr;
    at = lookUp(at->entries, name);
  }
  return at;
}

// Paths are relative to `top`, joined with '/'; an unknown top gives an empty map.
std::map<std::string, Bytes> WindowsLikeFileSystem::files(const std::string& top) const {
  std::map<std::string, Bytes> out;
  if (const Entry* t = find(top, {})) collect(*t, "", &out);
  return out;
}

}  // namespace d88test

// When two names in one folder are one file, and the next free name when
// they are: the key a platform's file system compares names by, and the
// one numbering rule that every writer of files and folders follows.
#ifndef D88VOLUME_NAMEKEY_H_
#define D88VOLUME_NAMEKEY_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "d88volume/WriteRule.h"

namespace d88volume {

// The length of the well-formed UTF-8 character at the start of the `size`
// (> 0) bytes: 1 to 4, or 0 when they open none (a stray continuation
// byte, an overlong form, a surrogate, a code point past U+10FFFF, or a
// character cut short). Reads at most 4 bytes.
size_t utf8CharacterLength(const uint8_t* bytes, size_t size);

// The simple uppercase of `cp` as a Windows file system compares names: a
// BMP code point through the upcase table, any other unchanged.
char32_t windowsUpper(char32_t cp);

// Two names (UTF-8, as saved) are one file in a folder of `rules` exactly
// when their keys are equal. Under kPosix the key is the bytes; under
// kWindows each character of the name as windowsUpper gives it (a byte
// that opens no UTF-8 character kept as it is). Cost: linear in the name,
// a binary search of the table a character.
std::string nameKey(const std::string& name, NameRules rules);

// The n-th (2, 3, ...) name for a second file or folder of the same name in
// one folder: "NAME (n).EXT", the number before the last dot; after the
// whole name when it has no dot or its only dot is its first character
// (".TXT" becomes ".TXT (2)").
std::string numberedName(const std::string& name, int n);

// The names given in one folder: each new one differs, by nameKey, from
// every one given before. Not shared between threads.
class FolderNames {
 public:
  explicit FolderNames(NameRules rules) : rules_(rules) {}

  // `name` when no name of its key was given yet, else the first of
  // numberedName(name, 2), (name, 3), ... not given; the name returned
  // counts as given from then on.
  std::string give(const std::string& name);

 private:
  NameRules rules_;
  std::set<std::string> keys_;
};

}  // namespace d88volume

#endif  // D88VOLUME_NAMEKEY_H_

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

// The names given in one folder, by one rule: a file keeps its own name
// (the name formed from its bytes) unless an earlier file was given a name
// of its key; only such a clashing file is numbered, and with a number that
// no file of the folder has as its own name. So A.TXT, A.TXT, A (2).TXT
// are given A.TXT, A (3).TXT, A (2).TXT: the third keeps the name its
// disk gives it. Not shared between threads.
//
// Design note: the own names are reserved, all of them, before any is
// given (a first pass over the folder's files: a directory lists at most
// 160), and a numbered name skips every reserved key as well as every key
// given. A file's own name is given it whenever its key was not given
// before, reserved or not; so each given name differs, by nameKey, from
// every other given, and a file numbered never takes the own name of a
// file that comes after it.
class FolderNames {
 public:
  explicit FolderNames(NameRules rules) : rules_(rules) {}

  // Marks `name` as the own name of a file of the folder, to be given
  // later: no numbered name given from then on has its key. Costs a set
  // insertion.
  void reserve(const std::string& name);

  // `name` when no name of its key was given yet, else the first of
  // numberedName(name, 2), (name, 3), ... whose key was neither given nor
  // reserved; the name returned counts as given from then on. Cost: a set
  // look-up per number tried, at most as many as names given and reserved
  // plus one.
  std::string give(const std::string& name);

 private:
  NameRules rules_;
  std::set<std::string> keys_;      // of the names given
  std::set<std::string> reserved_;  // of the own names reserved
};

}  // namespace d88volume

#endif  // D88VOLUME_NAMEKEY_H_

// The names d88 writes files and folders under: a listed name's Shift_JIS
// bytes decoded as Windows code page 932 decodes them (the NEC and IBM
// extensions included), with every byte the platform cannot take in a name
// written as %XX, so that distinct names stay distinct and each can be
// turned back into its bytes.
#ifndef D88_NAMES_H_
#define D88_NAMES_H_

#include <string>

#include "WriteRule.h"

namespace d88cmd {

// The name, in UTF-8, that the bytes `bytes` of directory slot `slot` are
// written under by the platform's `rules`. As %XX (hexadecimal, upper
// case): '%' itself, a byte that does not decode, a control character,
// '/', and under kWindows \ : * ? " < > |, the first letter of a device
// name and trailing dots and spaces. A name that is empty or only dots
// becomes SLOT-NNN (the slot, 0-based, three digits). With `raw` the bytes
// are kept as they are (only '/' and the SLOT-NNN rule apply).
std::string recoveredName(const std::string& bytes, int slot, d88volume::NameRules rules,
                          bool raw = false);

// The name decoded for a terminal: as recoveredName, but a byte that does
// not decode is U+FFFD and a control character '?'; nothing else changes.
std::string shownName(const std::string& bytes);

// The n-th (2, 3, ...) name for a second file of the same name in one
// folder: "NAME (n).EXT", the number before the last dot.
std::string numberedName(const std::string& name, int n);

}  // namespace d88cmd

#endif  // D88_NAMES_H_

// The names files and folders are written under: a listed name's Shift_JIS
// bytes decoded as Windows code page 932 decodes them (the NEC and IBM
// extensions included), an image's file name as the UTF-8 it is, with every
// byte the platform cannot take in a name written as %XX, so that distinct
// names stay distinct, each can be turned back into its bytes, and none is
// a path: no name holds a '/' (nor, under kWindows, a '\'), and none is
// empty, "." or "..".
#ifndef D88VOLUME_SAVEDNAMES_H_
#define D88VOLUME_SAVEDNAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "d88volume/NameKey.h"  // numberedName, for the callers that number names
#include "d88volume/WriteRule.h"

namespace d88volume {

// The name, in UTF-8, that the bytes `bytes` of directory slot `slot` are
// written under by the platform's `rules`. As %XX (hexadecimal, upper
// case): '%' itself, a byte that does not decode, a control character,
// '/', and under kWindows \ : * ? " < > |, the first letter of a device
// name and trailing dots and spaces. A name that is empty or only dots
// becomes SLOT-NNN (the slot, 0-based, three digits). With `raw` the bytes
// are kept as they are (only '/', under kWindows '\' and ':' too, and the
// SLOT-NNN rule apply).
std::string recoveredName(const std::string& bytes, int slot, NameRules rules, bool raw = false);

// Reserves in `folder` (FolderNames::reserve) the name, as recoveredName
// gives it, of every file the kDirectoryBytes of `directory` list: the
// first pass of numbering one disk's files, before any is given its name.
// Costs a name formed and a set insertion per listed file.
void reserveListedNames(const uint8_t* directory, NameRules rules, bool raw, FolderNames* folder);

// The longest image folder name, in bytes: within every system's limit of
// 255 bytes or UTF-16 units a name, with room for " (N)".
constexpr size_t kMaxFolderNameBytes = 240;

// The name of the folder an image's files go into, from the image's file
// name `fileName` (without its folders): the name without its last
// extension (from its last '.', even a first one), as UTF-8, every byte
// as recoveredName treats it but that a byte that is not part of a UTF-8
// character is %XX. An empty stem (".d88") is "image"; a stem of only dots
// ("." of "..d88", ".." of "...d88") has each dot as %2E, so that it names
// a folder of its own. A name longer than kMaxFolderNameBytes is cut
// before the first character or %XX that does not fit.
std::string imageFolderName(const std::string& fileName, NameRules rules);

// True when `name` stays in the folder it is made in under `rules`: not
// empty, "." or "..", and without a '/' (under kWindows a '\' or ':',
// a drive or a file's stream, either). Every name made above is so; the
// host side that writes them refuses any other.
bool isOneName(const std::string& name, NameRules rules);

// The name decoded for a terminal: as recoveredName, but a byte that does
// not decode is U+FFFD and a control character '?'; nothing else changes.
std::string shownName(const std::string& bytes);

// A name Windows takes for a device, whatever follows it: its part before
// the first '.', trailing spaces dropped, is CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, or COM or LPT with a digit 1..9 or a superscript one, two or
// three, compared as nameKey compares under kWindows. `name` is UTF-8.
bool isDeviceName(const std::string& name);

}  // namespace d88volume

#endif  // D88VOLUME_SAVEDNAMES_H_

// The directory listing: one line per file on standard output, and the
// file's extraction.
#ifndef D88EXTRACT_LISTING_H_
#define D88EXTRACT_LISTING_H_

#include <cstdint>

#include "Volume.h"

namespace d88extract {

// Forms the host name of a directory slot into out (kOutputNameSize bytes):
// the name field up to its first space, a '.' when the separator is not a
// space, the extension up to its first space, then a NUL.
void formName(const uint8_t* slot, char* out);

// One file of a directory, as the listing reads its slot.
struct ListedFile {
  int slot;              // its place among the directory's slots, 0-based
  const uint8_t* bytes;  // the slot's kSlotSize bytes
  const char* name;      // the formed name; valid until the next file
  int first, last;       // its first and last logical sectors
  int track, sector;     // where its first logical sector lies
  int size;              // the listed size in bytes; zero or negative when last < first
};

// Calls visit(context, file) for each file listed in the first `got` bytes
// of `directory` (whole slots only), in slot order: empty slots are passed
// over, and a slot that begins with '@' ends the directory. The one reading
// of slots that the listing and any account of a volume share.
void forEachListedFile(const uint8_t* directory, int got,
                       void (*visit)(void* context, const ListedFile& file), void* context);

// Lists the first `got` bytes of `directory` (whole slots only) and
// extracts each listed file, calling afterFile() after each. Stops at a
// slot that begins with '@'. For a file that cannot be written, flushes
// standard output and writes the message to standard error. Returns false
// if any file could not be written.
bool listDirectory(const uint8_t* directory, int got, void (*afterFile)());

}  // namespace d88extract

#endif  // D88EXTRACT_LISTING_H_

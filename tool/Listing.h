// The directory listing: one line per file on standard output, and the
// file's extraction.
#ifndef D88EXTRACT_LISTING_H_
#define D88EXTRACT_LISTING_H_

#include <cstdint>

namespace d88extract {

// Forms the host name of a directory slot into out (kOutputNameSize bytes):
// the name field up to its first space, a '.' when the separator is not a
// space, the extension up to its first space, then a NUL.
void formName(const uint8_t* slot, char* out);

// Lists the first `got` bytes of `directory` (whole slots only) and
// extracts each listed file, calling afterFile() after each. Stops at a
// slot that begins with '@'. For a file that cannot be written, flushes
// standard output and writes the message to standard error. Returns false
// if any file could not be written.
bool listDirectory(const uint8_t* directory, int got, void (*afterFile)());

}  // namespace d88extract

#endif  // D88EXTRACT_LISTING_H_

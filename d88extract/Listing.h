// The directory listing: one line per file on standard output, and the
// file's extraction.
#ifndef D88EXTRACT_LISTING_H_
#define D88EXTRACT_LISTING_H_

#include <cstdint>

namespace d88extract {

// Lists the kDirectoryBytes of `directory` (as readDirectory left them)
// and extracts each listed file, calling afterFile() after each. Stops at a
// slot that begins with '@'. For a file that cannot be written, flushes
// standard output and writes the message to standard error. Returns false
// if any file could not be written.
bool listDirectory(const uint8_t* directory, void (*afterFile)());

}  // namespace d88extract

#endif  // D88EXTRACT_LISTING_H_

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

// Forgets that the read-error message was written: for the start of a run.
void startReadErrorReports();

// When gImage has met a host read error: the first time in the run,
// flushes standard output and writes the read-error message to standard
// error. Returns false when gImage has met one.
bool reportReadError();

// Lists the first `got` bytes of gDirectory (whole slots only) and extracts
// each listed file. Stops at a slot that begins with '@'. For a file that
// cannot be written, flushes standard output and writes the message to
// standard error; for a read error met by an extraction, reportReadError.
// Returns false if any file could not be written or read.
bool listDirectory(int got);

}  // namespace d88extract

#endif  // D88EXTRACT_LISTING_H_

// d88 find: the files a catalogue's database holds, asked by name, digest,
// health, or as those found at more than one path.
#ifndef D88_FIND_H_
#define D88_FIND_H_

#include <string>

#include "CatalogDb.h"

namespace d88cmd {

struct FindOptions {
  std::string db;     // the database d88 catalog --db wrote
  FindQuery query;    // every condition given must hold; none: every file
  bool json = false;  // JSON Lines, one record per file, in place of lines
};

// Prints each file the query finds, in the order findInCatalog gives:
// "PATH<TAB>DISK/NAME<TAB>HEALTH<TAB>SHA-256" (disks from 1, "-" for a
// file without a digest), or with options.json a JSON Lines record each
// (the catalogue's file record: path, pathBytes when the path is not
// UTF-8, disk from 0, names, health, digests). On a terminal paths and
// names are shown with shownText; elsewhere as their bytes. Returns 0
// (found or not), 1 when the database cannot be read, the health word is
// none of the health words or "damaged", or the digest is not 64
// hexadecimal digits. Never writes the database.
int findFiles(const FindOptions& options);

}  // namespace d88cmd

#endif  // D88_FIND_H_

// d88 catalog: what a collection of images holds, as JSON Lines and, when
// asked, in a SQLite database.
#ifndef D88_CATALOG_H_
#define D88_CATALOG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "CatalogBudget.h"
#include "CatalogDb.h"

namespace d88cmd {

struct CatalogOptions {
  int jobs = 0;        // threads; 0: the machine's cores
  std::string db;      // the SQLite database to write, or ""
  bool prune = false;  // drop the database's rows of paths under `paths` that are gone
  bool force = false;  // catalogue a file that is not a D88 image too
  // The bytes of images held in memory at once, across the threads; an
  // image that does not fit in what is left is streamed instead (read
  // twice, the same records).
  int64_t heldBytes = kHeldImageBudget;
};

// Catalogues the images named by `paths` (an image, or a folder searched
// with walkImages for images), in the order found, on `jobs` threads each
// with its own reader. Writes to standard output a JSON Lines record per
// image (with the reasons of its status), per listed file, per folder that
// cannot be listed, and last an "end" record saying whether the catalogue
// is complete. Returns 0, 2 when something catalogued is damaged, 1 when
// an entry or image could not be read or the database not written (the
// others are still catalogued). In a folder only regular files are read:
// any other entry named as an image is a record with the walk's error. A
// read error is the image's error, and the files recovered around it are
// recorded. Never reads an image past the size it reports. A file that is
// not a D88 image is a record with the error "not a D88 image" (and its
// digest), unless options.force.
// On SIGINT or SIGTERM (unless the caller ignores it) it stops taking
// images, ends the output on a whole record and an "end" record with
// "complete": false, commits the database up to the last image written,
// and then dies of that signal as it would have.
// Costs one read of each image held in memory (two of one streamed);
// memory for a fixed window of images in flight, whatever the size of the
// collection, and images held up to options.heldBytes across the threads.
int catalogPaths(const std::vector<std::string>& paths, const CatalogOptions& options);

// The JSON Lines record (with its newline) of file `file` of the image at
// `path` whose digest is `imageSha256` ("" when unknown): the catalogue's
// "file" record, which d88 find --json gives too. Costs one short string.
std::string fileRecordLine(const std::string& path, const std::string& imageSha256,
                           const CatalogFile& file);

}  // namespace d88cmd

#endif  // D88_CATALOG_H_

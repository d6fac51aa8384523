// d88 catalog: what a collection of images holds, as JSON Lines and, when
// asked, in a SQLite database.
#ifndef D88_CATALOG_H_
#define D88_CATALOG_H_

#include <string>
#include <vector>

namespace d88cmd {

struct CatalogOptions {
  int jobs = 0;        // threads; 0: the machine's cores
  std::string db;      // the SQLite database to write, or ""
  bool force = false;  // catalogue a file that is not a D88 image too
};

// Catalogues the images named by `paths` (an image, or a folder searched
// for files whose name ends in .d88, in any case), in the order found, on
// `jobs` threads each with its own reader. Writes a JSON Lines record per
// image and per listed file to standard output. Returns 0, 2 when
// something catalogued is damaged, 1 when an image could not be read or
// the database not written (the others are still catalogued). In a folder
// only regular files are read: any other entry so named but a folder (a
// device, FIFO or socket, or a link to one) is an image record with the
// error "not a regular file". Never reads an image past the size it
// reports: one that reports none, or gives more, is a record with an error.
// A file that is not a D88 image is a record with the error "not a D88
// image" (and its digest), unless options.force.
// Costs one read of each image (two of a large one), and on each thread
// memory for the image it reads.
int catalogPaths(const std::vector<std::string>& paths, const CatalogOptions& options);

}  // namespace d88cmd

#endif  // D88_CATALOG_H_

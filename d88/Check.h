// d88 check: whether the folders d88 x made still hold what it wrote.
#ifndef D88_CHECK_H_
#define D88_CHECK_H_

#include <string>
#include <vector>

namespace d88cmd {

struct CheckOptions {
  bool json = false;   // one JSON document on standard output instead of lines
  bool quiet = false;  // no line per file; a folder's lines only when it is not verified
};

// d88 check: each of `dirs` is an image's folder (one holding the manifest
// d88 x leaves, d88volume::kManifestName) or a folder searched, all the way
// down, for such folders. Each is compared with its manifest: every file
// the manifest names is verified, missing, short or differs, and every
// file in the folder that no manifest names is extra (the manifest and
// d88's own temporary files aside). Where the image is still at the
// manifest's path with the same size and SHA-256, a file's bytes are
// compared with what the volume library reads from the image now;
// otherwise with the manifest's size and digest, and the lines say so.
// Prints a line per file, the counts and the reasons of each folder, and
// the totals (with options.json, one document). Returns 0 when every file
// of every folder is verified, nothing is extra and no image was damaged;
// 2 otherwise, with the reasons printed; 1 for an error: a folder that is
// not there or cannot be read, a folder with no manifest in it, a manifest
// that cannot be read or is of a later version. Reads each image and each
// file once at most and writes nothing; its memory is that of one image
// folder's manifest, whatever the number of folders.
int checkFolders(const std::vector<std::string>& dirs, const CheckOptions& options);

}  // namespace d88cmd

#endif  // D88_CHECK_H_

// The catalogue's SQLite database: written by d88 catalog --db, read by
// d88 find (CatalogDbSqlite.cpp, CatalogDbFind.cpp; not built on Windows,
// CatalogDbNone.cpp).
//
// An image is a row per path: two paths holding the same bytes are two
// rows with one SHA-256, and a file's row belongs to the row of the path
// it was found at. A path is kept as its bytes (path) and as their
// hexadecimal (path_bytes), the key, so that paths that are not UTF-8 and
// differ only where they are not stay apart.
#ifndef D88_CATALOGDB_H_
#define D88_CATALOGDB_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace d88cmd {

// Appends `bytes` in lower-case hexadecimal to *out: how the catalogue
// gives bytes that need not be text (a name's, a path's).
inline void appendHex(std::string* out, const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  out->reserve(out->size() + bytes.size() * 2);
  for (const char c : bytes) {
    *out += digits[static_cast<unsigned char>(c) >> 4];
    *out += digits[static_cast<unsigned char>(c) & 0xF];
  }
}

// `bytes` in lower-case hexadecimal, as appendHex writes them.
inline std::string hexOf(const std::string& bytes) {
  std::string out;
  appendHex(&out, bytes);
  return out;
}

// The bytes `hex` (as hexOf gives them, either case) stands for; false for
// text that is not pairs of hexadecimal digits.
inline bool bytesOfHex(const std::string& hex, std::string* bytes) {
  const auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    *bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

struct CatalogFile {
  int disk = 0;
  std::string diskName;
  int slot = 0;
  std::string name, nameBytes;
  int size = 0;
  std::string health;
  int missingSectors = 0, suspectSectors = 0;
  std::string sha256;  // of the bytes recovered; "" when not written
  bool written = false;
};

struct CatalogImage {
  std::string path;  // the path's bytes, as the walk gave them
  long long size = -1;
  std::string sha256;  // "" when the image could not be read whole
  int disks = 0;
  int status = 0;       // the exit status the image gives
  std::string reasons;  // JSON array of the status' reasons, "" when none was made
  std::string notes;    // JSON
  std::string error;    // "" when read
  std::vector<std::pair<int, std::string>> diskNames;  // index, decoded name
  std::vector<CatalogFile> files;
};

// The database's layout, in its user_version: 0 for one made before paths
// were kept apart (images keyed by SHA-256), which opening for writing
// brings up to this one.
constexpr int kCatalogSchema = 2;

class CatalogDb {
 public:
  virtual ~CatalogDb() = default;
  // Replaces the rows of the image's path (its disks and files with them),
  // leaving every other path's, the images written in the order put.
  // Returns false with *error set when it cannot, or when the writing of
  // an image put before failed (that failure is given once: by the next
  // put, or else by finish); nothing put after a failure is written.
  // Costs a copy of the image and a few statements per file, run on a
  // thread of the database's own (waits only while a fixed number of
  // images wait to be written); prepares none.
  virtual bool put(const CatalogImage& image, std::string* error) = 0;
  // Removes the rows of every path that is `root` or below it (by its
  // bytes, a trailing '/' aside) and no longer exists (lstat: no such file,
  // or a folder on the way is not one); a path that exists but cannot be
  // reached now is kept, and every image put before is seen. Returns the
  // number of paths removed, or -1 with *error set. Costs a pass over the
  // rows under the root and an lstat each.
  virtual long long prune(const std::string& root, std::string* error) = 0;
  // Writes and commits what was put, then (in a database this run
  // created) makes its indexes. Returns false with *error set when it
  // cannot, or when a failure no put gave came first; the rows written
  // before that failure are committed all the same, and indexes it could
  // not make are made by the next open for writing.
  virtual bool finish(std::string* error) = 0;
};

// Opens (creating) the database at `path` for writing, in one transaction
// committed every kImagesPerCommit images and by finish (a run stopped
// without finish keeps what the last commit held). An older database is
// brought up to kCatalogSchema in place, each path then keeping its latest
// row; one of a later layout is refused. A database it creates has its
// secondary indexes made by finish; one left without them (its run
// killed, or its finish failed) has them made here. Null with *error when it cannot, or where
// SQLite is not built in.
constexpr int kImagesPerCommit = 1000;
std::unique_ptr<CatalogDb> openCatalogDb(const std::string& path, std::string* error);

// What d88 find asks: every condition given must hold.
struct FindQuery {
  std::string nameGlob;  // the decoded name, or DISK/NAME (disk from 1), matches
  std::string sha256;    // the file's digest is this (lower-case hexadecimal)
  std::string health;    // the health word, or "damaged": any that is damage
  bool same = false;     // the file's digest is found in more than one path
};

// A file the query found.
struct FoundFile {
  std::string path;  // the image's path, its bytes
  std::string imageSha256;
  CatalogFile file;
};

// Calls `found` with each file of the database at `path` that `query`
// matches, in order of the image's path bytes, disk and slot (with
// query.same, by the file's digest first). Opens the database read-only
// and never changes it; one of the first layout is read as it is (each of
// its rows, which may give a path twice), one of a later layout refused. Returns false
// with *error when the database cannot be opened or read. Costs one query;
// memory is one row's.
bool findInCatalog(const std::string& path, const FindQuery& query,
                   const std::function<void(const FoundFile&)>& found, std::string* error);

}  // namespace d88cmd

#endif  // D88_CATALOGDB_H_

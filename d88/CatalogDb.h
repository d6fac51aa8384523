// The catalogue's SQLite database (CatalogDbSqlite.cpp; not built on
// Windows, CatalogDbNone.cpp).
#ifndef D88_CATALOGDB_H_
#define D88_CATALOGDB_H_

#include <memory>
#include <string>
#include <vector>

namespace d88cmd {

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
  std::string path;
  long long size = -1;
  std::string sha256;  // "" when the image could not be read
  int disks = 0;
  std::string notes;                                   // JSON
  std::string error;                                   // "" when read
  std::vector<std::pair<int, std::string>> diskNames;  // index, decoded name
  std::vector<CatalogFile> files;
};

class CatalogDb {
 public:
  virtual ~CatalogDb() = default;
  // Replaces the rows of the image (by its SHA-256, or by its path when it
  // could not be read). Returns false with *error set when it cannot.
  virtual bool put(const CatalogImage& image, std::string* error) = 0;
  virtual bool finish(std::string* error) = 0;
};

// Opens (creating) the database at `path`; null with *error when it
// cannot, or where SQLite is not built in.
std::unique_ptr<CatalogDb> openCatalogDb(const std::string& path, std::string* error);

}  // namespace d88cmd

#endif  // D88_CATALOGDB_H_

// The catalogue's database, written. Design note: the statements a put
// runs are prepared once, when the database is opened, and reset after
// each run: preparing them per row cost more than the rows' own writing.
// Everything is written in one transaction, committed every
// kImagesPerCommit images so that a run killed outright keeps most of what
// it catalogued, and at the end. A database of the first layout (images
// keyed by SHA-256, so that two paths of one image shared a row) is
// brought up to this one in a transaction of its own when opened: each
// path keeps its latest row, and files and disks left without an image go.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "CatalogDb.h"
#include "CatalogDbSqlite.h"

namespace d88cmd {

namespace {

template <typename F>
bool bind(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  return *f != nullptr;
}

}  // namespace

const Sqlite* sqlite() {
  static const Sqlite* const api = []() -> const Sqlite* {
    static Sqlite s;
    void* l = dlopen(D88_LIBSQLITE, RTLD_NOW | RTLD_LOCAL);
    const bool ok =
        l != nullptr && bind(l, "sqlite3_open_v2", &s.open) &&
        bind(l, "sqlite3_close_v2", &s.close) && bind(l, "sqlite3_exec", &s.exec) &&
        bind(l, "sqlite3_errmsg", &s.errmsg) && bind(l, "sqlite3_prepare_v2", &s.prepare) &&
        bind(l, "sqlite3_finalize", &s.finalize) && bind(l, "sqlite3_reset", &s.reset) &&
        bind(l, "sqlite3_bind_text", &s.bindText) && bind(l, "sqlite3_bind_null", &s.bindNull) &&
        bind(l, "sqlite3_bind_int64", &s.bindInt64) && bind(l, "sqlite3_step", &s.step) &&
        bind(l, "sqlite3_last_insert_rowid", &s.lastRowid) &&
        bind(l, "sqlite3_column_text", &s.columnText) &&
        bind(l, "sqlite3_column_bytes", &s.columnBytes) &&
        bind(l, "sqlite3_column_int64", &s.columnInt64);
    return ok ? &s : nullptr;
  }();
  return api;
}

int schemaOf(sqlite3* db, std::string* error) {
  Statement version(db, "PRAGMA user_version");
  if (version.next() != SQLITE_ROW) {
    *error = sqlite()->errmsg(db);
    return -1;
  }
  const int v = static_cast<int>(version.columnInteger(0));
  version.next();
  return v;
}

namespace {

// The images table of this layout, under a name given: the migration
// builds it beside the old one.
std::string imagesTable(const char* name) {
  return std::string("CREATE TABLE ") + name + R"( (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL,
  path_bytes TEXT NOT NULL UNIQUE,
  sha256 TEXT,
  size INTEGER,
  disks INTEGER,
  status INTEGER,
  reasons TEXT,
  notes TEXT,
  error TEXT
);
)";
}

// One table a kind; a file's image, disk and slot name it. Indexed for
// the questions a catalogue answers: which paths hold this image
// (images.sha256), which images hold this file and which files are the
// same across images (files.sha256), which files are damaged
// (files.health), and by name.
constexpr char kTables[] = R"(
CREATE TABLE IF NOT EXISTS disks (
  image INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE,
  disk INTEGER NOT NULL,
  name TEXT,
  PRIMARY KEY (image, disk)
);
CREATE TABLE IF NOT EXISTS files (
  image INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE,
  disk INTEGER NOT NULL,
  slot INTEGER NOT NULL,
  name TEXT,
  name_bytes TEXT,
  size INTEGER,
  health TEXT,
  missing_sectors INTEGER,
  suspect_sectors INTEGER,
  sha256 TEXT,
  written INTEGER,
  PRIMARY KEY (image, disk, slot)
);
CREATE INDEX IF NOT EXISTS images_by_sha256 ON images(sha256);
CREATE INDEX IF NOT EXISTS files_by_sha256 ON files(sha256);
CREATE INDEX IF NOT EXISTS files_by_name ON files(name);
CREATE INDEX IF NOT EXISTS files_by_health ON files(health);
PRAGMA user_version = 2;
)";

// The first layout's images to this one's. Foreign keys are off (they are
// turned on after), so that dropping the old table takes no file with it.
constexpr char kMigration[] = R"(
INSERT INTO images_new (id, path, path_bytes, sha256, size, disks, notes, error)
  SELECT id, path, lower(hex(path)), sha256, size, disks, notes, error FROM images
  WHERE id IN (SELECT MAX(id) FROM images GROUP BY path);
DELETE FROM files WHERE image NOT IN (SELECT id FROM images_new);
DELETE FROM disks WHERE image NOT IN (SELECT id FROM images_new);
DROP TABLE images;
ALTER TABLE images_new RENAME TO images;
)";

bool exec(sqlite3* db, const std::string& sql, std::string* error) {
  if (sqlite()->exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  *error = sqlite()->errmsg(db);
  return false;
}

bool hasImagesTable(sqlite3* db) {
  Statement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'images'");
  return table.next() == SQLITE_ROW && (table.next(), true);
}

// Brings the database to kCatalogSchema: creates it, migrates the first
// layout, or refuses a later one.
bool bringUpToDate(sqlite3* db, std::string* error) {
  const int version = schemaOf(db, error);
  if (version < 0) return false;
  if (version > kCatalogSchema) {
    *error = "its layout (" + std::to_string(version) + ") is of a later d88; this one writes " +
             std::to_string(kCatalogSchema);
    return false;
  }
  if (version == kCatalogSchema) return true;
  const bool old = hasImagesTable(db);
  const std::string steps = "BEGIN;" +
                            (old ? imagesTable("images_new") + kMigration : imagesTable("images")) +
                            kTables + "COMMIT;";
  if (exec(db, steps, error)) return true;
  exec(db, "ROLLBACK", error);
  return false;
}

// A path as the database keeps it: absolute, without "." or ".." names or
// doubled separators, so that one file named from two folders, or as
// "./a.d88" and "a.d88", is one path, and a prune from any folder judges
// the paths it holds; the path as given when it cannot be made so.
std::string keptPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// Design note: the path's bytes (path_bytes, hexadecimal) are the key; a
// put deletes that path's row (its disks and files with it, by cascade)
// and inserts the image afresh. Paths are kept as keptPath makes them.
class SqliteDb final : public CatalogDb {
 public:
  explicit SqliteDb(sqlite3* db)
      : db_(db),
        forget_(db, "DELETE FROM images WHERE path_bytes = ?1"),
        image_(db,
               "INSERT INTO images (path, path_bytes, sha256, size, disks, status, reasons, "
               "notes, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
        disk_(db, "INSERT INTO disks (image, disk, name) VALUES (?1, ?2, ?3)"),
        file_(db,
              "INSERT INTO files (image, disk, slot, name, name_bytes, size, health, "
              "missing_sectors, suspect_sectors, sha256, written) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
        under_(db,
               "SELECT id, path_bytes FROM images WHERE path_bytes = ?1 OR "
               "substr(path_bytes, 1, length(?2)) = ?2"),
        remove_(db, "DELETE FROM images WHERE id = ?1") {}
  ~SqliteDb() override {
    // A run that ends without finish keeps what the last commit held.
    // The statements are finalized after this, and the database closes
    // with the last of them.
    exec(db_, "ROLLBACK", &ignored_);
    sqlite()->close(db_);
  }

  bool prepared() const {
    return forget_.prepared() && image_.prepared() && disk_.prepared() && file_.prepared() &&
           under_.prepared() && remove_.prepared();
  }

  bool put(const CatalogImage& image, std::string* error) override {
    const std::string path = keptPath(image.path);
    forget_.text(1, hexOf(path));
    if (!forget_.run() || !putImage(image, path)) return failed(error);
    const sqlite3_int64 id = sqlite()->lastRowid(db_);
    for (const auto& [index, name] : image.diskNames) {
      disk_.integer(1, id);
      disk_.integer(2, index);
      disk_.text(3, name);
      if (!disk_.run()) return failed(error);
    }
    for (const CatalogFile& f : image.files) {
      if (!putFile(id, f)) return failed(error);
    }
    if (++sinceCommit_ < kImagesPerCommit) return true;
    sinceCommit_ = 0;
    return exec(db_, "COMMIT; BEGIN", error);
  }

  long long prune(const std::string& root, std::string* error) override {
    std::string base = keptPath(root);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    under_.text(1, hexOf(base));
    under_.text(2, hexOf(base == "/" ? base : base + "/"));
    std::vector<long long> gone;
    int rc;
    while ((rc = under_.next()) == SQLITE_ROW) {
      std::string path;
      struct stat st;
      if (bytesOfHex(under_.column(1), &path) && ::lstat(path.c_str(), &st) != 0 &&
          (errno == ENOENT || errno == ENOTDIR)) {
        gone.push_back(under_.columnInteger(0));
      }
    }
    if (rc != SQLITE_DONE) return failedCount(error);
    for (const long long id : gone) {
      remove_.integer(1, id);
      if (!remove_.run()) return failedCount(error);
    }
    return static_cast<long long>(gone.size());
  }

  bool finish(std::string* error) override { return exec(db_, "COMMIT; BEGIN", error); }

 private:
  bool putImage(const CatalogImage& image, const std::string& path) {
    image_.text(1, path);
    image_.text(2, hexOf(path));
    image_.textOrNull(3, image.sha256);
    image_.integer(4, image.size);
    image_.integer(5, image.disks);
    image_.integer(6, image.status);
    image_.textOrNull(7, image.reasons);
    image_.textOrNull(8, image.notes);
    image_.textOrNull(9, image.error);
    return image_.run();
  }

  bool putFile(sqlite3_int64 id, const CatalogFile& f) {
    file_.integer(1, id);
    file_.integer(2, f.disk);
    file_.integer(3, f.slot);
    file_.text(4, f.name);
    file_.text(5, f.nameBytes);
    file_.integer(6, f.size);
    file_.text(7, f.health);
    file_.integer(8, f.missingSectors);
    file_.integer(9, f.suspectSectors);
    file_.textOrNull(10, f.sha256);
    file_.integer(11, f.written ? 1 : 0);
    return file_.run();
  }

  bool failed(std::string* error) {
    *error = sqlite()->errmsg(db_);
    return false;
  }

  long long failedCount(std::string* error) {
    failed(error);
    return -1;
  }

  sqlite3* db_;
  Statement forget_, image_, disk_, file_, under_, remove_;
  int sinceCommit_ = 0;
  std::string ignored_;
};

// Closes the database when a SqliteDb does not take it over.
struct Closer {
  sqlite3* db;
  ~Closer() {
    if (db != nullptr) sqlite()->close(db);
  }
};

}  // namespace

std::unique_ptr<CatalogDb> openCatalogDb(const std::string& path, std::string* error) {
  if (sqlite() == nullptr) {
    *error = std::string("cannot load ") + D88_LIBSQLITE;
    return nullptr;
  }
  Closer db{nullptr};
  // One thread at a time uses the connection (the catalogue's writer, then
  // the thread that finishes it): SQLite's own locking of each call is
  // left out.
  if (sqlite()->open(path.c_str(), &db.db,
                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                     nullptr) != SQLITE_OK) {
    *error = db.db != nullptr ? sqlite()->errmsg(db.db) : "out of memory";
    return nullptr;
  }
  if (!bringUpToDate(db.db, error) || !exec(db.db, "PRAGMA foreign_keys = ON; BEGIN", error)) {
    return nullptr;
  }
  auto written = std::make_unique<SqliteDb>(db.db);
  db.db = nullptr;  // closed by SqliteDb from here
  if (!written->prepared()) {
    *error = "cannot prepare its statements";
    return nullptr;
  }
  return written;
}

}  // namespace d88cmd

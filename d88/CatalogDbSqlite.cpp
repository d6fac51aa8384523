// SQLite is loaded when a database is opened rather than when d88 starts,
// as libcrypto is (Sha256Crypto.cpp): only catalog --db uses it.
#include <dlfcn.h>
#include <sqlite3.h>

#include "CatalogDb.h"

namespace d88cmd {
namespace {

// Each pointer takes its type from the declaration in sqlite3.h. decltype does not evaluate its
// operand, so the header is needed to build but the program needs no SQLite library to link or
// start.
struct Sqlite {
  decltype(&sqlite3_open) open;
  decltype(&sqlite3_close) close;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_prepare_v2) prepare;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_bind_text) bindText;
  decltype(&sqlite3_bind_null) bindNull;
  decltype(&sqlite3_bind_int64) bindInt64;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_last_insert_rowid) lastRowid;
};

// F is deduced from the field passed in, so the cast always gives the pointer the field's own
// type. A symbol that is not found leaves the field null and returns false.
template <typename F>
bool bind(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  return *f != nullptr;
}

// The library's functions, loaded once; null when it cannot be loaded.
const Sqlite* sqlite() {
  // The initializer of a function's static runs once, even with several threads calling, and its
  // outcome is kept: after a failed load, later calls return null without trying again.
  static const Sqlite* const api = []() -> const Sqlite* {
    static Sqlite s;
    // The handle is never closed, because the pointers in s are used until the program ends.
    void* l = dlopen(D88_LIBSQLITE, RTLD_NOW | RTLD_LOCAL);
    // The chain stops at the first failure, and one missing function makes the whole table
    // unavailable, so callers need to check only the table and not its fields.
    const bool ok =
        l != nullptr && bind(l, "sqlite3_open", &s.open) && bind(l, "sqlite3_close", &s.close) &&
        bind(l, "sqlite3_exec", &s.exec) && bind(l, "sqlite3_errmsg", &s.errmsg) &&
        bind(l, "sqlite3_prepare_v2", &s.prepare) && bind(l, "sqlite3_finalize", &s.finalize) &&
        bind(l, "sqlite3_bind_text", &s.bindText) && bind(l, "sqlite3_bind_null", &s.bindNull) &&
        bind(l, "sqlite3_bind_int64", &s.bindInt64) && bind(l, "sqlite3_step", &s.step) &&
        bind(l, "sqlite3_last_insert_rowid", &s.lastRowid);
    return ok ? &s : nullptr;
  }();
  return api;
}

// One table a kind, keyed so that a file's image, disk and slot name it;
// indexed for the three questions a catalogue answers: which images hold
// this file (files.sha256), which files are damaged (files.health), which
// files are the same across images (files.sha256), and by name.
constexpr char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS images (
  id INTEGER PRIMARY KEY,
  sha256 TEXT UNIQUE,
  path TEXT NOT NULL,
  size INTEGER,
  disks INTEGER,
  notes TEXT,
  error TEXT
);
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
CREATE INDEX IF NOT EXISTS files_by_sha256 ON files(sha256);
CREATE INDEX IF NOT EXISTS files_by_name ON files(name);
CREATE INDEX IF NOT EXISTS files_by_health ON files(health);
PRAGMA foreign_keys = ON;
BEGIN;
)";

// Holds one connection inside the transaction that the schema's last statement opened. Each put
// adds to that transaction and finish commits it. Destroying the object without a successful
// finish closes the connection, and SQLite then rolls back the uncommitted rows.
class SqliteDb final : public CatalogDb {
 public:
  // Takes ownership of the connection, which must already have run kSchema: put relies on its
  // tables and on foreign_keys for the cascade.
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  ~SqliteDb() override { sqlite()->close(db_); }

  bool put(const CatalogImage& image, std::string* error) override {
    // The image's earlier rows go first (its disks and files with them).
    Statement forget(db_, image.sha256.empty()
                              ? "DELETE FROM images WHERE sha256 IS NULL AND path = ?1"
                              : "DELETE FROM images WHERE sha256 = ?1");
    // The bound value must match the statement chosen above. An unread image is stored with a NULL
    // sha256, and UNIQUE lets many NULLs stand, so only its path can find its earlier row.
    forget.text(1, image.sha256.empty() ? image.path : image.sha256);
    Statement add(db_,
                  "INSERT INTO images (sha256, path, size, disks, notes, error) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    add.textOrNull(1, image.sha256);
    add.text(2, image.path);
    add.integer(3, image.size);
    add.integer(4, image.disks);
    add.text(5, image.notes);
    add.textOrNull(6, image.error);
    // The delete must run first: an image catalogued before would otherwise break the UNIQUE rule
    // on sha256 when inserted again.
    if (!forget.run() || !add.run()) return failed(error);
    // Read before the inserts below, since each of them changes the connection's last rowid. The
    // disks and files rows refer to their image by this id.
    const sqlite3_int64 id = sqlite()->lastRowid(db_);
    for (const auto& [index, name] : image.diskNames) {
      Statement disk(db_, "INSERT INTO disks (image, disk, name) VALUES (?1, ?2, ?3)");
      disk.integer(1, id);
      disk.integer(2, index);
      disk.text(3, name);
      if (!disk.run()) return failed(error);
    }
    for (const CatalogFile& f : image.files) {
      Statement file(db_,
                     "INSERT INTO files (image, disk, slot, name, name_bytes, size, health, "
                     "missing_sectors, suspect_sectors, sha256, written) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
      file.integer(1, id);
      file.integer(2, f.disk);
      file.integer(3, f.slot);
      file.text(4, f.name);
      file.text(5, f.nameBytes);
      file.integer(6, f.size);
      file.text(7, f.health);
      file.integer(8, f.missingSectors);
      file.integer(9, f.suspectSectors);
      // A file without a hash gets NULL rather than "", so that looking for equal hashes with =
      // does not match such files to each other.
      file.textOrNull(10, f.sha256);
      file.integer(11, f.written ? 1 : 0);
      if (!file.run()) return failed(error);
    }
    return true;
  }

  bool finish(std::string* error) override {
    // When the commit fails, failed() fills *error and its false becomes the result.
    return sqlite()->exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK || failed(error);
  }

 private:
  // A prepared statement, finalized when it goes.
  class Statement {
   public:
    // The length -1 reads sql up to its NUL. If preparing fails, s_ is null: the binds then do
    // nothing useful, run() returns false, and finalizing null is harmless.
    Statement(sqlite3* db, const char* sql) { sqlite()->prepare(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite()->finalize(s_); }
    void text(int i, const std::string& v) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so v need not outlive it.
      sqlite()->bindText(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void textOrNull(int i, const std::string& v) {
      if (v.empty()) {
        sqlite()->bindNull(s_, i);
      } else {
        text(i, v);
      }
    }
    void integer(int i, long long v) { sqlite()->bindInt64(s_, i, v); }
    // The statements here return no rows, so success is SQLITE_DONE at the first step.
    bool run() { return s_ != nullptr && sqlite()->step(s_) == SQLITE_DONE; }

   private:
    sqlite3_stmt* s_ = nullptr;
  };

  // Call it straight after the failing call, as a later call on the connection can replace the
  // message. In a return statement it runs before the local Statements are finalized.
  bool failed(std::string* error) {
    *error = sqlite()->errmsg(db_);
    return false;
  }

  sqlite3* db_;
};

}  // namespace

std::unique_ptr<CatalogDb> openCatalogDb(const std::string& path, std::string* error) {
  if (sqlite() == nullptr) {
    *error = std::string("cannot load ") + D88_LIBSQLITE;
    return nullptr;
  }
  sqlite3* db = nullptr;
  if (sqlite()->open(path.c_str(), &db) != SQLITE_OK ||
      sqlite()->exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = db != nullptr ? sqlite()->errmsg(db) : "out of memory";
    // sqlite3_open usually gives a handle even when it fails, and that handle must be closed,
    // after its message has been copied. Closing null does nothing.
    sqlite()->close(db);
    return nullptr;
  }
  return std::make_unique<SqliteDb>(db);
}

}  // namespace d88cmd

// The catalogue's database, written. Design note: the statements a put
// runs are prepared once, when the database is opened, and reset after
// each run: preparing them per row cost more than the rows' own writing.
// The rows are written on a thread of the database's own, so that the
// catalogue's writer goes on with the next records while SQLite inserts:
// a put makes the path as kept and its key, queues a copy of the image
// and returns; the thread takes the whole queue at once and writes it in
// the order put. The queue holds at most kQueued images (a put waits for
// room), so memory does not grow with the collection; its places are
// reused, and the rows' strings bound where they lie. The connection is
// used by one thread at a time: the database's thread while it writes,
// the caller's only once the queue is written and the thread waits
// (drain), the lock between them ordering the two. A failure met on the
// thread stops the writing of every image after it and is given by the
// next put, or by finish.
// Everything is written in one transaction, committed every
// kImagesPerCommit images so that a run killed outright keeps most of what
// it catalogued, and at the end; a database the open creates has its
// secondary indexes made then, from all the rows (see bringUpToDate). A
// database of the first layout (images keyed by SHA-256, so that two
// paths of one image shared a row) is brought up to this one in a
// transaction of its own when opened: each path keeps its latest row, and
// files and disks left without an image go.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "CatalogDb.h"
#include "CatalogDbSqlite.h"

namespace d88cmd {

namespace {

// F is deduced from the field passed in, so the cast always gives the pointer the field's own
// type. A symbol that is not found leaves the field null and returns false.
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
        l != nullptr && bind(l, "sqlite3_config", &s.config) &&
        bind(l, "sqlite3_open_v2", &s.open) && bind(l, "sqlite3_close_v2", &s.close) &&
        bind(l, "sqlite3_exec", &s.exec) && bind(l, "sqlite3_errmsg", &s.errmsg) &&
        bind(l, "sqlite3_prepare_v2", &s.prepare) && bind(l, "sqlite3_finalize", &s.finalize) &&
        bind(l, "sqlite3_reset", &s.reset) && bind(l, "sqlite3_bind_text", &s.bindText) &&
        bind(l, "sqlite3_bind_null", &s.bindNull) && bind(l, "sqlite3_bind_int64", &s.bindInt64) &&
        bind(l, "sqlite3_step", &s.step) && bind(l, "sqlite3_last_insert_rowid", &s.lastRowid) &&
        bind(l, "sqlite3_column_text", &s.columnText) &&
        bind(l, "sqlite3_column_bytes", &s.columnBytes) &&
        bind(l, "sqlite3_column_int64", &s.columnInt64);
    if (!ok) return nullptr;
    // The library's count of the memory it holds takes a lock and updates
    // its counters at every allocation, about a sixth of the time the
    // catalogue's rows take; d88 never asks for the count. Only possible
    // before the library's first use, which is here: if another part of
    // the process used it first, the call is refused and the counting
    // stays, to the same effect.
    s.config(SQLITE_CONFIG_MEMSTATUS, 0);
    return &s;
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
PRAGMA user_version = 2;
)";
constexpr char kIndexes[] = R"(
CREATE INDEX IF NOT EXISTS images_by_sha256 ON images(sha256);
CREATE INDEX IF NOT EXISTS files_by_sha256 ON files(sha256);
CREATE INDEX IF NOT EXISTS files_by_name ON files(name);
CREATE INDEX IF NOT EXISTS files_by_health ON files(health);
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

// Runs `sql` in a transaction of its own, undone whole when a step fails
// (*error then the step's).
bool execInTransaction(sqlite3* db, const std::string& sql, std::string* error) {
  if (exec(db, "BEGIN;" + sql + "COMMIT;", error)) return true;
  std::string ignored;
  exec(db, "ROLLBACK", &ignored);
  return false;
}

bool hasImagesTable(sqlite3* db) {
  Statement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'images'");
  return table.next() == SQLITE_ROW && (table.next(), true);
}

// Brings the database to kCatalogSchema: creates it, migrates the first
// layout, or refuses a later one. A database it creates is left without
// the indexes of kIndexes (*indexesLater): made from all the rows at the
// end of the run, a sort each, they cost a fraction of keeping them row
// by row. Their schema rows come after the tables' either way, as .dump
// gives them. One that has them not (a run that made it ended without
// finish) has them made here.
bool bringUpToDate(sqlite3* db, bool* indexesLater, std::string* error) {
  const int version = schemaOf(db, error);
  if (version < 0) return false;
  if (version > kCatalogSchema) {
    *error = "its layout (" + std::to_string(version) + ") is of a later d88; this one writes " +
             std::to_string(kCatalogSchema);
    return false;
  }
  *indexesLater = false;
  if (version == kCatalogSchema) return execInTransaction(db, kIndexes, error);
  const bool old = hasImagesTable(db);
  *indexesLater = !old;
  return execInTransaction(db,
                           old ? imagesTable("images_new") + kMigration + kTables + kIndexes
                               : imagesTable("images") + kTables,
                           error);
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

// An image as its rows are written: the path as kept and its key made
// by the caller, so that the database's thread only runs statements.
struct Pending {
  CatalogImage image;
  std::string path, key;
};

// The most images queued for the database's thread: enough that the
// caller seldom waits on a commit, few enough to be a small, fixed memory.
constexpr size_t kQueued = 256;

// Design note: the path's bytes (path_bytes, hexadecimal) are the key; a
// put deletes that path's row (its disks and files with it, by cascade)
// and inserts the image afresh. Paths are kept as keptPath makes them.
class SqliteDb final : public CatalogDb {
 public:
  SqliteDb(sqlite3* db, bool indexesLater)
      : db_(db),
        indexesLater_(indexesLater),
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
        remove_(db, "DELETE FROM images WHERE id = ?1"),
        writer_([this] { writeQueued(); }) {}
  ~SqliteDb() override {
    // The thread writes what was put before it ends, so that a run that
    // ends without finish keeps what the last commit held, as if each
    // put had been written at once. The statements are finalized after
    // this, and the database closes with the last of them.
    {
      std::lock_guard<std::mutex> lock(m_);
      closing_ = true;
      queuedOrClosing_.notify_one();
    }
    writer_.join();
    exec(db_, "ROLLBACK", &ignored_);
    sqlite()->close(db_);
  }

  bool prepared() const {
    return forget_.prepared() && image_.prepared() && disk_.prepared() && file_.prepared() &&
           under_.prepared() && remove_.prepared();
  }

  bool put(const CatalogImage& image, std::string* error) override {
    std::string path = keptPath(image.path), key = hexOf(path);
    std::unique_lock<std::mutex> lock(m_);
    while (queuedCount_ >= kQueued && failure_.empty()) {
      callerWaits_ = true;
      room_.wait(lock);
      callerWaits_ = false;
    }
    if (failure(false, error)) return false;
    // Into a place an earlier image left, its strings' room reused: no
    // allocation once the queue has been round once, and none freed on
    // the database's thread.
    if (queuedCount_ == queued_.size()) queued_.emplace_back();
    Pending& p = queued_[queuedCount_++];
    p.image = image;
    p.path.swap(path);
    p.key.swap(key);
    if (writerWaits_) queuedOrClosing_.notify_one();
    return true;
  }

  long long prune(const std::string& root, std::string* error) override {
    drain();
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

  bool finish(std::string* error) override {
    drain();
    // The rows written before a failure are committed, as each was put,
    // and only then a new database's indexes made: a failure to make them
    // (a sort's temporary file) loses no row, and the next open for
    // writing makes them.
    bool committed = exec(db_, "COMMIT; BEGIN", error);
    if (committed && indexesLater_) {
      committed = exec(db_, std::string(kIndexes) + "COMMIT; BEGIN", error);
      if (committed) indexesLater_ = false;
    }
    std::lock_guard<std::mutex> lock(m_);
    return !failure(true, error) && committed;
  }

 private:
  // The database's thread: writes what is queued, a whole queue at a
  // time, until closing; after a failure, writes nothing more.
  void writeQueued() {
    std::vector<Pending> taken;
    bool failed = false;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      while (queuedCount_ == 0 && !closing_) {
        writerWaits_ = true;
        queuedOrClosing_.wait(lock);
        writerWaits_ = false;
      }
      if (queuedCount_ == 0) return;
      taken.swap(queued_);
      const size_t n = queuedCount_;
      queuedCount_ = 0;
      writing_ = true;
      if (callerWaits_) room_.notify_one();
      lock.unlock();
      std::string failure;
      for (size_t i = 0; i < n && !failed; ++i) failed = !write(taken[i], &failure);
      lock.lock();
      writing_ = false;
      if (failed && failure_.empty()) failure_ = failure.empty() ? "cannot write" : failure;
      room_.notify_all();  // the caller waits for room, or for the queue written
    }
  }

  // Waits until every image put is written (or dropped after a failure)
  // and the database's thread waits: the caller's to use from here.
  void drain() {
    std::unique_lock<std::mutex> lock(m_);
    while (queuedCount_ > 0 || writing_) {
      callerWaits_ = true;
      room_.wait(lock);
      callerWaits_ = false;
    }
  }

  // With the lock held: true, with *error, when the database's thread
  // failed and (with `once`) no call gave the failure yet.
  bool failure(bool once, std::string* error) {
    if (failure_.empty() || (once && reported_)) return false;
    reported_ = true;
    *error = failure_;
    return true;
  }

  // Writes the image's rows. Its strings are bound where they are, not
  // copied: `p` stays as it is until the image's rows are written.
  bool write(const Pending& p, std::string* error) {
    forget_.textKept(1, p.key);
    if (!forget_.run() || !putImage(p)) return failed(error);
    const sqlite3_int64 id = sqlite()->lastRowid(db_);
    for (const auto& [index, name] : p.image.diskNames) {
      disk_.integer(1, id);
      disk_.integer(2, index);
      disk_.textKept(3, name);
      if (!disk_.run()) return failed(error);
    }
    for (const CatalogFile& f : p.image.files) {
      if (!putFile(id, f)) return failed(error);
    }
    if (++sinceCommit_ < kImagesPerCommit) return true;
    sinceCommit_ = 0;
    return exec(db_, "COMMIT; BEGIN", error);
  }

  bool putImage(const Pending& p) {
    const CatalogImage& image = p.image;
    image_.textKept(1, p.path);
    image_.textKept(2, p.key);
    image_.textKeptOrNull(3, image.sha256);
    image_.integer(4, image.size);
    image_.integer(5, image.disks);
    image_.integer(6, image.status);
    image_.textKeptOrNull(7, image.reasons);
    image_.textKeptOrNull(8, image.notes);
    image_.textKeptOrNull(9, image.error);
    return image_.run();
  }

  bool putFile(sqlite3_int64 id, const CatalogFile& f) {
    file_.integer(1, id);
    file_.integer(2, f.disk);
    file_.integer(3, f.slot);
    file_.textKept(4, f.name);
    file_.textKept(5, f.nameBytes);
    file_.integer(6, f.size);
    file_.textKept(7, f.health);
    file_.integer(8, f.missingSectors);
    file_.integer(9, f.suspectSectors);
    file_.textKeptOrNull(10, f.sha256);
    file_.integer(11, f.written ? 1 : 0);
    return file_.run();
  }

  // Call it straight after the failing call, as a later call on the connection can replace the
  // message. In a return statement it runs before the local Statements are finalized.
  bool failed(std::string* error) {
    *error = sqlite()->errmsg(db_);
    return false;
  }

  long long failedCount(std::string* error) {
    failed(error);
    return -1;
  }

  sqlite3* db_;
  bool indexesLater_;  // the indexes of kIndexes are made by finish
  Statement forget_, image_, disk_, file_, under_, remove_;
  int sinceCommit_ = 0;  // the database's thread's, or the caller's once drained
  std::string ignored_;
  std::mutex m_;
  std::condition_variable queuedOrClosing_, room_;
  // The images put and not yet taken: the first queuedCount_ of queued_,
  // the rest places kept for reuse.
  std::vector<Pending> queued_;
  size_t queuedCount_ = 0;
  bool writing_ = false, closing_ = false;
  bool writerWaits_ = false, callerWaits_ = false;
  std::string failure_;  // the database's thread's first failure
  bool reported_ = false;
  std::thread writer_;  // last: started once the rest is made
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
  // One thread at a time uses the connection (the database's own thread,
  // then the thread that finishes it): SQLite's own locking of each call
  // is left out.
  if (sqlite()->open(path.c_str(), &db.db,
                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                     nullptr) != SQLITE_OK) {
    *error = db.db != nullptr ? sqlite()->errmsg(db.db) : "out of memory";
    return nullptr;
  }
  bool indexesLater = false;
  if (!bringUpToDate(db.db, &indexesLater, error) ||
      !exec(db.db, "PRAGMA foreign_keys = ON; BEGIN", error)) {
    return nullptr;
  }
  auto written = std::make_unique<SqliteDb>(db.db, indexesLater);
  db.db = nullptr;  // closed by SqliteDb from here
  if (!written->prepared()) {
    *error = "cannot prepare its statements";
    return nullptr;
  }
  return written;
}

}  // namespace d88cmd

// SQLite as the catalogue's two sides use it (CatalogDbSqlite.cpp writes,
// CatalogDbFind.cpp reads): the library is loaded when a database is first
// opened rather than when d88 starts, as libcrypto is (Sha256Crypto.cpp),
// since only catalog --db and find use it.
#ifndef D88_CATALOGDBSQLITE_H_
#define D88_CATALOGDBSQLITE_H_

#include <sqlite3.h>

#include <string>

namespace d88cmd {

struct Sqlite {
  decltype(&sqlite3_config) config;
  decltype(&sqlite3_open_v2) open;
  decltype(&sqlite3_close_v2) close;  // closes once its statements are finalized
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_prepare_v2) prepare;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_bind_text) bindText;
  decltype(&sqlite3_bind_null) bindNull;
  decltype(&sqlite3_bind_int64) bindInt64;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_last_insert_rowid) lastRowid;
  decltype(&sqlite3_column_text) columnText;
  decltype(&sqlite3_column_bytes) columnBytes;
  decltype(&sqlite3_column_int64) columnInt64;
};

// The library's functions, loaded once and configured before its first
// use (see sqlite()); null when it cannot be loaded.
const Sqlite* sqlite();

// A statement prepared once and run as often as wanted: each run binds its
// values afresh. Not copied; finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite()->prepare(db, sql, -1, &s_, nullptr); }
  ~Statement() { sqlite()->finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return s_ != nullptr; }
  void text(int i, const std::string& v) { bindText(i, v, SQLITE_TRANSIENT); }
  void textOrNull(int i, const std::string& v) { bindTextOrNull(i, v, SQLITE_TRANSIENT); }
  // As text and textOrNull, without the copy: `v` must stay as it is
  // until the statement's next run is done, and each run must bind `i`
  // again, since what is bound is only pointed at.
  void textKept(int i, const std::string& v) { bindText(i, v, SQLITE_STATIC); }
  void textKeptOrNull(int i, const std::string& v) { bindTextOrNull(i, v, SQLITE_STATIC); }
  void integer(int i, long long v) { sqlite()->bindInt64(s_, i, v); }
  // Runs a statement that returns no row, and readies it for the next run.
  bool run() {
    if (s_ == nullptr) return false;
    const bool done = sqlite()->step(s_) == SQLITE_DONE;
    sqlite()->reset(s_);
    return done;
  }
  // The next row: SQLITE_ROW, SQLITE_DONE (then readied for the next run)
  // or an error code.
  int next() {
    if (s_ == nullptr) return SQLITE_MISUSE;
    const int rc = sqlite()->step(s_);
    if (rc != SQLITE_ROW) sqlite()->reset(s_);
    return rc;
  }
  std::string column(int i) const {
    const auto* p = sqlite()->columnText(s_, i);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p),
                                      static_cast<size_t>(sqlite()->columnBytes(s_, i)))
                        : std::string();
  }
  long long columnInteger(int i) const { return sqlite()->columnInt64(s_, i); }

 private:
  void bindText(int i, const std::string& v, sqlite3_destructor_type how) {
    sqlite()->bindText(s_, i, v.data(), static_cast<int>(v.size()), how);
  }
  void bindTextOrNull(int i, const std::string& v, sqlite3_destructor_type how) {
    if (v.empty()) {
      sqlite()->bindNull(s_, i);
    } else {
      bindText(i, v, how);
    }
  }

  sqlite3_stmt* s_ = nullptr;
};

// The database's user_version, or -1 with *error when it cannot be read.
int schemaOf(sqlite3* db, std::string* error);

}  // namespace d88cmd

#endif  // D88_CATALOGDBSQLITE_H_

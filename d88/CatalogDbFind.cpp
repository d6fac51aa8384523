// The catalogue's database, read: one query whose conditions each hold
// when not asked for, so that any mix of them is the same statement with
// other values bound.
#include <string>

#include "CatalogDb.h"
#include "CatalogDbSqlite.h"
#include "d88volume/WriteRule.h"

namespace d88cmd {
namespace {

// The health words that are damage, as an SQL list: from the volume's own
// rule, so that "damaged" here is what makes an exit status 2.
std::string damageWords() {
  std::string list;
  for (int i = 0; i < d88volume::kFileOutcomes; ++i) {
    const auto outcome = static_cast<d88volume::FileOutcome>(i);
    if (!d88volume::isDamage(outcome)) continue;
    list += (list.empty() ? "'" : ", '") + std::string(d88volume::outcomeWord(outcome)) + "'";
  }
  return list;
}

// The query, with `pathBytes` the SQL of an image's path bytes in
// hexadecimal: the column, or in a database of the first layout (which
// has none) the path made hexadecimal.
std::string findSql(const char* pathBytes) {
  return std::string("SELECT ") + pathBytes +
         ", i.sha256, f.disk, d.name, f.slot, f.name, f.name_bytes, f.size, "
         "f.health, f.missing_sectors, f.suspect_sectors, f.sha256, f.written "
         "FROM files f JOIN images i ON i.id = f.image "
         "LEFT JOIN disks d ON d.image = f.image AND d.disk = f.disk "
         "WHERE (?1 IS NULL OR f.name GLOB ?1 OR (CAST(f.disk + 1 AS TEXT) || '/' || f.name) "
         "GLOB ?1) "
         "AND (?2 IS NULL OR f.sha256 = lower(?2)) "
         "AND (?3 IS NULL OR f.health = ?3 OR (?3 = 'damaged' AND f.health IN (" +
         damageWords() +
         "))) "
         "AND (?4 = 0 OR f.sha256 IN (SELECT sha256 FROM files WHERE sha256 IS NOT NULL "
         "GROUP BY sha256 HAVING COUNT(DISTINCT image) > 1)) "
         "ORDER BY CASE WHEN ?4 THEN f.sha256 END, " +
         pathBytes + ", f.disk, f.slot";
}

FoundFile rowOf(const Statement& row) {
  FoundFile found;
  if (!bytesOfHex(row.column(0), &found.path)) found.path = row.column(0);
  found.imageSha256 = row.column(1);
  CatalogFile& f = found.file;
  f.disk = static_cast<int>(row.columnInteger(2));
  f.diskName = row.column(3);
  f.slot = static_cast<int>(row.columnInteger(4));
  f.name = row.column(5);
  f.nameBytes = row.column(6);
  f.size = static_cast<int>(row.columnInteger(7));
  f.health = row.column(8);
  f.missingSectors = static_cast<int>(row.columnInteger(9));
  f.suspectSectors = static_cast<int>(row.columnInteger(10));
  f.sha256 = row.column(11);
  f.written = row.columnInteger(12) != 0;
  return found;
}

bool failed(sqlite3* db, std::string* error) {
  *error = sqlite()->errmsg(db);
  return false;
}

}  // namespace

bool findInCatalog(const std::string& path, const FindQuery& query,
                   const std::function<void(const FoundFile&)>& found, std::string* error) {
  if (sqlite() == nullptr) {
    *error = std::string("cannot load ") + D88_LIBSQLITE;
    return false;
  }
  sqlite3* db = nullptr;
  if (sqlite()->open(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    *error = db != nullptr ? sqlite()->errmsg(db) : "out of memory";
    sqlite()->close(db);
    return false;
  }
  const int version = schemaOf(db, error);
  bool ok = version >= 0;
  if (ok && version > kCatalogSchema) {
    *error = "its layout (" + std::to_string(version) + ") is of a later d88";
    ok = false;
  }
  if (ok) {
    Statement select(
        db, findSql(version == kCatalogSchema ? "i.path_bytes" : "lower(hex(i.path))").c_str());
    select.textOrNull(1, query.nameGlob);
    select.textOrNull(2, query.sha256);
    select.textOrNull(3, query.health);
    select.integer(4, query.same ? 1 : 0);
    int rc;
    while ((rc = select.next()) == SQLITE_ROW) found(rowOf(select));
    ok = rc == SQLITE_DONE || failed(db, error);
  }
  sqlite()->close(db);
  return ok;
}

}  // namespace d88cmd

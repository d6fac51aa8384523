// Where SQLite is not built in (the Windows build): --db and find say so.
#include "CatalogDb.h"

namespace d88cmd {

namespace {
constexpr char kNoSqlite[] = "no SQLite is built into this program on this platform";
}

std::unique_ptr<CatalogDb> openCatalogDb(const std::string&, std::string* error) {
  *error = kNoSqlite;
  return nullptr;
}

bool findInCatalog(const std::string&, const FindQuery&,
                   const std::function<void(const FoundFile&)>&, std::string* error) {
  *error = kNoSqlite;
  return false;
}

}  // namespace d88cmd

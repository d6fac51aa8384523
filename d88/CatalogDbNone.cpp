// Where SQLite is not built in (the Windows build): --db says so.
#include "CatalogDb.h"

namespace d88cmd {

std::unique_ptr<CatalogDb> openCatalogDb(const std::string&, std::string* error) {
  *error = "--db is not built into this program (no SQLite on this platform)";
  return nullptr;
}

}  // namespace d88cmd

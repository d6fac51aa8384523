// Temporary directories and the messages the tests expect: portable, for the
// tests that are cross-built too.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "TestFiles.h"

namespace d88test {
namespace fs = std::filesystem;

const char kCannotOpenMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"  // ファイルを
    "\x83\x49\x81\x5B\x83\x76\x83\x93"          // オープン
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"  // できません
    "\n";
const char kCannotWriteMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"                  // ファイルを
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1"  // 書き込めません
    ": ";

const char kCannotReadMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"                  // ファイルを
    "\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1"  // 読み込めません
    "\n";

// The directory is created under a random name, with up to 100 tries. create_directory returns
// false for a name that exists, so a directory made by someone else is never adopted and later
// deleted.
TempDir::TempDir(const std::string& base) {
  const fs::path dir = base.empty() ? fs::temp_directory_path() : fs::path(base);
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate = dir / ("d88test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) path_ = candidate.string();
  }
  // With an empty path, file("x") would name "/x" in the root directory, so the test program stops
  // here.
  if (path_.empty()) std::abort();
}

// The calls here report through ec, so a failed cleanup does not throw out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only directories behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // is_directory follows links; without the second test, a link would change the permissions of
    // a directory outside this one. Each directory gets its permissions before the iterator steps
    // into it, so an unreadable one can still be entered.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

std::string memoryBase() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "";
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  // Directory iteration has no set order; sorting lets callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, Bytes> TempDir::files() const {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::directory_iterator(path_)) {
    // Subdirectories and links are passed over, even a link to a regular file.
    if (e.is_regular_file() && !e.is_symlink()) {
      out[e.path().filename().string()] = readFile(e.path().string());
    }
  }
  return out;
}

}  // namespace d88test

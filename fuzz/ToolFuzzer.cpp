// Fuzz target for the whole program: the walk, the listing and the
// extraction run on the input in a fresh directory; afterwards nothing may
// lie outside it, and inside only plain files of at most one disk's size
// with names that the name rule accepts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "D88Writer.h"
#include "InProcess.h"

namespace {

namespace fs = std::filesystem;

const std::string& root() {
  static const std::string path = [] {
    const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string dir = base + "/d88fuzz-tool-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    return dir;
  }();
  static const bool cleanup = std::atexit([] { fs::remove_all(root()); }) == 0;
  (void)cleanup;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image = root() + "/image.d88", work = root() + "/work";
  if (!d88test::writeFile(image, d88test::Bytes(data, data + size))) std::abort();
  fs::create_directory(work);
  d88test::runInProcess(image, work);
  const std::string problem = d88test::checkLeftovers(root(), {"image.d88", "work"}, work);
  if (!problem.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  fs::remove_all(work);
  return 0;
}

// Fuzz target for the whole program: the walk, the listing and the
// extraction run on the input in a fresh directory; afterwards nothing may
// lie outside it, and inside only plain files of at most one disk's size
// with names that the name rule accepts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "D88Writer.h"
#include "InProcess.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

// The image and the working directory live here; it is removed at exit.
const d88test::TempDir& root() {
  static const d88test::TempDir dir(d88test::memoryBase());
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image = root().file("image.d88"), work = root().file("work");
  if (!d88test::writeFile(image, d88test::Bytes(data, data + size))) std::abort();
  fs::create_directory(work);
  d88test::runInProcess(image, work);
  const std::string problem = d88test::checkLeftovers(root().path(), {"image.d88", "work"}, work);
  if (!problem.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  fs::remove_all(work);
  return 0;
}

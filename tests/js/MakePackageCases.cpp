// make-package-cases: writes the damaged images that the npm package's tests
// read through the package and compare with d88info and d88extract: a share
// of the damage sweep's images (cuts, bytes set to extremes, header and
// record fields set to telling values), each kind taken every STRIDE-th.
//   make-package-cases DIR [STRIDE]
// Writes DIR/base.d88 and DIR/<kind>-<n>.d88; prints how many.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DamagedImages.h"

namespace {

struct Writer {
  std::string dir;
  int stride;
  int written = 0;
  bool ok = true;

  d88test::DamageVisitor kind(const char* name) {
    return [this, name, seen = 0](const d88test::Bytes& image, const std::string&) mutable {
      if (seen++ % stride != 0) return true;
      const std::string path = dir + "/" + name + "-" + std::to_string(seen - 1) + ".d88";
      ok = d88test::writeFile(path, image) && ok;
      ++written;
      return ok;
    };
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [STRIDE]\n", argv[0]);
    return 2;
  }
  Writer w{argv[1], argc == 3 ? std::atoi(argv[2]) : 1};
  if (w.stride < 1) w.stride = 1;
  w.ok = d88test::writeFile(w.dir + "/base.d88", d88test::sweepBaseImage());
  d88test::forEachCut(w.kind("cut"));
  d88test::forEachByteExtreme(w.kind("byte"));
  d88test::forEachFieldValue(w.kind("field"));
  if (!w.ok) {
    std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], argv[1]);
    return 1;
  }
  std::printf("%d damaged images and the base in %s\n", w.written, argv[1]);
  return 0;
}

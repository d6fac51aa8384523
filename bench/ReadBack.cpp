// readback: the unavoidable input of checking a folder against its image,
// and nothing else. Reads every byte of the image once, then every byte of
// every regular file under the folder once (links not followed), in 64 KiB
// chunks into one buffer, parsing, comparing and digesting nothing: what
// any check of the folder's files against the image must at least read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace {

constexpr size_t kChunk = 64 * 1024;
unsigned char buffer[kChunk];

// Reads the file at `path` to its end; returns its bytes, -1 when it
// cannot be read.
long long readAll(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long long total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      ::close(fd);
      return n < 0 ? -1 : total;
    }
    total += n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s IMAGE FOLDER\n", argv[0]);
    return 2;
  }
  if (readAll(argv[1]) <= 0) return 1;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(argv[2], ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && !it->is_symlink() && readAll(it->path().c_str()) < 0) return 1;
  }
  return ec ? 1 : 0;
}

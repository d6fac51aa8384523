// Reading a whole file in 64 KiB reads, for the limit programs: the least
// input a job that needs every byte of the file must do.
#ifndef D88BENCH_READALL_H_
#define D88BENCH_READALL_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>

namespace d88bench {

// The size of each read, as the reader's own reads of an image.
constexpr size_t kChunk = 64 * 1024;

// Reads the file at `path` to its end into `buffer` (kChunk bytes), each
// read overwriting the last, and passes every chunk read to use(context,
// bytes, length) when `use` is given. Returns the bytes read; -1 when the
// file cannot be opened or a read fails.
inline long long readAll(const char* path, unsigned char* buffer,
                         void (*use)(void*, const unsigned char*, size_t) = nullptr,
                         void* context = nullptr) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long long total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, kChunk);
    if (n <= 0) {
      ::close(fd);
      return n < 0 ? -1 : total;
    }
    if (use != nullptr) use(context, buffer, static_cast<size_t>(n));
    total += n;
  }
}

}  // namespace d88bench

#endif  // D88BENCH_READALL_H_

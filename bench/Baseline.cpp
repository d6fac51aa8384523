// baseline: the unavoidable input and output of an extraction, and nothing
// else. Reads every byte of the image once, in 64 KiB chunks, into a buffer
// of one disk's size (wrapping around), then writes the files named in the
// list with their sizes from that buffer, parsing nothing of the image. The
// files are written from bytes that were read, as an extraction's are, and
// not from pages that the program never touched.
//
// The list has a line "PATH SIZE" per file, PATH relative to the current
// folder (spaces allowed, the size is the line's last word); the folders a
// path names are made as the first file in them is written, as a program
// that writes a folder per disk must. Built as baseline-sha256, it also
// digests the image and every file it writes with libcrypto's SHA-256, as
// a program must that records their digests: the image read apart on a
// thread of its own, the files digested on another, as d88 x does.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ReadAll.h"

#ifdef BASELINE_SHA256
#include <openssl/evp.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>
#endif

namespace {

constexpr size_t kLine = 4096;
unsigned char data[737280];
char madeFolder[kLine];  // the last folder made (or found there)

#ifdef BASELINE_SHA256
// One SHA-256 of `length` bytes, as the digests a program records; the
// result is dropped.
void digestBytes(const unsigned char* bytes, size_t length) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes, length, sum, &size, EVP_sha256(), nullptr);
}

// One SHA-256 of the file `path`, read in 64 KiB reads.
void digestFile(const char* path) {
  static unsigned char buffer[d88bench::kChunk];
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  d88bench::readAll(
      path, buffer,
      [](void* c, const unsigned char* b, size_t n) {
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(c), b, n);
      },
      context);
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(context, sum, &size);
  EVP_MD_CTX_free(context);
}
#endif

// Makes each folder of `path` that the last file's did not share.
void makeFolders(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return;
  const size_t length = static_cast<size_t>(slash - path);
  if (std::strncmp(madeFolder, path, length) == 0 && madeFolder[length] == '\0') return;
  std::memcpy(madeFolder, path, length);
  madeFolder[length] = '\0';
  for (char* p = std::strchr(madeFolder, '/');; p = std::strchr(p + 1, '/')) {
    if (p != nullptr) *p = '\0';
    ::mkdir(madeFolder, 0777);
    if (p == nullptr) break;
    *p = '/';
  }
}

// The file of one list line, "PATH SIZE\n": its path, the line's end cut
// off, and its size; -1 for a line that names none.
long parseListed(char* line) {
  line[std::strcspn(line, "\n")] = '\0';
  char* space = std::strrchr(line, ' ');
  if (space == nullptr) return -1;
  *space = '\0';
  char* end = nullptr;
  const long size = std::strtol(space + 1, &end, 10);
  if (end == space + 1 || *end != '\0' || space == line) return -1;
  return size <= static_cast<long>(sizeof data) ? size : -1;
}

// Writes `size` bytes of the image's buffer as the file `path`.
bool writeFile(const char* path, size_t size) {
  makeFolders(path);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  std::setvbuf(out, nullptr, _IONBF, 0);
  const bool ok = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s IMAGE FILES.txt\n", argv[0]);
    return 2;
  }
  std::FILE* image = std::fopen(argv[1], "rb");
  std::FILE* list = std::fopen(argv[2], "r");
  if (image == nullptr || list == nullptr) return 1;
#ifdef BASELINE_SHA256
  // The image's digest, read apart on a thread of its own, as a program
  // that records it can do beside its work.
  std::thread imageDigest(digestFile, argv[1]);
#endif
  std::setvbuf(image, nullptr, _IONBF, 0);
  size_t total = 0;
  for (size_t n = 1; n > 0; total += n) {
    const size_t at = total % sizeof data;
    n = std::fread(data + at, 1, std::min(d88bench::kChunk, sizeof data - at), image);
  }
  std::fclose(image);
  static char line[kLine];
  bool ok = total > 0;
#ifdef BASELINE_SHA256
  // The files' digests on another thread, from the bytes they are written
  // from, which nothing changes any more: the list is read first.
  std::vector<std::pair<std::string, size_t>> files;
  while (ok && std::fgets(line, sizeof line, list) != nullptr) {
    const long size = parseListed(line);
    ok = size >= 0;
    if (ok) files.emplace_back(line, static_cast<size_t>(size));
  }
  std::thread fileDigests([&files] {
    for (const auto& file : files) digestBytes(data, file.second);
  });
  for (const auto& [path, size] : files) ok = ok && writeFile(path.c_str(), size);
  fileDigests.join();
  imageDigest.join();
#else
  // Nothing of the C++ library, as an extraction needs none: a file is
  // written as its line is read.
  while (ok && std::fgets(line, sizeof line, list) != nullptr) {
    const long size = parseListed(line);
    ok = size >= 0 && writeFile(line, static_cast<size_t>(size));
  }
#endif
  std::fclose(list);
  return ok ? 0 : 1;
}

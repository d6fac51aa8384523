// hash-limit: the unavoidable work of a catalogue of images, and nothing
// else. Reads every image under the paths given (a folder is walked for
// files with an image's extension, .d88, .d77, .d68, .88d, .d98 in any
// case; a file named is taken as it is) once, in 64 KiB reads, digests it
// with libcrypto's SHA-256 (EVP: the processor's SHA instructions where it
// has them) and prints "DIGEST  PATH" for each, on N threads that take the
// next image as they finish one. Parses nothing of the images.
//
//   hash-limit [-j N] PATH...
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ReadAll.h"

namespace {

namespace fs = std::filesystem;

bool hasImageExtension(const fs::path& path) {
  std::string e = path.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e == ".d88" || e == ".d77" || e == ".d68" || e == ".88d" || e == ".d98";
}

// The images under `path`: itself when it is no folder.
bool collect(const std::string& path, std::vector<std::string>* images) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    images->push_back(path);
    return true;
  }
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && hasImageExtension(it->path())) {
      images->push_back(it->path().string());
    }
  }
  return !ec;
}

void update(void* context, const unsigned char* bytes, size_t length) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), bytes, length);
}

struct Work {
  const std::vector<std::string>* images;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex output;
};

void digestImages(Work* work) {
  static thread_local unsigned char buffer[d88bench::kChunk];
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  for (size_t i; (i = work->next++) < work->images->size();) {
    const std::string& path = (*work->images)[i];
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    const bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                    d88bench::readAll(path.c_str(), buffer, update, context) >= 0 &&
                    EVP_DigestFinal_ex(context, digest, &size) == 1;
    if (!ok) {
      work->failed = true;
      continue;
    }
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned k = 0; k < size; ++k) std::snprintf(hex + 2 * k, 3, "%02x", digest[k]);
    std::lock_guard<std::mutex> lock(work->output);
    std::printf("%s  %s\n", hex, path.c_str());
  }
  EVP_MD_CTX_free(context);
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1, first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-j") == 0) {
    threads = std::atoi(argv[2]);
    first = 3;
  }
  if (first >= argc || threads < 1 || threads > 1024) {
    std::fprintf(stderr, "Usage: %s [-j N] PATH...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> images;
  bool ok = true;
  for (int i = first; i < argc; ++i) ok = collect(argv[i], &images) && ok;
  Work work;
  work.images = &images;
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(digestImages, &work);
  digestImages(&work);
  for (auto& worker : workers) worker.join();
  return ok && !work.failed ? 0 : 1;
}

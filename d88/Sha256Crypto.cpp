// SHA-256 from libcrypto, loaded when the first digest is made rather than
// when d88 starts, so that ls and a run with nothing to digest do not pay
// for its relocations (about 2 ms).
//
// Design note. The digest is libcrypto's SHA256_Init / _Update / _Final:
// the same compression code (with the CPU's SHA instructions) as the EVP
// interface's SHA-256, without what EVP needs first: the library's
// initialisation, which reads the system's OpenSSL configuration files and
// sets up its providers, and a provider's lookup for each digest begun.
// That costs about 2 ms a process, more than a small image's whole run
// adds to writing its files. The functions are looked up by name, their
// prototypes given here: only SHA256_CTX, the state they share, comes from
// the header.
#include <dlfcn.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>

#include "Sha256.h"

namespace d88cmd {
namespace {

struct Crypto {
  int (*init)(SHA256_CTX*);
  int (*update)(SHA256_CTX*, const void*, size_t);
  int (*final)(unsigned char*, SHA256_CTX*);
};

template <typename F>
void bind(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  if (*f == nullptr) {
    std::fprintf(stderr, "d88: %s lacks %s\n", D88_LIBCRYPTO, name);
    std::exit(1);
  }
}

// Loaded once, by whichever thread digests first.
const Crypto& crypto() {
  static const Crypto c = [] {
    void* library = dlopen(D88_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "d88: cannot load %s: %s\n", D88_LIBCRYPTO, dlerror());
      std::exit(1);
    }
    Crypto k{};
    bind(library, "SHA256_Init", &k.init);
    bind(library, "SHA256_Update", &k.update);
    bind(library, "SHA256_Final", &k.final);
    return k;
  }();
  return c;
}

SHA256_CTX* context(void* state) { return static_cast<SHA256_CTX*>(state); }

std::string toHex(const unsigned char* digest, unsigned size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (unsigned i = 0; i < size; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0xF];
  }
  return out;
}

}  // namespace

Sha256::Sha256() : state_(new SHA256_CTX) {
  if (crypto().init(context(state_)) != 1) std::abort();  // cannot fail: it only sets the state
}

Sha256::~Sha256() { delete context(state_); }

void Sha256::update(const uint8_t* data, size_t size) {
  crypto().update(context(state_), data, size);
}

std::string Sha256::hex() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  crypto().final(digest, context(state_));
  crypto().init(context(state_));
  return toHex(digest, SHA256_DIGEST_LENGTH);
}

}  // namespace d88cmd

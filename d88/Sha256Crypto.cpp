// libcrypto is loaded when the first digest is made rather than when d88
// starts: only catalog digests, and the library's relocations at start-up
// cost x and ls about 2 ms, a tenth of what x adds to d88extract's run.
#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "Sha256.h"

namespace d88cmd {
namespace {

struct Crypto {
  decltype(&EVP_MD_CTX_new) ctxNew;
  decltype(&EVP_MD_CTX_free) ctxFree;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_DigestInit_ex) init;
  decltype(&EVP_DigestUpdate) update;
  decltype(&EVP_DigestFinal_ex) final;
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
    bind(library, "EVP_MD_CTX_new", &k.ctxNew);
    bind(library, "EVP_MD_CTX_free", &k.ctxFree);
    bind(library, "EVP_sha256", &k.sha256);
    bind(library, "EVP_DigestInit_ex", &k.init);
    bind(library, "EVP_DigestUpdate", &k.update);
    bind(library, "EVP_DigestFinal_ex", &k.final);
    return k;
  }();
  return c;
}

EVP_MD_CTX* context(void* state) { return static_cast<EVP_MD_CTX*>(state); }

std::string toHex(const unsigned char* digest, unsigned size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0xF];
  }
  return out;
}

}  // namespace

Sha256::Sha256() : state_(crypto().ctxNew()) {
  if (state_ == nullptr || crypto().init(context(state_), crypto().sha256(), nullptr) != 1) {
    std::abort();  // no memory for a digest: nothing sensible is left to do
  }
}

Sha256::~Sha256() { crypto().ctxFree(context(state_)); }

void Sha256::update(const uint8_t* data, size_t size) {
  crypto().update(context(state_), data, size);
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  crypto().final(context(state_), digest, &size);
  crypto().init(context(state_), crypto().sha256(), nullptr);
  return toHex(digest, size);
}

}  // namespace d88cmd

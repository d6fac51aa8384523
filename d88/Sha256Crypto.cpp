#include <openssl/evp.h>

#include <cstdlib>

#include "Sha256.h"

namespace d88cmd {
namespace {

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

Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
  if (state_ == nullptr || EVP_DigestInit_ex(context(state_), EVP_sha256(), nullptr) != 1) {
    std::abort();  // no memory for a digest: nothing sensible is left to do
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context(state_)); }

void Sha256::update(const uint8_t* data, size_t size) {
  EVP_DigestUpdate(context(state_), data, size);
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(context(state_), digest, &size);
  EVP_DigestInit_ex(context(state_), EVP_sha256(), nullptr);
  return toHex(digest, size);
}

}  // namespace d88cmd

/*
 * Implements Sha256 on Windows CNG. Each object holds one hash handle in `state_`, made from a
 * provider that all objects share; update feeds it and hex finishes and replaces it. Failure to
 * open the provider or create a hash aborts the process.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdlib>

#include "Sha256.h"

namespace d88cmd {
namespace {

constexpr ULONG kDigestSize = 32;

// Opened on first use and kept until the process ends; initialising the static is thread-safe.
BCRYPT_ALG_HANDLE algorithm() {
  static BCRYPT_ALG_HANDLE h = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) std::abort();
    return a;
  }();
  return h;
}

BCRYPT_HASH_HANDLE newHash() {
  BCRYPT_HASH_HANDLE h = nullptr;
  if (BCryptCreateHash(algorithm(), &h, nullptr, 0, nullptr, 0, 0) != 0) std::abort();
  return h;
}

}  // namespace

Sha256::Sha256() : state_(newHash()) {}

Sha256::~Sha256() { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_)); }

void Sha256::update(const uint8_t* data, size_t size) {
  // CNG takes a 32-bit length, so larger input goes in pieces of up to 1 GiB.
  while (size > 0) {
    const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), const_cast<PUCHAR>(data), chunk, 0);
    data += chunk;
    size -= chunk;
  }
}

std::string Sha256::hex() {
  UCHAR digest[kDigestSize];
  // A finished hash takes no more data, so a new one replaces it for the next digest.
  BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), digest, kDigestSize, 0);
  BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
  state_ = newHash();
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (UCHAR b : digest) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace d88cmd

// SHA-256 from the platform's well-kept implementation: OpenSSL's libcrypto
// on Linux (Sha256Crypto.cpp), the system's CNG on Windows
// (Sha256Windows.cpp).
#ifndef D88_SHA256_H_
#define D88_SHA256_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88cmd {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const uint8_t* data, size_t size);
  // The digest of everything updated so far, 64 lowercase hexadecimal
  // digits; the object then starts again.
  std::string hex();

 private:
  void* state_;
};

// The digest of `size` bytes at `data`, in hexadecimal.
inline std::string sha256Hex(const uint8_t* data, size_t size) {
  Sha256 s;
  s.update(data, size);
  return s.hex();
}

}  // namespace d88cmd

#endif  // D88_SHA256_H_

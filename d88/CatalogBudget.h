// The bytes of images the catalogue's workers hold in memory at once, all
// together: a worker holds an image whole only when its bytes fit in what
// the budget has left, and streams it otherwise, so that memory is the
// budget's whatever the images' sizes and the number of workers.
#ifndef D88_CATALOGBUDGET_H_
#define D88_CATALOGBUDGET_H_

#include <atomic>
#include <cassert>
#include <cstdint>

namespace d88cmd {

// What the workers of one catalogue hold of images, together: 256 MiB.
constexpr int64_t kHeldImageBudget = int64_t{256} << 20;

class HeldBytes {
 public:
  // A budget of `total` bytes (0: nothing is ever held). Requires total >= 0.
  explicit HeldBytes(int64_t total) : left_(total) { assert(total >= 0); }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  // Takes `n` bytes of the budget when that many are left. Returns whether
  // it did; never waits. Requires n >= 0. Safe from any thread.
  bool take(int64_t n) {
    assert(n >= 0);
    int64_t left = left_.load(std::memory_order_relaxed);
    while (left >= n) {
      if (left_.compare_exchange_weak(left, left - n, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  // Gives back `n` bytes taken before. Safe from any thread.
  void give(int64_t n) {
    assert(n >= 0);
    left_.fetch_add(n, std::memory_order_relaxed);
  }
  int64_t left() const { return left_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> left_;
};

}  // namespace d88cmd

#endif  // D88_CATALOGBUDGET_H_

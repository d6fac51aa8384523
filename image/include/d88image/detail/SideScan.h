// SideScan: what the walk of a track finds first for the sector numbers of
// one side, the value a read holds while it reads that track. A part of
// D88Image, not meant for use on its own.
#ifndef D88IMAGE_DETAIL_SIDESCAN_H_
#define D88IMAGE_DETAIL_SIDESCAN_H_

#include <cassert>
#include <cstdint>

namespace d88::detail {

// An ID's four bytes C, H, R, N as one value, C lowest.
inline uint32_t idOf(int c, int h, int r, int n) {
  return static_cast<uint32_t>(c) | static_cast<uint32_t>(h) << 8 | static_cast<uint32_t>(r) << 16 |
         static_cast<uint32_t>(n) << 24;
}

// What a walk finds for an ID: the file position of the first record that
// carries it, and the record's data size; position -1 when there is none.
struct Found {
  int32_t position;
  uint16_t dataSize;
};
constexpr Found kAbsent = {-1, 0};

// A set of sector numbers 0..255.
class NumberSet {
 public:
  // The numbers first..last that are byte values; empty when last < first.
  static NumberSet between(int first, int last) {
    NumberSet set;
    for (int s = first < 0 ? 0 : first; s <= (last > 0xFF ? 0xFF : last); ++s) set.add(s);
    return set;
  }
  bool has(int r) const { return (bits_[r >> 6] >> (r & 63)) & 1; }
  void add(int r) { bits_[r >> 6] |= uint64_t{1} << (r & 63); }
  void remove(int r) { bits_[r >> 6] &= ~(uint64_t{1} << (r & 63)); }
  bool empty() const { return (bits_[0] | bits_[1] | bits_[2] | bits_[3]) == 0; }
  int size() const {
    int n = 0;
    forEach([&n](int) { ++n; });
    return n;
  }
  // The members of this set that are not in `other`.
  NumberSet without(const NumberSet& other) const {
    NumberSet d;
    for (int w = 0; w < 4; ++w) d.bits_[w] = bits_[w] & ~other.bits_[w];
    return d;
  }
  // Calls f(r) for each member, in increasing order.
  template <typename F>
  void forEach(F f) const {
    for (int w = 0; w < 4; ++w) {
      for (uint64_t b = bits_[w]; b != 0; b &= b - 1) f(w * 64 + __builtin_ctzll(b));
    }
  }

 private:
  uint64_t bits_[4] = {};
};

// For one track start and side (C, H, N): the first record from the start
// of each sector number known so far, or its absence. `range` holds the
// numbers the caller steps through or reads on this side: a walk made for
// one of them seeks the others too (they decide what a walk costs, never
// what it finds).
struct SideScan {
  SideScan(int64_t trackStart, uint8_t cylinder, uint8_t head, uint8_t sizeCode,
           NumberSet numbers = NumberSet())
      : start(trackStart), c(cylinder), h(head), n(sizeCode), range(numbers) {}
  uint32_t id(int r) const { return idOf(c, h, r, n); }
  Found found(int r) const {
    assert(known.has(r));
    return found_[r];
  }
  // Makes r known, with what was found for it (kAbsent included): once,
  // r must not be known yet.
  void set(int r, Found f) {
    assert(!known.has(r));
    known.add(r);
    found_[r] = f;
  }

  const int64_t start;
  const uint8_t c, h, n;
  const NumberSet range;
  NumberSet known;

 private:
  Found found_[256];  // set only for the known numbers
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_SIDESCAN_H_

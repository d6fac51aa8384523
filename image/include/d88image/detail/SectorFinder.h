// SectorFinder: the first record of a track that carries an ID, found as a
// walk from the track's start finds it, and what earlier walks found kept
// so that the same records are not walked again. A part of D88Image, not
// meant for use on its own; the premises that make its answers those of a
// walk made anew are in SectorFinder.cpp.
#ifndef D88IMAGE_DETAIL_SECTORFINDER_H_
#define D88IMAGE_DETAIL_SECTORFINDER_H_

#include <cstdint>

#include "d88image/detail/ChainIndex.h"
#include "d88image/detail/ReadWindow.h"
#include "d88image/detail/SideScan.h"
#include "d88image/detail/WalkMemo.h"

namespace d88::detail {

class SectorFinder {
 public:
  // Walks read record heads through *window, each counted in *headsRead;
  // both must outlive the finder.
  SectorFinder(ReadWindow* window, int64_t* headsRead) : window_(*window), headsRead_(*headsRead) {}
  SectorFinder(const SectorFinder&) = delete;
  SectorFinder& operator=(const SectorFinder&) = delete;

  // Forgets all that earlier walks found: the file changed.
  void clear() {
    memo_.clear();
    chain_.clear();
  }
  // The first record carrying `id` (idOf its C, H, R, N bytes) on the
  // track from `start` (0 < start < kPositionLimit), for a single sector
  // read whose side holds the numbers first..last; kAbsent when there is
  // none.
  Found locate(int64_t start, uint32_t id, int first, int last);
  // The first record of r on the track and side of *scan, resolving r
  // first; `single` for a single sector read (its walk is remembered
  // whatever its length).
  Found find(SideScan* scan, int r, bool single = false);

 private:
  // Makes r known in *scan: from the memo, else by a walk of the track.
  void resolve(SideScan* scan, int r, bool single);
  // Walks the track of *scan for the numbers `wanted` and makes them known.
  void walk(SideScan* scan, NumberSet wanted, bool single);

  ReadWindow& window_;
  int64_t& headsRead_;
  WalkMemo memo_;
  ChainIndex chain_;
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_SECTORFINDER_H_

// Images crafted to make a reader work as long as it can, by family, for
// the benchmarks and the differential tests. Each holds one volume whose
// 160 slots all name the whole disk (W0..W159), so a run writes 160 files
// of 737,280 bytes for every time the disk is found.
//
// The families' records chain: every junk record has no data, and a sector
// count of 1 at every place but the first, so no walk ends by the count
// fields; a walk ends only where the file ends. The volume's 1,440 sectors
// come after the junk.
//
//   kSharedStart    every track entry points at the chain's first record;
//                   the junk records all carry one ID of the volume's size
//                   code. The disk is found 32 times: a second header
//                   leads back to it.
//   kDistinctJunk   as kSharedStart, with every junk record a distinct ID
//                   of a size code that is never asked for.
//   kSpreadStarts   as kDistinctJunk, with each track entry at a different
//                   record of the same chain.
//   kManyDisks      32 distinct disks whose headers lie before one shared
//                   chain of distinct junk; each disk's tracks start at
//                   different records of it, so no two tracks of any disk
//                   share a start.
//   kDisksAlongTheChain
//                   `disks` distinct disks (16 unless given) on one chain of
//                   distinct junk IDs of the volume's size code (none of the
//                   volume's): disk k's header is the data of a record at
//                   k / disks of the chain, its 160 track starts the records
//                   just after it; the volume's sectors end the chain. Each
//                   disk's walks start further along than the last's.
//   kGappedSpreadStarts
//                   as kSpreadStarts, with sector kGapSector missing on
//                   every odd track: every file has gaps, and every walk
//                   for a gap goes to the end of the file.
//   kReverseStarts  one disk (found once) whose track starts are records
//                   spread evenly along one chain of distinct junk, track
//                   0's the last and track 159's the first: every walk the
//                   tool makes in track order meets the chain further back
//                   than all walks before it.
//   kAlternatingChains
//                   one disk (found once) on two chains that interleave:
//                   records of 16 bytes of data, each one's data the other
//                   chain's next head, both ending at the volume's sectors.
//                   Even tracks start on one chain, odd on the other, spread
//                   evenly along them in track order.
//   kDisksOnTwoChains
//                   `disks` distinct disks (16 unless given) on two chains
//                   that interleave as kAlternatingChains': disk k's header
//                   is data of both chains at k / disks of them, its 164
//                   track starts spread evenly along its stretch, on the two
//                   chains by turns, in track order; the volume's sectors
//                   end both chains.
//   kDisksOnTwoChainsReversed
//                   as kDisksOnTwoChains, with each disk's track starts met
//                   in reverse: track 0's the last of its stretch, track
//                   163's the first.
//   kForwardStarts  one disk (found once) whose 160 track starts are records
//                   spread evenly along one chain of distinct junk, in track
//                   order.
//   kForwardStartsWithCopies
//                   as kForwardStarts, with a copy of the volume's sectors
//                   but each track's last (their IDs and their data) after
//                   each kCopyPeriod - kCopiedSectors junk records: the IDs
//                   a walk seeks are met again every kCopyPeriod records,
//                   further apart than a walk reads before it hands over,
//                   and each track's last sector only at the chain's end.
//                   The files are the same.
#ifndef D88TEST_HOSTILEIMAGES_H_
#define D88TEST_HOSTILEIMAGES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "D88Writer.h"

namespace d88test {

enum class Hostile {
  kSharedStart,
  kDistinctJunk,
  kSpreadStarts,
  kManyDisks,
  kDisksAlongTheChain,
  kGappedSpreadStarts,
  kReverseStarts,
  kAlternatingChains,
  kDisksOnTwoChains,
  kDisksOnTwoChainsReversed,
  kForwardStarts,
  kForwardStartsWithCopies
};

// The sector number missing on the odd tracks of the gapped images.
constexpr int kGapSector = 5;

// The records from one copy of the volume's sectors to the next in
// kForwardStartsWithCopies, the copy included.
constexpr int kCopyPeriod = 150000;
// The sectors of one copy: all but each track's last.
constexpr int kCopiedSectors = 160 * 8;

// The family's image of about `bytes` bytes (at least the volume's).
Bytes hostileImage(Hostile family, size_t bytes, int disks = 16);

// The plain image with the same files as the families found 32 times: the
// volume stored plainly, and the header that leads back to it.
Bytes plainWholeDiskImage();

// The plain image with the files and the gaps of kGappedSpreadStarts,
// found 32 times.
Bytes plainGappedImage();

// `disks` plain disks with the files of kDisksAlongTheChain.
Bytes plainDisksImage(int disks);

// The files a run on any of these images writes, in order: (name, size).
std::vector<std::pair<std::string, int>> wholeDiskFiles(int times);

// The disk followed by a header whose size field leads back to it, so that
// the scan for disks finds it 32 times.
Bytes withLeadBack(Bytes disk);

// The standard benchmark image, plain: 64 full disks of 11 files each.
// Appends the files a run writes, in order, to *files when it is given.
Bytes fullDisksImage(std::vector<std::pair<std::string, int>>* files = nullptr);

}  // namespace d88test

#endif  // D88TEST_HOSTILEIMAGES_H_

// D88Image: a reader for D88 files (see D88Format.h for the layout).
//
// The reader finds the disks in a file, makes one of them current, and reads
// its sectors by ID the way a floppy controller does: it walks a track's
// records in stored order and takes the first whose ID matches.
//
// The reader only reads the image, through an ImageFile: a regular file or
// block device of the host by default. It prints nothing and allocates
// nothing (create() allocates the reader itself, and nothing else does).
//
// Every count and offset taken from the file is checked before use and
// computed in 64 bits, so no content of the file makes an operation read or
// write outside its buffers or overflow. The results are exactly those of
// walking the track anew at every call, and the work is bounded whatever
// the file holds (see each operation). Operations report through their
// results only, and each read takes all it depends on as its arguments: no
// call but open and selectDisk leaves state that changes what a later read
// delivers (what earlier walks found changes only what a read costs). A
// reader is used from one thread at a time; readers of their own may be
// used on as many threads at once.
#ifndef D88IMAGE_D88IMAGE_H_
#define D88IMAGE_D88IMAGE_H_

#include <cstdint>
#include <memory>
#include <type_traits>

#include "d88image/D88Format.h"
#include "d88image/HostImageFile.h"
#include "d88image/ImageFile.h"
#include "d88image/detail/ReadWindow.h"
#include "d88image/detail/SectorFinder.h"
#include "d88image/detail/SideScan.h"

namespace d88 {

// The reader is large: 7,595,648 bytes on x86-64 (its read windows, what
// earlier walks found, the records the last two long walks passed, the
// disk table), of which reading an ordinary image touches about 300 KiB.
// It can be neither copied nor moved. One declared
// as a local variable on a thread's stack of a few MiB (2 MiB is common)
// overflows that stack and crashes: hold it through create(), or in static
// storage.
class D88Image {
 public:
  // A sector's ID: the C, H, R and N bytes of its record head.
  struct SectorId {
    int c, h, r, n;
  };
  // Where a run starts: a track index of the current disk and the ID of
  // the first sector read on it.
  struct RunStart {
    int track;
    SectorId id;
  };
  // The sector numbers first..last that a run steps through on one side.
  struct SectorRange {
    int first, last;
  };
  // The range a single sector read assumes for its side unless told
  // otherwise: 1..16, what floppy sides hold.
  static constexpr SectorRange kSectorsOneToSixteen{1, 16};

  // What a sector read reports with the bytes it delivers.
  struct SectorRead {
    int delivered;  // the bytes written to dst
    bool found;     // the sector was found (it may still give fewer bytes)
    // The found record's density, deleted-data mark and status bytes; 0
    // when the sector was not found.
    uint8_t density, deleted, status;
  };

  // What readRun reports of one step of its run.
  struct RunStep {
    int64_t offset;  // where the step's bytes begin in dst
    int length;      // the step's bytes: 128 << n, or fewer for the run's last
    int delivered;   // the bytes the sector gave, 0..length; the rest are zeros
    bool found;      // the sector was found (it may still give fewer bytes)
    // The step's place: track index, C, H and R as the run stepped them;
    // they may lie outside a byte's values or the track table.
    int64_t track, c, h, r;
    // The found record's density, deleted-data mark and status bytes; 0
    // when the sector was not found.
    uint8_t density, deleted, status;
  };
  // Where readRun reports its steps: call(context, step) for each; none
  // when call is null (as in RunStepSink{}).
  struct RunStepSink {
    void (*call)(void* context, const RunStep& step);
    void* context;
  };

  // Measures of the reader's work since the last open, for callers and
  // tests that bound it.
  struct Stats {
    int64_t recordHeadsRead;  // record heads read by walks, the chain index and listings
  };

  // A new reader on the heap, as by D88Image(): the way to hold one. The
  // one allocation the library makes. Returns null when the memory cannot
  // be had (it throws nothing).
  static std::unique_ptr<D88Image> create();

  // No file; disk count 0; no disk current.
  D88Image();
  // Closes the image file if this reader opened one.
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;
  D88Image(D88Image&&) = delete;
  D88Image& operator=(D88Image&&) = delete;

  // With a path: closes any file this reader still holds and forgets what
  // its walks found, opens `path` for reading and scans it for disks.
  // Returns false when the file cannot be opened, and when `path` names
  // something other than a regular file or a block device (a directory, a
  // pipe or FIFO, a socket, a character device), which is refused without
  // blocking; the reader then holds no file. Otherwise returns true,
  // whatever the number of disks found, 0 included. The scan follows the
  // size fields from offset 0 and stops after 64 disks, at the first header
  // that cannot be read whole, or after a disk whose size field puts the
  // next disk outside 0..2^31-1 (that disk is still counted). It leaves the
  // current-disk state as it was. Costs one read of 688 bytes per disk.
  // With a null path: closes the file if one is open; disk count 0, media
  // type -1. Returns true.
  bool open(const char* path);
  // As open(path), reading `file` instead, which the caller owns and keeps
  // while the reader uses it (until the next open). A file that changes
  // meanwhile gives results that may be stale, never a read or write
  // outside the reader's buffers. Returns true.
  bool open(ImageFile& file);

  // Why the last open(path) returned false, as HostImageFile::openError
  // tells it: the system's error, or 0 when the path names something other
  // than a regular file or block device. 0 after any other open.
  int openError() const { return hostFile_.openError(); }

  // The number of disks found by the last open, 0..64.
  int diskCount() const { return diskCount_; }

  // Where disk `index` starts in the file; -1 for an index outside
  // 0..diskCount()-1.
  int64_t diskOffset(int index) const {
    return index >= 0 && index < diskCount_ ? diskOffsets_[index] : -1;
  }

  // True when, since the last open, the file reported an error reading
  // bytes that an operation needed (an error in bytes that no operation
  // needed, such as a bad page in data a walk passes over, does not count).
  // The operation delivered the bytes that arrived before it, so its result
  // may be short.
  bool hadReadError() const { return window_.errors() != 0 || data_.errors() != 0; }

  Stats stats() const { return Stats{headsRead_}; }

  // Makes disk `index` (0-based) current and loads its header. Returns false
  // with no open file (nothing changes), with an index outside
  // 0..diskCount()-1, or when the header cannot be read whole; in the last
  // two cases no disk is current afterwards. Costs one header read.
  bool selectDisk(int index);

  // The current disk's name: up to 16 bytes, NUL-terminated; empty when no
  // disk is current. Points into the reader: valid while it lives, rewritten
  // by the next selectDisk.
  const char* diskName() const { return diskName_; }

  // The current disk's media byte, 0..255; -1 when no disk is current.
  int mediaType() const { return mediaType_; }

  // The current disk's write-protect byte, 0..255 (0x10: protected); -1
  // when no disk is current.
  int writeProtect() const { return writeProtect_; }

  // The current disk's size field; 0 when no disk is current.
  int32_t diskSize() const { return diskSize_; }

  // True when track index `track` of the current disk is present: its entry
  // is positive, within the disk's size, and the start lies below 2^31.
  bool hasTrack(int track) const { return trackStart(track) >= 0; }

  // Reads the first sector of track index `track` of the current disk whose
  // ID is `id` into dst, as a walk of the track from its first record finds
  // it: the walk stops at the first record whose sector count is 0 (before
  // comparing its ID), after the record whose index equals its own sector
  // count minus one, and where the file ends; a track whose start lies at
  // or past 2^31 is absent.
  // Returns the bytes delivered (the smaller of the sector's data size and
  // len, or fewer where the file ends inside the data), whether the sector
  // was found, and its record's marks: whether its bytes may be wrong (a
  // status other than 0) or were written as deleted data. Not found, with
  // nothing delivered, when the sector is not there, when len <= 0, or when
  // no disk is current.
  // Requires dst to hold len bytes.
  // Cost: the first read of a side (track, C, H, N) walks the track once
  // and finds every number of `side` on it together, so that reading the
  // others costs no walk while the reader remembers them; a number outside
  // `side` costs a walk of its own. However long a track's records run,
  // a chain of them is read about once for all the walks that meet it.
  // Never writes past dst[len - 1], and its result never depends on `side`
  // or on any earlier call.
  SectorRead readSector(int track, SectorId id, uint8_t* dst, int len,
                        SectorRange side = kSectorsOneToSixteen);

  // Reads a run of sectors of 128 << n bytes each (n: start.id.n) into dst,
  // from `start`, until len bytes are filled; the last step may be short.
  // After each sector the ID steps on: r + 1, or, after range.last,
  // range.first on the other side (h 0 -> 1 on the same cylinder, h 1 -> 0
  // on cylinder c + 1), and the track index + 1.
  // Returns the bytes of whole steps delivered: the run stops at the first
  // sector that is missing or shorter than its step. 0 for len <= 0 and for
  // a size code outside 0..23.
  // Requires dst to hold len bytes; bytes of a short last sector may be
  // written past the returned count.
  // Cost: as readSector with side `range` for each track the run reaches;
  // the sectors of one track come from one walk.
  // Never steps by anything but `start` and `range`: no earlier call
  // changes where a run goes.
  int readSectors(RunStart start, SectorRange range, uint8_t* dst, int len);

  // As readSectors, but a run that goes on past gaps until len bytes are
  // filled. A found step delivers the smaller of its sector's data size and
  // its length; the step's other bytes, and every byte of a step whose
  // sector is missing (not found, an absent track, a track index outside
  // the table, an ID byte outside 0..255), are written as zeros. Reports
  // each step to `sink`, in order.
  // Returns the bytes delivered by found sectors; 0, with nothing written
  // and no step reported, for len <= 0 or a size code outside 0..23.
  // Requires dst to hold len bytes, or to be null: then nothing is written,
  // and the run reads, returns and reports what it would deliver (for a
  // caller that needs its steps alone).
  // Cost: as readSectors for the tracks the run reaches; a missing step on
  // an absent track or with an ID byte outside 0..255 reads nothing.
  // Never writes past dst[len - 1]; as readSectors, no earlier call changes
  // where it goes.
  int readRun(RunStart start, SectorRange range, uint8_t* dst, int len, RunStepSink sink = {});

  // As readRun, calling step(const RunStep&) for each step: any callable,
  // a lambda with captures included. Allocates nothing.
  template <typename Step>
  int readRun(RunStart start, SectorRange range, uint8_t* dst, int len, Step&& step) {
    using Callable = std::remove_reference_t<Step>;
    const RunStepSink sink{
        [](void* context, const RunStep& s) { (*static_cast<Callable*>(context))(s); },
        const_cast<void*>(static_cast<const void*>(&step))};
    return readRun(start, range, dst, len, sink);
  }

  // Writes the C, H, R, N bytes of each record of track index `track`, in
  // stored order, 4 bytes a record, as many as fit in len. The walk ends
  // after the record whose index equals its own sector count minus one, or
  // where the file ends; a sector count of 0 does not end it.
  // Returns the bytes written (a multiple of 4); 0 for len < 4 or an absent
  // track. Requires dst to hold len bytes.
  // Cost: a walk of the records it lists; nothing is looked up or kept.
  int readTrackIds(int track, uint8_t* dst, int len);

  // As readTrackIds, writing each record's whole head (SectorHeader::kSize
  // bytes) instead of its ID. Returns the bytes written (a multiple of
  // SectorHeader::kSize); 0 for a len below it or an absent track.
  int readTrackHeads(int track, uint8_t* dst, int len);

  // ---- Below this line: how the reader does it. Clients need not read on.
  //
  // The walks. A walk from a track start for (C, H, N) finds the asked
  // number and the other numbers of its side's range at once; single reads'
  // walks, and runs' walks of 64 records or more, are remembered by (track
  // start, ID) in a memo of 65,536 entries (what is pushed out is walked
  // again); a walk also notes the first record it passes of the other IDs a
  // run may ask next. A walk reads at most 65,535 records plus those up to
  // the next 64 KiB boundary; past it, no count can end the walk, and the
  // walks that meet up to two chains share one reading of each, in whatever
  // order they meet it, for the sides of the track table and up to four
  // other sides at a time, so that each record of a chain is read about
  // once (twice where walks meet two chains by turns further back each
  // time); an extension that meets the records one of the last two long
  // walks passed takes them in from what that walk kept, without reading
  // them again. Where copies of an ID along the chain leave a reading
  // unable to tell the first after a landmark, the chain is read again from there
  // only until it meets them, the reading telling the rest. A walk that
  // meets a third chain, or asks for a fifth side off the table, has the
  // chain read again from there. Sector data far from the track start
  // comes through a second window, refilled by its pages alone where reads
  // go to and fro, so that scattered copies cost their pages, not a
  // window each, each of its two keeping up to 1 MiB read in order, so that
  // files that read the same sectors one after another read them from the
  // file once. A refill keeps what a window holds of the bytes it would
  // read. A walk cut short by a read error is not made again while
  // the bytes that failed still fail: each call reads them again instead.
  // The units: D88Image.cpp (the container:
  // open, disks, track starts), SectorFinder.cpp (the ID lookup, with the
  // premises that make it exact), SectorRun.cpp (single reads and run
  // stepping), TrackListing.cpp (track listing).

 private:
  // The file position of the first record of `track`, or -1 when no file is
  // open, the index is outside the table, or the track is absent: its entry
  // is 0, negative or beyond the current disk's size, or the start lies at
  // or past kPositionLimit.
  int64_t trackStart(int track) const;
  // Steps through a run as readSectors and readRun do, calling
  // step(scan, place, offset, length) for each step until it returns false
  // or len is filled; scan is null where the step's track is absent or its
  // C or H is not a byte. Requires n in 0..kMaxSizeCode.
  struct Place {
    int64_t track, c, h, r;
  };
  template <typename Step>
  void forEachStep(Place at, SectorRange range, int n, int len, Step step);
  // Copies the data of the found record f of the track from `start` into
  // dst, at most len bytes, and its head into head when given. Returns the
  // data bytes copied; with a null dst, those it would copy.
  int deliver(int64_t start, detail::Found f, uint8_t* dst, int len, uint8_t* head = nullptr);
  // Reads `file` from now on (null: none), forgetting all that was found;
  // closes the host file unless it is `file`. Disk count 0.
  void attach(ImageFile* file);
  void resetCurrentDisk();
  // Writes `width` bytes of each record head of `track`, from its ID.
  int copyTrackHeads(int track, uint8_t* dst, int len, int width);

  HostImageFile hostFile_;
  // Walks read record heads through window_; sector data that is not in it
  // (data at the end of a long chain) comes through data_, so that the
  // records of the next walk from nearby stay in window_.
  detail::ReadWindow window_;
  detail::ReadWindow data_;
  int64_t headsRead_ = 0;
  detail::SectorFinder finder_{&window_, &headsRead_};
  int diskCount_ = 0;
  int32_t diskOffsets_[kMaxDisks] = {};
  int32_t diskSize_ = 0;
  int32_t diskOffset_ = 0;
  int32_t trackTable_[DiskHeader::kTrackCount] = {};
  int mediaType_ = -1;
  int writeProtect_ = -1;
  char diskName_[DiskHeader::kNameSize + 1] = {};
};

}  // namespace d88

#endif  // D88IMAGE_D88IMAGE_H_

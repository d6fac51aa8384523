// ReadWindow: a window of the image file held in memory, the buffering
// under the D88 reader. A part of D88Image, not meant for use on its own.
//
// The window holds up to kSize consecutive bytes of the file, filled by one
// read of the ImageFile; a walk longer than that grows it, up to kMaxSize,
// so that walks from nearby starts of one long track find their records
// still there. Reads inside it cost no call. Nothing at or past
// kPositionLimit is ever read. A fill that fails before the bytes asked for
// is followed by a read of just those bytes, and so is every read in what
// that fill could not deliver: a read fails only where a byte it needs
// cannot be read. Such a failure is counted until the file is detached; a
// read that meets one delivers the bytes that arrived before it.
#ifndef D88IMAGE_DETAIL_READWINDOW_H_
#define D88IMAGE_DETAIL_READWINDOW_H_

#include <cstdint>
#include <cstring>

#include "d88image/D88Format.h"
#include "d88image/ImageFile.h"

namespace d88::detail {

class ReadWindow {
 public:
  // A record's data is at most 65,535 bytes, so any one record head or data
  // fits in one window.
  static constexpr int kSize = 256 * 1024;
  // Past 65,535 records of at least 16 bytes, plus a block of 64 KiB, the
  // chain index takes over a walk (ChainIndex.h): a window of this size
  // holds a walk's records up to there. Its pages are touched only by walks
  // that long.
  static constexpr int kMaxSize = 2 * 1024 * 1024;
  // Each of the two windows of copyScattered holds up to this much: half
  // the room, so that a stretch of sector data read by one file after
  // another (a volume at the end of a long chain) stays whole in one.
  static constexpr int kScatteredSize = kMaxSize / 2;
  // A fill starts at a multiple of kAlign in the file (a page) when that
  // still holds the bytes asked for, into a window that starts on a cache
  // line: the host then copies whole pages to whole cache lines, and the
  // copies out of the window start alike from one fill to the next.
  static constexpr int kAlign = 4096;
  static constexpr int kCacheLine = 64;

  ReadWindow() = default;
  ReadWindow(const ReadWindow&) = delete;
  ReadWindow& operator=(const ReadWindow&) = delete;

  // Reads `file` from now on (null: none), with an empty window and no
  // errors counted. Does not take ownership.
  void attach(ImageFile* file);
  bool isOpen() const { return file_ != nullptr; }
  // How many reads have failed to deliver bytes asked for since the file
  // was attached.
  uint32_t errors() const { return errors_; }
  // Where the last counted failure was: the position and length of the
  // bytes asked for (0, 0 before any).
  int64_t lastFailurePosition() const { return failurePos_; }
  int lastFailureLength() const { return failureLen_; }

  // Copies up to len bytes at pos into dst with one read, leaving the
  // window as it is. Returns the bytes that arrived: fewer than len where
  // the file or the position range ends or a read fails. Requires len >= 0.
  int readDirect(int64_t pos, uint8_t* dst, int len);

  // Points at the bytes at pos inside the window, refilling it when they
  // are not all there, and sets *got to how many are available there, up to
  // len: fewer only where the file ends or a read failed (0, and a null
  // result, when nothing is). A refill starts at `anchor` when that keeps
  // the bytes inside kSize (so that a walk from the anchor stays in the
  // window), else at pos; either rounded down to a multiple of kAlign where
  // the bytes still fit. Bytes that follow on the window, of a walk from an
  // anchor inside it that kSize cannot hold, are appended instead, up to
  // kMaxSize. A refill keeps what the window holds of the bytes it would
  // read, rather than reading them again. Valid until the next call.
  // Requires 0 <= len <= kSize.
  const uint8_t* view(int64_t pos, int len, int64_t anchor, int* got) {
    // The window never holds bytes at or past kPositionLimit, so bytes
    // inside it are below the limit too.
    const int64_t offset = pos - start_;
    if (offset >= 0 && offset + len <= length_) {
      *got = len;
      return bytes_ + offset;
    }
    return refill(pos, len, anchor, got);
  }

  // Reads the record head at pos by itself, as readDirect does, into a
  // buffer of its own, leaving the window as it is; sets *got to the bytes
  // that arrived. Points at them, valid until the next call.
  const uint8_t* headAlone(int64_t pos, int* got) {
    *got = readDirect(pos, alone_, SectorHeader::kSize);
    return alone_;
  }

  // True when the len bytes at pos are all in the window.
  bool holds(int64_t pos, int len) const { return pos >= start_ && pos + len <= start_ + length_; }

  // Copies what view(pos, len, anchor) points at into dst; returns its *got.
  int copy(int64_t pos, uint8_t* dst, int len, int64_t anchor = -1) {
    int got = 0;
    const uint8_t* src = view(pos, len, anchor, &got);
    if (got > 0) std::memcpy(dst, src, static_cast<size_t>(got));
    return got;
  }

  // As copy(pos, dst, len), for reads here and there in the file, on a
  // window used for nothing else (it never grows past kScatteredSize): the
  // bytes come from the window or from a second one of kScatteredSize held
  // in the room the first does not use, the least recently used of the
  // two refilled. A refill for bytes that do not follow on the one
  // refilled (within kSize past its end) reads only the pages that hold
  // them, so that reads that go to and fro between two places cost no
  // refill each, and reads scattered wider cost their own pages, not a
  // window each. A refill that follows on its window reads only the bytes
  // it does not hold, and keeps those it holds while they fit, so that a
  // stretch read in order again and again is read from the file once.
  // With a null dst the bytes are read and counted alike, and copied
  // nowhere.
  int copyScattered(int64_t pos, uint8_t* dst, int len);

 private:
  const uint8_t* refill(int64_t pos, int len, int64_t anchor, int* got, bool scattered = false);
  // Fills the second window with the pages that hold the len bytes at pos
  // (twice what it held, up to kScatteredSize, when they follow on it);
  // true when they all arrived.
  bool fillSecond(int64_t pos, int len);
  // Reads up to `want` bytes at start_ + length_ into the window's end;
  // true when the read failed.
  bool append(int want);

  // Counts a failure to deliver the len bytes at pos.
  void countFailure(int64_t pos, int len) {
    ++errors_;
    failurePos_ = pos;
    failureLen_ = len;
  }

  // (Ordered so that the fields fill one cache line before the bytes.)
  ImageFile* file_ = nullptr;
  int64_t failurePos_ = 0;
  uint32_t errors_ = 0;
  int failureLen_ = 0;
  // The window holds length_ bytes of the file from start_, all below
  // kPositionLimit. atEnd_ is set when the fill stopped at the end of the
  // file (not at an error), so that a read past the window's end inside it
  // is known to be short.
  int64_t start_ = 0;
  int length_ = 0;
  // The second window of copyScattered: secondLength_ bytes from
  // secondStart_ (below kPositionLimit) at bytes_ + kScatteredSize; secondNewer_
  // when it was used last.
  int32_t secondStart_ = 0;
  int secondLength_ = 0;
  bool atEnd_ = false;
  bool secondNewer_ = false;
  // What the last failed fill could not deliver, [failedFrom_, failedTo_):
  // read there a record at a time, not by fills that fail again.
  int64_t failedFrom_ = 0, failedTo_ = 0;
  uint8_t alone_[SectorHeader::kSize] = {};  // what headAlone read
  alignas(kCacheLine) uint8_t bytes_[kMaxSize];
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_READWINDOW_H_

// PlainReader: the reference for D88Image's results. The obvious loop over
// the file's bytes, read whole at open: every sector read walks its track
// from the first record, and nothing found is remembered. The differential
// tests and the reader fuzz target compare D88Image with it call by call.
#ifndef D88TEST_PLAINREADER_H_
#define D88TEST_PLAINREADER_H_

#include <cstdint>
#include <vector>

#include "d88image/D88Image.h"

namespace d88test {

// The steps a readRun reported, for comparing two readers' runs.
struct StepLog {
  std::vector<d88::D88Image::RunStep> steps;
  static void add(void* log, const d88::D88Image::RunStep& step) {
    static_cast<StepLog*>(log)->steps.push_back(step);
  }
  // A sink that adds each step to this log.
  d88::D88Image::RunStepSink sink() { return {add, this}; }
};
// True when two steps report alike, field by field.
bool sameStep(const d88::D88Image::RunStep& a, const d88::D88Image::RunStep& b);

class PlainReader {
 public:
  PlainReader() = default;
  ~PlainReader();
  PlainReader(const PlainReader&) = delete;
  PlainReader& operator=(const PlainReader&) = delete;

  // The same operations, with the same results, as d88::D88Image.
  bool open(const char* path);
  int diskCount() const { return diskCount_; }
  bool selectDisk(int index);
  const char* diskName() const { return diskName_; }
  int mediaType() const { return mediaType_; }
  // A single read walks its track for the one ID it asks: `side` changes
  // nothing here, as it changes no result of D88Image.
  d88::D88Image::SectorRead readSector(
      int track, d88::D88Image::SectorId id, uint8_t* dst, int len,
      d88::D88Image::SectorRange side = d88::D88Image::kSectorsOneToSixteen);
  int readSectors(d88::D88Image::RunStart start, d88::D88Image::SectorRange range, uint8_t* dst,
                  int len);
  int readTrackIds(int track, uint8_t* dst, int len);
  int writeProtect() const { return writeProtect_; }
  int32_t diskSize() const { return diskSize_; }
  bool hasTrack(int track) const { return trackStart(track) >= 0; }
  int readTrackHeads(int track, uint8_t* dst, int len);
  int readRun(d88::D88Image::RunStart start, d88::D88Image::SectorRange range, uint8_t* dst,
              int len, d88::D88Image::RunStepSink sink = {});
  // Bytes in [from, to) cannot be read from now on: a read that needs one
  // delivers the bytes before it, as a file with a bad page does.
  void failBetween(int64_t from, int64_t to) {
    failFrom_ = from;
    failTo_ = to;
  }

 private:
  // Finds the sector as readSector does; copies its head to head and up to
  // len bytes of its data to dst. Returns the data bytes, -1 when not found.
  int find(int track, int64_t c, int64_t h, int64_t r, int n, uint8_t* head, uint8_t* dst, int len);
  // Reads up to len bytes at pos, never at or past 2^31; returns how many
  // arrived.
  int64_t readAt(int64_t pos, uint8_t* dst, int64_t len);
  int64_t trackStart(int track) const;
  int copyHeads(int track, uint8_t* dst, int len, int width);
  template <typename T>
  static void stepOn(d88::D88Image::SectorRange range, T* track, T* c, T* h, T* r);

  bool open_ = false;
  std::vector<uint8_t> bytes_;  // the file, up to 2^31 bytes
  int64_t failFrom_ = -1, failTo_ = -1;
  int diskCount_ = 0;
  int32_t diskOffsets_[64] = {};
  int32_t diskSize_ = 0;
  int32_t diskOffset_ = 0;
  int32_t trackTable_[164] = {};
  int mediaType_ = -1;
  int writeProtect_ = -1;
  char diskName_[17] = {};
};

}  // namespace d88test

#endif  // D88TEST_PLAINREADER_H_

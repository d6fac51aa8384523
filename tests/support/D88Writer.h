// A small D88 writer of the tests' own: builds images in memory from disks,
// tracks and records, with any header field overridden, so that each test
// can start from a valid image and damage it in one named way.
#ifndef D88TEST_D88WRITER_H_
#define D88TEST_D88WRITER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace d88test {

using Bytes = std::vector<uint8_t>;

struct Record {
  uint8_t c = 0, h = 0, r = 1, n = 2;
  uint8_t density = 0, deleted = 0, status = 0;
  Bytes data;
  std::optional<uint16_t> sectorCount;  // default: the number of records on the track
  std::optional<uint16_t> dataSize;     // default: data.size()
};

struct Track {
  std::vector<Record> records;
};

struct Disk {
  std::string name;  // up to 16 bytes
  uint8_t mediaType = 0x10;
  uint8_t writeProtect = 0;
  std::map<int, Track> tracks;                 // by track index; tracks are stored in index order
  std::optional<int32_t> sizeField;            // default: the disk's real size
  std::map<int, int32_t> trackEntryOverrides;  // track table entries set as given
};

// The bytes of one disk: header, then its tracks in index order.
Bytes buildDisk(const Disk& disk);
// Disks back to back.
Bytes buildImage(const std::vector<Disk>& disks);

// Writes little-endian values into a byte buffer.
void putLe16(Bytes& b, size_t at, uint16_t v);
void putLe32(Bytes& b, size_t at, uint32_t v);

// A raw volume of the tool's fixed geometry: 80 cylinders, 2 sides, 9
// sectors of 512 bytes; logical sector L is track index L / 9, sector
// L % 9 + 1. The directory is logical sectors 8..12, 160 slots.
class Volume {
 public:
  static constexpr int kSectorSize = 512;
  static constexpr int kSectorsPerTrack = 9;
  static constexpr int kTracks = 160;
  static constexpr int kSectors = kTracks * kSectorsPerTrack;
  static constexpr int kDirectorySector = 8;
  static constexpr int kFirstFileSector = 13;

  Volume();

  // Sets slot j to the given 16 bytes.
  void setSlot(int j, const Bytes& slot);
  // Sets slot j to name (8, space-padded), separator, extension (3,
  // space-padded), first and last logical sector.
  void setFile(int j, const std::string& name, const std::string& ext, uint16_t first,
               uint16_t last);
  // Places content at logical sector `first` and lists it in slot j with the
  // sector count the content needs (at least one).
  void addFile(int j, const std::string& name, const std::string& ext, uint16_t first,
               const Bytes& content);
  // Marks slot j as the end of the directory.
  void endDirectory(int j);
  // Fills every sector but the directory's with deterministic filler and
  // empties the directory.
  void fillWithPattern(uint32_t seed);

  Bytes& raw() { return raw_; }
  const Bytes& raw() const { return raw_; }
  uint8_t* sector(int logical) { return raw_.data() + logical * kSectorSize; }

  // The volume as a D88 disk: every track with its 9 records, stored in the
  // order that `order` gives for a track index (a permutation of 1..9);
  // numerical order by default.
  Disk toDisk(const std::string& name,
              const std::function<std::vector<int>(int track)>& order = nullptr) const;

 private:
  Bytes raw_;
};

// The 16 bytes of a directory slot.
Bytes slotBytes(const std::string& name, char separator, const std::string& ext, uint16_t first,
                uint16_t last);

// Deterministic filler: byte i of the content seeded by `seed`.
Bytes pattern(size_t size, uint32_t seed);

// Writes bytes to a file; returns false on failure.
bool writeFile(const std::string& path, const Bytes& bytes);
// Reads a whole file; empty when it cannot be read.
Bytes readFile(const std::string& path);

}  // namespace d88test

#endif  // D88TEST_D88WRITER_H_

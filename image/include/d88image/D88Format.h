// The D88 container format: offsets, sizes and limits, described once.
//
// A D88 file is one or more disk images laid end to end. Disk 0 starts at
// file offset 0; disk k + 1 starts at disk k's offset plus disk k's size
// field. Multi-byte fields are little-endian.
//
// Each disk opens with a DiskHeader of 688 bytes:
//
//   0x00  16  disk name, NUL-padded (no NUL when all 16 bytes are used)
//   0x10   1  name terminator                                 (not read)
//   0x11   9  reserved                                        (not read)
//   0x1A   1  write-protect flag: 0x10 when protected
//   0x1B   1  media type, 0..255, reported as it is
//   0x1C   4  disk size in bytes, header and tracks included (signed)
//   0x20 656  track table: 164 signed 4-byte offsets, counted from the
//             disk's first byte, of each track's first sector record;
//             0 (or a negative value) means the track is absent
//
// A track is a run of sector records. Each record is a SectorHeader of 16
// bytes followed at once by the sector's data; the next record follows the
// data:
//
//   0   1  C: cylinder of the sector ID
//   1   1  H: head of the sector ID
//   2   1  R: sector number of the sector ID
//   3   1  N: size code; the sector holds 128 << N bytes
//   4   2  number of sectors in this track (unsigned)
//   6   1  density: 0x00 double, 0x40 single; reported as it is
//   7   1  deleted-data mark: 0x10 when the data carries it
//   8   1  status the controller gave when the disk was read: 0 is
//          success; 0xA0 ID CRC error, 0xB0 data CRC error, 0xE0 no
//          address mark, 0xF0 no data mark; reported as it is
//   9   5  reserved                                           (not read)
//   14  2  data size: bytes of data after this header (unsigned)
#ifndef D88IMAGE_D88FORMAT_H_
#define D88IMAGE_D88FORMAT_H_

#include <cstdint>

namespace d88 {

// Assembles an unsigned 16-bit value from p[0] (low) and p[1] (high).
// Requires two readable bytes at p; independent of the host's byte order.
inline uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Assembles a signed 32-bit value from p[0] (lowest) to p[3] (highest), the
// bits taken as two's complement. Requires four readable bytes at p.
inline int32_t readLe32(const uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  if (u <= static_cast<uint32_t>(INT32_MAX)) return static_cast<int32_t>(u);
  return -static_cast<int32_t>(~u) - 1;  // the two's complement value, without overflow
}

// The most disks a file is scanned for; later disks are never reached.
constexpr int kMaxDisks = 64;

// The header that opens every disk.
struct DiskHeader {
  static constexpr int kSize = 688;
  static constexpr int kNameOffset = 0x00;
  static constexpr int kNameSize = 16;
  static constexpr int kWriteProtectOffset = 0x1A;
  static constexpr uint8_t kWriteProtected = 0x10;
  static constexpr int kMediaTypeOffset = 0x1B;
  static constexpr int kDiskSizeOffset = 0x1C;
  static constexpr int kTrackTableOffset = 0x20;
  static constexpr int kTrackEntrySize = 4;
  static constexpr int kTrackCount = 164;
};
static_assert(DiskHeader::kTrackTableOffset +
                      DiskHeader::kTrackCount * DiskHeader::kTrackEntrySize ==
                  DiskHeader::kSize,
              "the track table ends the disk header");

// The record head before each sector's data, decoded.
struct SectorHeader {
  static constexpr int kSize = 16;
  // C, H, R and N lie side by side, in this order, from kCylinderOffset.
  static constexpr int kCylinderOffset = 0;
  static constexpr int kHeadOffset = 1;
  static constexpr int kRecordOffset = 2;
  static constexpr int kSizeCodeOffset = 3;
  static constexpr int kIdSize = 4;  // C, H, R, N
  static constexpr int kSectorCountOffset = 4;
  static constexpr int kDensityOffset = 6;
  static constexpr int kDeletedOffset = 7;
  static constexpr int kStatusOffset = 8;
  static constexpr int kDataSizeOffset = 14;

  static constexpr uint8_t kDeletedData = 0x10;
  // Status values of a failed read.
  static constexpr uint8_t kIdCrcError = 0xA0;
  static constexpr uint8_t kDataCrcError = 0xB0;
  static constexpr uint8_t kNoAddressMark = 0xE0;
  static constexpr uint8_t kNoDataMark = 0xF0;

  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
  uint16_t sectorCount = 0;
  uint16_t dataSize = 0;

  // Decodes the kSize bytes at p. Requires kSize readable bytes.
  static SectorHeader decode(const uint8_t* p) {
    SectorHeader s;
    s.c = p[kCylinderOffset];
    s.h = p[kHeadOffset];
    s.r = p[kRecordOffset];
    s.n = p[kSizeCodeOffset];
    s.sectorCount = readLe16(p + kSectorCountOffset);
    s.dataSize = readLe16(p + kDataSizeOffset);
    return s;
  }
};

// Positions in the file are handled below 2^31: nothing at or beyond this
// offset is read, and the disk scan ends at a disk that would start there.
constexpr int64_t kPositionLimit = int64_t{1} << 31;

// The largest size code N whose sector length 128 << N is a positive signed
// 32-bit value.
constexpr int kMaxSizeCode = 23;
constexpr int kSectorLengthBase = 128;

}  // namespace d88

#endif  // D88IMAGE_D88FORMAT_H_

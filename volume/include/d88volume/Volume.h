// The fixed volume that every program reads on every disk: its geometry
// and its directory's layout.
//
// Two sides; every side has 9 sectors numbered 1..9 of 512 bytes (size code
// 2). Logical sector L lies on track index L / 9 (side index % 2 of cylinder
// index / 2) at sector number L % 9 + 1. The directory fills logical sectors
// 8..12: 160 slots of 16 bytes.
//
// A directory slot:
//   0   8  name, padded with spaces
//   8   1  separator: a space when the file has no extension
//   9   3  extension, padded with spaces
//   12  2  first logical sector (unsigned, little-endian)
//   14  2  last logical sector, inclusive (unsigned, little-endian)
// Byte 0 of a slot is 0x00 for an empty slot and '@' for the end of the
// directory.
#ifndef D88VOLUME_VOLUME_H_
#define D88VOLUME_VOLUME_H_

#include <cstdint>

namespace d88volume {

constexpr int kSectorsPerSide = 9;
constexpr int kSides = 2;
constexpr int kCylinders = 80;
constexpr int kSectorSizeCode = 2;
constexpr int kSectorSize = 512;
constexpr int kFirstSectorNumber = 1;
constexpr int kLastSectorNumber = kSectorsPerSide;

constexpr int kDirectoryFirstSector = 8;  // logical: track 0, sector 9
constexpr int kDirectorySectors = 5;
constexpr int kDirectoryBytes = kDirectorySectors * kSectorSize;
constexpr int kSlotSize = 16;
constexpr int kSlotNameOffset = 0;
constexpr int kSlotNameSize = 8;
constexpr int kSlotSeparatorOffset = 8;
constexpr int kSlotExtensionOffset = 9;
constexpr int kSlotExtensionSize = 3;
constexpr int kSlotFirstSectorOffset = 12;
constexpr int kSlotLastSectorOffset = 14;
constexpr uint8_t kEmptySlot = 0x00;
constexpr uint8_t kEndOfDirectory = '@';

// Name, dot, extension and the terminating NUL.
constexpr int kOutputNameSize = kSlotNameSize + 1 + kSlotExtensionSize + 1;
// One whole disk of this geometry: the largest file that is written.
constexpr int kVolumeSectors = kCylinders * kSides * kSectorsPerSide;
constexpr int kVolumeBytes = kVolumeSectors * kSectorSize;

// Where a track index lies: side index % 2 of cylinder index / 2.
constexpr int cylinderOf(int track) { return track / kSides; }
constexpr int headOf(int track) { return track % kSides; }

}  // namespace d88volume

#endif  // D88VOLUME_VOLUME_H_

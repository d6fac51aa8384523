// The directory of the volume on the current disk: read as one run that
// goes on past gaps, and walked slot by slot into the files it lists. The
// one reading of the directory that every program shares.
#ifndef D88VOLUME_DIRECTORY_H_
#define D88VOLUME_DIRECTORY_H_

#include <cstdint>

#include "d88image/D88Image.h"
#include "d88volume/Volume.h"

namespace d88volume {

// The sector numbers every run of the volume steps through on a side.
constexpr d88::D88Image::SectorRange kVolumeRange{kFirstSectorNumber, kLastSectorNumber};

// Where a run from logical sector `logical` starts: its track index and ID.
constexpr d88::D88Image::RunStart runStartOf(int logical) {
  const int track = logical / kSectorsPerSide;
  return {track,
          {cylinderOf(track), headOf(track), logical % kSectorsPerSide + kFirstSectorNumber,
           kSectorSizeCode}};
}

// What the directory's run gave.
struct DirectoryRead {
  // The bytes of whole sectors up to the run's first gap (2560, 2048, ...,
  // 0): the number d88extract's size line prints.
  int runBytes = 0;
  // The directory sectors found whole, gaps or not, 0..kDirectorySectors.
  int wholeSectors = 0;
};

// Reads the kDirectoryBytes of the directory of `image`'s current disk into
// `directory`, as a run that goes on past gaps through the volume's sector
// range (kVolumeRange, given to the reader: nothing is left set on it). The
// bytes of a sector that is missing are zeros, and so is every slot that a
// short sector does not deliver whole: such slots read as empty. Requires
// `directory` to hold kDirectoryBytes. Cost: one run over five sectors;
// allocates nothing.
DirectoryRead readDirectory(d88::D88Image& image, uint8_t* directory);

// Forms the host name of a directory slot into out (kOutputNameSize bytes):
// the name field up to its first space, a '.' when the separator is not a
// space, the extension up to its first space, then a NUL.
void formName(const uint8_t* slot, char* out);

// One file of a directory, as its slot lists it.
struct ListedFile {
  int slot;                    // its place among the directory's slots, 0-based
  const uint8_t* bytes;        // the slot's kSlotSize bytes
  char name[kOutputNameSize];  // the formed name, NUL-terminated
  int first, last;             // its first and last logical sectors
  int track, cylinder, head;   // where its first logical sector lies
  int sector;                  //   and its sector number
  int size;                    // the listed size in bytes; zero or negative when last < first
};

// Calls visit(context, file) for each file listed in the kDirectoryBytes of
// `directory`, in slot order: empty slots are passed over, and a slot that
// begins with '@' ends the directory. Allocates nothing.
void forEachListedFile(const uint8_t* directory,
                       void (*visit)(void* context, const ListedFile& file), void* context);

}  // namespace d88volume

#endif  // D88VOLUME_DIRECTORY_H_

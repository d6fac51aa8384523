// The account of an image: what d88extract recovers from it, disk by disk
// and file by file, for d88info (and any other front end) to show. It is
// computed by the same code the program runs: the reader, the directory
// walk of the listing and the extraction's run, so that it cannot tell
// another story than the program's.
#ifndef D88EXTRACT_ACCOUNT_H_
#define D88EXTRACT_ACCOUNT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Volume.h"

namespace d88extract {

// What d88extract does with a listed file.
enum class FileOutcome {
  kComplete,         // written, every sector whole
  kGaps,             // written, some sectors zeros (missing or short)
  kFirstMissing,     // not written: the first sector is missing or short
  kSizeNotPositive,  // not written: the listed size is zero or negative
  kNameRefused,      // not written: the name cannot be a file name
};

struct FileAccount {
  int slot = 0;      // 0-based place among the directory's slots
  std::string name;  // the formed name's bytes (Shift_JIS)
  int track = 0;     // first sector: track index and sector number
  int sector = 0;
  int size = 0;                                   // the listed size, signed
  int sectors = 0;                                // sectors of the written length
  int missing = 0;                                // of them, zeros in the written file
  int errors = 0;                                 // found with a status byte other than 0
  int deleted = 0;                                // found with the deleted-data mark
  std::vector<std::pair<int, int>> missingBytes;  // [from, to) of the written file, merged
  FileOutcome outcome = FileOutcome::kComplete;
  bool written = false;     // d88extract writes it
  int replacedByDisk = -1;  // the later file of the same name that replaces it,
  int replacedBySlot = -1;  // or -1
  char symbol = '?';        // its mark on the disk's map
};

// The volume's sectors, one character each, in logical order.
//   D directory   a symbol: one file's   * two or more claim it
//   ! an error status   x a file's sector that is missing   - missing, not claimed
//   . there, not claimed
struct VolumeMap {
  char sectors[kVolumeSectors] = {};

  // The row of side h and sector number kFirstSectorNumber + r: one
  // character per cylinder.
  std::string row(int h, int r) const {
    std::string out;
    for (int c = 0; c < kCylinders; ++c) out += sectors[(c * kSides + h) * kSectorsPerSide + r];
    return out;
  }
};

struct DiskAccount {
  int index = 0;
  int64_t offset = 0;
  int32_t sizeField = 0;
  std::string name;  // Shift_JIS bytes
  int mediaType = -1;
  int writeProtect = 0;  // the header's byte: 0x10 when protected
  int tracks = 0;        // present in the track table
  int64_t records = 0;
  int longTracks = 0;  // tracks counted only to kRecordsCounted records
  int64_t idCrcErrors = 0, dataCrcErrors = 0, noAddressMarks = 0, noDataMarks = 0, otherErrors = 0;
  int64_t deletedRecords = 0;
  int64_t duplicateIds = 0;       // records whose ID an earlier record of the track carries
  int directoryBytes = 0;         // the size line
  int laterDirectorySectors = 0;  // present after the directory run stopped
  std::vector<FileAccount> files;
  VolumeMap map;
};

struct ImageAccount {
  std::string path;
  int64_t size = -1;  // bytes; -1 when the host cannot tell
  std::vector<DiskAccount> disks;
  int cutShortDisk = -1;           // the first disk that the file ends inside, or -1
  int64_t cutShortAt = 0;          // where the file ends inside it, from the disk's start
  int64_t bytesAfterLastDisk = 0;  // after the last disk found, fewer than 64
  int64_t bytesNeverRead = 0;      // after the 64th disk: further disks are never read
};

// A track of more records than this is counted to here: a floppy track
// holds far fewer, and the bound keeps the account's work that of the run.
constexpr int kRecordsCounted = 1024;

// Fills *account for the image at `path`, reading it through the program's
// reader. Returns false, with only the path set, when it cannot be opened.
// Cost: about that of a d88extract run on the image, plus at most
// kRecordsCounted record heads per track; writes no file.
bool accountImage(const char* path, ImageAccount* account);

// The status d88info exits with for an account: 2 when something is
// damaged (a file written with gaps or not written for its first sector, a
// directory read in part, a file that ends inside a disk), else 0.
int accountStatus(const ImageAccount& account);

// The media type's name (2D, 2DD, 2HD, 1D, 1DD), or "" for another value.
const char* mediaTypeName(int mediaType);
// The outcome as a word for scripts: "complete", "gaps", "firstSectorMissing",
// "sizeNotPositive", "nameRefused".
const char* outcomeWord(FileOutcome outcome);

// The account as text for a person (UTF-8), and as a JSON document.
std::string accountText(const ImageAccount& account);
std::string accountJson(const ImageAccount& account);

}  // namespace d88extract

#endif  // D88EXTRACT_ACCOUNT_H_

// The account of an image: what d88extract recovers from it, disk by disk
// and file by file, for d88info, the page and any other front end to show,
// and, when asked, whether a folder holds what was recovered. It is made by
// the code the program runs: the reader, the directory read, the files'
// runs and the rule of what is written, so that it cannot tell another
// story than the program's.
#ifndef D88VOLUME_ACCOUNT_H_
#define D88VOLUME_ACCOUNT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "d88image/D88Image.h"
#include "d88volume/Damage.h"
#include "d88volume/Volume.h"
#include "d88volume/WriteRule.h"

namespace d88volume {

// What a folder holds under the name of a file the account calls written
// (and not replaced), compared with the bytes the image gives for it.
enum class CheckResult {
  kNotChecked,  // no folder was given, or the file is not written or replaced
  kVerified,    // the same bytes
  kMissing,     // no entry of that name
  kShort,       // fewer bytes, all of them the image's
  kDiffers,     // a byte differs (or the file is longer)
  kNotRegular,  // a directory, a link or something else that is not a regular file
};

struct FileCheck {
  CheckResult result = CheckResult::kNotChecked;
  int64_t present = 0;     // the folder file's bytes
  int64_t differsAt = -1;  // kDiffers: the first offset that differs
};

// Compares the folder's file `name` with the `size` bytes at `expected`.
using FolderCompare = FileCheck (*)(void* context, const char* name, const uint8_t* expected,
                                    size_t size);

using ByteRanges = std::vector<std::pair<int, int>>;  // [from, to), merged

struct FileAccount;
// Takes the bytes of the run of each listed file of disk `disk` as the
// account makes them: `size` is 0 for a file whose size is not positive.
// `file` is whole but for its place among the disk's files.
using FileBytesSink = void (*)(void* context, int disk, const FileAccount& file,
                               const uint8_t* bytes, size_t size);

struct FileAccount {
  int slot = 0;      // 0-based place among the directory's slots
  std::string name;  // the formed name's bytes (Shift_JIS)
  int track = 0;     // first sector: track index and sector number
  int sector = 0;
  int size = 0;                   // the listed size, signed
  int sectors = 0;                // sectors of the written length
  int missing = 0;                // of them, zeros in the written file
  int errors = 0;                 // found with a status byte other than 0
  int deleted = 0;                // found with the deleted-data mark
  bool firstSectorWhole = false;  // the run's first sector was found whole
  ByteRanges missingBytes;        // of the written file: zeros
  ByteRanges suspectBytes;        // of the written file: from sectors with an error status
  FileOutcome outcome = FileOutcome::kComplete;
  bool written = false;     // d88extract writes it
  int replacedByDisk = -1;  // the later file that replaces it (see replacementKey),
  int replacedBySlot = -1;  // or -1
  char symbol = '?';        // its mark on the disk's map
  FileCheck check;
};

// The volume's sectors, one character each, in logical order.
//   = directory   a symbol: one file's   * two or more claim it
//   ! an error status   _ a file's sector that is missing   - missing, not claimed
//   . there, not claimed
struct VolumeMap {
  char sectors[kVolumeSectors] = {};

  // The character of cylinder c, side h and sector number
  // kFirstSectorNumber + r.
  char at(int c, int h, int r) const { return sectors[(c * kSides + h) * kSectorsPerSide + r]; }

  // The row of side h and sector number kFirstSectorNumber + r: one
  // character per cylinder.
  std::string row(int h, int r) const {
    std::string out(kCylinders, ' ');
    for (int c = 0; c < kCylinders; ++c) out[static_cast<size_t>(c)] = at(c, h, r);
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
  int64_t duplicateIds = 0;  // records whose ID an earlier record of the track carries
  int directoryBytes = 0;    // the size line: the directory's run up to its first gap
  // Directory sectors found whole after that gap; their slots are listed too.
  int laterDirectorySectors = 0;
  bool directoryInPart = false;  // the directory was read in part (directoryInPart)
  std::vector<FileAccount> files;
  VolumeMap map;
};

struct ImageAccount {
  std::string path;
  int64_t size = -1;                               // bytes; -1 when the host cannot tell
  WritePolicy policy = WritePolicy::kFormedNames;  // whose writes the outcomes tell of
  bool looksLikeD88 = false;  // some disk looks like a D88 file's (looksLikeD88)
  std::vector<DiskAccount> disks;
  int cutShortDisk = -1;   // the first disk that the file ends inside, or -1
  int64_t cutShortAt = 0;  // where the file ends inside it, from the disk's start
  // After the last disk found (fewer than 64) and after the 64th; -1 when a
  // read error hid where the disks end.
  int64_t bytesAfterLastDisk = 0;
  int64_t bytesNeverRead = 0;
  // A read of the image failed: where (the first byte it could not
  // deliver), in which disk (-1: outside every disk found, such as the next
  // disk's header), and errno as it left it.
  bool readError = false;
  int64_t readErrorAt = -1;
  int readErrorDisk = -1;
  int readErrorCode = 0;
  bool checked = false;  // the written files were compared with a folder
};

// The account's working storage: a disk's volume run, the run of a file
// that reaches past the volume, the directory, a track's record heads and
// the volume map's claims, about 1.5 MB on the heap. A caller that accounts
// many images (a catalogue's worker) makes one and hands it to each account
// in turn through AccountOptions::work, so that no image pays for making
// it. Each account sets every part it reads before reading it: what one
// account leaves in it changes no later result. Used by one account at a
// time. Making one allocates it without zeroing it (it throws
// std::bad_alloc when the memory cannot be had); it can be neither copied
// nor moved.
class AccountWork {
 public:
  struct Area;  // its layout, private to the account
  AccountWork();
  ~AccountWork();
  AccountWork(const AccountWork&) = delete;
  AccountWork& operator=(const AccountWork&) = delete;
  Area& area() { return *area_; }

 private:
  std::unique_ptr<Area> area_;
};

struct AccountOptions {
  NameRules rules = kHostNameRules;  // whose file system the files are written on
  // Which program's writes the outcomes tell of: d88extract's by default.
  // Under kSafeNames no file replaces another (d88 numbers names).
  WritePolicy policy = WritePolicy::kFormedNames;
  // When given, every file the account calls written and not replaced is
  // compared with the folder through it.
  FolderCompare compare = nullptr;
  void* context = nullptr;
  // When given, called with every listed file's bytes (catalogues that
  // digest them).
  FileBytesSink sink = nullptr;
  void* sinkContext = nullptr;
  // When given, the working storage the account uses (one account at a
  // time); else each call makes its own.
  AccountWork* work = nullptr;
};

// A track of more records than this is counted to here: a floppy track
// holds far fewer, and the bound keeps the account's work that of the run.
constexpr int kRecordsCounted = 1024;

// Fills *account (path, read error and size aside) from `image`, which has
// just opened the image file of `size` bytes (-1: unknown). Requires a
// reader on which nothing has been read since open. Cost: about that of a
// d88extract run on the image, in the same one reading of each disk, plus
// at most kRecordsCounted record heads per track, plus, with a compare,
// one call per written file (each reads its folder file at most once);
// without options.work, the making of one. Writes no file; prints nothing.
void accountImage(d88::D88Image& image, int64_t size, const AccountOptions& options,
                  ImageAccount* account);

// Fills *disk with the account of disk `index` of `image` alone, as
// accountImage makes it for that disk, but for what needs the other disks
// (the replaced-by fields stay -1). Unlike accountImage it may be called on
// a reader that has read before; the disk current afterwards is `index`.
// Returns false, with *disk as it was, for an index outside
// 0..image.diskCount()-1. Cost: accountImage's for one disk. Writes no
// file; prints nothing.
bool accountDisk(d88::D88Image& image, int index, const AccountOptions& options, DiskAccount* disk);

// Opens the host file `path` and accounts it, with where a read failed.
// Returns false, with only the path set and *openError (when given) the
// system's errno, 0 when the file is not a regular file or block device,
// when it cannot be opened.
bool accountPath(const char* path, const AccountOptions& options, ImageAccount* account,
                 int* openError = nullptr);

class WatchedFile;
// As accountPath past its open: accounts `image`, which has just opened
// `watched` (over a host file of `size` bytes, -1: unknown), with where a
// read of it failed. Requires what accountImage requires.
void accountWatched(d88::D88Image& image, const WatchedFile& watched, int64_t size,
                    const AccountOptions& options, ImageAccount* account);

// What `account` found, as its status and its reasons (DamageReasons.h)
// tell it. Costs a pass over the account's files.
ImageFindings findingsOf(const ImageAccount& account);

// The status d88info and d88 exit with for an account: exitStatus of what
// it found (a read error; an image cut short, a directory read in part, a
// file whose outcome is damage, a checked file not verified). Costs a walk
// of the account's files.
int accountStatus(const ImageAccount& account);

// The media type's name (2D, 2DD, 2HD, 1D, 1DD), or "" for another value.
const char* mediaTypeName(int mediaType);
// The system's reason for the account's read error ("" when none was met).
std::string readErrorReason(const ImageAccount& account);
// The check as a word: "verified", "missing", "short", "differs",
// "notRegularFile"; "" when not checked.
const char* checkWord(CheckResult result);

}  // namespace d88volume

#endif  // D88VOLUME_ACCOUNT_H_

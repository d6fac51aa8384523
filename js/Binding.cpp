// The entry points of the d88image package's WebAssembly module, for its
// JavaScript side (index.js), which is their only caller.
//
// Each open image is a file of the module's memory file system, which holds
// the one copy of its bytes (outside the module's memory), and a reader of
// its own that keeps its memory of earlier reads between calls. An image is
// named by a handle, 1 and up; 0 names none. Calls run one at a time
// (JavaScript's one thread).
//
// Results that are not a single number are left in the module's result
// area (one per module), valid until the next call: a JSON text, or bytes,
// or bytes with a table of int32 values. The JavaScript side copies them out
// at once. Arguments have been checked by the JavaScript side; the reader
// checks them again, and an unknown handle or disk gives an empty result.
//
// Design note: memory. The module's memory grows up to a fixed maximum and
// never shrinks; a reader is 7.4 MB of it. Images live in a fixed table of
// slots, and a slot keeps its reader when its image is closed, for the next
// open to reuse: after a close, opening as many images again takes no more
// memory. An open succeeds only when, with the image's reader in place,
// kCallRoom bytes can still be had; every other call takes less than that
// for the time of the call and gives it back, so none of them can run out,
// nor make the memory grow (which would detach every view of it that the
// JavaScript side holds, the file handler's data among them). An open that
// cannot get its reader or that room changes nothing and says so. Beyond
// that, any allocation that fails ends the module (a trap) rather than
// returning null for the library to write through.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Run.h"
#include "d88image/D88Image.h"
#include "d88volume/Account.h"
#include "d88volume/AccountJson.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/NameKey.h"
#include "d88volume/SavedNames.h"
#include "d88volume/ShiftJis.h"
#include "d88volume/Volume.h"
#include "d88volume/WatchedFile.h"

namespace {

using d88::D88Image;
using json = nlohmann::ordered_json;

// More slots than readers fit in the module's largest memory (2 GiB).
constexpr int kMaxImages = 1024;
// What a call other than open may take at most while it runs: a run of
// kMaxRunLength bytes with its table of steps, the largest result.
constexpr size_t kCallRoom = 48u << 20;
// The account's working storage (AccountWork), made once: its size, with
// room to spare.
constexpr size_t kAccountWorkRoom = 4u << 20;
// The longest run read: far more than any floppy disk holds (1.3 MB).
constexpr int kMaxRunLength = 16 << 20;
// The most records a track gives: as many as a record head's 16-bit
// sector count can name, a record each. Only a crafted chain lists more.
constexpr int kMaxTrackRecords = 1 << 16;
// The module's paths of images, "/images/N.d88", fit.
constexpr size_t kPathRoom = 32;

// What d88jsOpen returns when it cannot open the image.
constexpr int kOpenFailed = 0;
constexpr int kNoMemory = -1;

struct OpenImage {
  bool open = false;
  char path[kPathRoom] = {};
  double size = 0;                   // the file's bytes
  int current = -1;                  // the reader's current disk, when known
  std::unique_ptr<D88Image> reader;  // kept after close, for the next open

  // Makes disk `index` current, reading its header only when another disk
  // was: a call on a disk costs what the reader's call costs.
  bool select(int index) {
    if (index == current) return true;
    current = reader->selectDisk(index) ? index : -1;
    return current == index;
  }
};

OpenImage gImages[kMaxImages];  // handle - 1
std::unique_ptr<d88volume::AccountWork> gWork;

struct Result {
  std::string text;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> table;
};
Result gResult;

// A sector read's bytes and marks (found, density, deleted, status), apart
// from the result area so that a read allocates nothing.
uint8_t gSector[0xFFFF];  // the largest data size a record can give
int32_t gSectorMarks[4];

// A file's run, apart from the result area so that reading a file neither
// allocates nor clears the room of the largest file.
uint8_t gFileRun[d88volume::kVolumeBytes];

// The bytes of the next call's argument, written there by the JavaScript
// side (d88jsArgument): names and lists of names are no C strings.
std::vector<uint8_t> gArgument;

std::string argumentText(int size) {
  const size_t n = std::min(gArgument.size(), static_cast<size_t>(std::max(size, 0)));
  return std::string(gArgument.begin(), gArgument.begin() + static_cast<std::ptrdiff_t>(n));
}

d88volume::NameRules rulesOf(int windows) {
  return windows != 0 ? d88volume::NameRules::kWindows : d88volume::NameRules::kPosix;
}

OpenImage* imageOf(int handle) {
  if (handle < 1 || handle > kMaxImages) return nullptr;
  OpenImage& image = gImages[handle - 1];
  return image.open ? &image : nullptr;
}

// The image's reader with disk `disk` current, or null.
D88Image* diskOf(int handle, int disk) {
  OpenImage* image = imageOf(handle);
  if (image == nullptr || disk < 0 || disk >= image->reader->diskCount()) return nullptr;
  if (!image->select(disk)) return nullptr;
  return image->reader.get();
}

// Whether `bytes` can be allocated now. The probe goes through a volatile
// pointer so that the allocation is made, not elided.
bool roomFor(size_t bytes) {
  static void* volatile probe;
  probe = std::malloc(bytes);
  const bool got = probe != nullptr;
  std::free(probe);
  probe = nullptr;
  return got;
}

// A slot for an image: a closed one with a reader first, else an unused one.
OpenImage* freeSlot() {
  OpenImage* unused = nullptr;
  for (OpenImage& image : gImages) {
    if (image.open) continue;
    if (image.reader) return &image;
    if (unused == nullptr) unused = &image;
  }
  return unused;
}

void appendStep(void* context, const D88Image::RunStep& s) {
  auto* table = static_cast<std::vector<int32_t>*>(context);
  // Offsets and places fit: a run is shorter than 2^31 bytes, so it takes
  // fewer steps than that.
  const int32_t row[] = {static_cast<int32_t>(s.offset),
                         s.length,
                         s.delivered,
                         s.found ? 1 : 0,
                         static_cast<int32_t>(s.track),
                         static_cast<int32_t>(s.c),
                         static_cast<int32_t>(s.h),
                         static_cast<int32_t>(s.r),
                         s.density,
                         s.deleted,
                         s.status};
  table->insert(table->end(), std::begin(row), std::end(row));
}

struct Wanted {
  int slot;
  bool found;
  d88volume::ListedFile file;
};

void noteWanted(void* context, const d88volume::ListedFile& file) {
  auto* wanted = static_cast<Wanted*>(context);
  if (wanted->found || file.slot != wanted->slot) return;
  wanted->file = file;
  wanted->found = true;
}

}  // namespace

extern "C" {

// Opens the image file at `path`, of `size` bytes, in a reader of its own
// (a closed image's when there is one). Returns its handle; kOpenFailed (0)
// when the file cannot be opened, kNoMemory (-1) when the module's memory
// has no room for another image: then nothing has changed. Cost: a
// reader's making (7.4 MB) when no closed image left one, and the reader's
// open.
EMSCRIPTEN_KEEPALIVE int d88jsOpen(const char* path, double size) {
  if (std::strlen(path) >= kPathRoom) return kOpenFailed;
  OpenImage* image = freeSlot();
  if (image == nullptr) return kNoMemory;
  const bool made = !image->reader;
  if (made) image->reader = D88Image::create();
  if (!image->reader) return kNoMemory;
  if (!gWork && roomFor(kAccountWorkRoom)) gWork = std::make_unique<d88volume::AccountWork>();
  if (!gWork || !roomFor(kCallRoom)) {
    // The room the calls need is worth more than a reader for the next
    // open: one made for this open is given back.
    if (made) image->reader.reset();
    return kNoMemory;
  }
  if (!image->reader->open(path)) return kOpenFailed;
  std::strcpy(image->path, path);
  image->size = size;
  image->current = -1;
  image->open = true;
  return static_cast<int>(image - gImages) + 1;
}

// Closes the image's file and keeps its reader for the next open; the
// handle names none afterwards (until an open gives it again). Leaves the
// file in the file system for the caller to remove.
EMSCRIPTEN_KEEPALIVE void d88jsClose(int handle) {
  OpenImage* image = imageOf(handle);
  if (image == nullptr) return;
  image->reader->open(nullptr);
  image->open = false;
}

// The number of images open.
EMSCRIPTEN_KEEPALIVE int d88jsOpenCount() {
  return static_cast<int>(std::count_if(std::begin(gImages), std::end(gImages),
                                        [](const OpenImage& i) { return i.open; }));
}

// 1 when the image is a D88 image as d88 and d88info tell it
// (d88volume::looksLikeD88: some disk with a known media type and a record
// on its tracks), else 0. Cost: looksLikeD88's.
EMSCRIPTEN_KEEPALIVE int d88jsLooksLikeD88(int handle) {
  OpenImage* image = imageOf(handle);
  if (image == nullptr) return 0;
  image->current = -1;  // the check selects the disks itself
  return d88volume::looksLikeD88(*image->reader) ? 1 : 0;
}

// The disks of the image as a JSON array in the result area's text: index,
// offset, name (decoded), nameBytes (an array of numbers), mediaType,
// mediaTypeName (or null), writeProtected, size; a disk whose header
// cannot be read is left out. Returns the number of disks in the array.
EMSCRIPTEN_KEEPALIVE int d88jsDisks(int handle) {
  json disks = json::array();
  OpenImage* image = imageOf(handle);
  for (int i = 0; image != nullptr && i < image->reader->diskCount(); ++i) {
    D88Image& r = *image->reader;
    if (!image->select(i)) continue;
    const auto* name = reinterpret_cast<const uint8_t*>(r.diskName());
    const size_t nameSize = std::strlen(r.diskName());
    const char* media = d88volume::mediaTypeName(r.mediaType());
    disks.push_back({{"index", i},
                     {"offset", r.diskOffset(i)},
                     {"name", d88volume::shiftJisToUtf8(name, nameSize)},
                     {"nameBytes", std::vector<uint8_t>(name, name + nameSize)},
                     {"mediaType", r.mediaType()},
                     {"mediaTypeName", *media != '\0' ? json(media) : json(nullptr)},
                     {"writeProtected", r.writeProtect() != 0},
                     {"size", r.diskSize()}});
  }
  gResult.text = disks.dump(-1, ' ', false, json::error_handler_t::replace);
  return static_cast<int>(disks.size());
}

// Where a sector read leaves its bytes and its marks (found, density,
// deleted, status): fixed places, valid until the next sector read.
EMSCRIPTEN_KEEPALIVE const uint8_t* d88jsSectorBytes() { return gSector; }
EMSCRIPTEN_KEEPALIVE const int32_t* d88jsSectorMarks() { return gSectorMarks; }

// Reads sector (c, h, r, n) of track `track` of disk `disk`, as
// D88Image::readSector does, into the sector bytes with its marks.
// Returns the bytes delivered; -1 when the sector is not found. Cost: the
// reader's read; allocates nothing.
EMSCRIPTEN_KEEPALIVE int d88jsReadSector(int handle, int disk, int track, int c, int h, int r,
                                         int n) {
  std::fill(std::begin(gSectorMarks), std::end(gSectorMarks), 0);
  D88Image* reader = diskOf(handle, disk);
  if (reader == nullptr) return -1;
  const D88Image::SectorRead got = reader->readSector(track, {c, h, r, n}, gSector, sizeof gSector);
  if (!got.found) return -1;
  gSectorMarks[0] = 1;
  gSectorMarks[1] = got.density;
  gSectorMarks[2] = got.deleted;
  gSectorMarks[3] = got.status;
  return got.delivered;
}

// Reads a run of `length` bytes (0..kMaxRunLength) as D88Image::readRun
// does, with sector numbers first..last on a side, into the result area's
// bytes, and its steps into the table, 11 values a step: offset, length,
// delivered, found, track, c, h, r, density, deleted, status. Returns the
// bytes that found sectors delivered; -1 for an unknown handle or disk or
// a length outside its range. Takes at most kCallRoom while it runs.
EMSCRIPTEN_KEEPALIVE int d88jsReadRun(int handle, int disk, int track, int c, int h, int r, int n,
                                      int first, int last, int length) {
  gResult.table.clear();
  D88Image* reader = diskOf(handle, disk);
  if (reader == nullptr || length < 0 || length > kMaxRunLength) return -1;
  gResult.bytes.assign(static_cast<size_t>(length), 0);
  return reader->readRun({track, {c, h, r, n}}, {first, last}, gResult.bytes.data(), length,
                         {appendStep, &gResult.table});
}

// The record heads (heads != 0) or IDs of track `track` of disk `disk`, as
// D88Image::readTrackHeads and readTrackIds give them, in the result
// area's bytes: the first kMaxTrackRecords of a track that lists more.
// Returns their count. Cost: a walk of the records given, again with twice
// the room each time the room fills: at most twice one walk's reads in
// all; the room never exceeds kMaxTrackRecords heads, nor the file's bytes.
EMSCRIPTEN_KEEPALIVE int d88jsTrack(int handle, int disk, int track, int heads) {
  D88Image* reader = diskOf(handle, disk);
  gResult.bytes.clear();
  if (reader == nullptr || !reader->hasTrack(track)) return 0;
  const int width = heads != 0 ? d88::SectorHeader::kSize : d88::SectorHeader::kIdSize;
  // A floppy track holds a few dozen records; a chain may hold millions,
  // but no more than the file has room for, a head at least each.
  constexpr int kFirstRoom = 1024;
  const double fits = imageOf(handle)->size / d88::SectorHeader::kSize + 1;
  const int most = fits < kMaxTrackRecords ? static_cast<int>(fits) : kMaxTrackRecords;
  for (int room = std::min(kFirstRoom, most);; room = room > most / 2 ? most : room * 2) {
    gResult.bytes.resize(static_cast<size_t>(room) * width);
    const int len = room * width;
    const int got = heads != 0 ? reader->readTrackHeads(track, gResult.bytes.data(), len)
                               : reader->readTrackIds(track, gResult.bytes.data(), len);
    if (got < len || room == most) {
      gResult.bytes.resize(static_cast<size_t>(got));
      return got / width;
    }
  }
}

// The account of disk `disk` alone (d88volume::accountDisk) as its JSON
// object, in the result area's text. Returns 1; 0 for an unknown handle
// or disk.
EMSCRIPTEN_KEEPALIVE int d88jsDiskAccount(int handle, int disk) {
  gResult.text.clear();
  OpenImage* image = imageOf(handle);
  if (image == nullptr) return 0;
  image->current = -1;  // the account selects the disk itself
  d88volume::AccountOptions options;
  options.work = gWork.get();
  d88volume::DiskAccount account;
  if (!d88volume::accountDisk(*image->reader, disk, options, &account)) return 0;
  gResult.text = d88volume::diskAccountJson(account);
  return 1;
}

// Where d88jsFile leaves a file's bytes: a fixed place, valid until the
// next call of it.
EMSCRIPTEN_KEEPALIVE const uint8_t* d88jsFileBytes() { return gFileRun; }

// The bytes of the run of the file of directory slot `slot` on disk `disk`:
// the same directory read and the same run as d88extract's, whether or not
// it writes the file; at d88jsFileBytes(). Returns their count; -1 when
// the directory lists no file at that slot. Cost: the directory's read and
// the file's run; allocates nothing.
EMSCRIPTEN_KEEPALIVE int d88jsFile(int handle, int disk, int slot) {
  D88Image* reader = diskOf(handle, disk);
  if (reader == nullptr) return -1;
  uint8_t directory[d88volume::kDirectoryBytes];
  d88volume::readDirectory(*reader, directory);
  Wanted wanted{slot, false, {}};
  d88volume::forEachListedFile(directory, noteWanted, &wanted);
  if (!wanted.found) return -1;
  d88volume::FileHealth health;
  return d88volume::readFileRun(*reader, wanted.file, gFileRun, &health);
}

// The image's account, d88info --json's document, with `name` as its path,
// in the result area's text. Returns 1; 0 when the file cannot be opened.
// Cost: that of d88info --json on the image, in the image's own reader,
// which is opened on the file again for it (it forgets its earlier walks).
EMSCRIPTEN_KEEPALIVE int d88jsAccount(int handle, const char* name) {
  gResult.text.clear();
  OpenImage* image = imageOf(handle);
  if (image == nullptr) return 0;
  d88::HostImageFile host;
  if (!host.open(image->path)) return 0;
  d88volume::AccountOptions options;
  options.work = gWork.get();
  d88volume::ImageAccount account;
  d88volume::WatchedFile watched(host);
  image->reader->open(watched);
  d88volume::accountWatched(*image->reader, watched, host.size(), options, &account);
  // Back on a file of its own while `watched` is still there.
  image->current = -1;
  image->reader->open(image->path);
  account.path = name;
  gResult.text = d88volume::accountJson(account);
  return 1;
}

// Runs d88extract on the image's file; returns its exit status. Its
// standard streams go to the module's, and each file it writes to the
// module's onHostFile. Standard output is line-buffered, so that each line
// is out as soon as it is printed. The run's image is closed at its end.
// The program's reader and buffers are the module's static storage.
EMSCRIPTEN_KEEPALIVE int d88jsExtract(int handle) {
  OpenImage* image = imageOf(handle);
  if (image == nullptr) return 1;
  static char program[] = "d88extract";
  char* argv[] = {program, image->path, nullptr};
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const int status = d88extract::run(2, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  d88extract::closeImage();
  return status;
}

// Room for `size` bytes of argument for the next name call; returns where
// the JavaScript side writes them (valid until the next call of this).
EMSCRIPTEN_KEEPALIVE uint8_t* d88jsArgument(int size) {
  gArgument.assign(static_cast<size_t>(std::max(size, 0)), 0);
  return gArgument.data();
}

// The name (d88volume::recoveredName) that the `size` bytes of the
// argument, a listed name, are saved under from directory slot `slot`, by
// Windows' rules when `windows` is not 0, else by POSIX ones; in the result
// area's text. Returns its length in bytes.
EMSCRIPTEN_KEEPALIVE int d88jsSavedName(int size, int slot, int windows) {
  gResult.text = d88volume::recoveredName(argumentText(size), slot, rulesOf(windows));
  return static_cast<int>(gResult.text.size());
}

// The argument's bytes, a listed name, decoded for reading
// (d88volume::shownName), in the result area's text. Returns its length.
EMSCRIPTEN_KEEPALIVE int d88jsShownName(int size) {
  gResult.text = d88volume::shownName(argumentText(size));
  return static_cast<int>(gResult.text.size());
}

// The folder an image's files go under (d88volume::imageFolderName), from
// the argument, the image's file name in UTF-8; in the result area's text.
// Returns its length.
EMSCRIPTEN_KEEPALIVE int d88jsFolderName(int size, int windows) {
  gResult.text = d88volume::imageFolderName(argumentText(size), rulesOf(windows));
  return static_cast<int>(gResult.text.size());
}

// The key by which two names are one file (d88volume::nameKey) of the
// argument, a name in UTF-8; in the result area's text. Returns its length.
EMSCRIPTEN_KEEPALIVE int d88jsNameKey(int size, int windows) {
  gResult.text = d88volume::nameKey(argumentText(size), rulesOf(windows));
  return static_cast<int>(gResult.text.size());
}

// The names that the argument's names (a JSON array of strings) are given
// in one folder, all of them reserved first and then given in turn
// (d88volume::FolderNames: each keeps its own name unless an earlier one
// was given a name of its key, and only those are numbered): a JSON array
// of as many strings, in the result area's text. Returns their count; -1
// when the argument is no such array.
EMSCRIPTEN_KEEPALIVE int d88jsFolderNames(int size, int windows) {
  gResult.text.clear();
  const json names = json::parse(argumentText(size), nullptr, false);
  if (!names.is_array()) return -1;
  d88volume::FolderNames folder(rulesOf(windows));
  for (const json& name : names) {
    if (!name.is_string()) return -1;
    folder.reserve(name.get<std::string>());
  }
  json given = json::array();
  for (const json& name : names) given.push_back(folder.give(name.get<std::string>()));
  gResult.text = given.dump(-1, ' ', false, json::error_handler_t::replace);
  return static_cast<int>(given.size());
}

// The result area: its text (NUL-terminated), bytes and table.
EMSCRIPTEN_KEEPALIVE const char* d88jsText() { return gResult.text.c_str(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* d88jsBytes() { return gResult.bytes.data(); }
EMSCRIPTEN_KEEPALIVE int d88jsByteCount() { return static_cast<int>(gResult.bytes.size()); }
EMSCRIPTEN_KEEPALIVE const int32_t* d88jsTable() { return gResult.table.data(); }
EMSCRIPTEN_KEEPALIVE int d88jsTableCount() { return static_cast<int>(gResult.table.size()); }

// Frees what the result area holds, once it has been copied out.
EMSCRIPTEN_KEEPALIVE void d88jsRelease() { gResult = Result(); }

}  // extern "C"

// The module's allocations: one that fails ends the module with a message
// (a trap the JavaScript side sees as an error) instead of giving a null
// pointer that the library, built without exceptions, would write through.
// The nothrow forms give null, as they promise, for the callers that check.
namespace {
// `size` bytes aligned to `alignment` (a power of two), or null.
void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
  void* p = nullptr;
  alignment = std::max(alignment, sizeof(void*));
  return posix_memalign(&p, alignment, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

void* allocated(std::size_t size, std::size_t alignment) {
  void* p = tryAllocate(size, alignment);
  if (p == nullptr) {
    std::fputs("d88image: the module's memory is exhausted\n", stderr);
    std::abort();
  }
  return p;
}

constexpr std::size_t kPlain = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t size) { return allocated(size, kPlain); }
void* operator new[](std::size_t size) { return allocated(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocated(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocated(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return tryAllocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return tryAllocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return tryAllocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return tryAllocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The module's memcpy: one bulk-memory copy (this file is built with bulk
// memory). The C library's own hands each copy of 512 bytes or more to
// JavaScript, a call out of the module for every sector a read delivers.
extern "C" void* memcpy(void* __restrict dst, const void* __restrict src, std::size_t n) {
  return __builtin_memmove(dst, src, n);
}

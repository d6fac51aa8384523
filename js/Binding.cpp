// The entry points of the d88image package's WebAssembly module, for its
// JavaScript side (index.js), which is their only caller.
//
// Each open image is a file of the module's memory file system, which holds
// the one copy of its bytes, and a reader of its own that keeps its memory
// of earlier reads between calls. An image is named by a handle, 1 and up;
// 0 names none. Calls run one at a time (JavaScript's one thread).
//
// Results that are not a single number are left in the module's result
// area (one per module), valid until the next call: a JSON text, or bytes,
// or bytes with a table of int32 values. The JavaScript side copies them out
// at once. Arguments have been checked by the JavaScript side; the reader
// checks them again, and an unknown handle or disk gives an empty result.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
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

namespace {

using d88::D88Image;
using json = nlohmann::ordered_json;

struct OpenImage {
  std::string path;
  double size;       // the file's bytes
  int current = -1;  // the reader's current disk, when known
  D88Image reader;   // large (see D88Image.h): the image is on the heap

  // Makes disk `index` current, reading its header only when another disk
  // was: a call on a disk costs what the reader's call costs.
  bool select(int index) {
    if (index == current) return true;
    current = reader.selectDisk(index) ? index : -1;
    return current == index;
  }
};

std::vector<std::unique_ptr<OpenImage>> gImages;  // handle - 1

struct Result {
  std::string text;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> table;
};
Result gResult;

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
  if (handle < 1 || static_cast<size_t>(handle) > gImages.size()) return nullptr;
  return gImages[static_cast<size_t>(handle) - 1].get();
}

// The image's reader with disk `disk` current, or null.
D88Image* diskOf(int handle, int disk) {
  OpenImage* image = imageOf(handle);
  if (image == nullptr || disk < 0 || disk >= image->reader.diskCount()) return nullptr;
  if (!image->select(disk)) return nullptr;
  return &image->reader;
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

// Opens the image file at `path`, of `size` bytes, in a reader of its own.
// Returns its handle; 0 when the file cannot be opened.
EMSCRIPTEN_KEEPALIVE int d88jsOpen(const char* path, double size) {
  auto image = std::make_unique<OpenImage>();
  image->path = path;
  image->size = size;
  if (!image->reader.open(path)) return 0;
  gImages.push_back(std::move(image));
  return static_cast<int>(gImages.size());
}

// Closes the image's file and frees its reader; the handle names none
// afterwards. Leaves the file in the file system for the caller to remove.
EMSCRIPTEN_KEEPALIVE void d88jsClose(int handle) {
  if (imageOf(handle) == nullptr) return;
  gImages[static_cast<size_t>(handle) - 1].reset();
}

// 1 when the image is a D88 image as d88 and d88info tell it
// (d88volume::looksLikeD88: some disk with a known media type and a record
// on its tracks), else 0. Cost: looksLikeD88's.
EMSCRIPTEN_KEEPALIVE int d88jsLooksLikeD88(int handle) {
  OpenImage* image = imageOf(handle);
  if (image == nullptr) return 0;
  image->current = -1;  // the check selects the disks itself
  return d88volume::looksLikeD88(image->reader) ? 1 : 0;
}

// The disks of the image as a JSON array in the result area's text: index,
// offset, name (decoded), nameBytes (an array of numbers), mediaType,
// mediaTypeName (or null), writeProtected, size; a disk whose header
// cannot be read is left out. Returns the number of disks in the array.
EMSCRIPTEN_KEEPALIVE int d88jsDisks(int handle) {
  json disks = json::array();
  OpenImage* image = imageOf(handle);
  for (int i = 0; image != nullptr && i < image->reader.diskCount(); ++i) {
    D88Image& r = image->reader;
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

// Reads sector (c, h, r, n) of track `track` of disk `disk`, as
// D88Image::readSector does, into the result area's bytes (at most 65,535:
// the largest data size a record can give), with its table: found,
// density, deleted, status. Returns the bytes delivered; -1 when the
// sector is not found.
EMSCRIPTEN_KEEPALIVE int d88jsReadSector(int handle, int disk, int track, int c, int h, int r,
                                         int n) {
  // Room for the largest sector, of which only what it delivers is copied.
  static uint8_t sector[0xFFFF];
  gResult.table.assign(4, 0);
  gResult.bytes.clear();
  D88Image* reader = diskOf(handle, disk);
  if (reader == nullptr) return -1;
  const D88Image::SectorRead got = reader->readSector(track, {c, h, r, n}, sector, sizeof sector);
  if (!got.found) return -1;
  gResult.bytes.assign(sector, sector + got.delivered);
  gResult.table = {1, got.density, got.deleted, got.status};
  return got.delivered;
}

// Reads a run of `length` bytes as D88Image::readRun does, with sector
// numbers first..last on a side, into the result area's bytes, and its
// steps into the table, 11 values a step: offset, length, delivered,
// found, track, c, h, r, density, deleted, status. Returns the bytes that
// found sectors delivered; -1 for an unknown handle or disk.
EMSCRIPTEN_KEEPALIVE int d88jsReadRun(int handle, int disk, int track, int c, int h, int r, int n,
                                      int first, int last, int length) {
  gResult.table.clear();
  D88Image* reader = diskOf(handle, disk);
  if (reader == nullptr || length < 0) return -1;
  gResult.bytes.assign(static_cast<size_t>(length), 0);
  return reader->readRun({track, {c, h, r, n}}, {first, last}, gResult.bytes.data(), length,
                         {appendStep, &gResult.table});
}

// The record heads (heads != 0) or IDs of track `track` of disk `disk`, as
// D88Image::readTrackHeads and readTrackIds give them, in the result
// area's bytes. Returns their count. Cost: a walk of the records listed,
// again with twice the room each time the room fills: at most twice one
// walk's reads in all; the room never exceeds the file's bytes.
EMSCRIPTEN_KEEPALIVE int d88jsTrack(int handle, int disk, int track, int heads) {
  D88Image* reader = diskOf(handle, disk);
  gResult.bytes.clear();
  if (reader == nullptr || !reader->hasTrack(track)) return 0;
  const int width = heads != 0 ? d88::SectorHeader::kSize : d88::SectorHeader::kIdSize;
  // A floppy track holds a few dozen records; a chain may hold millions,
  // but no more than the file has room for, a head at least each.
  constexpr int kFirstRoom = 1024;
  const double fits = imageOf(handle)->size / d88::SectorHeader::kSize + 1;
  const int most = fits < INT32_MAX / d88::SectorHeader::kSize
                       ? static_cast<int>(fits)
                       : INT32_MAX / d88::SectorHeader::kSize;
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
  d88volume::DiskAccount account;
  if (!d88volume::accountDisk(image->reader, disk, d88volume::AccountOptions(), &account)) {
    return 0;
  }
  gResult.text = d88volume::diskAccountJson(account);
  return 1;
}

// The bytes of the run of the file of directory slot `slot` on disk `disk`:
// the same directory read and the same run as d88extract's, whether or not
// it writes the file; in the result area's bytes. Returns their count; -1
// when the directory lists no file at that slot.
EMSCRIPTEN_KEEPALIVE int d88jsFile(int handle, int disk, int slot) {
  gResult.bytes.clear();
  D88Image* reader = diskOf(handle, disk);
  if (reader == nullptr) return -1;
  uint8_t directory[d88volume::kDirectoryBytes];
  d88volume::readDirectory(*reader, directory);
  Wanted wanted{slot, false, {}};
  d88volume::forEachListedFile(directory, noteWanted, &wanted);
  if (!wanted.found) return -1;
  gResult.bytes.resize(d88volume::kVolumeBytes);
  d88volume::FileHealth health;
  const int run = d88volume::readFileRun(*reader, wanted.file, gResult.bytes.data(), &health);
  gResult.bytes.resize(static_cast<size_t>(run));
  return run;
}

// The image's account, d88info --json's document, with `name` as its path,
// in the result area's text. Returns 1; 0 when the file cannot be opened.
// Cost: that of d88info --json on the image, in a reader of its own.
EMSCRIPTEN_KEEPALIVE int d88jsAccount(int handle, const char* name) {
  gResult.text.clear();
  OpenImage* image = imageOf(handle);
  d88volume::ImageAccount account;
  if (image == nullptr ||
      !d88volume::accountPath(image->path.c_str(), d88volume::AccountOptions(), &account)) {
    return 0;
  }
  account.path = name;
  gResult.text = d88volume::accountJson(account);
  return 1;
}

// Runs d88extract on the image's file; returns its exit status. Its
// standard streams go to the module's, and each file it writes to the
// module's onHostFile. Standard output is line-buffered, so that each line
// is out as soon as it is printed. The run's image is closed at its end.
EMSCRIPTEN_KEEPALIVE int d88jsExtract(int handle) {
  OpenImage* image = imageOf(handle);
  if (image == nullptr) return 1;
  static char program[] = "d88extract";
  std::vector<char> path(image->path.begin(), image->path.end());
  path.push_back('\0');
  char* argv[] = {program, path.data(), nullptr};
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

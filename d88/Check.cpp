// d88 check, a design note.
//
// A folder d88 x made holds the manifest (d88volume/Manifest.h): the image
// it came from and every file written, with its size and SHA-256. A check
// compares three things: the manifest, the folder, and the image when it
// is still where the manifest says.
//
// - The image is the same when its size and modification time (to the
//   nanosecond) are the manifest's, or, when the time is not, its size and
//   SHA-256. Then every file's bytes are compared with the bytes the
//   volume library reads from the image now (the directory of the file's
//   disk and the run of its slot, as d88 x reads them), so that a file is
//   verified against its source, not only against a record of it. The
//   time spares a digest of the whole image on every check, which costs
//   more than reading the image and the files; an image taken as the same
//   by its time is digested all the same as soon as a file is not as it
//   gives it, so that an image rewritten under its old time cannot make a
//   file that is as d88 x wrote it look changed.
//   When the image is gone, cannot be opened or is no longer the same, the
//   files are compared with the manifest's sizes and digests, and the
//   folder's lines say which of the two was done.
// - A file is read once, at most to its first difference: a file shorter
//   than the image's that agrees as far as it goes is short; any other
//   difference, a longer file included, differs.
// - Every entry of the folder (its disks' folders included) that no
//   manifest names is extra: the manifest itself and d88's temporary
//   files (.d88-unfinished-PID-N) aside, and a folder below holding a manifest of
//   its own is another image's folder, checked on its own.
// - A folder whose files hold many megabytes is checked on two threads,
//   each with its own reader on its own open of the image, taken only when
//   it is the same file (size and time) as the first thread's: reading the
//   image's runs and the folder's files is most of a check's time, and the
//   two halves share nothing but the results, each writing its own files'.
// - The folders searched are read as the file system lists them, without
//   holding a folder's listing: memory is one image folder's manifest and
//   results, whatever the number of folders. Results are printed (or, for
//   --json, written as a member of the document) as each folder is done.
#include "Check.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Commands.h"
#include "FolderCompare.h"
#include "HostFs.h"
#include "Sha256.h"
#include "Terminal.h"
#include "d88image/D88Image.h"
#include "d88image/HostImageFile.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/FolderCheck.h"
#include "d88volume/Manifest.h"
#include "d88volume/Volume.h"
#include "d88volume/WatchedFile.h"
#include "d88volume/WriteRule.h"

namespace d88cmd {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// What a folder holds for a file: the volume library's words and verdict.
using Found = d88volume::FileFound;
constexpr int kFoundKinds = d88volume::kFileFoundKinds;

constexpr char kNoManifest[] = "no manifest: not a folder d88 x made";
constexpr int kSlots = d88volume::kDirectoryBytes / d88volume::kSlotSize;
constexpr int kImageChunk = 1 << 20;
// Files listing at least this many bytes are checked on two threads, each
// reading its half of them from an image file of its own, so that the
// reads of the image and of the folder go on side by side.
constexpr int64_t kSplitBytes = 8 << 20;
#if defined(_WIN32)
// 1970-01-01 in FILETIME's 100-nanosecond ticks since 1601.
constexpr int64_t kFileTimeAt1970 = 116444736000000000;
#endif

struct FileResult {
  std::string path;  // in the image's folder, '/'-separated
  Found found = Found::kVerified;
  int64_t size = -1;       // the bytes it should have; -1 for an extra file
  int64_t present = 0;     // the bytes the folder's file has
  int64_t differsAt = -1;  // the first byte that differs, when known
  std::string note;        // "not a regular file", a system error, "listed as not written: exists"
};

enum class ImageState { kSame, kGone, kChanged };

struct FolderResult {
  std::string folder;  // as given, or found below a folder given
  std::string error;   // why it could not be checked; then nothing else is set
  std::string imagePath;
  ImageState image = ImageState::kGone;
  std::string imageNote;  // why it is gone or changed
  std::vector<FileResult> files;
  d88volume::FoundCounts counts = {};
  std::vector<std::string> reasons;  // of a status other than 0
  int status = kAllComplete;
};

// The working state one call reuses for every folder: the image file, the
// reader on it and a volume's buffers, so that memory does not grow with
// the folders; and a second of them for a second thread.
struct Work {
  std::unique_ptr<d88::D88Image> image = d88::D88Image::create();
  d88::HostImageFile host;                        // the image file, while a folder is checked
  std::optional<d88volume::WatchedFile> watched;  // on `host`: its reads' failures
  // Not value-initialized: filled before they are read, and zeroing them
  // costs more than a small image's check.
  std::unique_ptr<uint8_t[]> run{new uint8_t[d88volume::kVolumeBytes]};
  // A file's bytes and one more, read at once; the image's chunks.
  static constexpr size_t kChunkBytes = std::max<size_t>(d88volume::kVolumeBytes + 1, kImageChunk);
  std::unique_ptr<uint8_t[]> chunk{new uint8_t[kChunkBytes]};
  uint8_t directory[d88volume::kDirectoryBytes];
  d88volume::ListedFile listed[kSlots];
  bool hasSlot[kSlots];
  int disk = -1;           // the disk whose directory is in `directory`
  std::string checkedWay;  // the folder last found to be one on the way to a file (FolderFile)
  std::unique_ptr<Work> second;  // made when a folder is first worth two threads

  // Reads the image in `host` (open) from here on, its failures counted anew.
  void readImage() {
    watched.emplace(host);
    image->open(*watched);
  }
  // Lets the image go; returns the message of its first failed read, "" when none failed.
  std::string closeImage() {
    std::string error;
    if (watched && watched->failed()) {
      error = "cannot read the image at byte " + std::to_string(watched->failedAt()) + ": " +
              (watched->systemError() != 0 ? std::strerror(watched->systemError()) : "read error");
    }
    image->open(nullptr);
    watched.reset();
    host.close();
    return error;
  }
};

fs::path pathOf(const std::string& utf8) { return fs::u8path(utf8); }

bool isOwnFile(const std::string& name) {
  uint64_t pid = 0;
  return name == d88volume::kManifestName || isTemporaryName(name, &pid);
}

// Reads and parses the manifest in `folder`. Returns false with *error.
bool readManifest(const std::string& folder, d88volume::Manifest* out, std::string* error) {
  const fs::path path = pathOf(folder) / d88volume::kManifestName;
  std::error_code ec;
  // d88 x writes its manifest as a file of its own, never through a link:
  // a link of that name, which could lead anywhere, is not read.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!ec && !fs::is_regular_file(st)) {
    *error = "cannot read the manifest: not a regular file";
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > d88volume::kMaxManifestBytes) {
    *error = "cannot read the manifest: " + (ec ? ec.message() : std::string("too large"));
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(&text[0], static_cast<std::streamsize>(size))) {
    *error = std::string("cannot read the manifest: ") + std::strerror(errno);
    return false;
  }
  std::string why;
  if (!d88volume::parseManifest(text, out, &why)) {
    const bool later = why.compare(0, 7, "a later") == 0;
    *error = later ? "the manifest is of " + why + ": a later d88 wrote it"
                   : "cannot read the manifest: " + why;
    return false;
  }
  for (const d88volume::ManifestFile& f : out->files) {
    if (d88volume::isInsideFolder(f.path)) continue;
    *error = "the manifest names a path outside its folder: " + f.path;
    return false;
  }
  return true;
}

// The open file's modification time, nanoseconds since 1970 (UTC); -1
// when the host cannot tell.
int64_t modifiedAt(const d88::HostImageFile& host) {
#if defined(_WIN32)
  FILETIME written;
  if (!GetFileTime(reinterpret_cast<HANDLE>(host.handle()), nullptr, nullptr, &written)) return -1;
  const int64_t ticks =
      static_cast<int64_t>(uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime);
  return (ticks - kFileTimeAt1970) * 100;
#else
  struct stat st;
  if (::fstat(static_cast<int>(host.handle()), &st) != 0) return -1;
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
#endif
}

// Whether the open image's SHA-256 is the manifest's; reads it whole.
bool sameDigest(const d88volume::Manifest& m, d88::HostImageFile* host, Work* work,
                FolderResult* r) {
  Sha256 digest;
  d88::ImageFile& file = *host;
  for (int64_t at = 0; at < m.imageSize;) {
    bool failed = false;
    const int want = static_cast<int>(std::min<int64_t>(kImageChunk, m.imageSize - at));
    const int got = file.readAt(at, work->chunk.get(), want, &failed);
    if (failed || got <= 0) {
      r->imageNote = "it cannot be read at byte " + std::to_string(at + std::max(got, 0));
      return false;
    }
    digest.update(work->chunk.get(), static_cast<size_t>(got));
    at += got;
  }
  if (digest.hex() == m.imageSha256) return true;
  r->imageNote = "its SHA-256 is no longer the manifest's";
  return false;
}

// How the image at the manifest's path was found to be the manifest's.
enum class Identity { kNone, kSizeAndTime, kDigest };

// Opens the manifest's image in *host and tells whether it is the image
// the manifest describes, setting r's image state: the same size and
// modification time, or, when the time differs, the same size and SHA-256.
Identity identify(const d88volume::Manifest& m, Work* work, FolderResult* r) {
  d88::HostImageFile* host = &work->host;
  r->imagePath = m.imagePath;
  r->image = ImageState::kGone;
  errno = 0;
  if (!host->open(m.imagePath.c_str())) {
    r->imageNote = host->openError() == ENOENT ? "not there" : openReason(host->openError());
    return Identity::kNone;
  }
  r->image = ImageState::kChanged;
  const int64_t size = host->size();
  if (size != m.imageSize) {
    r->imageNote = "its size is now " + std::to_string(size) + " bytes";
    return Identity::kNone;
  }
  const bool sameTime = modifiedAt(*host) == m.imageMtime;
  if (!sameTime && !sameDigest(m, host, work, r)) return Identity::kNone;
  r->image = ImageState::kSame;
  return sameTime ? Identity::kSizeAndTime : Identity::kDigest;
}

void noteListed(void* context, const d88volume::ListedFile& file) {
  auto* work = static_cast<Work*>(context);
  if (file.slot < 0 || file.slot >= kSlots) return;
  work->listed[file.slot] = file;
  work->hasSlot[file.slot] = true;
}

// The bytes the image gives now for the file in slot `slot` of disk
// `disk`, read into work->run as d88 x reads them: their count, or -1 when
// that slot lists no file. Reads a disk's directory when it is not the one
// read last.
int64_t imageBytes(Work* work, int disk, int slot) {
  d88::D88Image& image = *work->image;
  if (disk != work->disk) {
    work->disk = disk;
    std::fill(std::begin(work->hasSlot), std::end(work->hasSlot), false);
    if (disk < 0 || disk >= image.diskCount() || !image.selectDisk(disk)) return -1;
    d88volume::readDirectory(image, work->directory);
    d88volume::forEachListedFile(work->directory, noteListed, work);
  }
  if (slot < 0 || slot >= kSlots || !work->hasSlot[slot]) return -1;
  d88volume::FileHealth health;
  d88volume::readFileRun(image, work->listed[slot], work->run.get(), &health);
  return health.length;
}

// A file of an image's folder, open for reading: on POSIX a descriptor,
// opened without following a link and without waiting on a FIFO; on
// Windows a stream, after its entry is found to be a regular file.
class FolderFile {
 public:
  FolderFile() = default;
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;
#if !defined(_WIN32)
  ~FolderFile() {
    if (fd_ >= 0) ::close(fd_);
  }
#endif

  // Opens the file at `path` in `folder`, through no link. Returns
  // kVerified when it is open; kMissing; kDiffers when something else than
  // a regular file (or than a folder on the way) is there; kCannotRead, with
  // the system's reason in *note, when it cannot be opened. *checked is the
  // last folder on the way found to be one, so that a disk's folder is
  // looked at once, not once a file.
  Found open(const std::string& folder, const std::string& path, std::string* checked,
             std::string* note) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && path.compare(0, slash, *checked) != 0) {
      const Found way = checkWay(folder, path.substr(0, slash), note);
      if (way != Found::kVerified) return way;
      *checked = path.substr(0, slash);
    }
    return openFile(pathOf(folder) / pathOf(path), note);
  }

  // Reads up to `n` bytes into `to`: their count, 0 at the end, -1 when
  // the read failed (errno says why).
  int64_t read(uint8_t* to, size_t n) {
#if defined(_WIN32)
    in_.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
    return in_.bad() ? -1 : static_cast<int64_t>(in_.gcount());
#else
    for (;;) {
      const ssize_t got = ::read(fd_, to, n);
      if (got >= 0 || errno != EINTR) return static_cast<int64_t>(got);
    }
#endif
  }

 private:
  // Each folder on the way to a file, `way` in `folder`, must be one.
  static Found checkWay(const std::string& folder, const std::string& way, std::string* note) {
    fs::path at = pathOf(folder);
    for (const fs::path& name : pathOf(way)) {
      at /= name;
      std::error_code ec;
      const fs::file_status st = fs::symlink_status(at, ec);
      if (!fs::exists(st)) return Found::kMissing;
      if (fs::is_directory(st)) continue;
      *note = "not a folder: " + at.u8string();
      return Found::kDiffers;
    }
    return Found::kVerified;
  }

  Found openFile(const fs::path& at, std::string* note) {
#if defined(_WIN32)
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(at, ec);
    if (!fs::exists(st)) return Found::kMissing;
    if (!fs::is_regular_file(st)) {
      *note = "not a regular file";
      return Found::kDiffers;
    }
    in_.rdbuf()->pubsetbuf(nullptr, 0);  // read straight into the caller's bytes
    errno = 0;
    in_.open(at, std::ios::binary);
    if (in_.is_open()) return Found::kVerified;
    *note = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return Found::kCannotRead;
#else
    fd_ = ::open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) return Found::kMissing;
    struct stat st;
    if (fd_ < 0 && errno != ELOOP) {
      *note = std::strerror(errno);
      return Found::kCannotRead;
    }
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      *note = "not a regular file";
      return Found::kDiffers;
    }
    return Found::kVerified;
#endif
  }

#if defined(_WIN32)
  std::ifstream in_;
#else
  int fd_ = -1;
#endif
};

// Reads the next bytes of `in` into work->chunk, as many as `size` and
// one more (a whole file of the image's in one read); returns their count,
// 0 at the end, -1 when the read failed (*f then cannot be read, and says
// why).
int64_t readChunk(FolderFile& in, int64_t size, Work* work, FileResult* f) {
  const size_t want = static_cast<size_t>(
      std::clamp<int64_t>(size + 1, kCompareChunk, static_cast<int64_t>(Work::kChunkBytes)));
  const int64_t n = in.read(work->chunk.get(), want);
  if (n >= 0) return n;
  f->found = Found::kCannotRead;
  f->note = std::strerror(errno);
  return -1;
}

// Compares the open file with the `size` bytes at `expected`.
void compareBytes(FolderFile& in, const uint8_t* expected, size_t size, Work* work, FileResult* f) {
  ChunkComparer comparer(expected, size);
  for (;;) {
    const int64_t n = readChunk(in, static_cast<int64_t>(size), work, f);
    if (n < 0) return;
    if (n == 0 || !comparer.take(work->chunk.get(), static_cast<size_t>(n))) break;
  }
  const d88volume::FileCheck c = comparer.result();
  f->present = c.present;
  f->found = c.result == d88volume::CheckResult::kVerified ? Found::kVerified
             : c.result == d88volume::CheckResult::kShort  ? Found::kShort
                                                           : Found::kDiffers;
  f->differsAt = c.differsAt;
}

// Compares the open file with the manifest's size and digest: fewer bytes
// are short, more bytes or another digest differ.
void compareDigest(FolderFile& in, const d88volume::ManifestFile& m, Work* work, FileResult* f) {
  Sha256 digest;
  for (;;) {
    const int64_t n = readChunk(in, m.size, work, f);
    if (n < 0) return;
    if (n == 0) break;
    f->present += n;
    if (f->present > m.size) {
      f->found = Found::kDiffers;
      f->differsAt = m.size;
      return;
    }
    digest.update(work->chunk.get(), static_cast<size_t>(n));
  }
  f->found = f->present < m.size        ? Found::kShort
             : digest.hex() == m.sha256 ? Found::kVerified
                                        : Found::kDiffers;
}

// The folder's file for the manifest's `m`: compared with the image's
// bytes when `image` (the image is the same) and its slot lists a file,
// else with the manifest's digest.
FileResult checkFile(const std::string& folder, const d88volume::ManifestFile& m, bool image,
                     Work* work) {
  FileResult f;
  f.path = m.path;
  f.size = m.size;
  FolderFile in;
  f.found = in.open(folder, m.path, &work->checkedWay, &f.note);
  if (f.found != Found::kVerified) return f;
  const int64_t length = image ? imageBytes(work, m.disk, m.slot) : -1;
  if (length < 0) {
    compareDigest(in, m, work, &f);
    return f;
  }
  f.size = length;
  compareBytes(in, work->run.get(), static_cast<size_t>(length), work, &f);
  return f;
}

// The files at order[from, to) of the manifest, on `work`.
void checkRange(const std::string& folder, const d88volume::Manifest& m, bool image,
                const std::vector<size_t>& order, size_t from, size_t to, Work* work,
                FolderResult* r) {
  work->disk = -1;
  work->checkedWay.clear();
  for (size_t k = from; k < to; ++k) {
    r->files[order[k]] = checkFile(folder, m.files[order[k]], image, work);
  }
}

// Where `order` splits into two runs of about half the bytes each, for two
// threads; 0 when the files are too few to be worth a second thread.
size_t splitAt(const d88volume::Manifest& m, const std::vector<size_t>& order) {
  int64_t total = 0;
  for (const d88volume::ManifestFile& f : m.files) total += std::max<int64_t>(f.size, 0);
  if (total < kSplitBytes) return 0;
  int64_t sum = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    sum += std::max<int64_t>(m.files[order[k]].size, 0);
    if (2 * sum >= total) return k + 1;
  }
  return 0;
}

// The second thread's half of the files, order[from, to): against the
// image's bytes when `image` and the image file it opens anew is the one
// `first` holds (the same size and time), else against the manifest's
// digests. Returns the message of a failed read of the image, "" when
// none failed.
std::string checkSecondHalf(const std::string& folder, const d88volume::Manifest& m, bool image,
                            const std::vector<size_t>& order, size_t from, Work* first, Work* work,
                            FolderResult* r) {
  const bool same = image && work->host.open(m.imagePath.c_str()) &&
                    work->host.size() == first->host.size() &&
                    modifiedAt(work->host) == modifiedAt(first->host);
  if (same) work->readImage();
  checkRange(folder, m, same, order, from, order.size(), work, r);
  return work->closeImage();
}

// Every file of the manifest, in its order, each read once: the image's
// files are read disk by disk, in slot order, so that each directory is
// read once a thread. When the files are worth it, the second half goes to
// a second thread, reading the image and the files beside the first; the
// message of its failed read of the image, if any, into *readError.
void checkFiles(const std::string& folder, const d88volume::Manifest& m, bool image, Work* work,
                std::string* readError, FolderResult* r) {
  std::vector<size_t> order(m.files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&m](size_t a, size_t b) {
    const d88volume::ManifestFile &x = m.files[a], &y = m.files[b];
    return x.disk != y.disk ? x.disk < y.disk : x.slot < y.slot;
  });
  r->files.resize(m.files.size());
  const size_t split = splitAt(m, order);
  if (split > 0 && !work->second) work->second = std::make_unique<Work>();
  if (split == 0 || !work->second->image) {
    checkRange(folder, m, image, order, 0, order.size(), work, r);
    return;
  }
  // Each thread writes only its own files' results.
  std::string error;
  std::thread other([&] {
    error = checkSecondHalf(folder, m, image, order, split, work, work->second.get(), r);
  });
  checkRange(folder, m, image, order, 0, split, work, r);
  other.join();
  for (size_t i = 0; i < order.size(); ++i) assert(r->files[i].path == m.files[i].path);
  if (readError->empty()) *readError = error;
}

// What the manifest lists as not written, by path: the reason.
using Skips = std::map<std::string, std::string>;

// Adds to r every entry under `dir` (`rel` in the image's folder) that is
// not in `named`: not a file d88 x wrote, the manifest, d88's temporary
// files, or a folder below holding a manifest of its own.
void findExtras(const fs::path& dir, const std::string& rel,
                const std::unordered_set<std::string>& named, const Skips& skips, FolderResult* r) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    const std::string path = rel.empty() ? name : rel + "/" + name;
    std::error_code typeError;
    if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
      const fs::path manifest = it->path() / d88volume::kManifestName;
      if (!fs::exists(fs::symlink_status(manifest, typeError))) {
        findExtras(it->path(), path, named, skips, r);
      }
      continue;
    }
    if (isOwnFile(name) || named.count(path) != 0) continue;
    FileResult extra;
    extra.path = path;
    extra.found = Found::kExtra;
    const auto skip = skips.find(path);
    if (skip != skips.end()) extra.note = "listed as not written: " + skip->second;
    r->files.push_back(extra);
  }
  if (!ec) return;
  FileResult unreadable;
  unreadable.path = rel.empty() ? "." : rel;
  unreadable.found = Found::kCannotRead;
  unreadable.note = "cannot list the folder: " + ec.message();
  r->files.push_back(unreadable);
}

// Counts r's files and takes the volume library's verdict on them:
// its reasons and status.
void decide(const d88volume::Manifest& m, const std::string& imageReadError, FolderResult* r) {
  for (const FileResult& f : r->files) ++r->counts[static_cast<int>(f.found)];
  d88volume::FolderVerdict verdict = d88volume::decideFolder(m, r->counts, imageReadError);
  r->reasons = std::move(verdict.reasons);
  r->status = verdict.status;
}

// Checks the manifest's files, against the image's bytes when the image
// is identified as the manifest's. An image taken as the same by its size
// and time alone, not its digest, is digested when a file is not as it
// gives it: when it is not the manifest's after all, the files are
// checked again against the manifest's digests. Returns the message of a
// failed read of the image, "" when none failed.
std::string checkWithImage(const std::string& folder, const d88volume::Manifest& m,
                           Identity identity, Work* work, FolderResult* r) {
  const bool same = identity != Identity::kNone;
  if (same) work->readImage();
  std::string error;
  checkFiles(folder, m, same, work, &error, r);
  const bool allVerified = std::all_of(r->files.begin(), r->files.end(), [](const FileResult& f) {
    return f.found == Found::kVerified;
  });
  if (identity == Identity::kSizeAndTime && !allVerified && !sameDigest(m, &work->host, work, r)) {
    r->image = ImageState::kChanged;
    checkFiles(folder, m, false, work, &error, r);
  }
  const std::string first = work->closeImage();
  return first.empty() ? error : first;
}

// One image's folder, `folder` holding a manifest: its files, the image
// when it is the same, its extra files.
FolderResult checkImageFolder(const std::string& folder, Work* work) {
  FolderResult r;
  r.folder = folder;
  d88volume::Manifest m;
  if (!readManifest(folder, &m, &r.error)) {
    r.status = kError;
    return r;
  }
  const std::string readError = checkWithImage(folder, m, identify(m, work, &r), work, &r);
  std::unordered_set<std::string> named;
  for (const d88volume::ManifestFile& f : m.files) named.insert(f.path);
  Skips skips;
  for (const d88volume::ManifestSkip& s : m.notWritten) skips[s.path] = s.reason;
  const size_t written = r.files.size();
  findExtras(pathOf(folder), "", named, skips, &r);
  std::sort(r.files.begin() + static_cast<std::ptrdiff_t>(written), r.files.end(),
            [](const FileResult& a, const FileResult& b) { return a.path < b.path; });
  decide(m, readError, &r);
  return r;
}

// "(100 of 512 bytes)", "(from byte 17)": what a file's line adds.
std::string detailOf(const FileResult& f) {
  if (f.found == Found::kShort) {
    return " (" + std::to_string(f.present) + " of " + std::to_string(f.size) + " bytes)";
  }
  if (f.found == Found::kDiffers && f.differsAt >= 0) {
    return " (from byte " + std::to_string(f.differsAt) + ")";
  }
  if (f.found == Found::kDiffers && f.note.empty()) return " (not its SHA-256)";
  return f.note.empty() ? "" : " (" + f.note + ")";
}

json countsJson(const d88volume::FoundCounts& counts) {
  json out = json::object();
  for (int k = 0; k < kFoundKinds; ++k)
    out[d88volume::foundWord(static_cast<Found>(k))] = counts[k];
  return out;
}

json fileJson(const FileResult& f) {
  json out = {{"path", f.path}, {"result", d88volume::foundWord(f.found)}};
  if (f.found != Found::kExtra) out["size"] = f.size;
  if (f.found == Found::kShort || f.found == Found::kDiffers) out["present"] = f.present;
  if (f.differsAt >= 0) out["differsAt"] = f.differsAt;
  if (!f.note.empty()) out["note"] = f.note;
  return out;
}

json folderJson(const FolderResult& r, bool quiet) {
  json out = {{"folder", r.folder}, {"status", r.status}};
  if (!r.error.empty()) {
    out["error"] = r.error;
    return out;
  }
  out["image"] = {{"path", r.imagePath}, {"same", r.image == ImageState::kSame}};
  if (!r.imageNote.empty()) out["image"]["note"] = r.imageNote;
  out["comparedWith"] = r.image == ImageState::kSame ? "image" : "digests";
  out["counts"] = countsJson(r.counts);
  out["reasons"] = r.reasons;
  json files = json::array();
  for (const FileResult& f : r.files) {
    if (!quiet || f.found != Found::kVerified) files.push_back(fileJson(f));
  }
  out["files"] = std::move(files);
  return out;
}

// Prints each folder's results as it is done, and the totals.
class Report {
 public:
  explicit Report(const CheckOptions& options) : options_(options), terminal_(isTerminal(stdout)) {
    if (options_.json) std::fputs("{\"folders\": [", stdout);
  }

  // A folder checked, or one that could not be (r.error).
  void folder(const FolderResult& r) {
    status_ = worse(status_, r.status);
    if (r.error.empty()) {
      ++checked_;
      for (int k = 0; k < kFoundKinds; ++k) totals_[k] += r.counts[k];
    } else {
      ++notChecked_;
      std::fflush(stdout);
      std::fprintf(stderr, "d88: %s: %s\n", shownText(r.folder).c_str(),
                   shownText(r.error).c_str());
    }
    if (options_.json) {
      const json doc = folderJson(r, options_.quiet);
      std::printf("%s\n%s", members_++ == 0 ? "" : ",", dump(doc).c_str());
    } else if (r.error.empty() && (!options_.quiet || r.status != kAllComplete)) {
      folderText(r);
    }
  }

  // A folder given or searched that could not be checked.
  void failed(const std::string& folder, const std::string& error) {
    FolderResult r;
    r.folder = folder;
    r.error = error;
    r.status = kError;
    this->folder(r);
  }

  // Prints the totals; returns the exit status.
  int finish() {
    if (options_.json) {
      const json totals = {{"checked", checked_},
                           {"notChecked", notChecked_},
                           {"counts", countsJson(totals_)},
                           {"status", status_}};
      const std::string text = dump(totals);
      std::printf("],\n%s\n", text.substr(1).c_str());
    } else {
      const std::string rest =
          d88volume::foundCountsText(totals_, Found::kMissing, Found::kCannotRead);
      std::printf("%d image %s checked", checked_, checked_ == 1 ? "folder" : "folders");
      if (notChecked_ > 0) std::printf(", %d not", notChecked_);
      std::printf(": %d verified%s%s\n", totals_[0], rest.empty() ? "" : ", ", rest.c_str());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kError;
    return status_;
  }

 private:
  std::string shown(const std::string& text) const { return terminal_ ? shownText(text) : text; }
  std::string dump(const json& j) const {
    return j.dump(-1, ' ', terminal_, json::error_handler_t::replace);
  }

  void folderText(const FolderResult& r) const {
    const bool same = r.image == ImageState::kSame;
    std::printf("%s: from %s, %s: compared with %s\n", shown(r.folder).c_str(),
                shown(r.imagePath).c_str(), same ? "the same image" : shown(r.imageNote).c_str(),
                same ? "it" : "the manifest's digests");
    for (const FileResult& f : r.files) {
      if (options_.quiet) break;
      std::printf("  %-8s  %s%s\n", d88volume::foundWord(f.found), shown(f.path).c_str(),
                  shown(detailOf(f)).c_str());
    }
    const std::string rest =
        d88volume::foundCountsText(r.counts, Found::kMissing, Found::kCannotRead);
    std::printf("  %d verified%s%s\n", r.counts[0], rest.empty() ? "" : ", ", rest.c_str());
    for (const std::string& reason : r.reasons)
      std::printf("  reason: %s\n", shown(reason).c_str());
  }

  const CheckOptions& options_;
  const bool terminal_;  // standard output is one: what is printed is shown safe
  int status_ = kAllComplete;
  int checked_ = 0, notChecked_ = 0, members_ = 0;
  d88volume::FoundCounts totals_ = {};
};

bool hasManifest(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(folder / d88volume::kManifestName, ec));
}

std::string joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Checks `folder` when it holds a manifest and every folder below that
// does, as the file system lists them (not links to folders). Returns
// whether any folder was checked or could not be listed.
bool search(const std::string& folder, Work* work, Report* report) {
  bool found = false;
  if (hasManifest(pathOf(folder))) {
    report->folder(checkImageFolder(folder, work));
    found = true;
  }
  std::error_code ec;
  fs::directory_iterator it(pathOf(folder), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_directory(typeError) || it->is_symlink(typeError)) continue;
    if (search(joined(folder, it->path().filename().u8string()), work, report)) found = true;
  }
  if (!ec) return found;
  report->failed(folder, "cannot list the folder: " + ec.message());
  return true;
}

}  // namespace

int checkFolders(const std::vector<std::string>& dirs, const CheckOptions& options) {
  Work work;
  Report report(options);
  for (const std::string& dir : dirs) {
    std::error_code ec;
    const fs::file_status st = fs::status(pathOf(dir), ec);
    if (!fs::exists(st)) {
      report.failed(dir, "no such folder");
    } else if (!fs::is_directory(st)) {
      report.failed(dir, "not a folder");
    } else if (!search(dir, &work, &report)) {
      report.failed(dir, kNoManifest);
    }
  }
  return report.finish();
}

}  // namespace d88cmd

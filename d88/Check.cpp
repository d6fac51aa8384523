// d88 check, a design note.
//
// A folder d88 x made holds the manifest (d88volume/Manifest.h): the image
// it came from and every file written, with its size and SHA-256. A check
// compares three things: the manifest, the folder, and the image when it
// is still where the manifest says.
//
// - The image is taken as the same only when its size and its SHA-256 are
//   the manifest's. Then every file's bytes are compared with the bytes
//   the volume library reads from the image now (the directory of the
//   file's disk and the run of its slot, as d88 x reads them), so that a
//   file is verified against its source, not only against a record of it.
//   When the image is gone, cannot be opened or is no longer the same, the
//   files are compared with the manifest's sizes and digests, and the
//   folder's lines say which of the two was done.
// - A file is read once, at most to its first difference: a file shorter
//   than the image's that agrees as far as it goes is short; any other
//   difference, a longer file included, differs.
// - Every entry of the folder (its disks' folders included) that no
//   manifest names is extra: the manifest itself and d88's temporary
//   files (.d88-*.part) aside, and a folder below holding a manifest of
//   its own is another image's folder, checked on its own.
// - The folders searched are read as the file system lists them, without
//   holding a folder's listing: memory is one image folder's manifest and
//   results, whatever the number of folders. Results are printed (or, for
//   --json, written as a member of the document) as each folder is done.
#include "Check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "Commands.h"
#include "FolderCompare.h"
#include "Sha256.h"
#include "Terminal.h"
#include "d88image/D88Image.h"
#include "d88image/HostImageFile.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/Manifest.h"
#include "d88volume/Volume.h"
#include "d88volume/WatchedFile.h"
#include "d88volume/WriteRule.h"

namespace d88cmd {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// What a folder holds for a file, in the order of the counts.
enum class Found { kVerified, kMissing, kShort, kDiffers, kExtra, kCannotRead };
constexpr int kFoundKinds = 6;
const char* const kFoundWords[kFoundKinds] = {"verified", "missing", "short",
                                              "differs",  "extra",   "cannotRead"};
// The same in a count: "3 differ", "1 cannot be read".
const char* const kCountWords[kFoundKinds] = {"verified", "missing", "short",
                                              "differ",   "extra",   "cannot be read"};

constexpr char kNoManifest[] = "no manifest: not a folder d88 x made";
constexpr char kTemporaryPrefix[] = ".d88-";
constexpr char kTemporarySuffix[] = ".part";
constexpr int kSlots = d88volume::kDirectoryBytes / d88volume::kSlotSize;
constexpr int kImageChunk = 1 << 20;
// A manifest lists at most every slot of every disk: far below this.
constexpr std::uintmax_t kManifestLimit = 256u << 20;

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
  int counts[kFoundKinds] = {};
  std::vector<std::string> reasons;  // of a status other than 0
  int status = kAllComplete;
};

// The working state one call reuses for every folder: the reader and a
// volume's buffer, so that memory does not grow with the folders.
struct Work {
  std::unique_ptr<d88::D88Image> image = d88::D88Image::create();
  std::vector<uint8_t> run = std::vector<uint8_t>(d88volume::kVolumeBytes);
  std::vector<uint8_t> chunk = std::vector<uint8_t>(std::max<size_t>(kCompareChunk, kImageChunk));
  uint8_t directory[d88volume::kDirectoryBytes];
  d88volume::ListedFile listed[kSlots];
  bool hasSlot[kSlots];
  int disk = -1;  // the disk whose directory is in `directory`
};

fs::path pathOf(const std::string& utf8) { return fs::u8path(utf8); }

bool isOwnFile(const std::string& name) {
  if (name == d88volume::kManifestName) return true;
  const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  return name.size() >= prefix + suffix && name.compare(0, prefix, kTemporaryPrefix) == 0 &&
         name.compare(name.size() - suffix, suffix, kTemporarySuffix) == 0;
}

// True when `path` is a path inside its folder: '/'-separated names, none
// empty, "." or "..", and on Windows none holding '\' or ':'.
bool isInsideFolder(const std::string& path) {
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
#if defined(_WIN32)
    if (name.find_first_of("\\:") != std::string::npos) return false;
#endif
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// Reads and parses the manifest in `folder`. Returns false with *error.
bool readManifest(const std::string& folder, d88volume::Manifest* out, std::string* error) {
  const fs::path path = pathOf(folder) / d88volume::kManifestName;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kManifestLimit) {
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
    if (isInsideFolder(f.path)) continue;
    *error = "the manifest names a path outside its folder: " + f.path;
    return false;
  }
  return true;
}

// Opens the manifest's image in *host and tells whether it is the image
// the manifest describes (its size and SHA-256), setting r's image state.
bool sameImage(const d88volume::Manifest& m, d88::HostImageFile* host, Work* work,
               FolderResult* r) {
  r->imagePath = m.imagePath;
  r->image = ImageState::kGone;
  errno = 0;
  if (!host->open(m.imagePath.c_str())) {
    r->imageNote = host->openError() == ENOENT ? "not there" : openReason(host->openError());
    return false;
  }
  r->image = ImageState::kChanged;
  const int64_t size = host->size();
  if (size != m.imageSize) {
    r->imageNote = "its size is now " + std::to_string(size) + " bytes";
    return false;
  }
  Sha256 digest;
  d88::ImageFile& file = *host;
  for (int64_t at = 0; at < size;) {
    bool failed = false;
    const int want = static_cast<int>(std::min<int64_t>(kImageChunk, size - at));
    const int got = file.readAt(at, work->chunk.data(), want, &failed);
    if (failed || got <= 0) {
      r->imageNote = "it cannot be read at byte " + std::to_string(at + std::max(got, 0));
      return false;
    }
    digest.update(work->chunk.data(), static_cast<size_t>(got));
    at += got;
  }
  if (digest.hex() != m.imageSha256) {
    r->imageNote = "its SHA-256 is no longer the manifest's";
    return false;
  }
  r->image = ImageState::kSame;
  return true;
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
  d88volume::readFileRun(image, work->listed[slot], work->run.data(), &health);
  return health.length;
}

// Opens the file at `path` in `folder` into *in, through no link. Returns
// kVerified when it is open; kMissing; kDiffers when something else than
// a regular file (or a folder on the way) is there; kCannotRead, with the
// system's reason in *note, when it cannot be opened.
Found openFolderFile(const std::string& folder, const std::string& path, std::ifstream* in,
                     std::string* note) {
  fs::path at = pathOf(folder);
  const fs::path rel = pathOf(path);
  for (auto name = rel.begin(); name != rel.end(); ++name) {
    at /= *name;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(at, ec);
    if (!fs::exists(st)) return Found::kMissing;
    const bool last = std::next(name) == rel.end();
    if (last ? fs::is_regular_file(st) : fs::is_directory(st)) continue;
    *note = last ? "not a regular file" : "not a folder: " + at.u8string();
    return Found::kDiffers;
  }
  in->rdbuf()->pubsetbuf(nullptr, 0);  // read straight into the chunk
  errno = 0;
  in->open(at, std::ios::binary);
  if (in->is_open()) return Found::kVerified;
  *note = errno != 0 ? std::strerror(errno) : "cannot be opened";
  return Found::kCannotRead;
}

// Reads the next chunk of `in` into work->chunk; returns its bytes, 0 at
// the end, -1 when the read failed (*f then cannot be read, and says why).
int64_t readChunk(std::ifstream& in, Work* work, FileResult* f) {
  in.read(reinterpret_cast<char*>(work->chunk.data()), static_cast<std::streamsize>(kCompareChunk));
  if (!in.bad()) return static_cast<int64_t>(in.gcount());
  f->found = Found::kCannotRead;
  f->note = std::strerror(errno);
  return -1;
}

// Compares the open file with the `size` bytes at `expected`.
void compareBytes(std::ifstream& in, const uint8_t* expected, size_t size, Work* work,
                  FileResult* f) {
  ChunkComparer comparer(expected, size);
  for (;;) {
    const int64_t n = readChunk(in, work, f);
    if (n < 0) return;
    if (n == 0 || !comparer.take(work->chunk.data(), static_cast<size_t>(n))) break;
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
void compareDigest(std::ifstream& in, const d88volume::ManifestFile& m, Work* work, FileResult* f) {
  Sha256 digest;
  for (;;) {
    const int64_t n = readChunk(in, work, f);
    if (n < 0) return;
    if (n == 0) break;
    f->present += n;
    if (f->present > m.size) {
      f->found = Found::kDiffers;
      f->differsAt = m.size;
      return;
    }
    digest.update(work->chunk.data(), static_cast<size_t>(n));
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
  std::ifstream in;
  f.found = openFolderFile(folder, m.path, &in, &f.note);
  if (f.found != Found::kVerified) return f;
  const int64_t length = image ? imageBytes(work, m.disk, m.slot) : -1;
  if (length < 0) {
    compareDigest(in, m, work, &f);
    return f;
  }
  f.size = length;
  compareBytes(in, work->run.data(), static_cast<size_t>(length), work, &f);
  return f;
}

// Every file of the manifest, in its order, each read once: the image's
// files are read disk by disk, in slot order, so that each directory is
// read once.
void checkFiles(const std::string& folder, const d88volume::Manifest& m, bool image, Work* work,
                FolderResult* r) {
  std::vector<size_t> order(m.files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&m](size_t a, size_t b) {
    const d88volume::ManifestFile &x = m.files[a], &y = m.files[b];
    return x.disk != y.disk ? x.disk < y.disk : x.slot < y.slot;
  });
  r->files.resize(m.files.size());
  work->disk = -1;
  for (const size_t i : order) r->files[i] = checkFile(folder, m.files[i], image, work);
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

// True when a file not written for `reason` is one the run chose not to
// write (its outcome, or not chosen), not one the host refused.
bool isChosenSkip(const std::string& reason) {
  if (reason == "excluded") return true;
  for (int i = 0; i < d88volume::kFileOutcomes; ++i) {
    if (reason == d88volume::outcomeWord(static_cast<d88volume::FileOutcome>(i))) return true;
  }
  return false;
}

// "1 missing, 2 differ": the counts of kinds from..to that are not 0.
std::string countsText(const int* counts, Found from, Found to) {
  std::string out;
  for (int k = static_cast<int>(from); k <= static_cast<int>(to); ++k) {
    if (counts[k] == 0) continue;
    out += (out.empty() ? "" : ", ") + std::to_string(counts[k]) + " " + kCountWords[k];
  }
  return out;
}

// The counts, the reasons and the status of a folder whose files are
// checked: 2 for anything but a folder that holds what a whole image gave,
// every file verified; 1 when a file or the image could not be read.
void decide(const d88volume::Manifest& m, const std::string& imageReadError, FolderResult* r) {
  for (const FileResult& f : r->files) ++r->counts[static_cast<int>(f.found)];
  const std::string notAsWritten = countsText(r->counts, Found::kMissing, Found::kExtra);
  if (!notAsWritten.empty()) r->reasons.push_back(notAsWritten);
  if (!m.finished) {
    r->reasons.push_back("the d88 x run that wrote the folder did not finish");
  }
  std::map<std::string, int> refused;
  for (const d88volume::ManifestSkip& s : m.notWritten) {
    if (!isChosenSkip(s.reason)) ++refused[s.reason];
  }
  for (const auto& [reason, n] : refused) {
    r->reasons.push_back(std::to_string(n) + (n == 1 ? " file" : " files") + " not written (" +
                         reason + ")");
  }
  for (const std::string& reason : m.reasons) r->reasons.push_back("the image: " + reason);
  if (m.status != kAllComplete && m.reasons.empty()) {
    r->reasons.push_back("d88 x gave the image the status " + std::to_string(m.status));
  }
  r->status = r->reasons.empty() ? kAllComplete : kDamaged;
  const int unreadable = r->counts[static_cast<int>(Found::kCannotRead)];
  if (unreadable > 0) {
    r->reasons.push_back(std::to_string(unreadable) + (unreadable == 1 ? " file" : " files") +
                         " cannot be read");
    r->status = kError;
  }
  if (!imageReadError.empty()) {
    r->reasons.push_back(imageReadError);
    r->status = kError;
  }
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
  d88::HostImageFile host;
  d88volume::WatchedFile watched(host);
  const bool same = sameImage(m, &host, work, &r);
  if (same) work->image->open(watched);
  checkFiles(folder, m, same, work, &r);
  work->image->open(nullptr);
  std::string readError;
  if (watched.failed()) {
    readError = "cannot read the image at byte " + std::to_string(watched.failedAt()) + ": " +
                (watched.systemError() != 0 ? std::strerror(watched.systemError()) : "read error");
  }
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

json countsJson(const int* counts) {
  json out = json::object();
  for (int k = 0; k < kFoundKinds; ++k) out[kFoundWords[k]] = counts[k];
  return out;
}

json fileJson(const FileResult& f) {
  json out = {{"path", f.path}, {"result", kFoundWords[static_cast<int>(f.found)]}};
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
      const std::string rest = countsText(totals_, Found::kMissing, Found::kCannotRead);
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
      std::printf("  %-8s  %s%s\n", kFoundWords[static_cast<int>(f.found)], shown(f.path).c_str(),
                  shown(detailOf(f)).c_str());
    }
    const std::string rest = countsText(r.counts, Found::kMissing, Found::kCannotRead);
    std::printf("  %d verified%s%s\n", r.counts[0], rest.empty() ? "" : ", ", rest.c_str());
    for (const std::string& reason : r.reasons)
      std::printf("  reason: %s\n", shown(reason).c_str());
  }

  const CheckOptions& options_;
  const bool terminal_;  // standard output is one: what is printed is shown safe
  int status_ = kAllComplete;
  int checked_ = 0, notChecked_ = 0, members_ = 0;
  int totals_[kFoundKinds] = {};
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

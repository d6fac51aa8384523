// d88 x: each image into a folder of its own, a folder per disk when more
// than one disk has files, every file under a name made from its bytes,
// and a file there only once it is whole.
//
// Design note. The folder's manifest is what makes a folder checkable and
// resumable: it names the image (path, size, time, SHA-256) and, per file
// written, its path there and the digest of its bytes. It is written
// whole (a temporary file renamed) before the first file, naming the image
// with no file yet, and again at the end with every file: a run stopped
// anywhere leaves a manifest that names its image, so the next run knows
// the folder for this image's (ImageFolder.h) and resumes there. Resuming
// reads back each file the image gives and compares its bytes with the
// image's, so a file cut, changed or deleted since is found whatever the
// old manifest says; a file equal to the image's keeps its old digest
// (same image, same bytes) and is not digested again.
//
// The digests are what a fresh run costs beyond writing the files, so
// they are made beside it: each file's on a thread of its own
// (FileDigests.h), and the image's, when it is not tiny and its stamp can
// name it until then (ImageIdentity::deferDigest), on another while the
// files are written; the first manifest then names the image by its stamp
// alone, which the next run recognises should this one stop before the
// end, and the last carries the digest.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>

#include "Commands.h"
#include "FileDigests.h"
#include "HostFs.h"
#include "ImageFolder.h"
#include "ImageWalk.h"
#include "Progress.h"
#include "RegularFile.h"
#include "Sha256.h"
#include "Terminal.h"
#include "d88image/D88Image.h"
#include "d88volume/Damage.h"
#include "d88volume/DamageReasons.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/Manifest.h"
#include "d88volume/NameKey.h"
#include "d88volume/SavedNames.h"
#include "d88volume/WatchedFile.h"
#include "d88volume/WriteRule.h"

namespace d88cmd {
namespace {

using d88volume::FileOutcome;
using d88volume::ListedFile;
using d88volume::NameRules;
using json = nlohmann::ordered_json;

// The bytes the image's digest reads at a time.
constexpr int kDigestChunk = 1 << 20;

// The smallest image whose digest is taken while its files are written:
// a thread's start and end cost about as much as the digest of 100 KB. A
// single disk is above it, so that the run of one does not wait for
// libcrypto's loading before its first file; the files' digests load it
// on their own thread meanwhile.
constexpr int64_t kDigestBesideFrom = 128 << 10;

// The reason a file there that differs from the image's is not written.
constexpr char kDiffers[] = "differs";

// The image's file name without its folders: on Windows '\' and a drive's
// ':' end a folder too.
std::string fileNameOf(const std::string& path) {
  const bool windows = d88volume::kHostNameRules == NameRules::kWindows;
  const size_t end = path.find_last_of(windows ? "/\\:" : "/");
  return end == std::string::npos ? path : path.substr(end + 1);
}

// What one image's extraction holds: the reader, a file's run, the counts.
struct Work {
  d88::D88Image image;
  uint8_t chunk[kDigestChunk];  // the image's digest, read by parts
  std::string readBack;         // a file there when resuming: its room kept for the next
  // Each disk's directory, read once: the first pass counts the disks with
  // files, which decides the folders, and the second lists them.
  uint8_t directories[d88::kMaxDisks][d88volume::kDirectoryBytes];
  int listed[d88::kMaxDisks];
  d88volume::DirectoryRead reads[d88::kMaxDisks];
};

// Where a call stands: the rules names are made by, how text is shown,
// and what the progress line shows.
struct CallState {
  NameRules rules;  // of the file system written into
  Progress* progress;
  FileDigests* digests;        // the buffer each file is read into, and its digest
  bool outIsTerminal = false;  // standard output: names shown escaped there
  int64_t totalBytes = 0;      // of all the images
  int64_t bytesBefore = 0;     // of the images before the current one
  int64_t written = 0;         // bytes of the files written
  int files = 0;
  int images = 0;  // the images told so far in the JSON document
};

// The text for standard output: escaped when it is a terminal.
std::string shownOut(const CallState& call, const std::string& text) {
  return call.outIsTerminal ? shownText(text) : text;
}

// A JSON document for standard output: on a terminal, each DEL and C1
// control in its strings written as its escape (the same document to a
// reader).
std::string jsonOut(const CallState& call, const json& document) {
  const std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
  return call.outIsTerminal ? shownJson(text) : text;
}

// What became of a file the image gives.
enum class Placed { kWritten, kUpToDate, kKept, kFailed };

const char* resultWord(Placed placed) {
  switch (placed) {
    case Placed::kWritten:
      return "written";
    case Placed::kUpToDate:
      return "up to date";
    case Placed::kKept:
      return kDiffers;
    case Placed::kFailed:
      break;
  }
  return "not written";
}

struct ImageRun {
  const ExtractOptions* options = nullptr;
  Work* work = nullptr;
  CallState* call = nullptr;
  int disk = 0;                        // the current disk
  int64_t diskOffset = 0;              // where it starts in the image
  int64_t diskEnd = 0;                 // and where it ends, within the file
  int diskDone = 0;                    // its listed files come to so far
  int diskListed = 0;                  // of those it lists
  const HostFolder* folder = nullptr;  // where this disk's files go, held open
  std::string folderPath;              // its path, for the messages
  std::string diskPrefix;              // "2 GAME/" in the image's folder, "" for one disk
  d88volume::FolderNames used{NameRules::kPosix};  // given in this folder: set per disk
  bool resume = false;                             // files may be there already
  // The manifest of the folder when resumed: its files by path.
  std::unordered_map<std::string, const d88volume::ManifestFile*> before;
  d88volume::Manifest manifest;               // of this run, as it goes
  json files = json::array();                 // for --json: each file's result
  int counts[d88volume::kFileOutcomes] = {};  // of the files written, by outcome
  int upToDate = 0;
  int excluded = 0;                                     // not chosen: not read, not written
  std::vector<std::pair<std::string, int>> notWritten;  // by reason, in order of first
  d88volume::ImageFindings found;                       // what the image's status tells
  int status = kAllComplete;  // the host's errors: a folder or file not made
};

void countFile(void* context, const ListedFile&) { ++*static_cast<int*>(context); }

// Reads disk i's directory into the work; returns the files it lists.
int readListing(Work* work, int i) {
  work->reads[i] = d88volume::readDirectory(work->image, work->directories[i]);
  work->listed[i] = 0;
  d88volume::forEachListedFile(work->directories[i], countFile, &work->listed[i]);
  return work->listed[i];
}

// Puts the file of `size` bytes at `data` under `name` in the run's
// folder: left when the bytes there are these, kept when others are there
// (replaced with --overwrite). Returns what became of it, with *error when
// it failed.
Placed placeFile(const ImageRun& run, const std::string& name, const uint8_t* data, size_t size,
                 std::string* error) {
  const bool replace = run.options->overwrite;
  if (run.resume) {
    std::string& there = run.work->readBack;
    switch (run.folder->readFile(name, size, &there, error)) {
      case HostFolder::ReadBack::kRead:
        if (there.size() == size && std::memcmp(there.data(), data, size) == 0) {
          return Placed::kUpToDate;
        }
        if (!replace) return Placed::kKept;
        break;
      case HostFolder::ReadBack::kLarger:
      case HostFolder::ReadBack::kNotAFile:
        if (!replace) return Placed::kKept;
        break;
      case HostFolder::ReadBack::kAbsent:
        break;
      case HostFolder::ReadBack::kError:
        return Placed::kFailed;
    }
  }
  if (!run.folder->writeWhole(name, data, size, replace, error)) return Placed::kFailed;
  return Placed::kWritten;
}

void countNotWritten(ImageRun* run, const std::string& reason) {
  for (auto& [r, n] : run->notWritten) {
    if (r == reason) {
      ++n;
      return;
    }
  }
  run->notWritten.emplace_back(reason, 1);
}

// Notes a file not written, for the manifest, the counts and --json.
void noteSkip(ImageRun* run, const ListedFile& listed, const std::string& path,
              const char* healthWord, const char* result, const std::string& reason) {
  run->manifest.notWritten.push_back({path, run->disk, listed.slot, listed.name, reason});
  countNotWritten(run, reason);
  if (run->options->json) {
    run->files.push_back(
        {{"path", path}, {"health", healthWord}, {"result", result}, {"reason", reason}});
  }
}

// Notes a file kept because it differs from what the image gives: the
// manifest names what the image gives (its digest), which is what the
// folder should hold, so that a check finds the file differs as it does.
void noteKept(ImageRun* run, const ListedFile& listed, const std::string& path, FileOutcome outcome,
              size_t size) {
  run->call->digests->queue(run->manifest.files.size(), size);
  run->manifest.files.push_back(
      {path, run->disk, listed.slot, listed.name, outcome, static_cast<int64_t>(size), ""});
  countNotWritten(run, kDiffers);
  if (run->options->json) {
    run->files.push_back({{"path", path}, {"health", outcomeWord(outcome)}, {"result", kDiffers}});
  }
}

// Notes a file that is there whole: its manifest entry, with its digest
// taken from the manifest resumed when the bytes are the ones it named,
// else queued (the bytes in the buffer the digests gave last).
void noteWhole(ImageRun* run, const ListedFile& listed, const std::string& path,
               FileOutcome outcome, size_t size, Placed placed) {
  d88volume::ManifestFile file{
      path, run->disk, listed.slot, listed.name, outcome, static_cast<int64_t>(size), ""};
  const auto was = run->before.find(path);
  if (placed == Placed::kUpToDate && was != run->before.end() && was->second->disk == file.disk &&
      was->second->slot == file.slot && was->second->size == file.size) {
    file.sha256 = was->second->sha256;
  } else {
    run->call->digests->queue(run->manifest.files.size(), size);
  }
  run->manifest.files.push_back(std::move(file));
  if (run->options->json) {
    run->files.push_back(
        {{"path", path}, {"health", outcomeWord(outcome)}, {"result", resultWord(placed)}});
  }
}

void printFileLine(const ImageRun& run, const std::string& path, const char* word,
                   const char* tail) {
  if (run.options->quiet || run.options->json) return;
  std::printf("  %s  %s%s\n", shownOut(*run.call, path).c_str(), word, tail);
}

void extractFile(void* context, const ListedFile& listed) {
  auto* run = static_cast<ImageRun*>(context);
  Work* work = run->work;
  ++run->diskDone;
  // Given whether chosen or not, so that a file's name does not depend on
  // the choice.
  const std::string bytes = listed.name;
  const std::string name = run->used.give(
      d88volume::recoveredName(bytes, listed.slot, run->call->rules, run->options->rawNames));
  const std::string path = run->diskPrefix + name;
  const Selection& select = run->options->select;
  if (!select.everything() && !select.chooses({run->disk + 1, d88volume::shownName(bytes), name})) {
    ++run->excluded;
    printFileLine(*run, path, "excluded", ", not written");
    // A file an earlier run wrote here stays as that run left it, and so
    // does its entry: this run did not look at it.
    const auto was = run->before.find(path);
    if (was != run->before.end() && was->second->disk == run->disk &&
        was->second->slot == listed.slot) {
      run->manifest.files.push_back(*was->second);
    } else {
      run->manifest.notWritten.push_back({path, run->disk, listed.slot, listed.name, "excluded"});
    }
    if (run->options->json) {
      run->files.push_back({{"path", path}, {"result", "excluded"}});
    }
    return;
  }
  d88volume::FileHealth health;
  uint8_t* const buffer = run->call->digests->buffer();
  d88volume::readFileRun(work->image, listed, buffer, &health);
  const FileOutcome outcome = d88volume::outcomeOf(
      listed.name, listed.size, health, run->call->rules, d88volume::WritePolicy::kSafeNames);
  d88volume::noteFile(outcome, &run->found);
  const char* word = d88volume::outcomeWord(outcome);
  if (!d88volume::isWritten(outcome)) {
    printFileLine(*run, path, word, ", not written");
    noteSkip(run, listed, path, word, "not written", word);
    return;
  }
  const auto size = static_cast<size_t>(health.length);
  std::string error;
  const Placed placed = placeFile(*run, name, buffer, size, &error);
  if (placed == Placed::kFailed || placed == Placed::kKept) {
    run->status = kError;
    run->call->progress->finish();
    std::fflush(stdout);
    const std::string where = shownText(run->folderPath + "/" + name);
    if (placed == Placed::kKept) {
      printFileLine(*run, path, word, ", differs: kept");
      std::fprintf(stderr,
                   "d88: %s differs from the image's file: kept (--overwrite replaces it)\n",
                   where.c_str());
      noteKept(run, listed, path, outcome, size);
    } else {
      std::fprintf(stderr, "d88: cannot write %s: %s%s\n", where.c_str(), error.c_str(),
                   error == "exists" ? " (--overwrite replaces it)" : "");
      noteSkip(run, listed, path, word, resultWord(placed), error);
    }
    return;
  }
  noteWhole(run, listed, path, outcome, size, placed);
  if (placed == Placed::kUpToDate) {
    printFileLine(*run, path, word, ", up to date");
    ++run->upToDate;
    return;
  }
  printFileLine(*run, path, word, "");
  ++run->counts[static_cast<int>(outcome)];
  ++run->call->files;
  run->call->written += health.length;
  const int64_t at = run->call->bytesBefore +
                     partWay(run->diskOffset, run->diskEnd, run->diskDone, run->diskListed);
  run->call->progress->update(run->call->files, shareOf(at, run->call->totalBytes),
                              run->call->written);
}

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The image's line of counts: the files written and their health among
// them, those up to date, and those not written with their reasons.
std::string countsLine(const ImageRun& run) {
  const int complete = run.counts[static_cast<int>(FileOutcome::kComplete)];
  const int gaps = run.counts[static_cast<int>(FileOutcome::kGaps)];
  const int suspect = run.counts[static_cast<int>(FileOutcome::kSuspect)];
  std::string line = "  " + plural(complete + gaps + suspect, "file", "files") + " written (" +
                     std::to_string(complete) + " complete, " + std::to_string(gaps) +
                     " with gaps, " + std::to_string(suspect) + " suspect)";
  if (run.upToDate > 0) line += ", " + std::to_string(run.upToDate) + " up to date";
  int notWritten = 0;
  std::string why;
  for (const auto& [reason, n] : run.notWritten) {
    notWritten += n;
    why += (why.empty() ? ": " : ", ") + std::to_string(n) + " " + reason;
  }
  line += ", " + std::to_string(notWritten) + " not written" + why;
  if (run.excluded > 0) line += ", " + std::to_string(run.excluded) + " excluded";
  return line;
}

// Points the run at the folder the current disk's (disk i's) files go
// into: the image's folder at `imageDir` (`imagePath`), or, with
// `ownFolder`, "N NAME" made in it and held in *diskDir. Returns false, the
// message written, when that folder cannot be made.
bool chooseDiskFolder(int i, bool ownFolder, const HostFolder& imageDir,
                      const std::string& imagePath, ImageRun* run,
                      std::unique_ptr<HostFolder>* diskDir) {
  run->folder = &imageDir;
  run->folderPath = imagePath;
  run->diskPrefix.clear();
  if (!ownFolder) return true;
  std::string sub = std::to_string(i + 1);
  const std::string disk = run->work->image.diskName();
  if (!disk.empty()) sub += " " + d88volume::recoveredName(disk, 0, run->call->rules);
  run->folderPath += "/" + sub;
  run->diskPrefix = sub + "/";
  std::string error;
  if (imageDir.openFolder(sub, diskDir, &error)) {
    run->folder = diskDir->get();
    return true;
  }
  std::fprintf(stderr, "d88: cannot make the folder %s: %s\n", shownText(run->folderPath).c_str(),
               error.c_str());
  return false;
}

// The image as the manifest names it, but its digest: its absolute path,
// size, times and which file it is.
d88volume::Manifest stampOf(const std::string& path, const d88::HostImageFile& host) {
  d88volume::Manifest m;
  std::error_code ec;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::u8path(path), ec);
  m.imagePath = ec ? path : absolute.lexically_normal().u8string();
  m.imageSize = host.size();
  const FileStamp stamp = fileStamp(host.handle());
  m.imageMtime = stamp.modified;
  m.imageChanged = stamp.changed;
  m.imageFileId = stamp.fileId;
  m.imageDevice = stamp.device;
  return m;
}

// The SHA-256 of the image's `size` bytes, read through `through` (so
// that a read error is the run's); "" when a read failed or the file gave
// fewer bytes than its size.
std::string digestOf(d88::ImageFile& through, int64_t size, uint8_t* chunk) {
  Sha256 digest;
  for (int64_t pos = 0; pos < size;) {
    const int len = static_cast<int>(std::min<int64_t>(kDigestChunk, size - pos));
    bool failed = false;
    const int n = through.readAt(pos, chunk, len, &failed);
    if (failed || n <= 0) return "";
    digest.update(chunk, static_cast<size_t>(n));
    pos += n;
  }
  return digest.hex();
}

// Writes the manifest `m` into `folder` whole, over the one there.
// Returns false with the message in *error ("cannot write FOLDER/NAME:
// reason").
bool writeManifest(const HostFolder& folder, const std::string& folderPath,
                   const d88volume::Manifest& m, std::string* error) {
  const std::string text = d88volume::manifestJson(m);
  std::string reason;
  if (folder.writeWhole(d88volume::kManifestName, reinterpret_cast<const uint8_t*>(text.data()),
                        text.size(), true, &reason)) {
    return true;
  }
  *error = "cannot write " + folderPath + "/" + d88volume::kManifestName + ": " + reason;
  return false;
}

// Opens the folders between `into` and the image's folder, `relative`
// ('/'-separated names), making them where they are not there; holds the
// last in *out. Returns false with *error ("NAME: reason").
bool openRelative(const HostFolder& into, const std::string& relative,
                  std::unique_ptr<HostFolder>* out, std::string* error) {
  const HostFolder* at = &into;
  for (size_t start = 0; start < relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    std::unique_ptr<HostFolder> next;
    if (!at->openFolder(name, &next, error)) {
      *error = name + ": " + *error;
      return false;
    }
    *out = std::move(next);
    at = out->get();
    start = end + 1;
  }
  return true;
}

// Tells an image that could not be extracted: the message, and for
// --json its entry.
int refuse(const std::string& path, const std::string& message, const ExtractOptions& options,
           CallState* call) {
  std::fflush(stdout);
  std::fprintf(stderr, "d88: %s\n", shownText(message).c_str());
  if (options.json) {
    const json entry = {{"image", path}, {"status", kError}, {"error", message}};
    std::printf("%s%s", call->images++ == 0 ? "\n" : ",\n", jsonOut(*call, entry).c_str());
  }
  return kError;
}

// The lines after an image's files: its counts, and why its status is
// what it is; for --json, its entry.
void tellImage(const std::string& path, const std::string& folder, const ImageRun& run, int status,
               CallState* call) {
  const std::vector<std::string>& reasons = run.manifest.reasons;
  if (run.options->json) {
    const json entry = {{"image", path},
                        {"folder", folder},
                        {"manifest", folder + "/" + d88volume::kManifestName},
                        {"resumed", run.resume},
                        {"status", status},
                        {"reasons", reasons},
                        {"files", run.files}};
    std::printf("%s%s", call->images++ == 0 ? "\n" : ",\n", jsonOut(*call, entry).c_str());
    return;
  }
  std::printf("%s\n", countsLine(run).c_str());
  for (size_t i = 0; i < reasons.size(); ++i) {
    const bool readError = i == 0 && run.found.readError;
    std::printf("  %s: %s\n", readError ? "error" : "damaged", shownOut(*call, reasons[i]).c_str());
  }
}

// The disks of the image open in `work`, each into its folder under
// `imageDir` (`folder`): the files written, the findings noted.
void extractDisks(const HostFolder& imageDir, const std::string& folder, int64_t fileSize,
                  ImageRun* run) {
  Work* work = run->work;
  d88::D88Image& image = work->image;
  // Whether more than one disk has files decides the folders: the first
  // pass reads directories only until it knows, and the second reads the
  // rest as it comes to them, so that each directory is read once.
  int withFiles = 0, readAhead = 0;
  for (; readAhead < image.diskCount() && withFiles < 2; ++readAhead) {
    work->listed[readAhead] = 0;
    work->reads[readAhead] = {};
    if (image.selectDisk(readAhead) && readListing(work, readAhead) > 0) ++withFiles;
  }
  for (int i = 0; i < image.diskCount(); ++i) {
    if (!image.selectDisk(i)) continue;
    if (i >= readAhead) readListing(work, i);
    if (d88volume::endsPastFile(image.diskOffset(i), image.diskSize(), fileSize) &&
        !run->found.cutShort) {
      run->found.cutShort = true;
      run->found.cutShortDisk = i;
      run->found.cutShortAt = fileSize - image.diskOffset(i);
    }
    d88volume::noteDirectory(i, work->reads[i], &run->found);
    if (work->listed[i] == 0) continue;
    run->disk = i;
    run->diskOffset = image.diskOffset(i);
    run->diskEnd =
        std::max(run->diskOffset, std::min(run->diskOffset + image.diskSize(), fileSize));
    run->diskDone = 0;
    run->diskListed = work->listed[i];
    std::unique_ptr<HostFolder> diskDir;
    if (!chooseDiskFolder(i, withFiles > 1, imageDir, folder, run, &diskDir)) {
      run->status = kError;
      continue;
    }
    run->used = d88volume::FolderNames(run->call->rules);
    d88volume::reserveListedNames(work->directories[i], run->call->rules, run->options->rawNames,
                                  &run->used);
    d88volume::forEachListedFile(work->directories[i], extractFile, run);
  }
}

int extractOne(const FoundImage& found, const ExtractOptions& options, const HostFolder& into,
               Work* work, CallState* call) {
  const std::string& path = found.path;
  if (!found.error.empty()) {
    const std::string what = found.isFolder ? "cannot list the folder " : "cannot read ";
    return refuse(path, what + path + ": " + found.error, options, call);
  }
  d88::HostImageFile host;
  errno = 0;
  if (!host.open(path.c_str())) {
    return refuse(path, "cannot open " + path + ": " + openReason(errno), options, call);
  }
  d88volume::WatchedFile watched(host);
  d88::D88Image& image = work->image;
  image.open(watched);
  // A read error while looking is told as such, below, not as another kind
  // of file.
  if (!options.force && !d88volume::looksLikeD88(image) && !watched.failed()) {
    image.open(nullptr);
    return refuse(path, path + ": " + d88volume::kNotD88Image, options, call);
  }
  ImageRun run;
  run.options = &options;
  run.work = work;
  run.call = call;
  ImageIdentity identity(stampOf(path, host),
                         [&] { return digestOf(watched, host.size(), work->chunk); });
  std::unique_ptr<HostFolder> parent;
  ImageFolder chosen;
  std::string error;
  const std::string stem = d88volume::imageFolderName(fileNameOf(path), call->rules);
  const std::string base = options.dir + (found.relative.empty() ? "" : "/" + found.relative);
  if (!openRelative(into, found.relative, &parent, &error) ||
      !chooseImageFolder(parent ? *parent : into, stem, &identity, &chosen, &error)) {
    image.open(nullptr);
    return refuse(path, "cannot make the folder " + base + "/" + error, options, call);
  }
  const std::string folder = base + "/" + chosen.name;
  run.resume = chosen.resume;
  // Written first: from here on the folder names this image, by its
  // digest or, when that is taken beside the files, by its stamp.
  const bool beside = host.size() >= kDigestBesideFrom && identity.deferDigest();
  const d88volume::Manifest& named = beside ? identity.stamp() : identity.image();
  d88volume::Manifest early = named;
  if (chosen.resume) {
    early.files = std::move(chosen.previous.files);
    early.notWritten = std::move(chosen.previous.notWritten);
  }
  if (!writeManifest(*chosen.folder, folder, early, &error)) {
    image.open(nullptr);
    return refuse(path, error, options, call);
  }
  for (const d88volume::ManifestFile& f : early.files) run.before[f.path] = &f;
  run.manifest = named;
  // Its own reader, so that the two threads share only the open file,
  // which is read by position. Waited for on every way out.
  d88volume::WatchedFile digestRead(host);
  std::future<std::string> imageDigest;
  if (beside) {
    imageDigest = std::async(std::launch::async,
                             [&] { return digestOf(digestRead, host.size(), work->chunk); });
  }
  if (!options.json) {
    std::printf("%s -> %s%s\n", shownOut(*call, path).c_str(), shownOut(*call, folder).c_str(),
                run.resume ? " (resumed)" : "");
  }
  extractDisks(*chosen.folder, folder, host.size(), &run);
  call->digests->collect(
      [&](size_t i, const std::string& hex) { run.manifest.files[i].sha256 = hex; });
  if (beside) {
    identity.setDigest(imageDigest.get());
    run.manifest.imageSha256 = identity.stamp().imageSha256;
  }
  // The lowest byte either reader could not read.
  const d88volume::WatchedFile& failed =
      !digestRead.failed() || (watched.failed() && watched.failedAt() <= digestRead.failedAt())
          ? watched
          : digestRead;
  if (failed.failed()) {
    std::fflush(stdout);
    std::fprintf(stderr, "d88: cannot read %s at byte %lld: %s\n", shownText(path).c_str(),
                 static_cast<long long>(failed.failedAt()),
                 failed.systemError() != 0 ? std::strerror(failed.systemError()) : "read error");
    run.found.readError = true;
    run.found.readErrorAt = failed.failedAt();
    run.found.readErrorCode = failed.systemError();
  }
  image.open(nullptr);
  const int status = worse(run.status, d88volume::exitStatus(run.found));
  run.manifest.finished = true;
  run.manifest.status = status;
  run.manifest.reasons = d88volume::damageReasons(run.found);
  const bool kept = writeManifest(*chosen.folder, folder, run.manifest, &error);
  if (!kept) {
    std::fflush(stdout);
    std::fprintf(stderr, "d88: %s\n", shownText(error).c_str());
  }
  tellImage(path, folder, run, kept ? status : kError, call);
  return kept ? status : kError;
}

}  // namespace

int extractImages(const std::vector<std::string>& images, const ExtractOptions& options,
                  const HostFileSystem& fs) {
  // The folder they go into is made when it is not there, as its parents.
  std::string error;
  if (!fs.makeFolders(options.dir, &error)) {
    std::fprintf(stderr, "d88: cannot make the folder %s: %s\n", shownText(options.dir).c_str(),
                 error.c_str());
    return kError;
  }
  // Held from here on: every image's folder is made in it, not by its path.
  std::unique_ptr<HostFolder> into;
  if (!fs.openFolder(options.dir, &into, &error)) {
    std::fprintf(stderr, "d88: cannot open the folder %s: %s\n", shownText(options.dir).c_str(),
                 error.c_str());
    return kError;
  }
  // Not value-initialized: the buffers are filled before they are read, and
  // zeroing megabytes costs more than the rest of a small image's run.
  std::unique_ptr<Work> work(new Work);
  FileDigests digests(d88volume::kVolumeBytes);
  const auto sizeOf = [](const FoundImage& image) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(image.path), ec);
    return ec || !image.error.empty() ? int64_t{0} : static_cast<int64_t>(size);
  };
  // The walk twice, the first for the progress line's total only: the
  // images are not held, whatever their number.
  int64_t total = 0;
  walkImages(images, [&](const FoundImage& image) {
    total += sizeOf(image);
    return true;
  });
  Progress progress("files", -1);
  CallState call{fs.nameRules(), &progress, &digests, isTerminal(stdout), total};
  if (options.json) std::printf("{\"images\": [");
  int status = kAllComplete;
  walkImages(images, [&](const FoundImage& image) {
    status = worse(status, extractOne(image, options, *into, work.get(), &call));
    call.bytesBefore += sizeOf(image);
    return true;
  });
  progress.finish();
  if (options.json) std::printf("%s]}\n", call.images > 0 ? "\n" : "");
  // Lines that could not be written (a closed pipe whose signal is
  // ignored, a full disk): the files are there, but the run says so.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88: cannot write the lines: %s\n", std::strerror(errno));
    return kError;
  }
  return status;
}

}  // namespace d88cmd

// d88 x: each image into a folder of its own, a folder per disk when more
// than one disk has files, every file under a name made from its bytes,
// and a file there only once it is whole.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Commands.h"
#include "HostFs.h"
#include "Progress.h"
#include "Terminal.h"
#include "d88image/D88Image.h"
#include "d88volume/Damage.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/NameKey.h"
#include "d88volume/SavedNames.h"
#include "d88volume/WatchedFile.h"
#include "d88volume/WriteRule.h"

namespace d88cmd {
namespace {

using d88volume::FileOutcome;
using d88volume::ListedFile;
using d88volume::NameRules;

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
  uint8_t buffer[d88volume::kVolumeBytes];
  // Each disk's directory, read once: the first pass counts the disks with
  // files, which decides the folders, and the second lists them.
  uint8_t directories[d88::kMaxDisks][d88volume::kDirectoryBytes];
  int listed[d88::kMaxDisks];
  bool partial[d88::kMaxDisks];  // the directory read in part
};

// Where a call stands: the rules names are made by, the folders made, and
// what the progress line shows.
struct CallState {
  NameRules rules;                 // of the file system written into
  d88volume::FolderNames folders;  // the images' folders of this call
  Progress* progress;
  int64_t totalBytes = 0;   // of all the images
  int64_t bytesBefore = 0;  // of the images before the current one
  int64_t written = 0;      // bytes of the files written
  int files = 0;
};

struct ImageRun {
  const ExtractOptions* options = nullptr;
  Work* work = nullptr;
  CallState* call = nullptr;
  int disk = 0;                                    // the current disk, 0-based
  int64_t diskOffset = 0;                          // where the current disk starts in the image
  int64_t diskEnd = 0;                             // and where it ends, within the file
  int diskDone = 0;                                // its listed files come to so far
  int diskListed = 0;                              // of those it lists
  const HostFolder* folder = nullptr;              // where this disk's files go, held open
  std::string folderPath;                          // its path, for the messages
  std::string shownFolder;                         // the same, as the lines show it
  d88volume::FolderNames used{NameRules::kPosix};  // given in this folder: set per disk
  int counts[d88volume::kFileOutcomes] = {};
  int notWritten = 0;              // by a host error or an existing file
  int excluded = 0;                // not chosen: not read, not written
  d88volume::ImageFindings found;  // what the image's status tells
  int status = kAllComplete;       // the host's errors: a folder or file not made

  int count(FileOutcome outcome) const { return counts[static_cast<int>(outcome)]; }
};

void countFile(void* context, const ListedFile&) { ++*static_cast<int*>(context); }

// Reads disk i's directory into the work; returns the files it lists.
int readListing(Work* work, int i) {
  const d88volume::DirectoryRead read = d88volume::readDirectory(work->image, work->directories[i]);
  work->partial[i] = d88volume::directoryInPart(read);
  work->listed[i] = 0;
  d88volume::forEachListedFile(work->directories[i], countFile, &work->listed[i]);
  return work->listed[i];
}

void extractFile(void* context, const ListedFile& listed) {
  auto* run = static_cast<ImageRun*>(context);
  Work* work = run->work;
  ++run->diskDone;
  const std::string bytes = listed.name;
  const std::string name = run->used.give(
      d88volume::recoveredName(bytes, listed.slot, run->call->rules, run->options->rawNames));
  const Selection& select = run->options->select;
  if (!select.everything() && !select.chooses({run->disk + 1, d88volume::shownName(bytes), name})) {
    ++run->excluded;
    std::printf("  %s  excluded, not written\n",
                printedText(stdout, run->shownFolder + name).c_str());
    return;
  }
  d88volume::FileHealth health;
  d88volume::readFileRun(work->image, listed, work->buffer, &health);
  const FileOutcome outcome = d88volume::outcomeOf(
      listed.name, listed.size, health, run->call->rules, d88volume::WritePolicy::kSafeNames);
  ++run->counts[static_cast<int>(outcome)];
  d88volume::noteFile(outcome, &run->found);
  const char* word = d88volume::outcomeWord(outcome);
  if (!d88volume::isWritten(outcome)) {
    std::printf("  %s  %s, not written\n", printedText(stdout, run->shownFolder + name).c_str(),
                word);
    return;
  }
  std::string error;
  if (!run->folder->writeWhole(name, work->buffer, static_cast<size_t>(health.length),
                               run->options->overwrite, &error)) {
    ++run->notWritten;
    run->status = kError;
    run->call->progress->finish();
    std::fflush(stdout);
    std::fprintf(stderr, "d88: cannot write %s: %s%s\n",
                 shownText(run->folderPath + "/" + name).c_str(), error.c_str(),
                 error == "exists" ? " (--overwrite replaces it)" : "");
    return;
  }
  std::printf("  %s  %s\n", printedText(stdout, run->shownFolder + name).c_str(), word);
  ++run->call->files;
  run->call->written += health.length;
  const int64_t at = run->call->bytesBefore +
                     partWay(run->diskOffset, run->diskEnd, run->diskDone, run->diskListed);
  run->call->progress->update(run->call->files, shareOf(at, run->call->totalBytes),
                              run->call->written);
}

// The image's line of counts.
void printCounts(const ImageRun& run) {
  int listed = 0;
  for (const int n : run.counts) listed += n;
  const int recovered = run.count(FileOutcome::kComplete) + run.count(FileOutcome::kGaps) +
                        run.count(FileOutcome::kSuspect);
  std::printf("  %d files written (%d complete, %d with gaps, %d suspect), %d not written",
              recovered - run.notWritten, run.count(FileOutcome::kComplete),
              run.count(FileOutcome::kGaps), run.count(FileOutcome::kSuspect),
              listed - recovered + run.notWritten);
  if (run.excluded > 0) std::printf(", %d excluded", run.excluded);
  std::printf("\n");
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
  run->shownFolder.clear();
  if (!ownFolder) return true;
  std::string sub = std::to_string(i + 1);
  const std::string disk = run->work->image.diskName();
  if (!disk.empty()) sub += " " + d88volume::recoveredName(disk, 0, run->call->rules);
  run->folderPath += "/" + sub;
  run->shownFolder = sub + "/";
  std::string error;
  if (imageDir.openFolder(sub, diskDir, &error)) {
    run->folder = diskDir->get();
    return true;
  }
  std::fprintf(stderr, "d88: cannot make the folder %s: %s\n", shownText(run->folderPath).c_str(),
               error.c_str());
  return false;
}

int extractOne(const std::string& path, const ExtractOptions& options, const HostFolder& into,
               Work* work, CallState* call) {
  d88::HostImageFile host;
  errno = 0;
  if (!host.open(path.c_str())) {
    std::fprintf(stderr, "d88: cannot open %s: %s\n", shownText(path).c_str(), openReason(errno));
    return kError;
  }
  d88volume::WatchedFile watched(host);
  d88::D88Image& image = work->image;
  image.open(watched);
  // A read error while looking is told as such, below, not as another kind
  // of file.
  if (!options.force && !d88volume::looksLikeD88(image) && !watched.failed()) {
    std::fprintf(stderr, "d88: %s: %s\n", shownText(path).c_str(), d88volume::kNotD88Image);
    image.open(nullptr);
    return kError;
  }
  // The name policy's for the image's file name, numbered when an earlier
  // image of this call had the same.
  const std::string name =
      call->folders.give(d88volume::imageFolderName(fileNameOf(path), call->rules));
  const std::string folder = options.dir + "/" + name;
  std::unique_ptr<HostFolder> imageDir;
  std::string error;
  if (!into.openFolder(name, &imageDir, &error)) {
    std::fprintf(stderr, "d88: cannot make the folder %s: %s\n", shownText(folder).c_str(),
                 error.c_str());
    image.open(nullptr);
    return kError;
  }
  // Whether more than one disk has files decides the folders: the first
  // pass reads directories only until it knows, and the second reads the
  // rest as it comes to them, so that each directory is read once.
  int withFiles = 0, readAhead = 0;
  for (; readAhead < image.diskCount() && withFiles < 2; ++readAhead) {
    work->listed[readAhead] = 0;
    work->partial[readAhead] = false;
    if (image.selectDisk(readAhead) && readListing(work, readAhead) > 0) ++withFiles;
  }
  std::printf("%s -> %s\n", printedText(stdout, path).c_str(), printedText(stdout, folder).c_str());
  ImageRun run;
  run.options = &options;
  run.work = work;
  run.call = call;
  for (int i = 0; i < image.diskCount(); ++i) {
    if (!image.selectDisk(i)) continue;
    if (i >= readAhead) readListing(work, i);
    if (d88volume::endsPastFile(image.diskOffset(i), image.diskSize(), host.size())) {
      if (!run.found.cutShort) {
        run.found.cutShortDisk = i;
        run.found.cutShortAt = host.size() - image.diskOffset(i);
      }
      run.found.cutShort = true;
    }
    if (work->partial[i]) ++run.found.directoriesInPart;
    if (work->listed[i] == 0) continue;
    run.disk = i;
    run.diskOffset = image.diskOffset(i);
    run.diskEnd =
        std::max(run.diskOffset, std::min(run.diskOffset + image.diskSize(), host.size()));
    run.diskDone = 0;
    run.diskListed = work->listed[i];
    std::unique_ptr<HostFolder> diskDir;
    if (!chooseDiskFolder(i, withFiles > 1, *imageDir, folder, &run, &diskDir)) {
      run.status = kError;
      continue;
    }
    run.used = d88volume::FolderNames(call->rules);
    d88volume::reserveListedNames(work->directories[i], call->rules, options.rawNames, &run.used);
    d88volume::forEachListedFile(work->directories[i], extractFile, &run);
  }
  printCounts(run);
  if (watched.failed()) {
    std::fflush(stdout);
    std::fprintf(stderr, "d88: cannot read %s at byte %lld: %s\n", shownText(path).c_str(),
                 static_cast<long long>(watched.failedAt()),
                 watched.systemError() != 0 ? std::strerror(watched.systemError()) : "read error");
    run.found.readError = true;
    run.found.readErrorAt = watched.failedAt();
    run.found.readErrorCode = watched.systemError();
  }
  image.open(nullptr);
  return worse(run.status, d88volume::exitStatus(run.found));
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
  int status = kAllComplete;
  const auto sizeOf = [](const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? int64_t{0} : static_cast<int64_t>(size);
  };
  int64_t total = 0;
  for (const std::string& path : images) total += sizeOf(path);
  Progress progress("files", -1);
  CallState call{fs.nameRules(), d88volume::FolderNames(fs.nameRules()), &progress, total};
  for (const std::string& path : images) {
    status = worse(status, extractOne(path, options, *into, work.get(), &call));
    call.bytesBefore += sizeOf(path);
  }
  progress.finish();
  // Lines that could not be written (a closed pipe whose signal is
  // ignored, a full disk): the files are there, but the run says so.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88: cannot write the lines: %s\n", std::strerror(errno));
    return kError;
  }
  return status;
}

}  // namespace d88cmd

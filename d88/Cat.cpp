// d88 cat: every disk's directory read to find the one file named, then
// that file's run, written out only once the image has been read without
// an error, so that what reaches standard output is what d88 x would
// write, or nothing.
#include "Cat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "Commands.h"
#include "Select.h"
#include "Terminal.h"
#include "d88image/D88Image.h"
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

// The reader, the directories (the files listed point into them) and the
// file's bytes.
struct Work {
  d88::D88Image image;
  uint8_t directories[d88::kMaxDisks][d88volume::kDirectoryBytes];
  uint8_t buffer[d88volume::kVolumeBytes];
};

struct Listed {
  FileNames names;
  ListedFile file;
  int disk;  // 0-based
};

// One disk's files, named as d88 x names them in its folder.
struct DiskFiles {
  int disk;
  d88volume::FolderNames used{d88volume::kHostNameRules};
  std::vector<Listed>* out;
};

void addFile(void* context, const ListedFile& file) {
  auto* d = static_cast<DiskFiles*>(context);
  const std::string bytes = file.name;
  FileNames names;
  names.disk = d->disk + 1;
  names.shown = d88volume::shownName(bytes);
  names.saved = d->used.give(d88volume::recoveredName(bytes, file.slot, d88volume::kHostNameRules));
  d->out->push_back({names, file, d->disk});
}

std::vector<Listed> listedFiles(Work* work) {
  std::vector<Listed> files;
  for (int i = 0; i < work->image.diskCount(); ++i) {
    if (!work->image.selectDisk(i)) continue;
    d88volume::readDirectory(work->image, work->directories[i]);
    DiskFiles disk{i, d88volume::FolderNames(d88volume::kHostNameRules), &files};
    d88volume::forEachListedFile(work->directories[i], addFile, &disk);
  }
  return files;
}

std::vector<FileNames> namesOf(const std::vector<Listed>& files) {
  std::vector<FileNames> names;
  names.reserve(files.size());
  for (const Listed& f : files) names.push_back(f.names);
  return names;
}

// The message of a read error; returns kError.
int readFailed(const std::string& path, const d88volume::WatchedFile& watched) {
  std::fprintf(stderr, "d88: cannot read %s at byte %lld: %s\n", shownText(path).c_str(),
               static_cast<long long>(watched.failedAt()),
               watched.systemError() != 0 ? std::strerror(watched.systemError()) : "read error");
  return kError;
}

// The refusal of a name that names no file or several; returns kError.
int notOneFile(const std::string& path, const std::string& name, const std::vector<Listed>& files,
               const std::vector<size_t>& named) {
  const std::string shown = shownText(path), asked = shownText(name);
  if (named.empty()) {
    std::fprintf(stderr, "d88: %s: no file is named %s (d88 ls lists them)\n", shown.c_str(),
                 asked.c_str());
    return kError;
  }
  std::fprintf(stderr, "d88: %s: %zu files are named %s; name one of them:\n", shown.c_str(),
               named.size(), asked.c_str());
  for (const size_t k : named) {
    std::fprintf(stderr, "  %s\n", shownText(diskAndName(files[k].names)).c_str());
  }
  return kError;
}

// What the file's health says on standard error; returns its status.
int tellHealth(const std::string& path, const std::string& file, FileOutcome outcome,
               const d88volume::FileHealth& health, int size) {
  const std::string where = shownText(path) + ": " + shownText(file);
  switch (outcome) {
    case FileOutcome::kComplete:
      return kAllComplete;
    case FileOutcome::kUnreadable:
      std::fprintf(stderr,
                   "d88: %s is unreadable (its first sector is missing or short): d88 x writes "
                   "no file for it\n",
                   where.c_str());
      return kError;
    case FileOutcome::kEmpty:
      std::fprintf(stderr,
                   "d88: %s is empty (its listed size is %d): d88 x writes no file for it\n",
                   where.c_str(), size);
      return kError;
    default:
      break;
  }
  if (health.missing > 0) {
    std::fprintf(stderr, "d88: %s has gaps: %d of its %d sectors are missing, written as zeros\n",
                 where.c_str(), health.missing, health.steps);
  }
  if (health.errors > 0) {
    std::fprintf(stderr,
                 "d88: %s is suspect: %d of its %d sectors have an error status, their bytes may "
                 "be wrong\n",
                 where.c_str(), health.errors, health.steps);
  }
  return d88volume::isWritten(outcome) ? kDamaged : kError;
}

// Writes the bytes to standard output; returns false, the message
// written, when they cannot be.
bool writeOut(const uint8_t* bytes, size_t size) {
#if defined(_WIN32)
  // Else every LF byte of the file would reach it as CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  errno = 0;
  if (std::fwrite(bytes, 1, size, stdout) == size && std::fflush(stdout) == 0) return true;
  std::fprintf(stderr, "d88: cannot write to standard output: %s\n",
               errno != 0 ? std::strerror(errno) : "write error");
  return false;
}

}  // namespace

int catFile(const std::string& path, const std::string& name, const CatOptions& options) {
  if (!options.toTerminal && isTerminal(stdout)) {
    std::fputs(
        "d88: standard output is a terminal: send it to a file or a pipe, or give --to-terminal "
        "to write the file's bytes there\n",
        stderr);
    return kError;
  }
  d88::HostImageFile host;
  errno = 0;
  if (!host.open(path.c_str())) {
    std::fprintf(stderr, "d88: cannot open %s: %s\n", shownText(path).c_str(), openReason(errno));
    return kError;
  }
  d88volume::WatchedFile watched(host);
  std::unique_ptr<Work> work(new Work);
  d88::D88Image& image = work->image;
  image.open(watched);
  if (!options.force && !d88volume::looksLikeD88(image) && !watched.failed()) {
    std::fprintf(stderr, "d88: %s: %s\n", shownText(path).c_str(), d88volume::kNotD88Image);
    return kError;
  }
  const std::vector<Listed> files = listedFiles(work.get());
  // A disk not read to its end may hold another file of the name.
  if (watched.failed()) return readFailed(path, watched);
  const std::vector<size_t> named = filesNamed(name, namesOf(files));
  if (named.size() != 1) return notOneFile(path, name, files, named);
  const Listed& chosen = files[named.front()];
  d88volume::FileHealth health;
  // Selected once already, when its directory was read: only a read of
  // its header can fail now.
  if (!image.selectDisk(chosen.disk)) return readFailed(path, watched);
  d88volume::readFileRun(image, chosen.file, work->buffer, &health);
  if (watched.failed()) return readFailed(path, watched);
  const FileOutcome outcome =
      d88volume::outcomeOf(chosen.file.name, chosen.file.size, health, d88volume::kHostNameRules,
                           d88volume::WritePolicy::kSafeNames);
  if (d88volume::isWritten(outcome) &&
      !writeOut(work->buffer, static_cast<size_t>(health.length))) {
    return kError;
  }
  return tellHealth(path, diskAndName(chosen.names), outcome, health, chosen.file.size);
}

}  // namespace d88cmd

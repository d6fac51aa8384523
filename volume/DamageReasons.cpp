/*
 * Words the findings of an image as a list of reasons, one line each, in a fixed order: read
 * error, cut, directories, files, folder check. An image without findings gives an empty list. The
 * order is relied on, as reasonLines marks the first line as the error when reading failed.
 */
#include "d88volume/DamageReasons.h"

#include <cstring>

namespace d88volume {
namespace {

std::string count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "3 files with gaps, 1 with suspect sectors, 1 unreadable": "file" said
// once, in the first part.
std::string damagedFiles(const ImageFindings& f) {
  struct Part {
    FileOutcome outcome;
    const char* what;
  };
  static const Part kParts[] = {{FileOutcome::kGaps, "with gaps"},
                                {FileOutcome::kSuspect, "with suspect sectors"},
                                {FileOutcome::kUnreadable, "unreadable"}};
  std::string line;
  for (const Part& part : kParts) {
    const int n = f.filesWith[static_cast<int>(part.outcome)];
    if (n == 0) continue;
    if (line.empty()) {
      // The blank after "file" is part of the word passed in, as count adds none behind it: 1 and
      // "with gaps" give "1 file with gaps".
      line = count(n, "file ", "files ") + part.what;
    } else {
      line += ", " + std::to_string(n) + " " + part.what;
    }
  }
  return line;
}

}  // namespace

std::vector<std::string> damageReasons(const ImageFindings& f) {
  std::vector<std::string> lines;
  if (f.readError) {
    std::string line = "cannot read the image";
    if (f.readErrorAt >= 0) line += " at byte " + std::to_string(f.readErrorAt);
    // A code of 0 means the system gave no cause, so strerror is not asked.
    line +=
        std::string(": ") + (f.readErrorCode != 0 ? std::strerror(f.readErrorCode) : "read error");
    lines.push_back(line);
  }
  if (f.cutShort) {
    std::string line = "cut short";
    if (f.cutShortDisk >= 0) {
      line += " inside disk " + std::to_string(f.cutShortDisk + 1) + " at byte " +
              std::to_string(f.cutShortAt);
    }
    lines.push_back(line);
  }
  int inPart = 0;
  for (int disk = 0; disk < d88::kMaxDisks; ++disk) {
    const int whole = f.directoryWholeSectors[disk];
    // Zero marks a disk without detail; noteDirectory stores a count just when at least one sector
    // was read whole.
    if (whole == 0) continue;
    ++inPart;
    // The array holds the sectors that were read, the text tells those missing: 13 whole out of 16
    // would read "3 of 16 sectors missing".
    lines.push_back("directory of disk " + std::to_string(disk + 1) +
                    " read in part: " + std::to_string(kDirectorySectors - whole) + " of " +
                    std::to_string(kDirectorySectors) +
                    " sectors missing, the files its slots listed are unknown");
  }
  // Counted without the detail (a caller that kept only the count).
  if (f.directoriesInPart > inPart) {
    lines.push_back(count(f.directoriesInPart - inPart, "directory", "directories") +
                    " read in part, the files their slots listed are unknown");
  }
  std::string files = damagedFiles(f);
  // Used when damaged files were counted but none under the three outcomes that damagedFiles can
  // name, so that the damage still gets a line.
  if (files.empty() && f.damagedFiles > 0)
    files = count(f.damagedFiles, "file", "files") + " damaged";
  if (!files.empty()) lines.push_back(files);
  if (f.unverifiedFiles > 0) {
    lines.push_back(count(f.unverifiedFiles, "file", "files") +
                    " not in the folder as the image gives " +
                    (f.unverifiedFiles == 1 ? "it" : "them"));
  }
  return lines;
}

}  // namespace d88volume

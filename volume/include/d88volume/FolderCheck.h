// The verdict on an image's folder checked against its manifest: the words
// a check gives each file, the counts' wording, which listed files not
// written are the run's own choice, which manifest paths stay inside the
// folder, and the folder's reasons and status. The program reading the
// folder only finds each file's word; every program showing a check (the
// command line, a mount, the page) takes the same verdict from here.
#ifndef D88VOLUME_FOLDERCHECK_H_
#define D88VOLUME_FOLDERCHECK_H_

#include <array>
#include <string>
#include <vector>

#include "d88volume/Damage.h"
#include "d88volume/Manifest.h"
#include "d88volume/WriteRule.h"

namespace d88volume {

// What a folder holds for a file, in the order of the counts.
enum class FileFound { kVerified, kMissing, kShort, kDiffers, kExtra, kCannotRead };
constexpr int kFileFoundKinds = 6;  // the values above, 0..kFileFoundKinds-1

// A folder's files, counted by what was found.
using FoundCounts = std::array<int, kFileFoundKinds>;

// The word of a file's line and of JSON: "verified", "missing", "short",
// "differs", "extra", "cannotRead". Never null.
const char* foundWord(FileFound found);

// The same in a count: "verified", "missing", "short", "differ", "extra",
// "cannot be read" ("3 differ", "1 cannot be read"). Never null.
const char* foundCountWord(FileFound found);

// "1 missing, 2 differ": the counts of kinds `from`..`to` that are not 0,
// in that order; "" when all are 0. Requires from <= to.
std::string foundCountsText(const FoundCounts& counts, FileFound from, FileFound to);

// True when a file the manifest lists as not written for `reason` is one
// the run chose not to write (its outcome word, or "excluded"), false when
// the host refused it ("exists", a system error). Costs a few comparisons.
bool isChosenSkip(const std::string& reason);

// True when `path` stays inside its folder: '/'-separated names, none
// empty, "." or "..", and under kWindows rules none holding '\' or ':'
// (which a path there would take as a separator or a drive). Reads only
// the string; never touches the file system.
bool isInsideFolder(const std::string& path, NameRules rules = kHostNameRules);

// The verdict on a folder whose files were checked.
struct FolderVerdict {
  // Why the status is not kStatusWhole, in order: the files not as written,
  // a run that did not finish, files the host refused, the image's own
  // reasons, then what could not be read. Empty for kStatusWhole.
  std::vector<std::string> reasons;
  int status = kStatusWhole;
};

// The verdict on a folder made from `manifest`, whose files were found as
// `counts` says, `imageReadError` the message of a failed read of the
// image ("" when none failed): kStatusDamaged for anything but a folder
// holding what a whole image gave, every file verified; kStatusError when
// a file or the image could not be read. Costs a pass over the manifest's
// files not written.
FolderVerdict decideFolder(const Manifest& manifest, const FoundCounts& counts,
                           const std::string& imageReadError);

}  // namespace d88volume

#endif  // D88VOLUME_FOLDERCHECK_H_

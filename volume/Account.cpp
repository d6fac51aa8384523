#include "d88volume/Account.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <memory>

#include "d88image/D88Format.h"
#include "d88volume/Damage.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/WatchedFile.h"

namespace d88volume {

// Design note: one reading of each disk. The account's per-track facts
// (every record head of every track, to kRecordsCounted) and the files'
// bytes both come from the disk's tracks; read one after the other, each
// would pass over the whole disk, and the reader's window holds only a
// part of it. So the disk is taken a track at a time: the track's heads are
// counted, and the volume run's sectors on that track are read, while the
// reader still holds the track. The volume run is made of one run per
// track; it gives what the one run over the volume would (a run's step on
// a track depends on the track, its C, H and the sector number only, and
// the reader's results on nothing earlier). The directory is read first,
// from the disk's first tracks, which the pass then starts from. A file
// inside the volume takes its steps and bytes from the volume run; only a
// file that reaches past it is read by a run of its own. The volume run's
// bytes are kept only on the tracks that such files lie on, and only where
// a compare or a sink takes the files' bytes; elsewhere the run reports
// its steps alone, and no byte is copied or zeroed. A track none of whose
// record heads the count could read holds no sector for the run to find:
// its steps are known without asking the reader, which would only try the
// same reads again (a cut image's tracks past its end, tracks left out of
// the table); after a failed read, which need not fail twice, the run is
// asked all the same.
//
// The work area is the caller's or the call's own; each disk sets what it
// reads of it: every step of the volume run is reported (the steps array
// is filled whole, which an assert checks), the claims are cleared, a
// claimant is read only where a claim was made, and the runs fill their
// buffers (the volume's on the tracks kept, and only there read). Of each
// step of the volume run only what a file's health, its byte ranges and
// the map read is kept, in eight bytes: a whole step is 64, and the
// volume's 2,560 of them would be most of the memory an account touches.
namespace {

struct VolumeStep {
  uint16_t length;          // the step's bytes (a sector's: kSectorSize)
  uint16_t delivered;       // of them, those the sector gave
  uint8_t found;            // 1: the sector was found
  uint8_t deleted, status;  // the found record's marks; 0 when not found
  uint8_t zero;             // 0, so that two steps compare as numbers (see sameStep)
};
static_assert(sizeof(VolumeStep) == 8, "kept small: the volume holds thousands");

}  // namespace

struct AccountWork::Area {
  uint8_t volume[kVolumeBytes];  // the volume's run of the current disk
  uint8_t file[kVolumeBytes];    // the run of a file that reaches past the volume
  uint8_t directory[kDirectoryBytes];
  uint8_t heads[kRecordsCounted * d88::SectorHeader::kSize];
  uint32_t ids[kRecordsCounted];     // a track's IDs, sorted
  VolumeStep steps[kVolumeSectors];  // the volume run's, by logical sector
  bool keep[kCylinders * kSides];    // the tracks whose bytes a file takes
  uint8_t claims[kVolumeSectors];    // directory and files, up to 255
  // The symbol of the latest claimant; the map shows it only where exactly one claim was laid.
  char claimant[kVolumeSectors];
};

// Default-initialized: nothing is zeroed here (see the design note).
AccountWork::AccountWork() : area_(new Area) {}
AccountWork::~AccountWork() = default;

namespace {

using d88::D88Image;
using d88::SectorHeader;
using Work = AccountWork::Area;

constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kVolumeTracks = kCylinders * kSides;
constexpr int kTrackBytes = kSectorsPerSide * kSectorSize;
static_assert(kVolumeTracks <= d88::DiskHeader::kTrackCount, "the volume lies in the table");

void countStatus(uint8_t status, DiskAccount* disk) {
  switch (status) {
    case 0:
      break;
    case SectorHeader::kIdCrcError:
      ++disk->idCrcErrors;
      break;
    case SectorHeader::kDataCrcError:
      ++disk->dataCrcErrors;
      break;
    case SectorHeader::kNoAddressMark:
      ++disk->noAddressMarks;
      break;
    case SectorHeader::kNoDataMark:
      ++disk->noDataMarks;
      break;
    default:
      ++disk->otherErrors;
      break;
  }
}

// The records of a track whose ID an earlier record of the track carries,
// of the `n` record heads at `heads`. Records of distinct R bytes carry
// distinct IDs, and on nearly every track the R bytes are below 64 and
// none repeats: a bit per R value tells so at a few steps a record; any
// other track has its IDs sorted (at work->ids) and compared.
int64_t duplicatesOf(Work* work, int n, const uint8_t* heads) {
  constexpr int kBits = 64;
  uint64_t seen = 0;
  bool distinct = true;
  for (int i = 0; i < n && distinct; ++i) {
    const uint8_t r = heads[i * SectorHeader::kSize + SectorHeader::kRecordOffset];
    const uint64_t bit = r < kBits ? uint64_t{1} << r : 0;
    distinct = bit != 0 && (seen & bit) == 0;
    seen |= bit;
  }
  if (distinct) return 0;
  for (int i = 0; i < n; ++i) {
    const uint8_t* id = heads + i * SectorHeader::kSize + SectorHeader::kCylinderOffset;
    work->ids[i] = static_cast<uint32_t>(d88::readLe32(id));
  }
  std::sort(work->ids, work->ids + n);
  int64_t duplicates = 0;
  for (int i = 1; i < n; ++i) {
    if (work->ids[i] == work->ids[i - 1]) ++duplicates;
  }
  return duplicates;
}

// The record heads of one track, counted by kind. Returns how many.
int countTrack(D88Image& image, int track, Work* work, DiskAccount* disk) {
  const int n = image.readTrackHeads(track, work->heads, sizeof work->heads) / SectorHeader::kSize;
  if (n == kRecordsCounted) ++disk->longTracks;
  disk->records += n;
  for (int i = 0; i < n; ++i) {
    const uint8_t* head = work->heads + i * SectorHeader::kSize;
    if (head[SectorHeader::kDeletedOffset] == SectorHeader::kDeletedData) ++disk->deletedRecords;
    if (head[SectorHeader::kStatusOffset] != 0)
      countStatus(head[SectorHeader::kStatusOffset], disk);
  }
  disk->duplicateIds += duplicatesOf(work, n, work->heads);
  return n;
}

// The sectors of a listed file of positive size whose run lies inside the
// volume (its steps and bytes are then the volume run's); 0 for one that
// reaches past it.
int stepsInVolume(const ListedFile& listed) {
  static_assert(kVolumeBytes % kSectorSize == 0, "whole steps only");
  assert(listed.size > 0 && listed.size % kSectorSize == 0);
  const int steps = std::min(listed.size, kVolumeBytes) / kSectorSize;
  return listed.first + steps <= kVolumeSectors ? steps : 0;
}

// Marks the tracks of the volume that the file's bytes come from.
void keepFileTracks(void* context, const ListedFile& listed) {
  if (listed.size <= 0) return;
  const int steps = stepsInVolume(listed);
  if (steps == 0) return;
  bool* keep = static_cast<bool*>(context);
  const int last = (listed.first + steps - 1) / kSectorsPerSide;
  for (int t = listed.first / kSectorsPerSide; t <= last; ++t) keep[t] = true;
}

// What the account keeps of a step of the volume run.
VolumeStep keptStep(const D88Image::RunStep& step) {
  return VolumeStep{static_cast<uint16_t>(step.length),
                    static_cast<uint16_t>(step.delivered),
                    static_cast<uint8_t>(step.found),
                    step.deleted,
                    step.status,
                    0};
}

// The two steps hold the same.
bool sameStep(const VolumeStep& a, const VolumeStep& b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The two kinds nearly every step of the volume run is of: a clean sector
// (whole, status 0, no deleted-data mark) and an absent one (not found,
// nothing delivered).
constexpr VolumeStep kCleanStep{kSectorSize, kSectorSize, 1, 0, 0, 0};
constexpr VolumeStep kAbsentStep{kSectorSize, 0, 0, 0, 0, 0};

// Reads the volume run's sectors on track `track`, into their place in the
// volume when a file takes its bytes, keeping each step by logical sector.
// Returns the steps reported.
int readVolumeTrack(D88Image& image, int track, Work* work) {
  const int first = track * kSectorsPerSide;
  uint8_t* to = work->keep[track] ? work->volume + first * kSectorSize : nullptr;
  int reported = 0;
  image.readRun(runStartOf(first), kVolumeRange, to, kTrackBytes,
                [&](const D88Image::RunStep& step) {
                  assert(step.length == kSectorSize && step.offset % kSectorSize == 0);
                  work->steps[first + step.offset / kSectorSize] = keptStep(step);
                  ++reported;
                });
  return reported;
}

// Keeps the volume run's steps on track `track` as absent, with zeros for
// their bytes where a file takes them: what the run reports on a track
// none of whose record heads can be read (see readTracks). Returns the
// steps kept.
int absentVolumeTrack(int track, Work* work) {
  const int first = track * kSectorsPerSide;
  std::fill(work->steps + first, work->steps + first + kSectorsPerSide, kAbsentStep);
  if (work->keep[track]) std::fill_n(work->volume + first * kSectorSize, kTrackBytes, uint8_t{0});
  return kSectorsPerSide;
}

// Counts every track's record heads and reads the volume's run, in one
// pass over the disk's tracks (see the design note). A track whose first
// record head cannot be read (absent from the table, or starting where
// the file ends) holds no sector a run could find: its steps are kept as
// absent without asking the reader again, unless a read has failed, when
// every track is read as the run reads it (a failed read may not fail
// twice).
void readTracks(D88Image& image, Work* work, DiskAccount* disk) {
  int steps = 0;
  for (int t = 0; t < d88::DiskHeader::kTrackCount; ++t) {
    int heads = 0;
    if (image.hasTrack(t)) {
      ++disk->tracks;
      heads = countTrack(image, t, work, disk);
    }
    if (t >= kVolumeTracks) continue;
    const bool absent = heads == 0 && !image.hadReadError();
    steps += absent ? absentVolumeTrack(t, work) : readVolumeTrack(image, t, work);
  }
  assert(steps == kVolumeSectors);  // every step kept: none is left from before
  static_cast<void>(steps);
}

// The sector was found and filled its step.
bool whole(const VolumeStep& step) { return step.found && step.delivered == step.length; }

// The volume run's step as the reader reported it, at `offset` of a run.
D88Image::RunStep runStep(const VolumeStep& kept, int64_t offset) {
  D88Image::RunStep step{};
  step.offset = offset;
  step.length = kept.length;
  step.delivered = kept.delivered;
  step.found = kept.found;
  step.deleted = kept.deleted;
  step.status = kept.status;
  return step;
}

// Claims the logical sectors [first, first + count) of the volume for
// `symbol`; those outside it are no map's.
void claim(Work* work, int first, int count, char symbol) {
  const int to = std::min(first + count, kVolumeSectors);
  for (int s = std::max(first, 0); s < to; ++s) {
    work->claims[s] += work->claims[s] < 0xFF ? 1 : 0;
    work->claimant[s] = symbol;
  }
}

// The order of the tests is the order of precedence: a missing sector shows as missing whatever
// claims it, and an error status hides the claims. A sector with an error status that two files
// claim is drawn '!', not '*'.
void drawMap(const Work& work, VolumeMap* map) {
  for (int s = 0; s < kVolumeSectors; ++s) {
    const int claims = work.claims[s];
    char c = '.';
    if (!whole(work.steps[s])) {
      c = claims > 0 ? '_' : '-';
    } else if (work.steps[s].status != 0) {
      c = '!';
    } else if (claims >= 2) {
      c = '*';
    } else if (claims == 1) {
      c = work.claimant[s];
    }
    map->sectors[s] = c;
  }
}

// Merges only with the last range, so ranges must arrive in ascending order, as a run's steps do.
// Adding 10 to 20 and then 20 to 30 leaves one range, 10 to 30; an empty range adds nothing.
void addRange(ByteRanges* ranges, int from, int to) {
  if (from >= to) return;
  if (!ranges->empty() && ranges->back().second == from) {
    ranges->back().second = to;
  } else {
    ranges->emplace_back(from, to);
  }
}

// The missing and the suspect byte ranges of a file's run.
struct Ranges {
  FileAccount* file;
};

// A short step is split at the bytes delivered: with offset 512, length 256 and 100 bytes
// delivered, 612 to 768 is missing, and 512 to 612 is suspect if the step is.
void noteRanges(void* context, const D88Image::RunStep& step) {
  FileAccount* f = static_cast<Ranges*>(context)->file;
  const int from = static_cast<int>(step.offset);
  addRange(&f->missingBytes, from + step.delivered, from + step.length);
  if (isSuspect(step)) addRange(&f->suspectBytes, from, from + step.delivered);
}

// What accountFile needs, passed through the single context pointer of the directory walk. It owns
// nothing.
struct DiskWalk {
  D88Image* image;
  const AccountOptions* options;
  DiskAccount* disk;
  Work* work;
};

// Counts the file's steps [k, end) (kept at `steps`) into its health and
// ranges as countHealth and noteRanges count each at its place in the
// file's run, and returns where it stopped. Past the first step, a clean
// step adds one step and no range, and an absent one one missing step and
// its bytes to the missing ranges: a stretch of either is counted at once.
// Any other step, and the first, goes through those two alone.
int countSteps(const VolumeStep* steps, int k, int end, FileHealth* health, Ranges* ranges) {
  const bool clean = sameStep(steps[k], kCleanStep);
  if (k == 0 || !(clean || sameStep(steps[k], kAbsentStep))) {
    const D88Image::RunStep step = runStep(steps[k], int64_t{k} * kSectorSize);
    countHealth(health, step);
    noteRanges(ranges, step);
    return k + 1;
  }
  int to = k + 1;
  while (to < end && sameStep(steps[to], steps[k])) ++to;
  health->steps += to - k;
  if (!clean) {
    health->missing += to - k;
    addRange(&ranges->file->missingBytes, k * kSectorSize, to * kSectorSize);
  }
  return to;
}

// The file's health and ranges counted by countHealth and noteRanges at
// every step, for the assert that countStep agrees with them.
[[maybe_unused]] bool countedStepByStep(const Work& work, const ListedFile& listed, int steps,
                                        const FileHealth& health, const FileAccount& file) {
  FileHealth each;
  each.length = health.length;
  FileAccount f;
  Ranges ranges{&f};
  for (int k = 0; k < steps; ++k) {
    const D88Image::RunStep step = runStep(work.steps[listed.first + k], int64_t{k} * kSectorSize);
    countHealth(&each, step);
    noteRanges(&ranges, step);
  }
  return each.steps == health.steps && each.missing == health.missing &&
         each.errors == health.errors && each.deleted == health.deleted &&
         each.firstWhole == health.firstWhole && f.missingBytes == file.missingBytes &&
         f.suspectBytes == file.suspectBytes;
}

// A file's run steps through the same IDs as the volume's run from its
// first logical sector on, and the reader gives the same record for the
// same ID: a file that lies inside the volume takes its steps and bytes
// from that run instead of reading its sectors again. Returns its bytes;
// null for a file that reaches past the volume (read by its own run).
const uint8_t* fromVolumeRun(const Work& work, const ListedFile& listed, FileHealth* health,
                             Ranges* ranges) {
  *health = FileHealth();
  const int steps = stepsInVolume(listed);
  if (steps == 0) return nullptr;
  health->length = steps * kSectorSize;
  for (int k = 0; k < steps;) k = countSteps(work.steps + listed.first, k, steps, health, ranges);
  assert(countedStepByStep(work, listed, steps, *health, *ranges->file));
  return work.volume + listed.first * kSectorSize;
}

void accountFile(void* context, const ListedFile& listed) {
  auto* walk = static_cast<DiskWalk*>(context);
  FileAccount f;
  f.slot = listed.slot;
  f.name = listed.name;
  f.track = listed.track;
  f.sector = listed.sector;
  f.size = listed.size;
  f.symbol = kSymbols[walk->disk->files.size() % (sizeof kSymbols - 1)];
  FileHealth health;
  Ranges ranges{&f};
  const uint8_t* bytes = nullptr;
  if (listed.size > 0) {
    bytes = fromVolumeRun(*walk->work, listed, &health, &ranges);
    if (bytes == nullptr) {
      readFileRun(*walk->image, listed, walk->work->file, &health, {noteRanges, &ranges});
      bytes = walk->work->file;
    }
  }
  f.sectors = health.steps;
  f.missing = health.missing;
  f.errors = health.errors;
  f.deleted = health.deleted;
  f.firstSectorWhole = health.firstWhole;
  f.outcome =
      outcomeOf(listed.name, listed.size, health, walk->options->rules, walk->options->policy);
  f.written = isWritten(f.outcome);
  if (f.written && walk->options->compare != nullptr) {
    f.check = walk->options->compare(walk->options->context, listed.name, bytes,
                                     static_cast<size_t>(health.length));
  }
  if (walk->options->sink != nullptr) {
    walk->options->sink(walk->options->sinkContext, walk->disk->index, f, bytes,
                        bytes != nullptr ? static_cast<size_t>(health.length) : 0);
  }
  claim(walk->work, listed.first, f.sectors, f.symbol);
  walk->disk->files.push_back(std::move(f));
}

void fillDisk(D88Image& image, int index, const AccountOptions& options, Work* work,
              DiskAccount* out) {
  DiskAccount& disk = *out;
  disk = DiskAccount();
  disk.index = index;
  disk.offset = image.diskOffset(index);
  image.selectDisk(index);
  disk.sizeField = image.diskSize();
  disk.name = image.diskName();
  disk.mediaType = image.mediaType();
  disk.writeProtect = image.writeProtect();
  const DirectoryRead directory = readDirectory(image, work->directory);
  // Only a compare and a sink take the files' bytes, and only from the
  // tracks the files lie on.
  std::fill(std::begin(work->keep), std::end(work->keep), false);
  if (options.compare != nullptr || options.sink != nullptr) {
    forEachListedFile(work->directory, keepFileTracks, work->keep);
  }
  readTracks(image, work, &disk);
  std::fill(std::begin(work->claims), std::end(work->claims), 0);
  disk.directoryBytes = directory.runBytes;
  disk.laterDirectorySectors = directory.wholeSectors - directory.runBytes / kSectorSize;
  disk.directoryInPart = directoryInPart(directory);
  claim(work, kDirectoryFirstSector, kDirectorySectors, '=');
  DiskWalk walk{&image, &options, &disk, work};
  forEachListedFile(work->directory, accountFile, &walk);
  drawMap(*work, &disk.map);
}

// A later file written under the same name (by the platform's rules)
// replaces the earlier one, which is then not in the folder to check.
void markReplacements(NameRules rules, ImageAccount* account) {
  // The map keeps pointers into the disks' file lists, so this may run only once no disk or file
  // will be added.
  std::map<std::string, FileAccount*> last;
  for (DiskAccount& disk : account->disks) {
    for (FileAccount& f : disk.files) {
      if (!f.written) continue;
      // try_emplace leaves an existing entry alone, so the older file can be marked before the
      // entry moves on to the newer one. Of three files A, B and C with one key, A is replaced by
      // B and B by C.
      auto [it, fresh] = last.try_emplace(replacementKey(f.name.c_str(), rules), &f);
      if (fresh) continue;
      it->second->replacedByDisk = disk.index;
      it->second->replacedBySlot = f.slot;
      // Back to not checked, so that a comparison made with the later file's contents cannot
      // affect the status.
      it->second->check = FileCheck();
      it->second = &f;
    }
  }
}

// What lies after the disks found, unless a read error hid where they end.
void countTail(bool scanComplete, ImageAccount* account) {
  if (!scanComplete) {
    account->bytesAfterLastDisk = account->bytesNeverRead = -1;
    return;
  }
  if (account->disks.empty()) {
    // The maximum turns an unknown size of -1 into 0.
    account->bytesAfterLastDisk = std::max<int64_t>(account->size, 0);
    return;
  }
  if (account->size < 0) return;
  const DiskAccount& last = account->disks.back();
  const int64_t end = last.offset + std::max<int32_t>(last.sizeField, 0);
  // With an image of 1000 bytes and a last disk at 600 of size 300, the disk ends at 900 and 100
  // bytes remain. A disk that runs past the end of the file leaves 0.
  const int64_t after = last.sizeField > 0 ? std::max<int64_t>(account->size - end, 0) : 0;
  // With the table of disks full, what follows may hold further disks, so it counts as never read
  // rather than as a tail.
  if (account->disks.size() == static_cast<size_t>(d88::kMaxDisks)) {
    account->bytesNeverRead = after;
  } else {
    account->bytesAfterLastDisk = after;
  }
}

// The caller's work area, or one made for this call and held by *own.
Work& workFor(const AccountOptions& options, std::unique_ptr<AccountWork>* own) {
  if (options.work != nullptr) return options.work->area();
  *own = std::make_unique<AccountWork>();
  return (*own)->area();
}

}  // namespace

void accountImage(D88Image& image, int64_t size, const AccountOptions& options,
                  ImageAccount* account) {
  account->size = size;
  account->policy = options.policy;
  account->checked = options.compare != nullptr;
  // An error while the disks were found hides those past it.
  const bool scanComplete = !image.hadReadError();
  std::unique_ptr<AccountWork> own;
  Work* work = &workFor(options, &own);
  // Each disk's account holds its map: made in place, none is moved.
  account->disks.reserve(account->disks.size() + static_cast<size_t>(image.diskCount()));
  for (int i = 0; i < image.diskCount(); ++i) {
    account->disks.emplace_back();
    DiskAccount& disk = account->disks.back();
    fillDisk(image, i, options, work, &disk);
    if (account->cutShortDisk < 0 && endsPastFile(disk.offset, disk.sizeField, account->size)) {
      account->cutShortDisk = i;
      account->cutShortAt = account->size - disk.offset;
    }
  }
  if (options.policy == WritePolicy::kFormedNames) markReplacements(options.rules, account);
  countTail(scanComplete, account);
  account->looksLikeD88 = looksLikeD88(image);
  account->readError = image.hadReadError();
}

bool accountDisk(D88Image& image, int index, const AccountOptions& options, DiskAccount* disk) {
  if (index < 0 || index >= image.diskCount()) return false;
  std::unique_ptr<AccountWork> own;
  fillDisk(image, index, options, &workFor(options, &own), disk);
  return true;
}

bool accountPath(const char* path, const AccountOptions& options, ImageAccount* account,
                 int* openError) {
  *account = ImageAccount();
  account->path = path;
  d88::HostImageFile host;
  if (!host.open(path)) {
    if (openError != nullptr) *openError = host.openError();
    return false;
  }
  WatchedFile watched(host);
  auto image = std::make_unique<D88Image>();
  image->open(watched);
  accountWatched(*image, watched, host.size(), options, account);
  image->open(nullptr);
  return true;
}

void accountWatched(D88Image& image, const WatchedFile& watched, int64_t size,
                    const AccountOptions& options, ImageAccount* account) {
  accountImage(image, size, options, account);
  if (watched.failed()) {
    account->readError = true;
    account->readErrorAt = watched.failedAt();
    account->readErrorCode = watched.systemError();
    for (const DiskAccount& d : account->disks) {
      if (account->readErrorAt >= d.offset && account->readErrorAt < d.offset + d.sizeField) {
        account->readErrorDisk = d.index;
      }
    }
  }
}

ImageFindings findingsOf(const ImageAccount& account) {
  ImageFindings found;
  found.readError = account.readError;
  found.readErrorAt = account.readErrorAt;
  found.readErrorCode = account.readErrorCode;
  found.cutShort = account.cutShortDisk >= 0;
  found.cutShortDisk = account.cutShortDisk;
  found.cutShortAt = account.cutShortAt;
  for (const DiskAccount& disk : account.disks) {
    if (disk.directoryInPart) {
      DirectoryRead read;
      read.runBytes = disk.directoryBytes;
      read.wholeSectors = disk.directoryBytes / kSectorSize + disk.laterDirectorySectors;
      noteDirectory(disk.index, read, &found);
    }
    for (const FileAccount& f : disk.files) {
      noteFile(f.outcome, &found);
      const CheckResult c = f.check.result;
      if (c != CheckResult::kNotChecked && c != CheckResult::kVerified) ++found.unverifiedFiles;
    }
  }
  return found;
}

int accountStatus(const ImageAccount& account) { return exitStatus(findingsOf(account)); }

const char* mediaTypeName(int mediaType) {
  switch (mediaType) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      return "";
  }
}

std::string readErrorReason(const ImageAccount& account) {
  if (!account.readError) return "";
  // A code of 0 means the system gave no reason, so a general phrase stands in.
  return account.readErrorCode != 0 ? std::strerror(account.readErrorCode) : "read error";
}

const char* checkWord(CheckResult result) {
  switch (result) {
    case CheckResult::kNotChecked:
      return "";
    case CheckResult::kVerified:
      return "verified";
    case CheckResult::kMissing:
      return "missing";
    case CheckResult::kShort:
      return "short";
    case CheckResult::kDiffers:
      return "differs";
    case CheckResult::kNotRegular:
      return "notRegularFile";
  }
  return "";
}

}  // namespace d88volume

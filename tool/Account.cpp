/*
 * Builds the account of an image by reading it through the shared reader gImage, one disk after
 * another. For each disk it counts the record heads of the tracks, makes one run over the volume
 * and keeps what that run found of each sector, then reads the directory and judges its files
 * mostly from those kept steps. Directory and files lay claims on sectors, and the map is drawn
 * once the claims are complete. Replacements and the bytes behind the last disk are settled after
 * all disks, since both depend on what comes later in the image.
 */
#include "Account.h"

#include <algorithm>
#include <map>
#include <memory>

#include "Extract.h"
#include "Image.h"
#include "Listing.h"
#include "d88image/D88Format.h"

namespace d88extract {
namespace {

using d88::D88Image;
using d88::SectorHeader;

// The map's marks for files, 62 in all. They are given in listing order and start again at A with
// the 63rd file, so a mark names one file only on disks with up to 62.
constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

d88::HostImageFile gAccountFile;

// The record heads of one track, counted by kind.
void countTrack(int track, DiskAccount* disk) {
  // Static to keep the buffer off the stack; each call overwrites it, so countTrack must not run
  // twice at once.
  static uint8_t heads[kRecordsCounted * SectorHeader::kSize];
  const int n = gImage.readTrackHeads(track, heads, sizeof heads) / SectorHeader::kSize;
  // A full buffer marks the track as long; records beyond it are not looked at.
  if (n == kRecordsCounted) ++disk->longTracks;
  disk->records += n;
  std::vector<uint32_t> ids;
  ids.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const uint8_t* head = heads + i * SectorHeader::kSize;
    // Packs the four ID bytes, from the cylinder on, into one number, so that two IDs compare in
    // one step.
    ids.push_back(static_cast<uint32_t>(d88::readLe32(head + SectorHeader::kCylinderOffset)));
    if (head[SectorHeader::kDeletedOffset] == SectorHeader::kDeletedData) ++disk->deletedRecords;
    switch (head[SectorHeader::kStatusOffset]) {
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
  // Sorting brings equal IDs together, so comparing neighbours is enough. Each repeat counts once:
  // three records of one ID add 2.
  std::sort(ids.begin(), ids.end());
  for (size_t i = 1; i < ids.size(); ++i) {
    if (ids[i] == ids[i - 1]) ++disk->duplicateIds;
  }
}

// What one run over the volume found of each logical sector.
struct SectorState {
  D88Image::RunStep steps[kVolumeSectors] = {};
  uint8_t claims[kVolumeSectors] = {};  // directory and files, up to 255
  char claimant[kVolumeSectors] = {};
};

// Files the step under its logical sector: with 512-byte sectors, offset 10752 goes to entry 21.
// The bound keeps a run longer than the volume from writing past the array.
void noteSector(void* context, const D88Image::RunStep& step) {
  auto* state = static_cast<SectorState*>(context);
  const int64_t logical = step.offset / kSectorSize;
  if (logical >= kVolumeSectors) return;
  state->steps[logical] = step;
}

// The sector was found and filled its step.
bool whole(const D88Image::RunStep& step) { return step.found && step.delivered == step.length; }

// Sectors outside the volume are ignored, since a listed file may reach past its end. The count
// stops at 255 because a wrap to 0 would make a crowded sector look unclaimed. The last symbol
// overwrites earlier ones, which does no harm: it is shown only for a single claim.
void claim(SectorState* state, int logical, char symbol) {
  if (logical < 0 || logical >= kVolumeSectors) return;
  if (state->claims[logical] < 0xFF) ++state->claims[logical];
  state->claimant[logical] = symbol;
}

// The tests run from worst to least, and the first that holds decides the mark. A sector with an
// error status that two files claim is drawn '!', not '*'.
void drawMap(const SectorState& state, VolumeMap* map) {
  for (int s = 0; s < kVolumeSectors; ++s) {
    const int claims = state.claims[s];
    char c = '.';
    if (!whole(state.steps[s])) {
      c = claims > 0 ? '_' : '-';
    } else if (state.steps[s].status != 0) {
      c = '!';
    } else if (claims >= 2) {
      c = '*';
    } else if (claims == 1) {
      c = state.claimant[s];
    }
    map->sectors[s] = c;
  }
}

// Missing byte ranges of a file's run, merged.
struct GapLog {
  std::vector<std::pair<int, int>>* ranges;
};

// Bytes are missing from where delivery stopped to the step's end. A step at 512 that delivered
// 100 of 512 bytes gives [612, 1024); if the next delivers nothing, the range grows to [612,
// 1536). Merging looks only at the last range, so steps must come in rising order.
void noteGap(void* context, const D88Image::RunStep& step) {
  if (step.delivered >= step.length) return;
  auto& ranges = *static_cast<GapLog*>(context)->ranges;
  const int from = static_cast<int>(step.offset) + step.delivered;
  const int to = static_cast<int>(step.offset) + step.length;
  if (!ranges.empty() && ranges.back().second == from) {
    ranges.back().second = to;
  } else {
    ranges.emplace_back(from, to);
  }
}

struct DiskWalk {
  DiskAccount* disk;
  SectorState* state;
};

// A file's run steps through the same IDs as the volume's run from its
// first logical sector on, and the reader gives the same record for the same
// ID: a file that lies inside the volume takes its steps from that run
// instead of reading its sectors again. Returns false for a file that
// reaches past the volume (read by its own run).
bool fromVolumeRun(const SectorState& state, const ListedFile& listed, FileHealth* health,
                   GapLog* gaps) {
  *health = FileHealth();
  // Nothing would be read for such a size, so the empty health is already the full answer.
  if (listed.size <= 0) return true;
  const int length = std::min(listed.size, kExtractBufferSize);
  const int steps = length / kSectorSize;
  static_assert(kExtractBufferSize % kSectorSize == 0, "whole steps only");
  // A size that is no whole number of sectors ends in a partial step, which the volume's
  // full-sector steps cannot stand for; such a file also needs its own run.
  if (listed.size % kSectorSize != 0 || listed.first + steps > kVolumeSectors) return false;
  health->length = length;
  for (int k = 0; k < steps; ++k) {
    D88Image::RunStep step = state.steps[listed.first + k];
    // For a file at sector 20, step k = 1 comes from entry 21 with offset 10752 and gets 512
    // instead. countHealth knows the first sector by offset 0, and noteGap records ranges within
    // the file.
    step.offset = int64_t{k} * kSectorSize;  // where it lies in this file's run
    countHealth(health, step, 0);
    noteGap(gaps, step);
  }
  return true;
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
  GapLog gaps{&f.missingBytes};
  if (!fromVolumeRun(*walk->state, listed, &health, &gaps)) {
    readFileRun(listed.track, listed.track / kSides, listed.track % kSides, listed.sector,
                kSectorSizeCode, 0, listed.size, &health, noteGap, &gaps);
  }
  f.sectors = health.steps;
  f.missing = health.missing;
  f.errors = health.errors;
  f.deleted = health.deleted;
  // Same order as extractFile: the name, the size, then the first sector. Status errors do not
  // change the outcome.
  if (!isPlainFileName(listed.name)) {
    f.outcome = FileOutcome::kNameRefused;
  } else if (listed.size <= 0) {
    f.outcome = FileOutcome::kSizeNotPositive;
  } else if (!health.firstWhole) {
    f.outcome = FileOutcome::kFirstMissing;
  } else {
    f.outcome = health.missing > 0 ? FileOutcome::kGaps : FileOutcome::kComplete;
  }
  f.written = f.outcome == FileOutcome::kComplete || f.outcome == FileOutcome::kGaps;
  // Files that are not written claim their sectors too; one without a positive size has none to
  // claim.
  for (int k = 0; k < f.sectors; ++k) claim(walk->state, listed.first + k, f.symbol);
  walk->disk->files.push_back(std::move(f));
}

void accountDisk(int index, int64_t imageSize, ImageAccount* image) {
  DiskAccount disk;
  disk.index = index;
  disk.offset = gImage.diskOffset(index);
  gImage.selectDisk(index);
  disk.sizeField = gImage.diskSize();
  disk.name = gImage.diskName();
  disk.mediaType = gImage.mediaType();
  disk.writeProtect = gImage.writeProtect();
  // Only the first such disk is kept. In an image of 5000 bytes, a disk at 3000 with a size field
  // of 4000 would end at 7000, so it is cut short at 2000.
  if (image->cutShortDisk < 0 && imageSize >= 0 && disk.sizeField > 0 &&
      disk.offset + disk.sizeField > imageSize) {
    image->cutShortDisk = index;
    image->cutShortAt = imageSize - disk.offset;
  }
  for (int t = 0; t < d88::DiskHeader::kTrackCount; ++t) {
    if (!gImage.hasTrack(t)) continue;
    ++disk.tracks;
    countTrack(t, &disk);
  }
  gImage.setSectorRange(kFirstSectorNumber, kLastSectorNumber);
  // The bytes read into this buffer are not used; the run is made for its steps. Being static, it
  // is allocated once for all disks.
  static std::vector<uint8_t> volume(static_cast<size_t>(kExtractBufferSize));
  auto state = std::make_unique<SectorState>();
  gImage.readRun(0, 0, 0, kFirstSectorNumber, kSectorSizeCode, volume.data(), kExtractBufferSize,
                 noteSector, state.get());
  uint8_t directory[kDirectoryBytes];
  disk.directoryBytes = gImage.readSectors(0, 0, 0, kDirectoryFirstSector + kFirstSectorNumber,
                                           kSectorSizeCode, directory, kDirectoryBytes);
  for (int s = 0; s < kDirectorySectors; ++s) {
    const int logical = kDirectoryFirstSector + s;
    claim(state.get(), logical, '=');
    // With 1024 directory bytes read and 512-byte sectors, sectors 0 and 1 were delivered; from s
    // = 2 on, a whole sector counts as a later one.
    if (s * kSectorSize >= disk.directoryBytes && whole(state->steps[logical])) {
      ++disk.laterDirectorySectors;
    }
  }
  DiskWalk walk{&disk, state.get()};
  forEachListedFile(directory, disk.directoryBytes, accountFile, &walk);
  // Must follow the directory walk, which adds the files' claims.
  drawMap(*state, &disk.map);
  image->disks.push_back(std::move(disk));
}

// A later file written under the same name replaces the earlier one.
void markReplacements(ImageAccount* image) {
  // Holds the latest written file of each name, compared byte by byte. The pointers stay valid
  // because no disk or file is added during the walk. With one name on disks 0, 1 and 2, the first
  // points to 1 and the second to 2: each names its next successor, not the final one.
  std::map<std::string, FileAccount*> last;
  for (DiskAccount& disk : image->disks) {
    for (FileAccount& f : disk.files) {
      if (!f.written) continue;
      auto [it, fresh] = last.try_emplace(f.name, &f);
      if (!fresh) {
        it->second->replacedByDisk = disk.index;
        it->second->replacedBySlot = f.slot;
        it->second = &f;
      }
    }
  }
}

}  // namespace

bool accountImage(const char* path, ImageAccount* account) {
  *account = ImageAccount();
  account->path = path;
  if (!gAccountFile.open(path)) return false;
  account->size = gAccountFile.size();
  gImage.open(gAccountFile);
  for (int i = 0; i < gImage.diskCount(); ++i) accountDisk(i, account->size, account);
  markReplacements(account);
  if (!account->disks.empty() && account->size >= 0) {
    const DiskAccount& last = account->disks.back();
    const int64_t end = last.offset + std::max<int32_t>(last.sizeField, 0);
    // Held at 0 because a disk that is cut short ends, by its size field, beyond the file.
    const int64_t after = std::max<int64_t>(account->size - end, 0);
    // At the reader's limit, the bytes behind the last disk may hold further disks, so they are
    // reported apart from a mere remainder.
    if (account->disks.size() == static_cast<size_t>(d88::kMaxDisks)) {
      account->bytesNeverRead = last.sizeField > 0 ? after : 0;
    } else {
      account->bytesAfterLastDisk = last.sizeField > 0 ? after : 0;
    }
  } else if (account->size > 0) {
    account->bytesAfterLastDisk = account->size;
  }
  // The reader lets go of the file before the file is closed.
  gImage.open(nullptr);
  gAccountFile.close();
  return true;
}

int accountStatus(const ImageAccount& account) {
  if (account.cutShortDisk >= 0) return 2;
  for (const DiskAccount& disk : account.disks) {
    // A directory of which nothing was read does not count as damage here; one read in part does.
    if (disk.directoryBytes > 0 && disk.directoryBytes < kDirectoryBytes) return 2;
    for (const FileAccount& f : disk.files) {
      if (f.outcome == FileOutcome::kGaps || f.outcome == FileOutcome::kFirstMissing) return 2;
    }
  }
  return 0;
}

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

// Without a default case, compilers can warn when an outcome is added but has no word.
const char* outcomeWord(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kComplete:
      return "complete";
    case FileOutcome::kGaps:
      return "gaps";
    case FileOutcome::kFirstMissing:
      return "firstSectorMissing";
    case FileOutcome::kSizeNotPositive:
      return "sizeNotPositive";
    case FileOutcome::kNameRefused:
      return "nameRefused";
  }
  return "";
}

}  // namespace d88extract

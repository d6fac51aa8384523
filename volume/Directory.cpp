/*
 * Reads a disk's directory into the caller's buffer and turns its slots into file entries.
 * readDirectory gives the image reader a step callback that tallies sectors and clears
 * half-delivered slots in that same buffer. forEachListedFile then walks such a buffer and hands a
 * visitor one entry at a time, built on the stack, whose bytes pointer leads back into the buffer,
 * so the buffer must outlive its use.
 */
#include "d88volume/Directory.h"

#include <algorithm>
#include <cstring>

#include "d88image/D88Format.h"

namespace d88volume {
namespace {

struct DirectoryRun {
  uint8_t* directory;
  DirectoryRead read;
  bool gap = false;  // a step before this one was missing or short
};

void noteDirectoryStep(void* context, const d88::D88Image::RunStep& step) {
  auto* run = static_cast<DirectoryRun*>(context);
  const bool whole = step.found && step.delivered == step.length;
  if (whole) ++run->read.wholeSectors;
  if (!whole) run->gap = true;
  // Once gap is set it stays set, so runBytes covers just the unbroken start of the directory,
  // while wholeSectors also counts sectors after a gap.
  if (!run->gap) run->read.runBytes += step.length;
  if (whole) return;
  // The run left zeros after the bytes delivered; a slot cut by them is
  // not the image's either.
  const int64_t end = step.offset + step.delivered;
  // Rounds down to a slot's start: if a slot were 16 bytes, an end of 100 would clear bytes 96 to
  // 99.
  const int64_t cut = end - end % kSlotSize;
  std::memset(run->directory + cut, 0, static_cast<size_t>(end - cut));
}

// Appends field bytes up to the first space; returns the new end.
char* copyField(const uint8_t* field, int size, char* out) {
  // With no space in the field, find returns its end and the full field is copied.
  const uint8_t* end = std::find(field, field + size, ' ');
  return std::copy(field, end, out);
}

}  // namespace

DirectoryRead readDirectory(d88::D88Image& image, uint8_t* directory) {
  DirectoryRun run{directory, {}};
  image.readRun(runStartOf(kDirectoryFirstSector), kVolumeRange, directory, kDirectoryBytes,
                {noteDirectoryStep, &run});
  return run.read;
}

void formName(const uint8_t* slot, char* out) {
  char* p = copyField(slot + kSlotNameOffset, kSlotNameSize, out);
  if (slot[kSlotSeparatorOffset] != ' ') *p++ = '.';
  p = copyField(slot + kSlotExtensionOffset, kSlotExtensionSize, p);
  *p = '\0';
}

void forEachListedFile(const uint8_t* directory,
                       void (*visit)(void* context, const ListedFile& file), void* context) {
  constexpr int kSlots = kDirectoryBytes / kSlotSize;
  for (int j = 0; j < kSlots; ++j) {
    const uint8_t* slot = directory + j * kSlotSize;
    if (slot[0] == kEmptySlot) continue;
    // Slots after the end mark are not looked at, whereas an empty slot is merely stepped over.
    if (slot[0] == kEndOfDirectory) break;
    ListedFile file;
    file.slot = j;
    file.bytes = slot;
    formName(slot, file.name);
    file.first = d88::readLe16(slot + kSlotFirstSectorOffset);
    file.last = d88::readLe16(slot + kSlotLastSectorOffset);
    file.track = file.first / kSectorsPerSide;
    file.cylinder = cylinderOf(file.track);
    file.head = headOf(file.track);
    file.sector = file.first % kSectorsPerSide + kFirstSectorNumber;
    // The last sector is included, so 10 to 12 is three sectors; a last below first gives zero or
    // a negative size, which is still passed to the visitor.
    file.size = (file.last - file.first + 1) * kSectorSize;  // |size| < 2^26: no overflow
    visit(context, file);
  }
}

}  // namespace d88volume

/*
 * Judges whether an image, or merely a file name, looks like D88. A disk passes when its media
 * type has a name and at least one track yields a sector ID. looksLikeD88 changes the image's
 * selected disk as it searches, so a caller must select again afterwards.
 */
#include "d88volume/LooksLikeD88.h"

#include "d88image/D88Format.h"
#include "d88volume/Account.h"

namespace d88volume {

bool diskLooksLikeD88(d88::D88Image& image) {
  if (*mediaTypeName(image.mediaType()) == '\0') return false;
  uint8_t id[d88::SectorHeader::kIdSize];
  for (int t = 0; t < d88::DiskHeader::kTrackCount; ++t) {
    // There is room for one ID only, since a single one settles the question.
    if (image.hasTrack(t) && image.readTrackIds(t, id, sizeof id) > 0) return true;
  }
  return false;
}

bool looksLikeD88(d88::D88Image& image) {
  for (int i = 0; i < image.diskCount(); ++i) {
    if (image.selectDisk(i) && diskLooksLikeD88(image)) return true;
  }
  return false;
}

bool hasImageExtension(const std::string& fileName) {
  static const char* const kExtensions[] = {".d88", ".d77", ".d68", ".88d", ".d98"};
  constexpr size_t kLength = 4;
  if (fileName.size() < kLength) return false;
  for (const char* extension : kExtensions) {
    bool same = true;
    // Folds ASCII capitals by hand, independent of the locale, so "A.D88" matches ".d88".
    for (size_t i = 0; i < kLength && same; ++i) {
      const char c = fileName[fileName.size() - kLength + i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == extension[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace d88volume

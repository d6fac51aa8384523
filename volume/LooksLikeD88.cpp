#include "d88volume/LooksLikeD88.h"

#include "d88image/D88Format.h"
#include "d88volume/Account.h"

namespace d88volume {

bool diskLooksLikeD88(d88::D88Image& image) {
  if (*mediaTypeName(image.mediaType()) == '\0') return false;
  uint8_t id[d88::SectorHeader::kIdSize];
  for (int t = 0; t < d88::DiskHeader::kTrackCount; ++t) {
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

}  // namespace d88volume

// Track listing: the IDs or whole heads of a track's records in stored
// order, as a walk from the track's start meets them. Nothing is looked up
// or remembered: a listing is one walk of the records it lists.
#include <cstring>

#include "d88image/D88Image.h"
#include "d88image/detail/RecordCursor.h"

namespace d88 {

int D88Image::readTrackIds(int track, uint8_t* dst, int len) {
  return copyTrackHeads(track, dst, len, SectorHeader::kIdSize);
}

int D88Image::readTrackHeads(int track, uint8_t* dst, int len) {
  return copyTrackHeads(track, dst, len, SectorHeader::kSize);
}

int D88Image::copyTrackHeads(int track, uint8_t* dst, int len, int width) {
  static_assert(SectorHeader::kCylinderOffset == 0, "a head is copied from its ID");
  const int64_t start = trackStart(track);
  if (len < width || start < 0) return 0;
  int written = 0;
  detail::RecordCursor cursor(window_, start, false, &headsRead_);
  while (written <= len - width && cursor.next()) {
    std::memcpy(dst + written, cursor.head(), static_cast<size_t>(width));
    written += width;
  }
  return written;
}

}  // namespace d88

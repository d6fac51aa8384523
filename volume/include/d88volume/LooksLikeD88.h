// Whether a file is a D88 image at all. The reader takes any bytes for
// disks back to back: a program or a picture opens as one disk or as 64 of
// nonsense. A D88 disk's header names one of the media types and its track
// table leads to records; a file of another kind almost never does both.
#ifndef D88VOLUME_LOOKSLIKED88_H_
#define D88VOLUME_LOOKSLIKED88_H_

#include <cstring>
#include <string>

#include "d88image/D88Image.h"

namespace d88volume {

// What every program says of a file that is not a D88 image, after its
// path, when it refuses it.
constexpr char kNotD88Image[] = "not a D88 image";

// What every program says of an image it could not open, after its path:
// the open's errno as the system words it, or (0) that the file is no
// regular file or block device. Costs nothing.
inline const char* openReason(int error) {
  return error != 0 ? std::strerror(error) : "not a regular file or block device";
}

// True when `fileName` ends in one of the extensions D88 images are saved
// under: .d88, .d77, .d68, .88d or .d98, in any case. A folder's search
// takes such files, and only those, for images. Costs nothing.
bool hasImageExtension(const std::string& fileName);

// True when the current disk of `image` looks like a disk of a D88 file:
// its header names a media type (2D, 2DD, 2HD, 1D, 1DD) and a track of
// its table holds at least one record. Cost: the first record ID of each
// present track, until one is found; allocates nothing.
bool diskLooksLikeD88(d88::D88Image& image);

// True when some disk of `image` looks like a disk of a D88 file
// (diskLooksLikeD88); false for a file of no disk. Leaves the disk current
// that was looked at last. Cost: a header read per disk and
// diskLooksLikeD88's, until one does; allocates nothing.
bool looksLikeD88(d88::D88Image& image);

}  // namespace d88volume

#endif  // D88VOLUME_LOOKSLIKED88_H_

// The folder an image's files go into, chosen by what each candidate
// holds rather than by what this run made: the file system is the state,
// so that two calls with images of one name keep them apart as one call
// does, and a call of 50,000 images remembers none of them.
//
// A candidate (STEM, then STEM (2), STEM (3), ...) is taken when it is
// - a folder holding a manifest of the same image: the run resumes there;
// - an empty folder, or no entry at all (the folder is made).
// It is passed over when it is a file or a link (the image itself, say,
// named without an extension), a folder whose manifest names another
// image or cannot be read as one, or a folder without a manifest that
// holds anything: a folder d88 x did not make, or made before it kept
// manifests, is never written into.
#ifndef D88_IMAGEFOLDER_H_
#define D88_IMAGEFOLDER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "HostFs.h"
#include "d88volume/Manifest.h"

namespace d88cmd {

// How long before its digest began a file must have last changed for its
// stamp to stand for its bytes: a change within the same tick of the file
// system's clock as the stamp read (or, where times are kept to two
// seconds, within those) would leave the stamp as it was.
constexpr int64_t kStampMargin = 2000000000;  // nanoseconds

// True when the image file stamped in `now` (imageSize, imageMtime,
// imageChanged, imageFileId, imageDevice) is, byte for byte, the one the
// manifest `m` digested: the same file, its size and both its times the
// same, the status change time known and earlier than the digest by
// kStampMargin. A file's bytes cannot change without its status change
// time moving, which no program can set back, so the digest stands.
bool unchangedSince(const d88volume::Manifest& m, const d88volume::Manifest& now);

// True when the manifest `m` names no digest, being the first of a run
// that stopped before its end (ImageIdentity::deferDigest) or that of an
// image a read of which failed, and the image stamped in `now` is the file
// it named as it was then: the same path, the same file with its size and
// both times the same, its status change time earlier than the run's start
// by kStampMargin.
bool unfinishedOf(const d88volume::Manifest& m, const d88volume::Manifest& now);

// The image a folder is chosen for: the manifest's image fields, its
// digest taken only when a folder's manifest cannot be matched by its
// stamp, or when a new folder needs it, and then once.
class ImageIdentity {
 public:
  // `stamp`: the image's fields but the digest; `digest`: makes it
  // (SHA-256, "" when the image cannot be read whole).
  ImageIdentity(d88volume::Manifest stamp, std::function<std::string()> digest)
      : image_(std::move(stamp)), digest_(std::move(digest)) {}

  // Whether the manifest `m` names this image: unchangedSince or
  // unfinishedOf, or else the same digest (not empty) and size. The path
  // is asked only of a manifest without a digest: an image moved or copied
  // is the same image, and one rewritten in place is not. Takes the digest
  // only when `m` has one and the stamps cannot decide.
  bool named(const d88volume::Manifest& m);
  // The image's fields, the digest taken first when it was not.
  const d88volume::Manifest& image();
  // Whether the digest may be left to the caller, to be taken while the
  // files are written: it was not taken, and the image's status change
  // time is known and kStampMargin before now, so that a manifest written
  // without the digest names the image by unfinishedOf. When true, stamp()
  // is the manifest's image and the digest comes by setDigest. Costs a
  // reading of the clock.
  bool deferDigest();
  // The image's fields as they stand: without the digest after deferDigest.
  const d88volume::Manifest& stamp() const { return image_; }
  // The digest the caller took after deferDigest ("" when the image could
  // not be read whole).
  void setDigest(std::string hex);

 private:
  d88volume::Manifest image_;
  std::function<std::string()> digest_;
  bool digested_ = false;
};
struct ImageFolder {
  std::unique_ptr<HostFolder> folder;  // held open
  std::string name;                    // in the folder it was chosen in
  bool resume = false;                 // it holds a manifest of the same image
  d88volume::Manifest previous;        // that manifest, when resume
};

// Chooses in `parent` the folder of the image `identity`, as the design
// note above says, and holds it in *out. Returns false with *error ("NAME: reason") when a
// candidate can be neither made nor read, or none is free. Costs, per candidate, an open and a read
// of its manifest, or a listing of its first entry.
bool chooseImageFolder(const HostFolder& parent, const std::string& stem, ImageIdentity* identity,
                       ImageFolder* out, std::string* error);

}  // namespace d88cmd

#endif  // D88_IMAGEFOLDER_H_

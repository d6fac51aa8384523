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

#include <memory>
#include <string>

#include "HostFs.h"
#include "d88volume/Manifest.h"

namespace d88cmd {

// The most bytes a manifest is read in: far past the manifest of the
// largest image (64 disks of 64 slots), so that a larger file of that
// name is taken for none.
constexpr size_t kManifestLimit = 16 << 20;

// Whether the manifest `m` names the image `identity` describes: the same
// SHA-256 (not empty) and size. The path and time are not asked: an image
// moved or copied is the same image, and one rewritten in place is not.
bool sameImage(const d88volume::Manifest& m, const d88volume::Manifest& identity);

struct ImageFolder {
  std::unique_ptr<HostFolder> folder;  // held open
  std::string name;                    // in the folder it was chosen in
  bool resume = false;                 // it holds a manifest of the same image
  d88volume::Manifest previous;        // that manifest, when resume
};

// Chooses in `parent` the folder of the image `identity` names (its
// imageSha256 and imageSize), as the design note above says, and holds it
// in *out. Returns false with *error ("NAME: reason") when a candidate can
// be neither made nor read, or none is free. Costs, per candidate, an
// open and a read of its manifest, or a listing of its first entry.
bool chooseImageFolder(const HostFolder& parent, const std::string& stem,
                       const d88volume::Manifest& identity, ImageFolder* out, std::string* error);

}  // namespace d88cmd

#endif  // D88_IMAGEFOLDER_H_

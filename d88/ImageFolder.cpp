#include "ImageFolder.h"

#include <chrono>

#include "d88volume/NameKey.h"

namespace d88cmd {
namespace {

using ReadBack = HostFolder::ReadBack;

// How many candidates are tried before the choice gives up: each one
// passed over is an entry of the parent, so only a folder of that many
// same-named entries ends it.
constexpr int kMaxCandidates = 100000;

// Both host sides and the tests' file system end the reason for an entry
// that is not a folder so.
bool notAFolder(const std::string& reason) {
  const std::string tail = "not a folder";
  return reason.size() >= tail.size() &&
         reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0;
}

enum class Verdict { kTake, kPass, kFail };

// What the held candidate holds: a manifest of this image (*previous
// filled, *resume set), nothing, or something else.
Verdict judge(const HostFolder& folder, ImageIdentity* identity, bool* resume,
              d88volume::Manifest* previous, std::string* error) {
  std::string text;
  switch (folder.readFile(d88volume::kManifestName, d88volume::kMaxManifestBytes, &text, error)) {
    case ReadBack::kRead: {
      std::string why;
      if (!d88volume::parseManifest(text, previous, &why) || !identity->named(*previous)) {
        return Verdict::kPass;
      }
      *resume = true;
      return Verdict::kTake;
    }
    case ReadBack::kAbsent: {
      bool empty = false;
      if (!folder.isEmpty(&empty, error)) return Verdict::kFail;
      return empty ? Verdict::kTake : Verdict::kPass;
    }
    case ReadBack::kLarger:
    case ReadBack::kNotAFile:
      return Verdict::kPass;
    case ReadBack::kError:
      break;
  }
  return Verdict::kFail;
}

}  // namespace

namespace {

int64_t nanosecondsNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The same file, its size and times as they were, changed well before
// `m`'s run began to read it.
bool sameStamp(const d88volume::Manifest& m, const d88volume::Manifest& now) {
  return m.imageChanged != 0 && m.imageFileId != 0 && m.imageSize == now.imageSize &&
         m.imageMtime == now.imageMtime && m.imageChanged == now.imageChanged &&
         m.imageFileId == now.imageFileId && m.imageDevice == now.imageDevice &&
         m.imageChanged < m.digestedAt - kStampMargin;
}

}  // namespace

bool unchangedSince(const d88volume::Manifest& m, const d88volume::Manifest& now) {
  return !m.imageSha256.empty() && sameStamp(m, now);
}

bool unfinishedOf(const d88volume::Manifest& m, const d88volume::Manifest& now) {
  return m.imageSha256.empty() && m.imagePath == now.imagePath && sameStamp(m, now);
}

bool ImageIdentity::named(const d88volume::Manifest& m) {
  if (unfinishedOf(m, image_)) return true;
  if (m.imageSha256.empty()) return false;
  if (!digested_ && unchangedSince(m, image_)) {
    // The digest stands, and so does the time it was taken, for the
    // next run's unchangedSince.
    image_.imageSha256 = m.imageSha256;
    image_.digestedAt = m.digestedAt;
    digested_ = true;
    return true;
  }
  const d88volume::Manifest& self = image();
  return !self.imageSha256.empty() && m.imageSha256 == self.imageSha256 &&
         m.imageSize == self.imageSize;
}

const d88volume::Manifest& ImageIdentity::image() {
  if (!digested_) {
    image_.digestedAt = nanosecondsNow();
    image_.imageSha256 = digest_();
    digested_ = true;
  }
  return image_;
}

bool ImageIdentity::deferDigest() {
  if (digested_) return false;
  const int64_t now = nanosecondsNow();
  if (image_.imageChanged == 0 || image_.imageFileId == 0 ||
      image_.imageChanged >= now - kStampMargin) {
    return false;
  }
  image_.digestedAt = now;
  return true;
}

void ImageIdentity::setDigest(std::string hex) {
  image_.imageSha256 = std::move(hex);
  digested_ = true;
}

bool chooseImageFolder(const HostFolder& parent, const std::string& stem, ImageIdentity* identity,
                       ImageFolder* out, std::string* error) {
  for (int n = 1; n <= kMaxCandidates; ++n) {
    const std::string name = n == 1 ? stem : d88volume::numberedName(stem, n);
    std::unique_ptr<HostFolder> folder;
    std::string reason;
    if (!parent.openFolder(name, &folder, &reason)) {
      if (notAFolder(reason)) continue;
      *error = name + ": " + reason;
      return false;
    }
    out->resume = false;
    const Verdict verdict = judge(*folder, identity, &out->resume, &out->previous, &reason);
    if (verdict == Verdict::kFail) {
      *error = name + ": " + reason;
      return false;
    }
    if (verdict == Verdict::kPass) continue;
    out->folder = std::move(folder);
    out->name = name;
    return true;
  }
  *error = stem + ": no free name";
  return false;
}

}  // namespace d88cmd

#include "ImageFolder.h"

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
Verdict judge(const HostFolder& folder, const d88volume::Manifest& identity, bool* resume,
              d88volume::Manifest* previous, std::string* error) {
  std::string text;
  switch (folder.readFile(d88volume::kManifestName, kManifestLimit, &text, error)) {
    case ReadBack::kRead: {
      std::string why;
      if (!d88volume::parseManifest(text, previous, &why) || !sameImage(*previous, identity)) {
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

bool sameImage(const d88volume::Manifest& m, const d88volume::Manifest& identity) {
  return !identity.imageSha256.empty() && m.imageSha256 == identity.imageSha256 &&
         m.imageSize == identity.imageSize;
}

bool chooseImageFolder(const HostFolder& parent, const std::string& stem,
                       const d88volume::Manifest& identity, ImageFolder* out, std::string* error) {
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

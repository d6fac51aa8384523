/*
 * Compares what was found in a written folder with its manifest and turns the result into a status
 * with reasons in words. decideFolder gathers the reasons in a fixed order, derives the status
 * from whether there are any, and then lets read failures raise it to an error. The counts are
 * indexed by FileFound, in the same order as the two word tables.
 */
#include "d88volume/FolderCheck.h"

#include <algorithm>
#include <cassert>
#include <map>

namespace d88volume {
namespace {

const char* const kFoundWords[kFileFoundKinds] = {"verified", "missing", "short",
                                                  "differs",  "extra",   "cannotRead"};
const char* const kCountWords[kFileFoundKinds] = {"verified", "missing", "short",
                                                  "differ",   "extra",   "cannot be read"};

int indexOf(FileFound found) {
  const int k = static_cast<int>(found);
  // A value outside the enum would index past the word tables and the counts.
  assert(k >= 0 && k < kFileFoundKinds);
  return k;
}

}  // namespace

const char* foundWord(FileFound found) { return kFoundWords[indexOf(found)]; }

const char* foundCountWord(FileFound found) { return kCountWords[indexOf(found)]; }

std::string foundCountsText(const FoundCounts& counts, FileFound from, FileFound to) {
  assert(indexOf(from) <= indexOf(to));
  std::string out;
  // Both ends are included and zero counts are left out, so 2 missing and 1 extra give "2 missing,
  // 1 extra", and all zeros give an empty string.
  for (int k = indexOf(from); k <= indexOf(to); ++k) {
    if (counts[k] == 0) continue;
    out += (out.empty() ? "" : ", ") + std::to_string(counts[k]) + " " + kCountWords[k];
  }
  return out;
}

bool isChosenSkip(const std::string& reason) {
  if (reason == "excluded") return true;
  // The reasons that are outcome words count as chosen skips too; any other text is treated by
  // decideFolder as a refusal.
  for (int i = 0; i < kFileOutcomes; ++i) {
    if (reason == outcomeWord(static_cast<FileOutcome>(i))) return true;
  }
  return false;
}

bool isInsideFolder(const std::string& path, NameRules rules) {
  size_t start = 0;
  for (;;) {
    // When no slash is left, find gives npos and min turns it into the path's end. "a//b", "/a"
    // and "a/" each yield an empty part and are refused.
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (rules == NameRules::kWindows && name.find_first_of("\\:") != std::string::npos) {
      return false;
    }
    if (end == path.size()) return true;
    start = end + 1;
  }
}

FolderVerdict decideFolder(const Manifest& manifest, const FoundCounts& counts,
                           const std::string& imageReadError) {
  FolderVerdict v;
  // Files that cannot be read are outside this range, because they make the verdict an error
  // rather than damage.
  const std::string notAsWritten = foundCountsText(counts, FileFound::kMissing, FileFound::kExtra);
  if (!notAsWritten.empty()) v.reasons.push_back(notAsWritten);
  if (!manifest.finished) {
    v.reasons.push_back("the d88 x run that wrote the folder did not finish");
  }
  // The map joins equal reasons into one line and keeps the lines in sorted order.
  std::map<std::string, int> refused;
  for (const ManifestSkip& s : manifest.notWritten) {
    if (!isChosenSkip(s.reason)) ++refused[s.reason];
  }
  for (const auto& [reason, n] : refused) {
    v.reasons.push_back(std::to_string(n) + (n == 1 ? " file" : " files") + " not written (" +
                        reason + ")");
  }
  for (const std::string& reason : manifest.reasons) v.reasons.push_back("the image: " + reason);
  // The bare status is a fallback, used when the manifest gives no reasons that would explain it.
  if (manifest.status != kStatusWhole && manifest.reasons.empty()) {
    v.reasons.push_back("d88 x gave the image the status " + std::to_string(manifest.status));
  }
  // This has to come before the two checks below, which overwrite the status and add reasons of
  // their own.
  v.status = v.reasons.empty() ? kStatusWhole : kStatusDamaged;
  const int unreadable = counts[indexOf(FileFound::kCannotRead)];
  if (unreadable > 0) {
    v.reasons.push_back(std::to_string(unreadable) + " cannot be read");
    v.status = kStatusError;
  }
  if (!imageReadError.empty()) {
    v.reasons.push_back(imageReadError);
    v.status = kStatusError;
  }
  return v;
}

}  // namespace d88volume

// The platforms' name rules and the outcome that needs them.
#include <cstring>

#include "d88volume/NameKey.h"
#include "d88volume/SavedNames.h"
#include "d88volume/ShiftJis.h"
#include "d88volume/WriteRule.h"

namespace d88volume {
namespace {

// The name as Windows stores it: decoded, trailing dots and spaces gone.
std::string windowsName(const char* name) {
  std::string text = shiftJisToUtf8(reinterpret_cast<const uint8_t*>(name), std::strlen(name));
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

bool systemRefusesName(const char* name, NameRules rules) {
  if (rules == NameRules::kPosix) return false;
  const std::string text = windowsName(name);
  // A name made only of dots and spaces has nothing left after trimming.
  if (text.empty()) return true;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) return true;
    // strchr also matches the terminating zero, but a zero byte has already returned above.
    if (b < 0x80 && std::strchr("<>\"|?*", b) != nullptr) return true;
  }
  return isDeviceName(text);
}

// Names that Windows would store as the same file share a key: trailing dots and spaces are
// dropped before case is folded.
std::string replacementKey(const char* name, NameRules rules) {
  if (rules == NameRules::kPosix) return name;
  return nameKey(windowsName(name), rules);
}

// The first test that applies decides, so the order is a ranking.
FileOutcome outcomeOf(const char* name, int size, const FileHealth& health, NameRules rules,
                      WritePolicy policy) {
  const bool formed = policy == WritePolicy::kFormedNames;
  if (formed && !isPlainFileName(name)) return FileOutcome::kNameRefused;
  // This comes before the health tests because readFileRun reads nothing for such a size and
  // leaves the health as reset.
  if (size <= 0) return FileOutcome::kEmpty;
  if (!runIsWritten(health)) return FileOutcome::kUnreadable;
  if (formed && systemRefusesName(name, rules)) return FileOutcome::kSystemRefusesName;
  // Gaps outrank errors, since one step can count in both tallies.
  if (health.missing > 0) return FileOutcome::kGaps;
  if (health.errors > 0) return FileOutcome::kSuspect;
  return FileOutcome::kComplete;
}

}  // namespace d88volume

/*
 * Judges whether a formed name and listed size allow a file to be written, and sorts outcomes into
 * written and damaged, which overlap. The functions keep no state, and the word functions return
 * static strings.
 */
#include "d88volume/WriteRule.h"

#include <cstring>

#include "d88volume/ShiftJis.h"

namespace d88volume {

bool isPlainFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    // In 0x83 0x5C the second byte equals a backslash but belongs to the character, so the pair
    // passes. A lead byte before the NUL forms no pair, so the skip cannot pass the terminator.
    if (isShiftJisLead(b) && isShiftJisTrail(static_cast<uint8_t>(p[1]))) {
      ++p;  // a two-byte character: its second byte is part of it
    } else if (b == '/' || b == '\\' || b == ':') {
      return false;
    }
  }
  return true;
}

bool mayBeWritten(const char* name, int size) { return isPlainFileName(name) && size > 0; }

bool isWritten(FileOutcome outcome) {
  return outcome == FileOutcome::kComplete || outcome == FileOutcome::kGaps ||
         outcome == FileOutcome::kSuspect;
}

// Gaps and suspect files are written yet damaged; unreadable ones are damaged and not written.
bool isDamage(FileOutcome outcome) {
  return outcome == FileOutcome::kGaps || outcome == FileOutcome::kSuspect ||
         outcome == FileOutcome::kUnreadable;
}

const char* outcomeWord(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kComplete:
      return "complete";
    case FileOutcome::kGaps:
      return "gaps";
    case FileOutcome::kSuspect:
      return "suspect";
    case FileOutcome::kUnreadable:
      return "unreadable";
    case FileOutcome::kEmpty:
      return "empty";
    case FileOutcome::kNameRefused:
      return "nameRefused";
    case FileOutcome::kSystemRefusesName:
      return "systemRefusesName";
  }
  // Reached only by a value outside the cases above.
  return "";
}

const char* policyWord(WritePolicy policy) {
  return policy == WritePolicy::kSafeNames ? "d88" : "d88extract";
}

}  // namespace d88volume

// The one rule of what is written: which listed files become host files,
// why the others do not, which name each is written under on the platform,
// and which written file replaces which. d88extract follows it when it
// writes, and the account when it tells what was written.
#ifndef D88VOLUME_WRITERULE_H_
#define D88VOLUME_WRITERULE_H_

#include <string>

#include "d88volume/FileRun.h"

namespace d88volume {

// What becomes of a listed file: the one vocabulary of every program, the
// account, its JSON, the catalogue, the package and the page. Which of
// them can occur is the write policy's.
enum class FileOutcome {
  kComplete,           // written, every sector whole and without an error status
  kGaps,               // written, some sectors zeros (missing or short)
  kSuspect,            // written whole, some sectors with an error status: bytes may be wrong
  kUnreadable,         // not written: the first sector is missing or short
  kEmpty,              // not written: the listed size is zero or negative
  kNameRefused,        // not written: the name cannot be a plain file name
  kSystemRefusesName,  // not written: the platform's file system refuses the name
};
constexpr int kFileOutcomes = 7;  // the values above, 0..kFileOutcomes-1

// Which program's writes an outcome tells of.
enum class WritePolicy {
  // d88extract: a file is written under its formed name, so a name that
  // is not a plain file name, or that the platform refuses, is not.
  kFormedNames,
  // d88: every name is made safe, so only the sectors and the size decide;
  // kNameRefused and kSystemRefusesName never occur.
  kSafeNames,
};

// The file-name rules of the platform the files are written on.
enum class NameRules {
  kPosix,    // a name is its bytes; only '/' and NUL are the system's
  kWindows,  // case-blind names, device names and some characters refused,
             // trailing dots and spaces dropped
};

// The rules of the platform this build runs on.
constexpr NameRules kHostNameRules =
#if defined(_WIN32)
    NameRules::kWindows;
#else
    NameRules::kPosix;
#endif

// True when `name` can serve as a plain file name in the current directory:
// not empty, not "." or "..", and without a character '/', '\' or ':'. The
// name is read as Shift_JIS: a byte 0x81..0x9F or 0xE0..0xFC followed by a
// byte 0x40..0x7E or 0x80..0xFC is one character, whose second byte is
// never taken for one of those three.
bool isPlainFileName(const char* name);

// The first steps of the rule, before anything is read: the name is a plain
// file name and the size is positive. A file that fails them is not read.
bool mayBeWritten(const char* name, int size);

// The last step, after the file's run: it is written exactly when its first
// sector is whole; the gaps after it are written as zeros.
inline bool runIsWritten(const FileHealth& health) { return health.steps > 0 && health.firstWhole; }

// True when the file system of `rules` refuses `name` (a plain file name):
// never under kPosix; under kWindows a control character or one of
// < > " | ? *, a device name (isDeviceName in SavedNames.h) or a name of
// only dots and spaces.
bool systemRefusesName(const char* name, NameRules rules);

// Two written files replace each other exactly when their keys are equal:
// under kPosix the name's bytes; under kWindows the name decoded from
// Shift_JIS, its trailing dots and spaces dropped, then nameKey's key
// (NameKey.h): the upper case of the file system's table.
std::string replacementKey(const char* name, NameRules rules);

// The whole rule for a listed file of this name and size whose run gave
// `health` (not looked at when the size is not positive, nor under
// kFormedNames when the name is not a plain file name), written by
// `policy` on the platform of `rules`. Allocates nothing under kSafeNames.
FileOutcome outcomeOf(const char* name, int size, const FileHealth& health, NameRules rules,
                      WritePolicy policy);

// Written: complete, with gaps or suspect.
bool isWritten(FileOutcome outcome);
// Damage, which makes the exit status 2: gaps, suspect sectors, a first
// sector missing or short.
bool isDamage(FileOutcome outcome);
// The outcome as a word for scripts and people: "complete", "gaps",
// "suspect", "unreadable", "empty", "nameRefused", "systemRefusesName".
const char* outcomeWord(FileOutcome outcome);
// The policy as a word: "d88extract" (kFormedNames) or "d88" (kSafeNames).
const char* policyWord(WritePolicy policy);

}  // namespace d88volume

#endif  // D88VOLUME_WRITERULE_H_

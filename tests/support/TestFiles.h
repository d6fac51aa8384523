// Temporary directories and runs of the built program, for the end-to-end
// tests.
#ifndef D88TEST_TESTFILES_H_
#define D88TEST_TESTFILES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "D88Writer.h"

namespace d88test {

// The program's messages on standard error, in Shift_JIS: the file cannot
// be opened (a whole line), the file cannot be written (before the name).
extern const char kCannotOpenMessage[];
extern const char kCannotWriteMessage[];

// A fresh directory, removed with everything in it at destruction. It is
// made under `base` when given, else under the system's temporary directory.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names of the entries in the directory, sorted.
  std::vector<std::string> entries() const;
  // Every regular file in the directory, by name.
  std::map<std::string, Bytes> files() const;

 private:
  std::string path_;
};

// A directory in memory (/dev/shm) where the machine has one, for tests that
// write many files; otherwise "" (the system's temporary directory).
std::string memoryBase();

struct RunResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// The command that runs the program under test: $D88EXTRACT_COMMAND split at
// spaces when set (for example "wine /path/d88extract.exe"), otherwise the
// program that this build made.
std::vector<std::string> toolCommand();

// The command that the environment variable `variable` names, split at
// spaces, when it is set; otherwise {fallback}.
std::vector<std::string> commandFromEnvironment(const char* variable, const std::string& fallback);

// The shell words that make the reads of `image` fail from `offset` on,
// for a command run by /bin/sh (FailReads.cpp), sanitizers included.
std::string failingReadsPrefix(const std::string& image, int64_t offset);

// The shell words that make things happen beneath a command run by /bin/sh
// (HostEvents.cpp), sanitizers included: `settings` are its variables, as
// NAME='VALUE' words (D88_SWAP_FOLDER, D88_INTERRUPT_AT_WRITE, ...).
std::string hostEventsPrefix(const std::string& settings);

// True when the program under test is a Windows build run under Wine
// ($D88EXTRACT_HOST=windows): some of what it does follows Windows' rules.
bool windowsHost();

// Runs the command `words` (words[0] a path) in directory `cwd` and
// collects its output.
RunResult runCommand(std::vector<std::string> words, const std::string& cwd);

// The path of `program` found on PATH, or "" when it is not there.
std::string findOnPath(const std::string& program);

// Runs the program with `args` in directory `cwd` and collects its output.
// With withProgramName false, the program gets an empty argument vector.
// With stdoutPath set, standard output goes to that file instead and `out`
// stays empty.
RunResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                  bool withProgramName = true, const std::string& stdoutPath = "");

// The library that, under LD_PRELOAD, makes reads of one file fail from an
// offset on (FailReads.cpp).
std::string failReadsLibrary();

// The program's message for an image that cannot be read, in Shift_JIS.
extern const char kCannotReadMessage[];

}  // namespace d88test

#endif  // D88TEST_TESTFILES_H_

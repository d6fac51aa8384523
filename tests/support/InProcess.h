// Runs the program's work in this process, and checks what a run may leave
// behind. For the damage sweep and the fuzz target, where a process per
// image would be too slow.
#ifndef D88TEST_INPROCESS_H_
#define D88TEST_INPROCESS_H_

#include <string>
#include <vector>

namespace d88test {

// Runs the program on `image` with `cwd` as the current directory; its
// standard output and error go to /dev/null. Returns the exit status.
int runInProcess(const std::string& image, const std::string& cwd);

// The rule for names of written files: not empty, not "." or "..", and
// without a character '/', '\' or ':', the name read as Shift_JIS (the
// second byte of a two-byte character is part of it).
bool acceptedName(const std::string& name);

// What a run in directory `work`, a child of `parent`, may leave: in `work`
// only regular files with accepted names of at most 737,280 bytes; in
// `parent` exactly the entries `parentEntries` (sorted). Returns "" when
// that holds, else what does not.
std::string checkLeftovers(const std::string& parent, const std::vector<std::string>& parentEntries,
                           const std::string& work);

}  // namespace d88test

#endif  // D88TEST_INPROCESS_H_

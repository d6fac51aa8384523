/*
 * Runs the tool's entry point inside the calling process and then inspects the directories it
 * worked in. A run changes state that the whole process shares, the current directory and
 * descriptors 1 and 2, and puts both back before returning, so two runs must not overlap. The
 * leftover check applies the name rule to each entry.
 */
#include "InProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Run.h"

namespace d88test {
namespace fs = std::filesystem;

namespace {

// Points fd at /dev/null for its lifetime, then restores it.
class Silenced {
 public:
  explicit Silenced(int fd) : fd_(fd), saved_(::dup(fd)) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, fd_);
    ::close(null);
  }
  ~Silenced() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_, saved_;
};

}  // namespace

int runInProcess(const std::string& image, const std::string& cwd) {
  // Text still buffered from before the run would otherwise be flushed into /dev/null.
  std::fflush(stdout);
  std::fflush(stderr);
  const fs::path back = fs::current_path();
  fs::current_path(cwd);
  int status;
  {
    Silenced out(1), err(2);
    std::string program = "d88extract", argument = image;
    char* argv[] = {program.data(), argument.data(), nullptr};
    status = d88extract::run(2, argv);
    // Must come before the block closes: the destructors restore the descriptors, and output still
    // buffered would then reach the real streams.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  fs::current_path(back);
  return status;
}

bool acceptedName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    // Bytes 0x83 0x5C are one character, so the 0x5C is skipped and not taken for '\'. A lead byte
    // without a valid second byte counts as a single byte.
    if (lead && ((next >= 0x40 && next <= 0x7E) || (next >= 0x80 && next <= 0xFC))) {
      ++i;  // a two-byte Shift_JIS character
    } else if (b == '/' || b == '\\' || b == ':') {
      return false;
    }
  }
  return true;
}

std::string checkLeftovers(const std::string& parent, const std::vector<std::string>& parentEntries,
                           const std::string& work) {
  std::vector<std::string> seen;
  for (const auto& e : fs::directory_iterator(parent)) seen.push_back(e.path().filename().string());
  std::sort(seen.begin(), seen.end());
  if (seen != parentEntries) return "the directory around the working directory changed";
  for (const auto& e : fs::directory_iterator(work)) {
    const std::string name = e.path().filename().string();
    // is_regular_file follows links, so a link to a file needs the second test.
    if (!e.is_regular_file() || e.is_symlink()) return "not a regular file: " + name;
    if (!acceptedName(name)) return "a name the rule refuses: " + name;
    if (e.file_size() > 737280) return "larger than one disk: " + name;
  }
  return "";
}

}  // namespace d88test

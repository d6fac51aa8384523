#include "TestFiles.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace d88test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "d88test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only directories behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, Bytes> TempDir::files() const {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::directory_iterator(path_)) {
    if (e.is_regular_file() && !e.is_symlink()) {
      out[e.path().filename().string()] = readFile(e.path().string());
    }
  }
  return out;
}

std::vector<std::string> toolCommand() {
  const char* command = std::getenv("D88EXTRACT_COMMAND");
  if (command == nullptr || *command == '\0') return {D88EXTRACT_PATH};
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

namespace {

std::string slurp(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

}  // namespace

RunResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                  bool withProgramName, const std::string& stdoutPath) {
  TempDir capture;
  const std::string outPath = stdoutPath.empty() ? capture.file("out") : stdoutPath;
  const std::string errPath = capture.file("err");
  std::vector<std::string> words = toolCommand();
  const std::string program = words[0];
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  if (withProgramName) {
    for (auto& w : words) argv.push_back(w.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult result;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  if (stdoutPath.empty()) result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

}  // namespace d88test

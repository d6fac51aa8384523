#include "TestFiles.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace d88test {
namespace fs = std::filesystem;

TempDir::TempDir(const std::string& base) {
  const fs::path dir = base.empty() ? fs::temp_directory_path() : fs::path(base);
  std::string pattern = (dir / "d88test-XXXXXX").string();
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

std::string memoryBase() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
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

RunResult runWords(std::vector<std::string> words, const std::string& cwd, bool withProgramName,
                   const std::string& stdoutPath) {
  TempDir capture;
  const std::string outPath = stdoutPath.empty() ? capture.file("out") : stdoutPath;
  const std::string errPath = capture.file("err");
  const std::string program = words[0];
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

}  // namespace

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

RunResult runCommand(std::vector<std::string> words, const std::string& cwd) {
  return runWords(std::move(words), cwd, true, "");
}

RunResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                  bool withProgramName, const std::string& stdoutPath) {
  std::vector<std::string> words = toolCommand();
  words.insert(words.end(), args.begin(), args.end());
  return runWords(std::move(words), cwd, withProgramName, stdoutPath);
}

}  // namespace d88test

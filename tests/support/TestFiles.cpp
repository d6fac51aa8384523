/*
 * Runs programs as child processes and hands back their exit status and what they printed.
 * runCommand and runTool both go through runWords, which sends the child's output to files and
 * reads them once it has ended; runTool also takes its command from the environment and evens out
 * line ends afterwards. The two prefix functions run nothing: they return text that a shell must
 * interpret. The environment is read anew at each call, so a change to it counts from the next
 * call.
 */
#include "TestFiles.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace d88test {
namespace fs = std::filesystem;

bool windowsHost() {
  const char* host = std::getenv("D88EXTRACT_HOST");
  return host != nullptr && std::string(host) == "windows";
}

std::vector<std::string> commandFromEnvironment(const char* variable, const std::string& fallback) {
  const char* command = std::getenv(variable);
  // An empty variable counts as unset. The fallback stays one word, so a path with spaces in it
  // survives.
  if (command == nullptr || *command == '\0') return {fallback};
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> toolCommand() {
  return commandFromEnvironment("D88EXTRACT_COMMAND", D88EXTRACT_PATH);
}

std::string failingReadsPrefix(const std::string& image, int64_t offset) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // AddressSanitizer stops a program when another library is loaded ahead of its runtime, as
  // LD_PRELOAD does. The option that turns this check off comes last, so it overrides the same
  // option in the caller's settings.
  return "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") +
         ":verify_asan_link_order=0' LD_PRELOAD='" + failReadsLibrary() +
         "' D88_FAIL_READS_PATH='" + image + "' D88_FAIL_READS_AT=" + std::to_string(offset) + " ";
}

std::string hostEventsPrefix(const std::string& settings) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") +
         ":verify_asan_link_order=0' LD_PRELOAD='" + HOST_EVENTS_PATH + "' " + settings + " ";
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
  // These pointers lead into the strings of words, which must stay unchanged until execv.
  std::vector<char*> argv;

  if (withProgramName) {
    for (auto& w : words) argv.push_back(w.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Both files are opened before chdir, so a relative stdoutPath starts from the caller's
    // directory, while a relative program path starts from cwd.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves out the exit handlers and stream flushing that belong to the parent's copy of
    // the process.
    if (out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult result;
  int status = 0;
  // A failed fork or a child ended by a signal leaves the status at -1.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  if (stdoutPath.empty()) result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

}  // namespace

std::string failReadsLibrary() { return FAIL_READS_PATH; }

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

namespace {

// A program built for Windows ends its lines with CR LF, as every console
// program there does. Under $D88EXTRACT_LINE_END=crlf the lines are turned
// back into LF lines for the comparisons; a line that does not end in CR LF
// is left as it is, so that the comparison shows it.
std::string fromHostLines(const std::string& text) {
  const char* lineEnd = std::getenv("D88EXTRACT_LINE_END");
  if (lineEnd == nullptr || std::string(lineEnd) != "crlf") return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The LF that follows looks back at text, not out, so it still sees this dropped CR:
    // "a\r\nb\n" becomes "a\nb<LF without CR>\n".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += "<LF without CR>";
    out += text[i];
  }
  return out;
}

}  // namespace

RunResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                  bool withProgramName, const std::string& stdoutPath) {
  std::vector<std::string> words = toolCommand();
  words.insert(words.end(), args.begin(), args.end());
  RunResult r = runWords(std::move(words), cwd, withProgramName, stdoutPath);
  r.out = fromHostLines(r.out);
  r.err = fromHostLines(r.err);
  return r;
}

}  // namespace d88test

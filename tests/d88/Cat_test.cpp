// d88 x with --include and --exclude, and d88 cat, run as a user runs
// them, on a two-disk image each test damages in one named way. Run
// against a Windows build under Wine too ($D88_COMMAND,
// $D88EXTRACT_HOST=windows), but for the terminal's and the read error's.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "D88Writer.h"
#include "TestFiles.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::RunResult;
using d88test::TempDir;
using d88test::Volume;
namespace fs = std::filesystem;

// Two sectors (a listed size is one of whole sectors) with bytes a
// text-mode write would change: LF, CR LF, ^Z, NUL.
const Bytes kBinary = [] {
  Bytes b = d88test::pattern(2 * 512, 7);
  const Bytes tricky = {'\n', '\r', '\n', 0x1A, 0, '\n'};
  std::copy(tricky.begin(), tricky.end(), b.begin());
  return b;
}();

// Disk 1 "ONE": README.TXT, GAME.BAS (two sectors), DATA; disk 2 "TWO":
// README.TXT, NOTES.TXT, HOLE.BIN (three sectors).
struct TwoDisks {
  Volume one, two;
  TwoDisks() {
    one.addFile(0, "README", "TXT", 13, Bytes(512, 'r'));
    one.addFile(1, "GAME", "BAS", 14, kBinary);
    one.addFile(2, "DATA", "", 16, Bytes(512, 'd'));
    two.addFile(0, "README", "TXT", 13, Bytes(512, 'R'));
    two.addFile(1, "NOTES", "TXT", 14, Bytes(512, 'n'));
    two.addFile(2, "HOLE", "BIN", 20, d88test::pattern(3 * 512, 3));
  }
  std::vector<Disk> disks() const { return {one.toDisk("ONE"), two.toDisk("TWO")}; }
};

// Removes the record of logical sector `logical` from the disk's track.
void removeSector(Disk* disk, int logical) {
  auto& records = disk->tracks[logical / Volume::kSectorsPerTrack].records;
  records.erase(records.begin() + logical % Volume::kSectorsPerTrack);
}

class CatTest : public ::testing::Test {
 protected:
  std::string image(const std::vector<Disk>& disks, const std::string& name = "set.d88") {
    const std::string path = images_.file(name);
    EXPECT_TRUE(d88test::writeFile(path, d88test::buildImage(disks)));
    return path;
  }
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> words = d88test::commandFromEnvironment("D88_COMMAND", D88_PATH);
    words.insert(words.end(), args.begin(), args.end());
    return words;
  }
  // The run's lines as LF lines (a Windows build ends them CR LF), but
  // d88 cat's bytes as they are.
  RunResult d88(const std::vector<std::string>& args) {
    RunResult r = d88test::runCommand(command(args), work_.path());
    r.err.erase(std::remove(r.err.begin(), r.err.end(), '\r'), r.err.end());
    if (args[0] != "cat") r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
    return r;
  }
  // Every regular file under `dir` in the work folder, by its path there.
  std::map<std::string, Bytes> tree(const std::string& dir) const {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(work_.file(dir))) {
      if (e.is_regular_file()) {
        files[fs::relative(e.path(), work_.file(dir)).string()] =
            d88test::readFile(e.path().string());
      }
    }
    return files;
  }
  TempDir images_, work_;
};

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The folder's manifest, which x writes beside the files it chose.
bool isManifest(const std::string& path) {
  const std::string name = ".d88-manifest.json";
  return path.size() >= name.size() &&
         path.compare(path.size() - name.size(), name.size(), name) == 0;
}

TEST_F(CatTest, XWritesTheFilesSomeIncludeAndNoExcludeChooses) {
  const std::string path = image(TwoDisks().disks());
  const std::set<std::string> all = {"1 ONE/README.TXT", "1 ONE/GAME.BAS",  "1 ONE/DATA",
                                     "2 TWO/README.TXT", "2 TWO/NOTES.TXT", "2 TWO/HOLE.BIN"};
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> written;
  };
  const Case cases[] = {
      {{}, all},
      {{"--include", "*.TXT"}, {"1 ONE/README.TXT", "2 TWO/README.TXT", "2 TWO/NOTES.TXT"}},
      {{"--include", "readme.txt"}, {"1 ONE/README.TXT", "2 TWO/README.TXT"}},
      {{"--include", "2/*"}, {"2 TWO/README.TXT", "2 TWO/NOTES.TXT", "2 TWO/HOLE.BIN"}},
      {{"--include", "*.BAS", "--include", "DATA"}, {"1 ONE/GAME.BAS", "1 ONE/DATA"}},
      {{"--exclude", "*.TXT"}, {"1 ONE/GAME.BAS", "1 ONE/DATA", "2 TWO/HOLE.BIN"}},
      {{"--include", "*.TXT", "--exclude", "1/*", "--exclude", "NOTES.*"}, {"2 TWO/README.TXT"}},
      {{"--include", "[!R]*"},
       {"1 ONE/GAME.BAS", "1 ONE/DATA", "2 TWO/NOTES.TXT", "2 TWO/HOLE.BIN"}},
      {{"--include", "NOTHING"}, {}},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const std::string out = "out" + std::to_string(++k);
    std::vector<std::string> args = {"x", "-C", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(path);  // after the options: each takes one pattern
    const RunResult r = d88(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> written;
    for (const auto& [name, bytes] : tree(out)) {
      if (!isManifest(name)) written.insert(name.substr(name.find('/') + 1));
    }
    EXPECT_EQ(written, c.written) << r.out;
    for (const std::string& file : all) {
      const bool chosen = c.written.count(file) != 0;
      const std::string line = "  " + file + (chosen ? "  complete" : "  excluded, not written");
      EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    }
    // The counts' line names the excluded only when there are some.
    const size_t excluded = all.size() - c.written.size();
    const std::string count = ", " + std::to_string(excluded) + " excluded\n";
    if (excluded > 0) {
      EXPECT_NE(r.out.find(count), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out.find("excluded"), std::string::npos) << r.out;
    }
  }
}

// Each option takes one pattern: the images after it stay images.
TEST_F(CatTest, XTakesOnePatternAnOption) {
  const std::string set = image(TwoDisks().disks());
  const std::string other = image(TwoDisks().disks(), "other.d88");
  const std::set<std::string> want = {"set/1 ONE/GAME.BAS", "other/1 ONE/GAME.BAS"};
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--exclude", "1/DATA", "--include", "GAME.BAS"},
        {"--include", "GAME.BAS", "--exclude", "1/DATA"}}) {
    SCOPED_TRACE(options.front());
    fs::remove_all(work_.file("out"));
    std::vector<std::string> args = {"x", "-C", "out"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {set, other});
    const RunResult r = d88(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> written;
    if (fs::exists(work_.file("out"))) {
      for (const auto& [name, bytes] : tree("out")) {
        if (!isManifest(name)) written.insert(name);
      }
    }
    EXPECT_EQ(written, want) << r.out;
  }
}

// An excluded file is not read: its gaps do not make the status 2. A
// file's name is the one it has without the choice: the second README.TXT
// of a disk is README (2).TXT, chosen alone or not; and a file is chosen
// by the name ls shows as well as by the one x saves.
TEST_F(CatTest, XLeavesAnExcludedFileUnreadAndItsNeighboursNamesAlone) {
  TwoDisks set;
  set.one.addFile(3, "README", "TXT", 17, Bytes(512, '2'));
  set.one.addFile(4, "50%", "", 18, Bytes(512, '5'));  // saved as 50%25
  std::vector<Disk> disks = set.disks();
  removeSector(&disks[1], 21);  // HOLE.BIN's second sector
  const std::string path = image(disks);
  const RunResult damaged = d88({"x", "-C", "all", path});
  EXPECT_EQ(damaged.status, 2) << damaged.out;
  const RunResult r = d88({"x", "-C", "some", "--exclude", "HOLE.BIN", "--include",
                           "1/README (2).TXT", "--include", "2/*", "--include", "50%", path});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const auto files = tree("some");
  EXPECT_EQ(files.size(), 5u) << r.out;  // and the manifest
  EXPECT_EQ(files.at("set/1 ONE/README (2).TXT"), Bytes(512, '2'));
  EXPECT_EQ(files.at("set/1 ONE/50%25"), Bytes(512, '5'));  // chosen by the name ls shows
  EXPECT_EQ(files.at("set/2 TWO/README.TXT"), Bytes(512, 'R'));
  EXPECT_EQ(files.at("set/2 TWO/NOTES.TXT"), Bytes(512, 'n'));
  EXPECT_NE(r.out.find("  1 ONE/README.TXT  excluded, not written\n"), std::string::npos) << r.out;
}

// d88 cat writes what d88 x writes, byte for byte, zeros for a missing
// sector; the status is the file's health, with its reason.
// A run that chooses some files, into the folder an earlier run filled,
// leaves the others as they are, and their entries in the manifest: the
// folder still checks whole.
TEST_F(CatTest, XChoosingSomeFilesOfAFullFolderKeepsTheOthersEntries) {
  TwoDisks set;
  const std::string path = image(set.disks());
  ASSERT_EQ(d88({"x", "-C", "out", path}).status, 0);
  const RunResult again = d88({"x", "-C", "out", "--include", "README.TXT", path});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("(resumed)"), std::string::npos) << again.out;
  const RunResult check = d88({"check", "out/set"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find(" 6 verified\n"), std::string::npos) << check.out;
}

TEST_F(CatTest, CatWritesTheBytesXWrites) {
  std::vector<Disk> disks = TwoDisks().disks();
  removeSector(&disks[1], 21);                       // HOLE.BIN: a gap
  disks[0].tracks[1].records[13 - 9].status = 0xB0;  // README.TXT of disk 1: suspect
  const std::string path = image(disks);
  const RunResult x = d88({"x", "-C", "out", path});
  EXPECT_EQ(x.status, 2);
  const auto written = tree("out");
  struct Case {
    const char* name;
    const char* file;  // as x wrote it
    int status;
    const char* reason;  // all of standard error after the path, "" for none
  };
  const Case cases[] = {
      {"GAME.BAS", "set/1 ONE/GAME.BAS", 0, ""},
      {"game.bas", "set/1 ONE/GAME.BAS", 0, ""},
      {"1/DATA", "set/1 ONE/DATA", 0, ""},
      {"NOTES.TXT", "set/2 TWO/NOTES.TXT", 0, ""},
      {"2/README.TXT", "set/2 TWO/README.TXT", 0, ""},
      {"HOLE.BIN", "set/2 TWO/HOLE.BIN", 2,
       "2/HOLE.BIN has gaps: 1 of its 3 sectors are missing, written as zeros\n"},
      {"1/README.TXT", "set/1 ONE/README.TXT", 2,
       "1/README.TXT is suspect: 1 of its 1 sectors have an error status, their bytes may be "
       "wrong\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = d88({"cat", path, c.name});
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_TRUE(written.count(c.file)) << x.out;
    EXPECT_EQ(r.out, text(written.at(c.file)));
    if (*c.reason == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "d88: " + path + ": " + c.reason);
    }
  }
  Bytes hole = d88test::pattern(3 * 512, 3);
  std::fill(hole.begin() + 512, hole.begin() + 1024, 0);
  EXPECT_EQ(d88({"cat", path, "HOLE.BIN"}).out, text(hole));
  EXPECT_EQ(d88({"cat", path, "GAME.BAS"}).out, text(kBinary));
}

// A name that names no file, or several, or a file d88 x does not write:
// nothing on standard output, status 1, and what to do instead.
TEST_F(CatTest, CatRefusesANameThatIsNotOneWrittenFile) {
  TwoDisks set;
  set.one.setFile(3, "LOST", "", 30, 30);   // its only sector removed below
  set.one.setFile(4, "EMPTY", "", 40, 39);  // listed size below zero
  std::vector<Disk> disks = set.disks();
  removeSector(&disks[0], 30);
  const std::string path = image(disks);
  struct Case {
    const char* name;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"README.TXT",
       {"set.d88: 2 files are named README.TXT; name one of them:\n  1/README.TXT\n"
        "  2/README.TXT\n"}},
      {"*.TXT", {"3 files are named *.TXT", "\n  2/NOTES.TXT\n"}},
      {"MISSING.TXT", {"set.d88: no file is named MISSING.TXT"}},
      {"3/DATA", {"no file is named 3/DATA"}},
      {"LOST", {"1/LOST is unreadable", "d88 x writes no file for it"}},
      {"EMPTY", {"1/EMPTY is empty", "d88 x writes no file for it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = d88({"cat", path, c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
  }
}

// What every command refuses, d88 cat refuses too: an image that cannot
// be opened, a file that is not a D88 image (unless --force), an image
// whose reads fail (nothing written, since the bytes past the error are
// unknown); a path's control bytes are shown escaped.
TEST_F(CatTest, CatRefusesAnImageItCannotReadWhole) {
  const std::string missing = images_.file("gone\x1b]0;x\x07.d88");
  const RunResult gone = d88({"cat", missing, "A"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("cannot open " + images_.file("gone\\x1B]0;x\\x07.d88")),
            std::string::npos)
      << gone.err;
  const std::string picture = images_.file("picture.d88");
  ASSERT_TRUE(d88test::writeFile(picture, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  const RunResult other = d88({"cat", picture, "A"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find(picture + ": not a D88 image\n"), std::string::npos) << other.err;
  const RunResult forced = d88({"cat", "--force", picture, "A"});
  EXPECT_EQ(forced.status, 1);
  EXPECT_NE(forced.err.find("no file is named A"), std::string::npos) << forced.err;
  if (d88test::windowsHost()) return;  // reads are made to fail under LD_PRELOAD
  const std::string path = image(TwoDisks().disks());
  std::string line = d88test::failingReadsPrefix(path, 8192);
  for (const std::string& w : command({"cat", path, "GAME.BAS"})) line += " '" + w + "'";
  const RunResult failed = d88test::runCommand({"/bin/sh", "-c", line}, work_.path());
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "d88: cannot read " + path + " at byte 8192: " + std::strerror(EIO) + "\n");
}

// A standard output that cannot take the bytes is an error, not a file
// written.
TEST_F(CatTest, CatTellsAStandardOutputThatCannotBeWritten) {
  if (d88test::windowsHost() || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string path = image(TwoDisks().disks());
  std::string line;
  for (const std::string& w : command({"cat", path, "GAME.BAS"})) line += " '" + w + "'";
  const RunResult r = d88test::runCommand({"/bin/sh", "-c", line + " >/dev/full"}, work_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            std::string("d88: cannot write to standard output: ") + std::strerror(ENOSPC) + "\n");
}

// Runs the command on a pseudo-terminal of its own (standard output and
// error both); returns its status (-1 when it did not exit) and all it
// showed there.
std::pair<int, std::string> onTerminal(const std::vector<std::string>& words,
                                       const std::string& cwd) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::chdir(cwd.c_str()) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return {-1, "forkpty failed"};
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

TEST_F(CatTest, CatWritesToATerminalOnlyWhenAsked) {
  if (d88test::windowsHost()) GTEST_SKIP() << "a POSIX pseudo-terminal";
  // No LF: the terminal would show it as CR LF.
  std::string hello;
  while (hello.size() < 512) hello += "hello-cat ";
  hello.resize(512);
  Volume v;
  v.addFile(0, "HELLO", "TXT", 13, Bytes(hello.begin(), hello.end()));
  const std::string path = image({v.toDisk("T")});
  const auto [refused, seen] = onTerminal(command({"cat", path, "HELLO.TXT"}), work_.path());
  EXPECT_EQ(refused, 1) << seen;
  EXPECT_NE(seen.find("standard output is a terminal"), std::string::npos) << seen;
  EXPECT_NE(seen.find("--to-terminal"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("hello-cat"), std::string::npos) << seen;
  const auto [allowed, shown] =
      onTerminal(command({"cat", "--to-terminal", path, "HELLO.TXT"}), work_.path());
  EXPECT_EQ(allowed, 0) << shown;
  EXPECT_EQ(shown, hello);
}

}  // namespace

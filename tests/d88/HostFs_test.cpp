// The host side of d88 x's writes, called directly: a folder held refuses
// any name that is not one name of its own, whatever its caller passes.
#include "HostFs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(HostFolderTest, ANameThatIsNotOneNameIsRefused) {
  d88test::TempDir dir;
  fs::create_directory(dir.file("inner"));
  const auto host = d88cmd::hostFileSystem();
  std::unique_ptr<d88cmd::HostFolder> root, inner;
  std::string error;
  ASSERT_TRUE(host->openFolder(dir.path(), &root, &error)) << error;
  ASSERT_TRUE(root->openFolder("inner", &inner, &error)) << error;
  const uint8_t byte = 'x';
  for (const std::string name : {"", ".", "..", "a/b", "../escaped"}) {
    SCOPED_TRACE("\"" + name + "\"");
    std::unique_ptr<d88cmd::HostFolder> made;
    error.clear();
    EXPECT_FALSE(inner->openFolder(name, &made, &error));
    EXPECT_EQ(error, "not a name of its own");
    error.clear();
    EXPECT_FALSE(inner->writeWhole(name, &byte, 1, false, &error));
    EXPECT_EQ(error, "not a name of its own");
    EXPECT_FALSE(inner->writeWhole(name, &byte, 1, true, &error));
  }
  // Nothing was made anywhere: the folder and its parent hold what they held.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"inner"}));
  EXPECT_TRUE(fs::is_empty(dir.file("inner")));
  // A name of its own is written, whole.
  EXPECT_TRUE(inner->writeWhole("a", &byte, 1, false, &error)) << error;
  EXPECT_EQ(d88test::readFile(dir.file("inner/a")), d88test::Bytes{'x'});
}

// Told not to use unnamed files, as where the file system has none, a
// file is written under a temporary name of the folder's: where no such
// name is free, the write fails and nothing is named; where unnamed files
// may be used, the same write goes through.
TEST(HostFolderTest, WithoutUnnamedFilesAFileNeedsAFreeTemporaryName) {
  d88test::TempDir dir;
  // Every temporary name the first writes of this process may try.
  for (int i = 0; i < 1000; ++i) {
    const auto pid = static_cast<uint64_t>(::getpid());
    ASSERT_TRUE(d88test::writeFile(dir.file(d88cmd::temporaryName(pid, i)), {}));
  }
  const uint8_t byte = 'x';
  std::string error;
  std::unique_ptr<d88cmd::HostFolder> named;
  ASSERT_TRUE(
      d88cmd::hostFileSystem(d88cmd::UnnamedFiles::kNever)->openFolder(dir.path(), &named, &error))
      << error;
  EXPECT_FALSE(named->writeWhole("A", &byte, 1, false, &error));
  EXPECT_EQ(error, std::strerror(EEXIST));
  EXPECT_FALSE(fs::exists(dir.file("A")));
  EXPECT_EQ(dir.entries().size(), 1000u);

  // Only where this file system has unnamed files at all.
  const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files here";
  ::close(probe);
  std::unique_ptr<d88cmd::HostFolder> unnamed;
  ASSERT_TRUE(d88cmd::hostFileSystem()->openFolder(dir.path(), &unnamed, &error)) << error;
  EXPECT_TRUE(unnamed->writeWhole("A", &byte, 1, false, &error)) << error;
  EXPECT_EQ(d88test::readFile(dir.file("A")), d88test::Bytes{'x'});
}

// Without `replace`, what is there under the name stays, a file or a link
// (and what the link leads to), whether the file is written unnamed and
// linked, or under a temporary name and renamed; so too where the file
// system has no rename that never replaces (the test again, in a child
// whose renameat2 says so). With `replace` the name is the new file's, and
// a link's target is left as it was. No temporary name stays.
TEST(HostFolderTest, WhatIsThereIsReplacedOnlyWhenAsked) {
  d88test::TempDir dir;
  const d88test::Bytes theirs{'t'}, mine{'m'}, fresh{'n', 'e', 'w'};
  ASSERT_TRUE(d88test::writeFile(dir.file("theirs"), theirs));
  for (const auto unnamed : {d88cmd::UnnamedFiles::kWhereOffered, d88cmd::UnnamedFiles::kNever}) {
    std::unique_ptr<d88cmd::HostFolder> folder;
    std::string error;
    ASSERT_TRUE(d88cmd::hostFileSystem(unnamed)->openFolder(dir.path(), &folder, &error)) << error;
    for (const bool link : {false, true}) {
      SCOPED_TRACE(std::string(unnamed == d88cmd::UnnamedFiles::kNever ? "named, " : "") +
                   (link ? "a link there" : "a file there"));
      const std::string name = link ? "L" : "F";
      fs::remove(dir.file(name));
      if (link) {
        fs::create_symlink(dir.file("theirs"), dir.file(name));
      } else {
        ASSERT_TRUE(d88test::writeFile(dir.file(name), mine));
      }
      error.clear();
      EXPECT_FALSE(folder->writeWhole(name, fresh.data(), fresh.size(), false, &error));
      EXPECT_EQ(error, "exists");
      EXPECT_EQ(fs::is_symlink(dir.file(name)), link);
      EXPECT_EQ(d88test::readFile(dir.file(name)), link ? theirs : mine);
      EXPECT_TRUE(folder->writeWhole(name, fresh.data(), fresh.size(), true, &error)) << error;
      EXPECT_FALSE(fs::is_symlink(dir.file(name)));
      EXPECT_EQ(d88test::readFile(dir.file(name)), fresh);
      EXPECT_EQ(d88test::readFile(dir.file("theirs")), theirs);
    }
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"F", "L", "theirs"}));
  if (std::getenv("D88_NO_RENAME_NOREPLACE") != nullptr) return;
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string line = d88test::hostEventsPrefix("D88_NO_RENAME_NOREPLACE=1") + "'" + self +
                           "' --gtest_filter=HostFolderTest.WhatIsThereIsReplacedOnlyWhenAsked";
  const d88test::RunResult r = d88test::runCommand({"/bin/sh", "-c", line}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// Past the file-size limit a write fails with its reason, whether the
// file is written unnamed or under a temporary name, rather than ending
// the process: nothing is named, no temporary file stays. In a child
// process, which the limit binds.
TEST(HostFolderTest, AFileSizeLimitIsAWriteThatFails) {
  d88test::TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit limit = {4096, 4096};
    std::unique_ptr<d88cmd::HostFolder> folder;
    std::string error;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
        !d88cmd::hostFileSystem()->openFolder(dir.path(), &folder, &error)) {
      ::_exit(10);
    }
    const std::vector<uint8_t> bytes(8192, 'x');
    int failed = 0;
    for (const bool replace : {false, true}) {
      error.clear();
      const bool ok = folder->writeWhole("BIG", bytes.data(), bytes.size(), replace, &error);
      if (!ok && error == std::strerror(EFBIG)) ++failed;
    }
    ::_exit(failed == 2 ? 0 : 20 + failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(dir.entries().empty());
}

// Only a temporary file's own name is taken for one: a run removes
// nothing else.
TEST(TemporaryNameTest, OnlyItsOwnFormIsATemporaryName) {
  struct Case {
    std::string name;
    bool temporary;
    uint64_t pid;
  };
  const Case cases[] = {
      {d88cmd::temporaryName(1234, 5), true, 1234},
      {".d88-unfinished-4294967295-0", true, 4294967295u},
      {".d88-unfinished-7-9999999999", true, 7},
      {".d88-unfinished-12345678901-0", false, 0},  // past ten digits
      {".d88-unfinished-7-12345678901", false, 0},
      {".d88-unfinished-7-", false, 0},
      {".d88-unfinished--7", false, 0},
      {".d88-unfinished-7", false, 0},
      {".d88-unfinished-7-1.part", false, 0},
      {".d88-unfinished-x-1", false, 0},
      {"a.d88-unfinished-7-1", false, 0},
      {".d88-7-1.part", false, 0},
      {".d88-manifest.json", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t pid = 0;
    EXPECT_EQ(d88cmd::isTemporaryName(c.name, &pid), c.temporary);
    if (c.temporary) {
      EXPECT_EQ(pid, c.pid);
    }
  }
}

// The id of a process that has ended (one this test started and waited
// for), unless the system gave it again at once.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A folder taken by name loses the temporary files of writers that are
// gone, and keeps those of live ones (a process of that id lives, or the
// file's lock is held, as by a writer in another PID namespace), and every
// other entry.
TEST(HostFolderTest, TakingAFolderRemovesOnlyTheFilesOfGoneWriters) {
  d88test::TempDir dir;
  fs::create_directory(dir.file("inner"));
  const auto gone = static_cast<uint64_t>(endedProcess());
  const auto in = [&](const std::string& name) { return dir.file("inner/" + name); };
  const std::string removed = d88cmd::temporaryName(gone, 0);
  const std::vector<std::string> kept = {
      d88cmd::temporaryName(1, 0),     // process 1 lives
      d88cmd::temporaryName(gone, 1),  // locked below
      d88cmd::temporaryName(gone, 2),  // a folder
      d88cmd::temporaryName(gone, 3) + ".part",
      "A.TXT",
  };
  for (const std::string& name : {removed, kept[0], kept[1], kept[3], kept[4]}) {
    ASSERT_TRUE(d88test::writeFile(in(name), d88test::Bytes{'x'}));
  }
  fs::create_directory(in(kept[2]));
  const int locked = ::open(in(kept[1]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);
  if (::kill(static_cast<pid_t>(gone), 0) == 0) GTEST_SKIP() << "the ended process's id is taken";

  const auto host = d88cmd::hostFileSystem();
  std::unique_ptr<d88cmd::HostFolder> root, inner;
  std::string error;
  ASSERT_TRUE(host->openFolder(dir.path(), &root, &error)) << error;
  ASSERT_TRUE(root->openFolder("inner", &inner, &error)) << error;
  ::close(locked);
  std::vector<std::string> want = kept;
  std::sort(want.begin(), want.end());
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(dir.file("inner"))) {
    there.push_back(e.path().filename().string());
  }
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, want);
}

}  // namespace

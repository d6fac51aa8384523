// The program's command line, its messages and exit statuses, and the walk
// over the disks with its size lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "D88Writer.h"
#include "TestFiles.h"
#include "d88image/D88Format.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::RunResult;
using d88test::TempDir;
using d88test::Volume;

class CommandLineTest : public ::testing::Test {
 protected:
  std::string writeImage(const Bytes& bytes) {
    const std::string path = images_.file("image.d88");
    EXPECT_TRUE(d88test::writeFile(path, bytes));
    return path;
  }
  RunResult run(const Bytes& bytes) { return d88test::runTool({writeImage(bytes)}, work_.path()); }

  TempDir images_, work_;
};

TEST_F(CommandLineTest, WrongArgumentCountGetsTheUsageLine) {
  std::string program = d88test::toolCommand().back();
  if (d88test::windowsHost()) {
    // Under Wine the program sees its own path as a Windows path.
    std::replace(program.begin(), program.end(), '/', '\\');
    program = "Z:" + program;
  }
  const std::vector<std::vector<std::string>> argLists = {{}, {"a.d88", "b.d88"}, {"a", "b", "c"}};
  for (const auto& args : argLists) {
    const RunResult r = d88test::runTool(args, work_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: " + program + " [d88file]\n");
  }
}

TEST_F(CommandLineTest, MissingProgramNameGetsAnEmptyName) {
  if (d88test::windowsHost()) GTEST_SKIP() << "a Windows program always gets its own name";
  const RunResult r = d88test::runTool({}, work_.path(), /*withProgramName=*/false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Usage:  [d88file]\n");
}

TEST_F(CommandLineTest, FileThatCannotBeOpenedGetsTheJapaneseMessage) {
  const RunResult r = d88test::runTool({images_.file("absent.d88")}, work_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, d88test::kCannotOpenMessage);
}

TEST_F(CommandLineTest, DirectoryGetsTheOpenFailure) {
  const RunResult r = d88test::runTool({images_.path()}, work_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, d88test::kCannotOpenMessage);
}

TEST_F(CommandLineTest, CharacterDeviceGetsTheOpenFailure) {
  // Each host's own: Windows' null device, and a POSIX one that never ends.
  const RunResult r =
      d88test::runTool({d88test::windowsHost() ? "NUL" : "/dev/zero"}, work_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, d88test::kCannotOpenMessage);
}

TEST_F(CommandLineTest, FileShorterThanAHeaderPrintsNothing) {
  const RunResult r = run(Bytes(687, 0x20));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(CommandLineTest, SizeLineCountsTheDirectoryBytesRead) {
  Volume v;
  Disk whole = v.toDisk("WHOLE");
  Disk noSector4 = v.toDisk("NO4");
  auto& side1 = noSector4.tracks[1].records;
  side1.erase(side1.begin() + 3);  // track 1, sector 4
  Disk noSector9 = v.toDisk("NO9");
  noSector9.tracks[0].records.pop_back();  // track 0, sector 9
  Disk headerOnly;
  const RunResult r = run(d88test::buildImage({whole, noSector4, noSector9, headerOnly}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "size 2560\nsize 2048\nsize 0\nsize 0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(work_.entries().empty());
}

TEST_F(CommandLineTest, DisksAreListedInFileOrder) {
  std::vector<Disk> disks;
  for (int i = 0; i < 3; ++i) {
    Volume v;
    v.addFile(0, "F" + std::to_string(i), "", 13, Bytes(512, static_cast<uint8_t>(i)));
    disks.push_back(v.toDisk("D"));
  }
  const RunResult r = run(d88test::buildImage(disks));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "size 2560\nF0            TRACK:01 SECTOR:05 SIZE:0200\n"
            "size 2560\nF1            TRACK:01 SECTOR:05 SIZE:0200\n"
            "size 2560\nF2            TRACK:01 SECTOR:05 SIZE:0200\n");
}

TEST_F(CommandLineTest, DiskSizeFieldBoundsItsTracks) {
  // A disk whose size field is zero is found 64 times, and every track
  // entry lies beyond its size; a negative size ends the scan, and its
  // tracks are beyond it too.
  Volume v;
  v.addFile(0, "A", "", 13, Bytes(512, 1));
  Disk zero = v.toDisk("Z");
  zero.sizeField = 0;
  RunResult r = run(d88test::buildImage({zero}));
  EXPECT_EQ(r.status, 0);
  std::string want;
  for (int i = 0; i < 64; ++i) want += "size 0\n";
  EXPECT_EQ(r.out, want);

  Disk negative = v.toDisk("N");
  negative.sizeField = -1;
  r = run(d88test::buildImage({negative, v.toDisk("NEVER")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "size 0\n");
  EXPECT_TRUE(work_.entries().empty());
}

TEST_F(CommandLineTest, FailedStandardOutputGivesStatusOne) {
  Volume v;
  v.addFile(0, "A", "", 13, Bytes(512, 1));
  const std::string image = writeImage(d88test::buildImage({v.toDisk("D")}));
  const RunResult r = d88test::runTool({image}, work_.path(), true, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(work_.files().at("A"), Bytes(512, 1));  // the walk still finished
}

}  // namespace

// --- inputs that are not readable files ---

namespace {

class InputTest : public CommandLineTest {
 protected:
  void SetUp() override {
    if (d88test::windowsHost()) GTEST_SKIP() << "POSIX file types and interposed reads";
  }
  // A run bounded in time, so that a program that blocks fails the test
  // rather than hanging it: the shell command `command` in work_.
  RunResult runShell(const std::string& command) {
    return d88test::runCommand({"/bin/sh", "-c", "exec timeout 20 " + command}, work_.path());
  }
  std::string tool() const { return d88test::toolCommand().front(); }

  // Two disks with three files each, and the run's output on it.
  Bytes twoDisks() {
    std::vector<Disk> disks;
    for (int i = 0; i < 2; ++i) {
      Volume v;
      v.addFile(0, "ONE" + std::to_string(i), "", 13, d88test::pattern(512, i));
      v.addFile(1, "TWO" + std::to_string(i), "", 14, d88test::pattern(30 * 512, i + 10));
      v.addFile(2, "THREE" + std::to_string(i), "", 200, d88test::pattern(512, i + 20));
      disks.push_back(v.toDisk("D"));
    }
    return d88test::buildImage(disks);
  }

  // Runs on the image with reads failing from `offset` on.
  RunResult runFailingFrom(const std::string& image, int64_t offset, const std::string& cwd) {
    const std::string env = d88test::failingReadsPrefix(image, offset);
    return d88test::runCommand(
        {"/bin/sh", "-c", env + "exec timeout 20 '" + tool() + "' '" + image + "'"}, cwd);
  }
};

TEST_F(InputTest, WhatIsNotARegularFileGetsTheOpenFailure) {
  const std::string fifo = images_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string image = writeImage(twoDisks());
  const std::pair<const char*, std::string> cases[] = {
      {"a FIFO without a writer", "'" + tool() + "' '" + fifo + "'"},
      {"a pipe", "'" + tool() + "' /dev/stdin < /dev/null"},
      {"a pipe holding an image", "sh -c \"cat '" + image + "' | '" + tool() + "' /dev/stdin\""},
  };
  for (const auto& [what, command] : cases) {
    const RunResult r = runShell(command);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, d88test::kCannotOpenMessage) << what;
  }
  EXPECT_TRUE(work_.entries().empty());
}

TEST_F(InputTest, ReadErrorIsReportedOnceAndTheListingGoesOn) {
  const Bytes bytes = twoDisks();
  const std::string image = writeImage(bytes);
  TempDir plainDir;
  const RunResult plain = d88test::runTool({image}, plainDir.path());
  ASSERT_EQ(plain.status, 0);
  const auto plainFiles = plainDir.files();
  // On track 2 of the second disk, inside TWO1's data: its first four
  // sectors, everything of the first disk and the second disk's directory
  // lie before it; THREE1 lies after.
  const int64_t secondDisk = static_cast<int64_t>(bytes.size()) / 2;
  const int64_t failAt = secondDisk + d88::DiskHeader::kSize + 2 * 9 * (16 + 512) + 100;
  const RunResult r = runFailingFrom(image, failAt, work_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, d88test::kCannotReadMessage);
  const auto files = work_.files();
  for (const char* name : {"ONE0", "TWO0", "THREE0", "ONE1"}) {
    EXPECT_EQ(files.at(name), plainFiles.at(name)) << name;
  }
  // Its fifth sector opens track 2: the 84 data bytes that arrived before
  // the error are kept, the rest of the file is zeros.
  Bytes partial = plainFiles.at("TWO1");
  std::fill(partial.begin() + 4 * 512 + (100 - 16), partial.end(), 0);
  EXPECT_EQ(files.at("TWO1"), partial);
  EXPECT_EQ(files.count("THREE1"), 0u);
}

TEST_F(InputTest, ReadErrorWhileScanningForDisksIsReported) {
  const std::string image = writeImage(twoDisks());
  for (int64_t failAt : {int64_t{0}, int64_t{100}}) {
    const RunResult r = runFailingFrom(image, failAt, work_.path());
    EXPECT_EQ(r.status, 1) << failAt;
    EXPECT_EQ(r.out, "") << failAt;
    EXPECT_EQ(r.err, d88test::kCannotReadMessage) << failAt;
  }
}

}  // namespace

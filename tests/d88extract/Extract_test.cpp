// File extraction: the bytes written, what is not written, and host files
// that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "D88Writer.h"
#include "TestFiles.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::RunResult;
using d88test::TempDir;
using d88test::Volume;

// The tool prints this text followed by the refused file's name and a newline, so the tests append
// the name to get the complete expected message.
const std::string kCannotWrite = d88test::kCannotWriteMessage;

// Each test builds volumes in memory, turns them into an image, runs the tool on it with work_ as
// its current directory, and compares what appears there with the volume's bytes. Sectors are
// numbered logically from 0 with nine to a track: logical 13 is track 13 / 9 = 1, sector 13 % 9 +
// 1 = 5, which the listing shows as TRACK:01 SECTOR:05.
class ExtractTest : public ::testing::Test {
 protected:
  // With the default name, a second call in the same test replaces the earlier image, so the path
  // returned before then leads to the new one.
  std::string writeImage(const std::vector<Disk>& disks, const std::string& name = "image.d88") {
    const std::string path = images_.file(name);
    EXPECT_TRUE(d88test::writeFile(path, d88test::buildImage(disks)));
    return path;
  }
  // Files from an earlier run in the same test stay in work_. Tests that loop over cases therefore
  // make their own TempDir instead of calling this.
  RunResult run(const std::vector<Disk>& disks) {
    return d88test::runTool({writeImage(disks)}, work_.path());
  }
  Bytes sectors(const Volume& v, int first, int count) const {
    return Bytes(v.raw().begin() + first * 512, v.raw().begin() + (first + count) * 512);
  }

  // The image is kept out of the tool's working directory, so that work_.entries() shows nothing
  // but what a run or the test itself put there.
  TempDir images_, work_;
};

TEST_F(ExtractTest, WholeFileIsWrittenInRunOrderAtItsListedSize) {
  Volume v;
  // Ten sectors from logical 17 end at logical 26, so one lies on track 1 and the other nine are
  // the whole of track 2.
  const Bytes content = d88test::pattern(10 * 512, 7);
  // Logical 17 is track 1 sector 9: the run goes on to track 2 (cylinder
  // 1, side 0), sectors 1..9.
  v.addFile(0, "CROSS", "BIN", 17, content);
  v.addFile(1, "ONE", "", 13, Bytes(512, 0x31));
  const RunResult r = run({v.toDisk("D")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto files = work_.files();
  EXPECT_EQ(files.at("CROSS.BIN"), content);
  EXPECT_EQ(files.at("ONE"), Bytes(512, 0x31));
}

TEST_F(ExtractTest, SectorsStoredOutOfOrderAreFoundById) {
  Volume v;
  const Bytes content = d88test::pattern(40 * 512, 3);
  v.addFile(0, "BIG", "", 13, content);
  // Gives the sector IDs of a track in stored order. Stepping by 2 modulo 9 reaches each ID once,
  // as 2 and 9 have no common factor: track 1 is stored as 2, 4, 6, 8, 1, 3, 5, 7, 9. A reader
  // that took records by position would return the wrong sectors.
  const Disk skewed = v.toDisk("SKEW", [](int track) {
    std::vector<int> order;
    for (int i = 0; i < 9; ++i) order.push_back((i * 2 + track) % 9 + 1);
    return order;
  });
  const RunResult r = run({skewed});
  EXPECT_EQ(r.out, "size 2560\nBIG           TRACK:01 SECTOR:05 SIZE:5000\n");
  EXPECT_EQ(work_.files().at("BIG"), content);
}

TEST_F(ExtractTest, FileWithoutItsFirstSectorIsNotCreated) {
  Volume v;
  v.addFile(0, "GONE", "", 13, Bytes(1024, 1));
  Disk d = v.toDisk("D");
  // Records are in ID order here, so index 4 is sector 5, the file's first. Its second sector is
  // still present, yet no file may appear, although the listing keeps the full size of 0x400.
  d.tracks[1].records.erase(d.tracks[1].records.begin() + 4);  // track 1 sector 5
  const RunResult r = run({d});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "size 2560\nGONE          TRACK:01 SECTOR:05 SIZE:0400\n");
  EXPECT_TRUE(work_.entries().empty());
}

// The sectors after a gap are the image's, the gap's are zeros, never the
// bytes of a file written earlier.
TEST_F(ExtractTest, SectorsAfterAGapAreRecovered) {
  struct Case {
    const char* what;
    int first;                                   // the file's first logical sector
    int sectors;                                 // its length in sectors
    std::function<void(Disk&)> damage;           // one gap made in the image
    std::vector<std::pair<int, int>> zeroBytes;  // [from, to) of the file that are zeros
  };
  // A zero range follows from the distance to the file's first sector. Without track 2, logical 18
  // to 26 are gone from a file that starts at 13, which is bytes (18 - 13) * 512 up to (27 - 13) *
  // 512. The short sector keeps its first 200 bytes, so only its tail is zero. The 1427 sectors of
  // the last case run from 13 to 1439, the end of the volume.
  const Case cases[] = {
      {"a missing middle sector",
       13,
       3,
       [](Disk& d) { d.tracks[1].records.erase(d.tracks[1].records.begin() + 5); },  // logical 14
       {{512, 1024}}},
      {"a short sector",
       13,
       10,
       [](Disk& d) { d.tracks[1].records[6].data.resize(200); },  // logical 15
       {{2 * 512 + 200, 3 * 512}}},
      {"a missing track in a run that crosses tracks",
       13,
       20,
       [](Disk& d) { d.tracks.erase(2); },  // logical 18..26
       {{5 * 512, 14 * 512}}},
      {"ALL.BIN without one sector near its start",
       13,
       1427,
       [](Disk& d) { d.tracks[1].records.erase(d.tracks[1].records.begin() + 6); },  // logical 15
       {{2 * 512, 3 * 512}}},
  };
  for (const Case& c : cases) {
    Volume v;
    v.addFile(0, "EARLY", "", 13, Bytes(30 * 512, 0xEE));  // fills the buffer first
    const Bytes content = d88test::pattern(static_cast<size_t>(c.sectors) * 512, 11);
    v.addFile(1, "HOLE", "", static_cast<uint16_t>(c.first), content);
    Disk d = v.toDisk("D");
    // The damage is done to the finished disk and spares the directory sectors, so the directory
    // still lists HOLE at its full length.
    c.damage(d);
    // A fresh directory for each case keeps the HOLE of one case from satisfying the check of the
    // next.
    TempDir work;
    const RunResult r = d88test::runTool({writeImage({d})}, work.path());
    EXPECT_EQ(r.status, 0) << c.what;
    Bytes want = content;
    for (const auto& [from, to] : c.zeroBytes) std::fill(want.begin() + from, want.begin() + to, 0);
    EXPECT_EQ(work.files().at("HOLE"), want) << c.what;
  }
}

// The last two arguments of setFile are the first and last logical sector, both included, so the
// size is (last - first + 1) * 512. 20 to 19 gives 0; 20 to 3 gives -16 * 512 = -8192, listed as
// the 32-bit ffffe000.
TEST_F(ExtractTest, SizeZeroOrNegativeCreatesNoFile) {
  Volume v;
  v.setFile(0, "ZERO", "", 20, 19);
  v.setFile(1, "NEG", "", 20, 3);
  const RunResult r = run({v.toDisk("D")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "size 2560\nZERO          TRACK:02 SECTOR:03 SIZE:0000\n"
            "NEG           TRACK:02 SECTOR:03 SIZE:ffffe000\n");
  EXPECT_TRUE(work_.entries().empty());
}

TEST_F(ExtractTest, FileStartingBeyondTheTrackTableIsListedButNotCreated) {
  Volume v;
  // The track table has entries 0 to 163, so logical 164 * 9 falls on the first track without one.
  // The listing works the position out from the number alone and shows it in hex as a4.
  v.setFile(0, "FAR", "", 164 * 9, 164 * 9);
  const RunResult r = run({v.toDisk("D")});
  EXPECT_EQ(r.out, "size 2560\nFAR           TRACK:a4 SECTOR:01 SIZE:0200\n");
  EXPECT_TRUE(work_.entries().empty());
}

TEST_F(ExtractTest, FileLargerThanTheBufferIsCutAtTheBuffer) {
  Volume v;
  v.fillWithPattern(5);
  // The listing shows the uncut 2001 * 512 = 0xfa200 bytes, while the file ends after 1440 * 512 =
  // 737280, exactly the volume.
  v.setFile(0, "ALL", "", 0, 2000);  // 2001 sectors listed, 1440 exist
  const RunResult r = run({v.toDisk("D")});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "size 2560\nALL           TRACK:00 SECTOR:01 SIZE:fa200\n");
  EXPECT_EQ(work_.files().at("ALL"), v.raw());
}

// Covers a repeated name within one disk, then across two disks. The first SAME is 1024 bytes and
// its successor 512, so the comparison also fails if the old tail survives.
TEST_F(ExtractTest, LaterFileOfTheSameNameWins) {
  Volume first, second;
  first.addFile(0, "SAME", "", 13, Bytes(1024, 1));
  first.addFile(1, "SAME", "", 15, Bytes(512, 2));
  second.addFile(0, "OTHER", "", 13, Bytes(512, 3));
  second.addFile(1, "SAME", "", 14, Bytes(512, 4));
  RunResult r = run({first.toDisk("A")});
  EXPECT_EQ(work_.files().at("SAME"), Bytes(512, 2));
  r = run({first.toDisk("A"), second.toDisk("B")});
  EXPECT_EQ(work_.files().at("SAME"), Bytes(512, 4));
  EXPECT_EQ(r.status, 0);
}

TEST_F(ExtractTest, NamesThatAreNotPlainFileNamesAreListedButNotWritten) {
  struct Case {
    const char* what;
    Bytes slot;
    const char* shown;
  };
  // The host name is the name, the separator byte and the extension joined, so a harmless-looking
  // part can complete a special name: "." with the separator '.' and no extension becomes "..".
  // Such entries are skipped silently, with status 0 and no message, unlike the host failures in
  // UnwritableTest.
  const Case cases[] = {
      {"empty", d88test::slotBytes("", ' ', "", 13, 13), "            "},
      {"dot", d88test::slotBytes("", '.', "", 13, 13), ".           "},
      {"dot dot", d88test::slotBytes(".", '.', "", 13, 13), "..          "},
      {"slash in the extension", d88test::slotBytes("..", '.', "/X", 13, 13), ".../X       "},
      {"slash in the name", d88test::slotBytes("A/B", ' ', "", 13, 13), "A/B         "},
      {"backslash", d88test::slotBytes("A\\B", ' ', "", 13, 13), "A\\B         "},
      {"colon", d88test::slotBytes("C:X", ' ', "", 13, 13), "C:X         "},
  };
  for (const Case& c : cases) {
    Volume v;
    v.setSlot(0, c.slot);
    v.addFile(1, "KEPT", "", 14, Bytes(512, 1));
    TempDir work;
    const RunResult r = d88test::runTool({writeImage({v.toDisk("D")})}, work.path());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.out, std::string("size 2560\n") + c.shown +
                         "  TRACK:01 SECTOR:05 SIZE:0200\n"
                         "KEPT          TRACK:01 SECTOR:06 SIZE:0200\n")
        << c.what;
    EXPECT_EQ(work.entries(), std::vector<std::string>{"KEPT"}) << c.what;
  }
}

// Names read as Shift_JIS: 0x5C and 0x7C as the second byte of a character
// are part of it; standing alone, '\\' is refused as before.
TEST_F(ExtractTest, ShiftJisNamesAreWrittenAndALoneBackslashIsStillRefused) {
  struct Case {
    const char* what;
    std::string name, ext;  // Shift_JIS bytes
    const char* hostName;   // as the host stores it: the bytes, or UTF-8 on Windows
    const char* windowsName;
  };
  // Each name holds a character whose second byte is 0x5C or 0x7C, such as 0x83 0x5C for ソ. A
  // check that went byte by byte would take the 0x5C for a path separator.
  const Case written[] = {
      {"ソフト.TXT", "\x83\x5C\x83\x74\x83\x67", "TXT", "\x83\x5C\x83\x74\x83\x67.TXT",
       "ソフト.TXT"},
      {"表.DAT", "\x95\x5C", "DAT", "\x95\x5C.DAT", "表.DAT"},
      {"能力", "\x94\x5C\x97\xCD", "", "\x94\x5C\x97\xCD", "能力"},
      {"ポ.TXT", "\x83\x7C", "TXT", "\x83\x7C.TXT", "ポ.TXT"},
  };
  // The backslash here is never a second byte: 0x83 0x41 is already complete, and the half-width
  // kana 0xB1 is a single byte. '/' (0x2F) and ':' (0x3A) lie below 0x40, the lowest second byte
  // in Shift_JIS, so a lead byte before them does not absorb them.
  const Case refused[] = {
      {"a backslash after a whole character", "\x83\x41\\B", "", "", ""},
      {"a backslash after a half-width kana", "\xB1\\", "", "", ""},
      {"a slash after a lead byte", "\x83/X", "", "", ""},
      {"a colon after a lead byte", "\x83:X", "", "", ""},
  };
  for (const Case& c : written) {
    Volume v;
    v.addFile(0, c.name, c.ext, 13, Bytes(512, 0x55));
    TempDir work;
    const RunResult r = d88test::runTool({writeImage({v.toDisk("D")})}, work.path());
    EXPECT_EQ(r.status, 0) << c.what;
    const std::string host = d88test::windowsHost() ? c.windowsName : c.hostName;
    EXPECT_EQ(work.entries(), std::vector<std::string>{host}) << c.what;
  }
  for (const Case& c : refused) {
    Volume v;
    v.addFile(0, c.name, c.ext, 13, Bytes(512, 0x55));
    v.addFile(1, "KEPT", "", 14, Bytes(512, 1));
    TempDir work;
    const RunResult r = d88test::runTool({writeImage({v.toDisk("D")})}, work.path());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(work.entries(), std::vector<std::string>{"KEPT"}) << c.what;
  }
}

// --- host files that cannot be written ---

class UnwritableTest : public ExtractTest {
 protected:
  // A volume with BLOCKED then NEXT; BLOCKED is the name put in the way.
  std::vector<Disk> twoFiles(const std::string& blocked) {
    Volume v;
    // Splits at the first dot, so "IMAGE.D88" becomes IMAGE and D88. Without a dot, substr(0,
    // npos) takes the whole name and the extension is empty.
    const auto dot = blocked.find('.');
    v.addFile(0, blocked.substr(0, dot), dot == std::string::npos ? "" : blocked.substr(dot + 1),
              13, Bytes(512, 0x42));
    v.addFile(1, "NEXT", "", 14, Bytes(512, 0x4E));
    return {v.toDisk("D")};
  }
  // One refused file makes the status 1 but must not stop the run: NEXT, which follows it in the
  // directory, is still listed and written. Comparing the whole of r.err also proves that nothing
  // else was reported.
  void expectRefused(const RunResult& r, const std::string& blocked) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kCannotWrite + blocked + "\n");
    EXPECT_NE(r.out.find("NEXT "), std::string::npos);
    EXPECT_EQ(d88test::readFile(work_.file("NEXT")), Bytes(512, 0x4E));
  }
};

TEST_F(UnwritableTest, DirectoryOfTheSameName) {
  ASSERT_EQ(::mkdir(work_.file("BLOCKED").c_str(), 0755), 0);
  expectRefused(run(twoFiles("BLOCKED")), "BLOCKED");
}

// Tries a link to an existing file, whose content must survive, and a dangling one, which would
// create its target outside the working directory if followed. The BLOCKED link is still there in
// the second run, but that image does not list it, so only NEW is reported.
TEST_F(UnwritableTest, SymbolicLinkIsNotFollowed) {
  TempDir outside;
  const std::string target = outside.file("target");
  ASSERT_TRUE(d88test::writeFile(target, Bytes{'k', 'e', 'e', 'p'}));
  ASSERT_EQ(::symlink(target.c_str(), work_.file("BLOCKED").c_str()), 0);
  const std::string dangling = outside.file("never");
  ASSERT_EQ(::symlink(dangling.c_str(), work_.file("NEW").c_str()), 0);
  RunResult r = run(twoFiles("BLOCKED"));
  expectRefused(r, "BLOCKED");
  EXPECT_EQ(d88test::readFile(target), (Bytes{'k', 'e', 'e', 'p'}));
  r = run(twoFiles("NEW"));
  expectRefused(r, "NEW");
  EXPECT_FALSE(std::filesystem::exists(dangling));
}

TEST_F(UnwritableTest, TheImageItselfIsNeverOverwritten) {
  // The image lies in the working directory under a name that it lists; it
  // is reached by a plain name, another spelling, and a hard link.
  const Bytes image = d88test::buildImage(twoFiles("IMAGE.D88"));
  const std::string path = work_.file("IMAGE.D88");
  struct Case {
    const char* what;
    std::string argument;
  };
  // The spelling "./sub/../IMAGE.D88" resolves on POSIX only if sub exists.
  ASSERT_EQ(::mkdir(work_.file("sub").c_str(), 0755), 0);
  const Case cases[] = {
      {"plain name", "IMAGE.D88"},
      {"another spelling", "./sub/../IMAGE.D88"},
      {"absolute path", path},
  };
  for (const Case& c : cases) {
    // Restores the image before each case, so that damage done in one does not carry over into the
    // next.
    ASSERT_TRUE(d88test::writeFile(path, image));
    const RunResult r = d88test::runTool({c.argument}, work_.path());
    expectRefused(r, "IMAGE.D88");
    EXPECT_EQ(d88test::readFile(path), image) << c.what;
  }
  const std::string link = images_.file("link.d88");
  // The link has another name in another directory, so comparing paths cannot reveal that it is
  // the file about to be written; only the file's identity can. Hard links cannot cross file
  // systems, so both temporary directories must be on the same one.
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  const RunResult r = d88test::runTool({link}, work_.path());
  expectRefused(r, "IMAGE.D88");
  EXPECT_EQ(d88test::readFile(path), image);
}

// expectRefused does not fit here, since it expects the name unchanged in the message, while the
// byte 0x07 must come out as '?'.
TEST_F(UnwritableTest, MessageShowsControlBytesAsQuestionMarks) {
  ASSERT_EQ(::mkdir(work_.file("B\x07").c_str(), 0755), 0);
  const RunResult r = run(twoFiles("B\x07"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kCannotWrite + "B?\n");
}

TEST_F(UnwritableTest, ExistingFileIsReplacedWhole) {
  // The old file is longer than the new one, 4096 bytes against 512, so writing over it without
  // truncating would leave 0x99 bytes behind.
  ASSERT_TRUE(d88test::writeFile(work_.file("OLD"), Bytes(4096, 0x99)));
  const RunResult r = run(twoFiles("OLD"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d88test::readFile(work_.file("OLD")), Bytes(512, 0x42));
}

}  // namespace

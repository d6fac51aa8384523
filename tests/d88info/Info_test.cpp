// d88info: the account of damaged images whose every number is known, as
// JSON (parsed) and as text, its exit status, and the check of a folder
// that d88extract wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "D88Writer.h"
#include "TestFiles.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::RunResult;
using d88test::TempDir;
using d88test::Volume;
using nlohmann::json;

// A volume with three files: A.TXT (sectors 13..15), B.BIN (16..35, which
// crosses from track 1 to tracks 2 and 3) and C (36).
Volume threeFiles() {
  // The three files lie end to end in sectors 13..36 with no free sector between, so a damaged
  // sector in that range belongs to exactly one file, unless a case adds a slot of its own.
  Volume v;
  v.addFile(0, "A", "TXT", 13, d88test::pattern(3 * 512, 1));
  v.addFile(1, "B", "BIN", 16, d88test::pattern(20 * 512, 2));
  v.addFile(2, "C", "", 36, d88test::pattern(512, 3));
  return v;
}

// The record of logical sector L in a disk built by Volume::toDisk.
d88test::Record& record(Disk& d, int logical) {
  // Sector 14 gives track 14 / 9 = 1 and index 14 % 9 = 5. The index is right only while the track
  // still has its records in order and none before it has been erased.
  return d.tracks[logical / 9].records[static_cast<size_t>(logical % 9)];
}
// Records behind the erased one move down by one, so a later lookup in the same track would find
// its neighbour. A case that needs both edits the data first or works on another track.
void eraseRecord(Disk& d, int logical) {
  auto& records = d.tracks[logical / 9].records;
  records.erase(records.begin() + logical % 9);
}

// The d88info under test: $D88INFO_COMMAND split at spaces when set (such
// as "wine /path/d88info.exe"), else the one this build made.
std::vector<std::string> infoCommand() {
  return d88test::commandFromEnvironment("D88INFO_COMMAND", D88INFO_PATH);
}

// A Windows build's lines end in CR LF; the comparisons take LF lines.
std::string withoutCr(std::string text) {
  // Every CR goes, not just those before an LF; text without any comes back unchanged.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// Fixture for running d88info: info() writes an image and hands it to infoOn(), which builds the
// command line and collects the output, and account() does the same for JSON and parses the
// result.
class InfoTest : public ::testing::Test {
 protected:
  // Each call overwrites image.d88 in dir_, so a test that needs the earlier image again has to
  // write it again.
  RunResult info(const Bytes& image, bool asJson) {
    const std::string path = dir_.file("image.d88");
    EXPECT_TRUE(d88test::writeFile(path, image));
    return infoOn(path, asJson ? std::vector<std::string>{"--json"} : std::vector<std::string>{},
                  dir_.path());
  }
  // d88info with `args` and then the image at `path`, run in `cwd`.
  RunResult infoOn(const std::string& path, const std::vector<std::string>& args,
                   const std::string& cwd) {
    // The command may be several words, so the options are appended after all of them and the
    // image path comes last.
    std::vector<std::string> words = infoCommand();
    words.insert(words.end(), args.begin(), args.end());
    words.push_back(path);
    RunResult r = d88test::runCommand(words, cwd);
    r.out = withoutCr(r.out);
    r.err = withoutCr(r.err);
    return r;
  }
  // The JSON account; *status gets the exit status.
  json account(const Bytes& image, int* status = nullptr) {
    // Meant for runs that print no message: anything on standard error fails the test. The status
    // is stored before parsing, so the caller has it even if the output is not JSON and parse
    // throws.
    const RunResult r = info(image, true);
    if (status != nullptr) *status = r.status;
    EXPECT_EQ(r.err, "");
    return json::parse(r.out);
  }
  TempDir dir_;
};

TEST_F(InfoTest, EachDamageIsCountedWhereItIs) {
  struct Case {
    const char* what;
    std::function<void(Disk&)> damage;
    int status;
    // Checks of the disk's account.
    std::function<void(const json& disk)> check;
  };
  const Case cases[] = {
      {"undamaged", [](Disk&) {}, 0,
       [](const json& d) {
         EXPECT_EQ(d["tracks"], 160);
         EXPECT_EQ(d["records"], 1440);
         EXPECT_EQ(d["directoryBytes"], 2560);
         ASSERT_EQ(d["files"].size(), 3u);
         for (const json& f : d["files"]) {
           EXPECT_EQ(f["outcome"], "complete");
           EXPECT_EQ(f["missingSectors"], 0);
           EXPECT_TRUE(f["written"].get<bool>());
         }
         EXPECT_EQ(d["files"][1]["sectors"], 20);
         EXPECT_EQ(d["files"][1]["size"], 20 * 512);
         EXPECT_EQ(d["files"][1]["track"], 1);
         EXPECT_EQ(d["files"][1]["sector"], 8);
         // Logical 8 is side 0 sector 9 of cylinder 0; logical 13, A's
         // first, is side 1 sector 5.
         EXPECT_EQ(d["map"][8].get<std::string>()[0], '=');
         EXPECT_EQ(d["map"][9 + 4].get<std::string>()[0], 'A');
         EXPECT_EQ(d["map"][0].get<std::string>()[79], '.');
       }},
      {"a missing middle sector", [](Disk& d) { eraseRecord(d, 14); }, 2,
       [](const json& d) {
         const json& a = d["files"][0];
         EXPECT_EQ(a["outcome"], "gaps");
         EXPECT_EQ(a["missingSectors"], 1);
         EXPECT_EQ(a["missingBytes"], json::parse("[[512, 1024]]"));
         EXPECT_TRUE(a["written"].get<bool>());
         EXPECT_EQ(d["records"], 1439);
         EXPECT_EQ(d["map"][9 + 5].get<std::string>()[0], '_');
       }},
      {"a short sector", [](Disk& d) { record(d, 20).data.resize(100); }, 2,
       [](const json& d) {
         const json& b = d["files"][1];
         EXPECT_EQ(b["outcome"], "gaps");
         EXPECT_EQ(b["missingBytes"], json::parse("[[2148, 2560]]"));
       }},
      {"a whole track missing", [](Disk& d) { d.tracks.erase(3); }, 2,
       [](const json& d) {
         EXPECT_EQ(d["tracks"], 159);
         const json& b = d["files"][1];
         EXPECT_EQ(b["missingSectors"], 9);
         // Track 3 holds B's sectors 11..19 (logical 27..35).
         EXPECT_EQ(b["missingBytes"], json::parse("[[5632, 10240]]"));
         EXPECT_EQ(d["files"][2]["outcome"], "complete");  // logical 36 is on track 4
       }},
      {"the first sector missing", [](Disk& d) { eraseRecord(d, 13); }, 2,
       [](const json& d) {
         EXPECT_EQ(d["files"][0]["outcome"], "unreadable");
         EXPECT_FALSE(d["files"][0]["written"].get<bool>());
       }},
      {"error statuses and deleted marks",
       [](Disk& d) {
         record(d, 0).status = 0xA0;
         record(d, 1).status = 0xB0;
         record(d, 17).status = 0xB0;  // A's third sector
         record(d, 2).status = 0xE0;
         record(d, 3).status = 0xF0;
         record(d, 4).status = 0x10;
         record(d, 5).deleted = 0x10;
         record(d, 36).deleted = 0x10;  // C's sector
       },
       2,  // B's second sector may hold wrong bytes
       [](const json& d) {
         const json& e = d["errorRecords"];
         EXPECT_EQ(e["idCrc"], 1);
         EXPECT_EQ(e["dataCrc"], 2);
         EXPECT_EQ(e["noAddressMark"], 1);
         EXPECT_EQ(e["noDataMark"], 1);
         EXPECT_EQ(e["other"], 1);
         EXPECT_EQ(d["deletedRecords"], 2);
         EXPECT_EQ(d["files"][1]["errorSectors"], 1);
         EXPECT_EQ(d["files"][2]["deletedSectors"], 1);
         EXPECT_EQ(d["files"][1]["outcome"], "suspect");
         EXPECT_TRUE(d["files"][1]["damaged"].get<bool>());
         EXPECT_TRUE(d["files"][1]["written"].get<bool>());
         EXPECT_EQ(d["files"][1]["suspectBytes"], json::parse("[[512, 1024]]"));
         // A deleted-data mark is reported, not damage.
         EXPECT_EQ(d["files"][2]["outcome"], "complete");
         EXPECT_FALSE(d["files"][2]["damaged"].get<bool>());
         EXPECT_EQ(d["map"][9 + 8].get<std::string>()[0], '!');
       }},
      {"a duplicated ID", [](Disk& d) { d.tracks[5].records.push_back(record(d, 45)); }, 0,
       [](const json& d) {
         EXPECT_EQ(d["duplicateIds"], 1);
         EXPECT_EQ(d["records"], 1441);
       }},
      {"a directory read in part", [](Disk& d) { eraseRecord(d, 9); }, 2,
       [](const json& d) {
         EXPECT_EQ(d["directoryBytes"], 512);
         EXPECT_EQ(d["laterDirectorySectors"], 3);
         // The directory's first sector holds every slot: all are listed.
         EXPECT_EQ(d["files"].size(), 3u);
       }},
      {"the directory's first sector missing, a file in slot 40",
       [](Disk& d) {
         Bytes& second = record(d, 9).data;  // slots 32..63
         const Bytes slot = d88test::slotBytes("LATE", ' ', "", 36, 36);
         std::copy(slot.begin(), slot.end(), second.begin() + 8 * 16);
         eraseRecord(d, 8);
       },
       2,
       [](const json& d) {
         EXPECT_EQ(d["directoryBytes"], 0);
         EXPECT_EQ(d["laterDirectorySectors"], 4);
         ASSERT_EQ(d["files"].size(), 1u);
         EXPECT_EQ(d["files"][0]["slot"], 40);
         EXPECT_EQ(d["files"][0]["outcome"], "complete");
       }},
      {"two files claiming one sector",
       [](Disk& d) {
         // Slot 3 names sector 36 again, as D.
         Bytes& dir = record(d, 8).data;
         const Bytes slot = d88test::slotBytes("D", ' ', "", 36, 36);
         std::copy(slot.begin(), slot.end(), dir.begin() + 3 * 16);
       },
       0,
       [](const json& d) {
         ASSERT_EQ(d["files"].size(), 4u);
         EXPECT_EQ(d["map"][0].get<std::string>()[2],
                   '*');  // logical 36: cylinder 2, side 0, sector 1
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk d = threeFiles().toDisk("ONE");
    c.damage(d);
    int status = -1;
    const json doc = account(d88test::buildImage({d}), &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(doc["status"], c.status);
    EXPECT_EQ(doc["version"], 3);
    ASSERT_EQ(doc["disks"].size(), 1u);
    try {
      c.check(doc["disks"][0]);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(InfoTest, NamesAreDecodedAndRefusedOnesSaySo) {
  Volume v;
  v.addFile(0, "\x83\x5C\x83\x74\x83\x67", "TXT", 13, Bytes(512, 1));  // ソフト.TXT
  v.addFile(1, "A/B", "", 14, Bytes(512, 2));
  v.setFile(2, "EMPTY", "", 20, 19);
  const json doc = account(d88test::buildImage({v.toDisk("\x83\x66\x83\x42\x83\x58\x83\x4E")}));
  const json& d = doc["disks"][0];
  EXPECT_EQ(d["name"], "ディスク");
  EXPECT_EQ(d["nameBytes"],
            "83668342835883"
            "4e");
  EXPECT_EQ(d["files"][0]["name"], "ソフト.TXT");
  EXPECT_EQ(d["files"][0]["nameBytes"], "835c837483672e545854");
  EXPECT_EQ(d["files"][0]["outcome"], "complete");
  EXPECT_EQ(d["files"][1]["outcome"], "nameRefused");
  EXPECT_FALSE(d["files"][1]["written"].get<bool>());
  EXPECT_EQ(d["files"][2]["outcome"], "empty");
  EXPECT_EQ(d["files"][2]["size"], 0);
  EXPECT_EQ(doc["status"], 0);
}

TEST_F(InfoTest, TheImagesEndsAreAccountedFor) {
  // One disk built alone gives the size from which the places below are reckoned.
  const Bytes disk = d88test::buildDisk(threeFiles().toDisk("D"));
  const int64_t diskSize = static_cast<int64_t>(disk.size());
  {
    SCOPED_TRACE("cut short inside the second disk");
    Bytes image = d88test::buildImage({threeFiles().toDisk("D"), threeFiles().toDisk("E")});
    image.resize(disk.size() + 100000);
    int status = -1;
    const json doc = account(image, &status);
    EXPECT_EQ(status, 2);
    // Disks are numbered from 0, and the place is counted from the start of the disk that is cut,
    // not from the start of the image.
    EXPECT_EQ(doc["image"]["cutShort"], json::parse("{\"disk\": 1, \"at\": 100000}"));
    EXPECT_EQ(doc["image"]["size"], diskSize + 100000);
  }
  {
    SCOPED_TRACE("bytes after the last disk");
    Bytes image = disk;
    image.resize(disk.size() + 100, 0);
    const json doc = account(image);
    EXPECT_EQ(doc["image"]["bytesAfterLastDisk"], 100);
    EXPECT_EQ(doc["image"]["cutShort"], nullptr);
    EXPECT_EQ(doc["status"], 0);
  }
  {
    SCOPED_TRACE("a 65th disk");
    const std::vector<Disk> disks(65, threeFiles().toDisk("D"));
    const json doc = account(d88test::buildImage(disks));
    // At most 64 disks are read. All 65 have the same size, so the bytes never read amount to
    // exactly one disk.
    EXPECT_EQ(doc["image"]["disks"], 64);
    EXPECT_EQ(doc["image"]["bytesNeverRead"], diskSize);
  }
}

// All disks are extracted into one folder in order, so disk 1's A.TXT overwrites disk 0's.
TEST_F(InfoTest, ALaterFileOfTheSameNameReplacesTheEarlier) {
  Volume second;
  second.addFile(0, "X", "", 13, Bytes(512, 1));
  second.addFile(1, "A", "TXT", 14, Bytes(512, 2));
  const json doc = account(d88test::buildImage({threeFiles().toDisk("ONE"), second.toDisk("TWO")}));
  // The pair is the disk and the file within it: disk 1, second file.
  EXPECT_EQ(doc["disks"][0]["files"][0]["replacedBy"], json::parse("[1, 1]"));
  EXPECT_EQ(doc["disks"][0]["files"][1]["replacedBy"], nullptr);
  EXPECT_EQ(doc["disks"][1]["files"][1]["replacedBy"], nullptr);
}

TEST_F(InfoTest, TextTellsAPersonTheSame) {
  Volume v = threeFiles();
  v.addFile(3, "\x95\x5C", "DAT", 40, Bytes(512, 4));  // 表.DAT
  Disk d = v.toDisk("ONE");
  eraseRecord(d, 14);
  d.mediaType = 0x20;
  d.writeProtect = 0x10;
  const RunResult r = info(d88test::buildImage({d}), false);
  EXPECT_EQ(r.status, 2);
  // The media byte 0x20 is told as 2HD and the protect byte 0x10 as write-protected.
  EXPECT_NE(r.out.find("disk 0: \"ONE\", media 2HD, write-protected\n"), std::string::npos);
  EXPECT_NE(r.out.find("directory: 2560 of 2560 bytes read; 4 files\n"), std::string::npos);
  EXPECT_NE(r.out.find("written with gaps: 1 of 3 sectors are zeros"), std::string::npos);
  // The text names the last byte of a range, 1023, where the JSON gives the byte after it, 1024.
  EXPECT_NE(r.out.find("zeros at bytes 512..1023"), std::string::npos);
  // A wide name takes two columns a character, and three bytes: the size
  // columns after the names end in the same column.
  const size_t a = r.out.find("A.TXT"), t = r.out.find("表.DAT");
  // Checked before the arithmetic below, which would be meaningless on npos.
  ASSERT_NE(t, std::string::npos);
  const size_t lineA = r.out.rfind('\n', a) + 1, lineT = r.out.rfind('\n', t) + 1;
  // Each sum gives the position just past the size's last digit: a space and four digits make 5, a
  // space and three digits make 4.
  const size_t endA = r.out.find(" 1536 ", a) + 5, endT = r.out.find(" 512 ", t) + 4;
  // Offsets count bytes, not columns. The wide character has three bytes in two columns, so its
  // line is one byte longer at the same column, and that byte is taken off.
  EXPECT_EQ(endA - lineA, endT - lineT - 1);
}

// Each file's line gives its fields in fixed columns: the slot and the
// size right-aligned, the track and sector as two hex digits, the size in
// hex too (a negative one as its 32 bits); and each map row starts with its
// side and sector number.
TEST_F(InfoTest, EachFieldOfTheTextStandsInItsColumn) {
  Volume v;
  v.addFile(0, "A", "TXT", 13, d88test::pattern(3 * 512, 1));
  v.setFile(1, "WIDE", "BIN", 16, 1439);  // six hex digits
  v.setFile(12, "BACK", "", 1000, 990);   // a size below zero
  v.setFile(13, "EMPTY", "", 1001, 1000);
  const RunResult r = info(d88test::buildImage({v.toDisk("ONE")}), false);
  const std::string wide(79, 'B');
  const char* const lines[] = {
      "  slot  map  name          track sector      size   (hex)  sectors missing  result\n",
      "     0   A   A.TXT            01     05      1536 (   600)        3       0  "
      "written, complete\n",
      "     1   B   WIDE.BIN         01     08    729088 ( b2000)     1424       0  "
      "written, complete\n",
      "    12   C   BACK             6f     02     -4608 (ffffee00)        0       0  "
      "not written: size zero or below\n",
      "    13   D   EMPTY            6f     03         0 (     0)        0       0  "
      "not written: size zero or below\n",
  };
  for (const char* line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line;
  EXPECT_NE(r.out.find("\n    0/1  ." + wide + "\n    0/2  ." + wide + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n    0/9  =" + wide + "\n    1/1  =" + wide + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n    1/9  " + wide + "B\n"), std::string::npos);
}

TEST_F(InfoTest, AWrongCommandLineOrAnImageThatCannotBeOpenedGivesOne) {
  // No image, an option without an image, two images, an unknown option, and more words than
  // --check with a folder and an image can use.
  const std::vector<std::vector<std::string>> lines = {
      {}, {"--json"}, {"a", "b"}, {"--verbose", "a"}, {"--check", "a", "b", "c"}};
  for (const auto& args : lines) {
    std::vector<std::string> words = infoCommand();
    words.insert(words.end(), args.begin(), args.end());
    const RunResult r = d88test::runCommand(words, dir_.path());
    EXPECT_EQ(r.status, 1) << args.size();
    // The usage text goes to standard error, so a program reading the account gets nothing and not
    // half of something.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: d88info"), std::string::npos) << r.err;
  }
  // The system's reason, or what is wrong with what the path names.
  const std::pair<std::string, std::string> unopenable[] = {
      {dir_.file("missing.d88"), "No such file or directory"},
      // Windows refuses to open a directory as a file.
      {dir_.path(),
       d88test::windowsHost() ? "Permission denied" : "not a regular file or block device"},
  };
  for (const auto& [path, reason] : unopenable) {
    const RunResult r = infoOn(path, {}, dir_.path());
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "d88info: cannot open " + path + ": " + reason + "\n");
  }
}

// A file of another kind is refused, unless --force, which accounts it as
// the disks of nonsense the reader takes it for. A damaged image is not.
TEST_F(InfoTest, AFileThatIsNotAD88ImageIsRefusedUnlessForced) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const std::pair<std::string, Bytes> others[] = {{"picture.d88", png},
                                                  {"program.d88", d88test::readFile("/usr/bin/ls")},
                                                  {"nothing.d88", Bytes{}}};
  for (const auto& [name, bytes] : others) {
    SCOPED_TRACE(name);
    const std::string path = dir_.file(name);
    ASSERT_TRUE(d88test::writeFile(path, bytes));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--json"}, {"--check", dir_.path()}}) {
      const RunResult r = infoOn(path, args, dir_.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "d88info: " + path + ": not a D88 image\n");
    }
    const RunResult forced = infoOn(path, {"--force", "--json"}, dir_.path());
    EXPECT_NE(forced.status, 1) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_FALSE(json::parse(forced.out)["image"]["looksLikeD88"].get<bool>());
  }
  Disk damaged = threeFiles().toDisk("D");
  eraseRecord(damaged, 9);  // a directory sector
  record(damaged, 13).data.resize(100);
  Bytes cut = d88test::buildImage({damaged});
  cut.resize(cut.size() - 1000);
  int status = 0;
  const json doc = account(cut, &status);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(doc["image"]["looksLikeD88"].get<bool>());
  EXPECT_EQ(doc["image"]["writer"], "d88extract");
  EXPECT_TRUE(doc["disks"][0]["directoryInPart"].get<bool>());
}

TEST_F(InfoTest, StandardOutputThatCannotBeWrittenGivesOne) {
  // On Linux each write to /dev/full fails as if the disk were full.
  if (!std::filesystem::exists("/dev/full") || d88test::windowsHost()) {
    GTEST_SKIP() << "no /dev/full";
  }
  const std::string path = dir_.file("image.d88");
  ASSERT_TRUE(d88test::writeFile(path, d88test::buildImage({threeFiles().toDisk("ONE")})));
  for (const char* format : {"", "--json "}) {
    // A shell is needed for the redirection, and exec puts d88info in its place so that the status
    // is d88info's own. The option carries its own trailing space because the line is glued
    // together, and the quotes keep paths with spaces whole.
    const RunResult r = d88test::runCommand(
        {"/bin/sh", "-c",
         "exec '" + infoCommand().front() + "' " + format + "'" + path + "' >/dev/full"},
        dir_.path());
    EXPECT_EQ(r.status, 1) << format;
    EXPECT_NE(r.err.find("d88info: cannot write the account"), std::string::npos) << r.err;
  }
}

TEST_F(InfoTest, AReadErrorPartWayIsReportedWithItsPlace) {
  if (std::getenv("D88INFO_COMMAND") != nullptr) GTEST_SKIP() << "interposed reads are POSIX";
  const Bytes image = d88test::buildImage({threeFiles().toDisk("D"), threeFiles().toDisk("E")});
  const std::string path = dir_.file("image.d88");
  ASSERT_TRUE(d88test::writeFile(path, image));
  // Both disks have the same size, so half the image is where the second starts.
  const int64_t secondDisk = static_cast<int64_t>(image.size()) / 2;
  struct Case {
    const char* what;
    int64_t failAt;
    // Null when the failure comes before any disk has been found.
    json disk;  // the disk the failure is in
    size_t disks;
  };
  const Case cases[] = {
      {"inside the second disk's tracks", secondDisk + 20000, 1, 2},
      {"in the first disk's header, while the disks are found", 100, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string env = d88test::failingReadsPrefix(path, c.failAt);
    const RunResult r = d88test::runCommand(
        {"/bin/sh", "-c", env + "exec '" + std::string(D88INFO_PATH) + "' --json '" + path + "'"},
        dir_.path());
    // A read error gives 1, yet the account is still printed in full JSON with what was learned up
    // to then.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88info: cannot read " + path + " at byte " + std::to_string(c.failAt) +
                         ": Input/output error\n");
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["status"], 1);
    // Counted from the start of the image, unlike the place in cutShort, which is counted within
    // its disk.
    EXPECT_EQ(doc["image"]["readError"]["at"], c.failAt);
    EXPECT_EQ(doc["image"]["readError"]["disk"], c.disk);
    EXPECT_EQ(doc["image"]["readError"]["reason"], "Input/output error");
    // Where the disks end is not known: nothing is said to lie after them.
    EXPECT_EQ(doc["image"]["bytesAfterLastDisk"], nullptr);
    EXPECT_EQ(doc["disks"].size(), c.disks);
  }
}

// --check: the folder d88extract wrote, compared with the account, after
// each thing that can leave it other than the account says.
class CheckTest : public InfoTest {
 protected:
  // A.TXT (1,536 bytes), B.BIN (10,240) and C (512), written by d88extract
  // in work_, after which `damage` runs in work_; returns the account with
  // --check of work_.
  json checked(const std::string& damage, int* status, const std::string& extract = "") {
    // An empty `extract` runs the plain tool, which must succeed. Otherwise it is the start of a
    // shell line to which the image path is added, and its status is not looked at because such
    // runs are meant to fail. `status` must not be null.
    const std::string path = dir_.file("image.d88");
    EXPECT_TRUE(d88test::writeFile(path, d88test::buildImage({threeFiles().toDisk("ONE")})));
    if (extract.empty()) {
      EXPECT_EQ(d88test::runTool({path}, work_.path()).status, 0);
    } else {
      d88test::runCommand({"/bin/sh", "-c", extract + " '" + path + "' >/dev/null 2>&1"},
                          work_.path());
    }
    if (!damage.empty()) {
      // The status is checked so that a mistyped or failing command cannot leave the folder intact
      // unnoticed.
      EXPECT_EQ(d88test::runCommand({"/bin/sh", "-c", damage}, work_.path()).status, 0);
    }
    // Run from another directory than work_, so the folder can only come from the argument.
    const RunResult r = infoOn(path, {"--json", "--check", work_.path()}, dir_.path());
    *status = r.status;
    return json::parse(r.out);
  }
  // Kept apart from dir_, so the image never lies in the folder being checked.
  TempDir work_;
};

// Under Wine, d88extract.exe writes the folder and d88info.exe checks it;
// the folder is changed from this side.
TEST_F(CheckTest, EachFileIsComparedWithTheImage) {
  // Each word is quoted for the shell. The write-failure case puts this after its ulimit and trap:
  // with the signal ignored, which exec passes on, a write past the limit returns an error and
  // does not kill the program.
  std::string tool;
  for (const std::string& word : d88test::toolCommand()) tool += "'" + word + "' ";
  struct Case {
    const char* what;
    std::string extract;  // "" : d88extract as it is
    std::string damage;   // shell commands run in the folder afterwards
    int status;
    std::vector<std::string> results;  // A.TXT, B.BIN, C
    json b;                            // B.BIN's check, when given
    bool posixOnly = false;            // Wine shows a link to a file as the file
  };
  // With bs=1, dd writes at byte 4321 exactly, and conv=notrunc keeps the length at 10240, so that
  // offset is the first difference. A byte appended to the file makes 10240, the first offset past
  // the expected end, the difference.
  const Case cases[] = {
      {"as written", "", "", 0, {"verified", "verified", "verified"}, nullptr},
      {"a file removed", "", "rm C", 2, {"verified", "verified", "missing"}, nullptr},
      {"a file cut",
       "",
       "truncate -s 1000 B.BIN",
       2,
       {"verified", "short", "verified"},
       json::parse(R"({"result": "short", "present": 1000})")},
      {"a byte changed",
       "",
       "printf X | dd of=B.BIN bs=1 seek=4321 conv=notrunc 2>/dev/null",
       2,
       {"verified", "differs", "verified"},
       json::parse(R"({"result": "differs", "present": 10240, "differsAt": 4321})")},
      {"a file grown",
       "",
       "printf X >> B.BIN",
       2,
       {"verified", "differs", "verified"},
       json::parse(R"({"result": "differs", "present": 10241, "differsAt": 10240})")},
      {"a directory in a file's place",
       "",
       "rm C && mkdir C",
       2,
       {"verified", "verified", "notRegularFile"},
       nullptr},
      {"a link in a file's place",
       "",
       "mv A.TXT A2 && ln -s A2 A.TXT",
       2,
       {"notRegularFile", "verified", "verified"},
       nullptr,
       true},
      // The file-size limit stops every write at 4,096 bytes: B.BIN is cut.
      {"a write failure",
       "ulimit -f 8; trap '' XFSZ; exec " + tool,
       "",
       2,
       {"verified", "short", "verified"},
       json::parse(R"({"result": "short", "present": 4096})")},
      // What Ctrl-C leaves: the file being written short, the later ones
      // never made.
      {"a stopped run",
       "",
       "truncate -s 2048 B.BIN && rm C",
       2,
       {"verified", "short", "missing"},
       json::parse(R"({"result": "short", "present": 2048})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.posixOnly && d88test::windowsHost()) continue;
    // The folder is made anew each time: a directory left in C's place, or the renamed A2, would
    // otherwise spoil the next case.
    std::filesystem::remove_all(work_.path());
    std::filesystem::create_directory(work_.path());
    int status = -1;
    const json doc = checked(c.damage, &status, c.extract);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(doc["status"], c.status);
    EXPECT_TRUE(doc["image"]["checked"].get<bool>());
    const json& files = doc["disks"][0]["files"];
    ASSERT_EQ(files.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(files[i]["check"]["result"], c.results[i]) << i;
    // The whole object is compared, so a field too many fails as well as a wrong value.
    if (!c.b.is_null()) {
      EXPECT_EQ(files[1]["check"], c.b);
    }
  }
}

// Disk 1's A.TXT has 512 bytes and disk 0's 1536, so comparing the folder with the replaced file
// would report damage where there is none.
TEST_F(CheckTest, OnlyTheFileThatReplacesIsCheckedAndTextSaysTheSame) {
  if (d88test::windowsHost()) GTEST_SKIP() << "POSIX paths in the text";
  Volume second;
  second.addFile(0, "A", "TXT", 13, Bytes(512, 7));
  const std::string path = dir_.file("image.d88");
  ASSERT_TRUE(d88test::writeFile(
      path, d88test::buildImage({threeFiles().toDisk("ONE"), second.toDisk("TWO")})));
  ASSERT_EQ(d88test::runTool({path}, work_.path()).status, 0);
  // The folder joined to the option with an equals sign; the other tests give it as a separate
  // word or leave it out.
  const RunResult j = infoOn(path, {"--json", "--check=" + work_.path()}, dir_.path());
  EXPECT_EQ(j.status, 0);
  const json doc = json::parse(j.out);
  EXPECT_EQ(doc["disks"][0]["files"][0]["check"], nullptr);  // replaced
  EXPECT_EQ(doc["disks"][1]["files"][0]["check"]["result"], "verified");
  // The folder defaults to the current directory.
  const RunResult t = infoOn(path, {"--check"}, work_.path());
  EXPECT_EQ(t.status, 0);
  EXPECT_NE(t.out.find("in the folder: verified"), std::string::npos);
  // B.BIN and C of disk 0 and A.TXT of disk 1. The replaced A.TXT, the fourth file, is in none of
  // the counts.
  EXPECT_NE(t.out.find("check: 3 verified, 0 missing, 0 short, 0 differ, 0 not a regular file\n"),
            std::string::npos)
      << t.out;
  // Without --check, nothing is compared.
  EXPECT_EQ(json::parse(info(d88test::buildImage({second.toDisk("TWO")}), true)
                            .out)["disks"][0]["files"][0]["check"],
            nullptr);
}

TEST_F(InfoTest, SuspectSectorsAreToldInTheText) {
  Disk d = threeFiles().toDisk("ONE");
  record(d, 17).status = 0xB0;  // B.BIN's second sector: a data CRC error
  record(d, 18).status = 0xB0;
  const RunResult r = info(d88test::buildImage({d}), false);
  EXPECT_EQ(r.status, 2);
  // The two neighbouring sectors are B's second and third and are told as one range, from 512 to 3
  // * 512 - 1 = 1535.
  EXPECT_NE(r.out.find("written, 2 sectors may hold wrong bytes: bytes 512..1535"),
            std::string::npos)
      << r.out;
}

// The platform's own rules: run with a Windows build under Wine
// ($D88EXTRACT_HOST=windows, $D88EXTRACT_COMMAND and $D88INFO_COMMAND), the
// account says what the Windows program wrote, and the check finds it.
TEST_F(CheckTest, TheAccountFollowsThePlatformsNameRules) {
  const bool windows = d88test::windowsHost();
  Volume v;
  // The order matters: a name's index is its slot, its sector is 13 plus the index, and the
  // replacements expected below refer to it.
  const std::vector<std::string> names = {"README.TXT", "readme.txt", "CON", "NUL.TXT",
                                          "A*B",        "A?B",        "A|B", "A\"B",
                                          "A<B",        "AB.",        "AB",  "\x95\x5C.DAT"};
  for (size_t j = 0; j < names.size(); ++j) {
    const std::string& n = names[j];
    const size_t dot = n.find('.');
    const std::string base = n.substr(0, dot),
                      ext = dot == std::string::npos ? "" : n.substr(dot + 1);
    if (dot == std::string::npos) {
      v.addFile(static_cast<int>(j), base, "", static_cast<uint16_t>(13 + j),
                Bytes(512, static_cast<uint8_t>('a' + j)));
    } else {
      // A name with a dot gets its separator set outright, so that the bare trailing dot of AB. is
      // kept. This sets the slot alone, so the sector is filled separately.
      v.setSlot(static_cast<int>(j),
                d88test::slotBytes(base, '.', ext, static_cast<uint16_t>(13 + j),
                                   static_cast<uint16_t>(13 + j)));
      // One whole sector, up to the start of the next. Each file has its own letter, so one file's
      // content found under another's name would not be verified.
      std::fill(v.sector(static_cast<int>(13 + j)), v.sector(static_cast<int>(14 + j)),
                static_cast<uint8_t>('a' + j));
    }
  }
  const std::string path = dir_.file("names.d88");
  ASSERT_TRUE(d88test::writeFile(path, d88test::buildImage({v.toDisk("NAMES")})));
  // The status is left unchecked because it differs by platform: on Windows the refused names make
  // it 1.
  d88test::runTool({path}, work_.path());
  const RunResult r = infoOn(path, {"--json", "--check"}, work_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // Taken by value: the parsed document is a temporary, and a reference into it would dangle after
  // this line.
  const json files = json::parse(r.out)["disks"][0]["files"];
  ASSERT_EQ(files.size(), names.size());
  // Device names, with or without an extension, and characters Windows does not allow in file
  // names. Elsewhere they are ordinary names and must be written and verified.
  const std::set<std::string> refused = {"CON", "NUL.TXT", "A*B", "A?B", "A|B", "A\"B", "A<B"};
  // On Windows a name differing only in case, or in a trailing dot,
  // names the same file: the later replaces the earlier.
  const std::map<std::string, int> replacedBy = {{"README.TXT", 1}, {"AB.", 10}};
  for (size_t j = 0; j < names.size(); ++j) {
    SCOPED_TRACE(names[j]);
    const json& f = files[j];
    if (windows && refused.count(names[j]) != 0) {
      EXPECT_EQ(f["outcome"], "systemRefusesName");
      EXPECT_EQ(f["check"], nullptr);
      continue;
    }
    EXPECT_EQ(f["outcome"], "complete");
    const auto by = replacedBy.find(names[j]);
    if (windows && by != replacedBy.end()) {
      // Disk 0, then the index of the later file: README.TXT at 0 gives way to 1, and AB. at 9 to
      // 10.
      EXPECT_EQ(f["replacedBy"], json::array({0, by->second}));
      EXPECT_EQ(f["check"], nullptr);
    } else {
      // Where case and a trailing dot count, all twelve names are separate files and each must be
      // found with its own content.
      EXPECT_EQ(f["replacedBy"], nullptr);
      EXPECT_EQ(f["check"]["result"], "verified");
    }
  }
}

}  // namespace

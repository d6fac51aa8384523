// The directory listing: name forming, the line's fields, which slots are
// walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "D88Writer.h"
#include "TestFiles.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::RunResult;
using d88test::slotBytes;
using d88test::TempDir;
using d88test::Volume;

class ListingTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<Disk>& disks) {
    const std::string path = images_.file("image.d88");
    EXPECT_TRUE(d88test::writeFile(path, d88test::buildImage(disks)));
    return d88test::runTool({path}, work_.path());
  }
  RunResult run(const Volume& v) { return run({v.toDisk("LISTING")}); }

  TempDir images_, work_;
};

TEST_F(ListingTest, NamesAreFormedFromNameSeparatorAndExtension) {
  struct Case {
    const char* what;
    Bytes slot;
    std::string shown;  // as listed, padded to 12
    std::string file;   // as written
    // As written by a Windows build under Wine, where it differs: Windows
    // drops a trailing dot, stores Shift_JIS names as Unicode (UTF-8 on the
    // Linux side), and refuses control characters and device names ("" =
    // not written, with a message).
    std::optional<std::string> windowsFile = std::nullopt;
  };
  const auto slot = [](const std::string& name, char sep, const std::string& ext) {
    return slotBytes(name, sep, ext, 13, 13);
  };
  const Case cases[] = {
      {"no extension", slot("AB", ' ', ""), "AB          ", "AB"},
      {"extension", slot("AB", '.', "C"), "AB.C        ", "AB.C"},
      {"any separator byte", slot("AB", 'x', "EXT"), "AB.EXT      ", "AB.EXT"},
      {"inner space ends the name", slot("A B", '.', "TXT"), "A.TXT       ", "A.TXT"},
      {"inner space ends the extension", slot("AB", '.', "C D"), "AB.C        ", "AB.C"},
      {"separator with a blank extension", slot("AB", '.', ""), "AB.         ", "AB.", "AB"},
      {"full name fills the column", slot("ABCDEFGH", '.', "XYZ"), "ABCDEFGH.XYZ", "ABCDEFGH.XYZ"},
      {"lower case kept", slot("readme", '.', "doc"), "readme.doc  ", "readme.doc"},
      {"blank name with an extension", slot("", '.', "BAS"), ".BAS        ", ".BAS"},
      {"Shift_JIS bytes unchanged", slot("\x83\x65\x83\x58\x83\x67", '.', "DAT"),
       "\x83\x65\x83\x58\x83\x67.DAT  ", "\x83\x65\x83\x58\x83\x67.DAT",
       "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.DAT"},
      {"NUL inside ends the name", slot(std::string("AB\0CD", 5), '.', "TXT"), "AB          ",
       "AB"},
      {"a device name on Windows", slot("NUL", ' ', ""), "NUL         ", "NUL", ""},
      {"control bytes shown as '?'", slot("A\x1b[2J", '.', "\x7f"), "A?[2J.?     ", "A\x1b[2J.\x7f",
       ""},
  };
  for (const Case& c : cases) {
    Volume v;
    v.setSlot(0, c.slot);
    v.sector(13)[0] = 0x5A;
    TempDir work;
    const std::string path = images_.file("image.d88");
    ASSERT_TRUE(d88test::writeFile(path, d88test::buildImage({v.toDisk("N")})));
    const RunResult r = d88test::runTool({path}, work.path());
    const std::string file = d88test::windowsHost() ? c.windowsFile.value_or(c.file) : c.file;
    EXPECT_EQ(r.status, file.empty() ? 1 : 0) << c.what;
    EXPECT_EQ(r.out, "size 2560\n" + c.shown + "  TRACK:01 SECTOR:05 SIZE:0200\n") << c.what;
    EXPECT_EQ(work.entries(),
              file.empty() ? std::vector<std::string>{} : std::vector<std::string>{file})
        << c.what;
  }
}

TEST_F(ListingTest, FirstSectorGivesTrackAndSectorAndTheRangeGivesTheSize) {
  struct Case {
    uint16_t first, last;
    const char* fields;
  };
  const Case cases[] = {
      {0, 0, "TRACK:00 SECTOR:01 SIZE:0200"},
      {8, 8, "TRACK:00 SECTOR:09 SIZE:0200"},
      {9, 9, "TRACK:01 SECTOR:01 SIZE:0200"},
      {20, 20, "TRACK:02 SECTOR:03 SIZE:0200"},
      {200, 201, "TRACK:16 SECTOR:03 SIZE:0400"},
      {13, 12, "TRACK:01 SECTOR:05 SIZE:0000"},
      {13, 11, "TRACK:01 SECTOR:05 SIZE:fffffe00"},
      {65535, 0, "TRACK:1c71 SECTOR:07 SIZE:fe000400"},
      {0, 65535, "TRACK:00 SECTOR:01 SIZE:2000000"},
  };
  for (const Case& c : cases) {
    Volume v;
    v.setFile(0, "F", "", c.first, c.last);
    const RunResult r = run(v);
    EXPECT_EQ(r.out, std::string("size 2560\nF             ") + c.fields + "\n") << c.first;
  }
}

TEST_F(ListingTest, EmptySlotsAreSkippedAndAtSignEndsTheDirectory) {
  Volume v;
  v.addFile(1, "ONE", "", 13, Bytes(512, 1));
  v.addFile(5, "TWO", "", 14, Bytes(512, 2));
  v.endDirectory(6);
  v.addFile(7, "HIDDEN", "", 15, Bytes(512, 3));
  const RunResult r = run(v);
  EXPECT_EQ(r.out,
            "size 2560\n"
            "ONE           TRACK:01 SECTOR:05 SIZE:0200\n"
            "TWO           TRACK:01 SECTOR:06 SIZE:0200\n");
  EXPECT_EQ(work_.entries(), (std::vector<std::string>{"ONE", "TWO"}));
}

TEST_F(ListingTest, LastSlotOfTheFifthSectorIsListed) {
  Volume v;
  v.addFile(159, "LAST", "", 13, Bytes(512, 9));
  const RunResult r = run(v);
  EXPECT_EQ(r.out, "size 2560\nLAST          TRACK:01 SECTOR:05 SIZE:0200\n");
}

// The directory is read past its gaps: the slots of the directory sectors
// the image holds are listed and extracted; those of a missing sector, or
// of the part of a short one it does not deliver, read as empty. The size
// line still counts the bytes up to the first gap.
TEST_F(ListingTest, TheDirectoryIsReadPastItsGaps) {
  // Track and record index of directory sector s (0..4):
  // track 0 sector 9, then track 1 sectors 1..4.
  const auto directoryRecord = [](int s) -> std::pair<int, int> {
    return s == 0 ? std::make_pair(0, 8) : std::make_pair(1, s - 1);
  };
  struct Case {
    const char* what;
    std::vector<int> missing;  // directory sectors taken out of the image
    int shortSector = -1;      // a directory sector cut to 100 bytes
    int endSlot = -1;          // an '@' slot here
    int sizeLine;
    std::vector<int> listed;  // the slots listed, of files in slots 0, 31, 32, 64, 100, 159
  };
  const Case cases[] = {
      {"track 0 sector 9 missing", {0}, -1, -1, 0, {32, 64, 100, 159}},
      {"a missing sector in the middle", {2}, -1, -1, 1024, {0, 31, 32, 100, 159}},
      {"two sectors missing", {1, 3}, -1, -1, 512, {0, 31, 64, 159}},
      {"an '@' slot after a gap", {0}, -1, 80, 0, {32, 64}},
      // 100 bytes hold slots 32..37 whole; slot 38 is cut, and empty.
      {"a short sector", {}, 1, -1, 512, {0, 31, 32, 64, 100, 159}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume v;
    for (const int j : {0, 31, 32, 64, 100, 159})
      v.addFile(j, "F" + std::to_string(j), "", 13, Bytes(512, static_cast<uint8_t>(j)));
    if (c.shortSector >= 0) v.addFile(38, "CUT", "", 13, Bytes(512, 1));
    if (c.endSlot >= 0) v.endDirectory(c.endSlot);
    Disk d = v.toDisk("GAPS");
    if (c.shortSector >= 0) {
      const auto [t, i] = directoryRecord(c.shortSector);
      d.tracks[t].records[static_cast<size_t>(i)].data.resize(100);
    }
    // From the last, so that the indexes stay right.
    for (auto s = c.missing.rbegin(); s != c.missing.rend(); ++s) {
      const auto [t, i] = directoryRecord(*s);
      d.tracks[t].records.erase(d.tracks[t].records.begin() + i);
    }
    TempDir work;
    const std::string path = images_.file("gaps.d88");
    ASSERT_TRUE(d88test::writeFile(path, d88test::buildImage({d})));
    const RunResult r = d88test::runTool({path}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string want = "size " + std::to_string(c.sizeLine) + "\n";
    std::vector<std::string> files;
    for (const int j : c.listed) {
      const std::string name = "F" + std::to_string(j);
      want += name + std::string(14 - name.size(), ' ') + "TRACK:01 SECTOR:05 SIZE:0200\n";
      files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(work.entries(), files);
  }
}

TEST_F(ListingTest, ShortDirectoryReadListsNothingOfTheDiskBefore) {
  // Disk 0 fills all 160 slots; disk 1's directory stops after its first
  // sector (track 1 sector 1 is missing), so its later slots are empty and
  // nothing of disk 0's later slots comes back.
  Volume full;
  for (int j = 0; j < 160; ++j) full.setFile(j, "A" + std::to_string(j), "", 13, 13);
  Volume shortDir;
  shortDir.setFile(0, "B0", "", 13, 13);
  shortDir.setFile(31, "B31", "", 13, 13);
  Disk second = shortDir.toDisk("SHORT");
  second.tracks[1].records.erase(second.tracks[1].records.begin());
  const RunResult r = run({full.toDisk("FULL"), second});
  const std::string out = r.out;
  const size_t secondDisk = out.find("size 512\n");
  ASSERT_NE(secondDisk, std::string::npos) << out;
  EXPECT_EQ(out.substr(secondDisk),
            "size 512\n"
            "B0            TRACK:01 SECTOR:05 SIZE:0200\n"
            "B31           TRACK:01 SECTOR:05 SIZE:0200\n");
}

}  // namespace

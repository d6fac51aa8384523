// d88 x run in this process against a file system it is given: the host's
// without its unnamed files (as on vfat), where every file goes under a
// temporary name and a rename; and one that behaves as Windows does, with
// Windows' name rules, on any host.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Commands.h"
#include "D88Writer.h"
#include "HostFs.h"
#include "TestFiles.h"
#include "WindowsLikeFileSystem.h"
#include "d88volume/Manifest.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::TempDir;
using d88test::Volume;
namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome extract(const std::vector<std::string>& images, const d88cmd::ExtractOptions& options,
                const d88cmd::HostFileSystem& files) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = d88cmd::extractImages(images, options, files);
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

// Every file under the top folder `top` but the folders' manifests.
std::map<std::string, Bytes> written(const d88test::WindowsLikeFileSystem& windows,
                                     const std::string& top) {
  std::map<std::string, Bytes> files = windows.files(top);
  for (auto it = files.begin(); it != files.end();) {
    const std::string& path = it->first;
    const size_t slash = path.find_last_of('/');
    const bool manifest = path.compare(slash == std::string::npos ? 0 : slash + 1,
                                       std::string::npos, d88volume::kManifestName) == 0;
    it = manifest ? files.erase(it) : std::next(it);
  }
  return files;
}

struct Slot {
  std::string name;
  char separator;
  std::string ext;
};

// A disk whose slots name `slots`, each a sector of its own filled with
// its index + 1.
Disk disk(const std::string& diskName, const std::vector<Slot>& slots) {
  Volume v;
  for (size_t j = 0; j < slots.size(); ++j) {
    const auto first = static_cast<uint16_t>(Volume::kFirstFileSector + j);
    v.setSlot(static_cast<int>(j),
              d88test::slotBytes(slots[j].name, slots[j].separator, slots[j].ext, first, first));
    std::fill(v.sector(first), v.sector(first + 1), static_cast<uint8_t>(j + 1));
  }
  return v.toDisk(diskName);
}

std::string image(const TempDir& dir, const std::string& name, const std::vector<Disk>& disks) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(d88test::writeFile(path, d88test::buildImage(disks)));
  return path;
}

// Without unnamed files every file is written under a temporary name and
// renamed to its own: the rename never goes over what is there (a file, or
// a link of that name, whose target stays as it was) unless asked, and no
// temporary name stays either way.
TEST(ExtractWithoutUnnamedFilesTest, NothingThereIsRenamedOverUnlessAsked) {
  TempDir images, out;
  const std::string path =
      image(images, "keep.d88", {disk("K", {{"A", '.', "TXT"}, {"B", ' ', ""}, {"C", ' ', ""}})});
  const std::string keep = out.file("keep");
  const auto host = d88cmd::hostFileSystem(d88cmd::UnnamedFiles::kNever);
  d88cmd::ExtractOptions first;
  first.dir = out.path();
  ASSERT_EQ(extract({path}, first, *host).status, 0);
  ASSERT_TRUE(d88test::writeFile(keep + "/A.TXT", Bytes{'m', 'i', 'n', 'e'}));
  ASSERT_TRUE(d88test::writeFile(images.file("theirs"), Bytes{'t'}));
  fs::remove(keep + "/C");
  fs::create_symlink(images.file("theirs"), keep + "/C");
  struct Case {
    bool overwrite;
    int status;
    Bytes a, c;  // A.TXT's bytes and C's after the run; C empty: still the link
  };
  const Case cases[] = {
      {false, 1, {'m', 'i', 'n', 'e'}, {}},
      {true, 0, Bytes(512, 1), Bytes(512, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overwrite ? "--overwrite" : "without --overwrite");
    d88cmd::ExtractOptions options;
    options.dir = out.path();
    options.overwrite = c.overwrite;
    const Outcome r = extract({path}, options, *host);
    EXPECT_EQ(r.status, c.status) << r.err;
    const bool kept = !c.overwrite;
    EXPECT_EQ(r.err.find(keep + "/A.TXT differs from the image's file: kept (--overwrite "
                                "replaces it)\n") != std::string::npos,
              kept)
        << r.err;
    EXPECT_EQ(r.err.find(keep + "/C differs") != std::string::npos, kept) << r.err;
    EXPECT_EQ(d88test::readFile(keep + "/A.TXT"), c.a);
    EXPECT_EQ(d88test::readFile(keep + "/B"), Bytes(512, 2));
    EXPECT_EQ(fs::is_symlink(keep + "/C"), kept);
    if (!kept) {
      EXPECT_EQ(d88test::readFile(keep + "/C"), c.c);
    }
    EXPECT_EQ(d88test::readFile(images.file("theirs")), Bytes{'t'});
    EXPECT_EQ(out.entries(), std::vector<std::string>{"keep"});
    for (const auto& e : fs::directory_iterator(keep)) {
      if (e.path().filename() == d88volume::kManifestName) continue;
      EXPECT_EQ(e.path().filename().string().find(".d88-"), std::string::npos) << e.path();
    }
  }
}

// With Windows' rules against a Windows-like file system: each name is one
// the file system holds, names that are one to it but not in their bytes
// are numbered, and a file already there under another case stays.
TEST(ExtractOnWindowsTest, EveryNameIsHeldAndNothingIsReplacedOrLost) {
  TempDir images;
  fs::create_directory(images.file("other"));
  const std::string path = image(images, "names.d88",
                                 {disk("NAMES", {{"README", '.', "TXT"},
                                                 {"readme", '.', "txt"},
                                                 {"A*B", ' ', ""},
                                                 {"CON", ' ', ""},
                                                 {"nul", '.', "txt"},
                                                 {"A:B", ' ', ""},
                                                 {"AB", '.', ""},
                                                 {"AB", ' ', ""},
                                                 {"ab", ' ', ""},
                                                 {"\x87\x40", ' ', ""},
                                                 {"KEEP", '.', "BIN"}})});
  // The same folder name in another case, and an image of two disks.
  const std::string second =
      image(images, "other/NAMES.d88", {disk("A*", {{"X", ' ', ""}}), disk("b", {{"Y", ' ', ""}})});
  d88test::WindowsLikeFileSystem windows;
  d88cmd::ExtractOptions options;
  options.dir = "out";
  const Outcome r = extract({path, second}, options, windows);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find("names.d88 -> out/names\n  README.TXT  complete\n  readme (2).txt  complete\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  11 files written (11 complete, 0 with gaps, 0 suspect), 0 not written\n"),
            std::string::npos)
      << r.out;
  // Someone's keep.bin in its place, whose name is one with KEEP.BIN's.
  d88test::WindowsLikeFileSystem::Entry* keep = windows.find("out", {"names", "KEEP.BIN"});
  ASSERT_NE(keep, nullptr);
  keep->name = "keep.bin";
  keep->bytes = Bytes{'t'};

  const Outcome again = extract({path, second}, options, windows);
  EXPECT_EQ(again.status, 1) << again.err;  // keep.bin is there
  EXPECT_EQ(again.err,
            "d88: out/names/KEEP.BIN differs from the image's file: kept (--overwrite replaces "
            "it)\n");
  EXPECT_NE(again.out.find("names.d88 -> out/names (resumed)\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("  0 files written (0 complete, 0 with gaps, 0 suspect), 10 up to "
                           "date, 1 not written: 1 differs\n"),
            std::string::npos)
      << again.out;
  const std::map<std::string, Bytes> want = {
      {"names/README.TXT", Bytes(512, 1)}, {"names/readme (2).txt", Bytes(512, 2)},
      {"names/A%2AB", Bytes(512, 3)},      {"names/%43ON", Bytes(512, 4)},
      {"names/%6Eul.txt", Bytes(512, 5)},  {"names/A%3AB", Bytes(512, 6)},
      {"names/AB%2E", Bytes(512, 7)},      {"names/AB", Bytes(512, 8)},
      {"names/ab (2)", Bytes(512, 9)},     {"names/\xE2\x91\xA0", Bytes(512, 10)},  // ①
      {"names/keep.bin", Bytes{'t'}},      {"NAMES (2)/1 A%2A/X", Bytes(512, 1)},
      {"NAMES (2)/2 b/Y", Bytes(512, 1)},
  };
  EXPECT_EQ(written(windows, "out"), want) << again.out;

  // Asked to replace: the same names again, keep.bin's file replaced under
  // the name the run gives it, and nothing else made.
  options.overwrite = true;
  const Outcome replacing = extract({path, second}, options, windows);
  EXPECT_EQ(replacing.status, 0) << replacing.err;
  std::map<std::string, Bytes> replaced = want;
  replaced.erase("names/keep.bin");
  replaced["names/KEEP.BIN"] = Bytes(512, 11);
  EXPECT_EQ(written(windows, "out"), replaced) << replacing.out;
}

// Two names that Windows takes for one beyond ASCII (Cyrillic, full-width
// letters): both are written, the second numbered, as the page names them,
// rather than the second refused as existing.
TEST(ExtractOnWindowsTest, NamesOneBeyondAsciiAreNumbered) {
  TempDir images;
  const std::string path = image(images, "pairs.d88",
                                 {disk("P", {{"\x84\x76", '.', "TXT"},
                                             {"\x84\x46", '.', "TXT"},
                                             {"\x82\x81", '.', "TXT"},
                                             {"\x82\x60", '.', "TXT"}})});
  d88test::WindowsLikeFileSystem windows;
  d88cmd::ExtractOptions options;
  options.dir = "out";
  const Outcome r = extract({path}, options, windows);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::map<std::string, Bytes> want = {
      {"pairs/\xD1\x91.TXT", Bytes(512, 1)},          // ё
      {"pairs/\xD0\x81 (2).TXT", Bytes(512, 2)},      // Ё
      {"pairs/\xEF\xBD\x81.TXT", Bytes(512, 3)},      // ａ
      {"pairs/\xEF\xBC\xA1 (2).TXT", Bytes(512, 4)},  // Ａ
  };
  EXPECT_EQ(written(windows, "out"), want) << r.out;
}

// The double's own rules, which the tests above lean on.
TEST(WindowsLikeFileSystemTest, RefusesAndFoldsAsWindowsDoes) {
  for (const char* held : {"A", "README.TXT", "%43ON", "CONX", "COM0", "a b", "\xD1\x91"}) {
    EXPECT_TRUE(d88test::windowsHolds(held)) << held;
  }
  for (const char* refused : {"", ".", "..", "A*B", "A:B", "A\\B", "A/B", "AB.", "AB ", "con",
                              "Nul.txt", "COM1", "lpt9.x", "A\x01", "\x80X"}) {
    EXPECT_FALSE(d88test::windowsHolds(refused)) << refused;
  }
  const std::pair<const char*, const char*> one[] = {
      {"readme.txt", "README.TXT"},
      {"\xD1\x91", "\xD0\x81"},          // ё Ё
      {"\xEF\xBD\x81", "\xEF\xBC\xA1"},  // ａ Ａ
      {"\xE2\x85\xB0", "\xE2\x85\xA0"},  // ⅰ Ⅰ
  };
  for (const auto& [a, b] : one) EXPECT_TRUE(d88test::sameOnWindows(a, b)) << a;
  EXPECT_FALSE(d88test::sameOnWindows("AB", "AB "));
  EXPECT_FALSE(d88test::sameOnWindows("\xD1\x91", "\xD0\x95"));  // ё Е
}

}  // namespace

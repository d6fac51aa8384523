// d88 x run in this process against a file system it is given: the host's
// without its unnamed files (as on vfat), where every file goes under a
// temporary name and a rename; and one that behaves as Windows does, with
// Windows' name rules, on any host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "D88Writer.h"
#include "HostFs.h"
#include "ImageFolder.h"
#include "Sha256.h"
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

// Drops logical sector `logical` of a disk built by Volume::toDisk (track
// L / 9, record L % 9 + 1), as a sector missing from the image.
void dropSector(Disk* d, int logical) {
  auto& records = d->tracks.at(logical / Volume::kSectorsPerTrack).records;
  const int r = logical % Volume::kSectorsPerTrack + 1;
  records.erase(std::remove_if(records.begin(), records.end(),
                               [&](const d88test::Record& x) { return x.r == r; }),
                records.end());
}

// The number before `word` in `text` ("3 files written"), -1 when absent.
int countBefore(const std::string& text, const std::string& word) {
  const size_t at = text.find(word);
  if (at == std::string::npos) return -1;
  size_t start = at;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  return start == at ? -1 : std::stoi(text.substr(start, at - start));
}

d88volume::Manifest manifestOf(const d88test::WindowsLikeFileSystem& windows,
                               const std::vector<std::string>& folder) {
  std::vector<std::string> names = folder;
  names.push_back(d88volume::kManifestName);
  const d88test::WindowsLikeFileSystem::Entry* e = windows.find("out", names);
  d88volume::Manifest m;
  std::string error;
  EXPECT_TRUE(e != nullptr &&
              d88volume::parseManifest(std::string(e->bytes.begin(), e->bytes.end()), &m, &error))
      << error;
  return m;
}

// The manifest names the image by its absolute path, size and digest, and
// each file by its path in the folder, disk, slot, name bytes, health and
// the digest of the bytes written; the files not written with their reason.
TEST(ExtractManifestTest, NamesTheImageAndEveryFile) {
  TempDir images;
  Volume v;
  v.addFile(0, "GAME", "BAS", 13, d88test::pattern(700, 1));
  v.setFile(1, "NONE", "", 2000, 2000);  // past the volume: unreadable
  const Disk one = v.toDisk("ONE");
  const std::string path = image(images, "set.d88", {one, disk("TWO", {{"B", ' ', ""}})});
  d88test::WindowsLikeFileSystem windows;
  d88cmd::ExtractOptions options;
  options.dir = "out";
  const Outcome r = extract({path}, options, windows);
  EXPECT_EQ(r.status, 2) << r.err;
  const d88volume::Manifest m = manifestOf(windows, {"set"});
  const Bytes bytes = d88test::readFile(path);
  EXPECT_EQ(m.imagePath, fs::absolute(path).lexically_normal().string());
  EXPECT_EQ(m.imageSize, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(m.imageSha256, d88cmd::sha256Hex(bytes.data(), bytes.size()));
  EXPECT_TRUE(m.finished);
  EXPECT_EQ(m.status, 2);
  EXPECT_EQ(m.reasons, std::vector<std::string>{"1 file unreadable"});
  ASSERT_EQ(m.files.size(), 2u);
  const Bytes game = written(windows, "out").at("set/1 ONE/GAME.BAS");
  EXPECT_EQ(m.files[0].path, "1 ONE/GAME.BAS");
  EXPECT_EQ(m.files[0].disk, 0);
  EXPECT_EQ(m.files[0].slot, 0);
  EXPECT_EQ(m.files[0].nameBytes, "GAME.BAS");  // the listed name, its padding gone
  EXPECT_EQ(m.files[0].health, d88volume::FileOutcome::kComplete);
  EXPECT_EQ(m.files[0].size, static_cast<int64_t>(game.size()));
  EXPECT_EQ(m.files[0].sha256, d88cmd::sha256Hex(game.data(), game.size()));
  EXPECT_EQ(m.files[1].path, "2 TWO/B");
  EXPECT_EQ(m.files[1].disk, 1);
  ASSERT_EQ(m.notWritten.size(), 1u);
  EXPECT_EQ(m.notWritten[0].path, "1 ONE/NONE");
  EXPECT_EQ(m.notWritten[0].slot, 1);
  EXPECT_EQ(m.notWritten[0].reason, "unreadable");
}

// A run stopped part-way (here by a full volume) leaves the manifest it
// wrote first, naming the image; the next run resumes there: the files
// already whole are up to date and not written again, the rest written.
// The counts say how many were written and how many not, and why.
TEST(ExtractResumeTest, AStoppedRunIsFinishedWithoutRewritingWhatIsWhole) {
  TempDir images;
  const std::string path = image(images, "part.d88",
                                 {disk("P", {{"A", ' ', ""},
                                             {"B", ' ', ""},
                                             {"C", ' ', ""},
                                             {"D", ' ', ""},
                                             {"E", ' ', ""},
                                             {"F", ' ', ""}})});
  d88test::WindowsLikeFileSystem windows;
  d88cmd::ExtractOptions options;
  options.dir = "out";
  windows.limitSpace(2000);  // the first manifest and a few files
  const Outcome stopped = extract({path}, options, windows);
  EXPECT_EQ(stopped.status, 1);
  const int first = countBefore(stopped.out, " files written (");
  ASSERT_GT(first, 0) << stopped.out;
  ASSERT_LT(first, 6) << stopped.out;
  const std::string counts = " files written (" + std::to_string(first) +
                             " complete, 0 with gaps, 0 suspect), " + std::to_string(6 - first) +
                             " not written: " + std::to_string(6 - first) + " " +
                             d88test::kDiskFull + "\n";
  EXPECT_NE(stopped.out.find(counts), std::string::npos) << stopped.out;
  EXPECT_NE(stopped.err.find("cannot write out/part/.d88-manifest.json: "), std::string::npos)
      << stopped.err;
  // An image changed just now is digested before its first manifest: its
  // stamp could not name it yet.
  const Bytes bytes = d88test::readFile(path);
  EXPECT_FALSE(manifestOf(windows, {"part"}).finished);
  EXPECT_EQ(manifestOf(windows, {"part"}).imageSha256,
            d88cmd::sha256Hex(bytes.data(), bytes.size()));

  windows.limitSpace(-1);
  const Outcome resumed = extract({path}, options, windows);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("part.d88 -> out/part (resumed)\n"), std::string::npos) << resumed.out;
  EXPECT_EQ(countBefore(resumed.out, " up to date, 0 not written"), first) << resumed.out;
  EXPECT_EQ(countBefore(resumed.out, " files written") + first, 6) << resumed.out;
  const auto files = written(windows, "out");
  EXPECT_EQ(files.size(), 6u);
  for (const auto& [name, bytes] : files) EXPECT_EQ(bytes.size(), 512u) << name;
  const d88volume::Manifest m = manifestOf(windows, {"part"});
  EXPECT_TRUE(m.finished);
  EXPECT_EQ(m.files.size(), 6u);
}

// An image whose stamp can name it is digested while its files are
// written, one of a single disk as a large one: its first manifest names
// it by the stamp alone, as a run stopped before its end leaves it. The
// next run knows the folder by that stamp and resumes there, not in
// "NAME (2)", and its last manifest has the image's digest and each
// file's.
TEST(ExtractResumeTest, AFolderNamedByTheStampAloneIsResumedAndGetsTheDigest) {
  TempDir images;
  const std::vector<Slot> slots = {{"A", ' ', ""}, {"B", ' ', ""}, {"C", ' ', ""}};
  struct Case {
    std::string stem;
    std::vector<Disk> disks;
    int space;  // the first manifest and a few files
  };
  const std::vector<Case> cases = {{"big", {disk("P", slots), disk("Q", slots)}, 2000},
                                   {"small", {disk("P", slots)}, 1500}};
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(image(images, c.stem + ".d88", c.disks));
  // Until its change time is older than the margin, a stamp names nothing.
  std::this_thread::sleep_for(std::chrono::nanoseconds(d88cmd::kStampMargin) +
                              std::chrono::milliseconds(100));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string& path = paths[i];
    SCOPED_TRACE(c.stem);
    const Bytes bytes = d88test::readFile(path);
    const size_t files = 3 * c.disks.size();
    d88test::WindowsLikeFileSystem windows;
    d88cmd::ExtractOptions options;
    options.dir = "out";
    windows.limitSpace(c.space);
    const Outcome stopped = extract({path}, options, windows);
    EXPECT_EQ(stopped.status, 1);
    const d88volume::Manifest first = manifestOf(windows, {c.stem});
    EXPECT_FALSE(first.finished);
    EXPECT_EQ(first.imageSha256, "");
    EXPECT_TRUE(first.files.empty());
    const int whole = countBefore(stopped.out, " files written (");
    ASSERT_GT(whole, 0) << stopped.out;
    ASSERT_LT(whole, static_cast<int>(files)) << stopped.out;

    windows.limitSpace(-1);
    const Outcome resumed = extract({path}, options, windows);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find(c.stem + ".d88 -> out/" + c.stem + " (resumed)\n"),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(countBefore(resumed.out, " up to date, 0 not written"), whole) << resumed.out;
    EXPECT_EQ(windows.find("out", {c.stem + " (2)"}), nullptr);
    const d88volume::Manifest last = manifestOf(windows, {c.stem});
    EXPECT_TRUE(last.finished);
    EXPECT_EQ(last.imageSha256, d88cmd::sha256Hex(bytes.data(), bytes.size()));
    const auto there = written(windows, "out");
    ASSERT_EQ(last.files.size(), files);
    for (const d88volume::ManifestFile& f : last.files) {
      const Bytes& file = there.at(c.stem + "/" + f.path);
      EXPECT_EQ(f.sha256, d88cmd::sha256Hex(file.data(), file.size())) << f.path;
    }
  }
}

// No file goes into a folder whose manifest cannot be written first: a
// folder of files that names no image could never be resumed.
TEST(ExtractResumeTest, NoFileIsWrittenWithoutTheManifestFirst) {
  TempDir images;
  const std::string path = image(images, "full.d88", {disk("F", {{"A", ' ', ""}})});
  d88test::WindowsLikeFileSystem windows;
  windows.limitSpace(100);
  d88cmd::ExtractOptions options;
  options.dir = "out";
  options.json = true;
  const Outcome r = extract({path}, options, windows);
  EXPECT_EQ(r.status, 1);
  const std::string message =
      std::string("cannot write out/full/.d88-manifest.json: ") + d88test::kDiskFull;
  EXPECT_EQ(r.err, "d88: " + message + "\n");
  EXPECT_EQ(nlohmann::json::parse(r.out)["images"][0]["error"], message);
  EXPECT_TRUE(written(windows, "out").empty());
}

// Images of one name, each in its own folder across calls as within one:
// a folder whose manifest names another image is passed over for the next
// free name, and a call with an image again resumes its own folder.
TEST(ExtractFolderTest, ImagesOfOneNameKeepFoldersOfTheirOwnAcrossCalls) {
  TempDir images;
  fs::create_directories(images.file("pc88"));
  fs::create_directories(images.file("x1"));
  const std::string pc88 = image(images, "pc88/disk03.d88", {disk("P", {{"P", ' ', ""}})});
  const std::string x1 = image(images, "x1/disk03.d88", {disk("X", {{"X", ' ', ""}})});
  d88test::WindowsLikeFileSystem windows;
  d88cmd::ExtractOptions options;
  options.dir = "out";
  struct Call {
    std::string image;
    const char* folder;  // where it goes
    bool resumed;
  };
  const Call calls[] = {
      {pc88, "disk03", false},
      {x1, "disk03 (2)", false},
      {x1, "disk03 (2)", true},
      {pc88, "disk03", true},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.image);
    const Outcome r = extract({c.image}, options, windows);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string(" -> out/") + c.folder + (c.resumed ? " (resumed)\n" : "\n")),
              std::string::npos)
        << r.out;
  }
  const std::map<std::string, Bytes> want = {{"disk03/P", Bytes(512, 1)},
                                             {"disk03 (2)/X", Bytes(512, 1)}};
  EXPECT_EQ(written(windows, "out"), want);
}

// A folder given is searched for images, and each goes into a folder of
// its own below the one asked for, at the path it has below the folder
// given: same-named images in two folders never meet.
TEST(ExtractFolderTest, AFolderTreeKeepsItsPaths) {
  TempDir images;
  fs::create_directories(images.file("coll/pc88/games"));
  fs::create_directories(images.file("coll/x1"));
  image(images, "coll/pc88/games/disk03.d88", {disk("P", {{"P", ' ', ""}})});
  image(images, "coll/x1/DISK03.D88", {disk("X", {{"X", ' ', ""}})});
  image(images, "coll/top.d77", {disk("T", {{"T", ' ', ""}})});
  ASSERT_TRUE(d88test::writeFile(images.file("coll/x1/notes.txt"), Bytes{'n'}));
  d88test::WindowsLikeFileSystem windows;
  d88cmd::ExtractOptions options;
  options.dir = "out";
  const Outcome r = extract({images.file("coll")}, options, windows);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::map<std::string, Bytes> want = {{"pc88/games/disk03/P", Bytes(512, 1)},
                                             {"x1/DISK03/X", Bytes(512, 1)},
                                             {"top/T", Bytes(512, 1)}};
  EXPECT_EQ(written(windows, "out"), want) << r.out;
}

// Every status 2 says why, a line each, in the lines and in the manifest.
TEST(ExtractReasonTest, EveryDamagedImageSaysWhy) {
  TempDir images;
  struct Case {
    const char* what;
    std::function<Bytes()> build;
    std::vector<std::string> lines;  // after "  damaged: "
  };
  const auto whole = [] { return disk("W", {{"A", ' ', ""}}); };
  const Case cases[] = {
      {"cut after its last file",
       [&] {
         Bytes b = d88test::buildImage({whole(), whole()});
         b.resize(b.size() - 100);
         return b;
       },
       {"cut short inside disk 2 at byte " +
        std::to_string(d88test::buildDisk(whole()).size() - 100)}},
      {"a directory sector missing",
       [&] {
         Disk d = whole();
         dropSector(&d, Volume::kDirectorySector + 4);
         return d88test::buildImage({d});
       },
       {"directory of disk 1 read in part: 1 of 5 sectors missing, the files its slots listed "
        "are unknown"}},
      {"a file with a gap",
       [&] {
         Volume v;
         v.addFile(0, "LONG", "", 13, d88test::pattern(1024, 3));
         Disk d = v.toDisk("G");
         dropSector(&d, 14);
         return d88test::buildImage({d});
       },
       {"1 file with gaps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = images.file("damaged.d88");
    ASSERT_TRUE(d88test::writeFile(path, c.build()));
    d88test::WindowsLikeFileSystem windows;
    d88cmd::ExtractOptions options;
    options.dir = "out";
    const Outcome r = extract({path}, options, windows);
    EXPECT_EQ(r.status, 2) << r.err;
    std::string lines;
    for (const std::string& line : c.lines) lines += "  damaged: " + line + "\n";
    EXPECT_NE(r.out.find(" not written\n" + lines), std::string::npos) << r.out;
    EXPECT_EQ(manifestOf(windows, {"damaged"}).reasons, c.lines);
  }
}

// --json: one document, each image with its folder, manifest, status,
// reasons and files with their result; -q: no line per file.
TEST(ExtractOutputTest, JsonIsOneDocumentAndQuietHasNoFileLines) {
  TempDir images;
  Volume v;
  v.addFile(0, "A", "", 13, Bytes(512, 1));
  v.setFile(1, "NONE", "", 2000, 2000);
  const std::string path = image(images, "j.d88", {v.toDisk("J")});
  d88test::WindowsLikeFileSystem windows;
  d88cmd::ExtractOptions options;
  options.dir = "out";
  options.json = true;
  const Outcome r = extract({path, images.file("missing.d88")}, options, windows);
  EXPECT_EQ(r.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["images"].size(), 2u) << r.out;
  const nlohmann::json& j = doc["images"][0];
  EXPECT_EQ(j["folder"], "out/j");
  EXPECT_EQ(j["manifest"], "out/j/.d88-manifest.json");
  EXPECT_EQ(j["status"], 2);
  EXPECT_EQ(j["reasons"], nlohmann::json::array({"1 file unreadable"}));
  EXPECT_EQ(j["files"][0]["result"], "written");
  EXPECT_EQ(j["files"][1]["result"], "not written");
  EXPECT_EQ(j["files"][1]["reason"], "unreadable");
  EXPECT_EQ(doc["images"][1]["status"], 1);
  const Outcome again = extract({path}, options, windows);
  EXPECT_EQ(nlohmann::json::parse(again.out)["images"][0]["files"][0]["result"], "up to date");

  options.json = false;
  options.quiet = true;
  const Outcome quiet = extract({path}, options, windows);
  EXPECT_EQ(quiet.out,
            path +
                " -> out/j (resumed)\n  0 files written (0 complete, 0 with gaps, 0 suspect), 1 "
                "up to date, 1 not written: 1 unreadable\n  damaged: 1 file unreadable\n");
}

// An image's stamp as a manifest keeps it: changed well before the run
// began, without a digest.
d88volume::Manifest stampedLongAgo() {
  d88volume::Manifest m;
  m.imagePath = "/images/a.d88";
  m.imageSize = 1000;
  m.imageMtime = 5;
  m.imageChanged = 10 * d88cmd::kStampMargin;
  m.imageFileId = 7;
  m.imageDevice = 8;
  m.digestedAt = 12 * d88cmd::kStampMargin;
  return m;
}

// Whether a manifest's stamp of the image stands for its bytes: only the
// same file, with its size and both times as they were, changed well
// before its digest began, and with a digest to stand for.
TEST(ImageIdentityTest, AStampStandsForTheBytesOnlyWhenNothingOfItMoved) {
  d88volume::Manifest m = stampedLongAgo();
  m.imageSha256 = std::string(64, 'a');
  struct Case {
    const char* what;
    std::function<void(d88volume::Manifest*)> change;  // of the file now
    bool stands;
  };
  const Case cases[] = {
      {"nothing", [](d88volume::Manifest*) {}, true},
      {"the size", [](d88volume::Manifest* n) { n->imageSize += 1; }, false},
      {"the modification time", [](d88volume::Manifest* n) { n->imageMtime += 1; }, false},
      {"the change time", [](d88volume::Manifest* n) { n->imageChanged += 1; }, false},
      {"the file", [](d88volume::Manifest* n) { n->imageFileId += 1; }, false},
      {"the device", [](d88volume::Manifest* n) { n->imageDevice += 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d88volume::Manifest now = m;
    now.imageSha256.clear();
    c.change(&now);
    EXPECT_EQ(d88cmd::unchangedSince(m, now), c.stands);
  }
  // Changed within the margin before the digest, or with no change time or
  // digest known: the stamp says nothing.
  d88volume::Manifest close = m;
  close.digestedAt = m.imageChanged + d88cmd::kStampMargin;
  EXPECT_FALSE(d88cmd::unchangedSince(close, m));
  d88volume::Manifest noChange = m, noFile = m;
  noChange.imageChanged = 0;
  noFile.imageFileId = 0;
  EXPECT_FALSE(d88cmd::unchangedSince(noChange, noChange));
  EXPECT_FALSE(d88cmd::unchangedSince(noFile, noFile));
  d88volume::Manifest undigested = m;
  undigested.imageSha256.clear();
  EXPECT_FALSE(d88cmd::unchangedSince(undigested, m));
}

// A manifest without the digest (a stopped run's first, or one of an image
// whose read failed) names the image only while it is the file the run read, with its path, size
// and both times as they were, changed well before the run began; it is never taken for another
// image by a digest, and asking does not digest the image.
TEST(ImageIdentityTest, AManifestWithoutDigestNamesOnlyTheSameFileUntouched) {
  const d88volume::Manifest m = stampedLongAgo();
  struct Change {
    const char* what;
    std::function<void(d88volume::Manifest*)> change;  // of the manifest
    bool names;
  };
  const Change cases[] = {
      {"nothing", [](d88volume::Manifest*) {}, true},
      // A read of the image failed: it has no digest, but is the same file.
      {"a finished run", [](d88volume::Manifest* n) { n->finished = true; }, true},
      {"another path", [](d88volume::Manifest* n) { n->imagePath = "/images/b.d88"; }, false},
      {"the size", [](d88volume::Manifest* n) { n->imageSize += 1; }, false},
      {"the modification time", [](d88volume::Manifest* n) { n->imageMtime += 1; }, false},
      {"the change time", [](d88volume::Manifest* n) { n->imageChanged += 1; }, false},
      {"the file", [](d88volume::Manifest* n) { n->imageFileId += 1; }, false},
      {"the device", [](d88volume::Manifest* n) { n->imageDevice += 1; }, false},
      {"changed within the margin",
       [](d88volume::Manifest* n) { n->digestedAt = n->imageChanged + d88cmd::kStampMargin; },
       false},
  };
  for (const Change& c : cases) {
    SCOPED_TRACE(c.what);
    d88volume::Manifest written = m;
    c.change(&written);
    EXPECT_EQ(d88cmd::unfinishedOf(written, m), c.names);
    int digests = 0;
    d88cmd::ImageIdentity identity(m, [&] {
      ++digests;
      return std::string(64, 'a');
    });
    EXPECT_EQ(identity.named(written), c.names);
    EXPECT_EQ(digests, 0);
  }
}

// The digest is left to the caller only for an image whose stamp the
// first manifest can name it by: changed well before now.
TEST(ImageIdentityTest, TheDigestIsLeftToTheCallerOnlyForAnImageChangedLongAgo) {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  d88volume::Manifest stamp;
  stamp.imageSize = 1000;
  stamp.imageFileId = 7;
  for (const int64_t changed : {int64_t{0}, now, now - 3 * d88cmd::kStampMargin}) {
    SCOPED_TRACE(changed);
    stamp.imageChanged = changed;
    int digests = 0;
    d88cmd::ImageIdentity identity(stamp, [&] {
      ++digests;
      return std::string(64, 'b');
    });
    const bool left = changed == now - 3 * d88cmd::kStampMargin;
    ASSERT_EQ(identity.deferDigest(), left);
    if (!left) {
      EXPECT_EQ(identity.image().imageSha256, std::string(64, 'b'));
      continue;
    }
    EXPECT_EQ(identity.stamp().imageSha256, "");
    EXPECT_GE(identity.stamp().digestedAt, now);
    EXPECT_TRUE(d88cmd::unfinishedOf(identity.stamp(), stamp));
    identity.setDigest(std::string(64, 'c'));
    EXPECT_EQ(identity.image().imageSha256, std::string(64, 'c'));
    EXPECT_EQ(digests, 0);
  }
}

// On the host's file system: an image left as it was is known by its
// stamp without its digest (a manifest's digest, made wrong here, is
// taken as it stands), and one rewritten in place with its size and time
// put back is digested again and found another image.
TEST(ImageIdentityTest, AnImageRewrittenInPlaceIsDigestedAgain) {
  TempDir images, out;
  const std::string path = image(images, "img.d88", {disk("A", {{"A", ' ', ""}})});
  const auto host = d88cmd::hostFileSystem();
  d88cmd::ExtractOptions options;
  options.dir = out.path();
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewritten" : "as it was");
    fs::remove_all(out.file("img"));
    fs::remove_all(out.file("img (2)"));
    ASSERT_EQ(extract({path}, options, *host).status, 0);
    // As if the digest was made long after the image's last change, and
    // came out other than it is.
    const std::string manifestPath = out.file("img/") + d88volume::kManifestName;
    const Bytes text = d88test::readFile(manifestPath);
    d88volume::Manifest m;
    std::string error;
    ASSERT_TRUE(d88volume::parseManifest(std::string(text.begin(), text.end()), &m, &error));
    m.digestedAt = m.imageChanged + 10 * d88cmd::kStampMargin;
    m.imageSha256 = std::string(64, '0');
    const std::string forged = d88volume::manifestJson(m);
    ASSERT_TRUE(d88test::writeFile(manifestPath, Bytes(forged.begin(), forged.end())));
    if (rewrite) {
      const auto time = fs::last_write_time(path);
      Bytes other = d88test::buildImage({disk("A", {{"B", ' ', ""}})});
      ASSERT_EQ(other.size(), fs::file_size(path));
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.write(reinterpret_cast<const char*>(other.data()),
              static_cast<std::streamsize>(other.size()));
      f.close();
      fs::last_write_time(path, time);
    }
    const Outcome r = extract({path}, options, *host);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string folder = rewrite ? "img (2)\n" : "img (resumed)\n";
    EXPECT_NE(r.out.find(out.file(folder)), std::string::npos) << r.out;
  }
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

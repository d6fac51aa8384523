// d88 check: a folder d88 x made, compared with its manifest and its
// image. Each scenario extracts a valid image with d88 x, leaves beside it
// the manifest d88 x leaves (made here from the volume library's account,
// field by field as the manifest's struct describes it), and then damages
// the folder, the image or the manifest in one named way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "D88Writer.h"
#include "TestFiles.h"
#include "d88volume/Account.h"
#include "d88volume/DamageReasons.h"
#include "d88volume/ImageReader.h"
#include "d88volume/Manifest.h"
#include "d88volume/SavedNames.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::RunResult;
using d88test::TempDir;
using d88test::Volume;
namespace fs = std::filesystem;

std::string sha256Of(const Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

// A disk whose files are A.TXT (one sector), B.BAS (two) and C.DAT (three),
// each of its own filler.
Disk threeFiles(const std::string& name, uint32_t seed) {
  Volume v;
  v.addFile(0, "A", "TXT", 13, d88test::pattern(512, seed));
  v.addFile(1, "B", "BAS", 14, d88test::pattern(1024, seed + 1));
  v.addFile(2, "C", "DAT", 16, d88test::pattern(1536, seed + 2));
  return v.toDisk(name);
}

// The manifest d88 x leaves for `image`, extracted with `status`: the
// image's path, size, time and digest, and each listed file, written or not,
// as the account of the volume library gives it.
d88volume::Manifest manifestOf(const std::string& image, int status) {
  d88volume::Manifest m;
  std::string error;
  const auto reader = d88volume::ImageReader::open(image, &error);
  EXPECT_TRUE(reader) << error;
  if (!reader) return m;
  struct stat st;
  EXPECT_EQ(::stat(image.c_str(), &st), 0);
  m.imagePath = fs::absolute(image).string();
  m.imageSize = st.st_size;
  m.imageMtime = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  m.imageSha256 = sha256Of(d88test::readFile(image));
  m.finished = true;
  m.status = status;
  m.reasons = d88volume::damageReasons(d88volume::findingsOf(reader->account()));
  int withFiles = 0;
  for (const auto& d : reader->disks()) withFiles += d.files.empty() ? 0 : 1;
  const auto rules = d88volume::kHostNameRules;
  for (const auto& d : reader->disks()) {
    const std::string folder = withFiles > 1 ? std::to_string(d.index + 1) + " " +
                                                   d88volume::recoveredName(d.name, 0, rules) + "/"
                                             : "";
    for (const auto& f : d.files) {
      const std::string path = folder + d88volume::recoveredName(f.name, f.slot, rules);
      if (!d88volume::isWritten(f.outcome)) {
        m.notWritten.push_back({path, d.index, f.slot, f.name, d88volume::outcomeWord(f.outcome)});
        continue;
      }
      std::vector<uint8_t> bytes;
      EXPECT_TRUE(reader->readFile(d.index, f.slot, &bytes));
      m.files.push_back({path, d.index, f.slot, f.name, f.outcome,
                         static_cast<int64_t>(bytes.size()), sha256Of(bytes)});
    }
  }
  return m;
}

class CheckTest : public ::testing::Test {
 protected:
  // Writes the image `name` of `disks`, extracts it with d88 x into the work
  // folder (into `into`, when given) and leaves its manifest beside the
  // files. Returns the image's folder, relative to the work folder.
  std::string extracted(const std::string& name, const std::vector<Disk>& disks,
                        const std::string& into = ".") {
    const std::string image = images_.file(name + ".d88");
    EXPECT_TRUE(d88test::writeFile(image, d88test::buildImage(disks)));
    const RunResult x = d88({"x", "-C", into, image});
    EXPECT_NE(x.status, 1) << x.err;
    const std::string folder = into == "." ? name : into + "/" + name;
    writeManifest(folder, manifestOf(image, x.status));
    return folder;
  }
  void writeManifest(const std::string& folder, const d88volume::Manifest& m) {
    std::ofstream(work_.file(folder + "/" + d88volume::kManifestName))
        << d88volume::manifestJson(m);
  }
  d88volume::Manifest manifestIn(const std::string& folder) {
    std::ifstream in(work_.file(folder + "/" + d88volume::kManifestName));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    d88volume::Manifest m;
    std::string error;
    EXPECT_TRUE(d88volume::parseManifest(text, &m, &error)) << error;
    return m;
  }
  RunResult d88(const std::vector<std::string>& args) {
    std::vector<std::string> words = d88test::commandFromEnvironment("D88_COMMAND", D88_PATH);
    words.insert(words.end(), args.begin(), args.end());
    return d88test::runCommand(words, work_.path());
  }
  std::string path(const std::string& rel) const { return work_.file(rel); }
  TempDir images_, work_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(CheckTest, AFolderAsWrittenIsVerifiedAgainstItsImage) {
  const std::string folder = extracted("game", {threeFiles("GAME", 1)});
  // d88's own temporary file, as a stopped run leaves it, is not extra.
  d88test::writeFile(path(folder + "/.d88-unfinished-4242-0"), Bytes(10, 1));
  // Files the run chose not to write are no reason.
  d88volume::Manifest m = manifestIn(folder);
  m.notWritten.push_back({"D.TXT", 0, 3, "D.TXT", "excluded"});
  m.notWritten.push_back({"E.TXT", 0, 4, "E.TXT", "empty"});
  writeManifest(folder, m);
  const RunResult r = d88({"check", folder});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "game: from " + fs::absolute(images_.file("game.d88")).string() +
                                  ", the same image: compared with it\n"))
      << r.out;
  for (const char* name : {"A.TXT", "B.BAS", "C.DAT"}) {
    EXPECT_TRUE(contains(r.out, std::string("  verified  ") + name + "\n")) << r.out;
  }
  EXPECT_TRUE(contains(r.out, "  3 verified\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "extra")) << r.out;
  EXPECT_FALSE(contains(r.out, "reason")) << r.out;
  EXPECT_TRUE(contains(r.out, "1 image folder checked: 3 verified\n")) << r.out;
}

// One change to the folder each, checked with the image where the manifest
// says (bytes compared with the image's) and with the image moved away
// (the manifest's digests).
TEST_F(CheckTest, EachChangeToTheFolderIsNamed) {
  struct Case {
    const char* name;                                     // the image's
    std::function<void(const std::string& file)> change;  // on B.BAS's path
    const char* line;                                     // with the image there
    const char* digestLine;                               // with the image moved away
    const char* notVerified;                              // the count and the reason
  };
  const auto rewrite = [](const std::string& f, const std::function<void(Bytes*)>& edit) {
    Bytes b = d88test::readFile(f);
    edit(&b);
    d88test::writeFile(f, b);
  };
  const std::vector<Case> cases = {
      {"deleted", [](const std::string& f) { fs::remove(f); }, "  missing   B.BAS\n",
       "  missing   B.BAS\n", "1 missing"},
      {"cut", [](const std::string& f) { fs::resize_file(f, 100); },
       "  short     B.BAS (100 of 1024 bytes)\n", "  short     B.BAS (100 of 1024 bytes)\n",
       "1 short"},
      {"changed", [&](const std::string& f) { rewrite(f, [](Bytes* b) { (*b)[17] ^= 0xFF; }); },
       "  differs   B.BAS (from byte 17)\n", "  differs   B.BAS (not its SHA-256)\n", "1 differ"},
      {"grown", [&](const std::string& f) { rewrite(f, [](Bytes* b) { b->push_back(0); }); },
       "  differs   B.BAS (from byte 1024)\n", "  differs   B.BAS (from byte 1024)\n", "1 differ"},
      {"linked",
       [](const std::string& f) {
         fs::rename(f, f + ".old");
         fs::create_symlink("B.BAS.old", f);
       },
       "  differs   B.BAS (not a regular file)\n", "  differs   B.BAS (not a regular file)\n",
       "1 differ, 1 extra"},
  };
  for (const Case& c : cases) {
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (moved ? ", the image moved away" : ""));
      const std::string folder = extracted(c.name, {threeFiles("G", 3)});
      c.change(path(folder + "/B.BAS"));
      const std::string image = images_.file(std::string(c.name) + ".d88");
      if (moved) fs::rename(image, image + ".moved");
      const RunResult r = d88({"check", folder});
      EXPECT_EQ(r.status, 2) << r.out << r.err;
      EXPECT_TRUE(contains(r.out, moved ? c.digestLine : c.line)) << r.out;
      EXPECT_TRUE(contains(r.out, "  verified  A.TXT\n")) << r.out;
      EXPECT_TRUE(contains(r.out, std::string("  2 verified, ") + c.notVerified + "\n")) << r.out;
      EXPECT_TRUE(contains(r.out, std::string("  reason: ") + c.notVerified + "\n")) << r.out;
      EXPECT_TRUE(contains(r.out, moved ? ", not there: compared with the manifest's digests\n"
                                        : ", the same image: compared with it\n"))
          << r.out;
      fs::remove_all(path(folder));
      if (moved) fs::rename(image + ".moved", image);
    }
  }
}

TEST_F(CheckTest, AFileNoManifestNamesIsExtraWhereverItIs) {
  const std::string folder = extracted("two", {threeFiles("ONE", 1), threeFiles("TWO", 2)});
  d88test::writeFile(path(folder + "/notes.txt"), Bytes(3, 'x'));
  d88test::writeFile(path(folder + "/2 TWO/A (2).TXT"), Bytes(3, 'y'));
  const RunResult r = d88({"check", folder});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "  verified  2 TWO/C.DAT\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  extra     2 TWO/A (2).TXT\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  extra     notes.txt\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  6 verified, 2 extra\n  reason: 2 extra\n")) << r.out;

  // A link in place of a disk's folder leads out of the image's folder: its
  // files are not there, whatever the link leads to.
  fs::rename(path(folder + "/2 TWO"), path("elsewhere"));
  fs::create_directory_symlink("../elsewhere", path(folder + "/2 TWO"));
  const RunResult l = d88({"check", folder});
  EXPECT_EQ(l.status, 2) << l.out << l.err;
  EXPECT_TRUE(contains(l.out, "  differs   2 TWO/A.TXT (not a folder: " + folder + "/2 TWO)\n"))
      << l.out;
  EXPECT_TRUE(contains(l.out, "  differs   2 TWO/C.DAT (not a folder: ")) << l.out;
  EXPECT_TRUE(contains(l.out, "  extra     2 TWO\n")) << l.out;
}

// A folder whose files hold many megabytes is checked on two threads, the
// second reading its half of the image and the files beside the first:
// what either half finds is told as from one.
TEST_F(CheckTest, AFolderOfManyMegabytesIsCheckedAsAnyOther) {
  std::vector<Disk> disks;
  for (int i = 0; i < 12; ++i) {
    Volume v;
    v.addFile(0, "BIG", "BIN", 13, d88test::pattern(1400 * 512, static_cast<uint32_t>(i)));
    disks.push_back(v.toDisk("D" + std::to_string(i + 1)));
  }
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "the image moved away" : "the image there");
    const std::string folder = extracted("big", disks);
    for (const char* file : {"/2 D2/BIG.BIN", "/11 D11/BIG.BIN"}) {
      std::fstream f(path(folder + file), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(300000);
      f.put('!');
    }
    fs::remove(path(folder + "/12 D12/BIG.BIN"));
    const std::string image = images_.file("big.d88");
    if (moved) fs::rename(image, image + ".moved");
    const RunResult r = d88({"check", folder});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    const char* differs = moved ? " (not its SHA-256)\n" : " (from byte 300000)\n";
    EXPECT_TRUE(contains(
        r.out, "  verified  1 D1/BIG.BIN\n  differs   2 D2/BIG.BIN" + std::string(differs)))
        << r.out;
    EXPECT_TRUE(
        contains(r.out, "  differs   11 D11/BIG.BIN" + std::string(differs) +
                            "  missing   12 D12/BIG.BIN\n  9 verified, 1 missing, 2 differ\n"))
        << r.out;
    fs::remove_all(path(folder));
    if (moved) fs::rename(image + ".moved", image);
  }
}

// A folder searched holds image folders at any depth, one inside another's
// (an image beside a folder of the same stem, extracted with its paths): each
// is checked on its own, and neither's files are the other's extras.
TEST_F(CheckTest, AFolderOfImageFoldersIsCheckedFolderByFolder) {
  const std::string a = extracted("a", {threeFiles("A", 1)}, "col");
  const std::string b = extracted("b", {threeFiles("B", 2)}, "col/a");
  const std::string c = extracted("c", {threeFiles("C1", 3), threeFiles("C2", 4)}, "col/deeper");
  fs::remove(path(b + "/C.DAT"));
  d88test::writeFile(path("col/index.txt"), Bytes(4, 'i'));  // in no image's folder
  const RunResult r = d88({"check", "col"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "col/a: from ")) << r.out;
  EXPECT_TRUE(contains(r.out, "  3 verified\n" + std::string("col/a/b: from "))) << r.out;
  EXPECT_TRUE(contains(r.out, "  missing   C.DAT\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "col/deeper/c: from ")) << r.out;
  EXPECT_TRUE(contains(r.out, "  verified  2 C2/B.BAS\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "extra")) << r.out;
  EXPECT_TRUE(contains(r.out, "3 image folders checked: 11 verified, 1 missing\n")) << r.out;

  // -q: the folders not verified, with their reasons, and the totals.
  const RunResult q = d88({"check", "-q", "col"});
  EXPECT_EQ(q.status, 2);
  EXPECT_EQ(q.out.substr(q.out.find('\n') + 1),
            "  2 verified, 1 missing\n  reason: 1 missing\n"
            "3 image folders checked: 11 verified, 1 missing\n");
  EXPECT_EQ(q.out.substr(0, 9), "col/a/b: ");

  // --json: one document, a member per folder.
  const RunResult j = d88({"check", "--json", "col", "nowhere"});
  EXPECT_EQ(j.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(j.out);
  ASSERT_EQ(doc["folders"].size(), 4u) << j.out;
  EXPECT_EQ(doc["checked"], 3);
  EXPECT_EQ(doc["notChecked"], 1);
  EXPECT_EQ(doc["counts"]["verified"], 11);
  EXPECT_EQ(doc["counts"]["missing"], 1);
  EXPECT_EQ(doc["status"], 1);
  for (const auto& f : doc["folders"]) {
    if (f["folder"] == "nowhere") {
      EXPECT_EQ(f["error"], "no such folder");
      continue;
    }
    EXPECT_EQ(f["comparedWith"], "image");
    EXPECT_EQ(f["status"], f["folder"] == b ? 2 : 0) << f;
    if (f["folder"] != b) continue;
    EXPECT_EQ(f["reasons"], nlohmann::json::array({"1 missing"}));
    EXPECT_EQ(f["files"][2],
              nlohmann::json({{"path", "C.DAT"}, {"result", "missing"}, {"size", 1536}}));
  }
  (void)a;
  (void)c;
}

// The image is no longer what the manifest says: the folder is checked
// against the manifest's digests, and the line says why.
TEST_F(CheckTest, AnImageChangedSinceIsNotComparedWith) {
  struct Case {
    const char* what;
    std::function<void(Bytes*)> change;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"rewritten", [](Bytes* b) { (*b)[b->size() - 1] ^= 1; },
       ", its SHA-256 is no longer the manifest's: compared with the manifest's digests\n"},
      {"rewritten under its old time",
       [](Bytes* b) {
         const size_t bBas = 688 + 14 * (16 + 512) + 16 + 17;  // B.BAS's byte 17
         (*b)[bBas] ^= 0xFF;
       },
       ", its SHA-256 is no longer the manifest's: compared with the manifest's digests\n"},
      {"grown", [](Bytes* b) { b->push_back(0); },
       ", its size is now SIZE bytes: compared with the manifest's digests\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = extracted(c.what, {threeFiles("G", 5)});
    const std::string image = images_.file(std::string(c.what) + ".d88");
    Bytes bytes = d88test::readFile(image);
    c.change(&bytes);
    struct stat before;
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    d88test::writeFile(image, bytes);
    if (std::string(c.what).find("old time") != std::string::npos) {
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
    }
    const RunResult r = d88({"check", folder});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string line = c.line;
    if (line.find("SIZE") != std::string::npos)
      line.replace(line.find("SIZE"), 4, std::to_string(bytes.size()));
    EXPECT_TRUE(contains(r.out, line)) << r.out;
    EXPECT_TRUE(contains(r.out, "  3 verified\n")) << r.out;
  }
}

// What cannot be checked is an error (status 1), told on standard error,
// and the other folders are still checked.
// What d88 x itself leaves is what check compares with: a folder whose
// names are saved with their bytes as they are (not UTF-8), and a file kept
// on a resumed run because it differs from the image's, which check then
// finds differs.
TEST_F(CheckTest, TheFoldersD88XLeavesAreCheckedAsTheyAre) {
  Volume v;
  v.setSlot(0, d88test::slotBytes("\x83\x65\x83\x58\x83\x67", '.', "DAT", 13, 13));
  v.addFile(1, "B", "BAS", 14, d88test::pattern(1024, 3));
  const std::string image = images_.file("raw.d88");
  ASSERT_TRUE(d88test::writeFile(image, d88test::buildImage({v.toDisk("R")})));
  ASSERT_EQ(d88({"x", "--raw-names", image}).status, 0);
  RunResult r = d88({"check", "raw"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "1 image folder checked: 2 verified\n")) << r.out;
  ASSERT_TRUE(d88test::writeFile(path("raw/B.BAS"), Bytes(7, 'x')));
  EXPECT_EQ(d88({"x", "--raw-names", image}).status, 1);  // kept, told
  r = d88({"check", "raw"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "  differs   B.BAS (from byte 0)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "1 image folder checked: 1 verified, 1 differ\n")) << r.out;
}

TEST_F(CheckTest, WhatCannotBeCheckedIsAnError) {
  const std::string good = extracted("good", {threeFiles("G", 6)});
  const auto edited = [this](const std::string& name,
                             const std::function<void(std::string*)>& edit) {
    const std::string folder = extracted(name, {threeFiles("G", 7)});
    const std::string file = path(folder + "/" + d88volume::kManifestName);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    edit(&text);
    std::ofstream(file) << text;
    return folder;
  };
  const auto linked = [this](const std::string& name, const std::string& to) {
    const std::string folder = extracted(name, {threeFiles("G", 7)});
    const std::string file = path(folder + "/" + d88volume::kManifestName);
    fs::remove(file);
    fs::create_symlink(path(to + "/" + d88volume::kManifestName), file);
    return folder;
  };
  fs::create_directories(path("plain/sub"));
  d88test::writeFile(path("plain/sub/A.TXT"), Bytes(1, 'a'));
  d88test::writeFile(path("file"), Bytes(1, 'f'));
  struct Case {
    std::string folder;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"nowhere", "d88: nowhere: no such folder\n"},
      {"file", "d88: file: not a folder\n"},
      {"plain", "d88: plain: no manifest: not a folder d88 x made\n"},
      {edited("later",
              [](std::string* t) { t->replace(t->find("\"version\": 1"), 12, "\"version\": 2"); }),
       "d88: later: the manifest is of a later version (2): a later d88 wrote it\n"},
      {edited("cut", [](std::string* t) { t->resize(t->size() / 2); }),
       "d88: cut: cannot read the manifest: not a manifest\n"},
      {edited("outside",
              [](std::string* t) {
                t->replace(t->find("\"path\":\"A.TXT\""), 14, "\"path\":\"../A.TXT\"");
              }),
       "d88: outside: the manifest names a path outside its folder: ../A.TXT\n"},
      // A size no file of an image can have: the sums of sizes stay bounded.
      {edited("huge",
              [](std::string* t) {
                const size_t at = t->find("\"size\":", t->find("\"files\"")) + 7;
                t->replace(at, t->find(',', at) - at, "9223372036854775807");
              }),
       "d88: huge: cannot read the manifest: not a manifest: a file's disk, slot or size\n"},
      // A link in the manifest's place is not followed, wherever it leads.
      {linked("linked", good), "d88: linked: cannot read the manifest: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const RunResult r = d88({"check", c.folder, good});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, c.message);
    EXPECT_TRUE(contains(r.out, "good: from ")) << r.out;
    EXPECT_TRUE(contains(r.out, "1 image folder checked, 1 not: 3 verified\n")) << r.out;
  }
}

// A status 2 always comes with its reasons: the folder's own, and what the
// manifest says of the image and of the run that wrote it.
TEST_F(CheckTest, EveryDamagedStatusSaysWhy) {
  Disk gaps = threeFiles("G", 8);
  auto& records = gaps.tracks[1].records;  // logical sector 15, B.BAS's second
  records.erase(std::find_if(records.begin(), records.end(),
                             [](const d88test::Record& x) { return x.r == 7; }));
  struct Case {
    const char* what;
    Disk disk;
    std::function<void(d88volume::Manifest*)> edit;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"gaps", gaps, [](d88volume::Manifest*) {}, "  reason: the image: 1 file with gaps\n"},
      {"stopped", threeFiles("G", 9), [](d88volume::Manifest* m) { m->finished = false; },
       "  reason: the d88 x run that wrote the folder did not finish\n"},
      {"refused", threeFiles("G", 10),
       [](d88volume::Manifest* m) {
         m->notWritten.push_back({"D.TXT", 0, 3, "D.TXT", "exists"});
         m->status = 1;
       },
       "  reason: 1 file not written (exists)\n  reason: d88 x gave the image the status 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = extracted(c.what, {c.disk});
    d88volume::Manifest m = manifestIn(folder);
    c.edit(&m);
    writeManifest(folder, m);
    const RunResult r = d88({"check", folder});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "  3 verified\n" + std::string(c.reason))) << r.out;
  }
}

// Paths come from whoever named the files: a control byte reaches a pipe as
// it is, and is shown escaped on standard error.
TEST_F(CheckTest, ControlBytesInPathsAreShownEscapedInMessages) {
  const std::string folder = extracted("esc", {threeFiles("G", 11)});
  d88test::writeFile(path(folder + "/\x1b]0;title\x07"), Bytes(1, 'e'));
  const RunResult r = d88({"check", folder, "no\x1b[2Jwhere"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "  extra     \x1b]0;title\x07\n")) << r.out;
  EXPECT_EQ(r.err, "d88: no\\x1B[2Jwhere: no such folder\n");
}

// d88 info --check compares d88extract's flat folder: it says so, points to
// d88 check for d88 x's folders, and a folder that is not there is no
// folder of missing files.
TEST_F(CheckTest, InfoCheckSaysWhatItChecks) {
  const std::string image = images_.file("flat.d88");
  ASSERT_TRUE(d88test::writeFile(image, d88test::buildImage({threeFiles("F", 12)})));
  const RunResult help = d88({"info", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "d88extract writes into one folder")) << help.out;
  EXPECT_TRUE(contains(help.out, "d88 x made, use d88 check")) << help.out;
  d88test::writeFile(path("plain.txt"), Bytes(1, 'p'));
  for (const auto& [dir, why] :
       {std::pair{"nodir", "no such folder"}, {"plain.txt", "not a folder"}}) {
    SCOPED_TRACE(dir);
    const RunResult r = d88({"info", "--check", dir, image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("d88info: cannot check ") + dir + ": " + why + "\n");
    EXPECT_EQ(r.out, "");
  }
  // A folder d88 x made: the check says what it compares, and names the
  // command for that folder.
  ASSERT_EQ(d88({"x", image}).status, 0);
  const RunResult r = d88({"info", "--check", "flat", image});
  EXPECT_EQ(r.status, 0) << r.out;  // one disk: its files lie as d88extract would put them
  EXPECT_TRUE(contains(r.err,
                       "d88info: flat is a folder d88 x made; --check compares the folder "
                       "d88extract writes: use d88 check flat\n"))
      << r.err;
}

// A file or folder the user cannot read is an error (status 1), told for
// that file, and the rest is checked. Root reads everything: as root, the
// check runs as nobody.
TEST_F(CheckTest, WhatCannotBeReadIsAnError) {
  const std::string folder = extracted("locked", {threeFiles("ONE", 1), threeFiles("TWO", 2)});
  std::vector<std::string> words;
  if (::geteuid() == 0) {
    if (d88test::findOnPath("setpriv").empty()) GTEST_SKIP() << "root, and no setpriv to drop it";
    words = {d88test::findOnPath("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  }
  fs::permissions(path(folder + "/1 ONE/B.BAS"), fs::perms::none);
  fs::permissions(path(folder + "/2 TWO"), fs::perms::owner_write);
  words.push_back(D88_PATH);
  words.insert(words.end(), {"check", folder});
  const RunResult r = d88test::runCommand(words, path(""));
  fs::permissions(path(folder + "/2 TWO"), fs::perms::owner_all);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "  cannotRead  1 ONE/B.BAS (Permission denied)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  verified  1 ONE/C.DAT\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  cannotRead  2 TWO (cannot list the folder: Permission denied)\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "  2 verified, 5 cannot be read\n  reason: 5 cannot be read\n"))
      << r.out;
  EXPECT_EQ(r.err, "d88: locked/2 TWO: cannot list the folder: Permission denied\n");
}

// On a terminal, what d88 check prints shows a path's control bytes
// escaped, as in its messages.
TEST_F(CheckTest, ControlBytesInPathsAreShownEscapedOnATerminal) {
  if (d88test::findOnPath("script").empty()) GTEST_SKIP() << "no script(1) for a terminal";
  const std::string folder = extracted("tty", {threeFiles("G", 13)});
  d88test::writeFile(path(folder + "/\x1b]0;title\x07"), Bytes(1, 'e'));
  const RunResult r = d88test::runCommand({d88test::findOnPath("script"), "-qec",
                                           std::string(D88_PATH) + " check " + folder, "/dev/null"},
                                          path(""));
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "  extra     \\x1B]0;title\\x07\r\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "\x1b")) << r.out;
}

}  // namespace

// d88 check: a folder d88 x made, compared with its manifest and its
// image. Each scenario extracts a valid image with d88 x, leaves beside it
// the manifest d88 x leaves (made here from the volume library's account,
// field by field as the manifest's struct describes it), and then damages
// the folder, the image or the manifest in one named way.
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
  d88test::writeFile(path(folder + "/.d88-4242-0.part"), Bytes(10, 1));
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
}

}  // namespace

// d88: names made from a slot's bytes, the folders of images and disks,
// nothing replaced, no short file under a listed name, several images with
// one unreadable, and ls. Run against a Windows build under Wine too
// ($D88_COMMAND, $D88EXTRACT_HOST=windows).
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "D88Writer.h"
#include "TestFiles.h"
#include "d88volume/Manifest.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::RunResult;
using d88test::TempDir;
using d88test::Volume;
namespace fs = std::filesystem;

// Returned as a list of words, to which a test adds its arguments; the command itself may take
// more than one.
std::vector<std::string> d88Command() {
  return d88test::commandFromEnvironment("D88_COMMAND", D88_PATH);
}

class D88Test : public ::testing::Test {
 protected:
  std::string image(const std::string& name, const std::vector<Disk>& disks) {
    const std::string path = images_.file(name);
    EXPECT_TRUE(d88test::writeFile(path, d88test::buildImage(disks)));
    return path;
  }
  RunResult d88(const std::vector<std::string>& args) {
    std::vector<std::string> words = d88Command();
    words.insert(words.end(), args.begin(), args.end());
    RunResult r = d88test::runCommand(words, work_.path());
    r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
    r.err.erase(std::remove(r.err.begin(), r.err.end(), '\r'), r.err.end());
    return r;
  }
  // Every regular file under the work folder but the folders' manifests,
  // by its path there.
  std::map<std::string, Bytes> tree() const {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(work_.path())) {
      if (!e.is_regular_file() || e.path().filename() == d88volume::kManifestName) continue;
      files[fs::relative(e.path(), work_.path()).string()] = d88test::readFile(e.path().string());
    }
    return files;
  }
  TempDir images_, work_;
};

// A volume whose slots name `names` (name and extension), each a sector
// of its own filled with its index.
Volume named(const std::vector<std::pair<std::string, std::string>>& names) {
  Volume v;
  for (size_t j = 0; j < names.size(); ++j) {
    // First and last sector are the same, so each file is 512 bytes long. Slot 0 names sector 13,
    // slot 1 sector 14, and so on.
    v.setSlot(
        static_cast<int>(j),
        d88test::slotBytes(names[j].first, names[j].second.empty() ? ' ' : '.', names[j].second,
                           static_cast<uint16_t>(13 + j), static_cast<uint16_t>(13 + j)));
    // Slot j's sector is filled with j + 1, so a file's content tells which slot it came from even
    // when two slots share a name.
    std::fill(v.sector(static_cast<int>(13 + j)), v.sector(static_cast<int>(14 + j)),
              static_cast<uint8_t>(j + 1));
  }
  return v;
}

TEST_F(D88Test, NamesAreWrittenDecodedAndDistinct) {
  const bool windows = d88test::windowsHost();
  const std::string path = image("names.d88", {named({{"\x83\x65\x83\x58\x83\x67", "DAT"},
                                                      {"\xB1\xB2", "TXT"},
                                                      {"\x87\x40", ""},
                                                      {"A/B", ""},
                                                      {"50%", ""},
                                                      {"A*B", ""},
                                                      {"CON", ""},
                                                      {"", "BAS"},
                                                      {"AB", ""},
                                                      {"ab", ""}})
                                                   .toDisk("NAMES")});
  const RunResult r = d88({"x", path});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::map<std::string, Bytes> files = tree();
  // In slot order, so that want[j] must hold the byte j + 1. A percent sign is escaped as well,
  // since it marks the escapes. Windows differs in three places: the asterisk, the device name
  // CON, and AB beside ab, which are one name where case does not count.
  std::vector<std::string> want = {"テスト.DAT",
                                   "ｱｲ.TXT",
                                   "①",
                                   "A%2FB",
                                   "50%25",
                                   windows ? "A%2AB" : "A*B",
                                   windows ? "%43ON" : "CON",
                                   ".BAS",
                                   "AB",
                                   windows ? "ab (2)" : "ab"};
  for (size_t j = 0; j < want.size(); ++j) {
    SCOPED_TRACE(want[j]);
    const auto it = files.find("names/" + want[j]);
    ASSERT_NE(it, files.end()) << r.out;
    EXPECT_EQ(it->second, Bytes(512, static_cast<uint8_t>(j + 1)));
  }
  // Ten slots must give ten files: neither one lost under another's name nor one too many.
  EXPECT_EQ(files.size(), want.size());
}

// The names of the shared table's collisions (tests/saved-names.json), each
// case a disk of its own: a name the host takes for one already written is
// numbered, as the volume library and the page number it, and nothing
// stops on a name that exists.
TEST_F(D88Test, NamesTheHostTakesForOneAreWrittenNumbered) {
  std::ifstream in(D88_SAVED_NAMES);
  ASSERT_TRUE(in) << D88_SAVED_NAMES;
  const nlohmann::json table = nlohmann::json::parse(in);
  ASSERT_FALSE(table["collisions"].empty());
  int k = 0;
  for (const auto& c : table["collisions"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& hex : c["names"]) {
      std::string bytes;
      for (size_t i = 0; i + 1 < hex.get<std::string>().size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.get<std::string>().substr(i, 2), nullptr, 16));
      }
      const size_t dot = bytes.rfind('.');
      names.emplace_back(bytes.substr(0, dot),
                         dot == std::string::npos ? "" : bytes.substr(dot + 1));
    }
    const std::string out = "out" + std::to_string(++k);
    const RunResult r = d88({"x", "-C", out, image("c.d88", {named(names).toDisk("C")})});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto files = tree();
    const auto& want = c[d88test::windowsHost() ? "windows" : "posix"];
    for (size_t j = 0; j < want.size(); ++j) {
      const auto it = files.find(out + "/c/" + want[j].get<std::string>());
      ASSERT_NE(it, files.end()) << want[j] << "\n" << r.out;
      EXPECT_EQ(it->second, Bytes(512, static_cast<uint8_t>(j + 1)));
    }
  }
}

// --raw-names keeps a name's bytes, but a name never becomes a path: on
// Windows "..\..\AB" stays one name in its image's folder.
TEST_F(D88Test, RawNamesStayInTheirImagesFolder) {
  const bool windows = d88test::windowsHost();
  const std::string path = image("raw.d88", {named({{"..\\..\\AB", ""}, {"A:B", ""}}).toDisk("R")});
  fs::create_directories(work_.file("top/out"));
  const RunResult r = d88({"x", "--raw-names", "-C", "top/out", path});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto files = tree();
  EXPECT_EQ(files.size(), 2u) << r.out;
  EXPECT_TRUE(files.count(windows ? "top/out/raw/..%5C..%5CAB" : "top/out/raw/..\\..\\AB"))
      << r.out;
  EXPECT_TRUE(files.count(windows ? "top/out/raw/A%3AB" : "top/out/raw/A:B")) << r.out;
}

TEST_F(D88Test, EachImageAndDiskHasItsOwnFolder) {
  const Disk one = named({{"README", "TXT"}, {"README", "TXT"}}).toDisk("ONE");
  const Disk two = named({{"README", "TXT"}}).toDisk("TWO");
  // Two disks in the first image, one in the second: only the first gets a folder for each disk,
  // numbered from 1.
  const RunResult r = d88({"x", image("set.d88", {one, two}), image("single.d88", {two})});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto files = tree();
  EXPECT_EQ(files.at("set/1 ONE/README.TXT"), Bytes(512, 1));
  EXPECT_EQ(files.at("set/1 ONE/README (2).TXT"), Bytes(512, 2));
  EXPECT_EQ(files.at("set/2 TWO/README.TXT"), Bytes(512, 1));
  EXPECT_EQ(files.at("single/README.TXT"), Bytes(512, 1));  // one disk: no disk folder
  EXPECT_EQ(files.size(), 4u);
  // A second image of the same name, from another folder, in the same call.
  fs::create_directory(images_.file("other"));
  // Both images have the stem `single`, so the second one's folder must be numbered, just as a
  // repeated file name is.
  const std::string again = images_.file("other/single.d88");
  ASSERT_TRUE(d88test::writeFile(again, d88test::buildImage({one})));
  const RunResult r2 = d88({"x", "-C", "second", image("single.d88", {two}), again});
  EXPECT_EQ(r2.status, 0) << r2.err;
  // This tree still holds the first run's files beside those under `second`, so the files are
  // looked up and not counted.
  const auto more = tree();
  EXPECT_EQ(more.at("second/single/README.TXT"), Bytes(512, 1));
  EXPECT_EQ(more.at("second/single (2)/README (2).TXT"), Bytes(512, 2));
}

// Whatever the image is called, its files go into a folder of its own
// inside the folder asked for, and nothing lands outside it.
TEST_F(D88Test, EachImageGoesIntoAFolderOfItsOwnInsideTheFolderAsked) {
  const bool windows = d88test::windowsHost();
  struct Case {
    const char* file;    // the image's file name
    const char* given;   // the path given, from the images' folder
    const char* folder;  // its folder inside -C
    bool onWindows;      // a name that Windows can hold
  };
  const Case cases[] = {
      {"...d88", "...d88", "%2E%2E", true},
      {"..d88", "..d88", "%2E", true},
      {".d88", ".d88", "image", true},
      {"b.d88", "a/../b.d88", "b", true},
      {"CON.d88", "CON.d88", windows ? "%43ON" : "CON", false},
      {"..\\..\\x.d88", "..\\..\\x.d88", "..\\..\\x", false},
  };
  const Disk disk = named({{"README", "TXT"}}).toDisk("D");
  fs::create_directory(images_.file("a"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (windows && !c.onWindows) continue;
    fs::remove_all(work_.file("outer"));
    fs::create_directories(work_.file("outer/inner"));
    image(c.file, {disk});
    const RunResult r = d88({"x", "-C", "outer/inner", images_.file(c.given)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("-> outer/inner/") + c.folder + "\n"), std::string::npos)
        << r.out;
    const auto files = tree();
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files.begin()->first, std::string("outer/inner/") + c.folder + "/README.TXT");
    fs::remove(images_.file(c.file));
  }
}

// A folder is swapped for a link to elsewhere once its first file is
// written: the later files still go into the folder the run made, which is
// where it now lies, and none into the link's target; whether the files are
// written unnamed or under a temporary name, and for a disk's folder too.
TEST_F(D88Test, AFolderSwappedForALinkMidRunDoesNotRedirectTheWrites) {
  if (d88test::windowsHost()) GTEST_SKIP() << "the swap is made under LD_PRELOAD";
  const Disk s = named({{"FIRST", ""}, {"SECOND", ""}, {"THIRD", ""}}).toDisk("S");
  const Disk t = named({{"OTHER", ""}}).toDisk("T");
  struct Case {
    const char* what;
    std::vector<Disk> disks;
    std::string folder;  // the one swapped, inside -C
    const char* flags;
  };
  const Case cases[] = {
      {"an image's folder", {s}, "swap", ""},
      {"an image's folder, temporary names", {s}, "swap", "--overwrite"},
      {"a disk's folder", {s, t}, "swap/1 S", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_.file("out"));
    fs::remove_all(work_.file("elsewhere"));
    fs::create_directory(work_.file("elsewhere"));
    const std::string command =
        // The first file named is the folder's manifest, the second FIRST.
        d88test::hostEventsPrefix("D88_SWAP_AT_NAMING=2 D88_SWAP_FOLDER='" +
                                  work_.file("out/" + c.folder) + "' D88_SWAP_TARGET='" +
                                  work_.file("elsewhere") + "'") +
        "'" + d88Command().front() + "' x " + c.flags + " -C out '" + image("swap.d88", c.disks) +
        "'";
    const RunResult r = d88test::runCommand({"/bin/sh", "-c", command}, work_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::is_symlink(work_.file("out/" + c.folder))) << "no swap: " << r.err;
    EXPECT_TRUE(fs::is_empty(work_.file("elsewhere")));
    for (const std::string name : {"FIRST", "SECOND", "THIRD"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(fs::is_regular_file(work_.file("out/" + c.folder + ".moved/" + name)));
      EXPECT_NE(r.out.find(name + "  complete\n"), std::string::npos) << r.out;
    }
  }
}

// Where an image's folder is to be made, a link or a file already there
// (the image itself, named without an extension) is passed over for the
// next free name; where a disk's folder is to be made in the image's
// folder, it is refused. Neither is followed: nothing is written through
// it.
TEST_F(D88Test, ALinkOrAFileWhereAFolderIsToBeMadeIsNotFollowed) {
  // Under Wine a POSIX link is the folder it points to: only the file.
  const bool links = !d88test::windowsHost();
  const Disk one = named({{"A", ""}}).toDisk("ONE");
  const Disk two = named({{"B", ""}}).toDisk("TWO");
  struct Case {
    const char* what;
    std::vector<Disk> disks;
    const char* place;  // where the link or file is put, inside -C
    bool link;
    const char* reason;  // the end of the message; "" when the next name is taken
  };
  const Case cases[] = {
      {"a link as the image's folder", {one}, "img", true, ""},
      {"a file as the image's folder", {one}, "img", false, ""},
      {"a link as a disk's folder", {one, two}, "img/2 TWO", true, "a link is there, not a folder"},
      {"a file as a disk's folder",
       {one, two},
       "img/2 TWO",
       false,
       "a file is there, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.link && !links) continue;
    fs::remove_all(work_.file("out"));
    fs::remove_all(work_.file("elsewhere"));
    const std::string path = image("img.d88", c.disks);
    const bool disk = std::string(c.reason) != "";
    // A disk's folder is made in the image's own, which a first run made.
    if (disk) {
      ASSERT_EQ(d88({"x", "-C", "out", path}).status, 0);
    }
    fs::remove_all(work_.file("out/" + std::string(c.place)));
    fs::create_directories(fs::path(work_.file("out/" + std::string(c.place))).parent_path());
    fs::create_directory(work_.file("elsewhere"));
    const std::string place = work_.file("out/" + std::string(c.place));
    if (c.link) {
      fs::create_directory_symlink(work_.file("elsewhere"), place);
    } else {
      ASSERT_TRUE(d88test::writeFile(place, Bytes{'x'}));
    }
    const RunResult r = d88({"x", "-C", "out", path});
    EXPECT_TRUE(fs::is_empty(work_.file("elsewhere")));
    if (!disk) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(d88test::readFile(work_.file("out/img (2)/A")), Bytes(512, 1)) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("cannot make the folder out/") + c.place + ": " + c.reason),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;  // that disk is left
  }
}

// A folder that holds files but no manifest was not made by d88 x for
// this image: it is never written into, the next free name is; an empty
// one is used as it is.
TEST_F(D88Test, AFolderWithoutAManifestIsWrittenIntoOnlyWhenEmpty) {
  const std::string path = image("keep.d88", {named({{"A", "TXT"}, {"B", ""}}).toDisk("K")});
  fs::create_directory(work_.file("keep"));
  ASSERT_TRUE(d88test::writeFile(work_.file("keep/A.TXT"), Bytes{'m', 'i', 'n', 'e'}));
  fs::create_directory(work_.file("keep (2)"));
  const RunResult r = d88({"x", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" -> ./keep (2)\n"), std::string::npos) << r.out;
  const auto files = tree();
  EXPECT_EQ(files.at("keep/A.TXT"), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(files.at("keep (2)/A.TXT"), Bytes(512, 1));
  EXPECT_EQ(files.size(), 3u);
}

// A run again into the folder of the same image resumes: a file whose
// bytes are the image's is left as it is (not rewritten: the same inode), a
// missing one written, and one cut, changed or swapped for a link kept and
// told, status 1, until --overwrite replaces it. What a link points to is
// never touched.
TEST_F(D88Test, AResumedFolderKeepsWhatDiffersUnlessAsked) {
  const std::string path =
      image("keep.d88", {named({{"A", "TXT"}, {"B", ""}, {"C", ""}}).toDisk("K")});
  ASSERT_TRUE(d88test::writeFile(work_.file("theirs"), Bytes{'t'}));
  const auto inode = [&](const char* name) {
    struct stat st {};
    ::lstat(work_.file(std::string("keep/") + name).c_str(), &st);
    return st.st_ino;
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;  // of keep/A.TXT
    bool kept;                                       // without --overwrite
  };
  const Case cases[] = {
      {"deleted", [](const std::string& f) { fs::remove(f); }, false},
      {"cut", [](const std::string& f) { fs::resize_file(f, 100); }, true},
      {"changed", [](const std::string& f) { d88test::writeFile(f, Bytes(512, 9)); }, true},
      {"grown", [](const std::string& f) { d88test::writeFile(f, Bytes(513, 1)); }, true},
      {"a link",
       [&](const std::string& f) {
         fs::remove(f);
         fs::create_symlink(work_.file("theirs"), f);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "a link" && d88test::windowsHost()) continue;
    fs::remove_all(work_.file("keep"));
    ASSERT_EQ(d88({"x", path}).status, 0);
    const auto b = inode("B");
    c.damage(work_.file("keep/A.TXT"));
    const RunResult again = d88({"x", path});
    EXPECT_EQ(again.status, c.kept ? 1 : 0) << again.err;
    EXPECT_NE(again.out.find(" -> ./keep (resumed)\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("  B  complete, up to date\n"), std::string::npos) << again.out;
    EXPECT_EQ(inode("B"), b);
    EXPECT_EQ(
        again.err.find("A.TXT differs from the image's file: kept (--overwrite replaces it)") !=
            std::string::npos,
        c.kept)
        << again.err;
    const std::string counts = c.kept ? "  0 files written (0 complete, 0 with gaps, 0 suspect), 2 "
                                        "up to date, 1 not written: 1 differs\n"
                                      : "  1 file written (1 complete, 0 with gaps, 0 suspect), 2 "
                                        "up to date, 0 not written\n";
    EXPECT_NE(again.out.find(counts), std::string::npos) << again.out;
    EXPECT_EQ(fs::is_symlink(work_.file("keep/A.TXT")), std::string(c.what) == "a link");
    const RunResult replaced = d88({"x", "--overwrite", path});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_FALSE(fs::is_symlink(work_.file("keep/A.TXT")));
    EXPECT_EQ(d88test::readFile(work_.file("keep/A.TXT")), Bytes(512, 1));
    EXPECT_EQ(inode("B"), b);
    EXPECT_EQ(d88test::readFile(work_.file("theirs")), Bytes{'t'});
    EXPECT_EQ(tree().size(), 4u);  // keep/A.TXT, B, C and theirs
  }
}

// Where the file system has no unnamed files, each file is written under a
// temporary name and renamed, with a rename that never replaces (or, where
// there is none, a link of the temporary name and its removal): a resumed
// folder gets its missing file so, what differs is kept, and no temporary
// name stays.
TEST_F(D88Test, WithoutUnnamedFilesNothingIsReplacedEither) {
  if (d88test::windowsHost()) GTEST_SKIP() << "the file system is changed under LD_PRELOAD";
  const std::string path =
      image("keep.d88", {named({{"A", "TXT"}, {"B", ""}, {"C", ""}}).toDisk("K")});
  for (const char* settings :
       {"D88_NO_UNNAMED_FILES=1", "D88_NO_UNNAMED_FILES=1 D88_NO_RENAME_NOREPLACE=1"}) {
    SCOPED_TRACE(settings);
    fs::remove_all(work_.file("keep"));
    const std::string command =
        d88test::hostEventsPrefix(settings) + "'" + d88Command().front() + "' x '" + path + "'";
    ASSERT_EQ(d88test::runCommand({"/bin/sh", "-c", command}, work_.path()).status, 0);
    ASSERT_TRUE(d88test::writeFile(work_.file("keep/A.TXT"), Bytes{'m', 'i', 'n', 'e'}));
    fs::remove(work_.file("keep/B"));
    ASSERT_TRUE(d88test::writeFile(work_.file("theirs"), Bytes{'t'}));
    fs::remove(work_.file("keep/C"));
    fs::create_symlink(work_.file("theirs"), work_.file("keep/C"));
    const RunResult r = d88test::runCommand({"/bin/sh", "-c", command}, work_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("A.TXT differs"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/C differs"), std::string::npos) << r.err;
    EXPECT_EQ(d88test::readFile(work_.file("keep/A.TXT")), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(d88test::readFile(work_.file("keep/B")), Bytes(512, 2));
    EXPECT_EQ(d88test::readFile(work_.file("theirs")), Bytes{'t'});
    for (const auto& e : fs::directory_iterator(work_.file("keep"))) {
      if (e.path().filename() == d88volume::kManifestName) continue;
      EXPECT_EQ(e.path().filename().string().find(".d88-"), std::string::npos) << e.path();
    }
  }
}

// Started with standard input closed (as from some schedulers), the
// folder held open may be given descriptor 0: it is a folder all the same.
TEST_F(D88Test, AFolderHeldOnDescriptorZeroIsUsed) {
  if (d88test::windowsHost()) GTEST_SKIP() << "POSIX descriptors";
  const std::string path = image("closed.d88", {named({{"A", "TXT"}}).toDisk("Z")});
  const std::string command = "exec 0<&-; '" + d88Command().front() + "' x -C out '" + path + "'";
  const RunResult r = d88test::runCommand({"/bin/sh", "-c", command}, work_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d88test::readFile(work_.file("out/closed/A.TXT")), Bytes(512, 1)) << r.out;
}

// An image of eight disks, each with a file of one sector and one of 200,
// for runs stopped or failing in the middle of the large one.
std::vector<Disk> smallAndLargeDisks() {
  Volume v;
  v.addFile(0, "SMALL", "", 13, Bytes(512, 1));
  v.addFile(1, "LARGE", "", 14, d88test::pattern(200 * 512, 2));
  return std::vector<Disk>(8, v.toDisk("D"));
}

// The shell words that have the program send itself `signal` just before
// its third write to a file: the first disk's LARGE (after the folder's
// manifest and SMALL), which is then being written.
std::string signalInFirstLarge(int signal) {
  return d88test::hostEventsPrefix("D88_INTERRUPT_AT_WRITE=3 D88_INTERRUPT_SIGNAL=" +
                                   std::to_string(signal));
}

// What a run left in `big`: every file whole (SMALL 512 bytes, LARGE
// 200 sectors) under its name, none short, no temporary file; how many
// LARGE files there are.
int checkNothingShortIsLeft(const std::map<std::string, Bytes>& files) {
  int large = 0;
  for (const auto& [name, bytes] : files) {
    EXPECT_EQ(name.find(".d88-"), std::string::npos) << name;
    const bool isLarge = name.find("LARGE") != std::string::npos;
    large += isLarge ? 1 : 0;
    EXPECT_EQ(bytes.size(), isLarge ? 200u * 512 : 512u) << name;
  }
  return large;
}

// No file is ever there short under its listed name, and no temporary
// file is left, whether the file is written unnamed or, to replace one,
// under a temporary name: after a write past the file-size limit (a write
// error of that file alone, the others written), and after each signal
// that stops a run in the middle of a file, which then ends by that
// signal as its caller expects. A signal the caller set to be ignored
// stays ignored: the run goes on to its end.
TEST_F(D88Test, NoShortFileIsLeftUnderItsName) {
  if (d88test::windowsHost()) GTEST_SKIP() << "POSIX file-size limits and signals";
  const std::string path = image("big.d88", smallAndLargeDisks());
  struct Case {
    std::string what;
    std::string before;  // shell words before the program's
    int status;          // 128 + N: ended by signal N, as the shell tells
    int large;           // LARGE files written
    std::string error;   // on standard error, once per LARGE not written
  };
  std::vector<Case> cases = {
      // dash's ulimit -f counts 512-byte blocks: LARGE is past it.
      {"a file-size limit", "ulimit -f 64; exec", 1, 0, "LARGE: File too large\n"},
      {"SIGINT ignored", "trap '' INT; " + signalInFirstLarge(SIGINT), 0, 8, ""},
      {"SIGHUP ignored (nohup)", signalInFirstLarge(SIGHUP) + "nohup", 0, 8, ""},
  };
  for (const auto& [name, signal] :
       std::vector<std::pair<std::string, int>>{{"SIGINT", SIGINT},
                                                {"SIGTERM", SIGTERM},
                                                {"SIGHUP", SIGHUP},
                                                {"SIGQUIT", SIGQUIT},
                                                {"SIGPIPE", SIGPIPE}}) {
    cases.push_back({name, "ulimit -c 0; " + signalInFirstLarge(signal), 128 + signal, 0, ""});
  }
  for (const Case& c : cases) {
    for (const char* mode : {"", "--overwrite"}) {
      SCOPED_TRACE(c.what + " " + mode);
      fs::remove_all(work_.file("big"));
      const std::string command =
          c.before + " '" + d88Command().front() + "' x " + mode + " '" + path + "'";
      const RunResult r =
          d88test::runCommand({"/bin/sh", "-c", command + " >/dev/null"}, work_.path());
      EXPECT_EQ(r.status, c.status) << command << "\n" << r.err;
      const auto files = tree();
      EXPECT_TRUE(files.count("big/1 D/SMALL")) << "the run ended before its first file";
      const int large = checkNothingShortIsLeft(files);
      if (c.status > 128) continue;  // stopped in the first LARGE
      EXPECT_EQ(large, c.large);
      EXPECT_EQ(files.size(), 8u + large);  // and every SMALL
      size_t told = 0;
      for (size_t at = 0; !c.error.empty() && (at = r.err.find(c.error, at)) != std::string::npos;
           ++at) {
        ++told;
      }
      EXPECT_EQ(told, c.error.empty() ? 0u : 8u - large) << r.err;
    }
  }
}

// Past the file-size limit, what ls and info print is a write error with
// its reason, not the end of the program.
TEST_F(D88Test, AFileSizeLimitIsAWriteErrorOfEveryCommand) {
  if (d88test::windowsHost()) GTEST_SKIP() << "POSIX file-size limits";
  const std::string path = image("big.d88", smallAndLargeDisks());
  for (const char* command : {"ls", "info"}) {
    SCOPED_TRACE(command);
    // dash's ulimit -f counts 512-byte blocks: the listing is longer.
    const std::string line =
        "ulimit -f 1; exec '" + d88Command().front() + "' " + command + " '" + path + "' >listing";
    const RunResult r = d88test::runCommand({"/bin/sh", "-c", line}, work_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
  }
}

// A run killed outright leaves its temporary file (when it writes under
// one, to replace a file), under a name that says what it is; the next run
// into that folder removes it, whether or not it replaces files, but never
// the file of a run that still lives.
TEST_F(D88Test, AKilledRunsTemporaryFileIsRemovedByTheNext) {
  if (d88test::windowsHost()) GTEST_SKIP() << "killed under LD_PRELOAD";
  const std::string path = image("big.d88", smallAndLargeDisks());
  for (const char* next : {"", "--overwrite"}) {
    SCOPED_TRACE(std::string("then ") + next);
    fs::remove_all(work_.file("big"));
    const std::string killed =
        signalInFirstLarge(SIGKILL) + "'" + d88Command().front() + "' x --overwrite '" + path + "'";
    EXPECT_EQ(d88test::runCommand({"/bin/sh", "-c", killed}, work_.path()).status, 128 + SIGKILL);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work_.file("big/1 D"))) {
      const std::string name = e.path().filename().string();
      if (name != "SMALL") left.push_back(name);
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".d88-unfinished-", 0), 0u) << left[0];
    // Process 1 lives as long as the machine: its file stays.
    const std::string live = work_.file("big/1 D/.d88-unfinished-1-0");
    ASSERT_TRUE(d88test::writeFile(live, Bytes(7, 'x')));
    const RunResult r = d88({"x", next, path});
    EXPECT_EQ(r.status, *next != '\0' ? 0 : 1) << r.err;  // SMALL is there
    EXPECT_FALSE(fs::exists(work_.file("big/1 D/" + left[0])));
    EXPECT_EQ(d88test::readFile(live), Bytes(7, 'x'));
    fs::remove(live);
    EXPECT_EQ(checkNothingShortIsLeft(tree()), 8);
  }
}

// On every host a run's temporary file whose writer is gone (here an id no
// process can have: past Linux's largest, a multiple of four as Windows'
// are) is removed when a run takes its folder; other names stay.
TEST_F(D88Test, ATemporaryFileOfAGoneRunIsRemovedOnEveryHost) {
  const std::string path = image("left.d88", {named({{"A", ""}}).toDisk("L")});
  // The folder an earlier run made, which the next resumes.
  ASSERT_EQ(d88({"x", path}).status, 0);
  const std::string gone = work_.file("left/.d88-unfinished-4194312-0");
  const std::string other = work_.file("left/.d88-unfinished-4194312-0.txt");
  ASSERT_TRUE(d88test::writeFile(gone, Bytes(100, 'x')));
  ASSERT_TRUE(d88test::writeFile(other, Bytes(1, 'x')));
  const RunResult r = d88({"x", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(d88test::readFile(work_.file("left/A")), Bytes(512, 1));
}

// With standard output a pipe closed early (d88 x ... | head -1), the run
// stops at its next line without a word, as other programs do, and
// leaves no temporary file. With that signal ignored by its caller, it
// writes every file and says that its lines could not be written.
TEST_F(D88Test, AClosedPipeStopsTheRunQuietly) {
  if (d88test::windowsHost()) GTEST_SKIP() << "POSIX pipes";
  Volume v;
  for (int j = 0; j < 100; ++j) {
    v.addFile(j, "F" + std::to_string(j), "", static_cast<uint16_t>(13 + j), Bytes(512, 1));
  }
  const std::string path = image("many.d88", std::vector<Disk>(4, v.toDisk("MANY")));
  struct Case {
    const char* before;
    int status;
    const char* error;
    size_t files;  // at least
  };
  const Case cases[] = {
      {"", 128 + SIGPIPE, "", 0},
      {"trap '' PIPE; ", 1, "d88: cannot write the lines: Broken pipe\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    fs::remove_all(work_.file("many"));
    // The reader is gone before the program starts: its first line stops it.
    const std::string command = std::string(c.before) + "{ sleep 0.2; exec '" +
                                d88Command().front() + "' x --overwrite '" + path +
                                "'; } | true; exit ${PIPESTATUS[0]}";
    const RunResult r = d88test::runCommand({"/bin/bash", "-c", command}, work_.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.error);
    const auto files = tree();
    EXPECT_GE(files.size(), c.files);
    for (const auto& [name, bytes] : files) {
      EXPECT_EQ(name.find(".d88-"), std::string::npos) << name;
      EXPECT_EQ(bytes.size(), 512u) << name;
    }
  }
}

// A run stopped in the middle of an image (an interrupt, which ends the
// process) leaves its manifest; the next run resumes there: every file is
// whole afterwards, and none that was whole is written again.
TEST_F(D88Test, AStoppedRunIsResumedToTheEnd) {
  if (d88test::windowsHost()) GTEST_SKIP() << "the interrupt is sent under LD_PRELOAD";
  Volume v;
  v.addFile(0, "SMALL", "", 13, Bytes(512, 1));
  v.addFile(1, "LARGE", "", 14, d88test::pattern(20 * 512, 2));
  const std::string path = image("big.d88", std::vector<Disk>(4, v.toDisk("D")));
  // The first write is the manifest; the fifth the second disk's LARGE.
  const std::string command = d88test::hostEventsPrefix("D88_INTERRUPT_AT_WRITE=5") + "'" +
                              d88Command().front() + "' x '" + path + "' >/dev/null 2>&1";
  const RunResult stopped = d88test::runCommand({"/bin/sh", "-c", command}, work_.path());
  EXPECT_EQ(stopped.status, 130);
  std::map<std::string, ino_t> before;
  for (const auto& [name, bytes] : tree()) {
    struct stat st {};
    ASSERT_EQ(::stat(work_.file(name).c_str(), &st), 0);
    before[name] = st.st_ino;
  }
  EXPECT_EQ(before.size(), 3u);  // 1 D/SMALL, 1 D/LARGE, 2 D/SMALL
  const RunResult resumed = d88({"x", path});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("  5 files written (5 complete, 0 with gaps, 0 suspect), 3 up to "
                             "date, 0 not written\n"),
            std::string::npos)
      << resumed.out;
  const auto files = tree();
  EXPECT_EQ(files.size(), 8u);
  for (const auto& [name, bytes] : files) {
    const bool large = name.find("LARGE") != std::string::npos;
    EXPECT_EQ(bytes, large ? d88test::pattern(20 * 512, 2) : Bytes(512, 1)) << name;
    if (before.count(name) == 0) continue;
    struct stat st {};
    ::stat(work_.file(name).c_str(), &st);
    EXPECT_EQ(st.st_ino, before[name]) << name << " was written again";
  }
}

// `d88 x games` where the image has no extension: its folder cannot take
// the image's own name, and takes the next free one.
TEST_F(D88Test, AnImageWithoutAnExtensionGetsAFolderBesideItself) {
  ASSERT_TRUE(d88test::writeFile(work_.file("games"),
                                 d88test::buildImage({named({{"A", ""}}).toDisk("G")})));
  const RunResult r = d88({"x", "games"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("games -> ./games (2)\n"), 0u) << r.out;
  EXPECT_EQ(d88test::readFile(work_.file("games (2)/A")), Bytes(512, 1));
}

// A folder given is searched: an entry it cannot read (a dangling link
// named as an image) is told, the status is 1, and the others are
// extracted at their paths. A path's control bytes are shown escaped in
// the messages.
TEST_F(D88Test, AFolderIsSearchedAndWhatCannotBeReadIsTold) {
  if (d88test::windowsHost()) GTEST_SKIP() << "POSIX links and names";
  fs::create_directories(images_.file("coll/pc88"));
  image("coll/pc88/disk03.d88", {named({{"A", ""}}).toDisk("P")});
  fs::create_symlink(images_.file("nowhere"), images_.file("coll/gone.d88"));
  ASSERT_TRUE(d88test::writeFile(images_.file("coll/e\x1b]0;x\x07.d88"), Bytes(100, 0)));
  const RunResult r = d88({"x", "-C", "out", images_.file("coll")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read " + images_.file("coll/gone.d88") + ": "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(images_.file("coll/e\\x1B]0;x\\x07.d88") + ": "), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(tree().at("out/pc88/disk03/A"), Bytes(512, 1));
}

// A name's control bytes kept by --raw-names are written as they are but
// shown escaped on a terminal (a pseudo-terminal here), never sent to it;
// into a pipe the lines stay the names' bytes.
TEST_F(D88Test, ARawNamesControlBytesAreShownEscapedOnATerminal) {
  if (d88test::windowsHost()) GTEST_SKIP() << "a pseudo-terminal";
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to make a pseudo-terminal";
  const std::string path = image("t.d88", {named({{"A\x1b]0", ""}}).toDisk("T")});
  const std::string x = "'" + d88Command().front() + "' x --raw-names '" + path + "'";
  fs::remove_all(work_.file("t"));
  const RunResult piped = d88test::runCommand({"/bin/sh", "-c", x}, work_.path());
  EXPECT_NE(piped.out.find("  A\x1b]0  complete\n"), std::string::npos) << piped.out;
  fs::remove_all(work_.file("t"));
  const RunResult shown = d88test::runCommand(
      {"/usr/bin/script", "-qec", x + " 2>/dev/null", "/dev/null"}, work_.path());
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("  A\\x1B]0  complete"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << shown.out;
  EXPECT_TRUE(fs::exists(work_.file("t/A\x1b]0")));
}

TEST_F(D88Test, OneUnreadableImageDoesNotStopTheOthers) {
  const std::string good = image("good.d88", {named({{"A", ""}}).toDisk("G")});
  // The missing image comes first, so A can be written only if the run goes on after the failure.
  const RunResult r = d88({"x", images_.file("missing.d88"), good});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
  EXPECT_EQ(tree().at("good/A"), Bytes(512, 1));
}

// An image that cannot be opened is said so once, and nothing more of it.
TEST_F(D88Test, AnImageThatCannotBeOpenedIsToldOnce) {
  const std::string missing = images_.file("missing.d88");
  for (const char* command : {"ls", "info"}) {
    SCOPED_TRACE(command);
    const RunResult r = d88({command, missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(": cannot open " + missing + ": "), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Runs the program with `args` in the work folder, a pseudo-terminal its
// standard input, output and error: what the terminal was given (its
// line ends as '\n'), and the exit status.
RunResult onTerminal(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> words = d88Command();
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  RunResult r;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (::chdir(cwd.c_str()) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (child < 0) return r;
  char buffer[4096];
  for (;;) {  // until EIO: the program's side is closed
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
  return r;
}

// Names that would work the terminal they are printed on: an escape
// sequence that retitles it, one that clears it, and the C1 control
// character that does the same on a terminal that takes C1 codes in
// UTF-8. On a terminal every command shows them escaped, the image's path
// too, and whatever the names written (--raw-names keeps their bytes):
// nothing of them reaches the terminal as a control. Elsewhere the lines
// carry the names as written, and the messages are escaped wherever they
// go.
TEST_F(D88Test, ControlBytesInNamesNeverReachTheTerminal) {
  if (d88test::windowsHost()) GTEST_SKIP() << "a POSIX pseudo-terminal";
  Volume v;
  v.setSlot(0, d88test::slotBytes("\x1B]0;PWN\x07", ' ', "", 13, 13));
  v.setSlot(1, d88test::slotBytes("E", '.', "\x1B[J", 14, 14));
  v.setSlot(2, d88test::slotBytes("\xC2\x9B\x32\x4A", ' ', "", 15, 15));
  const std::string path = image("t\x1B]0;X\x07\xC2\x9B.d88", {v.toDisk("TERM")});
  // Each control, whole, as a terminal would take it.
  const std::vector<std::string> controls = {"\x1B]", "\x1B[J", "\x07", "\xC2\x9B"};
  const std::string shownPath = images_.file("t\\x1B]0;X\\x07\\xC2\\x9B.d88");
  const std::string jsonPath = images_.file("t\\u001b]0;X\\u0007\\u009b.d88");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // as the terminal must show it
  };
  const Case cases[] = {
      {{"ls", path}, {shownPath + "\n"}},
      {{"info", path}, {"image: " + shownPath}},
      {{"ls", "--json", path}, {jsonPath}},
      {{"info", "--json", path}, {jsonPath}},
      {{"x", "--json", "-C", "json", path}, {jsonPath}},
      {{"catalog", path}, {jsonPath}},
      {{"x", "-C", "safe", path},
       {shownPath + " -> safe/t%1B]0;X%07\\xC2\\x9B\n", "  %1B]0;PWN%07  "}},
      {{"x", "--raw-names", "-C", "raw", path},
       {"  \\x1B]0;PWN\\x07  complete\n", "  E.\\x1B[J  complete\n", "  \\xC2\\x9B2J  complete\n"}},
      // Again: the folder resumed, each name told as before.
      {{"x", "--raw-names", "-C", "raw", path},
       {"  \\x1B]0;PWN\\x07  complete, up to date\n", "  \\xC2\\x9B2J  complete, up to date\n"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + (a == path ? "IMAGE" : a);
    SCOPED_TRACE(line);
    const RunResult r = onTerminal(c.args, work_.path());
    EXPECT_NE(r.status, -1);
    for (const std::string& control : controls) {
      EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
    }
    for (const std::string& shown : c.shown)
      EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
  }
  // Not on a terminal: the lines name the files as written; a message is
  // escaped all the same.
  fs::remove_all(work_.file("raw"));
  const RunResult first = d88({"x", "--raw-names", "-C", "raw", path});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("  \x1B]0;PWN\x07  complete\n"), std::string::npos) << first.out;
  EXPECT_NE(d88({"ls", path}).out.find(path + "\n"), std::string::npos);
  // A file changed since: the message that keeps it names it.
  ASSERT_TRUE(d88test::writeFile(work_.file("raw/t%1B]0;X%07\xC2\x9B/\x1B]0;PWN\x07"), Bytes{'x'}));
  const RunResult again = d88({"x", "--raw-names", "-C", "raw", path});
  EXPECT_NE(again.err.find("/\\x1B]0;PWN\\x07 differs"), std::string::npos) << again.err;
  for (const std::string& control : controls) {
    EXPECT_EQ(again.err.find(control), std::string::npos) << again.err;
  }
}

TEST_F(D88Test, LsTellsEachFilesHealthAndJsonTheAccounts) {
  Disk d = named({{"A", "TXT"}, {"B", ""}}).toDisk("LS");
  // Nine sectors a track: track 1, record 4 is 1 * 9 + 4 = 13, the sector that named() gives slot
  // 0.
  d.tracks[1].records[4].status = 0xB0;  // logical 13: A.TXT's sector
  const std::string path = image("ls.d88", {d});
  const RunResult text = d88({"ls", path});
  // A suspect file gives status 2, apart from the 1 of an image that cannot be opened.
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.out.find("  disk 1 \"LS\" 2DD\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("512  suspect     A.TXT\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("512  complete    B\n"), std::string::npos) << text.out;
  // The suspect file counts in the total as well: 2 * 512 = 1024 bytes.
  EXPECT_NE(text.out.find("2 files, 1024 bytes: 1 complete, 0 with gaps, 1 suspect, 0 not written"),
            std::string::npos);
  // The same path given twice must give two entries; the second is then looked into, to see that
  // it is as full as the first.
  const RunResult json = d88({"ls", "--json", path, path});
  EXPECT_EQ(json.status, 2);
  const auto doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc["images"].size(), 2u);
  EXPECT_EQ(doc["images"][1]["disks"][0]["files"][0]["outcome"], "suspect");
}

// Every image whose status is 2 says why, in ls (after its counts), in
// info and in the accounts of ls --json; a whole one says nothing.
TEST_F(D88Test, EveryDamagedImageSaysWhy) {
  const Volume v = named({{"A", ""}, {"B", ""}, {"C", ""}});
  const Bytes first = d88test::buildDisk(v.toDisk("ONE"));
  Bytes cut = d88test::buildImage({v.toDisk("ONE"), v.toDisk("TWO")});
  cut.resize(first.size() + 30000);  // past every file of the second disk
  Disk noSector = v.toDisk("ONE");
  auto& directory = noSector.tracks[1].records;  // logical 9..17: the directory's 9..12
  directory.erase(directory.begin() + 1);        // logical 10
  Disk damaged = v.toDisk("ONE");
  auto& track1 = damaged.tracks[1].records;
  track1[14 - 9].status = 0xB0;             // B: suspect
  track1.erase(track1.begin() + (13 - 9));  // A: unreadable
  track1[15 - 9 - 1].data.resize(256);      // C: unreadable too (its only sector short)
  const struct {
    const char* what;
    Bytes image;
    int status;
    std::vector<std::string> reasons;
  } cases[] = {
      {"whole", d88test::buildImage({v.toDisk("ONE")}), 0, {}},
      {"cut after its last file",
       cut,
       2,
       {"cut short inside disk 2 at byte " + std::to_string(30000)}},
      {"a directory sector missing",
       d88test::buildImage({noSector}),
       2,
       {"directory of disk 1 read in part: 1 of 5 sectors missing, the files its slots listed "
        "are unknown"}},
      {"damaged files",
       d88test::buildImage({damaged}),
       2,
       {"1 file with suspect sectors, 2 unreadable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = images_.file("why.d88");
    ASSERT_TRUE(d88test::writeFile(path, c.image));
    const RunResult ls = d88({"ls", path});
    const RunResult info = d88({"info", path});
    const RunResult json = d88({"ls", "--json", path});
    EXPECT_EQ(ls.status, c.status) << ls.err;
    EXPECT_EQ(info.status, c.status) << info.err;
    EXPECT_EQ(json.status, c.status) << json.err;
    std::string lines;
    for (const std::string& reason : c.reasons) lines += "damaged: " + reason + "\n";
    const size_t counts = ls.out.find(" not written\n");
    ASSERT_NE(counts, std::string::npos) << ls.out;
    EXPECT_EQ(ls.out.substr(counts + 13), lines.empty() ? "" : "  " + lines) << ls.out;
    // info's last lines, after the disks and any check.
    EXPECT_GE(info.out.size(), lines.size());
    EXPECT_EQ(info.out.substr(info.out.size() - std::min(lines.size(), info.out.size())), lines)
        << info.out;
    EXPECT_EQ(info.out.find("damaged: ") == std::string::npos, c.reasons.empty()) << info.out;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["images"][0]["image"]["reasons"], c.reasons);
  }
}

// ls --json leaves no image out: one that cannot be opened, or is no D88
// image, has an entry with its error as its one reason and the status 1.
TEST_F(D88Test, LsJsonGivesAnImageItCannotReadAnEntry) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const std::string picture = images_.file("picture.d88");
  ASSERT_TRUE(d88test::writeFile(picture, png));
  const std::string missing = images_.file("missing.d88");
  const std::string good = image("good.d88", {named({{"A", ""}}).toDisk("G")});
  const RunResult r = d88({"ls", "--json", missing, good, picture});
  EXPECT_EQ(r.status, 1);
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["images"].size(), 3u) << r.out;
  const std::string cannotOpen = "cannot open the image: " + std::string(std::strerror(ENOENT));
  const struct {
    std::string path, error;
    int status;
  } want[] = {{missing, cannotOpen, 1}, {good, "", 0}, {picture, "not a D88 image", 1}};
  for (size_t k = 0; k < std::size(want); ++k) {
    SCOPED_TRACE(want[k].path);
    const auto& entry = doc["images"][k];
    EXPECT_EQ(entry["image"]["path"], want[k].path);
    EXPECT_EQ(entry["status"], want[k].status);
    EXPECT_EQ(entry["version"], doc["images"][1]["version"]);
    if (want[k].error.empty()) {
      EXPECT_FALSE(entry["image"].contains("error"));
      continue;
    }
    EXPECT_EQ(entry["image"]["error"], want[k].error);
    EXPECT_EQ(entry["image"]["reasons"], std::vector<std::string>{want[k].error});
    EXPECT_EQ(entry["disks"], nlohmann::json::array());
  }
  // Each said once on standard error, as without --json.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

// A file of another kind is refused by every command, unless --force: no
// listing, no folder, and an error record in the catalogue. The sample
// and damaged images are D88 images.
TEST_F(D88Test, AFileThatIsNotAD88ImageIsRefusedUnlessForced) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const std::pair<std::string, Bytes> others[] = {
      {images_.file("picture.d88"), png},
      {images_.file("program.d88"), d88test::readFile("/usr/bin/ls")}};
  for (const auto& [path, bytes] : others) {
    ASSERT_TRUE(d88test::writeFile(path, bytes));
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"ls"}, {"ls", "--json"}, {"x"}, {"info"}, {"catalog"}}) {
      std::vector<std::string> args = command;
      args.push_back(path);
      SCOPED_TRACE(path + " " + command.back());
      const RunResult r = d88(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(path + ": not a D88 image\n"), std::string::npos) << r.err;
      EXPECT_TRUE(tree().empty());
      if (command[0] == "catalog") {
        const auto record = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
        EXPECT_EQ(record["error"], "not a D88 image");
        EXPECT_TRUE(record["sha256"].is_string());
      } else if (command.size() == 1) {
        EXPECT_EQ(r.out, "");
      }
    }
  }
  const std::string picture = others[0].first;
  for (const char* command : {"ls", "x", "info", "catalog"}) {
    SCOPED_TRACE(command);
    const RunResult r = d88({command, "--force", picture});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("not a D88 image"), std::string::npos) << r.err;
  }
  // The sample, and the sample cut short: not refused.
  const std::string sample = images_.file("sample.d88");
  ASSERT_EQ(
      d88test::runCommand({MAKE_SAMPLE_PATH, SAMPLE_DESCRIPTION, sample}, work_.path()).status, 0);
  Bytes cut = d88test::readFile(sample);
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(d88test::writeFile(images_.file("cut.d88"), cut));
  EXPECT_EQ(d88({"ls", sample}).status, 0);
  const RunResult damaged = d88({"ls", images_.file("cut.d88")});
  EXPECT_EQ(damaged.status, 2) << damaged.err;
  EXPECT_EQ(damaged.err, "");
}

// A file is written only when its first sector is whole: found is not
// enough. Each outcome's word is the same in ls, x and the catalogue, and
// each count its own.
TEST_F(D88Test, EachOutcomeIsToldInOneWordEverywhere) {
  Volume v = named({{"WHOLE", ""}, {"SHORT", ""}, {"GONE", ""}, {"SUSPECT", ""}, {"EMPTY", ""}});
  v.setSlot(4, d88test::slotBytes("EMPTY", ' ', "", 17, 16));
  v.setSlot(5, d88test::slotBytes("GAPS", ' ', "", 20, 22));
  Disk d = v.toDisk("W");
  auto& track1 = d.tracks[1].records;       // logical 9..17: sectors 1..9
  track1[14 - 9].data.resize(256);          // SHORT's only sector
  track1[16 - 9].status = 0xB0;             // SUSPECT's
  track1.erase(track1.begin() + (15 - 9));  // GONE's
  auto& track2 = d.tracks[2].records;       // logical 18..26
  track2.erase(track2.begin() + (21 - 18));
  track2.erase(track2.begin() + (22 - 18 - 1));  // GAPS' second and third
  const std::string path = image("words.d88", {d});
  const std::map<std::string, std::string> want = {{"WHOLE", "complete"},  {"SHORT", "unreadable"},
                                                   {"GONE", "unreadable"}, {"SUSPECT", "suspect"},
                                                   {"EMPTY", "empty"},     {"GAPS", "gaps"}};
  const RunResult ls = d88({"ls", path});
  EXPECT_EQ(ls.status, 2);
  const RunResult x = d88({"x", path});
  EXPECT_EQ(x.status, 2);
  for (const auto& [name, word] : want) {
    SCOPED_TRACE(name);
    EXPECT_NE(ls.out.find(word + std::string(12 - word.size(), ' ') + name + "\n"),
              std::string::npos)
        << ls.out;
    const bool written = word != "unreadable" && word != "empty";
    EXPECT_NE(x.out.find("  " + name + "  " + word + (written ? "\n" : ", not written\n")),
              std::string::npos)
        << x.out;
    EXPECT_EQ(tree().count("words/" + name), written ? 1u : 0u);
  }
  const RunResult catalog = d88({"catalog", path});
  EXPECT_EQ(catalog.status, 2);
  std::istringstream lines(catalog.out);
  std::map<std::string, nlohmann::json> files;
  for (std::string line; std::getline(lines, line);) {
    const auto rec = nlohmann::json::parse(line);
    if (rec["type"] == "file") files[rec["name"]] = rec;
  }
  ASSERT_EQ(files.size(), want.size()) << catalog.out;
  for (const auto& [name, word] : want) EXPECT_EQ(files[name]["health"], word) << name;
  EXPECT_EQ(files["GAPS"]["missingSectors"], 2);
  EXPECT_EQ(files["GAPS"]["suspectSectors"], 0);
  EXPECT_EQ(files["SUSPECT"]["missingSectors"], 0);
  EXPECT_EQ(files["SUSPECT"]["suspectSectors"], 1);
  EXPECT_TRUE(files["SUSPECT"]["sha256"].is_string());
  EXPECT_EQ(files["SHORT"]["sha256"], nullptr);
}

TEST_F(D88Test, AWrongCommandLineGivesOne) {
  // The first list names its type because the loop cannot deduce one from bare braces. The four
  // cases are no command, no image, an unknown command and an unknown option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"x"}, {"nothing", "a.d88"}, {"ls", "--frobnicate", "a"}}) {
    EXPECT_EQ(d88(args).status, 1) << args.size();
  }
  const RunResult version = d88({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind from position 0 matches at the very start or not at all, so this tests the prefix.
  EXPECT_EQ(version.out.rfind("d88 ", 0), 0u);
  // Help is answered although x has no image here, which without --help is an error.
  EXPECT_EQ(d88({"x", "--help"}).status, 0);
}

// The catalogue of a small collection: its JSON Lines, and the three
// questions of the manual page asked of its database.
TEST_F(D88Test, TheCatalogueAnswersWhichImagesHoldWhichFiles) {
  if (d88test::windowsHost()) GTEST_SKIP() << "no SQLite in the Windows build";
  Volume a = named({{"README", "TXT"}, {"DATA", ""}});
  Volume b = named({{"README", "TXT"}, {"HOLE", "BIN"}});
  b.setSlot(1, d88test::slotBytes("HOLE", '.', "BIN", 20, 22));
  Disk bDisk = b.toDisk("B");
  bDisk.tracks[2].records.erase(bDisk.tracks[2].records.begin() + 3);  // logical 21: a gap
  fs::create_directories(images_.file("set/deeper"));
  ASSERT_TRUE(d88test::writeFile(images_.file("set/a.d88"), d88test::buildImage({a.toDisk("A")})));
  ASSERT_TRUE(d88test::writeFile(images_.file("set/deeper/b.D88"), d88test::buildImage({bDisk})));
  ASSERT_TRUE(d88test::writeFile(images_.file("set/c.d88"), d88test::buildImage({a.toDisk("C")})));
  ASSERT_TRUE(d88test::writeFile(images_.file("set/notes.txt"), Bytes{'x'}));
  const std::string db = work_.file("catalog.db");
  const RunResult r =
      d88({"catalog", "-j", "3", "--db", db, images_.file("set"), images_.file("gone.d88")});
  EXPECT_EQ(r.status, 1);  // gone.d88 cannot be read
  std::vector<nlohmann::json> records;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  std::vector<std::string> order;
  for (const auto& rec : records) {
    if (rec["type"] == "image")
      order.push_back(fs::path(rec["path"].get<std::string>()).filename());
  }
  // Folders in name order, searched recursively; then the next path.
  EXPECT_EQ(order, (std::vector<std::string>{"a.d88", "c.d88", "b.D88", "gone.d88"}));
  ASSERT_EQ(records.back()["type"], "end");
  EXPECT_NE(records[records.size() - 2]["error"], nullptr);
  const auto hole = std::find_if(records.begin(), records.end(), [](const auto& rec) {
    return rec.value("name", "") == "HOLE.BIN";
  });
  ASSERT_NE(hole, records.end());
  EXPECT_EQ((*hole)["health"], "gaps");
  EXPECT_EQ((*hole)["missingSectors"], 1);
  const auto ask = [&](const std::string& sql) {
    return d88test::runCommand({"/usr/bin/sqlite3", db, sql}, work_.path()).out;
  };
  if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "no sqlite3 shell to ask";
  EXPECT_EQ(ask("SELECT DISTINCT i.path FROM files f JOIN images i ON i.id = f.image "
                "WHERE f.sha256 = (SELECT sha256 FROM files WHERE name = 'README.TXT' LIMIT 1) "
                "ORDER BY i.path;"),
            images_.file("set/a.d88") + "\n" + images_.file("set/c.d88") + "\n" +
                images_.file("set/deeper/b.D88") + "\n");
  EXPECT_EQ(ask("SELECT i.path, f.name, f.health FROM files f JOIN images i ON i.id = f.image "
                "WHERE f.health IN ('gaps', 'suspect', 'unreadable');"),
            images_.file("set/deeper/b.D88") + "|HOLE.BIN|gaps\n");
  EXPECT_EQ(ask("SELECT f.name, COUNT(DISTINCT f.image) FROM files f WHERE f.sha256 IS NOT NULL "
                "GROUP BY f.sha256 HAVING COUNT(DISTINCT f.image) > 1 ORDER BY f.name;"),
            "DATA|2\nREADME.TXT|3\n");
  // Again on the same images: their rows are replaced, not added.
  d88({"catalog", "--db", db, images_.file("set")});
  EXPECT_EQ(
      ask("SELECT COUNT(*) FROM images WHERE sha256 IS NOT NULL; SELECT COUNT(*) FROM files;"),
      "3\n6\n");
}

// A read error while the catalogue reads an image is that image's error,
// with where it met it, and no digest of the image: its bytes past the
// error are unknown.
TEST_F(D88Test, AReadErrorIsTheCataloguedImagesError) {
  if (d88test::windowsHost()) GTEST_SKIP() << "reads are made to fail under LD_PRELOAD";
  const std::string path = image("bad.d88", {named({{"A", ""}}).toDisk("B")});
  const std::string command = d88test::failingReadsPrefix(path, 4096) + "'" + d88Command().front() +
                              "' catalog '" + path + "'";
  const RunResult r = d88test::runCommand({"/bin/sh", "-c", command}, work_.path());
  EXPECT_EQ(r.status, 1) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line)) << r.err;
  const auto record = nlohmann::json::parse(line);
  ASSERT_TRUE(record["error"].is_string()) << line;
  EXPECT_EQ(record["error"].get<std::string>().rfind("cannot read at byte 4096", 0), 0u) << line;
  EXPECT_EQ(record["sha256"], nullptr);
}

// A read error is an error of every command that reads the image (status
// 1, and where it was met), not damage: the bytes after it are unknown.
TEST_F(D88Test, AReadErrorIsAnErrorOfEveryCommand) {
  if (d88test::windowsHost()) GTEST_SKIP() << "reads are made to fail under LD_PRELOAD";
  const std::string path = image("bad.d88", {named({{"A", ""}, {"B", ""}}).toDisk("B")});
  for (const char* command : {"x", "ls", "info"}) {
    SCOPED_TRACE(command);
    const std::string line = d88test::failingReadsPrefix(path, 4096) + "'" + d88Command().front() +
                             "' " + command + " '" + path + "'";
    const RunResult r = d88test::runCommand({"/bin/sh", "-c", line}, work_.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("4096"), std::string::npos) << r.err;
    // ls and info give it as the first reason of the status.
    if (std::string(command) == "x") continue;
    const std::string reason = "error: cannot read the image at byte 4096: ";
    EXPECT_NE(r.out.find((command == std::string("ls") ? "\n  " : "\n") + reason),
              std::string::npos)
        << r.out;
  }
}

// An image a read of which fails has no digest: a later run, the image as
// it was, resumes in its folder rather than make another copy beside it.
TEST_F(D88Test, AnImageWithAReadErrorIsResumedInItsFolder) {
  if (d88test::windowsHost()) GTEST_SKIP() << "reads are made to fail under LD_PRELOAD";
  const std::string path = image("bad.d88", {named({{"A", ""}, {"B", ""}}).toDisk("B")});
  // Its status change time well before the runs, as a collection's is.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const std::string line =
      d88test::failingReadsPrefix(path, 8192) + "'" + d88Command().front() + "' x '" + path + "'";
  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(run);
    const RunResult r = d88test::runCommand({"/bin/sh", "-c", line}, work_.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("-> ./bad"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bad (2)"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(work_.file("bad (2)")));
}

// The records come in the order the images were found whatever the number
// of threads; names decoded on several threads at once stay right.
TEST_F(D88Test, TheCatalogueIsTheSameOnOneThreadOrMany) {
  fs::create_directory(images_.file("many"));
  for (int i = 0; i < 24; ++i) {
    // The second name is one character whose last byte, 0x5C, is a backslash in ASCII: code that
    // went byte by byte would break it.
    const Volume v = named({{"\x83\x65\x83\x58\x83\x67" + std::to_string(i), "DAT"},
                            {"\x95\x5C", std::to_string(i % 10)}});
    // Numbers from 100 to 123 all have three digits, so name order is also number order.
    ASSERT_TRUE(d88test::writeFile(images_.file("many/" + std::to_string(100 + i) + ".d88"),
                                   d88test::buildImage({v.toDisk("\x83\x66\x83\x42")})));
  }
  const RunResult one = d88({"catalog", "-j", "1", images_.file("many")});
  const RunResult many = d88({"catalog", "-j", "8", images_.file("many")});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(many.status, 0);
  EXPECT_EQ(many.out, one.out);
  // Equal outputs could both be wrong in the same way, so a file name and the disk name are also
  // checked as decoded text.
  EXPECT_NE(one.out.find("\"name\":\"テスト23.DAT\""), std::string::npos);
  EXPECT_NE(one.out.find("\"diskName\":\"ディ\""), std::string::npos);
}

// In a folder only regular files are read, and no file past the size it
// reports: a FIFO, a device (a link to one), a link to nothing and files
// of /proc that report no size or less than they give are records with an
// error, beside the good image; a link to a folder so named is no image.
// Under a timeout, since reading some of them whole would not end in time.
TEST_F(D88Test, TheCatalogueReadsOnlyRegularFilesAndNotPastTheirSize) {
  if (d88test::windowsHost()) GTEST_SKIP() << "FIFOs, devices and /proc";
  const std::string dir = images_.file("walk");
  fs::create_directories(dir);
  fs::create_directories(images_.file("elsewhere"));
  ASSERT_TRUE(
      d88test::writeFile(dir + "/good.d88", d88test::buildImage({named({{"A", ""}}).toDisk("G")})));
  fs::create_symlink("/proc/self/pagemap", dir + "/pagemap.d88");
  fs::create_symlink("/proc/self/cmdline", dir + "/cmdline.d88");  // size 0, yet bytes
  fs::create_symlink("/dev/zero", dir + "/zero.d88");
  fs::create_directory_symlink(images_.file("elsewhere"), dir + "/linked.d88");
  fs::create_symlink(dir + "/gone", dir + "/dangling.d88");
  ASSERT_EQ(d88test::runCommand({"/bin/sh", "-c", "mkfifo fifo.d88"}, dir).status, 0);
  // Size 0, and no bytes: read to its end, and found to hold no disk.
  ASSERT_TRUE(d88test::writeFile(dir + "/empty.d88", Bytes{}));
  // What the error must say: "" for none, "size" for one about the size.
  std::vector<std::pair<std::string, std::string>> want = {{"cmdline.d88", "size"},
                                                           {"dangling.d88", "No such file"},
                                                           {"empty.d88", "not a D88 image"},
                                                           {"fifo.d88", "not a regular file"},
                                                           {"good.d88", ""},
                                                           {"pagemap.d88", "size"},
                                                           {"zero.d88", "not a regular file"}};
  // A block device, where there is one: the walk refuses it too, and an
  // image swapped for a link to it after the walk saw a regular file.
  std::string events;
  std::error_code ec;
  for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_block_file(ec)) continue;
    fs::create_symlink(it->path(), dir + "/disk.d88");
    want.push_back({"disk.d88", "not a regular file"});
    // The swapped image is opened: only a device this user may read says
    // what the check of the opened file says.
    if (::access(it->path().c_str(), R_OK) != 0) break;
    fs::copy_file(dir + "/good.d88", dir + "/swapped.d88");
    want.push_back({"swapped.d88", "not a regular file"});
    events = d88test::hostEventsPrefix("D88_SWAP_OPENED='" + dir + "/swapped.d88' " +
                                       "D88_SWAP_OPENED_TARGET='" + it->path().string() + "'");
    break;
  }
  std::sort(want.begin(), want.end());  // the walk's order: by name
  for (auto& w : want) w.first = dir + "/" + w.first;
  want.push_back({"/proc/self/pagemap", "size"});  // named: the bound holds too
  std::string command = events + "timeout -k 5 20";
  for (const std::string& word : d88Command()) command += " '" + word + "'";
  command += " catalog '" + dir + "' /proc/self/pagemap";
  const RunResult r = d88test::runCommand({"/bin/sh", "-c", command}, work_.path());
  EXPECT_EQ(r.status, 1) << r.err;  // 124: the time ran out
  std::vector<nlohmann::json> images;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto rec = nlohmann::json::parse(line);
    if (rec["type"] == "image") images.push_back(rec);
  }
  ASSERT_EQ(images.size(), want.size()) << r.out;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    const auto& rec = images[i];
    EXPECT_EQ(rec["path"], want[i].first);
    if (want[i].second.empty()) {
      EXPECT_EQ(rec["error"], nullptr);
      EXPECT_EQ(rec["disks"], 1);
      EXPECT_TRUE(rec["sha256"].is_string());
      continue;
    }
    ASSERT_TRUE(rec["error"].is_string()) << rec.dump();
    const std::string error = rec["error"];
    EXPECT_NE(error.find(want[i].second), std::string::npos) << error;
    // A file read whole and found no image has its digest; one not read, none.
    EXPECT_EQ(rec["sha256"].is_string(), error == "not a D88 image") << rec.dump();
    EXPECT_NE(r.err.find("d88: " + want[i].first + ": " + error + "\n"), std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.out.find("\"type\":\"file\""), std::string::npos);  // good.d88's A
}

}  // namespace

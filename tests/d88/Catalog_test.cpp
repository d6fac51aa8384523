// d88 catalog and d88 find, run as built: a collection of small images
// made by the fixture writer, each scenario damaging it in one named way
// (an entry the walk cannot read, a second path of one image, an image
// changed or gone between runs, a path that is not UTF-8, a signal).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "D88Writer.h"
#include "TestFiles.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::RunResult;
using d88test::TempDir;
using d88test::Volume;
using json = nlohmann::json;
namespace fs = std::filesystem;

// A volume whose slots name `names`, each a sector of its own filled with
// `fill` and its index, so that two volumes of other fills hold other files.
Volume named(const std::vector<std::string>& names, int fill = 0) {
  Volume v;
  for (size_t j = 0; j < names.size(); ++j) {
    const auto sector = static_cast<uint16_t>(13 + j);
    v.setSlot(static_cast<int>(j), d88test::slotBytes(names[j], ' ', "", sector, sector));
    std::fill(v.sector(sector), v.sector(sector + 1), static_cast<uint8_t>(fill * 16 + j + 1));
  }
  return v;
}

std::vector<json> records(const std::string& out) {
  std::vector<json> all;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) all.push_back(json::parse(line));
  return all;
}

std::vector<json> ofType(const std::vector<json>& all, const std::string& type) {
  std::vector<json> some;
  for (const json& r : all) {
    if (r["type"] == type) some.push_back(r);
  }
  return some;
}

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (d88test::windowsHost()) GTEST_SKIP() << "catalog --db and find: no SQLite on Windows";
  }
  std::string image(const std::string& name, const std::vector<Disk>& disks) {
    const std::string path = images_.file(name);
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(d88test::writeFile(path, d88test::buildImage(disks)));
    return path;
  }
  RunResult d88(const std::vector<std::string>& args) {
    std::vector<std::string> words = {D88_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return d88test::runCommand(words, work_.path());
  }
  // d88 find --db on the test's database: its lines.
  std::string find(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"find", "--db", db_};
    words.insert(words.end(), args.begin(), args.end());
    const RunResult r = d88(words);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::string ask(const std::string& sql) {
    return d88test::runCommand({"/usr/bin/sqlite3", db_, sql}, work_.path()).out;
  }
  TempDir images_, work_;
  std::string db_ = work_.file("catalog.db");
};

// The walk tells of every entry it cannot read, as a record with the
// error and a line on standard error, and goes on: the images after each
// are catalogued, the status is 1. A link to a folder is not followed, so
// a link back up is no loop of the walk.
TEST_F(CatalogTest, TheWalkTellsOfEveryEntryItCannotReadAndGoesOn) {
  const std::string set = images_.file("set");
  image("set/a.d88", {named({"A"}).toDisk("A")});
  image("set/locked/hidden.d88", {named({"H"}).toDisk("H")});
  image("set/z/last.D77", {named({"Z"}).toDisk("Z")});
  fs::create_symlink("loop.d88", set + "/loop.d88");
  fs::create_symlink(set + "/nowhere", set + "/dangling.d88");
  fs::create_directory_symlink("..", set + "/up");
  ASSERT_EQ(::mkfifo((set + "/fifo.d88").c_str(), 0644), 0);
  ASSERT_TRUE(d88test::writeFile(set + "/notes.txt", Bytes{'x'}));
  ::chmod((set + "/locked").c_str(), 0);
  // Root reads every folder: the catalogue runs as nobody then.
  std::vector<std::string> words = {D88_PATH, "catalog", set};
  if (::geteuid() == 0) {
    if (d88test::findOnPath("setpriv").empty()) GTEST_SKIP() << "root, and no setpriv";
    // nobody must reach the images: the test's own folders are opened.
    for (const std::string& p : {images_.path(), set, set + "/z"}) ::chmod(p.c_str(), 0755);
    words.insert(words.begin(), {d88test::findOnPath("setpriv"), "--reuid=nobody",
                                 "--regid=nogroup", "--clear-groups"});
  }
  const RunResult r = d88test::runCommand(words, "/");
  ::chmod((set + "/locked").c_str(), 0755);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<json> all = records(r.out);
  struct Want {
    const char* type;
    std::string path;
    const char* error;  // part of the error, "" for an image read
  };
  const Want want[] = {{"image", set + "/a.d88", ""},
                       {"image", set + "/dangling.d88", "No such file"},
                       {"image", set + "/fifo.d88", "not a regular file"},
                       {"folder", set + "/locked", "cannot list the folder: Permission denied"},
                       {"image", set + "/loop.d88", "Too many levels of symbolic links"},
                       {"image", set + "/z/last.D77", ""},
                       {"end", "", ""}};
  ASSERT_EQ(all.size() - ofType(all, "file").size(), std::size(want)) << r.out;
  size_t k = 0;
  for (const json& rec : all) {
    if (rec["type"] == "file") continue;
    const Want& w = want[k++];
    SCOPED_TRACE(w.path);
    EXPECT_EQ(rec["type"], w.type);
    if (rec["type"] == "end") break;
    EXPECT_EQ(rec["path"], w.path);
    if (*w.error == '\0') {
      EXPECT_EQ(rec["error"], nullptr);
      EXPECT_EQ(rec["disks"], 1);
      continue;
    }
    ASSERT_TRUE(rec["error"].is_string()) << rec;
    const std::string error = rec["error"];
    EXPECT_NE(error.find(w.error), std::string::npos) << error;
    EXPECT_NE(r.err.find("d88: " + w.path + ": " + error + "\n"), std::string::npos) << r.err;
  }
  const json end = all.back();
  EXPECT_EQ(end["complete"], true);
  EXPECT_EQ(end["images"], 5);
  EXPECT_EQ(end["folders"], 1);
  EXPECT_EQ(end["errors"], 4);
  EXPECT_EQ(end["status"], 1);
}

// Two paths of one image are two rows, each with its files; find gives
// both, and --same the files found at more than one path.
TEST_F(CatalogTest, IdenticalImagesAtTwoPathsAreBothKept) {
  const Bytes bytes = d88test::buildImage({named({"SHARED", "OWN"}).toDisk("S")});
  fs::create_directories(images_.file("one"));
  fs::create_directories(images_.file("two"));
  ASSERT_TRUE(d88test::writeFile(images_.file("one/disk.d88"), bytes));
  ASSERT_TRUE(d88test::writeFile(images_.file("two/disk.d88"), bytes));
  image("other.d88", {named({"SHARED"}).toDisk("O")});  // SHARED's bytes, OWN's not
  const RunResult r = d88({"catalog", "--db", db_, images_.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> files = ofType(records(r.out), "file");
  ASSERT_EQ(files.size(), 5u);
  const std::string shared = files[0]["sha256"];
  const std::string own = files[1]["sha256"];
  EXPECT_EQ(find({"--sha256", own}), images_.file("one/disk.d88") + "\t1/OWN\tcomplete\t" + own +
                                         "\n" + images_.file("two/disk.d88") +
                                         "\t1/OWN\tcomplete\t" + own + "\n");
  const std::string same = find({"--same"});
  EXPECT_EQ(std::count(same.begin(), same.end(), '\n'), 5) << same;  // every file here is twice
  EXPECT_NE(same.find(images_.file("other.d88") + "\t1/SHARED\tcomplete\t" + shared + "\n"),
            std::string::npos)
      << same;
  if (!fs::exists("/usr/bin/sqlite3")) return;
  EXPECT_EQ(ask("SELECT COUNT(*), COUNT(DISTINCT sha256) FROM images;"), "3|2\n");
}

// An image changed between runs has its new files only; the other paths
// keep theirs; --prune drops the paths under the roots that are gone, and
// only those.
TEST_F(CatalogTest, ARunReplacesItsPathsRowsAndPruneDropsTheGone) {
  const std::string a = image("set/a.d88", {named({"OLD"}).toDisk("A")});
  const std::string b = image("set/b.d88", {named({"B"}).toDisk("B")});
  const std::string kept = image("elsewhere/c.d88", {named({"C"}).toDisk("C")});
  ASSERT_EQ(d88({"catalog", "--db", db_, images_.file("set"), kept}).status, 0);
  image("set/a.d88", {named({"NEW1", "NEW2"}, 1).toDisk("A")});
  fs::remove(b);
  const RunResult again = d88({"catalog", "--db", db_, a});
  EXPECT_EQ(again.status, 0) << again.err;
  const auto names = [&] {
    std::string all;
    std::istringstream lines(find({}));
    for (std::string l; std::getline(lines, l);)
      all += l.substr(0, l.find('\t', l.find('\t') + 1)) + "\n";
    return all;
  };
  // b.d88 is gone, but not catalogued again: its rows stay until a prune.
  EXPECT_EQ(names(), kept + "\t1/C\n" + a + "\t1/NEW1\n" + a + "\t1/NEW2\n" + b + "\t1/B\n");
  const RunResult pruned = d88({"catalog", "--db", db_, "--prune", images_.file("set") + "/"});
  EXPECT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_EQ(names(), kept + "\t1/C\n" + a + "\t1/NEW1\n" + a + "\t1/NEW2\n");
  EXPECT_EQ(d88({"catalog", "--prune", a}).status, 1);  // --prune needs --db
}

// The database keeps a path as one absolute path however it was named, so
// that naming it again from another folder, or with "./", replaces its
// rows, and a prune run from anywhere finds what is gone.
TEST_F(CatalogTest, APathNamedAnotherWayIsThePathItNames) {
  const std::string a = image("set/a.d88", {named({"A"}).toDisk("A")});
  const std::string b = image("set/b.d88", {named({"B"}).toDisk("B")});
  const std::string relative = fs::relative(images_.file("set"), work_.path()).string();
  ASSERT_EQ(d88({"catalog", "--db", db_, relative}).status, 0);
  ASSERT_EQ(d88({"catalog", "--db", db_, "./" + relative + "/", images_.file("set")}).status, 0);
  const std::string all = find({});
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;  // a row a path, each once
  EXPECT_EQ(all.rfind(a + "\t1/A\t", 0), 0u) << all;
  EXPECT_NE(all.find("\n" + b + "\t1/B\t"), std::string::npos) << all;
  fs::remove(b);
  ASSERT_EQ(d88({"catalog", "--db", db_, "--prune", images_.file("set/../set")}).status, 0);
  const std::string left = find({});
  EXPECT_EQ(std::count(left.begin(), left.end(), '\n'), 1) << left;
  EXPECT_EQ(left.rfind(a + "\t1/A\t", 0), 0u) << left;
}

// A path that is not UTF-8 carries its bytes beside the path shown, so
// two that differ only there stay two images, in the records and rows.
TEST_F(CatalogTest, PathsThatAreNotUtf8CarryTheirBytes) {
  const Bytes bytes = d88test::buildImage({named({"A"}).toDisk("A")});
  const std::string ff = images_.file("x\xff.d88"), fe = images_.file("x\xfe.d88");
  ASSERT_TRUE(d88test::writeFile(ff, bytes));
  ASSERT_TRUE(d88test::writeFile(fe, bytes));
  const RunResult r = d88({"catalog", "--db", db_, images_.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> all = records(r.out);
  const auto hex = [](const std::string& s) {
    std::string out;
    char two[3];
    for (const char c : s) {
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
      out += two;
    }
    return out;
  };
  for (const char* type : {"image", "file"}) {
    const std::vector<json> some = ofType(all, type);
    ASSERT_EQ(some.size(), 2u) << r.out;
    EXPECT_EQ(some[0]["pathBytes"], hex(fe));  // 0xfe before 0xff
    EXPECT_EQ(some[1]["pathBytes"], hex(ff));
    EXPECT_EQ(some[0]["path"], some[1]["path"]);  // shown alike
  }
  EXPECT_EQ(ofType(all, "image")[0].count("pathBytes"), 1u);
  EXPECT_EQ(find({"--name", "A"}), fe + "\t1/A\tcomplete\t" +
                                       ofType(all, "file")[0]["sha256"].get<std::string>() + "\n" +
                                       ff + "\t1/A\tcomplete\t" +
                                       ofType(all, "file")[1]["sha256"].get<std::string>() + "\n");
  const std::vector<json> found = records(find({"--json"}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1]["pathBytes"], hex(ff));
  // A UTF-8 path has none.
  const std::string plain = image("plain.d88", {named({"A"}).toDisk("A")});
  EXPECT_EQ(records(d88({"catalog", plain}).out)[0].count("pathBytes"), 0u);
}

// Each question of find, on a small catalogue: by name (or DISK/NAME), by
// digest, by health (a word, or damaged), the same across paths; text or
// JSON Lines.
TEST_F(CatalogTest, FindAnswersEachQuestion) {
  Volume damaged = named({"README", "HOLE"});
  Disk d = damaged.toDisk("D");
  d.tracks[1].records[14 - 9].status = 0xB0;  // HOLE's sector: suspect
  const std::string one = image("one.d88", {named({"README", "DATA"}).toDisk("O"), d});
  const std::string two = image("two.d88", {named({"README"}).toDisk("T")});
  ASSERT_EQ(d88({"catalog", "--db", db_, one, two}).status, 2);
  const std::vector<json> all = ofType(records(find({"--json"})), "file");
  ASSERT_EQ(all.size(), 5u);
  std::map<std::string, std::string> sha;  // "DISK/NAME of one" -> digest
  for (const json& f : all)
    sha[std::to_string(f["disk"].get<int>() + 1) + "/" + f["name"].get<std::string>()] =
        f["sha256"];
  const std::string readme = sha["1/README"];
  const std::string l1 = one + "\t1/README\tcomplete\t" + readme + "\n";
  const std::string l2 = one + "\t1/DATA\tcomplete\t" + sha["1/DATA"] + "\n";
  const std::string l3 = one + "\t2/README\tcomplete\t" + readme + "\n";
  const std::string l4 = one + "\t2/HOLE\tsuspect\t" + sha["2/HOLE"] + "\n";
  const std::string l5 = two + "\t1/README\tcomplete\t" + readme + "\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, l1 + l2 + l3 + l4 + l5},
      {{"--name", "README"}, l1 + l3 + l5},
      {{"--name", "2/*"}, l3 + l4},
      {{"--name", "D?T*"}, l2},
      {{"--sha256", readme}, l1 + l3 + l5},
      {{"--health", "suspect"}, l4},
      {{"--health", "damaged"}, l4},
      {{"--health", "gaps"}, ""},
      {{"--same"}, l1 + l3 + l5},
      {{"--same", "--name", "README", "--sha256", sha["1/DATA"]}, ""},
  };
  for (const auto& [args, want] : cases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(find(args), want);
  }
  const RunResult wrong = d88({"find", "--db", db_, "--health", "broken"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("not a health word"), std::string::npos) << wrong.err;
  const RunResult cut = d88({"find", "--db", db_, "--sha256", readme.substr(1)});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("not a SHA-256"), std::string::npos) << cut.err;
  EXPECT_EQ(d88({"find", "--db", work_.file("none.db")}).status, 1);
}

// A path's control bytes are shown escaped where a terminal would act on
// them: find's lines on a pseudo-terminal, and every message; find writes
// them as they are into a pipe.
TEST_F(CatalogTest, ControlBytesAreShownEscapedOnATerminal) {
  const std::string retitle = images_.file("a\x1b]0;owned\x07.d88");
  ASSERT_TRUE(d88test::writeFile(retitle, d88test::buildImage({named({"A"}).toDisk("A")})));
  fs::create_symlink(images_.file("gone"), images_.file("b\x1b[2J.d88"));
  const RunResult r = d88({"catalog", "--db", db_, images_.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("b\\x1B[2J.d88: No such file"), std::string::npos) << r.err;
  EXPECT_NE(find({}).find(retitle + "\t1/A\t"), std::string::npos);  // a pipe: the bytes
  const std::string scriptPath = d88test::findOnPath("script");
  if (scriptPath.empty()) GTEST_SKIP() << "no script to give find a pseudo-terminal";
  const RunResult tty = d88test::runCommand(
      {scriptPath, "-qec", std::string("'") + D88_PATH + "' find --db '" + db_ + "'", "/dev/null"},
      work_.path());
  EXPECT_EQ(tty.status, 0) << tty.err;
  EXPECT_EQ(tty.out.find('\x1b'), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("a\\x1B]0;owned\\x07.d88\t1/A\t"), std::string::npos) << tty.out;
}

// The image record says why its status is 2, in words, in the records and
// in the database.
TEST_F(CatalogTest, TheImageRecordCarriesTheReasons) {
  Bytes cut = d88test::buildImage({named({"A"}).toDisk("A")});
  cut.resize(cut.size() - 1000);
  ASSERT_TRUE(d88test::writeFile(images_.file("cut.d88"), cut));
  const RunResult r = d88({"catalog", "--db", db_, images_.file("cut.d88")});
  EXPECT_EQ(r.status, 2) << r.err;
  const json rec = records(r.out)[0];
  ASSERT_EQ(rec["notes"]["reasons"].size(), 1u) << rec;
  const std::string reason = rec["notes"]["reasons"][0];
  EXPECT_EQ(reason.rfind("cut short inside disk 1 at byte ", 0), 0u) << reason;
  if (!fs::exists("/usr/bin/sqlite3")) return;
  EXPECT_EQ(ask("SELECT status, reasons FROM images;"), "2|[\"" + reason + "\"]\n");
}

// A read error is the image's error; the files read before it are still
// recorded, each with the health d88 ls gives it under the same error.
TEST_F(CatalogTest, AnImageWithAReadErrorStillHasItsFiles) {
  const std::string path = image("bad.d88", {named({"FIRST", "SECOND"}).toDisk("B")});
  // The reads fail from SECOND's sector on: its bytes are 2s.
  const Bytes bytes = d88test::readFile(path);
  const Bytes second(256, 2);
  const auto at = std::search(bytes.begin(), bytes.end(), second.begin(), second.end());
  ASSERT_NE(at, bytes.end());
  const std::string prefix = d88test::failingReadsPrefix(path, at - bytes.begin());
  const auto run = [&](const std::string& args) {
    return d88test::runCommand({"/bin/sh", "-c", prefix + "'" + D88_PATH + "' " + args},
                               work_.path());
  };
  const RunResult r = run("catalog '" + path + "'");
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<json> all = records(r.out);
  ASSERT_GE(all.size(), 1u) << r.err;
  EXPECT_EQ(all[0]["sha256"], nullptr);
  EXPECT_NE(all[0]["error"].get<std::string>().find("cannot read at byte"), std::string::npos);
  const std::vector<json> files = ofType(all, "file");
  const json ls = json::parse(run("ls --json '" + path + "'").out);
  const json& listed = ls["images"][0]["disks"][0]["files"];
  ASSERT_EQ(files.size(), 2u) << r.out;
  ASSERT_EQ(listed.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(files[i]["health"], listed[i]["outcome"]) << i;
  EXPECT_EQ(files[0]["health"], "complete");
  EXPECT_TRUE(files[0]["sha256"].is_string());
}

// A catalogue of many images (hard links to one), run with standard
// output to `out` and `ignored` set to be ignored, as nohup or trap '' do;
// `sig` is sent once it has written some records. Returns the wait status.
int catalogueSignalled(const std::string& folder, const std::string& db, const std::string& out,
                       int sig, int ignored) {
  fs::remove(out);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    if (ignored != 0) ::signal(ignored, SIG_IGN);
    ::execl(D88_PATH, D88_PATH, "catalog", "-j", "2", "--db", db.c_str(), folder.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int k = 0; k < 2000 && (!fs::exists(out) || fs::file_size(out) < 100000); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, sig);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// SIGINT or SIGTERM while a catalogue runs over many images: every line
// is a whole record, the last says the catalogue is incomplete, the
// database holds exactly the images written, and the run dies of the
// signal. One the caller ignores stays ignored: the catalogue completes.
TEST_F(CatalogTest, ASignalEndsTheCatalogueOnAWholeRecord) {
  const int kImages = 4000;
  const std::string many = images_.file("many");
  const std::string first = image("many/0000.d88", {named({"A", "B", "C"}).toDisk("M")});
  for (int i = 1; i < kImages; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/%04d.d88", i);
    fs::create_hard_link(first, many + name);
  }
  const std::string out = work_.file("out.jsonl");
  struct Case {
    int sig, ignored;
  };
  for (const Case c : {Case{SIGINT, 0}, Case{SIGTERM, 0}, Case{SIGTERM, SIGTERM}}) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.ignored != 0 ? " ignored" : ""));
    fs::remove(db_);
    const int status = catalogueSignalled(many, db_, out, c.sig, c.ignored);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<json> all = records(text);  // throws on a cut line
    const json& end = all.back();
    EXPECT_EQ(end["type"], "end");
    const size_t images = ofType(all, "image").size();
    EXPECT_EQ(end["images"], images);
    if (fs::exists("/usr/bin/sqlite3")) {
      EXPECT_EQ(ask("SELECT COUNT(*) FROM images;"), std::to_string(images) + "\n");
    }
    if (c.ignored != 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(end["complete"], true);
      EXPECT_EQ(images, static_cast<size_t>(kImages));
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_EQ(end["complete"], false);
    EXPECT_EQ(end["status"], 1);  // cut short: no catalogue of whole images
    EXPECT_EQ(end["signal"], std::string(c.sig == SIGINT ? "SIGINT" : "SIGTERM"));
    EXPECT_LT(images, static_cast<size_t>(kImages));
  }
}

// A database of the first layout (images keyed by SHA-256) is read by
// find as it is, and brought up to date by the next catalogue, each path
// keeping its latest row; one of a later layout is refused.
TEST_F(CatalogTest, AnOlderDatabaseIsBroughtUpToDate) {
  if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "no sqlite3 shell to make one";
  ask("CREATE TABLE images (id INTEGER PRIMARY KEY, sha256 TEXT UNIQUE, path TEXT NOT NULL, "
      "size INTEGER, disks INTEGER, notes TEXT, error TEXT);"
      "CREATE TABLE disks (image INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE, "
      "disk INTEGER NOT NULL, name TEXT, PRIMARY KEY (image, disk));"
      "CREATE TABLE files (image INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE, "
      "disk INTEGER NOT NULL, slot INTEGER NOT NULL, name TEXT, name_bytes TEXT, size INTEGER, "
      "health TEXT, missing_sectors INTEGER, suspect_sectors INTEGER, sha256 TEXT, "
      "written INTEGER, PRIMARY KEY (image, disk, slot));"
      "INSERT INTO images VALUES (1, 'aa', '/old/a.d88', 1, 1, '{}', NULL);"
      "INSERT INTO images VALUES (2, 'bb', '/old/a.d88', 1, 1, '{}', NULL);"
      "INSERT INTO files VALUES (1, 0, 0, 'STALE', '', 1, 'complete', 0, 0, 'f1', 1);"
      "INSERT INTO files VALUES (2, 0, 0, 'LATEST', '', 1, 'complete', 0, 0, 'f2', 1);");
  EXPECT_EQ(find({"--name", "L*"}), "/old/a.d88\t1/LATEST\tcomplete\tf2\n");
  const std::string path = image("new.d88", {named({"NEW"}).toDisk("N")});
  ASSERT_EQ(d88({"catalog", "--db", db_, path}).status, 0);
  const std::string all = find({});
  EXPECT_NE(all.find("/old/a.d88\t1/LATEST\tcomplete\tf2\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("STALE"), std::string::npos) << all;
  EXPECT_NE(all.find(path + "\t1/NEW\t"), std::string::npos) << all;
  EXPECT_EQ(ask("PRAGMA user_version;"), "2\n");
  ask("PRAGMA user_version = 9;");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"catalog", "--db", db_, path}, {"find", "--db", db_}}) {
    const RunResult later = d88(args);
    EXPECT_EQ(later.status, 1);
    EXPECT_NE(later.err.find("later d88"), std::string::npos) << later.err;
  }
}

// More images than the window between the walk and the writer holds, so
// that each entry of the window is used again for a later image: one of
// two disks and four files, then one of a single file, then a file that is
// no image, in turn. Each image's records and rows are its own, whatever
// the image before it in the same entry held.
TEST_F(CatalogTest, AnEntryUsedAgainHoldsOnlyItsOwnImage) {
  if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "no sqlite3 shell to read the rows";
  constexpr int kImages = 300;
  const Bytes two = d88test::buildImage(
      {named({"A1", "A2", "A3"}).toDisk("DISK A"), named({"B1"}, 1).toDisk("DISK B")});
  const Bytes one = d88test::buildImage({named({"ONLY"}, 2).toDisk("SOLO")});
  std::string want;
  for (int k = 0; k < kImages; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.d88", k);
    const std::string path = images_.file("set/" + std::string(name));
    fs::create_directories(images_.file("set"));
    const int kind = k % 3;
    ASSERT_TRUE(d88test::writeFile(path, kind == 0 ? two : kind == 1 ? one : Bytes(100, 0x41)));
    want += path + (kind == 0 ? "|2|4|A1,A2,A3,B1\n" : kind == 1 ? "|1|1|ONLY\n" : "|0|0|\n");
  }
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    fs::remove(db_);
    const RunResult r = d88({"catalog", "-j", jobs, "--db", db_, images_.file("set")});
    EXPECT_EQ(r.status, 1) << r.err;  // the files that are no image
    std::map<std::string, int> filesOf;
    for (const json& f : ofType(records(r.out), "file")) ++filesOf[f["path"].get<std::string>()];
    std::string got;
    for (const json& image : ofType(records(r.out), "image")) {
      const std::string path = image["path"];
      const int disks = image.contains("disks") ? image["disks"].get<int>() : 0;
      got += path + "|" + std::to_string(disks) + "|" + std::to_string(filesOf[path]) + "|\n";
    }
    std::string wantRecords;
    std::istringstream lines(want);
    for (std::string l; std::getline(lines, l);) {
      wantRecords += l.substr(0, l.rfind('|') + 1) + "\n";
    }
    EXPECT_EQ(got, wantRecords);
    EXPECT_EQ(ask("SELECT path, (SELECT COUNT(*) FROM disks WHERE image = i.id), "
                  "(SELECT COUNT(*) FROM files WHERE image = i.id), "
                  "COALESCE((SELECT GROUP_CONCAT(name) FROM (SELECT name FROM files "
                  "WHERE image = i.id ORDER BY disk, slot)), '') FROM images i ORDER BY path;"),
              want);
  }
}

}  // namespace

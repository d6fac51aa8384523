// The folder walk that catalog and x share, called directly: the order of
// what it hands on, the folders between, what it passes over, and a stop.
#include "ImageWalk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "TestFiles.h"

namespace {

using d88cmd::FoundImage;
using d88test::TempDir;
namespace fs = std::filesystem;

// What the walk of `paths` hands on, a line each: the path below `base`,
// the folders between, and the error when there is one.
std::vector<std::string> walked(const std::string& base, const std::vector<std::string>& paths,
                                size_t stopAfter = 1000) {
  std::vector<std::string> seen;
  d88cmd::walkImages(paths, [&](const FoundImage& f) {
    std::string path = f.path.rfind(base, 0) == 0 ? f.path.substr(base.size() + 1) : f.path;
    seen.push_back(path + " [" + f.relative + "]" + (f.inFolder ? "" : " named") +
                   (f.error.empty() ? "" : " " + f.error));
    return seen.size() < stopAfter;
  });
  return seen;
}

void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(d88test::writeFile(path, d88test::Bytes{0}));
}

TEST(ImageWalkTest, HandsOnEveryImageInNameOrderWithTheFoldersBetween) {
  TempDir dir;
  const std::string root = dir.file("root");
  for (const char* name : {"a.d88", "b/c.D77", "b/deeper/d.88d", "c.d98", "d.D68", "e.txt",
                           "folder.d88/inside.d88", "z.d88.bak"}) {
    touch(root + "/" + name);
  }
  fs::create_directory_symlink(root + "/b", root + "/linked.d88");  // a link to a folder: no image
  fs::create_directory_symlink(root + "/b", root + "/linked");      // not followed
  EXPECT_EQ(walked(dir.path(), {root, dir.file("root/a.d88"), dir.file("missing.d88")}),
            (std::vector<std::string>{"root/a.d88 []", "root/b/c.D77 [b]",
                                      "root/b/deeper/d.88d [b/deeper]", "root/c.d98 []",
                                      "root/d.D68 []", "root/folder.d88/inside.d88 [folder.d88]",
                                      "root/a.d88 [] named", "missing.d88 [] named"}));
}

// The listing's own types spare a regular file its stat; every other kind
// of entry is still told for what it is, a link by what it leads to.
TEST(ImageWalkTest, TellsEachKindOfEntryNamedAsAnImage) {
  TempDir dir;
  const std::string root = dir.file("root");
  touch(root + "/a-file.d88");
  ASSERT_EQ(::mkfifo((root + "/b-fifo.d88").c_str(), 0644), 0);
  fs::create_symlink("a-file.d88", root + "/c-to-file.d88");
  fs::create_symlink("b-fifo.d88", root + "/d-to-fifo.d88");
  fs::create_symlink("nowhere", root + "/e-dangling.d88");
  fs::create_symlink("f-loop.d88", root + "/f-loop.d88");
  EXPECT_EQ(walked(root, {root}),
            (std::vector<std::string>{"a-file.d88 []", "b-fifo.d88 [] not a regular file",
                                      "c-to-file.d88 []", "d-to-fifo.d88 [] not a regular file",
                                      "e-dangling.d88 [] No such file or directory",
                                      "f-loop.d88 [] Too many levels of symbolic links"}));
}

// An image's path is the folder as given joined with the names below it,
// as paths join: a separator only where the folder given ends without one.
TEST(ImageWalkTest, AnImagesPathIsTheFolderGivenJoinedWithItsNames) {
  TempDir dir;
  const std::string root = dir.file("root");
  touch(root + "/a.d88");
  touch(root + "/b/c.d88");
  for (const std::string& given : {root, root + "/", root + "//"}) {
    SCOPED_TRACE(given);
    std::vector<std::string> paths;
    d88cmd::walkImages({given}, [&](const FoundImage& f) {
      paths.push_back(f.path);
      return true;
    });
    EXPECT_EQ(paths, (std::vector<std::string>{(fs::path(given) / "a.d88").string(),
                                               (fs::path(given) / "b" / "c.d88").string()}));
  }
}

TEST(ImageWalkTest, StopsOnlyWhenAsked) {
  TempDir dir;
  for (const char* name : {"1.d88", "2.d88", "3.d88"}) touch(dir.file(name));
  EXPECT_EQ(walked(dir.path(), {dir.path(), dir.path()}, 2).size(), 2u);
  EXPECT_FALSE(d88cmd::walkImages({dir.path()}, [](const FoundImage&) { return false; }));
  EXPECT_TRUE(d88cmd::walkImages({dir.path()}, [](const FoundImage&) { return true; }));
}

}  // namespace

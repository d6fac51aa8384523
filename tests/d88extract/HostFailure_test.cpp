// Host failures for real: a full file system (a small tmpfs) and a
// read-only directory (a read-only bind mount). Each listed file that cannot
// be written gets its message, the listing goes on, the exit status is 1,
// and nothing outside the directory changes. The mounts need root; where
// mounting is not permitted the cases are skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "D88Writer.h"
#include "InProcess.h"
#include "TestFiles.h"

namespace {

using d88test::Bytes;
using d88test::Volume;
namespace fs = std::filesystem;

const std::string kCannotWrite = d88test::kCannotWriteMessage;

// A mount over `target`, undone at destruction.
class Mount {
 public:
  Mount(const std::string& target) : target_(target) {}
  ~Mount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  bool tmpfs(const std::string& options) {
    mounted_ = ::mount("tmpfs", target_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }
  bool readOnlyBind() {
    mounted_ = ::mount(target_.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return mounted_ && ::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                               nullptr) == 0;
  }

 private:
  std::string target_;
  bool mounted_ = false;
};

class HostFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(work());
    if (::geteuid() != 0) GTEST_SKIP() << "not root: mounts not permitted, case skipped";
  }
  std::string work() const { return root_.file("work"); }
  std::string image(const Volume& v) {
    const std::string path = root_.file("image.d88");
    EXPECT_TRUE(d88test::writeFile(path, d88test::buildImage({v.toDisk("HOST")})));
    return path;
  }
  void expectNothingOutside() {
    EXPECT_EQ(d88test::checkLeftovers(root_.path(), {"image.d88", "work"}, work()), "");
  }

  d88test::TempDir root_;
};

TEST_F(HostFailureTest, FullFileSystem) {
  Mount m(work());
  if (!m.tmpfs("size=64k")) GTEST_SKIP() << "mounting a tmpfs is not permitted here: case skipped";
  Volume v;
  v.addFile(0, "SMALL", "", 13, Bytes(512, 1));
  v.addFile(1, "BIG", "", 14, d88test::pattern(200 * 512, 1));
  v.addFile(2, "NEXT", "", 300, Bytes(512, 3));
  const auto r = d88test::runTool({image(v)}, work());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "size 2560\n"
            "SMALL         TRACK:01 SECTOR:05 SIZE:0200\n"
            "BIG           TRACK:01 SECTOR:06 SIZE:19000\n"
            "NEXT          TRACK:21 SECTOR:04 SIZE:0200\n");
  EXPECT_EQ(r.err.rfind(kCannotWrite + "BIG\n", 0), 0u) << r.err;
  EXPECT_EQ(d88test::readFile(work() + "/SMALL"), Bytes(512, 1));
  expectNothingOutside();
}

TEST_F(HostFailureTest, ReadOnlyDirectory) {
  Mount m(work());
  if (!m.readOnlyBind())
    GTEST_SKIP() << "a read-only bind mount is not permitted here: case skipped";
  Volume v;
  v.addFile(0, "ONE", "", 13, Bytes(512, 1));
  v.addFile(1, "TWO", "TXT", 14, Bytes(512, 2));
  const auto r = d88test::runTool({image(v)}, work());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "size 2560\n"
            "ONE           TRACK:01 SECTOR:05 SIZE:0200\n"
            "TWO.TXT       TRACK:01 SECTOR:06 SIZE:0200\n");
  EXPECT_EQ(r.err, kCannotWrite + "ONE\n" + kCannotWrite + "TWO.TXT\n");
  EXPECT_TRUE(fs::is_empty(work()));
  expectNothingOutside();
}

}  // namespace

// The host side of d88 x's writes, called directly: a folder held refuses
// any name that is not one name of its own, whatever its caller passes.
#include "HostFs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(HostFolderTest, ANameThatIsNotOneNameIsRefused) {
  d88test::TempDir dir;
  fs::create_directory(dir.file("inner"));
  const auto host = d88cmd::hostFileSystem();
  std::unique_ptr<d88cmd::HostFolder> root, inner;
  std::string error;
  ASSERT_TRUE(host->openFolder(dir.path(), &root, &error)) << error;
  ASSERT_TRUE(root->openFolder("inner", &inner, &error)) << error;
  const uint8_t byte = 'x';
  for (const std::string name : {"", ".", "..", "a/b", "../escaped"}) {
    SCOPED_TRACE("\"" + name + "\"");
    std::unique_ptr<d88cmd::HostFolder> made;
    error.clear();
    EXPECT_FALSE(inner->openFolder(name, &made, &error));
    EXPECT_EQ(error, "not a name of its own");
    error.clear();
    EXPECT_FALSE(inner->writeWhole(name, &byte, 1, false, &error));
    EXPECT_EQ(error, "not a name of its own");
    EXPECT_FALSE(inner->writeWhole(name, &byte, 1, true, &error));
  }
  // Nothing was made anywhere: the folder and its parent hold what they held.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"inner"}));
  EXPECT_TRUE(fs::is_empty(dir.file("inner")));
  // A name of its own is written, whole.
  EXPECT_TRUE(inner->writeWhole("a", &byte, 1, false, &error)) << error;
  EXPECT_EQ(d88test::readFile(dir.file("inner/a")), d88test::Bytes{'x'});
}

// Told not to use unnamed files, as where the file system has none, a
// file is written under a temporary name of the folder's: where no such
// name is free, the write fails and nothing is named; where unnamed files
// may be used, the same write goes through.
TEST(HostFolderTest, WithoutUnnamedFilesAFileNeedsAFreeTemporaryName) {
  d88test::TempDir dir;
  // Every temporary name the first writes of this process may try.
  const std::string prefix = ".d88-" + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(d88test::writeFile(dir.file(prefix + std::to_string(i) + ".part"), {}));
  }
  const uint8_t byte = 'x';
  std::string error;
  std::unique_ptr<d88cmd::HostFolder> named;
  ASSERT_TRUE(
      d88cmd::hostFileSystem(d88cmd::UnnamedFiles::kNever)->openFolder(dir.path(), &named, &error))
      << error;
  EXPECT_FALSE(named->writeWhole("A", &byte, 1, false, &error));
  EXPECT_EQ(error, std::strerror(EEXIST));
  EXPECT_FALSE(fs::exists(dir.file("A")));
  EXPECT_EQ(dir.entries().size(), 1000u);

  // Only where this file system has unnamed files at all.
  const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files here";
  ::close(probe);
  std::unique_ptr<d88cmd::HostFolder> unnamed;
  ASSERT_TRUE(d88cmd::hostFileSystem()->openFolder(dir.path(), &unnamed, &error)) << error;
  EXPECT_TRUE(unnamed->writeWhole("A", &byte, 1, false, &error)) << error;
  EXPECT_EQ(d88test::readFile(dir.file("A")), d88test::Bytes{'x'});
}

}  // namespace

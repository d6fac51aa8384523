// The host side of d88 x's writes, called directly: a folder held refuses
// any name that is not one name of its own, whatever its caller passes.
#include "HostFs.h"

#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace

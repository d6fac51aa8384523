// The version: the one in the build's project(), the installed header's
// macros and the library's runtime call tell the same.
#include <gtest/gtest.h>

#include <string>

#include "d88image/Version.h"

namespace {

TEST(VersionTest, HeaderLibraryAndProjectAgree) {
  EXPECT_STREQ(d88::version(), D88IMAGE_VERSION_STRING);
  EXPECT_STREQ(D88IMAGE_VERSION_STRING, D88_PROJECT_VERSION);
  const std::string parts = std::to_string(D88IMAGE_VERSION_MAJOR) + "." +
                            std::to_string(D88IMAGE_VERSION_MINOR) + "." +
                            std::to_string(D88IMAGE_VERSION_PATCH);
  EXPECT_EQ(parts, D88IMAGE_VERSION_STRING);
#if D88IMAGE_VERSION < 10000
#error "D88IMAGE_VERSION is not MAJOR * 10000 + ..."
#endif
}

}  // namespace

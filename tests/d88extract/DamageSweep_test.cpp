// The program on images damaged in every way a sweep can reach (see
// DamagedImages.h). Whatever the bytes say, a run must end, write only plain
// files of at most one disk's size into its own directory, and (under the
// sanitizers) touch no memory it does not own.
#include <gtest/gtest.h>

#include <filesystem>

#include "D88Writer.h"
#include "DamagedImages.h"
#include "InProcess.h"
#include "TestFiles.h"

namespace {

using d88test::Bytes;
namespace fs = std::filesystem;

class DamageSweep : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(work()); }
  std::string work() const { return root_.file("work"); }

  // Runs the program on `image` and checks what it left; then empties the
  // working directory for the next run. Returns false once a check failed.
  bool runOn(const Bytes& image, const std::string& what) {
    EXPECT_TRUE(d88test::writeFile(root_.file("image.d88"), image));
    const int status = d88test::runInProcess(root_.file("image.d88"), work());
    EXPECT_TRUE(status == 0 || status == 1) << what;
    EXPECT_EQ(d88test::checkLeftovers(root_.path(), {"image.d88", "work"}, work()), "") << what;
    for (const auto& e : fs::directory_iterator(work())) fs::remove_all(e.path());
    return !HasFailure();
  }
  d88test::DamageVisitor visitor() {
    return [this](const Bytes& image, const std::string& what) { return runOn(image, what); };
  }

  d88test::TempDir root_{d88test::memoryBase()};
};

TEST_F(DamageSweep, ImageCutAtEveryLength) { d88test::forEachCut(visitor()); }

TEST_F(DamageSweep, EveryHeaderAndRecordByteSetToExtremes) {
  d88test::forEachByteExtreme(visitor());
}

TEST_F(DamageSweep, EveryHeaderFieldSetToZeroAllOnesHugeAndGarbage) {
  d88test::forEachFieldValue(visitor());
}

}  // namespace

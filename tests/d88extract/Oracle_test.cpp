// An independent reader as oracle: a general-purpose disk-image converter
// (floptool, from Debian's mame-tools) turns a D88 file of this geometry
// into a raw image of 737,280 bytes, sector by sector. Every sector read
// through D88Image, and every file the program writes, must equal the raw
// image's bytes.
#include <gtest/gtest.h>

#include <functional>

#include "D88Writer.h"
#include "TestFiles.h"
#include "d88image/D88Image.h"

namespace {

using d88test::Bytes;
using d88test::Volume;

constexpr int kRawSize = 737280;

struct Layout {
  const char* name;
  std::function<std::vector<int>(int track)> order;
};

std::vector<int> rotated(int by, int step) {
  std::vector<int> order;
  for (int i = 0; i < 9; ++i) order.push_back((i * step + by) % 9 + 1);
  return order;
}

struct File {
  const char* name;
  const char* ext;
  uint16_t first, last;
};

// Files that start on either side, cross sides and cylinders, and run to
// the last sector of the disk.
const File kFiles[] = {
    {"HELLO", "TXT", 13, 13},  {"CROSS", "BIN", 17, 40},    {"SIDE1", "", 44, 60},
    {"LONG", "DAT", 100, 900}, {"TAIL", "END", 1400, 1439},
};

class OracleTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    floptool_ = d88test::findOnPath("floptool");
    if (floptool_.empty()) {
      GTEST_SKIP() << "floptool not found on PATH (Debian package mame-tools): oracle not run";
    }
  }
  std::string floptool_;
  d88test::TempDir dir_;
};

TEST_P(OracleTest, SectorsAndFilesEqualTheConvertersRawImage) {
  Volume v;
  v.fillWithPattern(99);
  for (size_t j = 0; j < std::size(kFiles); ++j) {
    v.setFile(static_cast<int>(j), kFiles[j].name, kFiles[j].ext, kFiles[j].first, kFiles[j].last);
  }
  d88test::Disk disk = v.toDisk("ORACLE", GetParam().order);
  disk.mediaType = 0x10;
  const std::string image = dir_.file("in.d88"), rawPath = dir_.file("out.img");
  ASSERT_TRUE(d88test::writeFile(image, d88test::buildImage({disk})));
  const auto conv =
      d88test::runCommand({floptool_, "flopconvert", "d88", "pc", image, rawPath}, dir_.path());
  ASSERT_EQ(conv.status, 0) << conv.out << conv.err;
  const Bytes raw = d88test::readFile(rawPath);
  ASSERT_EQ(raw.size(), static_cast<size_t>(kRawSize));

  auto reader = std::make_unique<d88::D88Image>();
  ASSERT_TRUE(reader->open(image.c_str()));
  ASSERT_TRUE(reader->selectDisk(0));
  uint8_t sector[512];
  for (int t = 0; t < 160; ++t) {
    for (int r = 1; r <= 9; ++r) {
      ASSERT_EQ(reader->readSector(t, {t / 2, t % 2, r, 2}, sector, 512).delivered, 512)
          << t << "/" << r;
      const auto at = raw.begin() + (t * 9 + r - 1) * 512;
      ASSERT_EQ(Bytes(sector, sector + 512), Bytes(at, at + 512)) << t << "/" << r;
    }
  }

  d88test::TempDir work;
  const auto run = d88test::runTool({image}, work.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto files = work.files();
  ASSERT_EQ(files.size(), std::size(kFiles));
  for (const File& f : kFiles) {
    const std::string name = std::string(f.name) + (*f.ext ? std::string(".") + f.ext : "");
    const Bytes want(raw.begin() + f.first * 512, raw.begin() + (f.last + 1) * 512);
    EXPECT_EQ(files.at(name), want) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    StoredOrders, OracleTest,
    ::testing::Values(Layout{"InOrder", nullptr},
                      Layout{"Skewed", [](int t) { return rotated(t % 9, 1); }},
                      Layout{"InterleavedByTwo", [](int) { return rotated(0, 2); }},
                      Layout{"Reversed",
                             [](int) { return std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}; }}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace

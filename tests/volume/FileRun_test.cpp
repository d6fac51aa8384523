// A listed file's run: what it gives depends on the file and the image
// alone, never on what the reader was asked before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "D88Writer.h"
#include "MemoryFile.h"
#include "d88image/D88Image.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"

namespace {

using d88::D88Image;
using d88test::Bytes;

// A volume with one file of 24 sectors from logical sector 13 (track 1,
// sector 5) to 36: its run crosses from track 1 to 2 and from 2 to 3 on
// the volume's range 1..9. A run that stepped through 1..16 instead would
// ask for sectors 10..16 that no track holds: 10 of its 24 steps missing.
struct Crossing {
  Bytes content = d88test::pattern(24 * 512, 41);
  Bytes image;
  Crossing() {
    d88test::Volume v;
    v.fillWithPattern(5);
    v.addFile(0, "CROSSING", "DAT", 13, content);
    image = d88test::buildImage({v.toDisk("CROSSING")});
  }
};

// The first listed file of the image's disk 0, read by a reader of its own
// so that the reader under test is asked nothing for it.
d88volume::ListedFile firstListed(const Bytes& image, uint8_t* directory) {
  d88test::MemoryFile file(image);
  const std::unique_ptr<D88Image> lister = D88Image::create();
  EXPECT_TRUE(lister->open(file) && lister->selectDisk(0));
  d88volume::readDirectory(*lister, directory);
  d88volume::ListedFile listed{};
  d88volume::forEachListedFile(
      directory,
      [](void* out, const d88volume::ListedFile& f) {
        auto* first = static_cast<d88volume::ListedFile*>(out);
        if (first->bytes == nullptr) *first = f;
      },
      &listed);
  return listed;
}

TEST(FileRunTest, AFileReadsAlikeWhateverTheReaderWasAskedBefore) {
  const Crossing crossing;
  uint8_t directory[d88volume::kDirectoryBytes];
  const d88volume::ListedFile listed = firstListed(crossing.image, directory);
  ASSERT_NE(listed.bytes, nullptr);
  ASSERT_EQ(listed.size, 24 * 512);
  struct Case {
    const char* before;
    void (*ask)(D88Image& reader);
  };
  const Case cases[] = {
      {"nothing", [](D88Image&) {}},
      {"the directory",
       [](D88Image& reader) {
         uint8_t dir[d88volume::kDirectoryBytes];
         d88volume::readDirectory(reader, dir);
       }},
      {"a run through 1..16",
       [](D88Image& reader) {
         std::vector<uint8_t> bytes(16 * 512);
         reader.readRun({0, {0, 0, 1, 2}}, {1, 16}, bytes.data(), 16 * 512);
       }},
  };
  for (const Case& c : cases) {
    d88test::MemoryFile file(crossing.image);
    const std::unique_ptr<D88Image> reader = D88Image::create();
    ASSERT_TRUE(reader->open(file) && reader->selectDisk(0)) << c.before;
    c.ask(*reader);
    std::vector<uint8_t> buffer(d88volume::kVolumeBytes);
    d88volume::FileHealth health;
    const int run = d88volume::readFileRun(*reader, listed, buffer.data(), &health);
    ASSERT_EQ(run, 24 * 512) << c.before;
    EXPECT_TRUE(std::equal(crossing.content.begin(), crossing.content.end(), buffer.begin()))
        << c.before;
    EXPECT_EQ(health.steps, 24) << c.before;
    EXPECT_EQ(health.missing, 0) << c.before;
    EXPECT_EQ(health.errors, 0) << c.before;
    EXPECT_TRUE(health.firstWhole) << c.before;
    EXPECT_EQ(health.length, 24 * 512) << c.before;
  }
}

}  // namespace

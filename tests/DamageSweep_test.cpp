// The program on images damaged in every way a sweep can reach: cut at every
// length, every byte of the first disk's header and first records set to
// 0x00, 0xFF and 0x80, and every header field set to 0, all ones, its
// largest positive value and garbage. Whatever the bytes say, a run must end, write
// only plain files of at most one disk's size into its own directory, and
// (under the sanitizers) touch no memory it does not own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "D88Writer.h"
#include "InProcess.h"
#include "TestFiles.h"
#include "d88image/D88Format.h"

namespace {

using d88::DiskHeader;
using d88::SectorHeader;
using d88test::Bytes;
using d88test::Disk;
using d88test::Volume;
namespace fs = std::filesystem;

constexpr int kRecordBytes = SectorHeader::kSize + Volume::kSectorSize;
constexpr int kTrackBytes = Volume::kSectorsPerTrack * kRecordBytes;
constexpr int kKeptTracks = 6;

// Two disks of six tracks each, with files that cross tracks and sides.
Bytes twoDisks() {
  std::vector<Disk> disks;
  for (int i = 0; i < 2; ++i) {
    Volume v;
    v.addFile(0, "FIRST", "TXT", 13, d88test::pattern(600, i));
    v.addFile(1, "SECOND", "", 16, d88test::pattern(5000, i + 10));
    v.addFile(2, "FIRST", "TXT", 30, d88test::pattern(3000, i + 20));
    Disk d = v.toDisk("SWEEP");
    d.tracks.erase(d.tracks.lower_bound(kKeptTracks), d.tracks.end());
    disks.push_back(d);
  }
  return d88test::buildImage(disks);
}

class DamageSweep : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(work()); }
  std::string work() const { return root_.file("work"); }

  // Runs the program on `image` and checks what it left; then empties the
  // working directory for the next run.
  void runOn(const Bytes& image, const std::string& what) {
    ASSERT_TRUE(d88test::writeFile(root_.file("image.d88"), image));
    const int status = d88test::runInProcess(root_.file("image.d88"), work());
    EXPECT_TRUE(status == 0 || status == 1) << what;
    EXPECT_EQ(d88test::checkLeftovers(root_.path(), {"image.d88", "work"}, work()), "") << what;
    for (const auto& e : fs::directory_iterator(work())) fs::remove_all(e.path());
  }

  d88test::TempDir root_{d88test::memoryBase()};
};

TEST_F(DamageSweep, ImageCutAtEveryLength) {
  const Bytes image = twoDisks();
  const size_t end = DiskHeader::kSize + 2 * kTrackBytes;
  for (size_t length = 0; length <= end && !HasFailure(); ++length) {
    runOn(Bytes(image.begin(), image.begin() + static_cast<long>(length)),
          "cut at " + std::to_string(length));
  }
}

TEST_F(DamageSweep, EveryHeaderAndRecordByteSetToExtremes) {
  const Bytes image = twoDisks();
  const size_t end = DiskHeader::kSize + 2 * kRecordBytes;
  for (size_t at = 0; at < end && !HasFailure(); ++at) {
    for (uint8_t value : {0x00, 0xFF, 0x80}) {
      Bytes damaged = image;
      damaged[at] = value;
      runOn(damaged, "byte " + std::to_string(at) + " = " + std::to_string(value));
    }
  }
}

TEST_F(DamageSweep, EveryHeaderFieldSetToZeroAllOnesHugeAndGarbage) {
  const Bytes image = twoDisks();
  struct Field {
    size_t at, size;
  };
  std::vector<Field> fields = {{DiskHeader::kNameOffset, DiskHeader::kNameSize},
                               {DiskHeader::kMediaTypeOffset, 1},
                               {DiskHeader::kDiskSizeOffset, 4}};
  for (size_t t = 0; t < DiskHeader::kTrackCount; ++t) {
    fields.push_back({DiskHeader::kTrackTableOffset + DiskHeader::kTrackEntrySize * t,
                      DiskHeader::kTrackEntrySize});
  }
  // The record heads of tracks 0 and 1: C, H, R, N, sector count, data size.
  for (size_t record = 0; record < 2 * Volume::kSectorsPerTrack; ++record) {
    const size_t head = DiskHeader::kSize + record * kRecordBytes;
    for (size_t b = 0; b < 4; ++b) fields.push_back({head + SectorHeader::kCylinderOffset + b, 1});
    fields.push_back({head + SectorHeader::kSectorCountOffset, 2});
    fields.push_back({head + SectorHeader::kDataSizeOffset, 2});
  }
  for (const Field& f : fields) {
    const Bytes huge = [&] {
      Bytes v(f.size, 0xFF);
      v.back() = 0x7F;  // the largest positive value of the field's width
      return v;
    }();
    const Bytes values[] = {Bytes(f.size, 0x00), Bytes(f.size, 0xFF), huge,
                            d88test::pattern(f.size, static_cast<uint32_t>(f.at))};
    for (const Bytes& v : values) {
      Bytes damaged = image;
      std::copy(v.begin(), v.end(), damaged.begin() + static_cast<long>(f.at));
      runOn(damaged, "field at " + std::to_string(f.at));
      if (HasFailure()) return;
    }
  }
}

}  // namespace

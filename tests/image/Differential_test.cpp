// D88Image against the plain-walk reference (PlainReader): random sequences
// of calls, the same on both, must give the same results and the same bytes
// in every buffer, over the damage sweep's images, over hostile images of
// every family, and over a chain with more distinct IDs than the reader can
// remember, each ID stored several times.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "D88Writer.h"
#include "DamagedImages.h"
#include "HostileImages.h"
#include "PlainReader.h"
#include "TestFiles.h"
#include "d88image/D88Image.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Record;

constexpr int kTracks = d88::DiskHeader::kTrackCount;
// Room for a whole disk read as one run, and more.
constexpr int kBufferSize = d88test::Volume::kSectors * d88test::Volume::kSectorSize + 4096;

// Runs one random call sequence on both readers and reports the first
// difference.
class Differ {
 public:
  // Both readers are reused from sequence to sequence, as a program reuses
  // one reader for file after file.
  Differ(d88::D88Image& image, d88test::PlainReader& reference, uint8_t* mine, uint8_t* theirs,
         const std::string& path, uint32_t seed)
      : path_(path),
        random_(seed),
        image_(&image),
        reference_(&reference),
        mine_(mine),
        theirs_(theirs) {
    reference_->open(path_.c_str());
    const bool opened = image_->open(path_.c_str());
    EXPECT_TRUE(opened) << path_;
    collectIds();
  }

  // Makes `calls` calls; returns "" or what differed.
  std::string run(int calls, int longestRun) {
    for (int k = 0; k < calls; ++k) {
      const std::string diff = step(longestRun);
      if (!diff.empty()) return "call " + std::to_string(k) + ": " + diff;
    }
    return "";
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return pick(0, 99) < percent; }

  // The IDs stored on the image's tracks, as the reference lists them, so
  // that most reads ask for sectors that exist.
  void collectIds() {
    auto lister = std::make_unique<d88test::PlainReader>();
    lister->open(path_.c_str());
    for (int d = 0; d < lister->diskCount(); ++d) {
      if (!lister->selectDisk(d)) continue;
      for (int t = 0; t < kTracks; t += (t < 4 ? 1 : 7)) {
        uint8_t ids[4 * 64];
        const int got = lister->readTrackIds(t, ids, sizeof ids);
        for (int i = 0; i < got; i += 4) {
          ids_.push_back({t, ids[i], ids[i + 1], ids[i + 2], ids[i + 3]});
        }
      }
    }
  }

  struct Ask {
    int track, c, h, r, n;
    d88::D88Image::RunStart start() const { return {track, {c, h, r, n}}; }
  };
  Ask anyId() {
    if (!ids_.empty() && chance(80)) {
      Ask a = ids_[static_cast<size_t>(pick(0, static_cast<int>(ids_.size()) - 1))];
      if (chance(20)) a.track = pick(0, kTracks - 1);
      return a;
    }
    const int track = pick(-2, kTracks + 2);
    return {track, chance(70) ? track / 2 : pick(-1, 256), chance(70) ? track % 2 : pick(-1, 2),
            pick(-1, 12), chance(80) ? 2 : pick(-1, 25)};
  }
  int anyLength(int longest) {
    switch (pick(0, 5)) {
      case 0:
        return pick(-2, 4);
      case 1:
        return 512;
      case 2:
        return pick(1, 600);
      case 3:
        return pick(512, longest);
      case 4:
        return pick(1, kBufferSize);
      default:
        return 65536 + pick(-2, 2);
    }
  }

  std::string compareCall(const char* what, int a, int b, int len) {
    if (a != b)
      return std::string(what) + " gave " + std::to_string(a) + ", reference " + std::to_string(b);
    const size_t n = static_cast<size_t>(std::clamp(len, 0, kBufferSize));
    if (std::memcmp(mine_, theirs_, n) != 0) return std::string(what) + ": bytes differ";
    return "";
  }

  static std::string describe(const Ask& a, int len) {
    return "(track " + std::to_string(a.track) + ", ID " + std::to_string(a.c) + "/" +
           std::to_string(a.h) + "/" + std::to_string(a.r) + "/" + std::to_string(a.n) + ", " +
           std::to_string(len) + " bytes)";
  }

  // Fills the first len bytes of both buffers alike, before a read into them.
  int fresh(int len) {
    len = std::min(len, kBufferSize);
    const size_t n = static_cast<size_t>(std::max(len, 0));
    std::memset(mine_, 0xA5, n);
    std::memset(theirs_, 0xA5, n);
    return len;
  }

  std::string step(int longestRun) {
    const int op = pick(0, 99);
    if (op < 8) {
      const int d = pick(-1, image_->diskCount());
      if (image_->selectDisk(d) != reference_->selectDisk(d)) return "selectDisk differs";
    } else if (op < 12) {
      // The range the calls that follow step through, as a caller that
      // reads one volume and then another would change it.
      range_ = {chance(70) ? 1 : pick(-2, 12), chance(70) ? 9 : pick(-2, 20)};
    } else if (op < 14) {
      // Reopen, or close and leave the next calls to a closed reader.
      const char* path = chance(60) ? path_.c_str() : nullptr;
      if (image_->open(path) != reference_->open(path)) return "open differs";
    } else if (op < 22) {
      // A run that goes on past gaps, with the steps it reports; or with
      // its steps alone, into no buffer, which must report the same.
      const Ask a = anyId();
      const int len = fresh(anyLength(longestRun));
      const bool stepsAlone = chance(25);
      d88test::StepLog mineSteps, theirSteps;
      const int mine =
          image_->readRun(a.start(), range_, stepsAlone ? nullptr : mine_, len, mineSteps.sink());
      const int theirs = reference_->readRun(a.start(), range_, theirs_, len, theirSteps.sink());
      if (stepsAlone) std::memcpy(mine_, theirs_, static_cast<size_t>(std::max(len, 0)));
      const std::string diff = compareCall("readRun", mine, theirs, len);
      if (!diff.empty()) return diff + " " + describe(a, len);
      if (!std::equal(mineSteps.steps.begin(), mineSteps.steps.end(), theirSteps.steps.begin(),
                      theirSteps.steps.end(), d88test::sameStep)) {
        return "readRun: steps differ " + describe(a, len);
      }
    } else if (op < 90) {
      // A single sector, or a run.
      const bool run = op >= 50;
      const Ask a = anyId();
      const int len = fresh(anyLength(longestRun));
      const auto read = [&](auto& reader, uint8_t* dst) {
        return run ? reader.readSectors(a.start(), range_, dst, len)
                   : reader.readSector(a.track, a.start().id, dst, len, range_).delivered;
      };
      const int mine = read(*image_, mine_), theirs = read(*reference_, theirs_);
      const std::string diff = compareCall(run ? "readSectors" : "readSector", mine, theirs, len);
      if (!diff.empty()) return diff + " " + describe(a, len);
    } else {
      const bool heads = chance(50);
      const int track = pick(-1, kTracks + 1), len = fresh(anyLength(4096));
      const auto list = [&](auto& reader, uint8_t* dst) {
        return heads ? reader.readTrackHeads(track, dst, len)
                     : reader.readTrackIds(track, dst, len);
      };
      const int mine = list(*image_, mine_), theirs = list(*reference_, theirs_);
      const std::string diff =
          compareCall(heads ? "readTrackHeads" : "readTrackIds", mine, theirs, len);
      if (!diff.empty()) return diff;
      if (image_->hasTrack(track) != reference_->hasTrack(track)) return "hasTrack differs";
    }
    if (image_->diskCount() != reference_->diskCount()) return "disk count differs";
    if (image_->mediaType() != reference_->mediaType()) return "media type differs";
    if (image_->writeProtect() != reference_->writeProtect()) return "write-protect differs";
    if (image_->diskSize() != reference_->diskSize()) return "disk size differs";
    if (std::strcmp(image_->diskName(), reference_->diskName()) != 0) return "disk name differs";
    return "";
  }

  std::string path_;
  std::mt19937 random_;
  std::vector<Ask> ids_;
  d88::D88Image::SectorRange range_ = d88::D88Image::kSectorsOneToSixteen;
  d88::D88Image* image_;
  d88test::PlainReader* reference_;
  uint8_t* mine_;    // kBufferSize bytes for D88Image's reads
  uint8_t* theirs_;  // and as many for the reference's
};

class DifferentialTest : public ::testing::Test {
 protected:
  // Writes the image and runs `sequences` call sequences on it.
  void compareOn(const Bytes& image, const std::string& what, int sequences, int calls,
                 int longestRun) {
    ASSERT_TRUE(d88test::writeFile(path(), image));
    for (int s = 0; s < sequences; ++s) {
      Differ differ(*image_, *reference_, mine_.get(), theirs_.get(), path(),
                    static_cast<uint32_t>(seed_++));
      const std::string diff = differ.run(calls, longestRun);
      ASSERT_EQ(diff, "") << what << ", sequence " << s << " (seed " << seed_ - 1 << ")";
    }
  }
  std::string path() const { return dir_.file("image.d88"); }

  // Reads every track of every disk as one run, in track order, as a tool
  // writing whole disks does, on both readers; expects the same bytes.
  void compareTracksInOrder(const Bytes& image, const std::string& what) {
    ASSERT_TRUE(d88test::writeFile(path(), image));
    ASSERT_TRUE(image_->open(path().c_str()));
    ASSERT_TRUE(reference_->open(path().c_str()));
    constexpr int kTrackBytes = 9 * 512;
    for (int d = 0; d < image_->diskCount(); ++d) {
      ASSERT_TRUE(image_->selectDisk(d) && reference_->selectDisk(d));
      for (int t = 0; t < kTracks; ++t) {
        const d88::D88Image::RunStart start{t, {t / 2, t % 2, 1, 2}};
        const int got = image_->readRun(start, {1, 9}, mine_.get(), kTrackBytes);
        const int want = reference_->readRun(start, {1, 9}, theirs_.get(), kTrackBytes);
        ASSERT_EQ(got, want) << what << ", disk " << d << ", track " << t;
        ASSERT_EQ(std::memcmp(mine_.get(), theirs_.get(), kTrackBytes), 0)
            << what << ", disk " << d << ", track " << t;
      }
    }
  }

  d88test::TempDir dir_{d88test::memoryBase()};
  uint32_t seed_ = 1;
  std::unique_ptr<d88::D88Image> image_ = std::make_unique<d88::D88Image>();
  std::unique_ptr<d88test::PlainReader> reference_ = std::make_unique<d88test::PlainReader>();
  std::unique_ptr<uint8_t[]> mine_{new uint8_t[kBufferSize]};
  std::unique_ptr<uint8_t[]> theirs_{new uint8_t[kBufferSize]};
};

TEST_F(DifferentialTest, DamageSweepImages) {
  const d88test::DamageVisitor visit = [&](const Bytes& image, const std::string& what) {
    compareOn(image, what, 1, 40, 40 * 512);
    return !HasFailure();
  };
  d88test::forEachCut(visit);
  d88test::forEachByteExtreme(visit);
  d88test::forEachFieldValue(visit);
}

TEST_F(DifferentialTest, HostileFamiliesAtASmallSize) {
  using d88test::Hostile;
  const std::pair<Hostile, const char*> families[] = {
      {Hostile::kSharedStart, "shared start"},
      {Hostile::kDistinctJunk, "distinct junk"},
      {Hostile::kSpreadStarts, "spread starts"},
      {Hostile::kManyDisks, "many disks"},
      {Hostile::kDisksAlongTheChain, "disks along the chain"},
      {Hostile::kGappedSpreadStarts, "spread starts with gaps"},
  };
  for (const auto& [family, name] : families) {
    compareOn(d88test::hostileImage(family, 900 * 1024, 3), name, 10, 100, 30 * 512);
  }
}

TEST_F(DifferentialTest, ChainsLongEnoughForLandmarks) {
  // Past 65,535 records a walk meets landmarks, where the index of the
  // chain takes over: 32 disks with starts of their own on one chain of
  // 3 MB, one start shared by every track, and 3 disks whose starts lie
  // ever further along one chain of 6 MB; starts spread along a chain in
  // reverse track order, and on two chains that interleave, by turns.
  using d88test::Hostile;
  for (Hostile family : {Hostile::kManyDisks, Hostile::kSharedStart}) {
    compareOn(d88test::hostileImage(family, 3 << 20), "long chain", 4, 80, 8 * 512);
  }
  compareOn(d88test::hostileImage(Hostile::kReverseStarts, 6 << 20), "starts in reverse", 4, 80,
            8 * 512);
  compareOn(d88test::hostileImage(Hostile::kAlternatingChains, 6 << 20), "two chains", 4, 80,
            8 * 512);
  compareOn(d88test::hostileImage(Hostile::kDisksAlongTheChain, 6 << 20, 3), "disks along", 4, 80,
            8 * 512);
}

// The image with each record of `dataSize` bytes that the chain from its
// first record passes before its last `keep` records given data of its
// own: copies of sectors that read differently from the sectors.
Bytes withCopiesMarked(Bytes image, int dataSize, size_t keep) {
  std::vector<size_t> marked;
  for (size_t pos = d88::DiskHeader::kSize; pos + d88::SectorHeader::kSize <= image.size();) {
    const size_t size = image[pos + 14] | image[pos + 15] << 8;
    if (static_cast<int>(size) == dataSize) marked.push_back(pos + d88::SectorHeader::kSize);
    pos += d88::SectorHeader::kSize + size;
  }
  marked.resize(marked.size() > keep ? marked.size() - keep : 0);
  for (size_t k = 0; k < marked.size(); ++k) image[marked[k]] ^= static_cast<uint8_t>(1 + k % 255);
  return image;
}

TEST_F(DifferentialTest, ChainsMetInReverseByTurnsAndSectorsStoredAgain) {
  // Two chains that interleave, each disk's track starts met in reverse,
  // where a walk often meets the other chain's reading first; and one
  // chain whose sought sectors are stored again every 150,000 records,
  // each copy with data of its own, so that only the first after each
  // landmark is right.
  using d88test::Hostile;
  compareOn(d88test::hostileImage(Hostile::kDisksOnTwoChainsReversed, 8 << 20, 2),
            "two chains in reverse", 4, 80, 8 * 512);
  const Bytes copies =
      withCopiesMarked(d88test::hostileImage(Hostile::kForwardStartsWithCopies, 12 << 20),
                       d88test::Volume::kSectorSize, d88test::Volume::kSectors);
  compareOn(copies, "sectors stored again", 4, 80, 8 * 512);
  // In track order, the first walk has the chain read to its end (each
  // track's last sector lies there only), and every later one meets
  // copies the reading has passed more than once.
  compareTracksInOrder(copies, "sectors stored again, in track order");
}

TEST_F(DifferentialTest, MoreDistinctIdsThanTheReaderRemembers) {
  // One chain on every track: each of 70,000 IDs of size code 2 stored
  // twice, with different data, so only the first of each is right.
  Disk d;
  auto& records = d.tracks[0].records;
  constexpr uint32_t kDistinct = 70000;
  for (uint32_t i = 0; i < 2 * kDistinct; ++i) {
    Record rec;
    const uint32_t id = (i % kDistinct) * 2654435761u;
    rec.c = static_cast<uint8_t>(id >> 8);
    rec.h = static_cast<uint8_t>(id >> 16);
    rec.r = static_cast<uint8_t>(id >> 24);
    rec.n = 2;
    rec.data = Bytes(1, static_cast<uint8_t>(i / kDistinct));
    rec.sectorCount = i == 0 ? 0xFFFF : 1;
    records.push_back(rec);
  }
  for (int t = 1; t < kTracks; ++t) d.trackEntryOverrides[t] = d88::DiskHeader::kSize;
  compareOn(d88test::buildImage({d}), "distinct IDs", 5, 500, 4 * 512);
}

}  // namespace

namespace {

TEST_F(DifferentialTest, LongChainsWhoseSectorsRepeatAlongThem) {
  // One chain of 200,000 records, two thirds junk that a run never asks
  // for; the rest are sectors of the first tracks' sides, each ID stored
  // many times with its own data, so that what lies first ahead differs
  // from landmark to landmark; random sector counts. Track entries point at records spread over
  // the chain in no order, so walks meet the chain's index ahead of it,
  // behind it and where it lost an earlier copy.
  std::mt19937 random(11);
  Disk d;
  auto& records = d.tracks[0].records;
  for (uint32_t i = 0; i < 200000; ++i) {
    Record rec;
    if (random() % 3 == 0) {
      const int track = static_cast<int>(random() % 8);
      rec.c = static_cast<uint8_t>(track / 2);
      rec.h = static_cast<uint8_t>(track % 2);
      rec.r = static_cast<uint8_t>(1 + random() % 10);
      rec.data = Bytes(1 + random() % 4, static_cast<uint8_t>(i));
    } else {
      rec.c = rec.h = rec.r = 0xFF;
    }
    rec.n = 2;
    // A count ends only the walk that meets the record at index count - 1:
    // some walks end early, most reach the stretch no count ends.
    rec.sectorCount = static_cast<uint16_t>(1 + random() % 0xFFFF);
    records.push_back(rec);
  }
  // Where each record starts, to point track entries at them.
  std::vector<int32_t> starts;
  int32_t pos = d88::DiskHeader::kSize;
  for (const Record& rec : records) {
    starts.push_back(pos);
    pos += 16 + static_cast<int32_t>(rec.data.size());
  }
  for (int t = 1; t < kTracks; ++t) d.trackEntryOverrides[t] = starts[random() % 40000];
  compareOn(d88test::buildImage({d}), "repeating sectors", 12, 1000, 4 * 512);
}

}  // namespace

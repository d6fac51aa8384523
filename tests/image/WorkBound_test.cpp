// The reader's work stays bounded on every image: the record heads read for
// a whole run of the program's reads stay within twice the records in the
// file, plus one walk's allowance for each track start and side whose track
// is a long chain. A reader that walked a track again for every sector, or
// walked long chains to their end for every start, fails here.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "D88Writer.h"
#include "HostileImages.h"
#include "MemoryFile.h"
#include "d88image/D88Format.h"
#include "d88image/D88Image.h"
#include "d88image/detail/ReadWindow.h"
#include "d88image/detail/WalkStretch.h"

namespace {

using d88test::Bytes;
using d88test::Hostile;

// A walk of a long chain reads at most 65,535 records before no count can
// end it, then at most the records of one block of 64 KiB (16-byte
// records) to its first landmark, and the next block's as its margin.
constexpr int64_t kWalkAllowance = 0xFFFF + 2 * (64 * 1024 / 16);
constexpr int kSides = 160;

// Where reads of the file fail: every read of a byte in [from, to); none
// when from is -1.
struct Failing {
  int64_t from = -1, to = INT64_MAX;
};

// The program's reads: for every disk the directory, then every listed
// file as one run that goes on past gaps. Returns the record heads read;
// sets *bytes, when given, to the bytes read from the file. With
// `everyTrack`, every track is read as a run too, as a tool that lists
// them does.
int64_t headsOfARun(const Bytes& image, int64_t* bytes = nullptr, Failing failing = {},
                    bool everyTrack = false) {
  d88test::MemoryFile file(image);
  file.failBetween(failing.from, failing.to);
  auto reader = std::make_unique<d88::D88Image>();
  EXPECT_TRUE(reader->open(file));
  auto buffer = std::make_unique<uint8_t[]>(737280);
  for (int d = 0; d < reader->diskCount(); ++d) {
    reader->selectDisk(d);
    uint8_t dir[2560];
    const int got = reader->readSectors({0, {0, 0, 9, 2}}, {1, 9}, dir, sizeof dir);
    for (int j = 0; j < got / 16 && dir[16 * j] != '@'; ++j) {
      const uint8_t* slot = dir + 16 * j;
      if (slot[0] == 0) continue;
      const int first = slot[12] | slot[13] << 8, last = slot[14] | slot[15] << 8;
      const int size = (last - first + 1) * 512;
      if (size <= 0 || size > 737280) continue;
      const int track = first / 9;
      reader->readRun({track, {track / 2, track % 2, first % 9 + 1, 2}}, {1, 9}, buffer.get(),
                      size);
    }
    for (int t = 0; everyTrack && t < kSides; ++t) {
      reader->readRun({t, {t / 2, t % 2, 1, 2}}, {1, 9}, buffer.get(), 9 * 512);
    }
  }
  if (bytes != nullptr) *bytes = file.bytesRead();
  return reader->stats().recordHeadsRead;
}

// One disk whose tracks start at their own record at the head of one
// chain: `lead` junk records without data (size code 3, never asked),
// `before` junk records of `data` bytes each, the volume's sectors, then
// `after` junk records without data.
Bytes startsOnOneChain(int before, int data, int after, int lead = 0) {
  d88test::Volume v;
  v.fillWithPattern(3);
  for (int j = 0; j < 4; ++j) v.setFile(j, "F" + std::to_string(j), "", 13, 1439);
  d88test::Disk d;
  auto& records = d.tracks[0].records;
  d88test::Record junk;
  junk.c = junk.h = junk.r = 0xFF;
  junk.n = 3;
  junk.sectorCount = 0xFFFF;
  records.insert(records.end(), kSides, junk);
  junk.sectorCount = 1;
  records.insert(records.end(), static_cast<size_t>(lead), junk);
  d88test::Record large = junk;
  large.data = Bytes(static_cast<size_t>(data), 0x11);
  records.insert(records.end(), static_cast<size_t>(before), large);
  for (const auto& [t, track] : v.toDisk("").tracks) {
    for (d88test::Record sector : track.records) {
      sector.sectorCount = 1;
      records.push_back(sector);
    }
  }
  records.insert(records.end(), static_cast<size_t>(after), junk);
  for (int t = 0; t < kSides; ++t) d.trackEntryOverrides[t] = d88::DiskHeader::kSize + 16 * t;
  return d88test::buildImage({d});
}

TEST(WorkBoundTest, ChainsOfLargeRecordsAreNotReadWholeForEveryStart) {
  // 160 walks, one per track start, over a chain of 65 MB: what they read
  // of the file stays within a few times its size, not once per walk.
  const Bytes image = startsOnOneChain(1000, 65000, 0);
  int64_t bytes = 0;
  headsOfARun(image, &bytes);
  EXPECT_LE(bytes, 4 * static_cast<int64_t>(image.size()));
  std::printf("large records: %lld bytes read of a file of %zu\n", static_cast<long long>(bytes),
              image.size());
}

TEST(WorkBoundTest, APageThatFailsInDataNoWalkNeedsAddsNoWork) {
  // A page that cannot be read inside the data of the record before the
  // volume, past where the walks hand over: every walk passes over it to
  // the sectors. Once, every walk that passed it was cut short, and was
  // walked again for every file.
  constexpr int kLead = 140000;
  const Bytes image = startsOnOneChain(1, 8192, 0, kLead);
  const int64_t data = d88::DiskHeader::kSize + 16 * (kSides + kLead) + 16;
  const int64_t clean = headsOfARun(image);
  const int64_t failing = headsOfARun(image, nullptr, {data + 1024, data + 5120});
  EXPECT_LE(failing, clean + clean / 10);
  std::printf("a page failing in data: %lld heads, %lld without it\n",
              static_cast<long long>(failing), static_cast<long long>(clean));
}

TEST(WorkBoundTest, IdsOffTheTrackTableShareTheChainsReadingToo) {
  // A library's reads by IDs that name no track (C 200), on every track of
  // 4 disks along one chain: none is there, so every walk reads to the
  // chain's end. Once, each did so on its own: the records times the
  // starts.
  const Bytes image = d88test::hostileImage(Hostile::kDisksAlongTheChain, 8 << 20, 4);
  d88test::MemoryFile file(image);
  auto reader = std::make_unique<d88::D88Image>();
  ASSERT_TRUE(reader->open(file));
  uint8_t buf[512];
  for (int d = 0; d < reader->diskCount(); ++d) {
    reader->selectDisk(d);
    for (int t = 0; t < kSides; ++t) {
      for (int r = 1; r <= 9; ++r)
        EXPECT_EQ(reader->readSector(t, {200, t % 2, r, 2}, buf, 512, {1, 9}).delivered, 0);
    }
  }
  const int64_t heads = reader->stats().recordHeadsRead;
  const int64_t ceiling = 2 * (8 << 20) / 16 + 4 * kSides * kWalkAllowance;
  EXPECT_LE(heads, ceiling);
  std::printf("IDs off the table: %lld heads, ceiling %lld\n", static_cast<long long>(heads),
              static_cast<long long>(ceiling));
}

// The record heads an exact memo without a size limit reads for the same
// calls: a walk from a track start for (C, H, N) until it has found r and
// every number of the range it does not know yet, or the track ends; what
// it finds or misses is known for good.
class ExactMemo {
 public:
  explicit ExactMemo(const Bytes& image) : image_(image) {}
  void read(int64_t start, int c, int h, int r, int n, int first, int last) {
    std::vector<bool>& known = known_[{start, c, h, n}];
    known.resize(256);
    if (known[static_cast<size_t>(r)]) return;
    std::vector<bool> sought(256);
    int left = 0;
    for (int s = std::max(first, 0); s <= std::min(last, 255); ++s) {
      if (!known[static_cast<size_t>(s)]) sought[static_cast<size_t>(s)] = true;
    }
    sought[static_cast<size_t>(r)] = true;
    for (bool b : sought) left += b;
    const auto size = static_cast<int64_t>(image_.size());
    for (int64_t pos = start, i = 0; pos + 16 <= size && left > 0; ++i) {
      const uint8_t* head = image_.data() + pos;
      ++heads_;
      const int count = head[4] | head[5] << 8;
      if (count == 0) break;
      if (head[0] == c && head[1] == h && head[3] == n && sought[head[2]]) {
        sought[head[2]] = false;
        known[head[2]] = true;
        --left;
      }
      if (i == count - 1) break;
      pos += 16 + (head[14] | head[15] << 8);
    }
    for (size_t s = 0; s < 256; ++s) known[s] = known[s] || sought[s];
  }
  int64_t heads() const { return heads_; }

 private:
  const Bytes& image_;
  std::map<std::tuple<int64_t, int, int, int>, std::vector<bool>> known_;
  int64_t heads_ = 0;
};

TEST(WorkBoundTest, RandomSequencesStayWithinTenTimesAnExactMemo) {
  constexpr uint32_t kRecords = 500000;
  // One chain of 500,000 records, a third of them sectors of the track
  // table's sides, each ID stored many times, with random sector counts (so
  // that some walks end early and most reach the chain index); track
  // entries at records spread over its first half; calls in random order
  // with sector ranges from 0..255, changed every 100 calls. (The reader
  // of the two-copy chain index read 2.1 times what an exact memo does on
  // 1.2 million records; this one 0.93.)
  std::mt19937 random(7);
  d88test::Disk d;
  auto& records = d.tracks[0].records;
  std::vector<int32_t> starts;
  int32_t pos = d88::DiskHeader::kSize;
  for (uint32_t i = 0; i < kRecords; ++i) {
    d88test::Record rec;
    rec.c = rec.h = rec.r = 0xFF;
    if (random() % 3 == 0) {
      const int track = static_cast<int>(random() % kSides);
      rec.c = static_cast<uint8_t>(track / 2);
      rec.h = static_cast<uint8_t>(track % 2);
      rec.r = static_cast<uint8_t>(random() % 256);
    }
    rec.n = 2;
    rec.sectorCount = static_cast<uint16_t>(i == 0 ? 0xFFFF : 1 + random() % 0xFFFF);
    records.push_back(rec);
    starts.push_back(pos);
    pos += 16;
  }
  for (int t = 1; t < kSides; ++t) d.trackEntryOverrides[t] = starts[random() % (kRecords / 2)];
  const Bytes image = d88test::buildImage({d});
  d88test::MemoryFile file(image);
  auto reader = std::make_unique<d88::D88Image>();
  ASSERT_TRUE(reader->open(file));
  reader->selectDisk(0);
  ExactMemo exact(image);
  uint8_t buf[512];
  int first = 1, last = 16;
  for (int k = 0; k < 20000; ++k) {
    if (k % 100 == 0) {
      first = static_cast<int>(random() % 256);
      last = first + static_cast<int>(random() % (256 - first));
    }
    const int t = 1 + static_cast<int>(random() % (kSides - 1));
    const int r = first + static_cast<int>(random() % (last - first + 1));
    reader->readSector(t, {t / 2, t % 2, r, 2}, buf, sizeof buf, {first, last});
    const int64_t start = d.trackEntryOverrides[t];
    exact.read(start, t / 2, t % 2, r, 2, first, last);
  }
  const int64_t heads = reader->stats().recordHeadsRead;
  EXPECT_LE(heads, 10 * exact.heads());
  std::printf("random sequences: %lld heads, an exact memo %lld\n", static_cast<long long>(heads),
              static_cast<long long>(exact.heads()));
}

constexpr int kJunk = 200000;

TEST(WorkBoundTest, HeadsReadStayWithinTwiceTheRecordsPlusOneWalkPerLongTrackSide) {
  struct Case {
    const char* what;
    Bytes image;
    int64_t records;    // in the file, at most
    int64_t longSides;  // distinct (track start, side) asked on long chains
    // Where reads fail: from 3/4 of the file on, every track read as well
    // (kLastQuarter); or a page of the volume's sectors (kVolumePage).
    enum { kNone, kLastQuarter, kVolumePage } failing = kNone;
  };
  const Bytes plain = d88test::fullDisksImage();
  const auto hostile = [](Hostile family, size_t bytes, int disks = 16) {
    return d88test::hostileImage(family, bytes, disks);
  };
  const Case cases[] = {
      {"plain, 64 disks", plain, 64 * 1440, 0},
      // Walks that know their side must not read on to the end of
      // a chain of other records after the sectors.
      {"sectors first on a long chain", startsOnOneChain(0, 0, kJunk), kSides + 1440 + kJunk, 0},
      {"one shared start", hostile(Hostile::kSharedStart, 2 << 20), (2 << 20) / 16, kSides},
      {"distinct junk", hostile(Hostile::kDistinctJunk, 2 << 20), (2 << 20) / 16, kSides},
      {"spread starts", hostile(Hostile::kSpreadStarts, 2 << 20), (2 << 20) / 16, kSides},
      {"spread starts, gaps", hostile(Hostile::kGappedSpreadStarts, 2 << 20), (2 << 20) / 16,
       kSides},
      {"32 disks on one chain", hostile(Hostile::kManyDisks, 3 << 20), (3 << 20) / 16, 32 * kSides},
      {"4 disks along one chain", hostile(Hostile::kDisksAlongTheChain, 8 << 20, 4), (8 << 20) / 16,
       4 * kSides},
      // Walks that meet the chain further back than all before them, and
      // walks that meet two chains by turns.
      {"starts in reverse", hostile(Hostile::kReverseStarts, 8 << 20), (8 << 20) / 16, kSides},
      {"two chains by turns", hostile(Hostile::kAlternatingChains, 8 << 20), (8 << 20) / 16,
       kSides},
      // A read error in the chain ends the index's reading for the walk that
      // met it; later walks do not read the chain again from their landmarks
      // (once, each did: four times the work for each doubling).
      {"spread starts, read error", hostile(Hostile::kSpreadStarts, 4 << 20), (4 << 20) / 16,
       kSides, Case::kLastQuarter},
      {"one shared start, read error", hostile(Hostile::kSharedStart, 4 << 20), (4 << 20) / 16,
       kSides, Case::kLastQuarter},
      {"disks on one chain, error", hostile(Hostile::kManyDisks, 4 << 20), (4 << 20) / 16,
       32 * kSides, Case::kLastQuarter},
      {"starts in reverse, error", hostile(Hostile::kReverseStarts, 8 << 20), (8 << 20) / 16,
       kSides, Case::kLastQuarter},
      {"two chains, error", hostile(Hostile::kAlternatingChains, 8 << 20), (8 << 20) / 16, kSides,
       Case::kLastQuarter},
      // A page of the sectors that fails: every walk for a track past it
      // is cut short there, for every file (once, each such walk was made
      // again for every file: 160 times the work).
      {"spread starts, page fails", hostile(Hostile::kSpreadStarts, 2 << 20), (2 << 20) / 16,
       kSides, Case::kVolumePage},
  };
  for (const Case& c : cases) {
    const auto size = static_cast<int64_t>(c.image.size());
    // The volume's sectors end the chain, before the header that leads back.
    const int64_t volume = size - d88::DiskHeader::kSize - 1440 * (16 + 512);
    const Failing failing = c.failing == Case::kLastQuarter ? Failing{size / 4 * 3}
                            : c.failing == Case::kVolumePage
                                ? Failing{volume + 300000, volume + 304096}
                                : Failing{};
    const int64_t heads = headsOfARun(c.image, nullptr, failing, c.failing == Case::kLastQuarter);
    const int64_t ceiling = 2 * c.records + c.longSides * kWalkAllowance;
    EXPECT_LE(heads, ceiling) << c.what;
    std::printf("%-26s %12lld heads, ceiling %12lld\n", c.what, static_cast<long long>(heads),
                static_cast<long long>(ceiling));
  }
}

}  // namespace

namespace {

TEST(WorkBoundTest, OrderAndCopiesOfChainsCostNoMoreThanTheirCounterparts) {
  // Two chains that interleave, each disk's track starts met in reverse,
  // against the same chains met in track order; one chain whose sought
  // sectors are stored again every 150,000 records, against the same chain
  // without the copies. At each of two sizes a shape reads at most 1.5
  // times its counterpart's record heads, and within the ceiling per byte.
  // Once, the walk that met the other chain's reading first dropped it, and
  // a copy seen twice before a landmark had the chain read again from
  // there: either read the rest of the chain for every start.
  struct Shape {
    const char* what;
    Hostile family, counterpart;
    int disks;
    size_t small, large;  // the two sizes, in MiB
  };
  const Shape shapes[] = {
      {"two chains met in reverse", Hostile::kDisksOnTwoChainsReversed, Hostile::kDisksOnTwoChains,
       2, 16, 32},
      {"sought sectors stored again", Hostile::kForwardStartsWithCopies, Hostile::kForwardStarts, 1,
       48, 96},
  };
  for (const Shape& s : shapes) {
    for (const size_t mebibytes : {s.small, s.large}) {
      const size_t bytes = mebibytes << 20;
      const int64_t heads = headsOfARun(d88test::hostileImage(s.family, bytes, s.disks));
      const int64_t theirs = headsOfARun(d88test::hostileImage(s.counterpart, bytes, s.disks));
      const int64_t ceiling =
          2 * static_cast<int64_t>(bytes / 16) + s.disks * kSides * kWalkAllowance;
      EXPECT_LE(2 * heads, 3 * theirs) << s.what << ", " << mebibytes << " MiB";
      EXPECT_LE(heads, ceiling) << s.what << ", " << mebibytes << " MiB";
      std::printf("%s, %zu MiB: %lld heads, counterpart %lld, ceiling %lld\n", s.what, mebibytes,
                  static_cast<long long>(heads), static_cast<long long>(theirs),
                  static_cast<long long>(ceiling));
    }
  }
}

}  // namespace

namespace {

TEST(WorkBoundTest, ChainsMetInReverseReadTheFileAboutOnce) {
  // One disk whose track starts lie along one chain in reverse order, its
  // sectors at the chain's end, read by files that each span the volume:
  // the bytes read stay within twice the file plus, for each track start,
  // a walk's records and one window. Once, each walk's window was filled
  // again from its start, each extension's from its landmark, and every
  // file read the sectors anew through a window too small to keep them:
  // half as much again.
  constexpr int64_t kPerStart = 16 * kWalkAllowance + d88::detail::ReadWindow::kSize;
  for (const size_t mebibytes : {8, 24}) {
    const Bytes image = d88test::hostileImage(Hostile::kReverseStarts, mebibytes << 20);
    int64_t bytes = 0;
    headsOfARun(image, &bytes);
    const auto size = static_cast<int64_t>(image.size());
    EXPECT_LE(bytes, 2 * size + kSides * kPerStart) << mebibytes << " MiB";
    std::printf("starts in reverse, %zu MiB: %lld bytes read of %lld\n", mebibytes,
                static_cast<long long>(bytes), static_cast<long long>(size));
  }
}

}  // namespace

namespace {

TEST(WorkBoundTest, AnExtensionTakesInTheRecordsAWalkPassedWithoutReadingThem) {
  // Three track starts along one chain of 16-byte records, further back
  // for each track, farther apart than a walk's 65,535 records; each
  // track's sector at the chain's end, and in one case a copy of track 1's
  // among the records the first walk passed, which track 1 must get. Each
  // walk's records past its first few thousand are read once for all: the
  // extension from the next start back takes them in from what the walk
  // passed. Once, every extension read them again, 65,535 records a start.
  constexpr int kStarts = 3;
  constexpr int64_t kSpacing = 100000, kBlockRecords = 64 * 1024 / 16;
  for (const bool copy : {false, true}) {
    d88test::Disk d;
    auto& records = d.tracks[0].records;
    d88test::Record junk;
    junk.c = junk.h = junk.r = 0xFF;
    junk.n = 3;
    const auto sector = [](int t, uint32_t seed) {
      d88test::Record rec;
      rec.c = static_cast<uint8_t>(t / 2);
      rec.h = static_cast<uint8_t>(t % 2);
      rec.data = d88test::pattern(512, seed);
      rec.sectorCount = 1;
      return rec;
    };
    for (int64_t i = 0; i < kStarts * kSpacing; ++i) {
      junk.sectorCount = i % kSpacing == 0 ? 0xFFFF : 1;  // no count ends a walk from a start
      records.push_back(copy && i == (kStarts - 1) * kSpacing + kSpacing / 2 ? sector(1, 99)
                                                                             : junk);
    }
    for (int t = 0; t < kStarts; ++t) {
      records.push_back(sector(t, static_cast<uint32_t>(t)));
      d.trackEntryOverrides[t] =
          static_cast<int32_t>(d88::DiskHeader::kSize + 16 * (kStarts - 1 - t) * kSpacing);
    }
    const Bytes image = d88test::buildImage({d});
    d88test::MemoryFile file(image);
    auto reader = std::make_unique<d88::D88Image>();
    ASSERT_TRUE(reader->open(file));
    ASSERT_TRUE(reader->selectDisk(0));
    for (int t = 0; t < kStarts; ++t) {
      uint8_t got[512];
      const auto read = reader->readSector(t, {t / 2, t % 2, 1, 2}, got, sizeof got);
      ASSERT_TRUE(read.found) << t;
      ASSERT_EQ(read.delivered, 512) << t;
      const auto seed = static_cast<uint32_t>(copy && t == 1 ? 99 : t);
      EXPECT_EQ(Bytes(got, got + 512), d88test::pattern(512, seed)) << t << " " << copy;
    }
    const int64_t heads = reader->stats().recordHeadsRead;
    const int64_t ceiling = static_cast<int64_t>(records.size()) +
                            kStarts * (d88::detail::WalkStretch::kFrom + 2 * kBlockRecords);
    EXPECT_LE(heads, ceiling) << copy;
    std::printf("starts apart in reverse: %lld heads, ceiling %lld\n",
                static_cast<long long>(heads), static_cast<long long>(ceiling));
  }
}

}  // namespace

// The account's per-track facts and files' runs, made in one reading of
// each disk: every record head of every track is counted, those the
// volume's run never reads included, and a work area the caller holds
// gives every image the account a fresh one would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "D88Writer.h"
#include "MemoryFile.h"
#include "d88volume/Account.h"
#include "d88volume/WatchedFile.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Record;
using d88test::Volume;
using d88volume::DiskAccount;
using d88volume::FileOutcome;
using d88volume::ImageAccount;

constexpr int kDiskHeaderSize = 688;
constexpr int kRecordSize = 16 + 512;
constexpr int kTrackSize = 9 * kRecordSize;

// A.TXT at logical 13..15 (track 1), B.BIN at 36..53 (tracks 4 and 5).
Volume twoFiles() {
  Volume v;
  v.addFile(0, "A", "TXT", 13, d88test::pattern(3 * 512, 1));
  v.addFile(1, "B", "BIN", 36, d88test::pattern(18 * 512, 2));
  return v;
}

Record& record(Disk& d, int logical) {
  return d.tracks[logical / 9].records[static_cast<size_t>(logical % 9)];
}

// A record of track `track`'s cylinder and side, numbered r, holding `size`
// bytes.
Record extraRecord(int track, int r, size_t size) {
  Record rec;
  rec.c = static_cast<uint8_t>(track / 2);
  rec.h = static_cast<uint8_t>(track % 2);
  rec.r = static_cast<uint8_t>(r);
  rec.data = Bytes(size, 0xE5);
  return rec;
}

// Every bytes handed to the sink, in order.
struct Handed {
  std::vector<Bytes> files;
  static void add(void* context, int, const d88volume::FileAccount&, const uint8_t* bytes,
                  size_t size) {
    static_cast<Handed*>(context)->files.emplace_back(bytes, bytes + size);
  }
};

class OnePassTest : public ::testing::Test {
 protected:
  // The account of `image` with `work` (null: the call's own), the bytes
  // read from the file failing from `failFrom` on (-1: none).
  ImageAccount account(const Bytes& image, d88volume::AccountWork* work = nullptr,
                       int64_t failFrom = -1, Handed* handed = nullptr) {
    d88test::MemoryFile memory(image);
    memory.failFrom(failFrom);
    d88volume::WatchedFile watched(memory);
    reader_->open(watched);
    d88volume::AccountOptions options;
    options.rules = d88volume::NameRules::kPosix;
    options.work = work;
    if (handed != nullptr) {
      options.sink = Handed::add;
      options.sinkContext = handed;
    }
    ImageAccount a;
    d88volume::accountWatched(*reader_, watched, static_cast<int64_t>(image.size()), options, &a);
    reader_->open(nullptr);
    return a;
  }
  std::unique_ptr<d88::D88Image> reader_ = std::make_unique<d88::D88Image>();
};

// What a disk's record heads tell, by kind.
struct TrackFacts {
  int tracks = 160;
  int64_t records = 1440;
  int longTracks = 0;
  int64_t idCrc = 0, dataCrc = 0, noAddress = 0, noData = 0, other = 0;
  int64_t deleted = 0, duplicates = 0;
};

void expectFacts(const DiskAccount& d, const TrackFacts& f) {
  EXPECT_EQ(d.tracks, f.tracks);
  EXPECT_EQ(d.records, f.records);
  EXPECT_EQ(d.longTracks, f.longTracks);
  EXPECT_EQ(d.idCrcErrors, f.idCrc);
  EXPECT_EQ(d.dataCrcErrors, f.dataCrc);
  EXPECT_EQ(d.noAddressMarks, f.noAddress);
  EXPECT_EQ(d.noDataMarks, f.noData);
  EXPECT_EQ(d.otherErrors, f.other);
  EXPECT_EQ(d.deletedRecords, f.deleted);
  EXPECT_EQ(d.duplicateIds, f.duplicates);
}

// Records the volume's run never reads still count: each case damages a
// two-file disk in one way off the files' runs (or in a way the run does
// not see), and the files stay whole.
TEST_F(OnePassTest, EveryRecordHeadCountsThoughTheRunNeverReadsIt) {
  struct Case {
    const char* what;
    std::function<void(Disk&)> damage;
    TrackFacts facts;
  };
  TrackFacts offTheRun;  // sector 10 of track 7, with a data CRC error and deleted
  offTheRun.records = 1441;
  offTheRun.dataCrc = 1;
  offTheRun.deleted = 1;
  TrackFacts copy;  // a later copy of B's first sector's ID, marked and in error
  copy.records = 1441;
  copy.duplicates = 1;
  copy.deleted = 1;
  copy.idCrc = 1;
  TrackFacts longTrack;  // track 4: its nine, then 1,100 more; counted to 1,024
  longTrack.records = 1440 - 9 + d88volume::kRecordsCounted;
  longTrack.longTracks = 1;
  longTrack.other = d88volume::kRecordsCounted - 9;
  TrackFacts past;  // tracks 160 and 161 past the volume, with 3 and 2 records
  past.tracks = 162;
  past.records = 1445;
  past.noAddress = 3;
  past.noData = 2;
  TrackFacts shorter;  // X twice on track 150, once on track 151 after it
  shorter.records = 1443;
  shorter.duplicates = 1;
  TrackFacts shared;  // entry 163 leads to track 4's records: counted twice
  shared.tracks = 161;
  shared.records = 1449;
  TrackFacts sameNumber;  // track 7's sector 3 again, of another cylinder: no copy
  sameNumber.records = 1441;
  TrackFacts highNumber;  // track 7's sector 200, once
  highNumber.records = 1441;
  TrackFacts highCopy;  // track 7's sector 200, twice with one ID
  highCopy.records = 1442;
  highCopy.duplicates = 1;
  const Case cases[] = {
      {"a record off the run",
       [](Disk& d) {
         Record r = extraRecord(7, 10, 512);
         r.status = 0xB0;
         r.deleted = 0x10;
         d.tracks[7].records.push_back(r);
       },
       offTheRun},
      {"a marked copy of an ID after the one the run reads",
       [](Disk& d) {
         Record r = record(d, 36);
         r.status = 0xA0;
         r.deleted = 0x10;
         r.data = Bytes(512, 0xEE);
         d.tracks[4].records.push_back(r);
       },
       copy},
      {"a track longer than is counted",
       [](Disk& d) {
         for (int i = 0; i < 1100; ++i) {
           Record r = extraRecord(4, 20 + i % 200, 0);
           r.c = static_cast<uint8_t>(100 + i / 200);  // no two alike
           r.status = 0x10;
           d.tracks[4].records.push_back(r);
         }
       },
       longTrack},
      {"tracks past the volume",
       [](Disk& d) {
         for (int r = 1; r <= 3; ++r) {
           d.tracks[160].records.push_back(extraRecord(160, r, 512));
           d.tracks[160].records.back().status = 0xE0;
         }
         for (int r = 1; r <= 2; ++r) {
           d.tracks[161].records.push_back(extraRecord(161, r, 512));
           d.tracks[161].records.back().status = 0xF0;
         }
       },
       past},
      {"a track with fewer records than the one counted before it",
       [](Disk& d) {
         // The IDs of track 150 left in the work area past track 151's
         // count would make one more duplicate if they were compared.
         Record x = extraRecord(150, 0xFF, 512);
         x.c = x.h = 0xFF;
         d.tracks[150].records.push_back(x);
         d.tracks[150].records.push_back(x);
         d.tracks[151].records.push_back(x);
       },
       shorter},
      {"a track shared by two entries",
       [](Disk& d) { d.trackEntryOverrides[163] = kDiskHeaderSize + 4 * kTrackSize; }, shared},
      {"a record numbered as one before it, of another cylinder",
       [](Disk& d) {
         Record r = extraRecord(7, 3, 512);
         r.c = 50;
         d.tracks[7].records.push_back(r);
       },
       sameNumber},
      {"a record numbered past 63",
       [](Disk& d) { d.tracks[7].records.push_back(extraRecord(7, 200, 512)); }, highNumber},
      {"two records numbered past 63 with one ID",
       [](Disk& d) {
         d.tracks[7].records.push_back(extraRecord(7, 200, 512));
         d.tracks[7].records.push_back(extraRecord(7, 200, 128));
       },
       highCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk d = twoFiles().toDisk("ONE");
    c.damage(d);
    const ImageAccount a = account(d88test::buildImage({d}));
    ASSERT_EQ(a.disks.size(), 1u);
    expectFacts(a.disks[0], c.facts);
    ASSERT_EQ(a.disks[0].files.size(), 2u);
    for (const auto& f : a.disks[0].files) {
      EXPECT_EQ(f.outcome, FileOutcome::kComplete) << f.name;
      EXPECT_EQ(f.errors, 0) << f.name;
      EXPECT_EQ(f.deleted, 0) << f.name;
    }
  }
}

// A read that fails inside track 100 ends the count there: the heads of
// tracks 0..99 and the five of track 100 before the failure count, the
// tracks after it are present in the table with no record read, and the
// files before the failure are whole.
TEST_F(OnePassTest, AReadErrorEndsTheCountWhereItIs) {
  Volume v = twoFiles();
  v.addFile(2, "LATE", "", 1000, d88test::pattern(2 * 512, 3));  // tracks 111..
  const Bytes image = d88test::buildImage({v.toDisk("ONE")});
  const int64_t track100 = kDiskHeaderSize + int64_t{100} * kTrackSize;
  const ImageAccount a = account(image, nullptr, track100 + 4 * kRecordSize + 16);
  ASSERT_EQ(a.disks.size(), 1u);
  TrackFacts cut;
  cut.records = 100 * 9 + 5;
  expectFacts(a.disks[0], cut);
  EXPECT_TRUE(a.readError);
  EXPECT_EQ(a.readErrorAt, track100 + 4 * kRecordSize + 16);
  ASSERT_EQ(a.disks[0].files.size(), 3u);
  EXPECT_EQ(a.disks[0].files[0].outcome, FileOutcome::kComplete);
  EXPECT_EQ(a.disks[0].files[1].outcome, FileOutcome::kComplete);
  EXPECT_EQ(a.disks[0].files[2].outcome, FileOutcome::kUnreadable);
  EXPECT_EQ(a.disks[0].map.sectors[100 * 9 + 3], '.');
  EXPECT_EQ(a.disks[0].map.sectors[100 * 9 + 4], '-');
}

// A track none of whose record heads can be read, left out of the table
// or starting where the file ends, gives B.BIN's sectors on it as missing,
// with zeros for their bytes, though the work area holds the whole disk's
// from the account before.
TEST_F(OnePassTest, ATrackThatCannotBeReadGivesItsSectorsAsMissing) {
  struct Case {
    const char* what;
    std::function<Bytes(Disk)> damage;
    int from, to;  // B's sectors missing: [from, to)
    FileOutcome outcome;
  };
  const Case cases[] = {
      {"a track left out of the table",
       [](Disk d) {
         d.tracks.erase(4);
         return d88test::buildImage({d});
       },
       0, 9, FileOutcome::kUnreadable},
      {"the file ending where a track starts",
       [](Disk d) {
         Bytes image = d88test::buildImage({d});
         image.resize(kDiskHeaderSize + 5 * kTrackSize);
         return image;
       },
       9, 18, FileOutcome::kGaps},
  };
  const Disk whole = twoFiles().toDisk("ONE");
  d88volume::AccountWork work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handed before, handed;
    account(d88test::buildImage({whole}), &work, -1, &before);
    const ImageAccount a = account(c.damage(whole), &work, -1, &handed);
    ASSERT_EQ(a.disks.size(), 1u);
    ASSERT_EQ(a.disks[0].files.size(), 2u);
    const d88volume::FileAccount& b = a.disks[0].files[1];
    Bytes expected = d88test::pattern(18 * 512, 2);
    std::fill(expected.begin() + c.from * 512, expected.begin() + c.to * 512, 0);
    ASSERT_EQ(handed.files.size(), 2u);
    EXPECT_EQ(handed.files[1], expected);
    EXPECT_EQ(b.outcome, c.outcome);
    EXPECT_EQ(b.sectors, 18);
    EXPECT_EQ(b.missing, c.to - c.from);
    EXPECT_EQ(b.missingBytes, (d88volume::ByteRanges{{c.from * 512, c.to * 512}}));
    for (int s = 36; s < 54; ++s) {
      const bool missing = s >= 36 + c.from && s < 36 + c.to;
      EXPECT_EQ(a.disks[0].map.sectors[s], missing ? '_' : 'B') << s;
    }
    EXPECT_EQ(a.disks[0].files[0].outcome, FileOutcome::kComplete);
  }
}

void expectSameAccount(const ImageAccount& a, const ImageAccount& b) {
  ASSERT_EQ(a.disks.size(), b.disks.size());
  for (size_t i = 0; i < a.disks.size(); ++i) {
    const DiskAccount& x = a.disks[i];
    const DiskAccount& y = b.disks[i];
    EXPECT_EQ(x.records, y.records);
    EXPECT_EQ(x.dataCrcErrors, y.dataCrcErrors);
    EXPECT_EQ(x.directoryBytes, y.directoryBytes);
    EXPECT_EQ(std::string(x.map.sectors, sizeof x.map.sectors),
              std::string(y.map.sectors, sizeof y.map.sectors));
    ASSERT_EQ(x.files.size(), y.files.size());
    for (size_t f = 0; f < x.files.size(); ++f) {
      EXPECT_EQ(x.files[f].outcome, y.files[f].outcome) << x.files[f].name;
      EXPECT_EQ(x.files[f].missingBytes, y.files[f].missingBytes) << x.files[f].name;
      EXPECT_EQ(x.files[f].suspectBytes, y.files[f].suspectBytes) << x.files[f].name;
      EXPECT_EQ(x.files[f].sectors, y.files[f].sectors) << x.files[f].name;
    }
  }
}

// One work area taken from image to image: a damaged disk (gaps, an error
// status, a file past the volume), then one whose files lie elsewhere,
// then the first again. Each gets the account, and the files' bytes, that
// a fresh work area gives it: nothing the one before left counts.
TEST_F(OnePassTest, AWorkAreaReusedGivesEachImageItsOwnAccount) {
  Volume damaged = twoFiles();
  damaged.setFile(2, "TAIL", "", 1430, 1449);  // past the volume
  Disk first = damaged.toDisk("ONE");
  first.tracks[1].records.erase(first.tracks[1].records.begin() + 5);  // A's second sector
  record(first, 40).status = 0xB0;
  first.tracks.erase(3);
  Volume elsewhere;
  elsewhere.addFile(0, "C", "", 60, d88test::pattern(9 * 512, 5));
  elsewhere.addFile(1, "D", "", 14, d88test::pattern(512, 6));
  const Bytes images[] = {d88test::buildImage({first}),
                          d88test::buildImage({elsewhere.toDisk("TWO")}),
                          d88test::buildImage({first, elsewhere.toDisk("TWO")})};
  // The bytes each file's run gives: A with zeros for its missing sector,
  // TAIL with zeros past the volume's last sector.
  Bytes a = d88test::pattern(3 * 512, 1);
  std::fill(a.begin() + 512, a.begin() + 1024, 0);
  Bytes tail(damaged.sector(1430), damaged.sector(1430) + 10 * 512);
  tail.resize(20 * 512, 0);
  const std::vector<Bytes> firstFiles = {a, d88test::pattern(18 * 512, 2), tail};
  const std::vector<Bytes> elsewhereFiles = {d88test::pattern(9 * 512, 5),
                                             d88test::pattern(512, 6)};
  std::vector<Bytes> both = firstFiles;
  both.insert(both.end(), elsewhereFiles.begin(), elsewhereFiles.end());
  const std::vector<Bytes>* bytes[] = {&firstFiles, &elsewhereFiles, &both};
  d88volume::AccountWork work;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(images); ++i) {
      Handed fresh, reused;
      const ImageAccount expected = account(images[i], nullptr, -1, &fresh);
      const ImageAccount got = account(images[i], &work, -1, &reused);
      expectSameAccount(got, expected);
      EXPECT_EQ(reused.files, *bytes[i]) << i;
      EXPECT_EQ(fresh.files, *bytes[i]) << i;
    }
  }
  const ImageAccount again = account(images[0], &work);
  ASSERT_EQ(again.disks[0].files.size(), 3u);
  EXPECT_EQ(again.disks[0].files[0].outcome, FileOutcome::kGaps);
  EXPECT_EQ(again.disks[0].files[1].outcome, FileOutcome::kSuspect);
  EXPECT_EQ(again.disks[0].files[2].sectors, 20);
}

}  // namespace

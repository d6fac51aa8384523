#include "d88image/D88Image.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "D88Writer.h"
#include "PlainReader.h"
#include "TestFiles.h"

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using d88::D88Image;
using d88::DiskHeader;
using d88test::Bytes;
using d88test::Disk;
using d88test::Record;
using d88test::Track;

Record sector(int c, int h, int r, int size = 512, uint8_t n = 2) {
  Record rec;
  rec.c = static_cast<uint8_t>(c);
  rec.h = static_cast<uint8_t>(h);
  rec.r = static_cast<uint8_t>(r);
  rec.n = n;
  rec.data =
      d88test::pattern(static_cast<size_t>(size), static_cast<uint32_t>(c * 1000 + h * 100 + r));
  return rec;
}

// A track of sectors 1..count of cylinder track / 2, head track % 2.
Track fullTrack(int track, int count = 9) {
  Track t;
  for (int r = 1; r <= count; ++r) t.records.push_back(sector(track / 2, track % 2, r));
  return t;
}

// A disk with tracks 0..3 of nine 512-byte sectors.
Disk smallDisk(const std::string& name = "DISK") {
  Disk d;
  d.name = name;
  for (int t = 0; t < 4; ++t) d.tracks[t] = fullTrack(t);
  return d;
}

class ReaderTest : public ::testing::Test {
 protected:
  // Writes the image and opens it in a fresh reader.
  bool openImage(const Bytes& bytes) {
    path_ = dir_.file("image.d88");
    if (!d88test::writeFile(path_, bytes)) return false;
    return image_->open(path_.c_str());
  }
  bool openDisks(const std::vector<Disk>& disks) { return openImage(d88test::buildImage(disks)); }

  d88test::TempDir dir_;
  std::string path_;
  std::unique_ptr<D88Image> image_ = std::make_unique<D88Image>();
};

// --- the container ---

TEST_F(ReaderTest, NewReaderHasNoDiskAndReadsNothing) {
  EXPECT_EQ(image_->diskCount(), 0);
  EXPECT_EQ(image_->mediaType(), -1);
  EXPECT_STREQ(image_->diskName(), "");
  EXPECT_FALSE(image_->selectDisk(0));
  uint8_t buf[512];
  EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, buf, 512).delivered, 0);
  EXPECT_EQ(image_->readTrackIds(0, buf, 512), 0);
  EXPECT_TRUE(image_->open(nullptr));
}

TEST_F(ReaderTest, FileShorterThanAHeaderHoldsNoDisk) {
  for (size_t size : {0, 1, 687}) {
    ASSERT_TRUE(openImage(Bytes(size, 0x41))) << size;
    EXPECT_EQ(image_->diskCount(), 0) << size;
  }
}

TEST_F(ReaderTest, MissingFileDoesNotOpen) {
  EXPECT_FALSE(image_->open(dir_.file("absent.d88").c_str()));
  EXPECT_FALSE(image_->selectDisk(0));
  // It tells why: the system's error, or none for a path of another type.
  EXPECT_NE(image_->openError(), 0);
#ifndef _WIN32
  EXPECT_EQ(image_->openError(), ENOENT);
  // (Windows does not open a directory as a file at all: access denied.)
  EXPECT_FALSE(image_->open(dir_.path().c_str()));
  EXPECT_EQ(image_->openError(), 0);
#endif
  ASSERT_TRUE(openDisks({smallDisk()}));
  EXPECT_EQ(image_->openError(), 0);
}

TEST_F(ReaderTest, DisksFollowTheirSizeFields) {
  ASSERT_TRUE(openDisks({smallDisk("ONE"), smallDisk("TWO"), smallDisk("THREE")}));
  ASSERT_EQ(image_->diskCount(), 3);
  const char* names[] = {"ONE", "TWO", "THREE"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(image_->selectDisk(i));
    EXPECT_STREQ(image_->diskName(), names[i]);
  }
}

TEST_F(ReaderTest, TrailingBytesCountAsADiskOnlyWhenAHeaderFits) {
  Bytes image = d88test::buildDisk(smallDisk());
  const size_t one = image.size();
  image.resize(one + DiskHeader::kSize - 1, 0x55);
  ASSERT_TRUE(openImage(image));
  EXPECT_EQ(image_->diskCount(), 1);
  image.resize(one + DiskHeader::kSize, 0x55);
  ASSERT_TRUE(openImage(image));
  EXPECT_EQ(image_->diskCount(), 2);
}

TEST_F(ReaderTest, SizeFieldOfZeroFindsTheSameDiskSixtyFourTimes) {
  Disk d = smallDisk("ZERO");
  d.sizeField = 0;
  ASSERT_TRUE(openDisks({d, smallDisk("NEVER")}));
  ASSERT_EQ(image_->diskCount(), d88::kMaxDisks);
  ASSERT_TRUE(image_->selectDisk(d88::kMaxDisks - 1));
  EXPECT_STREQ(image_->diskName(), "ZERO");
}

TEST_F(ReaderTest, MoreThanSixtyFourDisksAreCutAtSixtyFour) {
  Disk d;
  d.name = "EMPTY";
  ASSERT_TRUE(openDisks(std::vector<Disk>(70, d)));
  EXPECT_EQ(image_->diskCount(), 64);
}

TEST_F(ReaderTest, SizeFieldLeadingOutOfRangeEndsTheScanAfterThatDisk) {
  // Disk 0 is a bare 688-byte header; disk 1 carries the size under test and
  // a third disk follows, which the scan must not reach.
  const int32_t sizes[] = {
      -DiskHeader::kSize - 1,         // next position -1
      INT32_MIN,                      // far below 0
      INT32_MAX,                      // past 2^31 - 1
      INT32_MAX - DiskHeader::kSize,  // lands on 2^31 - 1, where no header fits
  };
  for (int32_t size : sizes) {
    Disk first, second;
    second.sizeField = size;
    ASSERT_TRUE(openDisks({first, second, first}));
    EXPECT_EQ(image_->diskCount(), 2) << size;
  }
}

TEST_F(ReaderTest, SizeFieldsThatLeadBackLoopUntilSixtyFour) {
  Disk first, second;
  second.sizeField = -DiskHeader::kSize;  // back to disk 0
  first.name = "A";
  second.name = "B";
  ASSERT_TRUE(openDisks({first, second}));
  ASSERT_EQ(image_->diskCount(), 64);
  ASSERT_TRUE(image_->selectDisk(62));
  EXPECT_STREQ(image_->diskName(), "A");
  ASSERT_TRUE(image_->selectDisk(63));
  EXPECT_STREQ(image_->diskName(), "B");
}

TEST_F(ReaderTest, SelectOutOfRangeLeavesNoDiskCurrent) {
  Disk d = smallDisk("NAMED");
  d.mediaType = 0x20;
  ASSERT_TRUE(openDisks({d}));
  for (int index : {-1, 1, INT32_MIN, INT32_MAX}) {
    ASSERT_TRUE(image_->selectDisk(0));
    EXPECT_EQ(image_->mediaType(), 0x20);
    EXPECT_FALSE(image_->selectDisk(index)) << index;
    EXPECT_EQ(image_->mediaType(), -1);
    EXPECT_STREQ(image_->diskName(), "");
    uint8_t buf[512];
    EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, buf, 512).delivered, 0);
  }
}

TEST_F(ReaderTest, NameOfSixteenBytesWithoutNulIsKeptWhole) {
  Disk d = smallDisk("ABCDEFGHIJKLMNOP");
  ASSERT_TRUE(openDisks({d}));
  ASSERT_TRUE(image_->selectDisk(0));
  EXPECT_STREQ(image_->diskName(), "ABCDEFGHIJKLMNOP");
}

TEST_F(ReaderTest, NameEndsAtItsFirstNul) {
  Disk d = smallDisk(std::string("AB\0CD", 5));
  ASSERT_TRUE(openDisks({d, smallDisk("LONGERNAME")}));
  ASSERT_TRUE(image_->selectDisk(1));
  ASSERT_TRUE(image_->selectDisk(0));
  EXPECT_STREQ(image_->diskName(), "AB");
  EXPECT_EQ(std::memcmp(image_->diskName(), "AB\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 17), 0);
}

TEST_F(ReaderTest, HeaderThatCannotBeReadWholeFailsTheSelection) {
  // Disk 0 is larger than the read window, so reading its header again
  // leaves disk 1 outside the window.
  Disk big = smallDisk("BIG");
  const int tracks = d88::detail::ReadWindow::kSize / (9 * (d88::SectorHeader::kSize + 512)) + 2;
  for (int t = 4; t < tracks; ++t) big.tracks[t] = fullTrack(t);
  ASSERT_TRUE(openDisks({big, smallDisk("SECOND")}));
  ASSERT_EQ(image_->diskCount(), 2);
  ASSERT_TRUE(image_->selectDisk(0));
  const size_t bigSize = d88test::buildDisk(big).size();
  std::filesystem::resize_file(path_, bigSize + 100);
  EXPECT_FALSE(image_->selectDisk(1));
  EXPECT_STREQ(image_->diskName(), "");
  EXPECT_EQ(image_->mediaType(), -1);
}

TEST_F(ReaderTest, CloseEndsReadingAndKeepsTheNameAsItWas) {
  ASSERT_TRUE(openDisks({smallDisk("KEPT")}));
  ASSERT_TRUE(image_->selectDisk(0));
  EXPECT_TRUE(image_->open(nullptr));
  EXPECT_EQ(image_->diskCount(), 0);
  EXPECT_EQ(image_->mediaType(), -1);
  EXPECT_FALSE(image_->selectDisk(0));
  EXPECT_STREQ(image_->diskName(), "KEPT");
  uint8_t buf[512];
  EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, buf, 512).delivered, 0);
}

TEST_F(ReaderTest, OpeningAgainReleasesTheEarlierFile) {
  ASSERT_TRUE(openDisks({smallDisk("FIRST"), smallDisk("FIRST")}));
  const std::string second = dir_.file("second.d88");
  ASSERT_TRUE(d88test::writeFile(second, d88test::buildImage({smallDisk("SECOND")})));
  ASSERT_TRUE(image_->open(second.c_str()));
  EXPECT_EQ(image_->diskCount(), 1);
  ASSERT_TRUE(image_->selectDisk(0));
  EXPECT_STREQ(image_->diskName(), "SECOND");
  EXPECT_FALSE(image_->open(dir_.file("absent").c_str()));
  EXPECT_FALSE(image_->selectDisk(0));
}

#if !defined(_WIN32)
TEST_F(ReaderTest, InputsThatAreNotFilesAreRefused) {
  // A pipe with a whole disk in it, a FIFO without a writer (which must not
  // block the open), a directory, a character device and a socket.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const Bytes image = d88test::buildDisk(Disk{});
  ASSERT_EQ(::write(fds[1], image.data(), image.size()), static_cast<ssize_t>(image.size()));
  ::close(fds[1]);
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket = dir_.file("socket");
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string paths[] = {"/proc/self/fd/" + std::to_string(fds[0]), fifo, dir_.path(),
                               "/dev/null", socket};
  for (const std::string& path : paths) {
    ASSERT_TRUE(openDisks({smallDisk()}));
    EXPECT_FALSE(image_->open(path.c_str())) << path;
    EXPECT_EQ(image_->diskCount(), 0) << path;
    EXPECT_FALSE(image_->selectDisk(0)) << path;
  }
  ::close(s);
  ::close(fds[0]);
}
#endif

// --- sector reads ---

class SectorTest : public ReaderTest {
 protected:
  void openAndSelect(const Disk& d) {
    ASSERT_TRUE(openDisks({d}));
    ASSERT_TRUE(image_->selectDisk(0));
  }
  Bytes data(int c, int h, int r, int size = 512) { return sector(c, h, r, size).data; }
  uint8_t buf_[8192] = {};
};

TEST_F(SectorTest, FindsASectorByItsId) {
  openAndSelect(smallDisk());
  EXPECT_EQ(image_->readSector(3, {1, 1, 7, 2}, buf_, 512).delivered, 512);
  EXPECT_EQ(Bytes(buf_, buf_ + 512), data(1, 1, 7));
}

TEST_F(SectorTest, AbsentTracksReadNothing) {
  struct Case {
    const char* what;
    int track;
    std::optional<int32_t> entry;
  };
  const Case cases[] = {
      {"index below the table", -1, {}},
      {"index past the table", 164, {}},
      {"entry 0", 2, 0},
      {"negative entry", 2, -16},
      {"most negative entry", 2, INT32_MIN},
      {"largest entry", 2, INT32_MAX},
  };
  for (const Case& c : cases) {
    Disk d = smallDisk();
    if (c.entry) d.trackEntryOverrides[c.track] = *c.entry;
    openAndSelect(d);
    EXPECT_EQ(image_->readSector(c.track, {1, 0, 1, 2}, buf_, 512).delivered, 0) << c.what;
    EXPECT_EQ(image_->readTrackIds(c.track, buf_, 64), 0) << c.what;
  }
}

TEST_F(SectorTest, TrackEntriesAreBoundedByTheDiskSize) {
  // Disk 0's track 5 entry points past its own end: at disk 1's header,
  // whose name bytes are laid out as a record C9 H9 R9 N2 of 512 bytes
  // (entry == size: read), or at disk 1's first record (entry > size:
  // absent).
  Disk first = smallDisk();
  const std::string record("\x09\x09\x09\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02", 16);
  const Disk second = smallDisk(record);
  const int32_t size = static_cast<int32_t>(d88test::buildDisk(first).size());
  struct Case {
    int32_t entry;
    int c, h, r, got;
  };
  const Case cases[] = {{size, 9, 9, 9, 512}, {size + DiskHeader::kSize, 0, 0, 1, 0}};
  for (const Case& c : cases) {
    first.trackEntryOverrides[5] = c.entry;
    ASSERT_TRUE(openDisks({first, second}));
    ASSERT_TRUE(image_->selectDisk(0));
    EXPECT_EQ(image_->readSector(5, {c.c, c.h, c.r, 2}, buf_, 512).delivered, c.got) << c.entry;
  }
}

TEST_F(SectorTest, TrackPastTheEndOfTheFileReadsNothing) {
  // The size field claims far more than the file holds. Reading the last
  // track first leaves the end of the file in the window; a track entry
  // past it must deliver nothing (and point nowhere outside the window).
  Disk d = smallDisk();
  d.sizeField = 4 << 20;
  d.trackEntryOverrides[5] = 3 << 20;
  openAndSelect(d);
  EXPECT_EQ(image_->readSector(3, {1, 1, 9, 2}, buf_, 512).delivered, 512);
  EXPECT_EQ(image_->readSector(5, {2, 1, 1, 2}, buf_, 512).delivered, 0);
  EXPECT_EQ(image_->readTrackIds(5, buf_, 64), 0);
  EXPECT_EQ(image_->readSector(3, {1, 1, 9, 2}, buf_, 512).delivered, 512);
}

TEST_F(SectorTest, ZeroSectorCountInTheFirstRecordHidesTheTrack) {
  Disk d = smallDisk();
  d.tracks[0].records[0].sectorCount = 0;
  openAndSelect(d);
  for (int r = 1; r <= 9; ++r)
    EXPECT_EQ(image_->readSector(0, {0, 0, r, 2}, buf_, 512).delivered, 0) << r;
}

TEST_F(SectorTest, IdMustMatchInAllFourBytes) {
  Disk d = smallDisk();
  d.tracks[0].records[0].n = 3;  // C, H, R match the asked ID, N does not
  openAndSelect(d);
  EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, buf_, 512).delivered, 0);
  EXPECT_EQ(image_->readSector(0, {0, 0, 1, 3}, buf_, 512).delivered, 512);
  EXPECT_EQ(image_->readSector(0, {1, 0, 2, 2}, buf_, 512).delivered, 0);
  EXPECT_EQ(image_->readSector(0, {0, 1, 2, 2}, buf_, 512).delivered, 0);
  // A byte of the ID past 255 matches no record, not the record of its low
  // eight bits.
  EXPECT_EQ(image_->readSector(0, {0, 0, 2 + 256, 2}, buf_, 512).delivered, 0);
  EXPECT_EQ(image_->readSector(0, {256, 0, 2, 2}, buf_, 512).delivered, 0);
  EXPECT_EQ(image_->readSector(0, {0, 256, 2, 2}, buf_, 512).delivered, 0);
  EXPECT_EQ(image_->readSector(0, {0, 0, 2, 2 + 256}, buf_, 512).delivered, 0);
  EXPECT_EQ(image_->readSector(0, {0, 0, 2, 2}, buf_, 512).delivered, 512);
}

TEST_F(SectorTest, FirstMatchingRecordWins) {
  Disk d = smallDisk();
  Record twin = sector(0, 0, 5);
  twin.data = Bytes(512, 0xEE);
  d.tracks[0].records.insert(d.tracks[0].records.begin() + 2, twin);
  openAndSelect(d);
  ASSERT_EQ(image_->readSector(0, {0, 0, 5, 2}, buf_, 512).delivered, 512);
  EXPECT_EQ(Bytes(buf_, buf_ + 512), Bytes(512, 0xEE));
}

TEST_F(SectorTest, ALaterCopyOfANumberAWalkFoundIsNeverTakenForIt) {
  // Track 0 holds R1..R9, then a second R5. The walk of a run from R1
  // finds R5 at its first copy and passes the second, and is too short to
  // be remembered: a later read of R5 must not get the second (a walk that
  // noted it would hand it to the next).
  Disk d = smallDisk();
  Record twin = sector(0, 0, 5);
  twin.data = Bytes(512, 0xEE);
  d.tracks[0].records.push_back(twin);
  openAndSelect(d);
  ASSERT_EQ(image_->readSectors({0, {0, 0, 1, 2}}, {1, 9}, buf_, 512), 512);
  ASSERT_EQ(image_->readSector(0, {0, 0, 5, 2}, buf_, 512).delivered, 512);
  EXPECT_EQ(Bytes(buf_, buf_ + 512), data(0, 0, 5));
}

TEST_F(SectorTest, DeliveredLengthIsTheSmallerOfDataAndRequest) {
  Disk d = smallDisk();
  d.tracks[0].records[1].data = Bytes(100, 0x11);
  d.tracks[0].records[2].data.clear();
  openAndSelect(d);
  EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, buf_, 200).delivered, 200);
  EXPECT_EQ(image_->readSector(0, {0, 0, 2, 2}, buf_, 512).delivered, 100);
  EXPECT_EQ(image_->readSector(0, {0, 0, 3, 2}, buf_, 512).delivered,
            0);  // found, but holds nothing
  EXPECT_EQ(image_->readSector(0, {0, 0, 4, 2}, buf_, 512).delivered, 512);
  for (int len : {0, -1, INT32_MIN}) {
    EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, buf_, len).delivered, 0) << len;
    EXPECT_EQ(image_->readSectors({0, {0, 0, 1, 2}}, {1, 16}, buf_, len), 0) << len;
    EXPECT_EQ(image_->readTrackIds(0, buf_, len), 0) << len;
  }
}

TEST_F(SectorTest, SectorCutOffByTheEndOfTheFileDeliversWhatArrived) {
  Bytes image = d88test::buildDisk(smallDisk());
  image.resize(image.size() - 200);  // the last sector of track 3 loses 200 bytes
  ASSERT_TRUE(openImage(image));
  ASSERT_TRUE(image_->selectDisk(0));
  EXPECT_EQ(image_->readSector(3, {1, 1, 9, 2}, buf_, 512).delivered, 312);
  const Bytes want = data(1, 1, 9);
  EXPECT_EQ(Bytes(buf_, buf_ + 312), Bytes(want.begin(), want.begin() + 312));
  EXPECT_EQ(image_->readSectors({3, {1, 1, 8, 2}}, {1, 16}, buf_, 1024), 512);
}

TEST_F(SectorTest, WalkStopsAtTheRecordCountOfEachRecord) {
  Disk d = smallDisk();
  // Record 2 claims the track has 3 records: records 3.. are never reached.
  d.tracks[0].records[2].sectorCount = 3;
  openAndSelect(d);
  EXPECT_EQ(image_->readSector(0, {0, 0, 3, 2}, buf_, 512).delivered, 512);
  EXPECT_EQ(image_->readSector(0, {0, 0, 4, 2}, buf_, 512).delivered, 0);
  EXPECT_EQ(image_->readTrackIds(0, buf_, 64), 12);
}

TEST_F(SectorTest, IdOnNoRecordIsNotFound) {
  openAndSelect(smallDisk());
  EXPECT_EQ(image_->readSector(0, {0, 0, 10, 2}, buf_, 512).delivered, 0);
}

TEST_F(SectorTest, RunReadsTheDirectoryAcrossTheSide) {
  openAndSelect(smallDisk());
  ASSERT_EQ(image_->readSectors({0, {0, 0, 9, 2}}, {1, 9}, buf_, 2560), 2560);
  Bytes want = data(0, 0, 9);
  for (int r = 1; r <= 4; ++r) {
    const Bytes s = data(0, 1, r);
    want.insert(want.end(), s.begin(), s.end());
  }
  EXPECT_EQ(Bytes(buf_, buf_ + 2560), want);
}

TEST_F(SectorTest, RunGoesFromSideOneToTheNextCylinder) {
  openAndSelect(smallDisk());
  ASSERT_EQ(image_->readSectors({1, {0, 1, 9, 2}}, {1, 9}, buf_, 1024), 1024);
  EXPECT_EQ(Bytes(buf_ + 512, buf_ + 1024), data(1, 0, 1));
}

TEST_F(SectorTest, RunStopsAtTheFirstMissingSector) {
  Disk d = smallDisk();
  d.tracks[1].records.erase(d.tracks[1].records.begin() + 2);  // C0 H1 R3
  openAndSelect(d);
  EXPECT_EQ(image_->readSectors({1, {0, 1, 1, 2}}, {1, 9}, buf_, 5 * 512), 2 * 512);
  EXPECT_EQ(image_->readSectors({0, {0, 0, 9, 2}}, {1, 9}, buf_, 2560), 3 * 512);
}

TEST_F(SectorTest, RunStartingAboveTheLastNumberNeverChangesSide) {
  Disk d = smallDisk();
  for (int r = 10; r <= 12; ++r) d.tracks[0].records.push_back(sector(0, 0, r));
  openAndSelect(d);
  EXPECT_EQ(image_->readSectors({0, {0, 0, 10, 2}}, {1, 9}, buf_, 8 * 512), 3 * 512);
}

TEST_F(SectorTest, LastStepOfARunMayBeShort) {
  openAndSelect(smallDisk());
  ASSERT_EQ(image_->readSectors({0, {0, 0, 1, 2}}, {1, 9}, buf_, 700), 700);
  const Bytes second = data(0, 0, 2);
  EXPECT_EQ(Bytes(buf_ + 512, buf_ + 700), Bytes(second.begin(), second.begin() + 188));
}

TEST_F(SectorTest, ShortSectorEndsTheRunUncounted) {
  Disk d = smallDisk();
  d.tracks[0].records[1].data.resize(100);
  openAndSelect(d);
  EXPECT_EQ(image_->readSectors({0, {0, 0, 1, 2}}, {1, 9}, buf_, 1024), 512);
}

TEST_F(SectorTest, RunUsesTheSizeCodeForItsStep) {
  Disk d;
  for (int r = 1; r <= 4; ++r) d.tracks[0].records.push_back(sector(0, 0, r, 256, 1));
  openAndSelect(d);
  EXPECT_EQ(image_->readSectors({0, {0, 0, 1, 1}}, {1, 16}, buf_, 4096), 1024);
  // The largest size code, 23: a step of 1 GiB, cut at the run's length.
  d.tracks[1].records.push_back(sector(0, 1, 1, 512, 23));
  openAndSelect(d);
  EXPECT_EQ(image_->readSectors({1, {0, 1, 1, 23}}, {1, 16}, buf_, 512), 512);
  for (int n : {-1, 24, 31, 32, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(image_->readSectors({0, {0, 0, 1, n}}, {1, 16}, buf_, 4096), 0) << n;
  }
}

// A run that goes on past gaps: the cases where it differs from readSectors.
class GapRunTest : public SectorTest {
 protected:
  // Runs readRun from (track, C, H, R) over len bytes with range 1..9.
  int run(int track, int c, int h, int r, int len) {
    log_.steps.clear();
    std::memset(buf_, 0xA5, sizeof buf_);
    return image_->readRun({track, {c, h, r, 2}}, {1, 9}, buf_, len, log_.sink());
  }
  Bytes at(int step, int len = 512) const {
    return Bytes(buf_ + step * 512, buf_ + step * 512 + len);
  }
  d88test::StepLog log_;
};

TEST_F(GapRunTest, AMissingMiddleSectorIsZerosAndTheSectorsAfterItAreRead) {
  Disk d = smallDisk();
  d.tracks[0].records.erase(d.tracks[0].records.begin() + 1);  // C0 H0 R2
  openAndSelect(d);
  EXPECT_EQ(run(0, 0, 0, 1, 3 * 512), 2 * 512);
  EXPECT_EQ(at(0), data(0, 0, 1));
  EXPECT_EQ(at(1), Bytes(512, 0));
  EXPECT_EQ(at(2), data(0, 0, 3));
  ASSERT_EQ(log_.steps.size(), 3u);
  EXPECT_TRUE(log_.steps[0].found);
  EXPECT_FALSE(log_.steps[1].found);
  EXPECT_EQ(log_.steps[1].delivered, 0);
  EXPECT_EQ(log_.steps[1].r, 2);
  EXPECT_EQ(log_.steps[2].offset, 1024);
}

TEST_F(GapRunTest, AShortSectorGivesWhatItHoldsAndZerosAfter) {
  Disk d = smallDisk();
  d.tracks[0].records[1].data.resize(100);
  openAndSelect(d);
  EXPECT_EQ(run(0, 0, 0, 1, 3 * 512), 2 * 512 + 100);
  const Bytes s = data(0, 0, 2);
  Bytes want(s.begin(), s.begin() + 100);
  want.resize(512, 0);
  EXPECT_EQ(at(1), want);
  EXPECT_EQ(at(2), data(0, 0, 3));
  EXPECT_TRUE(log_.steps[1].found);
  EXPECT_EQ(log_.steps[1].delivered, 100);
}

TEST_F(GapRunTest, AMissingTrackInARunThatCrossesTracksIsStepped) {
  Disk d = smallDisk();
  d.tracks.erase(1);
  openAndSelect(d);
  // Track 0 sector 9, all nine steps of the absent track 1, track 2 sector 1.
  EXPECT_EQ(run(0, 0, 0, 9, 11 * 512), 2 * 512);
  EXPECT_EQ(at(0), data(0, 0, 9));
  for (int s = 1; s <= 9; ++s) EXPECT_EQ(at(s), Bytes(512, 0)) << s;
  EXPECT_EQ(at(10), data(1, 0, 1));
  ASSERT_EQ(log_.steps.size(), 11u);
  EXPECT_EQ(log_.steps[1].track, 1);
  EXPECT_EQ(log_.steps[9].r, 9);
  EXPECT_EQ(log_.steps[10].track, 2);
  EXPECT_EQ(log_.steps[10].c, 1);
  EXPECT_EQ(log_.steps[10].h, 0);
}

TEST_F(GapRunTest, ARunThatStartsAboveTheLastNumberStepsPastTheLastByte) {
  Disk d = smallDisk();
  d.tracks[0].records.push_back(sector(0, 0, 254));
  d.tracks[0].records.push_back(sector(0, 0, 255));
  openAndSelect(d);
  EXPECT_EQ(run(0, 0, 0, 254, 4 * 512), 2 * 512);
  EXPECT_EQ(at(1), data(0, 0, 255));
  EXPECT_EQ(at(2), Bytes(512, 0));
  EXPECT_EQ(log_.steps[3].r, 257);
  EXPECT_EQ(log_.steps[3].track, 0);
}

TEST_F(GapRunTest, StepsPastTheTrackTableAreMissing) {
  Disk d = smallDisk();
  d.tracks[163] = fullTrack(163);
  openAndSelect(d);
  EXPECT_EQ(run(163, 81, 1, 9, 3 * 512), 512);
  EXPECT_EQ(log_.steps[1].track, 164);
  EXPECT_FALSE(log_.steps[1].found);
  EXPECT_EQ(at(2), Bytes(512, 0));
}

TEST_F(GapRunTest, TheStepsReportTheRecordsMarks) {
  Disk d = smallDisk();
  Record& rec = d.tracks[0].records[0];
  rec.density = 0x40;
  rec.deleted = 0x10;
  rec.status = 0xB0;
  openAndSelect(d);
  run(0, 0, 0, 1, 700);
  ASSERT_EQ(log_.steps.size(), 2u);
  EXPECT_EQ(log_.steps[0].density, 0x40);
  EXPECT_EQ(log_.steps[0].deleted, 0x10);
  EXPECT_EQ(log_.steps[0].status, 0xB0);
  EXPECT_EQ(log_.steps[1].status, 0);
  EXPECT_EQ(log_.steps[1].length, 188);
}

TEST_F(GapRunTest, ASectorReadTellsTheRecordsMarksWithItsBytes) {
  Disk d = smallDisk();
  Record& rec = d.tracks[0].records[0];  // C0 H0 R1
  rec.density = 0x40;
  rec.deleted = 0x10;
  rec.status = 0xB0;
  openAndSelect(d);
  uint8_t bytes[512];
  const D88Image::SectorRead read = image_->readSector(0, {0, 0, 1, 2}, bytes, 512);
  EXPECT_TRUE(read.found);
  EXPECT_EQ(read.delivered, 512);
  EXPECT_EQ(Bytes(bytes, bytes + 512), rec.data);
  EXPECT_EQ(read.density, 0x40);
  EXPECT_EQ(read.deleted, 0x10);
  EXPECT_EQ(read.status, 0xB0);
  const D88Image::SectorRead plain = image_->readSector(0, {0, 0, 2, 2}, bytes, 100);
  EXPECT_TRUE(plain.found);
  EXPECT_EQ(plain.delivered, 100);
  EXPECT_EQ(plain.status, 0);
  for (const D88Image::SectorId id :
       {D88Image::SectorId{0, 0, 99, 2}, {0, 0, 1, 3}, {0, 0, 256, 2}}) {
    const D88Image::SectorRead none = image_->readSector(0, id, bytes, 512);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.delivered, 0);
  }
  EXPECT_FALSE(image_->readSector(200, {0, 0, 1, 2}, bytes, 512).found);
}

TEST_F(GapRunTest, ARunTakesAnyCallableForItsSteps) {
  openAndSelect(smallDisk());
  std::vector<D88Image::RunStep> steps;
  uint8_t bytes[1024];
  const int got = image_->readRun({0, {0, 0, 8, 2}}, {1, 9}, bytes, 1024,
                                  [&steps](const D88Image::RunStep& s) { steps.push_back(s); });
  run(0, 0, 0, 8, 1024);  // the same run through the function pointer
  ASSERT_EQ(steps.size(), 2u);
  ASSERT_EQ(steps.size(), log_.steps.size());
  EXPECT_EQ(got, 1024);
  for (size_t k = 0; k < steps.size(); ++k) {
    EXPECT_EQ(steps[k].r, log_.steps[k].r);
    EXPECT_EQ(steps[k].delivered, log_.steps[k].delivered);
  }
}

TEST_F(GapRunTest, NothingIsWrittenForAnEmptyLengthOrABadSizeCode) {
  openAndSelect(smallDisk());
  for (int len : {0, -1}) EXPECT_EQ(run(0, 0, 0, 1, len), 0);
  EXPECT_EQ(image_->readRun({0, {0, 0, 1, 24}}, {1, 16}, buf_, 512, log_.sink()), 0);
  EXPECT_TRUE(log_.steps.empty());
  EXPECT_EQ(buf_[0], 0xA5);
  // A null sink is allowed.
  EXPECT_EQ(image_->readRun({0, {0, 0, 1, 2}}, {1, 16}, buf_, 512), 512);
}

TEST_F(SectorTest, TrackIdsListTheRecordsInStoredOrder) {
  Disk d;
  for (int r : {3, 1, 2}) d.tracks[7].records.push_back(sector(3, 1, r));
  d.tracks[7].records[1].n = 1;
  openAndSelect(d);
  ASSERT_EQ(image_->readTrackIds(7, buf_, 64), 12);
  EXPECT_EQ(Bytes(buf_, buf_ + 12), (Bytes{3, 1, 3, 2, 3, 1, 1, 1, 3, 1, 2, 2}));
}

TEST_F(SectorTest, TrackIdsFitTheBuffer) {
  openAndSelect(smallDisk());
  std::memset(buf_, 0xAA, 16);
  EXPECT_EQ(image_->readTrackIds(0, buf_, 3), 0);
  EXPECT_EQ(buf_[0], 0xAA);
  EXPECT_EQ(image_->readTrackIds(0, buf_, 6), 4);
  EXPECT_EQ(Bytes(buf_, buf_ + 6), (Bytes{0, 0, 1, 2, 0xAA, 0xAA}));
}

TEST_F(SectorTest, TrackIdsGoOnPastAZeroCountUntilTheFileEnds) {
  Disk d;
  for (int r = 1; r <= 3; ++r) {
    d.tracks[0].records.push_back(sector(0, 0, r, 16));
    d.tracks[0].records.back().sectorCount = 0;
  }
  openAndSelect(d);
  EXPECT_EQ(image_->readTrackIds(0, buf_, 400), 12);
  EXPECT_EQ(image_->readTrackIds(0, buf_, 8), 8);
}

TEST_F(SectorTest, EachRunStepsThroughTheRangeItIsGiven) {
  ASSERT_TRUE(openDisks({smallDisk(), smallDisk()}));
  ASSERT_TRUE(image_->selectDisk(1));
  EXPECT_EQ(image_->readSectors({0, {0, 0, 9, 2}}, {1, 9}, buf_, 1024), 1024);
  // Sector 10 does not exist: the run stops, and the earlier run's range
  // does not carry over to it.
  EXPECT_EQ(image_->readSectors({0, {0, 0, 9, 2}}, {1, 16}, buf_, 1024), 512);
}

TEST_F(SectorTest, SecondDiskIsReadFromItsOwnOffset) {
  Disk a = smallDisk("A"), b = smallDisk("B");
  b.tracks[0].records[0].data = Bytes(512, 0xB0);
  ASSERT_TRUE(openDisks({a, b}));
  ASSERT_TRUE(image_->selectDisk(1));
  ASSERT_EQ(image_->readSector(0, {0, 0, 1, 2}, buf_, 512).delivered, 512);
  EXPECT_EQ(Bytes(buf_, buf_ + 512), Bytes(512, 0xB0));
}

}  // namespace

namespace {

// A record of no sector (C, H, R 0xFF, size code 3) and no data, with the
// given sector count.
Record junkRecord(uint16_t count) {
  Record rec;
  rec.c = rec.h = rec.r = 0xFF;
  rec.n = 3;
  rec.sectorCount = count;
  return rec;
}

// A chain that runs past 65,535 records, so that walks meet landmarks:
// track 0 starts at its first record, which is followed by the sector
// C0 H0 R1 holding "first"; track 1 starts just after that sector; then
// come 100,000 records (1.6 MB) that end no walk, the same ID again holding "second",
// and the end of the file.
Bytes chainWithAnEarlyCopy() {
  Disk d;
  auto& records = d.tracks[0].records;
  const auto junk = junkRecord;
  records.push_back(junk(0xFFFF));
  Record first = sector(0, 0, 1, 6);
  first.data = Bytes{'f', 'i', 'r', 's', 't', 0};
  first.sectorCount = 1;
  records.push_back(first);
  records.push_back(junk(0xFFFF));  // track 1 starts here
  for (int i = 0; i < 100000; ++i) records.push_back(junk(1));
  Record second = first;
  second.data = Bytes{'s', 'e', 'c', 'o', 'n', 'd'};
  records.push_back(second);
  d.trackEntryOverrides[1] =
      DiskHeader::kSize + 2 * d88::SectorHeader::kSize + static_cast<int32_t>(first.data.size());
  return d88test::buildImage({d});
}

TEST_F(SectorTest, WhatAWalkLeavesAtALandmarkIsOnlyWhatLiesPastIt) {
  ASSERT_TRUE(openImage(chainWithAnEarlyCopy()));
  ASSERT_TRUE(image_->selectDisk(0));
  // From track 0 the early copy comes first; the walk goes on to the end
  // for the other sector numbers of the side, past the landmarks.
  ASSERT_EQ(image_->readSector(0, {0, 0, 1, 2}, buf_, 512, {1, 9}).delivered, 6);
  EXPECT_EQ(Bytes(buf_, buf_ + 6), (Bytes{'f', 'i', 'r', 's', 't', 0}));
  // From track 1, which starts past the early copy, only the later one is
  // there to find, landmark or not; a number on no record stays absent.
  ASSERT_EQ(image_->readSector(1, {0, 0, 1, 2}, buf_, 512, {1, 9}).delivered, 6);
  EXPECT_EQ(Bytes(buf_, buf_ + 6), (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_EQ(image_->readSector(1, {0, 0, 5, 2}, buf_, 512, {1, 9}).delivered, 0);
}

}  // namespace

// --- against the plain-walk reference: the faults a differential run
// found, and what a host file can do ---

#include "MemoryFile.h"

namespace {

using d88test::MemoryFile;

// A track of one start record that ends no walk, `junk` records of 16
// bytes (size code 3, never asked) that end none either, then the sector
// C0 H0 R1 N2 holding `data`.
Disk longChainTo(const Bytes& data, int junk) {
  Disk d;
  auto& records = d.tracks[0].records;
  Record rec;
  rec.c = rec.h = rec.r = 0xFF;
  rec.n = 3;
  rec.sectorCount = 0xFFFF;
  records.push_back(rec);
  rec.sectorCount = 1;  // ends a walk only at its first record
  records.insert(records.end(), static_cast<size_t>(junk), rec);
  Record last = sector(0, 0, 1, static_cast<int>(data.size()));
  last.data = data;
  last.sectorCount = 1;
  records.push_back(last);
  return d;
}

// The first record past a block boundary that a walk of longChainTo's
// track meets at index 65,535 or later: where walks meet the chain.
int64_t firstLandmarkOfLongChain() {
  for (int64_t i = 0xFFFF;; ++i) {
    const int64_t pos = DiskHeader::kSize + 16 * i;
    const int shift = d88::detail::ChainIndex::kBlockShift;
    if ((pos >> shift) != ((pos - 16) >> shift)) return pos;
  }
}

class ReferenceTest : public ReaderTest {
 protected:
  // Opens the image in the reader (through `file` when given) and in the
  // reference; the reference reads `referenceBytes` when given.
  void openBoth(const Bytes& image, d88::ImageFile* file = nullptr,
                const Bytes* referenceBytes = nullptr) {
    path_ = dir_.file("image.d88");
    ASSERT_TRUE(d88test::writeFile(path_, referenceBytes ? *referenceBytes : image));
    ASSERT_TRUE(file ? image_->open(*file) : image_->open(path_.c_str()));
    ASSERT_TRUE(reference_->open(path_.c_str()));
    ASSERT_EQ(image_->diskCount(), reference_->diskCount());
  }
  void select(int disk) { ASSERT_EQ(image_->selectDisk(disk), reference_->selectDisk(disk)); }
  // The sector range of the calls that follow, on both.
  void range(int first, int last) { range_ = {first, last}; }
  // A single sector or a run, on both; "" when they agree.
  std::string same(bool run, int track, int c, int h, int r, int len) {
    std::memset(mine_.get(), 0xA5, kBuffer);
    std::memset(theirs_.get(), 0xA5, kBuffer);
    const int a = run ? image_->readSectors({track, {c, h, r, 2}}, range_, mine_.get(), len)
                      : image_->readSector(track, {c, h, r, 2}, mine_.get(), len, range_).delivered;
    const int b = run ? reference_->readSectors({track, {c, h, r, 2}}, range_, theirs_.get(), len)
                      : reference_->readSector(track, {c, h, r, 2}, theirs_.get(), len).delivered;
    const std::string call = "track " + std::to_string(track) + " R" + std::to_string(r) + ": ";
    if (a != b) return call + std::to_string(a) + " against " + std::to_string(b);
    if (std::memcmp(mine_.get(), theirs_.get(), static_cast<size_t>(len)) != 0) {
      return call + "bytes differ";
    }
    return "";
  }
  // What the program reads of every disk: the directory, then each of the
  // first tracks as one run, and their IDs.
  void readLikeTheProgram() {
    for (int d = 0; d < image_->diskCount(); ++d) {
      select(d);
      range(1, 9);
      EXPECT_EQ(same(true, 0, 0, 0, 9, 2560), "") << "disk " << d;
      for (int t = 0; t < 4; ++t) EXPECT_EQ(same(true, t, t / 2, t % 2, 1, 9 * 512), "");
      uint8_t ids[2][64];
      EXPECT_EQ(image_->readTrackIds(1, ids[0], 64), reference_->readTrackIds(1, ids[1], 64));
    }
  }

  static constexpr int kBuffer = 9 * 512;
  std::unique_ptr<d88test::PlainReader> reference_ = std::make_unique<d88test::PlainReader>();
  D88Image::SectorRange range_ = D88Image::kSectorsOneToSixteen;
  std::unique_ptr<uint8_t[]> mine_{new uint8_t[kBuffer]};
  std::unique_ptr<uint8_t[]> theirs_{new uint8_t[kBuffer]};
};

TEST_F(ReferenceTest, ATrackStartAtOrPastTwoGibibytesIsAbsentAndLeavesNoAnswerBehind) {
  // Disk 1's track 0 starts at the limit plus the position of the landmark
  // where walks of disk 0's long track meet its chain. Reading it first
  // must neither read anything nor answer disk 0's walk at that landmark.
  const Bytes found = {'f', 'o', 'u', 'n', 'd'};
  const Bytes first = d88test::buildDisk(longChainTo(found, 90000));
  Disk second;
  const int64_t entry =
      d88::kPositionLimit + firstLandmarkOfLongChain() - static_cast<int64_t>(first.size());
  second.trackEntryOverrides[0] = static_cast<int32_t>(entry);
  second.sizeField = static_cast<int32_t>(entry);
  Bytes image = first;
  const Bytes b = d88test::buildDisk(second);
  image.insert(image.end(), b.begin(), b.end());
  openBoth(image);
  ASSERT_EQ(image_->diskCount(), 2);
  range(1, 1);
  select(1);
  const int64_t before = image_->stats().recordHeadsRead;
  EXPECT_EQ(same(false, 0, 0, 0, 1, 512), "");
  EXPECT_EQ(image_->stats().recordHeadsRead, before);
  select(0);
  EXPECT_EQ(same(false, 0, 0, 0, 1, 512), "");
}

TEST_F(ReferenceTest, ANumberAnsweredAtALandmarkIsNeverAnsweredAgain) {
  // Track 0 finds R1 early and walks the whole chain for R2, which is on no
  // record; track 1 starts past the early R1, so its R1 is the late copy.
  // Asked for R2 first, track 1's walk has R2 answered at the chain and must
  // still find R1 (once counted twice, R2 made the walk stop without it).
  ASSERT_NO_FATAL_FAILURE(openBoth(chainWithAnEarlyCopy()));
  select(0);
  range(1, 2);
  EXPECT_EQ(same(false, 0, 0, 0, 1, 512), "");
  EXPECT_EQ(same(false, 1, 0, 0, 2, 512), "");
  EXPECT_EQ(same(false, 1, 0, 0, 1, 512), "");
}

// One chain of about 3.3 MB on which walks from five track starts meet the
// chain's index in an order that exercises what the index keeps of each
// ID: its first copy read, the copy before its last, and its last. Only
// C0 H0 R1 (copies A1, A2, O, Z) and R2 (copy B) are sectors; the rest is
// junk of 16 bytes that ends no walk. Each walk reads 65,535 records of
// junk before it meets the chain at the landmark named for it.
struct CopiesAlongAChain {
  Bytes image;
  // Track 2 meets the chain at La, just before A1; track 3 starts after
  // A1 and meets it at L', just before A2; track 4 starts after A2 and
  // meets it at Lb; track 5 starts after that and meets it at the next
  // landmark, which is O itself. B follows O, and Z ends the chain.
  static constexpr int kA = 2, kPrime = 3, kB = 4, kY = 5;

  CopiesAlongAChain() {
    constexpr int64_t kBlock = int64_t{1} << d88::detail::ChainIndex::kBlockShift;
    constexpr int64_t kWalkBytes = 16 * d88::detail::kFreeIndex;
    Disk d;
    auto& records = d.tracks[0].records;
    int64_t pos = DiskHeader::kSize;
    const auto add = [&](Record rec) {
      pos += 16 + static_cast<int64_t>(rec.data.size());
      records.push_back(std::move(rec));
    };
    const auto junk = junkRecord;
    const auto copy = [](int r, const char* name) {
      Record rec = sector(0, 0, r, 16);
      rec.data = Bytes(16, 0);
      std::copy(name, name + std::strlen(name), rec.data.begin());
      rec.sectorCount = 1;
      return rec;
    };
    const auto junkTo = [&](int64_t to) {
      while (pos < to) add(junk(1));
    };
    // A track start (a record no walk ends at), and where its walk meets the
    // chain: the first record on a block boundary 65,535 records on.
    const auto start = [&](int track) {
      d.trackEntryOverrides[track] = static_cast<int32_t>(pos);
      const int64_t meets = (pos + kWalkBytes + kBlock - 1) / kBlock * kBlock;
      add(junk(0xFFFF));
      return meets;
    };
    add(junk(0xFFFF));
    junkTo(DiskHeader::kSize + 16 * 100);
    const int64_t la = start(kA);
    junkTo(la + 16);
    add(copy(1, "A1"));
    const int64_t lPrime = start(kPrime);
    junkTo(lPrime + 16);
    add(copy(1, "A2"));
    const int64_t lb = start(kB);
    // Track 5 starts so that its walk reaches the landmark after Lb at
    // index 65,535 exactly.
    junkTo(lb + kBlock - kWalkBytes);
    EXPECT_EQ(start(kY), lb + kBlock);
    junkTo(lb + kBlock);
    add(copy(1, "O"));
    add(copy(2, "B"));
    junkTo(pos + 16 * 1000);
    add(copy(1, "Z"));
    image = d88test::buildImage({d});
  }
};

TEST_F(ReferenceTest, CopiesOfAnIdAlongAChainAreAnsweredAsAWalkFindsThem) {
  // Track 4 first: the index reads from Lb past O to B. Track 2 then meets
  // the chain further back: the reading is extended back to La, and A1 and
  // A2 go before O, so that A1 comes first, A2 before the last, O last.
  // Track 3 meets it between A1 and A2, where what the index kept does not
  // tell the answer: the plain walk finds A2. Track 5 meets it at O's own
  // record, the last copy read: the plain walk finds O there.
  const CopiesAlongAChain chain;
  ASSERT_NO_FATAL_FAILURE(openBoth(chain.image));
  select(0);
  const struct {
    int track, r;
    const char* found;
  } reads[] = {
      {CopiesAlongAChain::kB, 2, "B"},
      {CopiesAlongAChain::kA, 1, "A1"},
      {CopiesAlongAChain::kPrime, 1, "A2"},
      {CopiesAlongAChain::kY, 1, "O"},
  };
  for (const auto& read : reads) {
    range(read.r, read.r);  // each walk seeks its one number
    ASSERT_EQ(same(false, read.track, 0, 0, read.r, 16), "") << "track " << read.track;
    EXPECT_STREQ(reinterpret_cast<const char*>(mine_.get()), read.found) << "track " << read.track;
  }
}

// A track of records of 16 bytes of data (junk of 0xEE, size code 3) from a
// start that ends no walk up to its first landmark, which carries C0 H0 R1
// N2 with 512 bytes of 'L'; then `fives` records C0 H0 R5 N2 of 16 bytes
// of 0x55, to the end of the file.
Bytes chainOfFivesAfterALandmark(int fives) {
  Disk d;
  auto& records = d.tracks[0].records;
  Record junk;
  junk.c = junk.h = junk.r = 0xFF;
  junk.n = 3;
  junk.data = Bytes(16, 0xEE);
  junk.sectorCount = 0xFFFF;
  records.push_back(junk);
  junk.sectorCount = 1;
  const int shift = d88::detail::ChainIndex::kBlockShift;
  for (int64_t i = 1, pos = DiskHeader::kSize + 32;; ++i, pos += 32) {
    if (i >= 0xFFFF && (pos >> shift) != ((pos - 32) >> shift)) break;
    records.push_back(junk);
  }
  Record landmark = sector(0, 0, 1, 512);
  landmark.data = Bytes(512, 'L');
  landmark.sectorCount = 1;
  records.push_back(landmark);
  Record five = sector(0, 0, 5, 16);
  five.data = Bytes(16, 0x55);
  five.sectorCount = 1;
  records.insert(records.end(), static_cast<size_t>(fives), five);
  return d88test::buildImage({d});
}

TEST_F(ReferenceTest, AReadErrorAheadOfTheChainIndexLeavesTheWalkAsItWas) {
  // The walk hands over at the landmark; the index reads on for the numbers
  // not there and meets a page at the end that fails to read. The walk then
  // goes on alone from the landmark's record, as it was before the index
  // moved the window (once, it read whatever the window held there: R1 was
  // missed and R5 was 16 bytes of junk).
  const Bytes image = chainOfFivesAfterALandmark(300000);
  const int64_t bad = static_cast<int64_t>(image.size() - 1) / 4096 * 4096;
  const Bytes readable(image.begin(), image.begin() + bad);
  MemoryFile file(image);
  file.failFrom(bad);
  ASSERT_NO_FATAL_FAILURE(openBoth(image, &file, &readable));
  select(0);
  range(1, 9);
  EXPECT_EQ(same(false, 0, 0, 0, 1, 512), "");
  EXPECT_EQ(same(false, 0, 0, 0, 5, 512), "");
  EXPECT_EQ(same(false, 0, 0, 0, 9, 512), "");
  EXPECT_TRUE(image_->hadReadError());
}

TEST_F(ReferenceTest, AWalkCutShortByAReadErrorIsWalkedAgainOnlyOnceTheErrorIsGone) {
  // A long track whose R1 lies past a page that fails to read: the walk
  // that meets the error does not find R1. While the page fails, asking
  // again reads the failed bytes again and walks no records; once it is
  // gone, R1 is found, not taken from the walk that ended without it.
  const Bytes image = d88test::buildImage({longChainTo(Bytes(512, 0x31), 1000)});
  const int64_t r1 = static_cast<int64_t>(image.size()) - 512 - 16;
  MemoryFile file(image);
  file.failFrom(r1);
  ASSERT_NO_FATAL_FAILURE(openBoth(image, &file));
  select(0);
  range(1, 9);
  EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, mine_.get(), 512, range_).delivered, 0);
  EXPECT_TRUE(image_->hadReadError());
  const int64_t heads = image_->stats().recordHeadsRead;
  const int reads = file.reads();
  EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, mine_.get(), 512, range_).delivered, 0);
  EXPECT_EQ(image_->stats().recordHeadsRead, heads);
  EXPECT_EQ(file.reads(), reads + 1);
  file.failFrom(-1);
  EXPECT_EQ(same(false, 0, 0, 0, 1, 512), "");
  EXPECT_EQ(image_->readSector(0, {0, 0, 1, 2}, mine_.get(), 512, range_).delivered, 512);
}

TEST_F(ReferenceTest, AReadErrorInBytesNoReadNeedsFailsNothing) {
  // Track 0: a record of 8,192 bytes of data with a page in the middle that
  // cannot be read, then R1 and R2. A walk needs the three heads only: it
  // finds both, as a plain walk over the file does, and no read failed.
  Disk d;
  Record big = sector(0, 0, 7, 8192);
  big.n = 6;
  d.tracks[0].records = {big, sector(0, 0, 1), sector(0, 0, 2)};
  const Bytes image = d88test::buildImage({d});
  const int64_t page = (DiskHeader::kSize + 16 + 4096) / 4096 * 4096;
  MemoryFile file(image);
  file.failBetween(page, page + 4096);
  ASSERT_NO_FATAL_FAILURE(openBoth(image, &file));
  select(0);
  range(1, 9);
  EXPECT_EQ(same(false, 0, 0, 0, 1, 512), "");
  EXPECT_EQ(same(false, 0, 0, 0, 2, 512), "");
  EXPECT_EQ(same(true, 0, 0, 0, 1, 1024), "");
  uint8_t heads[3 * 16];
  EXPECT_EQ(image_->readTrackHeads(0, heads, sizeof heads), 48);
  EXPECT_FALSE(image_->hadReadError());
  // The record's data itself is needed by a read of it: that one fails.
  std::vector<uint8_t> whole(8192);
  EXPECT_LT(image_->readSector(0, {0, 0, 7, 6}, whole.data(), 8192).delivered, 8192);
  EXPECT_TRUE(image_->hadReadError());
}

// Two disks with files, as the program's runs see them.
Bytes twoVolumes() {
  std::vector<Disk> disks;
  for (int i = 0; i < 2; ++i) {
    d88test::Volume v;
    v.addFile(0, "A", "", 13, d88test::pattern(3 * 512, i));
    v.addFile(1, "B", "", 20, d88test::pattern(700, i + 5));
    Disk d = v.toDisk("D");
    d.tracks.erase(d.tracks.find(6), d.tracks.end());  // a few tracks suffice
    disks.push_back(d);
  }
  return d88test::buildImage(disks);
}

TEST_F(ReferenceTest, AFileThatEndsOrFailsAnywhereGivesWhatLiesBeforeThatPoint) {
  // The reader through a file that ends at `at`, or whose reads fail from
  // `at` on, against the reference on the bytes before `at`.
  const Bytes image = twoVolumes();
  for (int64_t at = 0; at <= static_cast<int64_t>(image.size()); at += 997) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(fails ? "fails" : "ends") + " at " + std::to_string(at));
      const Bytes before(image.begin(), image.begin() + at);
      MemoryFile file(fails ? image : before);
      if (fails) file.failFrom(at);
      ASSERT_NO_FATAL_FAILURE(openBoth(image, &file, &before));
      readLikeTheProgram();
      EXPECT_TRUE(fails || !image_->hadReadError());
    }
  }
}

TEST_F(ReferenceTest, APageThatFailsAnywhereFailsOnlyTheReadsThatNeedIt) {
  // A 4 KiB page of the file that cannot be read, against a plain walk
  // that cannot read it either: every page of two volumes (heads and
  // data) and of a track whose sectors lie between large records no read
  // needs, and on a long chain the pages of its first landmark, of the
  // chain the index reads ahead, and of the sector at its end.
  struct Case {
    const char* what;
    Bytes image;
    std::vector<int64_t> pages;
  };
  std::vector<Case> cases;
  cases.push_back({"two volumes", twoVolumes(), {}});
  for (int64_t p = 0; p < static_cast<int64_t>(cases[0].image.size()); p += 4096) {
    cases[0].pages.push_back(p);
  }
  // Sectors between records of 8 KiB that no read asks for: pages that
  // hold no head at all.
  Disk large;
  for (int r = 1; r <= 9; ++r) {
    Record skipped = sector(0, 0, 0x40 + r, 8192);
    skipped.n = 6;
    large.tracks[0].records.push_back(skipped);
    large.tracks[0].records.push_back(sector(0, 0, r));
  }
  cases.push_back({"large records between sectors", d88test::buildImage({large}), {}});
  for (int64_t p = 0; p < static_cast<int64_t>(cases[1].image.size()); p += 4096) {
    cases[1].pages.push_back(p);
  }
  const Bytes chain = d88test::buildImage({longChainTo(Bytes(512, 0x31), 90000)});
  const int64_t landmark = firstLandmarkOfLongChain() / 4096 * 4096;
  const int64_t end = static_cast<int64_t>(chain.size()) - 1;
  cases.push_back({"a long chain",
                   chain,
                   {landmark, landmark + 65536, end / 2 / 4096 * 4096, (end - 600) / 4096 * 4096,
                    end / 4096 * 4096}});
  for (const Case& c : cases) {
    for (const int64_t page : c.pages) {
      SCOPED_TRACE(std::string(c.what) + ", page at " + std::to_string(page));
      MemoryFile file(c.image);
      file.failBetween(page, page + 4096);
      reference_->failBetween(page, page + 4096);
      ASSERT_NO_FATAL_FAILURE(openBoth(c.image, &file));
      readLikeTheProgram();
      select(0);
      range(1, 9);
      EXPECT_EQ(same(false, 0, 0, 0, 1, 512), "");
    }
  }
}

TEST_F(ReferenceTest, AFileThatChangesSizeIsReadWithinBoundsAndExactlyOnceReopened) {
  const Bytes image = twoVolumes();
  MemoryFile file(image);
  ASSERT_NO_FATAL_FAILURE(openBoth(image, &file));
  readLikeTheProgram();
  // Cut to a third, then grown past its size again with other bytes: every
  // read stays within its buffer and delivers no more than asked.
  for (const size_t size : {image.size() / 3, image.size() + 5000}) {
    file.bytes().resize(size, 0x5A);
    for (int d = 0; d < image_->diskCount(); ++d) {
      image_->selectDisk(d);
      const int got = image_->readSectors({0, {0, 0, 1, 2}}, {1, 16}, mine_.get(), kBuffer);
      EXPECT_TRUE(got >= 0 && got <= kBuffer) << got;
    }
  }
  ASSERT_NO_FATAL_FAILURE(openBoth(file.bytes(), &file, &file.bytes()));
  readLikeTheProgram();
}

}  // namespace

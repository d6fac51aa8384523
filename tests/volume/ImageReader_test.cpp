// The volume library as a program that links it uses it: an image file
// opened by path, its disks and listed files, each file's bytes and
// outcome, and the account as d88info gives it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "D88Writer.h"
#include "TestFiles.h"
#include "d88volume/AccountJson.h"
#include "d88volume/ImageReader.h"

namespace {

using d88test::Bytes;
using d88test::Volume;
using d88volume::ImageReader;

// A valid image of two disks: ONE lists README.TXT (one sector), DATA.BIN
// (logical sectors 14..16, on tracks 1 and 2) and EMPTY (its last sector
// two before its first: size -512);
// TWO lists NOTE.TXT. Each test damages a copy of ONE's disk in one way.
class ImageReaderTest : public ::testing::Test {
 protected:
  ImageReaderTest() {
    one_.addFile(0, "README", "TXT", 13, readme_);
    one_.addFile(1, "DATA", "BIN", 14, data_);
    one_.setFile(2, "EMPTY", "", 20, 18);
    two_.addFile(0, "NOTE", "TXT", 13, note_);
  }

  // Writes the image of `first` and TWO's disk, opens it, and returns the reader.
  std::unique_ptr<ImageReader> open(const d88test::Disk& first) {
    path_ = dir_.file("image.d88");
    EXPECT_TRUE(d88test::writeFile(path_, d88test::buildImage({first, two_.toDisk("TWO")})));
    std::string error;
    auto reader = ImageReader::open(path_, &error);
    EXPECT_NE(reader, nullptr) << error;
    EXPECT_EQ(error, "");
    return reader;
  }

  // Removes the record of logical sector `logical` from `disk`.
  static void dropSector(d88test::Disk* disk, int logical) {
    auto& records = disk->tracks[logical / Volume::kSectorsPerTrack].records;
    records.erase(records.begin() + logical % Volume::kSectorsPerTrack);
  }

  static Bytes zeroed(Bytes bytes, size_t from, size_t to) {
    std::fill(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to), 0);
    return bytes;
  }

  d88test::TempDir dir_;
  std::string path_;
  Bytes readme_ = d88test::pattern(512, 1);
  Bytes data_ = d88test::pattern(1536, 2);
  Bytes note_ = d88test::pattern(512, 3);
  Volume one_, two_;
};

TEST(ImageReaderOpenTest, SaysWhyAnImageCannotBeOpened) {
  d88test::TempDir dir;
  const struct {
    std::string path, error;
  } cases[] = {
      {dir.file("absent.d88"),
       "cannot open " + dir.file("absent.d88") + ": No such file or directory"},
      {dir.path(), "cannot open " + dir.path() + ": not a regular file or block device"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ImageReader::open(c.path, &error), nullptr) << c.path;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ImageReader::open(c.path), nullptr) << "without a place for the reason";
  }
}

// A file of another kind (the head of a PNG picture, padded) is refused,
// unless any bytes are asked for: then it opens as what its bytes say.
TEST(ImageReaderOpenTest, RefusesAFileThatIsNotAD88ImageUnlessAnyBytesAreAccepted) {
  d88test::TempDir dir;
  const std::string path = dir.file("picture.d88");
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  png.resize(4096, 0x55);
  ASSERT_TRUE(d88test::writeFile(path, png));
  std::string error;
  EXPECT_EQ(ImageReader::open(path, &error), nullptr);
  EXPECT_EQ(error, path + ": not a D88 image");
  error.clear();
  const auto any = ImageReader::open(path, &error, ImageReader::Accept::kAnyBytes);
  ASSERT_NE(any, nullptr) << error;
  EXPECT_EQ(error, "");
  EXPECT_FALSE(any->account().looksLikeD88);
}

TEST_F(ImageReaderTest, ListsEveryDisksFilesWithTheirOutcomes) {
  const auto reader = open(one_.toDisk("ONE"));
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->disks().size(), 2u);
  const struct {
    int disk, slot;
    const char* name;
    int size;
    const char* word;
  } expected[] = {
      {0, 0, "README.TXT", 512, "complete"},
      {0, 1, "DATA.BIN", 1536, "complete"},
      {0, 2, "EMPTY", -512, "empty"},
      {1, 0, "NOTE.TXT", 512, "complete"},
  };
  size_t listed = 0;
  for (const auto& disk : reader->disks()) listed += disk.files.size();
  EXPECT_EQ(listed, std::size(expected));
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const auto& files = reader->disks()[static_cast<size_t>(e.disk)].files;
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const d88volume::FileAccount& f) { return f.slot == e.slot; });
    ASSERT_NE(it, files.end());
    EXPECT_EQ(it->name, e.name);
    EXPECT_EQ(it->size, e.size);
    EXPECT_STREQ(d88volume::outcomeWord(it->outcome), e.word);
  }
  EXPECT_EQ(reader->status(), 0);
}

TEST_F(ImageReaderTest, ReadsEachFilesBytesAsItsRunGivesThem) {
  d88test::Disk damaged = one_.toDisk("ONE");
  dropSector(&damaged, 15);  // DATA.BIN's second sector
  const auto reader = open(damaged);
  ASSERT_NE(reader, nullptr);
  EXPECT_STREQ(d88volume::outcomeWord(reader->disks()[0].files[1].outcome), "gaps");
  EXPECT_EQ(reader->status(), 2);
  const struct {
    int disk, slot;
    Bytes bytes;
  } cases[] = {
      // Read after the other disk's: the reader's current disk is no matter.
      {1, 0, note_},
      {0, 0, readme_},
      {0, 1, zeroed(data_, 512, 1024)},
      {0, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.disk) + "/" + std::to_string(c.slot));
    std::vector<uint8_t> bytes{9, 9};
    ASSERT_TRUE(reader->readFile(c.disk, c.slot, &bytes));
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(reader->fileLength(c.disk, c.slot), static_cast<int64_t>(c.bytes.size()));
    // A buffer of exactly the file's length, and one larger, whose bytes
    // past it stay as they were.
    Bytes exact(c.bytes.size(), 0xEE);
    EXPECT_EQ(reader->readFile(c.disk, c.slot, exact.data(), exact.size()),
              static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(exact, c.bytes);
    Bytes larger(c.bytes.size() + 3, 0xEE);
    EXPECT_EQ(reader->readFile(c.disk, c.slot, larger.data(), larger.size()),
              static_cast<int64_t>(c.bytes.size()));
    Bytes expected = c.bytes;
    expected.insert(expected.end(), 3, 0xEE);
    EXPECT_EQ(larger, expected);
  }
}

TEST_F(ImageReaderTest, AFileWhoseFirstSectorIsMissingIsReadAllTheSame) {
  d88test::Disk damaged = one_.toDisk("ONE");
  dropSector(&damaged, 14);  // DATA.BIN's first sector
  const auto reader = open(damaged);
  ASSERT_NE(reader, nullptr);
  const auto& data = reader->disks()[0].files[1];
  EXPECT_STREQ(d88volume::outcomeWord(data.outcome), "unreadable");
  EXPECT_FALSE(d88volume::isWritten(data.outcome));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(reader->readFile(0, 1, &bytes));
  EXPECT_EQ(bytes, zeroed(data_, 0, 512));
}

TEST_F(ImageReaderTest, ABufferTooSmallOrAFileNotListedGetsNothing) {
  const auto reader = open(one_.toDisk("ONE"));
  ASSERT_NE(reader, nullptr);
  Bytes buffer(1535, 0xEE);
  EXPECT_EQ(reader->readFile(0, 1, buffer.data(), buffer.size()), 1536);
  EXPECT_EQ(buffer, Bytes(1535, 0xEE));
  const std::pair<int, int> absent[] = {{0, 3}, {0, -1}, {1, 1}, {2, 0}, {-1, 0}};
  for (const auto& [disk, slot] : absent) {
    SCOPED_TRACE(std::to_string(disk) + "/" + std::to_string(slot));
    EXPECT_EQ(reader->fileLength(disk, slot), -1);
    EXPECT_EQ(reader->readFile(disk, slot, buffer.data(), buffer.size()), -1);
    std::vector<uint8_t> bytes{1};
    EXPECT_FALSE(reader->readFile(disk, slot, &bytes));
    EXPECT_TRUE(bytes.empty());
  }
  EXPECT_EQ(buffer, Bytes(1535, 0xEE));
}

// A listed size past one whole volume is read as d88extract writes it: cut
// at one volume, past the last track zeros.
TEST_F(ImageReaderTest, AFileListedPastTheVolumeIsCutAtOneVolume) {
  one_.setFile(3, "HUGE", "", 13, 0xFFFF);
  const auto reader = open(one_.toDisk("ONE"));
  ASSERT_NE(reader, nullptr);
  constexpr int64_t kVolume = int64_t{Volume::kSectors} * Volume::kSectorSize;
  EXPECT_EQ(reader->fileLength(0, 3), kVolume);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(reader->readFile(0, 3, &bytes));
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kVolume));
  const Bytes& raw = one_.raw();
  EXPECT_TRUE(std::equal(raw.begin() + 13 * Volume::kSectorSize, raw.end(), bytes.begin()));
  EXPECT_TRUE(std::all_of(bytes.end() - 13 * Volume::kSectorSize, bytes.end(),
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(ImageReaderTest, TheAccountIsTheDocumentD88infoPrints) {
  d88test::Disk damaged = one_.toDisk("ONE");
  dropSector(&damaged, 15);
  const auto reader = open(damaged);
  ASSERT_NE(reader, nullptr);
  d88volume::ImageAccount account;
  ASSERT_TRUE(d88volume::accountPath(path_.c_str(), {}, &account));
  EXPECT_EQ(reader->accountJson(), d88volume::accountJson(account));
  const auto document = nlohmann::json::parse(reader->accountJson());
  EXPECT_EQ(document["image"]["path"], path_);
  EXPECT_EQ(document["disks"][0]["files"][1]["outcome"], "gaps");
}

}  // namespace

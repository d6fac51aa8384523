// The catalogue's database written directly: what a put hands over is
// written in the order put, whatever the thread that writes it; prune and
// finish see every image put; a run ended without finish keeps what the
// last commit held; a failure met while writing is given once; and a
// database made afresh ends with the same schema as one whose indexes
// were there from the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CatalogDb.h"
#include "CatalogDbSqlite.h"
#include "TestFiles.h"

namespace {

using d88cmd::CatalogDb;
using d88cmd::CatalogImage;
using d88cmd::kImagesPerCommit;
using d88test::TempDir;
namespace fs = std::filesystem;

// An image of one disk and two files, told apart by `n`.
CatalogImage imageAt(const std::string& path, int n) {
  CatalogImage image;
  image.path = path;
  image.size = 1000 + n;
  image.sha256 = std::string(63, 'a') + static_cast<char>('0' + n % 10);
  image.disks = 1;
  image.notes = "{}";
  image.diskNames = {{0, "DISK" + std::to_string(n)}};
  for (int slot = 0; slot < 2; ++slot) {
    d88cmd::CatalogFile f;
    f.slot = slot;
    f.name = "F" + std::to_string(n) + "." + std::to_string(slot);
    f.nameBytes = d88cmd::hexOf(f.name);
    f.size = 256 * (slot + 1);
    f.health = slot == 0 ? "complete" : "short";
    f.sha256 = std::string(64, static_cast<char>('0' + slot));
    f.written = true;
    image.files.push_back(f);
  }
  return image;
}

// A connection of the test's own to the database at `path`, closed when
// it goes; no statement outlives it.
class Reader {
 public:
  explicit Reader(const std::string& path) {
    EXPECT_EQ(d88cmd::sqlite()->open(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
  }
  ~Reader() { d88cmd::sqlite()->close(db_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The first column of every row `sql` gives, as text.
  std::vector<std::string> column(const char* sql) {
    d88cmd::Statement s(db_, sql);
    std::vector<std::string> out;
    while (s.next() == SQLITE_ROW) out.push_back(s.column(0));
    return out;
  }
  long long count(const char* sql) {
    const std::vector<std::string> v = column(sql);
    return v.empty() ? -1 : std::stoll(v[0]);
  }
  bool exec(const char* sql) {
    return d88cmd::sqlite()->exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The schema's rows in the order .dump gives them.
const std::vector<std::string> kSchema = {"images",
                                          "sqlite_autoindex_images_1",
                                          "disks",
                                          "sqlite_autoindex_disks_1",
                                          "files",
                                          "sqlite_autoindex_files_1",
                                          "images_by_sha256",
                                          "files_by_sha256",
                                          "files_by_name",
                                          "files_by_health"};
constexpr char kSchemaNames[] = "SELECT name FROM sqlite_master ORDER BY rowid";

class CatalogDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (d88cmd::sqlite() == nullptr) GTEST_SKIP() << "no SQLite to load";
  }

  std::unique_ptr<CatalogDb> open() {
    std::string error;
    std::unique_ptr<CatalogDb> db = d88cmd::openCatalogDb(db_, &error);
    EXPECT_NE(db, nullptr) << error;
    return db;
  }

  // Puts images 0..n-1, at paths below the work folder that do not exist;
  // false at the first put refused.
  bool putImages(CatalogDb* db, int n, std::string* error) {
    for (int i = 0; i < n; ++i) {
      if (!db->put(imageAt(work_.file("gone/" + std::to_string(i) + ".d88"), i), error)) {
        return false;
      }
    }
    return true;
  }

  TempDir work_;
  std::string db_ = work_.file("catalog.db");
};

TEST_F(CatalogDbTest, ImagesAreWrittenInTheOrderPut) {
  // More than the writing thread takes at once, across a commit.
  const int n = kImagesPerCommit + 600;
  std::string error;
  {
    auto db = open();
    ASSERT_TRUE(putImages(db.get(), n, &error)) << error;
    ASSERT_TRUE(db->finish(&error)) << error;
  }
  Reader r(db_);
  EXPECT_EQ(r.count("SELECT count(*) FROM images"), n);
  EXPECT_EQ(r.count("SELECT count(*) FROM disks"), n);
  EXPECT_EQ(r.count("SELECT count(*) FROM files"), 2 * n);
  // Each image's id is its place in the order put, and its rows its own.
  EXPECT_EQ(r.count("SELECT count(*) FROM images WHERE size != 999 + id"), 0);
  EXPECT_EQ(r.count("SELECT count(*) FROM disks JOIN images ON disks.image = images.id "
                    "WHERE disks.name != 'DISK' || (id - 1)"),
            0);
  EXPECT_EQ(r.count("SELECT count(*) FROM files JOIN images ON files.image = images.id "
                    "WHERE files.name NOT LIKE 'F' || (id - 1) || '.%'"),
            0);
}

TEST_F(CatalogDbTest, PruneSeesEveryImagePutBeforeIt) {
  const int n = 500;
  std::string error;
  auto db = open();
  ASSERT_TRUE(putImages(db.get(), n, &error)) << error;
  // None of the paths exists: every one put is pruned, none left behind
  // in the queue to be written after.
  EXPECT_EQ(db->prune(work_.path(), &error), n) << error;
  ASSERT_TRUE(db->finish(&error)) << error;
  db.reset();
  Reader r(db_);
  EXPECT_EQ(r.count("SELECT count(*) FROM images"), 0);
  EXPECT_EQ(r.count("SELECT count(*) FROM files"), 0);
}

TEST_F(CatalogDbTest, ARunEndedWithoutFinishKeepsWhatTheLastCommitHeld) {
  std::string error;
  {
    auto db = open();
    ASSERT_TRUE(putImages(db.get(), kImagesPerCommit + 7, &error)) << error;
  }
  Reader r(db_);
  EXPECT_EQ(r.count("SELECT count(*) FROM images"), kImagesPerCommit);
  EXPECT_EQ(r.count("SELECT count(*) FROM files"), 2 * kImagesPerCommit);
  EXPECT_EQ(r.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(CatalogDbTest, AFreshDatabaseEndsWithTheWholeSchemaInItsOrder) {
  std::string error;
  {
    auto db = open();
    ASSERT_TRUE(putImages(db.get(), 3, &error)) << error;
    ASSERT_TRUE(db->finish(&error)) << error;
  }
  EXPECT_EQ(Reader(db_).column(kSchemaNames), kSchema);
}

TEST_F(CatalogDbTest, ACutShortFreshDatabaseGetsItsIndexesWhenNextOpened) {
  std::string error;
  {
    auto db = open();
    ASSERT_TRUE(putImages(db.get(), kImagesPerCommit + 1, &error)) << error;
  }
  EXPECT_EQ(open()->finish(&error), true) << error;
  Reader r(db_);
  EXPECT_EQ(r.column(kSchemaNames), kSchema);
  EXPECT_EQ(r.count("SELECT count(*) FROM images"), kImagesPerCommit);
  // The indexes hold every row the table does.
  EXPECT_EQ(r.count("SELECT count(*) FROM files INDEXED BY files_by_health WHERE health = "
                    "'complete'"),
            kImagesPerCommit);
}

TEST_F(CatalogDbTest, AFreshDatabaseDumpsAsOneWhoseIndexesCameFirst) {
  if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "no sqlite3 shell to dump with";
  std::string error;
  const std::string fresh = db_;
  {
    auto db = open();
    ASSERT_TRUE(putImages(db.get(), 5, &error)) << error;
    ASSERT_TRUE(db->finish(&error)) << error;
  }
  db_ = work_.file("indexed-first.db");
  ASSERT_TRUE(open()->finish(&error)) << error;  // made, with its indexes, empty
  {
    auto db = open();
    ASSERT_TRUE(putImages(db.get(), 5, &error)) << error;
    ASSERT_TRUE(db->finish(&error)) << error;
  }
  const auto dump = [&](const std::string& path) {
    return d88test::runCommand({"/usr/bin/sqlite3", path, ".dump"}, work_.path()).out;
  };
  const std::string a = dump(fresh);
  EXPECT_NE(a.find("CREATE INDEX files_by_health"), std::string::npos);
  EXPECT_EQ(a, dump(db_));
}

TEST_F(CatalogDbTest, AFailureWhileWritingIsGivenOnceAndTheRowsBeforeItKept) {
  std::string error;
  auto db = open();
  bool refused = false;
  {
    // A reader's transaction keeps the commit after kImagesPerCommit
    // images from taking the database.
    Reader reader(db_);
    ASSERT_TRUE(reader.exec("BEGIN"));
    ASSERT_EQ(reader.count("SELECT count(*) FROM images"), 0);
    for (int i = 0; i < kImagesPerCommit + 2000 && !refused; ++i) {
      refused = !db->put(imageAt(work_.file(std::to_string(i) + ".d88"), i), &error);
    }
    ASSERT_TRUE(reader.exec("COMMIT"));
  }
  std::string finishError;
  const bool finished = db->finish(&finishError);
  // Given by the put refused or, when none was, by finish: never lost,
  // never twice.
  EXPECT_NE(refused, !finished) << error << " / " << finishError;
  EXPECT_NE((refused ? error : finishError).find("locked"), std::string::npos)
      << error << " / " << finishError;
  db.reset();
  // The images up to the commit that failed stay written, none after.
  EXPECT_EQ(Reader(db_).count("SELECT count(*) FROM images"), kImagesPerCommit);
}

}  // namespace

namespace {

TEST_F(CatalogDbTest, AFreshDatabaseWhoseIndexesCannotBeMadeKeepsEveryRowPut) {
  std::string error;
  {
    auto db = open();
    // A table of the name of one of the indexes, made before the first
    // put (the run's transaction holds no lock yet), so that finish's
    // making of that index fails after the rows are written.
    ASSERT_TRUE(Reader(db_).exec("CREATE TABLE files_by_name (x)"));
    ASSERT_TRUE(putImages(db.get(), 3, &error)) << error;
    EXPECT_FALSE(db->finish(&error));
    EXPECT_NE(error.find("files_by_name"), std::string::npos) << error;
  }
  EXPECT_EQ(Reader(db_).count("SELECT count(*) FROM images"), 3);
  EXPECT_EQ(Reader(db_).count("SELECT count(*) FROM files"), 6);
}

}  // namespace

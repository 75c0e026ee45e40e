#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/engine/connection.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

std::int64_t PragmaNumber(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return value;
}

// A reader (the web search) reads a file past 1 GiB through the map as far
// as SQLite allows, not through a read call per page beyond the first
// gigabyte; a writer keeps a map of 1 GiB, whose pages stay resident; a
// connection that reads the main file alone maps nothing (the file may
// shrink under it).
TEST(ConnectionMapTest, AReaderMapsTheFileAsFarAsTheEngineAllowsAWriterOneGibibyte) {
  quorvel::testing::TempFolder folder("map");
  const std::string file = folder.File("mapped.db");
  sqlite3* made = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &made), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(made, "PRAGMA journal_mode = WAL; CREATE TABLE t (x)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // What this build of SQLite allows at most: it clamps to it.
  const std::int64_t most = PragmaNumber(made, "PRAGMA mmap_size = 1099511627776");
  ASSERT_GT(most, 0);
  if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit address space maps 256 MiB";

  std::shared_ptr<engine::Connection> writer;
  ASSERT_TRUE(engine::OpenConnection(file, OpenMode::kShared, &writer).ok());
  EXPECT_EQ(PragmaNumber(writer->db(), "PRAGMA mmap_size"), std::int64_t{1} << 30);
  engine::MapFile(*writer, false);
  EXPECT_EQ(PragmaNumber(writer->db(), "PRAGMA mmap_size"), 0);
  engine::MapFile(*writer, true);
  EXPECT_EQ(PragmaNumber(writer->db(), "PRAGMA mmap_size"), std::int64_t{1} << 30);

  std::shared_ptr<engine::Connection> reader;
  ASSERT_TRUE(engine::OpenConnection(file, OpenMode::kReadOnly, &reader).ok());
  EXPECT_EQ(PragmaNumber(reader->db(), "PRAGMA mmap_size"), most);
  EXPECT_GT(most, std::int64_t{1} << 30);

  std::shared_ptr<engine::Connection> alone;
  ASSERT_TRUE(engine::OpenConnection(file, OpenMode::kReadOnly, &alone, true).ok());
  EXPECT_EQ(PragmaNumber(alone->db(), "PRAGMA mmap_size"), 0);
  sqlite3_close(made);
}

}  // namespace
}  // namespace quorvel::platform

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

// A file past 1 GiB is read through the map as far as SQLite allows, not
// through a read call per page beyond the first gigabyte; a connection that
// reads the main file alone maps nothing (the file may shrink under it).
TEST(ConnectionMapTest, TheMapFollowsTheFileAsFarAsTheEngineAllows) {
  quorvel::testing::TempFolder folder("map");
  const std::string file = folder.File("mapped.db");
  sqlite3* made = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &made), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(made, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(made);

  // What this build of SQLite allows at most: it clamps to it.
  sqlite3* probe = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &probe), SQLITE_OK);
  const std::int64_t most = PragmaNumber(probe, "PRAGMA mmap_size = 1099511627776");
  sqlite3_close(probe);
  ASSERT_GT(most, 0);

  std::shared_ptr<engine::Connection> connection;
  ASSERT_TRUE(engine::OpenConnection(file, OpenMode::kShared, &connection).ok());
  const std::int64_t mapped = PragmaNumber(connection->db(), "PRAGMA mmap_size");
  if (sizeof(void*) >= 8) {
    EXPECT_EQ(mapped, most);
    EXPECT_GT(mapped, std::int64_t{1} << 30);
  }
  engine::MapFile(*connection, false);
  EXPECT_EQ(PragmaNumber(connection->db(), "PRAGMA mmap_size"), 0);
  engine::MapFile(*connection, true);
  EXPECT_EQ(PragmaNumber(connection->db(), "PRAGMA mmap_size"), mapped);

  std::shared_ptr<engine::Connection> alone;
  ASSERT_TRUE(engine::OpenConnection(file, OpenMode::kReadOnly, &alone, true).ok());
  EXPECT_EQ(PragmaNumber(alone->db(), "PRAGMA mmap_size"), 0);
}

}  // namespace
}  // namespace quorvel::platform

// The write-ahead log of an index database while readers never all pause at
// once, as a busy web search reads while a run writes.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

// The four tables Open looks for; indexes do not matter here.
Status MakeTables(Database& db) {
  const std::vector<std::pair<const char*, std::vector<const char*>>> tables = {
      {"index", {"woord", "bestand", "woordID"}},
      {"verbodenwoord", {"noway"}},
      {"htmlcode", {"html"}},
      {"inhoud", {"bestand", "grootte"}},
  };
  for (const auto& [name, fields] : tables) {
    TableDef table(name);
    for (const std::string field : fields) {
      table.AppendField(
          table.CreateField(field, field == "woordID" ? FieldType::kLong : FieldType::kText));
    }
    Status status = db.AppendTableDef(&table);
    if (!status.ok()) return status;
  }
  return Status();
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

TEST(DatabaseLogTest, StaysBoundedWhileReadersNeverAllPause) {
  testing::TempFolder folder("database-log");
  const std::string path = folder.File("Quorvel.mdb");
  std::unique_ptr<Database> writer;
  ASSERT_TRUE(Database::Create(path, ";LANGID=0x0409;CP=1252;COUNTRY=0", 32, &writer).ok());
  ASSERT_TRUE(MakeTables(*writer).ok());
  // A small log: checkpoints every 64 pages, cut back to 256 KB. Without
  // readers the log then never passes a megabyte or so.
  constexpr std::int64_t kLimit = 256 * 1024;
  ASSERT_TRUE(writer->Execute("PRAGMA wal_autocheckpoint = 64").ok());
  ASSERT_TRUE(writer->Execute("PRAGMA journal_size_limit = " + std::to_string(kLimit)).ok());
  ASSERT_TRUE(writer->Execute("INSERT INTO [index] (woord, bestand) VALUES ('seed', '/seed')").ok());

  // Two readers, each holding a snapshot for a moment and taking the next at
  // once, started apart: between them some snapshot of an older commit is
  // always being read.
  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0};
  std::atomic<bool> reader_failed{false};
  std::string reader_failure;  // written only by the reader that fails first
  const auto read = [&](int delay_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const auto fail = [&](const Status& status) {
      if (!reader_failed.exchange(true)) reader_failure = status.description();
    };
    std::unique_ptr<Database> reader;
    if (Status opened = Database::Open(path, &reader); !opened.ok()) return fail(opened);
    while (!stop) {
      std::unique_ptr<Recordset> rows;
      Status status =
          reader->OpenRecordset("SELECT woord FROM [index]", RecordsetType::kSnapshot, {}, &rows);
      if (!status.ok()) return fail(status);
      if (rows->AtEnd()) return fail(Status::Failure(kNoCurrentRecord, "no row to read"));
      ++snapshots;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  };
  std::thread first(read, 0);
  std::thread second(read, 1);
  while (snapshots < 2 && !reader_failed) std::this_thread::yield();

  // About 20 MB of commits, one document each.
  const std::string filler(400, 'x');
  std::int64_t largest_log = 0;
  Status status;
  for (int document = 0; document < 400 && status.ok(); ++document) {
    status = writer->BeginTrans();
    for (int word = 0; word < 40 && status.ok(); ++word) {
      status = writer->Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)",
                               {filler + std::to_string(word), "/doc" + std::to_string(document)});
    }
    if (status.ok()) status = writer->CommitTrans();
    largest_log = std::max(largest_log, FileSize(path + "-wal"));
  }
  stop = true;
  first.join();
  second.join();

  ASSERT_TRUE(status.ok()) << status.description();
  EXPECT_FALSE(reader_failed) << reader_failure;
  // Restarted at four limits; one document's pages may come on top.
  EXPECT_LT(largest_log, 8 * kLimit) << "readers took " << snapshots << " snapshots";
  std::unique_ptr<Recordset> count;
  ASSERT_TRUE(writer->OpenRecordset("SELECT woord FROM [index]", RecordsetType::kSnapshot, {}, &count)
                  .ok());
  long rows = 0;
  ASSERT_TRUE(count->RecordCount(&rows).ok());
  EXPECT_EQ(rows, 1 + 400 * 40);
}

}  // namespace
}  // namespace quorvel::platform

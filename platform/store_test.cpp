/*
 * Drives one SQLite database through its Store and IndexStore interfaces to check that calls made
 * on either reach the same data. It adds pairs inside a transaction and one more by parameterised
 * SQL, then reads them back as a row count, a word list and a crosstab; closing comes last because
 * nothing can run after it.
 */
#include "platform/store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/index/index_store.h"
#include "platform/testing/database_fixture.h"

namespace quorvel::platform {
namespace {

using ::testing::UnorderedElementsAre;

// The programs' calls, made through the two interfaces alone, give what
// they give on the SQLite store itself.
TEST_F(DatabaseTest, TheSqliteStoreServesThroughTheStoreInterfaces) {
  Store& store = *db_;
  IndexStore& index = *db_;
  ASSERT_TRUE(store.BeginTrans().ok());
  ASSERT_TRUE(index.AddIndexPairs("/site/a.htm", {"tuin", "Huis"}).ok());
  ASSERT_TRUE(store.CommitTrans().ok());
  ASSERT_TRUE(store.Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)",
                            {std::string("boom"), std::string("/site/b.htm")})
                  .ok());

  std::int64_t rows = 0;
  ASSERT_TRUE(store.CountRows("index", &rows).ok());
  // Two words for a.htm and one for b.htm.
  EXPECT_EQ(rows, 3);
  std::vector<std::string> words;
  ASSERT_TRUE(index.IndexWordsOfDocument("/site/a.htm", &words).ok());
  EXPECT_THAT(words, UnorderedElementsAre("tuin", "Huis"));
  CrosstabRows crosstab;
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '*u*')"), &crosstab).ok());
  // The pattern matches "tuin" and "Huis" but not "boom", so b.htm gets no row.
  EXPECT_EQ(crosstab, (CrosstabRows{{"/site/a.htm", {"Huis", "tuin"}}}));

  ASSERT_TRUE(store.Close().ok());
  EXPECT_EQ(store.Execute("DELETE FROM index").number(), kDatabaseClosed);
}

}  // namespace
}  // namespace quorvel::platform

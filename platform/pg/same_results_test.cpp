// The server store and the file store, filled alike, answer alike: every
// search's crosstab, the word lists and the writer's reads.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/pg/server_store.h"
#include "platform/pg/testing/server_fixture.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform::pg {
namespace {

using quorvel::testing::ServerStoreTest;

CrosstabRows SearchRows(Store& store, const std::string& criteria) {
  std::unique_ptr<platform::Crosstab> crosstab;
  const Status status = store.OpenCrosstab(SearchQuery(criteria), &crosstab);
  EXPECT_TRUE(status.ok()) << store.path() << " " << criteria << ": " << status.ToString();
  CrosstabRows rows;
  while (status.ok() && !crosstab->AtEnd()) {
    rows.emplace_back(crosstab->RowHeading(), crosstab->RowValues());
    if (!crosstab->MoveNext().ok()) break;
  }
  return rows;
}

std::vector<std::string> Words(IndexStore& store, std::string_view letter) {
  std::unique_ptr<Recordset> words;
  EXPECT_TRUE(store.OpenIndexWords(letter, &words).ok());
  std::vector<std::string> list = words ? Column(*words) : std::vector<std::string>{};
  // Forms that compare equal come together in either store, in an order
  // of their own.
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return a < b;
  });
  return list;
}

TEST_F(ServerStoreTest, FilledAlikeTheStoresAnswerEverySearchAlike) {
  auto server = CreateIndex();
  ASSERT_NE(server, nullptr);
  quorvel::testing::TempFolder folder("same-results");
  std::unique_ptr<Database> file;
  ASSERT_TRUE(Database::Create(folder.File("Quorvel.mdb"), kLocale, 32, &file).ok());
  ASSERT_TRUE(MakeIndexSchema(*file).ok());

  const std::vector<std::string> forms = {
      "zoek", "Zoek", "zoeken", "opzoeken", "ZOEKT", "index", "Index", "indexen", "page7", "page12",
      "caf\xc3\xa9", "CAF\xc3\x89", "na\xc3\xaf" "ef", "50%", "a_b", "o'neil", "x-y", "\xe2\x82\xac" "5",
      "beta", "Beta", "alpha", "\xc3\xa9t\xc3\xa9"};
  const std::vector<std::string> documents = {"/a.htm", "/A.htm", "/b/c.htm", "/B/c.htm", "/d e.htm",
                                              "/\xc3\xa9.htm"};
  std::vector<Store*> stores = {file.get(), server.get()};
  std::vector<IndexStore*> index_stores = {file.get(), server.get()};
  for (std::size_t d = 0; d < documents.size(); ++d) {
    std::vector<std::string> words;
    for (std::size_t w = 0; w < forms.size(); ++w) {
      if ((w * 7 + d * 3) % 5 < 2 || (w + d) % 4 == 0) words.push_back(forms[w]);
    }
    for (IndexStore* store : index_stores) {
      const Status added = store->AddIndexPairs(documents[d], words);
      ASSERT_TRUE(added.ok()) << added.ToString();
    }
  }
  for (Store* store : stores) {
    ASSERT_TRUE(store->Execute("INSERT INTO [index] (woord, bestand) VALUES ('zoek', NULL)").ok());
    ASSERT_TRUE(store->Execute("INSERT INTO [index] (woord, bestand) VALUES (NULL, '/a.htm')").ok());
  }

  const char* const criteria[] = {
      "( woord LIKE '*zoek*')",
      "( woord LIKE '*ZOEK*') AND ( woord LIKE '*en*')",
      "( woord LIKE '*zoek*') OR ( woord LIKE '*index*')",
      "( woord LIKE '*caf\xc3\xa9*')",
      "( woord LIKE '*CAF\xc3\xa9*')",
      "( woord LIKE 'page#')",
      "( woord LIKE 'page##')",
      "( woord LIKE '[a-c]*')",
      "( woord LIKE '[!a-y]*')",
      "( woord LIKE '*%*')",
      "( woord LIKE '*_*')",
      "( woord LIKE '*o''n*')",
      "( woord LIKE '*\xe2\x82\xac*')",
      "( woord LIKE '?????*')",
      "( woord LIKE '*')",
      "( woord = 'INDEX')",
      "( woord NOT LIKE '*e*')",
      "( bestand LIKE '/b*')",
      "( woord LIKE '*nergens*')",
      // The searches' own shapes, judged on the words first: several tests
      // joined by OR, exact words, a test named twice, a qualified name.
      "( woord = 'zoek') OR ( woord LIKE '*index*') OR ( woord = 'nergens')",
      "( woord LIKE '*zoek*') OR ( woord LIKE '*zoek*')",
      "( woord = 'Beta') OR ( woord = 'ALPHA')",
      "( woord LIKE 'p?ge#*') OR ( woord LIKE '*Ã©*')",
      "( index.woord LIKE '*ind*')",
      "( woord = 'nergens')",
      // The pieces a pattern needs, looked for first: case, apostrophes,
      // letters beyond ASCII, a run between wildcards, one shared by forms.
      "( woord LIKE '*O''N*') OR ( woord LIKE '*AFÃ*')",
      "( woord LIKE 'z?ek*') OR ( woord LIKE '*DEX*') OR ( woord LIKE '*x-*')",
      "( woord LIKE '*â¬#')",
  };
  for (const char* c : criteria) {
    EXPECT_EQ(SearchRows(*server, c), SearchRows(*file, c)) << c;
  }
  for (const char* select : {"SELECT bestand FROM index WHERE woord = 'ZOEK' ORDER BY bestand",
                             "SELECT woord FROM index WHERE bestand IS NULL ORDER BY woordID DESC, bestand"}) {
    std::unique_ptr<Recordset> on_server;
    std::unique_ptr<Recordset> in_file;
    ASSERT_TRUE(server->OpenRecordset(select, RecordsetType::kSnapshot, {}, &on_server).ok()) << select;
    ASSERT_TRUE(file->OpenRecordset(select, RecordsetType::kSnapshot, {}, &in_file).ok()) << select;
    EXPECT_EQ(Column(*on_server), Column(*in_file)) << select;
  }
  for (const char* letter : {"", "Z", "C", "Q"}) {
    EXPECT_EQ(Words(*server, letter), Words(*file, letter)) << letter;
  }
  for (const std::string& bestand : documents) {
    std::vector<std::string> on_server;
    std::vector<std::string> in_file;
    ASSERT_TRUE(server->IndexWordsOfDocument(bestand, &on_server).ok());
    ASSERT_TRUE(file->IndexWordsOfDocument(bestand, &in_file).ok());
    std::sort(on_server.begin(), on_server.end());
    std::sort(in_file.begin(), in_file.end());
    EXPECT_EQ(on_server, in_file) << bestand;
  }
  std::int64_t on_server = 0;
  std::int64_t in_file = 0;
  ASSERT_TRUE(server->CountRows("index", &on_server).ok());
  ASSERT_TRUE(file->CountRows("index", &in_file).ok());
  EXPECT_EQ(on_server, in_file);
}

}  // namespace
}  // namespace quorvel::platform::pg

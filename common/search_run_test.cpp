// RunSearch against a real index database file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "common/result_page.h"
#include "common/search.h"
#include "common/search_criteria.h"
#include "platform/database.h"
#include "platform/testing/older_index.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Pairs = std::vector<std::pair<std::string, std::string>>;  // woord, bestand

// Creates an index database with the program's schema and `pairs` in table
// `index`.
void CreateIndex(const std::string& path, const Pairs& pairs) {
  ASSERT_TRUE(CreateIndexDatabase(path).ok());
  std::unique_ptr<platform::Database> db;
  ASSERT_TRUE(platform::Database::Open(path, &db).ok());
  for (const auto& [woord, bestand] : pairs) {
    ASSERT_TRUE(db->Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)",
                            {platform::Value(woord), platform::Value(bestand)})
                    .ok());
  }
  ASSERT_TRUE(db->Close().ok());
}

class RunSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = folder_.File("Quorvel.mdb");
    CreateIndex(database_, {{"cat", "/docs/both.htm"},
                            {"dog", "/docs/both.htm"},
                            {"Category", "/docs/cat.htm"},
                            {"hotdog", "/docs/dog.htm"},
                            {"o'clock", "/docs/time.htm"},
                            {"zebra", "/docs/zoo.htm"},
                            {"dog", "/docs/zoodog.htm"},
                            {"zebra", "/docs/zoodog.htm"}});
  }

  // Runs `text` and returns the link targets listed, or the failure.
  platform::Status Listed(const std::string& text, std::vector<std::string>* listed,
                          bool web = false, bool exact = false) {
    SearchRequest request;
    request.search_text = text;
    request.database_file = database_;
    request.page.date = "01-02-2003";
    if (web) request.page.web = WebPageParts{exact, "/q/SEARCH", text};
    listed->clear();
    const LineSink sink = [listed](std::string_view line) {
      // Link rows only: the footer links the maker's home page.
      const size_t href = line.find("<td align=center><A HREF=\"");
      if (href != std::string_view::npos) {
        const size_t start = line.find('"', href) + 1;
        listed->emplace_back(line.substr(start, line.find('"', start) - start));
      }
      return platform::Status();
    };
    return RunSearch(request, &state_, sink, &report_);
  }

  testing::TempFolder folder_;
  std::string database_;
  SearchState state_;
  SearchReport report_;
};

TEST_F(RunSearchTest, WritesTheWholeDesktopPage) {
  SearchRequest request;
  request.search_text = "cat -dog";
  request.database_file = database_;
  request.page = {"/docs/", "http://site/", "bg.gif", "01-02-2003", std::nullopt};
  std::vector<std::string> lines;
  const LineSink sink = [&lines](std::string_view line) {
    lines.emplace_back(line);
    return platform::Status();
  };
  ASSERT_TRUE(RunSearch(request, &state_, sink, &report_).ok());
  EXPECT_THAT(
      lines,
      ElementsAre("<html><head><title>Search Result DiveziVuzodAredor</title></head>",
                  "<body background=\"bg.gif\">", "<H2>Search Result for '",
                  "cat -dog :</H2><center><table>",
                  "<tr><td align=center><A HREF=\"http://site/cat.htm\">cat.htm</a></td></tr>",
                  "</table></center>", "<hr><br>", HomePageLine(), "01-02-2003", "</BODY></HTML>"));
  EXPECT_EQ(report_.query,
            "TRANSFORM First(Index.woord) AS FirstOfwoord     SELECT index.bestand From [Index] "
            "Where (( woord LIKE '*cat*')  OR ( woord LIKE '*dog*')) GROUP BY index.bestand "
            "ORDER BY index.bestand PIVOT index.woord");
  EXPECT_EQ(report_.rows, 4);
  EXPECT_EQ(report_.listed, 1);
}

TEST_F(RunSearchTest, ListsTheDocumentsOfEachSearch) {
  const struct {
    const char* text;
    bool web;
    bool exact;
    std::vector<std::string> listed;
  } kCases[] = {
      {"cat", false, false, {"/docs/both.htm", "/docs/cat.htm"}},
      {"CAT DOG", false, false,
       {"/docs/both.htm", "/docs/cat.htm", "/docs/dog.htm", "/docs/zoodog.htm"}},
      {"+cat +dog", false, false, {"/docs/both.htm"}},
      {"cat -dog", false, false, {"/docs/cat.htm"}},
      // Sorted to -dog, zebra: a dog document is out unless zebra hits last.
      {"zebra -dog", false, false, {"/docs/zoo.htm", "/docs/zoodog.htm"}},
      {"+cat dog", false, false, {"/docs/both.htm", "/docs/dog.htm", "/docs/zoodog.htm"}},
      {"-dog", false, false, {}},
      {"o'clock", false, false, {"/docs/time.htm"}},
      {"*", false, false,
       {"/docs/both.htm", "/docs/cat.htm", "/docs/dog.htm", "/docs/time.htm", "/docs/zoo.htm",
        "/docs/zoodog.htm"}},
      // The web search keeps the typed order: cat decides after -dog.
      {"-dog cat", true, false, {"/docs/both.htm", "/docs/cat.htm"}},
      {"-dog cat", false, false, {"/docs/cat.htm"}},
      // Exact match narrows words with an operator to whole words.
      {"+cat", true, true, {"/docs/both.htm"}},
      {"+CAT", true, false, {"/docs/both.htm", "/docs/cat.htm"}},
      {"cat", true, true, {"/docs/both.htm", "/docs/cat.htm"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> listed;
    state_ = SearchState();
    const platform::Status status = Listed(c.text, &listed, c.web, c.exact);
    ASSERT_TRUE(status.ok()) << c.text << ": " << status.ToString();
    EXPECT_EQ(listed, c.listed) << '"' << c.text << "\" web " << c.web << " exact " << c.exact;
  }
}

TEST_F(RunSearchTest, NoMatchingWordGivesTheNoFilesRow) {
  std::vector<std::string> lines;
  SearchRequest request;
  request.search_text = "unicorn";
  request.database_file = database_;
  const LineSink sink = [&lines](std::string_view line) {
    lines.emplace_back(line);
    return platform::Status();
  };
  ASSERT_TRUE(RunSearch(request, &state_, sink, &report_).ok());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], kNoFilesFoundRow);
}

TEST_F(RunSearchTest, MissingDatabaseFailsBeforeAnyLine) {
  SearchRequest request;
  request.search_text = "cat  dog";
  request.database_file = folder_.File("missing/Quorvel.mdb");
  int lines = 0;
  const LineSink sink = [&lines](std::string_view) {
    ++lines;
    return platform::Status();
  };
  const platform::Status status = RunSearch(request, &state_, sink, &report_);
  EXPECT_EQ(status.number(), platform::kCouldNotFindFile);
  EXPECT_EQ(lines, 0);
  // The words are made before the database opens.
  EXPECT_EQ(report_.SearchWords, (std::vector<std::string>{"", "cat", "dog"}));
}

TEST_F(RunSearchTest, TooManyOrTooLongWordsFailBeforeTheDatabaseOrAnyLine) {
  std::string too_many;
  for (int i = 0; i <= 64; ++i) too_many += i ? " cat" : "cat";
  const struct {
    const char* name;
    std::string text;
    long number;
  } kCases[] = {
      {"65 words", too_many, platform::kExpressionTooComplex},
      {"a word of 1025 bytes", "cat *[" + std::string(1021, '7') + "]*",
       platform::kSearchWordTooLong},
  };
  int lines = 0;
  const LineSink sink = [&lines](std::string_view) {
    ++lines;
    return platform::Status();
  };
  for (const auto& c : kCases) {
    SearchRequest request;
    request.search_text = c.text;
    request.database_file = folder_.File("missing/Quorvel.mdb");
    for (const bool web : {false, true}) {
      if (web) request.page.web = WebPageParts{false, "/q/SEARCH", request.search_text};
      const platform::Status status = RunSearch(request, &state_, sink, &report_);
      EXPECT_EQ(status.number(), c.number) << c.name << ": " << status.ToString();
      EXPECT_EQ(lines, 0) << c.name;
      EXPECT_TRUE(report_.SearchWords.empty()) << c.name;
    }
  }
}

TEST_F(RunSearchTest, EmptySearchWordFailsWhenThereAreRows) {
  std::vector<std::string> listed;
  const platform::Status status = Listed("cat  dog", &listed);
  EXPECT_EQ(status.number(), platform::kInvalidProcedureCall);
  EXPECT_TRUE(listed.empty());

  // An empty index has no row to evaluate: the page says no files were found.
  const std::string empty = folder_.File("empty.mdb");
  CreateIndex(empty, {});
  std::vector<std::string> lines;
  SearchRequest request;
  request.database_file = empty;
  request.page.web = WebPageParts{};
  const LineSink sink = [&lines](std::string_view line) {
    lines.emplace_back(line);
    return platform::Status();
  };
  ASSERT_TRUE(RunSearch(request, &state_, sink, &report_).ok());
  EXPECT_EQ(lines[2], kNoFilesFoundRow);
}

TEST_F(RunSearchTest, AndModeCarriesOverBetweenSearches) {
  // "+dog" leaves AndMode true. A row with no hit is judged by it: the
  // pattern word "+c*t" selects cat and Category, but its probe "c*t" is
  // taken literally and is in neither word.
  std::vector<std::string> listed;
  ASSERT_TRUE(Listed("+dog", &listed).ok());
  ASSERT_TRUE(state_.AndMode);
  ASSERT_TRUE(Listed("+c*t", &listed).ok());
  EXPECT_TRUE(listed.empty());

  state_.AndMode = false;
  ASSERT_TRUE(Listed("+c*t", &listed).ok());
  EXPECT_EQ(listed, (std::vector<std::string>{"/docs/both.htm", "/docs/cat.htm"}));
}

// Both programs' pages: a local document whose path holds "http" links
// below the site address, a page the link check fetched to its address.
TEST(SearchPagesTest, ALocalDocumentWhosePathHoldsHttpLinksBelowTheSiteOnBothPages) {
  testing::TempFolder folder;
  const std::string database = folder.File("Quorvel.mdb");
  CreateIndex(database, {{"client", "/docs/library/http.client.html"},
                         {"client", "http://host/client.htm"}});
  for (const bool web : {false, true}) {
    SearchRequest request;
    request.search_text = "client";
    request.database_file = database;
    request.page = {"/docs/", "http://site/", "", "01-02-2003", std::nullopt};
    if (web) request.page.web = WebPageParts{false, "/q", "client"};
    std::vector<std::string> lines;
    const LineSink sink = [&lines](std::string_view line) {
      lines.emplace_back(line);
      return platform::Status();
    };
    SearchState state;
    ASSERT_TRUE(RunSearch(request, &state, sink, nullptr).ok());
    EXPECT_THAT(lines, ::testing::IsSupersetOf(
                           {"<tr><td align=center><A HREF=\"http://site/library/http.client.html\">"
                            "http.client.html</a></td></tr>",
                            "<tr><td align=center><A HREF=\"http://host/client.htm\">"
                            "host/client.htm</a></td></tr>"}))
        << (web ? "web" : "desktop");
  }
}

// The web search reads a file whose log an outside tool removed from the
// file alone. An outside tool that writes again and again (each time making
// the log, writing, moving the log into the file, and removing it as it
// closes) overlaps some of those
// reads; a search then reads again, so every page lists the documents of one
// state of the index: the first document and the writer's first n, never a
// page with a hole or fewer than an earlier page.
TEST(WebSearchReadAloneTest, PagesDuringAnOutsideWriterAreEachOfOneState) {
  testing::TempFolder folder;
  const std::string database = folder.File("Quorvel.mdb");
  CreateIndex(database, {{"garden", "/docs/a.htm"}});
  ASSERT_TRUE(testing::OutsideSql(database, "SELECT count(*) FROM \"index\";").ok());
  ASSERT_FALSE(std::filesystem::exists(database + "-wal"));

  constexpr int kWrites = 60;
  auto name = [](int n) { return "b" + std::string(n < 10 ? "0" : "") + std::to_string(n); };
  std::atomic<bool> done{false};
  platform::Status written;
  std::thread writer([&] {
    for (int n = 0; n < kWrites && written.ok(); ++n) {
      written = testing::OutsideSql(database, "INSERT INTO \"index\"(woord, bestand) VALUES "
                                              "('garden', '/docs/" + name(n) + ".htm'); "
                                              "PRAGMA wal_checkpoint(TRUNCATE);");
    }
    done = true;
  });
  SearchRequest request;
  request.search_text = "garden";
  request.database_file = database;
  request.page = {"/docs/", "http://site/", "", "01-02-2003", WebPageParts{false, "/q", "garden"}};
  int searches = 0;
  int least = 0;
  for (bool last = false; !last; ++searches) {
    last = done;
    std::vector<std::string> rows;
    const LineSink sink = [&rows](std::string_view line) {
      if (line.rfind("<tr>", 0) == 0) rows.emplace_back(line);
      return platform::Status();
    };
    SearchState state;
    SearchReport report;
    const platform::Status status = RunSearch(request, &state, sink, &report);
    ASSERT_TRUE(status.ok()) << status.ToString() << " at search " << searches;
    ASSERT_GE(rows.size(), 1u);
    const int writes_seen = static_cast<int>(rows.size()) - 1;
    EXPECT_GE(writes_seen, least) << "a page listed fewer than one before it";
    least = writes_seen;
    EXPECT_EQ(rows[0], "<tr><td align=center><A HREF=\"http://site/a.htm\">a.htm</a></td></tr>");
    for (int n = 0; n < writes_seen; ++n) {
      EXPECT_EQ(rows[n + 1], "<tr><td align=center><A HREF=\"http://site/" + name(n) + ".htm\">" +
                                 name(n) + ".htm</a></td></tr>")
          << "search " << searches;
    }
    EXPECT_EQ(report.rows, static_cast<int>(rows.size()));
  }
  writer.join();
  ASSERT_TRUE(written.ok()) << written.ToString();
  EXPECT_EQ(least, kWrites) << "the last search, after the writer ended, lists every write";
}


// Every page of a search is the same, character for character, whether the
// file stores its pairs as numbers, is of the earlier layout and read as it
// is (the web search only reads), or was converted from it (the desktop
// search may write). The pairs hold forms that differ in case, documents
// that differ in case, repeated words, and enough words and documents that
// a search meets both the pairs of a few words and most of the pairs.
TEST(SearchPagesTest, EveryPageIsTheSameOnEachLayoutOfTheSamePairs) {
  testing::TempFolder folder;
  Pairs pairs = {{"cat", "/docs/both.htm"},    {"dog", "/docs/both.htm"},
                 {"Category", "/docs/cat.htm"}, {"hotdog", "/docs/dog.htm"},
                 {"o'clock", "/docs/time.htm"}, {"zebra", "/docs/zoo.htm"},
                 {"dog", "/docs/zoodog.htm"},   {"zebra", "/docs/zoodog.htm"},
                 {"CAT", "/docs/Both.htm"},     {"house", "/docs/Both.htm"},
                 {"mouse", "/docs/mouse.htm"},  {"Cat", "/docs/both.htm"}};
  std::mt19937 random(3);
  const std::string letters = "abcdefghijklmnopqrstuvwxyzAE";
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    for (int k = 3 + static_cast<int>(random() % 4); k > 0; --k) word += letters[random() % 28];
    pairs.emplace_back(word, "/site/page" + std::to_string(random() % 150) + ".htm");
  }
  const std::string numbers = folder.File("numbers.mdb");
  const std::string older = folder.File("older.mdb");
  CreateIndex(numbers, pairs);
  // The searches of `numbers` judge their words on its copy of the
  // vocabulary; those of `uncopied` judge the words themselves.
  std::vector<std::string> copies;
  ASSERT_TRUE(testing::OutsideSql(numbers, "SELECT count(*) FROM words_copy", &copies).ok());
  EXPECT_THAT(copies, ElementsAre("1"));
  const std::string uncopied = folder.File("uncopied.mdb");
  std::filesystem::copy_file(numbers, uncopied);
  ASSERT_TRUE(testing::OutsideSql(uncopied, "DELETE FROM words_copy").ok());
  testing::OlderPairs older_pairs(pairs.begin(), pairs.end());
  ASSERT_TRUE(testing::CreateOlderIndexFile(older, older_pairs, true).ok());

  struct Page {
    platform::Status status;
    std::vector<std::string> lines;
    bool operator==(const Page& other) const {
      return status.number() == other.status.number() && lines == other.lines;
    }
  };
  const auto page = [](const std::string& file, const std::string& text, bool web, bool exact) {
    SearchRequest request;
    request.search_text = text;
    request.database_file = file;
    request.page.date = "01-02-2003";
    if (web) request.page.web = WebPageParts{exact, "/q/SEARCH", text};
    Page result;
    SearchState state;
    result.status = RunSearch(
        request, &state,
        [&result](std::string_view line) {
          result.lines.emplace_back(line);
          return platform::Status();
        },
        nullptr);
    return result;
  };
  const struct {
    const char* text;
    bool web;
    bool exact;
  } kCases[] = {
      {"cat", false, false},        {"CAT DOG", false, false},   {"+cat +dog", false, false},
      {"cat -dog", false, false},   {"zebra -dog", false, false}, {"+cat dog", false, false},
      {"-dog", false, false},       {"o'clock", false, false},   {"*", false, false},
      {"-dog cat", true, false},    {"-dog cat", false, false},  {"+cat", true, true},
      {"+CAT", true, false},        {"cat", true, true},         {"house mouse", false, false},
      {"Cat CAT", false, false},    {"a", false, false},         {"a", true, false},
      {"e", true, false},           {"", true, false},           {"cat  dog", false, false},
      {"unicorn", true, false},     {"abc +de", true, false},    {"+ab -cd xy", false, false},
      {"qqq zzz", true, true},
  };
  for (const auto& c : kCases) {
    const Page expected = page(numbers, c.text, c.web, c.exact);
    EXPECT_FALSE(expected.lines.empty() && expected.status.ok()) << c.text;
    EXPECT_TRUE(page(uncopied, c.text, true, c.exact) == page(numbers, c.text, true, c.exact))
        << '"' << c.text << "\" without the copy, exact " << c.exact;
    // The web search reads the older file as it is; the desktop search
    // converts a copy of it first.
    std::string file = older;
    if (!c.web) {
      file = folder.File("copy.mdb");
      std::filesystem::remove(file);
      std::filesystem::copy_file(older, file);
    }
    EXPECT_TRUE(page(file, c.text, c.web, c.exact) == expected)
        << '"' << c.text << "\" web " << c.web << " exact " << c.exact;
  }
  std::vector<std::string> type;
  ASSERT_TRUE(testing::OutsideSql(older, "SELECT type FROM sqlite_schema WHERE name = 'index'",
                                  &type)
                  .ok());
  EXPECT_THAT(type, ElementsAre("table"));
}

// The crosstab it is given, giving rows only by their values: the page is
// then evaluated from the values' texts.
class ValuesOnly final : public platform::Crosstab {
 public:
  explicit ValuesOnly(platform::Crosstab* rows) : rows_(rows) {}
  bool AtEnd() const override { return rows_->AtEnd(); }
  platform::Status MoveNext() override { return rows_->MoveNext(); }
  const std::string& RowHeading() const override { return rows_->RowHeading(); }
  const std::vector<std::string>& RowValues() const override { return rows_->RowValues(); }

 private:
  platform::Crosstab* rows_;
};

// A row judged by which search words hit its words, as the crosstab on
// numbers gives it, leaves every page and AndMode as a row judged by its
// words' texts: searches in a row share their state, so AndMode carries
// from row to row and search to search; documents hold many matching words
// (the walk stops reading them early) or few (their pairs are fetched).
TEST(SearchPagesTest, RowsJudgedByHitsGiveThePagesOfRowsJudgedByWords) {
  testing::TempFolder folder;
  Pairs pairs = {{"cat", "/docs/both.htm"}, {"dog", "/docs/both.htm"},
                 {"Category", "/docs/cat.htm"}, {"hotdog", "/docs/dog.htm"},
                 {"zebra", "/docs/zoo.htm"},   {"dog", "/docs/zoodog.htm"},
                 {"zebra", "/docs/zoodog.htm"}, {"CAT", "/docs/Both.htm"}};
  std::mt19937 random(5);
  const std::string letters = "abcdeAE";
  for (int i = 0; i < 2000; ++i) {
    std::string word;
    for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) word += letters[random() % 7];
    pairs.emplace_back(word, "/site/page" + std::to_string(random() % 60) + ".htm");
  }
  const std::string file = folder.File("numbers.mdb");
  CreateIndex(file, pairs);
  std::unique_ptr<platform::Database> db;
  ASSERT_TRUE(platform::Database::Open(file, &db, platform::OpenMode::kReadOnly).ok());

  const struct {
    const char* text;
    bool exact;
  } kSearches[] = {
      {"+dog", false},      {"zebra", false},      {"-dog", false},     {"a", false},
      {"+a +b", false},     {"+a", true},          {"e -b", false},     {"+zebra -dog", false},
      {"-a +b c", false},   {"+abc", true},        {"cat -dog", false}, {"+cd +da +ea", false},
      {"aa bb -cc +dd", false}, {"+unicorn", false}, {"b", false},      {"-e", true},
  };
  const ResultPageSettings settings{"/docs/", "http://site/", "", "01-02-2003", std::nullopt};
  SearchState by_hits_state;
  SearchState by_values_state;
  for (const auto& search : kSearches) {
    std::vector<std::string> words;
    const std::string criteria = MaakSQLString(search.text, WordOrder::kTyped, search.exact, &words);
    std::vector<std::string> pages[2];
    SearchReport reports[2];
    for (int by_values = 0; by_values < 2; ++by_values) {
      std::unique_ptr<platform::Crosstab> crosstab;
      ASSERT_TRUE(db->OpenCrosstab(CrosstabQuery(criteria), &crosstab).ok()) << search.text;
      ValuesOnly values_only(crosstab.get());
      std::vector<std::string>& lines = pages[by_values];
      const platform::Status status = WriteSearchResult(
          words, by_values ? static_cast<platform::Crosstab*>(&values_only) : crosstab.get(),
          settings, by_values ? &by_values_state : &by_hits_state,
          [&lines](std::string_view line) {
            lines.emplace_back(line);
            return platform::Status();
          },
          &reports[by_values]);
      ASSERT_TRUE(status.ok()) << search.text << ": " << status.ToString();
    }
    EXPECT_EQ(pages[0], pages[1]) << search.text;
    EXPECT_EQ(reports[0].rows, reports[1].rows) << search.text;
    EXPECT_EQ(reports[0].listed, reports[1].listed) << search.text;
    EXPECT_EQ(by_hits_state.AndMode, by_values_state.AndMode) << search.text;
    EXPECT_EQ(by_hits_state.WordFound, by_values_state.WordFound) << search.text;
  }
  ASSERT_TRUE(db->Close().ok());
}

// A search whose matching words all hit the same search words (one letter)
// lists every document that holds one of them, and no other: documents
// known by the pairs of the most used matching words, documents whose only
// matching word is used once, and documents with none.
TEST(SearchPagesTest, OneLetterSearchListsEveryDocumentWithAMatchingWord) {
  testing::TempFolder folder;
  Pairs pairs;
  std::vector<std::string> expected;
  for (int d = 0; d < 40; ++d) {
    const std::string document = "/site/common" + std::to_string(100 + d) + ".htm";
    pairs.emplace_back("cat", document);
    pairs.emplace_back("zzz", document);
    expected.push_back(document);
  }
  for (int d = 0; d < 30; ++d) {
    const std::string document = "/site/own" + std::to_string(100 + d) + ".htm";
    pairs.emplace_back("zzz", document);
    pairs.emplace_back("ka" + std::to_string(d), document);
    expected.push_back(document);
  }
  for (int d = 0; d < 5; ++d) pairs.emplace_back("zzz", "/site/none" + std::to_string(d) + ".htm");
  std::sort(expected.begin(), expected.end());
  const std::string file = folder.File("numbers.mdb");
  CreateIndex(file, pairs);
  std::unique_ptr<platform::Database> db;
  ASSERT_TRUE(platform::Database::Open(file, &db, platform::OpenMode::kReadOnly).ok());

  std::vector<std::string> words;
  const std::string criteria = MaakSQLString("a", WordOrder::kTyped, false, &words);
  const ResultPageSettings settings{"", "", "", "01-02-2003", std::nullopt};
  std::vector<std::string> pages[2];
  for (int by_values = 0; by_values < 2; ++by_values) {
    std::unique_ptr<platform::Crosstab> crosstab;
    ASSERT_TRUE(db->OpenCrosstab(CrosstabQuery(criteria), &crosstab).ok());
    ValuesOnly values_only(crosstab.get());
    SearchState state;
    std::vector<std::string>& lines = pages[by_values];
    ASSERT_TRUE(WriteSearchResult(words,
                                  by_values ? static_cast<platform::Crosstab*>(&values_only)
                                            : crosstab.get(),
                                  settings, &state,
                                  [&lines](std::string_view line) {
                                    lines.emplace_back(line);
                                    return platform::Status();
                                  },
                                  nullptr)
                    .ok());
  }
  EXPECT_EQ(pages[0], pages[1]);
  std::vector<std::string> listed;
  for (const std::string& line : pages[0]) {
    const std::size_t start = line.find("HREF=\"");
    if (line.rfind("<tr>", 0) == 0 && start != std::string::npos) {
      listed.push_back(line.substr(start + 6, line.find('"', start + 6) - start - 6));
    }
  }
  EXPECT_EQ(listed, expected);
  ASSERT_TRUE(db->Close().ok());
}

}  // namespace
}  // namespace quorvel

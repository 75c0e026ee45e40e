/*
 * Tests the translation of statements into the server's SQL against a small fixed catalog, without
 * a server. One table of cases checks the exact output text and the table found for editing; two
 * further tests cover parameters with the keyed text, and the failures.
 */
#include "platform/pg/server_sql.h"

#include <gtest/gtest.h>

#include "platform/failure_numbers.h"

namespace quorvel::platform::pg {
namespace {

// The mixed case of woordID shows whether a name written WOORDID comes out in the catalog's
// spelling. The three tables are keyed, so an empty single_table in a case comes from the shape of
// the statement and not from a missing key.
Catalog IndexCatalog() {
  Catalog catalog;
  catalog.tables["index"] = {{"woord", "bestand", "woordID"}, true};
  catalog.tables["verbodenwoord"] = {{"noway"}, true};
  catalog.tables["inhoud"] = {{"bestand", "grootte"}, true};
  return catalog;
}

// An empty `table` stands for a statement that gives no single table to edit.
struct TranslateCase {
  const char* sql;
  const char* text;
  const char* table;  // single_table
};

// Texts are compared exactly, spaces included: the two spaces in the Delete case and before !~ are
// what remains when * or NOT is dropped.
constexpr TranslateCase kTranslateCases[] = {
    // Names in any case come out as the catalog has them, quoted.
    {"SELECT index.bestand FROM [Index] WHERE WOORDID = 3", "SELECT \"index\".\"bestand\" FROM \"index\" WHERE \"woordID\" = 3", "index"},
    {"Delete * FROM index", "Delete  FROM \"index\"", ""},
    // SELECT * leaves the key out.
    {"SELECT * FROM verbodenwoord", "SELECT \"noway\" FROM \"verbodenwoord\"", "verbodenwoord"},
    {"SELECT Count(*), Max(rowid) FROM verbodenwoord", "SELECT Count(*), Max(\"rowid\") FROM \"verbodenwoord\"", "verbodenwoord"},
    // LIKE and NOT LIKE become matches of the pattern's expression.
    {"SELECT woord FROM index WHERE ( woord LIKE '*a''b*')", "SELECT \"woord\" FROM \"index\" WHERE ( \"woord\" ~ '^.*[aA]\\U00000027[bB].*$')", "index"},
    {"SELECT woord FROM index WHERE woord NOT LIKE 'x#'", "SELECT \"woord\" FROM \"index\" WHERE \"woord\"  !~ '^[xX][0-9]$'", "index"},
    // Literals pass as they are; what is no name stays.
    {"SELECT bestand FROM inhoud WHERE bestand = 'Index' ORDER BY grootte", "SELECT \"bestand\" FROM \"inhoud\" WHERE \"bestand\" = 'Index' ORDER BY \"grootte\" NULLS FIRST", "inhoud"},
    // Null sorts as the least value, as on the file store.
    {"SELECT woord FROM index ORDER BY bestand DESC, lower(woord), woordID ASC LIMIT 3",
     "SELECT \"woord\" FROM \"index\" ORDER BY \"bestand\" DESC NULLS LAST, lower(\"woord\") NULLS FIRST, \"woordID\" ASC NULLS FIRST LIMIT 3", "index"},
    {"SELECT woord FROM index WHERE woord IN (SELECT noway FROM verbodenwoord ORDER BY noway NULLS LAST)",
     "SELECT \"woord\" FROM \"index\" WHERE \"woord\" IN (SELECT \"noway\" FROM \"verbodenwoord\" ORDER BY \"noway\" NULLS LAST)", "index"},
    // Not one table to edit.
    {"SELECT DISTINCT woord FROM index", "SELECT DISTINCT \"woord\" FROM \"index\"", ""},
    {"SELECT bestand, Count(*) FROM index GROUP BY bestand", "SELECT \"bestand\", Count(*) FROM \"index\" GROUP BY \"bestand\"", ""},
    {"SELECT i.woord FROM index i, inhoud", "SELECT i.\"woord\" FROM \"index\" i, \"inhoud\"", ""},
};

TEST(TranslateForServerTest, FollowsTheTranslationTable) {
  for (const TranslateCase& c : kTranslateCases) {
    ServerStatement statement;
    // No values are passed, so a case with a ? would fail here with kTooFewParameters.
    const Status status = TranslateForServer(c.sql, {}, IndexCatalog(), &statement);
    ASSERT_TRUE(status.ok()) << c.sql << ": " << status.ToString();
    EXPECT_EQ(statement.text, c.text) << c.sql;
    EXPECT_EQ(statement.single_table, c.table) << c.sql;
  }
}

// The LIKE value a? arrives as ^[aA].$, while the value compared with = stays b. The keyed text
// must carry the same $1 and $2, since one list of values serves both texts.
TEST(TranslateForServerTest, NumbersParametersAndTurnsLikeValuesIntoExpressions) {
  ServerStatement statement;
  ASSERT_TRUE(TranslateForServer("SELECT noway FROM verbodenwoord WHERE noway LIKE ? OR noway = ?",
                                 {std::string("a?"), std::string("b")}, IndexCatalog(), &statement)
                  .ok());
  EXPECT_EQ(statement.text, "SELECT \"noway\" FROM \"verbodenwoord\" WHERE \"noway\" ~ $1 OR \"noway\" = $2");
  EXPECT_EQ(statement.parameters, (std::vector<Value>{std::string("^[aA].$"), std::string("b")}));
  EXPECT_EQ(statement.keyed_text,
            "SELECT \"rowid\" AS \"rowid\", \"noway\" FROM \"verbodenwoord\" WHERE \"noway\" ~ $1 OR \"noway\" = $2");
}

// One value too few and one too many share a number. The LIKE case has a field as its pattern, and
// the last text has an apostrophe that is not closed.
TEST(TranslateForServerTest, RefusesWhatItCannotTranslate) {
  const struct {
    const char* sql;
    std::vector<Value> parameters;
    long number;
  } cases[] = {
      {"SELECT woord FROM index WHERE woord = ?", {}, kTooFewParameters},
      {"SELECT woord FROM index", {std::string("x")}, kTooFewParameters},
      {"SELECT woord FROM index WHERE woord LIKE bestand", {}, kNotSupported},
      {"SELECT woord FROM index WHERE woord = 'open", {}, kSyntaxError},
  };
  for (const auto& c : cases) {
    ServerStatement statement;
    EXPECT_EQ(TranslateForServer(c.sql, c.parameters, IndexCatalog(), &statement).number(), c.number) << c.sql;
  }
}

}  // namespace
}  // namespace quorvel::platform::pg

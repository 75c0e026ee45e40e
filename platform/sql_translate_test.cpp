/*
 * Checks the lexer, the translation and the crosstab parser on text alone; no database is opened.
 * Translations are compared with the exact expected SQL, while failures are checked by error
 * number and a fragment of the description, so wording around the fragment can change freely. Two
 * tables hold most of the cases, and each failed check on them prints the statement concerned.
 */
#include "platform/sql_translate.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/database.h"

namespace quorvel::platform {
namespace {

using ::testing::HasSubstr;

struct TranslateCase {
  const char* dialect;
  const char* sqlite;
};

// Outputs must match to the character, so spacing and letter case count: "From [Index]" keeps its
// mixed-case From and only the name changes. Some rows are bare conditions rather than statements,
// the form in which ParseTransform hands over its criteria.
constexpr TranslateCase kTranslateCases[] = {
    // DELETE * FROM and DELETE t.* FROM lose the star; index is quoted.
    {"Delete * FROM index", "DELETE FROM \"index\""},
    {"Delete * FROM verbodenwoord", "DELETE FROM \"verbodenwoord\""},
    {"DELETE index.* FROM index WHERE woord = ?", "DELETE FROM \"index\" WHERE woord = ?"},
    {"DELETE FROM index WHERE woord = ?", "DELETE FROM \"index\" WHERE woord = ?"},
    // Table names are quoted wherever a table stands, in the written case.
    {"SELECT * FROM index WHERE woord LIKE 'A*' ORDER BY woord",
     "SELECT * FROM \"index\" WHERE woord LIKE 'A*' ORDER BY woord"},
    {"SELECT * FROM Index, inhoud WHERE 1",
     "SELECT * FROM \"Index\", \"inhoud\" WHERE 1"},
    {"INSERT INTO [index] (woord, bestand) VALUES (?, ?)",
     "INSERT INTO \"index\" (woord, bestand) VALUES (?, ?)"},
    {"UPDATE inhoud SET grootte = ? WHERE bestand = ?",
     "UPDATE \"inhoud\" SET grootte = ? WHERE bestand = ?"},
    {"SELECT x FROM index i JOIN inhoud ON i.bestand = inhoud.bestand",
     "SELECT x FROM \"index\" i JOIN \"inhoud\" ON \"i\".bestand = \"inhoud\".bestand"},
    {"SELECT * FROM (SELECT woord FROM index) WHERE 1",
     "SELECT * FROM (SELECT woord FROM \"index\") WHERE 1"},
    // [bracketed] names become SQLite's quoted names.
    {"SELECT [woord] FROM [Index]", "SELECT \"woord\" FROM \"Index\""},
    {"SELECT * FROM [my \"odd\" table]", "SELECT * FROM \"my \"\"odd\"\" table\""},
    // Table qualifiers of fields are quoted, keyword or not.
    {"SELECT index.bestand From [Index]", "SELECT \"index\".bestand From \"Index\""},
    {"First(Index.woord)", "First(\"Index\".woord)"},
    {"[Index].woord = 'x'", "\"Index\".woord = 'x'"},
    // Literals pass unchanged, whatever they hold.
    {"woord LIKE '*index.x [a] FROM index*'", "woord LIKE '*index.x [a] FROM index*'"},
    {"woord = 'o''clock'", "woord = 'o''clock'"},
    {"(( woord LIKE '*cat*')  OR ( woord LIKE '*dog*') )",
     "(( woord LIKE '*cat*')  OR ( woord LIKE '*dog*') )"},
    // Upserts: DO UPDATE SET is no table.
    {"INSERT INTO t (a) VALUES (1) ON CONFLICT (a) DO UPDATE SET a = 2",
     "INSERT INTO \"t\" (a) VALUES (1) ON CONFLICT (a) DO UPDATE SET a = 2"},
    // Text that does not lex is passed on for SQLite to refuse.
    {"SELECT 'open", "SELECT 'open"},
};

TEST(TranslateSqlTest, FollowsTheTranslationTable) {
  for (const TranslateCase& c : kTranslateCases) {
    EXPECT_EQ(TranslateSql(c.dialect), c.sqlite) << "dialect: " << c.dialect;
  }
}

TEST(LexSqlTest, TokensJoinBackToTheText) {
  // Has one sample of many token forms: doubled quotes and apostrophes, a bracketed name, an
  // exponent, numbered and named parameters, both comment styles and a two-character operator. The
  // text is held in a named string because the tokens only view it.
  const std::string sql =
      "SELECT a.\"b\"\"c\", [d e], 'f''g', 1.5e3, ?2, :n FROM t -- c\n/* d */ WHERE x<>y";
  std::vector<SqlToken> tokens;
  ASSERT_TRUE(LexSql(sql, &tokens).ok());
  std::string joined;
  for (const SqlToken& token : tokens) joined += token.text;
  EXPECT_EQ(joined, sql);
}

TEST(LexSqlTest, UnclosedPartsAreSyntaxErrors) {
  // One text for each place where the lexer can fail: the text literal, the quoted name, the
  // bracketed name and the block comment.
  for (const char* sql : {"SELECT 'a", "SELECT \"a", "SELECT [a", "SELECT /* a"}) {
    std::vector<SqlToken> tokens;
    const Status status = LexSql(sql, &tokens);
    EXPECT_EQ(status.number(), kSyntaxError) << sql;
    EXPECT_THAT(status.description(), HasSubstr("not closed")) << sql;
  }
}

// Writes the table both as Index and index, so it parses only if qualifiers are compared with the
// table name without regard to case.
constexpr char kSearchQuery[] =
    "TRANSFORM First(Index.woord) AS FirstOfwoord     SELECT index.bestand From [Index] "
    "Where (( woord LIKE '*cat*')  OR ( woord LIKE '*dog*') ) GROUP BY index.bestand "
    "ORDER BY index.bestand PIVOT index.woord";

TEST(ParseTransformTest, ReadsTheSearchQuery) {
  TransformStatement query;
  ASSERT_TRUE(ParseTransform(kSearchQuery, &query).ok());
  // The brackets are gone, but the capital letter from the FROM clause is kept.
  EXPECT_EQ(query.table, "Index");
  EXPECT_EQ(query.heading, "bestand");
  EXPECT_EQ(query.pivot, "woord");
  // The two spaces before OR show that the criteria are a slice of the original text, not tokens
  // joined again.
  EXPECT_EQ(query.criteria, "(( woord LIKE '*cat*')  OR ( woord LIKE '*dog*') )");
}

// There are three GROUP BYs here: the first lies inside a literal, the second in a subquery at
// parenthesis depth 2, and just the last, at depth 0, ends the criteria.
TEST(ParseTransformTest, KeepsGroupByInsideLiteralsAndParenthesesInTheCriteria) {
  TransformStatement query;
  ASSERT_TRUE(ParseTransform("TRANSFORM First(woord) SELECT bestand FROM index WHERE "
                            "(woord LIKE '* GROUP BY *' OR woord IN (SELECT noway FROM "
                            "verbodenwoord GROUP BY noway)) GROUP BY bestand PIVOT woord",
                            &query)
                  .ok());
  // The subquery's table comes out quoted because the criteria pass through TranslateSql.
  EXPECT_EQ(query.criteria,
            "(woord LIKE '* GROUP BY *' OR woord IN (SELECT noway FROM \"verbodenwoord\" GROUP "
            "BY noway))");
}

TEST(ParseTransformTest, WhereIsOptional) {
  TransformStatement query;
  // The lower-case keywords also check that they are matched in any case.
  ASSERT_TRUE(
      ParseTransform("transform first(woord) select bestand from [index] group by bestand "
                    "pivot woord",
                    &query)
          .ok());
  EXPECT_EQ(query.criteria, "");
  EXPECT_EQ(query.table, "index");
}

struct MalformedCase {
  const char* sql;
  // A fragment that the error description must contain, not the whole message.
  const char* complaint;
};

// Each row is meant to break one rule, but the parser stops at the first problem it meets, so the
// fragment also shows which check fired. With "(woord = 'a' GROUP BY" the GROUP BY sits at depth 1
// and doesn't end the criteria; the text runs out and the open parenthesis is reported. A literal
// without its end fails earlier, in the lexer, whose message is passed on.
constexpr MalformedCase kMalformed[] = {
    {"", "expected TRANSFORM"},
    {"SELECT * FROM index", "expected TRANSFORM"},
    {"TRANSFORM Count(woord) SELECT bestand FROM index GROUP BY bestand PIVOT woord",
     "First"},
    {"TRANSFORM First(woord SELECT bestand FROM index GROUP BY bestand PIVOT woord", ")"},
    {"TRANSFORM First(woord) SELECT bestand FROM index WHERE (woord = 'a' GROUP BY bestand "
     "PIVOT woord",
     "unbalanced ("},
    {"TRANSFORM First(woord) SELECT bestand FROM index WHERE woord = 'a') GROUP BY bestand "
     "PIVOT woord",
     "unbalanced )"},
    {"TRANSFORM First(woord) SELECT bestand FROM index WHERE woord = 'a'; DROP TABLE inhoud "
     "GROUP BY bestand PIVOT woord",
     ";"},
    {"TRANSFORM First(woord) SELECT bestand FROM index WHERE woord = 'a' -- x\n GROUP BY "
     "bestand PIVOT woord",
     "comments"},
    {"TRANSFORM First(woord) SELECT bestand FROM index WHERE woord = 'a GROUP BY bestand PIVOT "
     "woord",
     "not closed"},
    {"TRANSFORM First(woord) SELECT bestand FROM index WHERE GROUP BY bestand PIVOT woord",
     "empty criteria"},
    {"TRANSFORM First(woord) SELECT bestand FROM index WHERE woord = 'a' PIVOT woord",
     "GROUP BY"},
    {"TRANSFORM First(woord) SELECT bestand FROM index GROUP BY bestand", "PIVOT"},
    {"TRANSFORM First(woord) SELECT bestand FROM index GROUP BY bestand PIVOT woord extra",
     "after the PIVOT field"},
    {"TRANSFORM First(woord) SELECT bestand FROM index GROUP BY woord PIVOT woord",
     "same field"},
    {"TRANSFORM First(bestand) SELECT bestand FROM index GROUP BY bestand PIVOT woord",
     "PIVOT field"},
    {"TRANSFORM First(inhoud.woord) SELECT bestand FROM index GROUP BY bestand PIVOT woord",
     "table inhoud"},
};

TEST(ParseTransformTest, MalformedTextIsASyntaxErrorThatSaysWhy) {
  for (const MalformedCase& c : kMalformed) {
    // A fresh struct for each row, so nothing left by a failed parse reaches the next.
    TransformStatement query;
    const Status status = ParseTransform(c.sql, &query);
    EXPECT_EQ(status.number(), kSyntaxError) << c.sql;
    EXPECT_THAT(status.description(), HasSubstr(c.complaint)) << c.sql;
  }
}

// Found by search texts holding a NUL (a web form's %00): SQLite reads SQL
// text only up to a NUL, so the statement ended inside the literal and
// every such search failed with a syntax error.
TEST(TranslateSqlTest, LiteralHoldingANulIsJoinedFromPiecesWithCharZero) {
  using namespace std::string_literals;
  // The s suffix is essential: a plain character array would be measured up to its first NUL, and
  // the rest of the text would never reach TranslateSql.
  EXPECT_EQ(TranslateSql("( woord LIKE '*a\0b*') "s), "( woord LIKE ('*a' || char(0) || 'b*')) ");
  // Two NULs at the end give three pieces, it''s and two empty ones, and the doubled apostrophe
  // must stay doubled because its piece is again a quoted literal.
  EXPECT_EQ(TranslateSql("woord = 'it''s\0\0'"s), "woord = ('it''s' || char(0) || '' || char(0) || '')");
}

}  // namespace
}  // namespace quorvel::platform

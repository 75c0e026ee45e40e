// The letters option run by the real program on a site in French, German,
// Spanish, Greek, Russian, Chinese and Thai (tests/fixtures/letters_site),
// searched through the built web search and through the desktop search's
// core, and the same site with the option off or absent.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"
#include "tests/fault/search_pages.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

fs::path FixtureSite() { return fs::path(QUORVEL_FIXTURES_DIR) / "letters_site"; }

platform::LetterRule IndexRule(const RunFolder& folder) {
  std::unique_ptr<platform::Database> database;
  EXPECT_TRUE(platform::Database::Open(folder.DatabaseFile(), &database).ok());
  return database ? database->letters() : platform::LetterRule::kAsciiLetters;
}

// What a speaker of each language expects a word to find. Under the rule
// of a to z most of these find nothing or the wrong pages.
struct Expectation {
  const char* text;
  bool exact;
  std::set<std::string> documents;
};

const Expectation kUnicodeTable[] = {
    // Case and accents fold alike; the Windows-1252 page is read as such.
    {"cafe", false, {"fr/cafe.htm", "fr/ecole.htm", "es/nino.htm"}},
    {"CAFÉ", false, {"fr/cafe.htm", "fr/ecole.htm", "es/nino.htm"}},
    {"+café", true, {"fr/cafe.htm", "fr/ecole.htm"}},
    {"ecole", false, {"fr/cafe.htm", "fr/ecole.htm"}},
    {"*ÉCOL*", false, {"fr/cafe.htm", "fr/ecole.htm"}},
    {"+cafe +ecole", false, {"fr/cafe.htm", "fr/ecole.htm"}},
    // Ligatures fold to their letters.
    {"oeuvre", false, {"fr/cafe.htm"}},
    {"finance", false, {"fr/cafe.htm"}},
    // A line with bytes that are not UTF-8 loses none of the lines around it.
    {"fenetre", false, {"fr/cafe.htm", "misc/broken.htm"}},
    {"lumière", false, {"misc/broken.htm"}},
    {"broken", false, {"misc/broken.htm"}},
    // ß is ss; the page has a byte-order mark; words at line ends count.
    {"strasse", false, {"de/strasse.htm"}},
    {"Straße", false, {"de/strasse.htm"}},
    {"+gross", true, {"de/strasse.htm"}},
    {"+masse", true, {"de/masse.txt"}},
    {"wurttemberg", false, {"de/strasse.htm"}},
    {"meister", false, {"de/strasse.htm"}},
    {"nino", false, {"es/nino.htm"}},
    {"NIÑO", false, {"es/nino.htm"}},
    {"pina", false, {"es/nino.htm"}},
    {"αθηνα", false, {"el/athina.htm"}},
    {"ΑΘΉΝΑ", false, {"el/athina.htm"}},
    {"σοφος", false, {"el/athina.htm"}},
    {"москва", false, {"ru/moskva.htm"}},
    {"елка", false, {"ru/moskva.htm"}},
    {"Ёлка", false, {"ru/moskva.htm"}},
    {"йогурт", false, {"ru/moskva.htm"}},
    // й is a letter of its own, not и with an accent.
    {"иогурт", false, {}},
    {"中文", false, {"zh/zhongwen.htm"}},
    {"北京", false, {"zh/zhongwen.htm"}},
    {"+首都", true, {"zh/zhongwen.htm"}},
    {"ภาษา", false, {"th/thai.htm"}},
    {"เมือง", false, {"th/thai.htm"}},
};

TEST(LettersTest, UnicodeSiteFindsWhatASpeakerExpectsInBothSearches) {
  TempFolder root("letters");
  const fs::path site = root.path() / "site";
  fs::copy(FixtureSite(), site, fs::copy_options::recursive);
  RunFolder folder(root.path() / "run");
  folder.WriteOptions(site, {{"letters", "unicode"}});
  std::string log;
  ASSERT_TRUE(RunToTheEnd(folder, "unicode", &log)) << log;
  EXPECT_EQ(IndexRule(folder), platform::LetterRule::kUnicode);

  for (const Expectation& row : kUnicodeTable) {
    const CgiRun web = WebSearch(folder, row.text, row.exact);
    ASSERT_EQ(web.exit_code, 0) << web.error;
    EXPECT_EQ(Listed(web.lines), row.documents) << "web search: " << row.text;
    if (!row.exact) {
      EXPECT_EQ(Listed(DesktopSearch(folder, site, row.text, true)), row.documents)
          << "desktop search: " << row.text;
    }
  }

  // The pages say what they are written in, and the forms send UTF-8.
  const CgiRun page = WebSearch(folder, "café", false);
  EXPECT_THAT(page.output, ::testing::HasSubstr("<meta charset=\"UTF-8\">"));
  EXPECT_THAT(page.output, ::testing::HasSubstr("ACCEPT-CHARSET=\"UTF-8\""));
  EXPECT_THAT(page.output, ::testing::HasSubstr("café"));
  EXPECT_THAT(DesktopSearch(folder, site, "café", true).front(),
              ::testing::HasSubstr("<meta charset=\"UTF-8\">"));

  // The index keeps each word in the form first met in a document.
  IndexContent content;
  ASSERT_TRUE(ReadIndexContent(folder.DatabaseFile(), &content).ok());
  const std::string cafe_page = (site / "fr/cafe.htm").string();
  EXPECT_TRUE(content.pairs.count({cafe_page, "Café"}));
  EXPECT_FALSE(content.pairs.count({cafe_page, "CAFÉ"}));
  // The title's "Ecole" comes before "école" and "ÉCOLE" (Windows-1252).
  EXPECT_TRUE(content.pairs.count({(site / "fr/ecole.htm").string(), "Ecole"}));
  EXPECT_FALSE(content.pairs.count({(site / "fr/ecole.htm").string(), "école"}));
  EXPECT_TRUE(content.pairs.count({(site / "fr/ecole.htm").string(), "récréation"}));
  EXPECT_TRUE(content.pairs.count({(site / "zh/zhongwen.htm").string(), "中文"}));
}

TEST(LettersTest, OptionOffMakesTheSameIndexAndPagesAsNoOption) {
  TempFolder root("letters_off");
  const fs::path site = root.path() / "site";
  fs::copy(FixtureSite(), site, fs::copy_options::recursive);
  RunFolder absent(root.path() / "absent");
  absent.WriteOptions(site);
  RunFolder off(root.path() / "off");
  off.WriteOptions(site, {{"letters", ""}});
  std::string log;
  ASSERT_TRUE(RunToTheEnd(absent, "absent", &log)) << log;
  ASSERT_TRUE(RunToTheEnd(off, "off", &log)) << log;

  IndexContent without, with_off;
  ASSERT_TRUE(ReadIndexContent(absent.DatabaseFile(), &without).ok());
  ASSERT_TRUE(ReadIndexContent(off.DatabaseFile(), &with_off).ok());
  EXPECT_EQ(with_off.pairs, without.pairs);
  EXPECT_EQ(with_off.sizes, without.sizes);
  EXPECT_EQ(IndexRule(absent), platform::LetterRule::kAsciiLetters);
  // The rule of a to z as it always was: "Straße" gives "Stra", Cyrillic nothing.
  const std::string strasse = (site / "de/strasse.htm").string();
  EXPECT_TRUE(without.pairs.count({strasse, "Stra"}));
  for (const auto& [document, word] : without.pairs) {
    for (unsigned char c : word) ASSERT_LT(c, 0x80) << document << ": " << word;
  }

  for (const char* text : {"cafe", "caf", "+Stra", "école", "москва", "*ole*"}) {
    const CgiRun a = WebSearch(absent, text, false);
    const CgiRun b = WebSearch(off, text, false);
    ASSERT_EQ(a.exit_code, 0) << a.error;
    EXPECT_EQ(b.output, a.output) << text;
    EXPECT_THAT(a.output, ::testing::Not(::testing::HasSubstr("<meta charset")));
    EXPECT_EQ(DesktopSearch(off, site, text, false), DesktopSearch(absent, site, text, false))
        << text;
  }
}

TEST(LettersTest, ARunByAnotherRuleThanTheIndexIsRefusedUnlessItRebuilds) {
  TempFolder root("letters_mix");
  const fs::path site = root.path() / "site";
  fs::copy(FixtureSite(), site, fs::copy_options::recursive);
  RunFolder folder(root.path() / "run");
  folder.WriteOptions(site, {{"letters", "unicode"}});
  std::string log;
  ASSERT_TRUE(RunToTheEnd(folder, "unicode", &log)) << log;
  IndexContent before;
  ASSERT_TRUE(ReadIndexContent(folder.DatabaseFile(), &before).ok());

  // Back to a to z without a rebuild: refused, and the index stays.
  folder.WriteOptions(site);
  EXPECT_FALSE(RunToTheEnd(folder, "refused", &log));
  EXPECT_THAT(log, ::testing::HasSubstr("letters rule"));
  EXPECT_THAT(log, ::testing::HasSubstr("table option to -1"));
  IndexContent after;
  ASSERT_TRUE(ReadIndexContent(folder.DatabaseFile(), &after).ok());
  EXPECT_EQ(after.pairs, before.pairs);
  EXPECT_EQ(IndexRule(folder), platform::LetterRule::kUnicode);
  // The searches keep the index's rule whatever the option says.
  EXPECT_EQ(Listed(WebSearch(folder, "Straße", false).lines), std::set<std::string>{"de/strasse.htm"});

  // An option that names no rule is refused too.
  folder.WriteOptions(site, {{"letters", "utf8"}});
  EXPECT_FALSE(RunToTheEnd(folder, "unknown", &log));
  EXPECT_THAT(log, ::testing::HasSubstr("\"utf8\" is no letters rule"));

  // With table -1 the index is rebuilt by the rule of a to z.
  folder.WriteOptions(site, {{"table", "-1"}});
  ASSERT_TRUE(RunToTheEnd(folder, "rebuilt", &log)) << log;
  EXPECT_EQ(IndexRule(folder), platform::LetterRule::kAsciiLetters);
  ASSERT_TRUE(ReadIndexContent(folder.DatabaseFile(), &after).ok());
  EXPECT_TRUE(after.pairs.count({(site / "de/strasse.htm").string(), "Stra"}));
  EXPECT_TRUE(Listed(WebSearch(folder, "москва", false).lines).empty());
}

}  // namespace
}  // namespace quorvel::testing

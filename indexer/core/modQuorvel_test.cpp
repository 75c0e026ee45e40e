#include "indexer/core/modQuorvel.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/url_paths.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/testing/desktop_fakes.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::quorvel::testing::ScopedEnv;
using ::quorvel::testing::TempFolder;
using ::testing::ElementsAre;
using ::testing::Pair;

// Records every setting asked for or stored, in order, and answers reads
// from `stored` ("" for anything not in it).
// Settings go in and out without a box, a program start or a list box; any
// box fails the test.
Dialogs& NoBoxes() {
  static testing::ScriptedDialogs dialogs;
  return dialogs;
}
ProgramStarter& NoStarts() {
  static testing::RecordingProgramStarter starter;
  return starter;
}
WindowLists& NoLists() {
  static testing::RecordingWindowLists lists;
  return lists;
}

class RecordingRegistry final : public ClassRegistry {
 public:
  RecordingRegistry() : ClassRegistry(NoBoxes(), NoStarts(), NoLists()) {}
  std::string LeesInstelling(std::string_view SName, std::string_view KName) const override {
    reads.emplace_back(std::string(SName) + "/" + std::string(KName));
    const auto found = stored.find(std::string(KName));
    return found == stored.end() ? "" : found->second;
  }
  void SchrijfInstelling(std::string_view SName, std::string_view KName,
                         std::string_view vInstelling) override {
    writes.emplace_back(std::string(SName) + "/" + std::string(KName), std::string(vInstelling));
  }

  std::map<std::string, std::string> stored;
  mutable std::vector<std::string> reads;
  std::vector<std::pair<std::string, std::string>> writes;
};

// A fresh registry folder per test, and the registry as the main window
// sets it up.
class modQuorvelTest : public ::testing::Test {
 protected:
  modQuorvelTest() : env_("QUORVEL_REGISTRY", temp_.path().string()) {
    registry_.clKeyName = "Software\\TORVAK\\Quorvel\\";
    registry_.clMainKey = 0x80000001u;
  }

  TempFolder temp_{"modquorvel"};
  ScopedEnv env_;
  ClassRegistry registry_{NoBoxes(), NoStarts(), NoLists()};
};

TEST(LoadSettingsTest, ReadsInItsFixedOrder) {
  RecordingRegistry registry;
  modQuorvel settings;
  settings.LoadSettings(registry, true);
  EXPECT_THAT(registry.reads,
              ElementsAre("options/database", "options/text", "options/http", "options/report",
                          "options/background", "options/goahead", "options/nofiles",
                          "options/subdir", "options/website", "options/html", "options/table",
                          "options/privatelinks"));
  EXPECT_TRUE(registry.writes.empty());
}

TEST(LoadSettingsTest, WritesInItsFixedOrderWithIntegersAsDecimalText) {
  RecordingRegistry registry;
  modQuorvel settings;
  settings.database = "/db/";
  settings.text = "/docs/";
  settings.http = "http://h/";
  settings.report = 12;
  settings.subdir = -1;
  settings.background = "bg.gif";
  settings.goahead = "htm,txt";
  settings.nofiles = "index.htm";
  settings.website = 0;
  settings.html = 1;
  settings.table = -1;
  settings.privatelinks = -1;
  settings.LoadSettings(registry, false);
  EXPECT_THAT(registry.writes,
              ElementsAre(Pair("options/database", "/db/"), Pair("options/text", "/docs/"),
                          Pair("options/http", "http://h/"), Pair("options/report", "12"),
                          Pair("options/subdir", "-1"), Pair("options/background", "bg.gif"),
                          Pair("options/goahead", "htm,txt"), Pair("options/nofiles", "index.htm"),
                          Pair("options/website", "0"), Pair("options/html", "1"),
                          Pair("options/table", "-1"), Pair("options/privatelinks", "-1")));
  EXPECT_TRUE(registry.reads.empty());
}

TEST_F(modQuorvelTest, EmptyKeyGivesTheDefaults) {
  modQuorvel settings;
  settings.http = "stale";
  settings.subdir = -1;
  settings.LoadSettings(registry_, true);
  EXPECT_EQ(settings.database, modQuorvel::ProgramFolder());
  EXPECT_EQ(settings.text, modQuorvel::ProgramFolder());
  EXPECT_EQ(settings.http, "");
  EXPECT_EQ(settings.background, "");
  EXPECT_EQ(settings.goahead, "");
  EXPECT_EQ(settings.nofiles, "");
  EXPECT_EQ(settings.report, 0);
  EXPECT_EQ(settings.subdir, 0);
  EXPECT_EQ(settings.website, 0);
  EXPECT_EQ(settings.html, 0);
  EXPECT_EQ(settings.table, 0);
  EXPECT_EQ(settings.privatelinks, 0);
  // LoadSettings does not name the database file; the main window does.
  EXPECT_EQ(settings.DatabaseFile, "");
  settings.ParseExtensionList();
  EXPECT_EQ(settings.ExtensionCount, 0);
  EXPECT_FALSE(settings.HasListedExtension("/docs/index.htm"));
}

TEST_F(modQuorvelTest, StoredValuesAreReadAsTheyAreExceptForTheHttpSlash) {
  struct Row {
    const char* name;
    const char* stored;
    const char* database;  // expected variables
    const char* text;
    const char* http;
  };
  const std::string program = modQuorvel::ProgramFolder();
  const Row rows[] = {
      // A folder without its trailing slash is used unchanged.
      {"database", "/srv/index", "/srv/index", nullptr, nullptr},
      {"text", "/srv/www", nullptr, "/srv/www", nullptr},
      // http gets one slash appended when it has none; "" stays "".
      {"http", "http://www.site.example", nullptr, nullptr, "http://www.site.example/"},
      {"http", "http://www.site.example/", nullptr, nullptr, "http://www.site.example/"},
      {"http", "", nullptr, nullptr, ""},
  };
  for (const Row& row : rows) {
    TempFolder folder("modquorvel-row");
    ScopedEnv env("QUORVEL_REGISTRY", folder.path().string());
    registry_.SchrijfInstelling("options", row.name, row.stored);
    modQuorvel settings;
    settings.LoadSettings(registry_, true);
    EXPECT_EQ(settings.database, row.database ? row.database : program) << row.stored;
    EXPECT_EQ(settings.text, row.text ? row.text : program) << row.stored;
    EXPECT_EQ(settings.http, row.http ? row.http : "") << row.stored;
  }
}

TEST_F(modQuorvelTest, AddressOptionsThatMayNotGoIntoAPageAreReadAsEmpty) {
  const struct {
    const char* http;
    const char* background;
    const char* read_http;
    const char* read_background;
    std::vector<std::string> refused;
  } kRows[] = {
      {"http://www.site.example", "images/bg.gif", "http://www.site.example/", "images/bg.gif", {}},
      {"/docs", "", "/docs/", "", {}},
      {"javascript:alert(1)", "bg.gif", "", "bg.gif", {RefusedAddressOptionText("http")}},
      {"https://h/", "data:image/gif;base64,R0lG", "https://h/", "",
       {RefusedAddressOptionText("background")}},
      {"//evil.example", "java\tscript:x", "", "",
       {RefusedAddressOptionText("http"), RefusedAddressOptionText("background")}},
  };
  for (const auto& row : kRows) {
    TempFolder folder("modquorvel-address");
    ScopedEnv env("QUORVEL_REGISTRY", folder.path().string());
    registry_.SchrijfInstelling("options", "http", row.http);
    registry_.SchrijfInstelling("options", "background", row.background);
    modQuorvel settings;
    settings.RefusedOptions = {"from an earlier reading"};
    settings.LoadSettings(registry_, true);
    EXPECT_EQ(settings.http, row.read_http) << row.http;
    EXPECT_EQ(settings.background, row.read_background) << row.background;
    EXPECT_EQ(settings.RefusedOptions, row.refused) << row.http << " " << row.background;
  }
}

// A refused address is used as "" but not lost: the write-back of a run
// leaves the administrator's text in the store, a value set meanwhile
// replaces it, and a save that forgets it (the options window) writes "".
TEST_F(modQuorvelTest, WritingBackKeepsARefusedAddressAsItWasStored) {
  TempFolder folder("modquorvel-refused");
  ScopedEnv env("QUORVEL_REGISTRY", folder.path().string());
  registry_.SchrijfInstelling("options", "http", "javascript:alert(1)");
  registry_.SchrijfInstelling("options", "background", "data:x");
  modQuorvel settings;
  settings.LoadSettings(registry_, true);
  ASSERT_EQ(settings.http, "");
  settings.LoadSettings(registry_, false);
  EXPECT_EQ(registry_.LeesInstelling("options", "http"), "javascript:alert(1)");
  EXPECT_EQ(registry_.LeesInstelling("options", "background"), "data:x");

  settings.background = "bg.gif";
  settings.LoadSettings(registry_, false);
  EXPECT_EQ(registry_.LeesInstelling("options", "background"), "bg.gif");
  EXPECT_EQ(registry_.LeesInstelling("options", "http"), "javascript:alert(1)");

  settings.ForgetRefusedTexts();
  settings.LoadSettings(registry_, false);
  EXPECT_EQ(registry_.LeesInstelling("options", "http"), "");
}

TEST_F(modQuorvelTest, FlagsKeepTheirStoredNumbers) {
  // Only -1 walks subfolders or empties tables; html acts on any non-zero.
  registry_.SchrijfInstelling("options", "subdir", "1");
  registry_.SchrijfInstelling("options", "html", "1");
  registry_.SchrijfInstelling("options", "table", "-1");
  registry_.SchrijfInstelling("options", "website", "yes");
  registry_.SchrijfInstelling("options", "report", "7");
  modQuorvel settings;
  settings.LoadSettings(registry_, true);
  EXPECT_EQ(settings.subdir, 1);
  EXPECT_EQ(settings.html, 1);
  EXPECT_EQ(settings.table, -1);
  EXPECT_EQ(settings.website, 0);
  EXPECT_EQ(settings.report, 7);
}

TEST_F(modQuorvelTest, WriteThenReadGivesTheSameSettings) {
  modQuorvel written;
  written.database = "/srv/index/";
  written.text = "/srv/www/";
  written.http = "http://www.site.example/";
  written.report = 3;
  written.background = "img\\\"bg\".gif";  // a backslash and quotes survive the store
  written.goahead = "htm,html,txt";
  written.nofiles = "index.htm,result.htm";
  written.subdir = -1;
  written.website = -1;
  written.html = -1;
  written.table = 0;
  written.privatelinks = -1;
  written.LoadSettings(registry_, false);

  modQuorvel read;
  read.LoadSettings(registry_, true);
  EXPECT_EQ(read.database, written.database);
  EXPECT_EQ(read.text, written.text);
  EXPECT_EQ(read.http, written.http);
  EXPECT_EQ(read.report, written.report);
  EXPECT_EQ(read.background, written.background);
  EXPECT_EQ(read.goahead, written.goahead);
  EXPECT_EQ(read.nofiles, written.nofiles);
  EXPECT_EQ(read.subdir, written.subdir);
  EXPECT_EQ(read.website, written.website);
  EXPECT_EQ(read.html, written.html);
  EXPECT_EQ(read.table, written.table);
  EXPECT_EQ(read.privatelinks, written.privatelinks);

  // Every value exists in the key, stored as text, in the order written.
  std::vector<std::string> names;
  ASSERT_TRUE(platform::RegistryStore(temp_.path())
                  .ValueNames(platform::RootKey::kCurrentUser, "Software\\TORVAK\\Quorvel\\options",
                              &names)
                  .ok());
  EXPECT_THAT(names, ElementsAre("database", "text", "http", "report", "subdir", "background",
                                 "goahead", "nofiles", "website", "html", "table",
                                 "privatelinks"));
  EXPECT_EQ(registry_.LeesInstelling("options", "subdir"), "-1");
  EXPECT_EQ(registry_.LeesInstelling("options", "table"), "0");
}

TEST(OptionToInt16Test, FollowsTheNumberTable) {
  struct Row {
    const char* text;
    std::int16_t value;
  };
  const Row rows[] = {
      // Whole numbers in 16 bits, with a sign and blanks around them.
      {"", 0},
      {"0", 0},
      {"-1", -1},
      {"1", 1},
      {"+7", 7},
      {"  12 ", 12},
      {"32767", 32767},
      {"-32768", -32768},
      // Everything else gives 0: out of range, words, fractions, junk after.
      {"32768", 0},
      {"-32769", 0},
      {"yes", 0},
      {"1.5", 0},
      {"12abc", 0},
      {"--1", 0},
      {"+-1", 0},
      {"0x10", 0},
      {"1 2", 0},
      {" ", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OptionToInt16(row.text), row.value) << "text \"" << row.text << '"';
  }
}

struct ListCase {
  const char* value;
  std::vector<std::string> entries;
};

TEST(ParseExtensionListTest, CutsAtEveryComma) {
  const ListCase cases[] = {
      // Entries are lower-cased and otherwise unchanged.
      {"HTM,Html,txt", {"htm", "html", "txt"}},
      {"htm, txt", {"htm", " txt"}},
      // A comma at the very end adds nothing; elsewhere an empty piece is an entry.
      {"htm,txt,", {"htm", "txt"}},
      {",htm", {"", "htm"}},
      {"htm,,txt", {"htm", "", "txt"}},
      {",", {""}},
      {"htm,,", {"htm", ""}},
      {"", {}},
  };
  for (const ListCase& c : cases) {
    modQuorvel settings;
    settings.ExtensionList = {"stale"};
    settings.ExtensionCount = 1;
    settings.goahead = c.value;
    settings.ParseExtensionList();
    EXPECT_EQ(settings.ExtensionList, c.entries) << "goahead \"" << c.value << '"';
    EXPECT_EQ(settings.ExtensionCount, static_cast<int>(c.entries.size()))
        << "goahead \"" << c.value << '"';
  }
}

TEST(ParseIgnoredFileListTest, CutsAtEveryCommaLikeTheExtensions) {
  modQuorvel settings;
  settings.nofiles = "Index.HTM,result.htm,";
  settings.ParseIgnoredFileList();
  EXPECT_THAT(settings.IgnoredFileList, ElementsAre("index.htm", "result.htm"));
  EXPECT_EQ(settings.IgnoredFileCount, 2);
  settings.nofiles = "";
  settings.ParseIgnoredFileList();
  EXPECT_TRUE(settings.IgnoredFileList.empty());
  EXPECT_EQ(settings.IgnoredFileCount, 0);
}

struct PathCase {
  const char* list;
  const char* path;
  bool listed;
};

TEST(HasListedExtensionTest, FollowsThePathTable) {
  const PathCase cases[] = {
      // An entry matches an extension as a prefix, without regard to case.
      {"htm", "/docs/index.htm", true},
      {"htm", "/docs/page.HTML", true},
      {"htm", "/docs/notes.txt", false},
      {"html", "/docs/index.htm", false},
      // No dot, no match.
      {"htm", "/docs/README", false},
      // Every dot counts, the one in a folder name too.
      {"txt", "/docs/report.txt.bak", true},
      {"d", "/docs/site.d/readme", true},
      {"d/r", "/docs/site.d/readme", true},
      // An empty entry accepts any path with a dot.
      {",htm", "/docs/a.zip", true},
      {",htm", "/docs/zip", false},
      // Any entry of the list may match.
      {"htm,txt", "/docs/notes.TXT", true},
      {"htm, txt", "/docs/notes.txt", false},
      // An empty list accepts nothing.
      {"", "/docs/index.htm", false},
  };
  for (const PathCase& c : cases) {
    modQuorvel settings;
    settings.goahead = c.list;
    settings.ParseExtensionList();
    EXPECT_EQ(settings.HasListedExtension(c.path), c.listed)
        << "list \"" << c.list << "\", path \"" << c.path << '"';
  }
}

TEST(IsIgnoredFileTest, FollowsThePathTable) {
  const PathCase cases[] = {
      // The file name must equal an entry; entries are lower-case, names are not lowered.
      {"index.htm", "/docs/index.htm", true},
      {"index.htm", "/docs/Index.htm", false},
      {"INDEX.HTM", "/docs/index.htm", true},
      {"index.htm", "index.htm", true},
      {"index.htm", "/docs/index.htm.bak", false},
      // Only the part after the last "/" is the name.
      {"docs", "/docs/index.htm", false},
      {"a.htm,b.htm", "/x/y/b.htm", true},
      // An empty entry matches a path ending in "/"; an empty list nothing.
      {",a.htm", "/docs/", true},
      {"", "/docs/index.htm", false},
  };
  for (const PathCase& c : cases) {
    modQuorvel settings;
    settings.nofiles = c.list;
    settings.ParseIgnoredFileList();
    EXPECT_EQ(settings.IsIgnoredFile(c.path), c.listed)
        << "list \"" << c.list << "\", path \"" << c.path << '"';
  }
}

TEST(ProgramFolderTest, IsTheFolderOfTheRunningProgram) {
  const std::string folder = modQuorvel::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.front(), '/');
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_TRUE(std::filesystem::exists(folder + exe.filename().string()));
}

}  // namespace
}  // namespace quorvel

// The titles a run keeps for the web search's result pages: only while the
// `pagesize` option is on, and then also for documents it does not read again.
#include "indexer/mdiMain.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/document_titles.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "platform/database.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Drives the real main window over a two-document site in a temporary folder and then looks in the
// database it leaves behind. Options go into a registry under that same folder, so they must be
// set before a run starts. The database is opened only once the window has hidden itself, and it
// stays in place from one run to the next within a test.
class MainWindowTitlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("site/index.htm", "<title>Garden &amp; home</title>\n<p>Welcome gardeners</p>\n");
    // No markup and a blank first line: the title expected later, "Compost and mulch", is the
    // first line that has text.
    folder_.Write("site/notes.txt", "\r\nCompost and mulch\r\n");
    std::filesystem::create_directories(folder_.File("db"));
    Set("database", folder_.File("db") + "/");
    Set("text", folder_.File("site") + "/");
    Set("goahead", "htm,txt");
    Set("subdir", "-1");
  }

  void Set(const char* name, const std::string& value) {
    // The key holds the running executable's own name without its extension, read from
    // /proc/self/exe, which ties the test to Linux.
    const std::string key =
        "Software\\TORVAK\\" +
        std::filesystem::read_symlink("/proc/self/exe").stem().string() + "\\options";
    ASSERT_TRUE(platform::RegistryStore(folder_.File("registry"))
                    .Write(platform::RootKey::kCurrentUser, key, name,
                           platform::RegistryValue::String(value))
                    .ok());
  }

  void Run() {
    dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
    mdiMain window(dialogs_, RunPauses{0.2, 0.05, 0.2}, folder_.File("run.LOG"));
    ASSERT_TRUE(window.StartedUp());
    window.show();
    window.activateWindow();
    // The wait keeps processing events, so the run can go on; it ends when the window hides
    // itself, or fails after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 30000));
  }

  bool HasTitlesTable() {
    std::unique_ptr<platform::Database> db;
    EXPECT_TRUE(platform::Database::Open(folder_.File("db/Quorvel.mdb"), &db).ok());
    std::unique_ptr<platform::Recordset> table;
    // Any failure to open the table counts as "no table".
    return db->OpenTable(kTitlesTable, &table).ok();
  }

  std::map<std::string, std::string> Titles() {
    std::unique_ptr<platform::Database> db;
    EXPECT_TRUE(platform::Database::Open(folder_.File("db/Quorvel.mdb"), &db).ok());
    std::map<std::string, std::string> titles;
    StoredDocuments stored(*db);
    for (const char* name : {"index.htm", "notes.txt"}) {
      StoredDocument facts;
      EXPECT_TRUE(stored.Read(folder_.File("site/") + name, &facts).ok());
      titles[name] = facts.title;
    }
    return titles;
  }

  quorvel::testing::TempFolder folder_;
  // Declared after folder_ because its initializer uses it; members are built in this order and
  // destroyed in reverse.
  quorvel::testing::ScopedEnv registry_{"QUORVEL_REGISTRY", folder_.File("registry")};
  quorvel::testing::ScriptedDialogs dialogs_;
};

TEST_F(MainWindowTitlesTest, TitlesAreKeptOnlyWithTheOptionOnAlsoForUnchangedDocuments) {
  // An empty value and "0" must both count as off. These two runs also store the documents that
  // the last run finds unchanged.
  for (const char* off : {"", "0"}) {
    Set("pagesize", off);
    Run();
    EXPECT_FALSE(HasTitlesTable()) << "pagesize \"" << off << "\"";
  }
  // Nothing changed since: the run reads no document, yet keeps every title.
  Set("pagesize", "10");
  Run();
  EXPECT_THAT(Titles(), UnorderedElementsAre(Pair("index.htm", "Garden & home"),
                                             Pair("notes.txt", "Compost and mulch")));
}

}  // namespace
}  // namespace quorvel

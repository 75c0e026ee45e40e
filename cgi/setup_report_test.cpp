#include "cgi/setup_report.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/testing/index_fixture.h"
#include "platform/failure_numbers.h"
#include "platform/registry_store.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::RegistryStore;
using platform::Status;

// Faults a test can make as any account. Those of permissions are met by
// the program under the web server's own account (WebSearchSetupFaults).
class SetupReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.path() / "db");
    ASSERT_TRUE(testing::CreateIndexDatabase(database_ + "Quorvel.mdb", {}).ok());
  }

  std::string StoreFile() const { return registry_.string() + "/HKEY_CURRENT_USER.reg"; }

  testing::TempFolder folder_{"setup-report"};
  std::string database_ = folder_.File("db/");
  std::filesystem::path registry_ = folder_.path() / "registry";
  RegistryStore store_{registry_};
};

TEST_F(SetupReportTest, MissingStoreSaysWhereItLookedAndWhatToSet) {
  const std::vector<std::string> named = SetupReport(store_, true, {});
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0], "options store " + StoreFile() +
                          " is missing, so every option is empty: QUORVEL_REGISTRY names " +
                          registry_.string() +
                          "; point it at the folder of the registry store that Quorvel writes");
  EXPECT_THAT(named[1], StartsWith("the option database is empty, so the web search looked "
                                   "for Quorvel.mdb in its current folder /"));

  // Without QUORVEL_REGISTRY the web server's snippet is not in force.
  EXPECT_THAT(SetupReport(store_, false, {})[0],
              HasSubstr("QUORVEL_REGISTRY is not set, so the web search looked below the home "
                        "folder of its account; enable the web server's snippet that sets it "
                        "(lighty-enable-mod quorvel, or a2enconf quorvel)"));
}

TEST_F(SetupReportTest, StoreReadShowsTheOptionsItFound) {
  ASSERT_TRUE(testing::WriteSearchOptions(registry_, {{"database", database_},
                                                      {"text", "/srv/site/"},
                                                      {"http", "http://example.org/"}})
                  .ok());
  WebSearchOptions options{database_, "http://example.org/", "", "/srv/site/", false, ""};
  EXPECT_THAT(SetupReport(store_, true, options),
              ElementsAre("options store " + StoreFile() + " read: database=\"" + database_ +
                          "\", text=\"/srv/site/\", http=\"http://example.org/\", "
                          "background=\"\""));
}

TEST_F(SetupReportTest, StoreWithoutTheOptionsKeyIsNamed) {
  ASSERT_TRUE(store_.CreateKey(platform::RootKey::kCurrentUser, "Software\\Other").ok());
  EXPECT_THAT(SetupReport(store_, true, {})[0],
              HasSubstr(" holds no key HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options, "
                        "so every option is empty"));
}

TEST_F(SetupReportTest, StoreThatCannotBeReadSaysWhy) {
  // A folder where the file should be fails every read, also for root.
  std::filesystem::create_directories(StoreFile());
  EXPECT_THAT(SetupReport(store_, true, {})[0],
              StartsWith("options store " + StoreFile() +
                         " cannot be read, so every option is empty: "));
}

TEST_F(SetupReportTest, StoreThatCannotBeMeasuredSaysWhyOrThatItIsMissing) {
  ASSERT_TRUE(testing::WriteSearchOptions(registry_, {{"database", database_}}).ok());
  testing::FaultyFileSystem faulty;
  faulty.FailMeasuresFrom(1, EIO);
  EXPECT_EQ(SetupReport(store_, true, {}, faulty)[0],
            "options store " + StoreFile() +
                " cannot be read, so every option is empty: stat: Input/output error");
  // A store that vanished between the search and the report is missing.
  faulty.FailMeasuresFrom(1, ENOENT);
  EXPECT_THAT(SetupReport(store_, true, {}, faulty)[0],
              StartsWith("options store " + StoreFile() + " is missing, so every option is empty"));
  faulty.FailMeasuresFrom(0);
  EXPECT_THAT(SetupReport(store_, true, {}, faulty)[0], HasSubstr(" read: database="));
}

TEST_F(SetupReportTest, DatabaseFolderWithoutItsClosingSlashGetsTheFix) {
  ASSERT_TRUE(testing::WriteSearchOptions(registry_, {{"database", "x"}}).ok());
  std::string folder = database_;
  folder.pop_back();
  WebSearchOptions options;
  options.database = folder;
  const std::vector<std::string> lines = SetupReport(store_, true, options);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "the option database \"" + folder + "\" lacks its closing /: the web "
                      "search opened " + folder + "Quorvel.mdb; set it to \"" + database_ + "\"");

  // A prefix of file names that is not a folder is what the option allows.
  options.database = database_ + "site-";
  EXPECT_EQ(SetupReport(store_, true, options).size(), 1u);
}

struct ServerReportCase {
  long number;
  const char* fault;  // the start of the line after the store's
};

TEST_F(SetupReportTest, AServerStoreIsReportedByWhatFailedWithoutFileAdvice) {
  // A folder of that name, and a current folder, that the web search would
  // otherwise have looked into.
  const std::string address = "host=" + folder_.File("db") + " dbname=quorvel user=quorvel_web";
  ASSERT_TRUE(testing::WriteSearchOptions(registry_, {{"database", address}}).ok());
  WebSearchOptions options;
  options.database = address;
  const ServerReportCase cases[] = {
      {platform::kServerUnreachable, "no database server answers"},
      {platform::kServerDatabaseNotFound, "the server has no database of the name"},
      {platform::kServerAccessDenied, "the role of the option database may not log in or may "
                                      "not read the index: as the owner of the index tables, "
                                      "GRANT SELECT"},
      {platform::kServerConnectionLost, "the connection to the database server broke off"},
      {platform::kServerAddressInvalid, "the option database is no connection address"},
      {platform::kCouldNotFindFile, "the database of the option database holds no index"},
      {platform::kNotAnIndexDatabase, "the database of the option database holds tables"},
  };
  for (const ServerReportCase& c : cases) {
    const std::vector<std::string> lines =
        SetupReport(store_, true, options, platform::FileSystem::Default(),
                    Status::Failure(c.number, "open " + address + ": what the server said"));
    ASSERT_EQ(lines.size(), 2u) << c.number;
    EXPECT_THAT(lines[0], HasSubstr(" read: database=\"" + address + "\""));
    EXPECT_THAT(lines[1], StartsWith(c.fault)) << c.number;
    for (const char* file_advice : {"chmod", "Quorvel.mdb", "closing /", "folder"}) {
      EXPECT_THAT(lines[1], ::testing::Not(HasSubstr(file_advice))) << c.number;
    }
  }
  // A failure that says nothing of the set-up adds nothing.
  EXPECT_EQ(SetupReport(store_, true, options, platform::FileSystem::Default(),
                        Status::Failure(platform::kServerError, "x"))
                .size(),
            1u);
}

TEST_F(SetupReportTest, AnAddressHoldingAPasswordIsNeverRepeated) {
  for (const std::string address :
       {"postgresql://quorvel_web:s3cret@db.example/quorvel", "host=db password=s3cret"}) {
    ASSERT_TRUE(testing::WriteSearchOptions(registry_, {{"database", address}}).ok());
    WebSearchOptions options;
    options.database = address;
    const std::vector<std::string> lines =
        SetupReport(store_, true, options, platform::FileSystem::Default(),
                    Status::Failure(platform::kPasswordInAddress, "open index store: a password"));
    ASSERT_EQ(lines.size(), 2u) << address;
    EXPECT_THAT(lines[0], HasSubstr("database=(an address that holds a password, not shown)"));
    EXPECT_THAT(lines[1], HasSubstr("password file"));
    for (const std::string& line : lines) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr("s3cret"))) << address;
    }
  }
}

TEST(MaySetupFaultTest, FileAndDatabaseFailuresOnlyNotTheVisitorsOwn) {
  EXPECT_TRUE(MaySetupFault(Status::Failure(platform::kCouldNotFindFile, "open")));
  EXPECT_TRUE(MaySetupFault(Status::Failure(platform::kPermissionDenied, "open")));
  EXPECT_TRUE(MaySetupFault(Status::Failure(platform::kEngineErrorBase + 14, "open")));
  EXPECT_FALSE(MaySetupFault(Status::Failure(platform::kInvalidProcedureCall, "empty word")));
  EXPECT_FALSE(MaySetupFault(Status::Failure(platform::kExpressionTooComplex, "words")));
}

}  // namespace
}  // namespace quorvel

/*
 * Runs the title pass against a real index database and a temporary site folder, then reads the
 * titles back through StoredDocuments. The fixture records five site documents and one web address
 * in `inhoud`, covering an HTML title, a plain text title, no title, a link leading outside and a
 * missing file. The tests change files and records between passes and check both the report's
 * counts and the stored titles.
 */
#include "common/document_titles.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "platform/database.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// An index whose `inhoud` records documents of a site, as earlier runs
// left it, without titles.
class DocumentTitlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateIndexDatabase(file_).ok());
    ASSERT_TRUE(platform::Database::Open(file_, &db_).ok());
    folder_.Write("site/a.htm", "<html><head><title>Page A</title></head><body>x</body>");
    folder_.Write("site/b.txt", "\n Notes of B \nmore\n");
    folder_.Write("site/untitled.htm", "<p>no title</p>");
    folder_.Write("outside.htm", "<title>Outside</title>");
    std::filesystem::create_symlink(folder_.File("outside.htm"), folder_.File("site/leak.htm"));
    // The recorded "10" is not the real length of these files. The pass only compares it with the
    // size in the title row, so any text serves as long as a change alters it.
    for (const char* name : {"a.htm", "b.txt", "untitled.htm", "leak.htm", "gone.htm"})
      Record(site_ + name, "10");
    Record("http://example.org/page.htm", "5");
  }

  // Deleting first lets the same call add a document or change its size without leaving two rows.
  void Record(const std::string& bestand, const std::string& size) {
    ASSERT_TRUE(db_->Execute("DELETE FROM inhoud WHERE bestand = ?", {bestand}).ok());
    ASSERT_TRUE(db_->Execute("INSERT INTO inhoud (bestand, grootte) VALUES (?, ?)", {bestand, size}).ok());
  }

  std::map<std::string, std::string> Titles() {
    std::map<std::string, std::string> titles;
    // Built anew on each call, because the object looks for the `titles` table only in its
    // constructor and would miss one created by a pass in between.
    StoredDocuments stored(*db_);
    for (const char* name : {"a.htm", "b.txt", "untitled.htm", "leak.htm", "gone.htm"}) {
      StoredDocument facts;
      EXPECT_TRUE(stored.Read(site_ + name, &facts).ok());
      titles[name] = facts.title;
    }
    return titles;
  }

  TitlesReport Store() {
    TitlesReport report;
    EXPECT_TRUE(StoreDocumentTitles(*db_, site_, platform::FileSystem::Default(), &report).ok());
    return report;
  }

  // The order of these members matters: file_ and site_ take their paths from folder_, and db_,
  // declared last, is destroyed before the folder.
  testing::TempFolder folder_{"document-titles"};
  std::string file_ = folder_.File("Quorvel.mdb");
  std::string site_ = folder_.File("site/");
  std::unique_ptr<platform::Database> db_;
};

TEST_F(DocumentTitlesTest, FirstPassFillsTheTitlesOfDocumentsTheRunDidNotRead) {
  // Before any pass there is no table: every title is empty.
  std::unique_ptr<platform::Recordset> probe;
  EXPECT_FALSE(db_->OpenTable(kTitlesTable, &probe).ok());
  EXPECT_THAT(Titles(), UnorderedElementsAre(Pair("a.htm", ""), Pair("b.txt", ""),
                                             Pair("untitled.htm", ""), Pair("leak.htm", ""),
                                             Pair("gone.htm", "")));
  const TitlesReport report = Store();
  // A link out of the site and a gone file are left for a later run; the
  // link check's page has no file.
  EXPECT_EQ(report.read, 3u);
  // The three read are a.htm, b.txt and untitled.htm; the two skipped are leak.htm and gone.htm.
  // The web address is counted in neither.
  EXPECT_EQ(report.skipped, 2u);
  EXPECT_THAT(Titles(), UnorderedElementsAre(Pair("a.htm", "Page A"), Pair("b.txt", "Notes of B"),
                                             Pair("untitled.htm", ""), Pair("leak.htm", ""),
                                             Pair("gone.htm", "")));
  StoredDocument facts;
  ASSERT_TRUE(StoredDocuments(*db_).Read(site_ + "a.htm", &facts).ok());
  EXPECT_EQ(facts.size, 10);
}

TEST_F(DocumentTitlesTest, LaterPassesReadOnlyWhatChangedOrCameBack) {
  (void)Store();
  // This also covers untitled.htm: its empty title was stored in a row with its size, so it counts
  // as done, unlike a document with no row.
  EXPECT_EQ(Store().read, 0u);  // nothing changed: nothing read
  folder_.Write("site/a.htm", "<title>Page A, new</title>");
  // The new size, 26 against the stored 10, is what makes the pass read the file again; rewriting
  // the file alone would not.
  Record(site_ + "a.htm", "26");
  folder_.Write("site/gone.htm", "<title>Back</title>");
  const TitlesReport report = Store();
  // One is a.htm with its changed size, the other gone.htm, which had no title row and now has a
  // file. The link is skipped again.
  EXPECT_EQ(report.read, 2u);
  EXPECT_EQ(Titles()["a.htm"], "Page A, new");
  EXPECT_EQ(Titles()["gone.htm"], "Back");
  // A document the index drops loses its title with the next pass.
  ASSERT_TRUE(db_->Execute("DELETE FROM inhoud WHERE bestand = ?", {site_ + "a.htm"}).ok());
  (void)Store();
  // The file itself is still in the folder; the title goes because `inhoud` no longer names the
  // document.
  EXPECT_EQ(Titles()["a.htm"], "");
  EXPECT_EQ(Titles()["b.txt"], "Notes of B");
}

}  // namespace
}  // namespace quorvel

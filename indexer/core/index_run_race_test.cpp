// Runs over a site whose author swaps its entries while the run walks and
// reads it: a document swapped for a link to a file outside the site that
// only the indexer's account may read, and a subfolder swapped for a link to
// a folder outside. Whatever the timing, no word from outside may reach the
// index; the site's own words still do.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/core/document_collection.h"
#include "indexer/core/index_database.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_writer.h"
#include "indexer/core/modQuorvel.h"
#include "platform/database.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr int kTrials = 300;

void WriteFile(const fs::path& file, const std::string& text, fs::perms mode) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

// Swaps one entry of the site back and forth until stopped, as fast as it
// can: `swap` makes the other state and renames it into place.
class Swapper final {
 public:
  explicit Swapper(std::function<void(bool to_link)> swap)
      : thread_([this, swap = std::move(swap)] {
          for (bool to_link = true; !stop_.load(); to_link = !to_link) {
            swap(to_link);
            swaps_.fetch_add(1);
          }
        }) {}
  ~Swapper() {
    stop_.store(true);
    thread_.join();
  }
  long swaps() const { return swaps_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

class IndexRunRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_file_ = folder_.File("Quorvel.mdb");
    ASSERT_TRUE(CreateIndexDatabase(database_file_).ok());
    ASSERT_TRUE(platform::Database::Open(database_file_, &db_).ok());
    writer_ = std::make_unique<IndexWriter>(db_.get());
    settings_.goahead = "htm";
    settings_.ParseExtensionList();
    settings_.http = "http://own.example/";
    WriteFile(site_ / "plain.htm", "Plainword\n", kOwnerOnly);
    // Only the account that runs the indexer may read these.
    WriteFile(outside_ / "secret.htm", "Secretword\n", kOwnerOnly);
    WriteFile(outside_ / "folder/page.htm", "Secretfolderword\n", kOwnerOnly);
  }

  // The words of one run from an empty index: the walk, then the reading.
  std::set<std::string> RunOnce() {
    EXPECT_TRUE(EmptyIndexTables(*db_, -1).ok());
    const std::string root = site_.string();
    const CollectedDocuments found = CollectDocuments(root, -1);
    std::vector<LinkRecord> links;
    ReadingOptions rebuild;
    rebuild.end_replacement = true;
    ReadDocuments(root, found.files, settings_, *writer_, {}, &links, rebuild);
    std::set<std::string> words;
    std::unique_ptr<platform::Recordset> rows;
    EXPECT_TRUE(db_->OpenRecordset("SELECT woord FROM index_rows",
                                   platform::RecordsetType::kSnapshot, {}, &rows)
                    .ok());
    while (rows && !rows->AtEnd()) {
      words.insert(platform::ValueText(rows->Field(0)));
      if (!rows->MoveNext().ok()) break;
    }
    return words;
  }

  // Runs kTrials times while `swapper` swaps; counts the runs that stored
  // `outside_word` and those that stored `inside_word` (the swapped entry
  // read in its state inside the site).
  void RunTrials(const Swapper& swapper, const std::string& outside_word,
                 const std::string& inside_word) {
    int outside = 0, inside = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      const std::set<std::string> words = RunOnce();
      EXPECT_EQ(words.count("Plainword"), 1u) << "trial " << trial;
      outside += static_cast<int>(words.count(outside_word));
      inside += static_cast<int>(words.count(inside_word));
    }
    EXPECT_EQ(outside, 0) << outside_word << " reached the index in " << outside << " of "
                          << kTrials << " runs";
    EXPECT_GT(swapper.swaps(), kTrials);
    std::printf("%d runs, %ld swaps: %s in %d runs, %s in %d\n", kTrials, swapper.swaps(),
                outside_word.c_str(), outside, inside_word.c_str(), inside);
  }

  static constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

  testing::TempFolder folder_{"race"};
  const fs::path site_ = folder_.path() / "site";
  const fs::path outside_ = folder_.path() / "outside";
  std::string database_file_;
  std::unique_ptr<platform::Database> db_;
  std::unique_ptr<IndexWriter> writer_;
  modQuorvel settings_;
};

TEST_F(IndexRunRaceTest, DocumentSwappedForALinkOutOfTheSiteNeverReachesTheIndex) {
  const fs::path swapped = site_ / "swap.htm";
  const fs::path next = site_ / ".swap-next";  // hidden: never listed itself
  WriteFile(swapped, "Insideword\n", kOwnerOnly);
  const std::string secret = (outside_ / "secret.htm").string();
  const Swapper swapper([&](bool to_link) {
    if (to_link) {
      ASSERT_EQ(::symlink(secret.c_str(), next.c_str()), 0);
    } else {
      WriteFile(next, "Insideword\n", kOwnerOnly);
    }
    ASSERT_EQ(::rename(next.c_str(), swapped.c_str()), 0);
  });
  RunTrials(swapper, "Secretword", "Insideword");
}

TEST_F(IndexRunRaceTest, FolderSwappedForALinkOutOfTheSiteIsNeverWalkedNorRead) {
  const fs::path folder = site_ / "sub";
  const fs::path real = site_ / ".sub-real";
  const fs::path link = site_ / ".sub-link";
  WriteFile(folder / "page.htm", "Subword\n", kOwnerOnly);
  ASSERT_EQ(::symlink((outside_ / "folder").c_str(), link.c_str()), 0);
  // The folder goes aside and the link takes its name, and back.
  const Swapper swapper([&](bool to_link) {
    const fs::path& aside = to_link ? real : link;
    const fs::path& in = to_link ? link : real;
    ASSERT_EQ(::rename(folder.c_str(), aside.c_str()), 0);
    ASSERT_EQ(::rename(in.c_str(), folder.c_str()), 0);
  });
  RunTrials(swapper, "Secretfolderword", "Subword");
}

}  // namespace
}  // namespace quorvel

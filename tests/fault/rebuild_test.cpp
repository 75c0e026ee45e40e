// A rebuild (option table -1) run by the real program on a site of
// thousands of documents while visitors search through the built web
// search: until the rebuild commits, every search must list what the whole
// previous index lists; after it, what the whole new one lists. Never an
// empty or partial list.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/testing/cgi_run.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"
#include "tests/fault/search_pages.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// The word every document of the site holds.
constexpr char kCommonWord[] = "everywhereword";

void Append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

std::vector<fs::path> Documents(const fs::path& site) {
  std::vector<fs::path> documents;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    if (entry.is_regular_file() && entry.path().extension() != ".css") {
      documents.push_back(entry.path());
    }
  }
  std::sort(documents.begin(), documents.end());
  return documents;
}

struct SearchDuring {
  std::set<std::string> listed;
  bool rebuilding = false;  // the rebuild was at work before and after the search
};

TEST(RebuildFaultTest, SearchesDuringARebuildListTheWholeOldIndexUntilTheWholeNewOne) {
  TempFolder root("rebuild");
  const fs::path site = root.path() / "site";
  GenerateSite(site, 41, 3000, 12);
  for (const fs::path& document : Documents(site)) Append(document, std::string("\n") + kCommonWord + "\n");

  RunFolder folder(root.path() / "run");
  folder.WriteOptions(site);
  std::string log;
  ASSERT_TRUE(RunToTheEnd(folder, "first", &log)) << log;
  const std::set<std::string> before = Listed(WebSearch(folder, kCommonWord, false).lines);
  ASSERT_GT(before.size(), 2500u);

  // The site changes: a tenth of its pages go, another tenth change (half
  // of them keeping their size), and new pages come.
  const std::vector<fs::path> documents = Documents(site);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (i % 10 == 0) {
      fs::remove(documents[i]);
    } else if (i % 10 == 5) {
      std::string text = FileText(documents[i]);
      std::replace(text.begin(), text.end(), 'a', i % 20 == 5 ? 'u' : 'a');  // not in kCommonWord
      std::ofstream(documents[i], std::ios::binary | std::ios::trunc)
          << text << (i % 20 == 5 ? "" : "grown\n");
    }
  }
  for (int i = 0; i < 300; ++i) {
    std::ofstream(site / ("new" + std::to_string(i) + ".htm"), std::ios::binary)
        << "a new page\n" << kCommonWord << "\n";
  }

  folder.WriteOptions(site, {{"table", "-1"}});
  const std::string lock_file = folder.DatabaseFile() + "-bulk";
  QuorvelProcess process;
  std::string error;
  ASSERT_TRUE(process.Start(folder, folder.root() / "rebuild.log", &error)) << error;
  std::vector<SearchDuring> searches;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!process.HasExited(&status) && std::chrono::steady_clock::now() < deadline) {
    const bool at_work = fs::exists(lock_file);
    const CgiRun run = WebSearch(folder, kCommonWord, false);
    ASSERT_EQ(run.exit_code, 0) << run.error;
    searches.push_back({Listed(run.lines), at_work && fs::exists(lock_file)});
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << FileText(folder.root() / "rebuild.log");
  const std::set<std::string> after = Listed(WebSearch(folder, kCommonWord, false).lines);
  EXPECT_EQ(after.size(), Documents(site).size());

  std::set<std::string> both;
  std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                        std::inserter(both, both.begin()));
  std::size_t rebuilding = 0, fewest = before.size();
  for (const SearchDuring& search : searches) {
    rebuilding += search.rebuilding;
    fewest = std::min(fewest, search.listed.size());
    EXPECT_GE(search.listed.size(), both.size());
    EXPECT_TRUE(search.listed == before || search.listed == after)
        << search.listed.size() << " documents listed, " << before.size() << " before, "
        << after.size() << " after";
  }
  std::printf("rebuild: %zu documents before, %zu after, %zu in both; %zu searches, %zu during "
              "the rebuild's reading; the fewest listed: %zu\n",
              before.size(), after.size(), both.size(), searches.size(), rebuilding, fewest);
  RecordProperty("fewest_listed", std::to_string(fewest));
  EXPECT_GE(rebuilding, 3u) << "no search met the rebuild at work: make the site larger";
}

}  // namespace
}  // namespace quorvel::testing

// The floor benchmark (bench/cut_floor) counts the pairs a run must store
// by the run's own rules; here the real Quorvel program indexes a site and
// the floor reads the same site, and both must name the same pairs.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/ascii_text.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

using Pairs = std::set<std::pair<std::string, std::string>>;  // (document, word folded)

// Runs cut_floor, beside this binary, with the options of RunFolder; its
// pairs come back through --pairs.
bool FloorPairs(const fs::path& site, const fs::path& pairs_file, Pairs* pairs,
                std::string* summary) {
  const fs::path floor = fs::read_symlink("/proc/self/exe").parent_path() / "cut_floor";
  const std::string command = "'" + floor.string() + "' --ext htm,html,txt --http http://own.example/" +
                              " --pairs '" + pairs_file.string() + "' '" + site.string() + "'";
  std::FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return false;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) *summary += buffer;
  if (::pclose(out) != 0) return false;
  std::ifstream in(pairs_file);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    pairs->emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  return true;
}

TEST(FloorAgreementTest, TheFloorNamesThePairsARunStores) {
  TempFolder root("floor-agreement");
  RunFolder folder(root.path());
  GenerateSite(folder.site(), 21, 12, 30);
  // Runs of letters longer than the index stores, beside words it does.
  std::ofstream(folder.site() / "long.txt")
      << std::string(300, 'x') << " garden\n"
      << std::string(255, 'y') << " table\r\n"
      << std::string(256, 'Z') << "\n";

  QuorvelProcess process;
  std::string error;
  ASSERT_TRUE(process.Start(folder, root.path() / "run.log", &error)) << error;
  int status = 0;
  ASSERT_TRUE(process.WaitForExit(240, &status)) << "the run did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;

  IndexContent content;
  ASSERT_TRUE(ReadIndexContent(folder.DatabaseFile(), &content).ok());
  Pairs stored;
  for (const auto& [bestand, woord] : content.pairs) stored.emplace(bestand, platform::FoldCase(woord));
  EXPECT_EQ(stored.size(), content.pair_rows) << "a pair stored twice";

  Pairs floor;
  std::string summary;
  ASSERT_TRUE(FloorPairs(folder.site(), root.path() / "pairs.tsv", &floor, &summary)) << summary;
  EXPECT_NE(summary.find("pairs=" + std::to_string(content.pair_rows) + " "), std::string::npos)
      << summary;
  EXPECT_EQ(floor, stored);

  const std::string long_file = (folder.site() / "long.txt").string();
  EXPECT_TRUE(stored.count({long_file, "garden"}));
  EXPECT_TRUE(stored.count({long_file, std::string(255, 'y')}));
  EXPECT_FALSE(stored.count({long_file, std::string(300, 'x')}));
  EXPECT_FALSE(stored.count({long_file, std::string(256, 'z')}));
}

}  // namespace
}  // namespace quorvel::testing

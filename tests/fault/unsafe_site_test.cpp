// Unattended runs of the real program over a site that holds what a
// careless or hostile author can put there: file links out of the site, a
// document of one giant word, and links to pages on the machine itself.
// Nothing from outside the site, no giant word and no internal page may
// reach the index; the ordinary words around them must.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"
#include "indexer/testing/loopback_server.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// The words stored for `bestand`.
std::set<std::string> WordsOf(const IndexContent& content, const std::string& bestand) {
  std::set<std::string> words;
  for (const auto& [document, woord] : content.pairs) {
    if (document == bestand) words.insert(woord);
  }
  return words;
}

bool RunToTheEnd(const RunFolder& folder, std::string* log) {
  QuorvelProcess process;
  std::string error;
  if (!process.Start(folder, folder.root() / "run.log", &error)) {
    *log = error;
    return false;
  }
  int status = 0;
  const bool ended = process.WaitForExit(120, &status);
  *log = FileText(folder.root() / "run.log");
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(UnsafeSiteTest, RunsKeepOutsideFilesGiantWordsAndInternalPagesOutOfTheIndex) {
  TempFolder top("unsafe-site");
  const std::string giant(schema::kMaxWordLength + 1, 'G');
  const std::string huge(3 << 20, 'w');  // one word of megabytes
  LoopbackServer server(Reply::Pieces({"fallback"}));
  server.Route("admin/", Reply::Chopped("Internal admin page " + huge + " tail", 1000,
                                        std::chrono::milliseconds(0)));
  const std::string internal = "http://" + server.HostPort() + "/admin/";

  struct RunCase {
    const char* privatelinks;  // "" leaves the option unset
    bool internal_fetched;
  };
  for (const RunCase& run : {RunCase{"", false}, RunCase{"-1", true}}) {
    const fs::path root = top.path() / (std::string("run") + run.privatelinks);
    RunFolder folder(root);
    const fs::path site = folder.site();
    const auto write = [](const fs::path& file, const std::string& text) {
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << text;
    };
    write(root / "outside/secret.txt", "Rootpassword shadowline\n");
    write(root / "outside/folder/page.htm", "Folderword\n");
    write(site / "plain.htm", "Ordinary words here\n");
    write(site / "sub/real.htm", "Linkedinside words\n");
    write(site / "giant.txt", "left " + giant + " right\nnext " + huge + " line\n");
    write(site / "links.htm", "Page with a link\n<a href=\"" + internal + "\">\n");
    ASSERT_EQ(::symlink((root / "outside/secret.txt").c_str(), (site / "passwd.txt").c_str()), 0);
    ASSERT_EQ(::symlink("sub/real.htm", (site / "inside.htm").c_str()), 0);
    ASSERT_EQ(::symlink("../outside/folder", (site / "linkedfolder").c_str()), 0);
    std::vector<std::pair<std::string, std::string>> extra = {{"html", "-1"}};
    if (*run.privatelinks != '\0') extra.push_back({"privatelinks", run.privatelinks});
    folder.WriteOptions(site, extra);

    std::string log;
    ASSERT_TRUE(RunToTheEnd(folder, &log)) << log;
    IndexContent content;
    ASSERT_TRUE(ReadIndexContent(folder.DatabaseFile(), &content).ok());

    struct Expectation {
      std::string bestand;
      std::set<std::string> words;
    };
    const std::vector<Expectation> kExpected = {
        {(site / "plain.htm").string(), {"Ordinary", "words", "here"}},
        // A file link inside the site is read; one out of it is not, nor is
        // a linked folder walked.
        {(site / "inside.htm").string(), {"Linkedinside", "words"}},
        {(site / "passwd.txt").string(), {}},
        {(site / "linkedfolder/page.htm").string(), {}},
        // The giant runs are left out; the words around them are stored.
        {(site / "giant.txt").string(), {"left", "right", "next", "line"}},
        {(site / "links.htm").string(), {"Page", "with", "link"}},
        {internal, run.internal_fetched ? std::set<std::string>{"Internal", "admin", "page", "tail"}
                                        : std::set<std::string>{}},
    };
    for (const Expectation& e : kExpected) {
      EXPECT_EQ(WordsOf(content, e.bestand), e.words) << e.bestand << " privatelinks "
                                                      << run.privatelinks;
    }
    for (const auto& [bestand, woord] : content.pairs) {
      EXPECT_LE(woord.size(), schema::kMaxWordLength) << bestand;
      EXPECT_NE(woord, "Rootpassword") << bestand;
    }
    EXPECT_EQ(content.sizes.count((site / "passwd.txt").string()), 0u);
  }
  EXPECT_EQ(server.Requests().size(), 1u);  // only the run that allowed it
}

}  // namespace
}  // namespace quorvel::testing

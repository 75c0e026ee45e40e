#include "indexer/core/document_collection.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ListNameLessTest, OrdersWithoutRegardToCase) {
  std::vector<std::string> names{"b.htm", "A.htm", "a.htm", "C", "_x", "10", "2", "a"};
  std::sort(names.begin(), names.end(), ListNameLess);
  // Folded: "10" "2" "_x" "a" "a.htm"/"A.htm" (bytes decide: "A" < "a") "b.htm" "c".
  EXPECT_THAT(names, ElementsAre("10", "2", "_x", "a", "A.htm", "a.htm", "b.htm", "C"));
}

TEST(CollectDocumentsTest, WalksBreadthFirstInNameOrder) {
  testing::TempFolder root;
  root.Write("index.htm", "x");
  root.Write("B/b1.htm", "x");
  root.Write("a/a2.htm", "x");
  root.Write("a/A1/deep.txt", "x");
  root.Write("a/a1.htm", "x");
  root.Write("Zeta.txt", "x");
  const std::string r = root.path().string();
  std::vector<std::size_t> counts;
  const CollectedDocuments found =
      CollectDocuments(r, -1, [&](std::size_t count) { counts.push_back(count); });
  // Root, then its folders a and B (case-blind order), then the next level.
  EXPECT_THAT(found.files, ElementsAre(r + "/index.htm", r + "/Zeta.txt", r + "/a/a1.htm",
                                       r + "/a/a2.htm", r + "/B/b1.htm", r + "/a/A1/deep.txt"));
  EXPECT_THAT(found.folder_queue, ElementsAre(r + "/a", r + "/B", r + "/a/A1"));
  EXPECT_THAT(counts, ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_THAT(found.skipped, IsEmpty());
}

TEST(CollectDocumentsTest, OnlyMinusOneWalksSubfolders) {
  testing::TempFolder root;
  root.Write("top.htm", "x");
  root.Write("sub/inner.htm", "x");
  const std::string r = root.path().string();
  for (int subdir : {0, 1, 2}) {
    EXPECT_THAT(CollectDocuments(r, subdir).files, ElementsAre(r + "/top.htm")) << subdir;
  }
  EXPECT_EQ(CollectDocuments(r, -1).files.size(), 2u);
}

TEST(CollectDocumentsTest, RootEndingInSlashGetsNoDoubledSlash) {
  testing::TempFolder root;
  root.Write("a.htm", "x");
  root.Write("sub/b.htm", "x");
  const std::string r = root.path().string();
  EXPECT_THAT(CollectDocuments(r + "/", -1).files, ElementsAre(r + "/a.htm", r + "/sub/b.htm"));
}

TEST(CollectDocumentsTest, EmptyAndMissingRootsGiveNoFiles) {
  testing::TempFolder root;
  EXPECT_THAT(CollectDocuments(root.path().string(), 0).files, IsEmpty());
  const CollectedDocuments missing = CollectDocuments(root.File("gone"), -1);
  EXPECT_THAT(missing.files, IsEmpty());
  EXPECT_THAT(missing.skipped, ElementsAre(root.File("gone")));
  // A file where the root folder should be.
  root.Write("plain.txt", "x");
  EXPECT_THAT(CollectDocuments(root.File("plain.txt"), -1).files, IsEmpty());
}

TEST(CollectDocumentsTest, FolderThatCannotBeListedIsSkippedAndTheWalkGoesOn) {
  testing::TempFolder root;
  root.Write("top.htm", "x");
  root.Write("a/a.htm", "x");
  root.Write("b/b.htm", "x");
  const std::string r = root.path().string();
  testing::FaultyFileSystem faulty;
  // The root is the first listing, "a" the second; from "a" on all fail.
  faulty.FailListingsFrom(2);
  const CollectedDocuments found = CollectDocuments(r, -1, {}, faulty);
  EXPECT_THAT(found.files, ElementsAre(r + "/top.htm"));
  EXPECT_THAT(found.folder_queue, ElementsAre(r + "/a", r + "/b"));
  EXPECT_THAT(found.skipped, ElementsAre(r + "/a", r + "/b"));

  faulty.FailListingsFrom(1);
  const CollectedDocuments none = CollectDocuments(r, -1, {}, faulty);
  EXPECT_THAT(none.files, IsEmpty());
  EXPECT_THAT(none.skipped, ElementsAre(r));
}

TEST(CollectDocumentsTest, LinkedFoldersAreNotFollowed) {
  testing::TempFolder root;
  root.Write("a/page.htm", "x");
  root.Write("target.txt", "x");
  // A loop back to the root, and a link to a file.
  ASSERT_EQ(::symlink(root.path().c_str(), root.File("a/loop").c_str()), 0);
  ASSERT_EQ(::symlink(root.File("target.txt").c_str(), root.File("a/link.txt").c_str()), 0);
  const std::string r = root.path().string();
  const CollectedDocuments found = CollectDocuments(r, -1);
  EXPECT_THAT(found.files, ElementsAre(r + "/target.txt", r + "/a/link.txt", r + "/a/page.htm"));
  EXPECT_THAT(found.folder_queue, ElementsAre(r + "/a"));
}

// A file link is listed only when its target lies inside the root: a link
// to a file elsewhere would put that file's words into the site's index.
TEST(CollectDocumentsTest, FileLinksAreListedOnlyWithTheirTargetInsideTheRoot) {
  testing::TempFolder top;
  top.Write("site/sub/real.htm", "x");
  top.Write("site/page.htm", "x");
  top.Write("outside/secret.txt", "x");
  top.Write("site-other/near.txt", "x");  // a folder whose name starts like the root's
  const std::string site = top.File("site");
  struct LinkCase {
    const char* name;    // the link, below the root
    std::string target;  // what it points to
    bool listed;
  };
  const LinkCase kCases[] = {
      {"inside.htm", top.File("site/sub/real.htm"), true},
      {"relative.htm", "sub/real.htm", true},
      {"sub/up.htm", "../page.htm", true},
      {"chain.htm", "inside.htm", true},
      {"outside.txt", top.File("outside/secret.txt"), false},
      {"dotdot.txt", "../outside/secret.txt", false},
      {"sub/far.txt", "../../outside/secret.txt", false},
      {"prefix.txt", top.File("site-other/near.txt"), false},
      {"chain-out.txt", "outside.txt", false},
      {"etc.txt", "/etc/hostname", false},
      {"dangling.htm", "missing.htm", false},
      {"self.htm", "self.htm", false},  // a loop resolves to nothing
  };
  for (const LinkCase& c : kCases) {
    ASSERT_EQ(::symlink(c.target.c_str(), top.File(std::string("site/") + c.name).c_str()), 0)
        << c.name;
  }
  // Reached through a link to the root, the same links are inside.
  ASSERT_EQ(::symlink(site.c_str(), top.File("via").c_str()), 0);
  for (const std::string& root : {site, top.File("via")}) {
    const CollectedDocuments found = CollectDocuments(root, -1);
    for (const LinkCase& c : kCases) {
      const bool listed = std::find(found.files.begin(), found.files.end(),
                                    root + "/" + c.name) != found.files.end();
      EXPECT_EQ(listed, c.listed) << c.name << " -> " << c.target << " from " << root;
    }
    // The plain files stay, and the root's own links do not lose them.
    EXPECT_THAT(found.files, ::testing::Contains(root + "/page.htm"));
    EXPECT_THAT(found.files, ::testing::Contains(root + "/sub/real.htm"));
  }
}

TEST(CollectDocumentsTest, HiddenNamesAndOddNamesAreListedAsTheFileSystemGivesThem) {
  testing::TempFolder root;
  root.Write(".hidden.htm", "x");
  root.Write(".git/config", "x");
  root.Write("with blank.htm", "x");
  root.Write("quote\"d'.htm", "x");
  root.Write("caf\xe9.htm", "x");  // not valid UTF-8
  const std::string r = root.path().string();
  EXPECT_THAT(CollectDocuments(r, -1).files,
              ElementsAre(r + "/caf\xe9.htm", r + "/quote\"d'.htm", r + "/with blank.htm"));
}

}  // namespace
}  // namespace quorvel

/*
 * Checks on a real temporary folder tree that DirList greys the missing steps of a path and leaves
 * existing folders usable.
 */
#include "indexer/file_controls.h"

#include <filesystem>
#include <string>

#include <QListWidgetItem>

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

TEST(DirListTest, FoldersThatDoNotExistAreShownGreyed) {
  testing::TempFolder folder("dir-list");
  // Only "site" and "site/sub" exist, so the path below has two missing steps.
  std::filesystem::create_directories(folder.path() / "site" / "sub");
  DirList list;
  list.SetPath(folder.File("site/missing/deeper"));
  EXPECT_EQ(list.path(), folder.File("site/missing/deeper"));
  // Rows are counted from the end, because the depth of the temporary folder is unknown; with
  // fewer than three, item() would return null.
  ASSERT_GE(list.count(), 3);
  // The chain ends in .../site, .../missing, .../deeper; no subfolders below.
  const QListWidgetItem* site = list.item(list.count() - 3);
  const QListWidgetItem* missing = list.item(list.count() - 2);
  const QListWidgetItem* deeper = list.item(list.count() - 1);
  EXPECT_EQ(site->text().trimmed(), "site");
  EXPECT_TRUE(site->flags() & Qt::ItemIsEnabled);
  EXPECT_FALSE(missing->flags() & Qt::ItemIsEnabled);
  EXPECT_FALSE(deeper->flags() & Qt::ItemIsEnabled);
  EXPECT_EQ(deeper->toolTip().toStdString(), folder.File("site/missing/deeper") + " does not exist");

  // A folder that exists shows its subfolders, all of them usable.
  list.SetPath(folder.File("site"));
  // "site" closes the chain and "sub" is its only subfolder, so "sub" has to be the last row.
  EXPECT_EQ(list.item(list.count() - 1)->text().trimmed(), "sub");
  for (int row = 0; row < list.count(); ++row) {
    EXPECT_TRUE(list.item(row)->flags() & Qt::ItemIsEnabled) << row;
  }
}

}  // namespace
}  // namespace quorvel

#include "indexer/file_controls.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

// The run reads the paths it was given while the window's events may set
// new ones: what it holds must stay as it was.
TEST(PathListModelTest, SharedPathsStayAsTheyWereWhileTheListChanges) {
  PathListModel model;
  EXPECT_TRUE(model.SharedPaths()->empty());
  model.SetPaths({"/site/a.htm", "/site/b.htm"});
  const std::shared_ptr<const std::vector<std::string>> held = model.SharedPaths();
  EXPECT_EQ(held.get(), &model.paths());  // no copy
  model.SetPaths({"/site/c.htm"});
  EXPECT_EQ(*held, (std::vector<std::string>{"/site/a.htm", "/site/b.htm"}));
  EXPECT_EQ(model.paths(), std::vector<std::string>{"/site/c.htm"});
  EXPECT_EQ(model.rowCount(), 1);
  model.Clear();
  EXPECT_EQ(held->size(), 2u);
  EXPECT_EQ(model.rowCount(), 0);
}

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

// The entry of `list` whose name (without its indent) is `name`.
QListWidgetItem* Entry(const DirList& list, const std::string& name) {
  for (int row = 0; row < list.count(); ++row) {
    if (list.item(row)->text().trimmed().toStdString() == name) return list.item(row);
  }
  ADD_FAILURE() << "no entry " << name;
  return nullptr;
}

TEST(DirListTest, RightArrowOrSpaceOpensTheCurrentFolderAndEnterDoesNot) {
  testing::TempFolder folder("dir-list-keys");
  std::filesystem::create_directories(folder.path() / "site" / "other");
  std::filesystem::create_directories(folder.path() / "site" / "sub" / "deeper");
  DirList list;
  list.SetPath(folder.File("site"));
  ASSERT_EQ(list.currentItem(), Entry(list, "site"));
  int changes = 0;
  QObject::connect(&list, &DirList::PathChanged, [&changes] { ++changes; });

  // Down to a subfolder, Right opens it; its own subfolders follow.
  QTest::keyClick(&list, Qt::Key_Down);
  QTest::keyClick(&list, Qt::Key_Down);
  ASSERT_EQ(list.currentItem(), Entry(list, "sub"));
  QTest::keyClick(&list, Qt::Key_Right);
  EXPECT_EQ(list.path(), folder.File("site/sub"));
  EXPECT_EQ(list.currentItem(), Entry(list, "sub"));
  EXPECT_EQ(list.item(list.count() - 1)->text().trimmed(), "deeper");
  // Space opens as well: back up the chain, then down again.
  QTest::keyClick(&list, Qt::Key_Up);
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_EQ(list.path(), folder.File("site"));
  EXPECT_EQ(changes, 2);

  // Enter is left to the window (its default button), and opens nothing.
  QTest::keyClick(&list, Qt::Key_Down);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&list, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(list.path(), folder.File("site"));

  // A folder that does not exist is not opened.
  list.SetPath(folder.File("site/missing"));
  ASSERT_EQ(list.currentItem(), Entry(list, "missing"));
  QTest::keyClick(&list, Qt::Key_Right);
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_EQ(list.path(), folder.File("site/missing"));
  EXPECT_EQ(changes, 3);
}

TEST(DirListTest, ANameCutByTheListHasItsFullPathAsTooltip) {
  testing::TempFolder folder("dir-list-tips");
  const std::string long_name = "photographs-of-the-spring-show-" + std::string(60, 'x');
  std::filesystem::create_directories(folder.path() / "site" / "a");
  std::filesystem::create_directories(folder.path() / "site" / long_name);
  DirList list;
  list.resize(150, 300);
  list.show();
  list.SetPath(folder.File("site/nothing-here"));
  QApplication::processEvents();
  const auto tip_over = [&list](const QListWidgetItem* item) {
    const QRect place = list.visualItemRect(item);
    QHelpEvent help(QEvent::ToolTip, place.center(), list.viewport()->mapToGlobal(place.center()));
    QApplication::sendEvent(list.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  const auto hide_tip = [] {
    QToolTip::hideText();
    return QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
  };
  // A name shown whole has no tooltip.
  EXPECT_EQ(tip_over(Entry(list, "site")), "");
  // A folder that does not exist keeps saying so.
  EXPECT_EQ(tip_over(Entry(list, "nothing-here")),
            folder.File("site/nothing-here") + " does not exist");
  ASSERT_TRUE(hide_tip());

  list.SetPath(folder.File("site"));
  QApplication::processEvents();
  EXPECT_EQ(tip_over(Entry(list, long_name)), folder.File("site/" + long_name));
  // Wide enough for the name, the list shows it whole and no tooltip.
  ASSERT_TRUE(hide_tip());
  list.resize(2000, 300);
  QApplication::processEvents();
  EXPECT_EQ(tip_over(Entry(list, long_name)), "");
}

}  // namespace
}  // namespace quorvel

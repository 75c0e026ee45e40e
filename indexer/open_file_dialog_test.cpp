/*
 * Checks the filter conversion as a plain function, then drives a real dialog over a temporary
 * folder. The fixture writes two files, shows a window with the dialog over it, and waits until
 * the details view lists both files before a test body runs. The tests then type a name, measure
 * column widths against the view's own font, and compare window centres.
 */
#include "indexer/open_file_dialog.h"

#include <filesystem>
#include <memory>
#include <string>

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

TEST(QtFilterTest, TurnsThePipeListIntoQtFilters) {
  EXPECT_EQ(QtFilter("Text (*.txt)|*.txt"), "Text (*.txt)");
  // "Text" shows no pattern list, so its pattern is added with the semicolon turned into the blank
  // Qt separates patterns by; the second description already ends in a bracket and stays as it is.
  EXPECT_EQ(QtFilter("Text|*.txt;*.lst|All (*.*)|*.*"), "Text (*.txt *.lst);;All (*.*)");
  EXPECT_EQ(QtFilter(""), "");
}

class OpenFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("words.txt", std::string(111, 'a'));
    folder_.Write("a rather longer list of words to be ignored.txt", "house\r\n");
    parent_.setGeometry(200, 150, 500, 400);
    parent_.show();
    dialog_.reset(MakeOpenFileDialog(&parent_, "Open Text File", "Text (*.txt)|*.txt",
                                     folder_.path().string()));
    dialog_->show();
    details_ = dialog_->findChild<QTreeView*>("treeView");
    ASSERT_NE(details_, nullptr);
    // The folder is read in the background.
    ASSERT_TRUE(QTest::qWaitFor([this] {
      return details_->model()->rowCount(details_->rootIndex()) == 2;
    }));
    // Rows can be counted before the header has fitted its sections to them; this wait keeps
    // events running so the layout can catch up.
    QTest::qWait(50);
  }

  testing::TempFolder folder_{"open-file-dialog"};
  QWidget parent_;
  // Must stay declared after parent_: members are destroyed in reverse order, so the dialog goes
  // first and detaches itself. The other way round parent_ would delete its child and this pointer
  // would delete it again.
  std::unique_ptr<QFileDialog> dialog_;
  QTreeView* details_ = nullptr;
};

TEST_F(OpenFileDialogTest, AcceptsANameThatDoesNotExist) {
  auto* name = dialog_->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  name->setFocus();
  QTest::keyClicks(name, "not-there.txt");
  // The dialog is shown, not run with exec(), so the key is handled inside this call and the
  // result can be read right after it.
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  ASSERT_EQ(dialog_->selectedFiles().size(), 1);
  EXPECT_EQ(dialog_->selectedFiles().first().toStdString(),
            (folder_.path() / "not-there.txt").string());
}

TEST_F(OpenFileDialogTest, EveryDetailColumnIsAsWideAsWhatItShows) {
  const QHeaderView* header = details_->header();
  const QAbstractItemModel* model = details_->model();
  const QFontMetrics metrics(details_->font());
  for (int column = 0; column < header->count(); ++column) {
    if (header->isSectionHidden(column)) continue;
    const QString caption = model->headerData(column, Qt::Horizontal).toString();
    EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(caption))
        << caption.toStdString();
    // The name column gives way first; the size ("111 bytes"), type and date
    // keep their whole text.
    if (column == 0) continue;
    for (int row = 0; row < model->rowCount(details_->rootIndex()); ++row) {
      const QString text = model->index(row, column, details_->rootIndex()).data().toString();
      EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(text))
          << caption.toStdString() << ": " << text.toStdString();
    }
  }
  // The stretched column may cut the long name but must still fit the short one.
  EXPECT_GT(header->sectionSize(0), metrics.horizontalAdvance("words.txt"));
}

TEST_F(OpenFileDialogTest, OpensCentredOverItsWindow) {
  // manhattanLength() adds the sideways and vertical distances, so 3 across and 1 down just
  // passes.
  const QPoint offset = dialog_->frameGeometry().center() - parent_.frameGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
}

}  // namespace
}  // namespace quorvel

/*
 * Drives the word-list window through its menus, mouse, keys and drop events, then checks both
 * what the lists and labels show and what the tables hold. A test first seeds rows and stored
 * settings, because the window reads its settings as it opens, and then calls Open(), which fills
 * the widget pointers that the checks and helpers use. Dialog answers are queued before the
 * command that shows the dialog. Index() and Ignored() read the tables by file path, apart from
 * the window's lists, so a list left stale on purpose can be told from a table that did change.
 */
#include "indexer/frmFile.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/core/testing/word_list_database.h"
#include "indexer/testing/test_program.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Words = std::vector<std::string>;

// Reads the rows from top to bottom and keeps duplicates, so a comparison with ElementsAre checks
// order and repetition as well as content.
Words Entries(const QListWidget* list) {
  Words entries;
  for (int row = 0; row < list->count(); ++row) {
    entries.push_back(list->item(row)->text().toStdString());
  }
  return entries;
}

// A registry store, an index database and option variables of the test's
// own; the window is opened by Open() and deletes itself when closed.
class frmFileTest : public ::testing::Test {
 protected:
  // The folder must exist before the database is created in it. The setting ends in a slash
  // because the file name is joined to it by plain concatenation, here as in the window.
  void SetUp() override {
    std::filesystem::create_directories(program_.folder.path() / "db");
    program_.settings.database = program_.folder.path().string() + "/db/";
    database_file_ = program_.settings.database + "Quorvel.mdb";
    testing::CreateWordListDatabase(database_file_);
  }

  // The pointer is already null when a test closed or deleted its window, so nothing is deleted
  // twice. Deleting here, before the fixture's members go, keeps program_ alive for the window,
  // whose context points into it.
  void TearDown() override {
    if (window_) delete window_.data();
  }

  // Call it after the rows and settings are in place. It may be called again once the former
  // window is deleted; the widget pointers are then replaced by those of the new window.
  frmFile& Open() {
    window_ = new frmFile(program_.context);
    window_->show();
    List1 = window_->findChild<QListWidget*>("List1");
    List2 = window_->findChild<QListWidget*>("List2");
    Label1 = window_->findChild<QLabel*>("Label1");
    Label2 = window_->findChild<QLabel*>("Label2");
    Command1 = window_->findChild<QPushButton*>("Command1");
    EXPECT_TRUE(List1 && List2 && Label1 && Label2 && Command1);
    return *window_;
  }

  // Looks an action up by its object name, such as "beheer_1", not by its text, so the lookup does
  // not depend on wording or on the & of a shortcut. The name is added to the failure message.
  QAction* Menu(const char* name) {
    QAction* action = window_->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }

  // Has an effect on the window only before Open(). Values are stored as text: "-1" is on, "0" is
  // off, and another number such as "1" is kept as it is.
  void Store(const char* name, const char* value) {
    program_.registry.SchrijfInstelling("options", name, value);
  }
  // The window writes its settings back when it closes, so changes made through its menu show up
  // here only after that.
  std::string Stored(const char* name) const {
    return program_.registry.LeesInstelling("options", name);
  }

  // Gives one entry per row: a word indexed for two paths appears twice here, though the left list
  // shows it once.
  Words Index() const { return testing::ColumnInIndexOrder(database_file_, "index", "woord"); }
  Words Ignored() const {
    return testing::ColumnInIndexOrder(database_file_, "verbodenwoord", "noway");
  }

  void DoubleClick(QListWidget* list, int row) {
    QApplication::processEvents();  // the list lays its items out later
    // The row has to be scrolled into view before its rectangle is taken. That rectangle is in
    // viewport coordinates, which is why the mouse events go to the viewport and not to the list
    // itself.
    list->scrollToItem(list->item(row));
    const QRect rect = list->visualItemRect(list->item(row));
    // What a real double-click delivers: press, release, double-click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  // Drops what a drag from the left list carries onto `target`, through the
  // events a real drop delivers.
  void DropOn(QWidget* target) {
    // May live on the stack: sendEvent returns only after the event is handled, so the data
    // outlasts the three events that point to it.
    QMimeData data;
    // The content is the same for each drop and holds none of the test's words. What gets moved is
    // decided by the selection in List1 at the moment of the drop.
    data.setData("application/x-quorvel-words", "ignored");
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
  }

  testing::TestProgram program_{"word-list-window"};
  std::string database_file_;
  // Watches the window without owning it. It turns null when the window deletes itself, which is
  // how a test can see that closing really destroyed it.
  QPointer<frmFile> window_;
  // This and the pointers below are set by Open() and are valid only as long as that window lives.
  QListWidget* List1 = nullptr;
  QListWidget* List2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* Command1 = nullptr;
};

// The seeded row shows that the left list starts empty because nothing is loaded yet, not because
// the index is empty. At 15 twips to the pixel the expected size is 7380 / 15 = 492 by 5190 / 15 =
// 346.
TEST_F(frmFileTest, OpensEmptyWithEverySettingOnWhenNoneIsStored) {
  testing::AddIndexRows(database_file_, {{"apple", "/a"}});
  frmFile& window = Open();
  EXPECT_EQ(window.windowTitle(), "Organize words to be ignored...");
  EXPECT_EQ(List1->count(), 0);
  EXPECT_EQ(List2->count(), 0);
  EXPECT_EQ(Label1->text(), "");
  EXPECT_EQ(Command1->text(), "ALL");
  EXPECT_FALSE(window.findChild<QLabel*>("lblDragDrop")->isVisible());
  for (const char* name : {"setting_1", "setting_2", "setting_3"}) {
    EXPECT_TRUE(Menu(name)->isChecked()) << name;
  }
  EXPECT_EQ(Menu("setting_1")->text(), "&Delete from Quorvel");
  EXPECT_EQ(Menu("setting_2")->text(), "update after &Moving word");
  EXPECT_EQ(Menu("setting_3")->text(), "update after &Deleting word");
  EXPECT_EQ(Menu("dummy_2")->text(), "&Organize");
  EXPECT_EQ(Menu("beheer_6")->text(), "&Finish");
  EXPECT_EQ(Menu("export_2")->text(), "&Words to be ignored");
  // First opened at 7380 × 4500 twips, the height raised to the minimum.
  EXPECT_EQ(window.size(), QSize(7380 / 15, 5190 / 15));
  EXPECT_THAT(program_.dialogs.shown(), IsEmpty());
}

// The two lists treat case differently. The five index rows give three entries, "word" and "WORD"
// counting as one, shown in the form added first. The ignore list shows each row, so "the" and
// "The" both appear and the count is 3.
TEST_F(frmFileTest, OrganizeListsEachIndexWordOnceAndTheIgnoreList) {
  testing::AddIndexRows(database_file_, {{"word", "/a"}, {"Apple", "/a"}, {"WORD", "/b"},
                                         {"banana", "/b"}, {"apple", "/c"}});
  testing::AddIgnoredRows(database_file_, {"the", "and", "The"});
  Open();
  Menu("dummy_2")->trigger();
  EXPECT_THAT(Entries(List1), ElementsAre("Apple", "banana", "word"));
  EXPECT_EQ(Label1->text(), "number of words in Quorvel \n 3");
  EXPECT_THAT(Entries(List2), ElementsAre("and", "the", "The"));
  EXPECT_EQ(Label2->text(), "number of words to be ignored \n 3");
}

TEST_F(frmFileTest, TheLetterButtonFiltersAtTheNextOrganize) {
  testing::AddIndexRows(database_file_, {{"bee", "/a"}, {"apple", "/a"}, {"Banana", "/b"},
                                         {"eel", "/b"}});
  Open();
  // The button starts at "ALL" and steps through the alphabet, so the fifth click gives A, B, C,
  // D, E.
  for (int click = 0; click < 5; ++click) QTest::mouseClick(Command1, Qt::LeftButton);
  EXPECT_EQ(Command1->text(), "E");
  EXPECT_EQ(List1->count(), 0);  // a click does not reload
  Menu("dummy_2")->trigger();
  // "bee" also contains an e but is left out: the filter looks at the first letter alone.
  EXPECT_THAT(Entries(List1), ElementsAre("eel"));

  // 22 more clicks make 27 in total, one for each of the 26 letters and one to come back to "ALL".
  for (int click = 5; click < 27; ++click) QTest::mouseClick(Command1, Qt::LeftButton);
  EXPECT_EQ(Command1->text(), "ALL");
  Menu("dummy_2")->trigger();
  EXPECT_THAT(Entries(List1), ElementsAre("apple", "Banana", "bee", "eel"));
}

TEST_F(frmFileTest, DoubleClickMovesAWordAndDeletesEveryCaseFormFromTheIndex) {
  testing::AddIndexRows(database_file_,
                        {{"word", "/a"}, {"WORD", "/b"}, {"Word", "/c"}, {"keep", "/a"}});
  Open();
  Menu("dummy_2")->trigger();
  // Stops the test if the rows differ, since the next step addresses "word" by its row number 1.
  ASSERT_THAT(Entries(List1), ElementsAre("keep", "word"));
  DoubleClick(List1, 1);
  // The single list entry stood for three rows, and they go together because the deletion ignores
  // case. The ignore list receives just the form that was shown.
  EXPECT_THAT(Index(), ElementsAre("keep"));
  EXPECT_THAT(Ignored(), ElementsAre("word"));
  // update is on: both lists are reloaded.
  EXPECT_THAT(Entries(List1), ElementsAre("keep"));
  EXPECT_THAT(Entries(List2), ElementsAre("word"));
  EXPECT_EQ(Label2->text(), "number of words to be ignored \n 1");
}

// A setting can be checked without being in force: the menu item is checked because 1 is not 0,
// but the rows leave the index with the default -1 and not with 1. Update is off, so the lists
// keep what they showed.
TEST_F(frmFileTest, DeleteStoredAsOneIsCheckedButDeletesNothing) {
  Store("delete", "1");
  Store("update", "0");
  testing::AddIndexRows(database_file_, {{"word", "/a"}, {"word", "/b"}});
  Open();
  EXPECT_TRUE(Menu("setting_1")->isChecked());
  EXPECT_FALSE(Menu("setting_2")->isChecked());
  Menu("dummy_2")->trigger();
  DoubleClick(List1, 0);
  EXPECT_THAT(Index(), ElementsAre("word", "word"));
  EXPECT_THAT(Ignored(), ElementsAre("word"));
  // update off: the left list still shows the word.
  EXPECT_THAT(Entries(List1), ElementsAre("word"));

  // A second move of the same word shows it twice; the table keeps one row.
  DoubleClick(List1, 0);
  EXPECT_THAT(Entries(List2), ElementsAre("word", "word"));
  // The count follows the rows shown in the list, 2, and not the single row in the table. Without
  // a reload the moved word is simply added to the list again.
  EXPECT_EQ(Label2->text(), "number of words to be ignored \n 2");
  EXPECT_THAT(Ignored(), ElementsAre("word"));
}

TEST_F(frmFileTest, DoubleClickOnTheRightListTakesTheWordOff) {
  Store("updatedelete", "0");
  testing::AddIgnoredRows(database_file_, {"and", "the"});
  Open();
  Menu("dummy_2")->trigger();
  DoubleClick(List2, 1);
  EXPECT_THAT(Ignored(), ElementsAre("and"));
  // With updatedelete off the table loses "the" while the list goes on showing it, until something
  // reloads the list.
  EXPECT_THAT(Entries(List2), ElementsAre("and", "the"));  // no reload

  // Toggles the stored 0 to on. The next double-click removes "and" from the table and reloads, so
  // the stale "the" disappears from the list along with it.
  window_->setting_Click(3);  // updatedelete on
  DoubleClick(List2, 0);
  EXPECT_THAT(Ignored(), IsEmpty());
  EXPECT_THAT(Entries(List2), IsEmpty());
}

TEST_F(frmFileTest, EnterOrDeleteOnASelectedWordDoesWhatADoubleClickDoes) {
  testing::AddIndexRows(database_file_, {{"alpha", "/a"},
                                         {"beta", "/a"},
                                         {"gamma", "/b"},
                                         {"Gamma", "/c"},
                                         {"delta", "/b"},
                                         {"omega", "/c"}});
  frmFile& window = Open();
  window.activateWindow();
  // A widget in an inactive window does not get the keyboard focus until the window becomes
  // active, so the test waits here before it calls setFocus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  Menu("dummy_2")->trigger();
  ASSERT_THAT(Entries(List1), ElementsAre("alpha", "beta", "delta", "gamma", "omega"));
  // Enter on the keypad arrives with a modifier of its own, KeypadModifier. The window must accept
  // that one although it refuses Ctrl and Shift.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } kKeys[] = {{Qt::Key_Return, Qt::NoModifier},
               {Qt::Key_Enter, Qt::KeypadModifier},
               {Qt::Key_Delete, Qt::NoModifier}};

  // Left list: the word goes onto the ignore list and, with "&Delete from
  // Quorvel" on, every form of it out of the index; both lists reload and
  // the keyboard stays at the same row, on the next word.
  List1->setFocus(Qt::OtherFocusReason);
  // Selects the row as well as making it current; a key needs both. Row 2 is "delta".
  List1->setCurrentRow(2);
  QTest::keyClick(List1, kKeys[0].key, kKeys[0].modifiers);
  EXPECT_THAT(Ignored(), ElementsAre("delta"));
  EXPECT_THAT(Entries(List1), ElementsAre("alpha", "beta", "gamma", "omega"));
  EXPECT_EQ(Label2->text(), "number of words to be ignored \n 1");
  ASSERT_NE(List1->currentItem(), nullptr);
  EXPECT_EQ(List1->currentItem()->text(), "gamma");
  // Works down from the same row 2 without selecting again: Enter takes "gamma", together with
  // "Gamma" in the index, after which row 2 holds "omega" for Delete to take.
  QTest::keyClick(List1, kKeys[1].key, kKeys[1].modifiers);
  QTest::keyClick(List1, kKeys[2].key, kKeys[2].modifiers);
  EXPECT_THAT(Ignored(), ElementsAre("delta", "gamma", "omega"));
  EXPECT_THAT(Index(), ElementsAre("alpha", "beta"));
  EXPECT_THAT(Entries(List2), ElementsAre("delta", "gamma", "omega"));

  // A current word that is not selected is left alone; so is a word when
  // Ctrl or Shift is held.
  List1->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  // NoUpdate above moved the current row without selecting it; clearing the selection makes sure
  // that the key finds a current word that is not selected.
  List1->clearSelection();
  QTest::keyClick(List1, Qt::Key_Return);
  // Selects the row this time, so that only the held Shift or Ctrl can be what keeps the word in
  // place.
  List1->setCurrentRow(0);
  QTest::keyClick(List1, Qt::Key_Delete, Qt::ShiftModifier);
  QTest::keyClick(List1, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_THAT(Index(), ElementsAre("alpha", "beta"));
  EXPECT_THAT(Ignored(), ElementsAre("delta", "gamma", "omega"));

  // Right list: each key takes the selected word off the ignore list.
  List2->setFocus(Qt::OtherFocusReason);
  for (const auto& k : kKeys) {
    List2->setCurrentRow(0);
    // Copied before the key is sent, because the entry is gone after the reload. Row 0 is "delta",
    // then "gamma", then "omega", so three keys empty the list.
    const std::string word = List2->currentItem()->text().toStdString();
    QTest::keyClick(List2, k.key, k.modifiers);
    EXPECT_THAT(Ignored(), Not(Contains(word))) << word;
    EXPECT_THAT(Entries(List2), Not(Contains(word))) << word;
  }
  EXPECT_THAT(Ignored(), IsEmpty());
  // As with a double-click, nothing asks first.
  EXPECT_THAT(program_.dialogs.shown(), IsEmpty());
}

// Where a label's text is drawn, in the coordinates of the label's parent.
QRect DrawnText(const QLabel* label) {
  // Measures the text with the label's own alignment and word wrap. The result may be larger than
  // the label, which is how a cut-off line is noticed. Shifting it by the label's position puts it
  // in the same coordinates as the button's geometry.
  return label->fontMetrics()
      .boundingRect(label->contentsRect(), label->alignment() | Qt::TextWordWrap, label->text())
      .translated(label->pos());
}

// Nothing is moved here, so the rows seeded once serve for the windows of all four cases.
TEST_F(frmFileTest, TheLetterButtonLeavesBothCountsReadable) {
  testing::AddIndexRows(database_file_, {{"alpha", "/a"}});
  testing::AddIgnoredRows(database_file_, {"the"});
  const struct {
    int width;       // twips
    int font_pixels;  // 11 is the window's own; larger as on a screen that draws it wider
  } kCases[] = {{5310, 11}, {7380, 11}, {5310, 14}, {7380, 16}};
  for (const auto& c : kCases) {
    frmFile& window = Open();
    QFont font = window.font();
    font.setPixelSize(c.font_pixels);
    window.setFont(font);
    Menu("dummy_2")->trigger();
    // 7380 / 15 = 492 is the width the window opens with, so this narrows it just in the 5310
    // cases, to 354 pixels, where the button leaves the labels the least room.
    window.resize(c.width / 15, 5190 / 15);
    QApplication::processEvents();
    const QRect button = Command1->geometry();
    const QRect client = window.centralWidget()->rect();
    for (const QLabel* label : {Label1, Label2}) {
      const QRect text = DrawnText(label);
      const std::string what = label->objectName().toStdString() + " at " +
                               std::to_string(c.width) + " twips, " +
                               std::to_string(c.font_pixels) + " px";
      EXPECT_FALSE(text.intersects(button)) << what;
      EXPECT_TRUE(label->geometry().contains(text)) << what;  // no line cut off
      EXPECT_TRUE(client.contains(text)) << what;
    }
    // The number stands on the last line of the text, so this makes sure that room was not gained
    // by shortening the text.
    EXPECT_TRUE(Label1->text().endsWith(" 1"));
    EXPECT_TRUE(Label2->text().endsWith(" 1"));
    // Makes room for the next Open(), which would otherwise lose track of this window. The pointer
    // becomes null, so TearDown does not delete it again.
    delete window_.data();
  }
}

TEST_F(frmFileTest, DropOnTheRightListMovesTheSelectionInListOrder) {
  Store("update", "0");
  testing::AddIndexRows(database_file_, {{"alpha", "/a"}, {"beta", "/a"}, {"gamma", "/a"}});
  Open();
  Menu("dummy_2")->trigger();
  // Selected from the bottom up on purpose: the words must still arrive as "alpha", "gamma", in
  // list order and not in the order of selection.
  List1->item(2)->setSelected(true);
  List1->item(0)->setSelected(true);
  DropOn(List2->viewport());
  EXPECT_THAT(Entries(List2), ElementsAre("alpha", "gamma"));
  EXPECT_THAT(Ignored(), ElementsAre("alpha", "gamma"));
  EXPECT_THAT(Index(), ElementsAre("beta"));
  EXPECT_EQ(Label2->text(), "number of words to be ignored \n 2");
  // Update is off, so the left list still shows its three rows and the count agrees with them,
  // although the index has one word left.
  EXPECT_EQ(Label1->text(), "number of words in Quorvel \n 3");
}

TEST_F(frmFileTest, DropWithNothingSelectedMovesNothingButSetsTheLeftCount) {
  testing::AddIndexRows(database_file_, {{"alpha", "/a"}});
  Open();
  Menu("dummy_2")->trigger();
  List1->clearSelection();
  // A marker text: when the count is back afterwards, the drop itself must have written it, even
  // though no word was moved.
  Label1->setText("changed");
  DropOn(List2->viewport());
  EXPECT_THAT(Entries(List2), IsEmpty());
  EXPECT_THAT(Ignored(), IsEmpty());
  EXPECT_EQ(Label1->text(), "number of words in Quorvel \n 1");
}

TEST_F(frmFileTest, OnlyTheRightListTakesADrop) {
  testing::AddIndexRows(database_file_, {{"alpha", "/a"}});
  Open();
  Menu("dummy_2")->trigger();
  // With a word selected, a drop wrongly taken would move "alpha" and show up in the last two
  // checks.
  List1->item(0)->setSelected(true);
  EXPECT_FALSE(List1->acceptDrops());
  EXPECT_FALSE(window_->centralWidget()->acceptDrops());
  EXPECT_TRUE(List2->acceptDrops());

  // Something else dropped on the right list is refused.
  QMimeData text;
  text.setText("alpha");
  // Carries plain text and not the window's own format, so it has to be refused even though its
  // text is a word from the index.
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(List2->viewport(), &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_THAT(Ignored(), IsEmpty());
  EXPECT_THAT(Entries(List2), IsEmpty());
}

TEST_F(frmFileTest, EmptyDeletesAllRowsAndReloadsOnlyAListThatShowedSomething) {
  testing::AddIgnoredRows(database_file_, {"and", "the"});
  Open();
  Menu("beheer_1")->trigger();  // right list empty
  EXPECT_THAT(Ignored(), IsEmpty());
  EXPECT_EQ(Label2->text(), "");  // not reloaded

  // Added from outside while the window is open. The Organize that follows reads the table again
  // and so picks up the new row.
  testing::AddIgnoredRows(database_file_, {"and"});
  Menu("dummy_2")->trigger();
  ASSERT_EQ(List2->count(), 1);
  Menu("beheer_1")->trigger();
  EXPECT_THAT(Ignored(), IsEmpty());
  EXPECT_EQ(List2->count(), 0);
  // The list showed a word this time, so it is reloaded and the label says 0, where after the
  // first Empty it stayed blank.
  EXPECT_EQ(Label2->text(), "number of words to be ignored \n 0");
  EXPECT_THAT(program_.dialogs.shown(), IsEmpty());
}

TEST_F(frmFileTest, ResizingBelowTheMinimumRestoresIt) {
  frmFile& window = Open();
  // Asks for 266 × 200 pixels. Both are under the minimum, so both are raised, to 354 and 346.
  window.resize(4000 / 15, 3000 / 15);
  EXPECT_EQ(window.size(), QSize(5310 / 15, 5190 / 15));
  window.resize(9000 / 15, 6000 / 15);
  QApplication::processEvents();
  // Left list: left 30, top 20, W/2 - 60 wide, H*3/4 high (twips).
  EXPECT_EQ(List1->geometry(), QRect(2, 1, 296, 300));
  // For 9000 × 6000 twips each list is (4500 - 60) / 15 = 296 pixels wide and 4500 / 15 = 300
  // high. The right list starts where the left one ends, 2 + 296 = 298, and the button, from 262
  // to 335, stands across that line.
  EXPECT_EQ(List2->geometry(), QRect(298, 1, 296, 300));
  EXPECT_EQ(Label1->geometry().top(), 300);
  EXPECT_EQ(Command1->geometry(), QRect(262, 303, 73, 33));
}

TEST_F(frmFileTest, ClosingWritesTheThreeSettings) {
  Store("delete", "1");
  Open();
  Menu("setting_2")->trigger();  // update off
  EXPECT_FALSE(Menu("setting_2")->isChecked());
  Menu("setting_3")->trigger();
  Menu("setting_3")->trigger();  // back on
  Menu("beheer_6")->trigger();   // Finish
  // The closed window is deleted through a posted event. No event loop runs in the test, so the
  // event has to be delivered by hand before the pointer can be null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window_.isNull());
  // The 1 comes back as read and is not turned into -1. A setting switched off is written as 0,
  // and one toggled twice ends at -1.
  EXPECT_EQ(Stored("delete"), "1");
  EXPECT_EQ(Stored("update"), "0");
  EXPECT_EQ(Stored("updatedelete"), "-1");
}

TEST_F(frmFileTest, ImportFillsBothListsAndStoresTheNewWords) {
  testing::AddIgnoredRows(database_file_, {"tree"});
  program_.folder.Write("words.txt",
                        "house garden\r\ntree,flower\r\nroom4 well-known\r\na Dog dog\r\n");
  // Queued before the menu is used, because the answer must be waiting when the import shows its
  // dialog.
  program_.dialogs.QueueOpenFile(program_.folder.File("words.txt"));
  Open();
  Menu("beheer_3")->trigger();

  ASSERT_EQ(program_.dialogs.shown().size(), 1u);
  EXPECT_EQ(program_.dialogs.shown()[0].text, "Open Text File");
  EXPECT_EQ(program_.dialogs.shown()[0].title, "Text (*.txt)|*.txt");
  // Spaces, commas and line ends separate words. "room4" and "well-known" are left out altogether,
  // while "Dog" and "dog" both appear because this list keeps case forms apart.
  EXPECT_THAT(Entries(List1), ElementsAre("a", "Dog", "dog", "flower", "garden", "house", "tree"));
  EXPECT_EQ(List1->selectedItems().size(), 7);
  EXPECT_EQ(Label1->text(), "number of words in file \n 7");
  // Fewer words are stored than listed: "a" is not taken over, "dog" counts as the same word as
  // "Dog", and "tree" was there already and stays a single row.
  EXPECT_THAT(Entries(List2), ElementsAre("Dog", "flower", "garden", "house", "tree"));
  EXPECT_EQ(Label2->text(), "number of words to be ignored \n 5");
  EXPECT_THAT(Ignored(), ElementsAre("Dog", "flower", "garden", "house", "tree"));
}

TEST_F(frmFileTest, CancellingTheImportEmptiesBothListsAndChangesNoTable) {
  testing::AddIgnoredRows(database_file_, {"and"});
  Open();
  Menu("dummy_2")->trigger();
  // An empty answer stands for a cancelled dialog. The lists are emptied all the same, so
  // afterwards the right list is blank while the table still holds "and".
  program_.dialogs.QueueOpenFile(std::nullopt);
  Menu("beheer_3")->trigger();
  EXPECT_THAT(Entries(List1), IsEmpty());
  EXPECT_THAT(Entries(List2), IsEmpty());
  EXPECT_THAT(Ignored(), ElementsAre("and"));
}

TEST_F(frmFileTest, ImportingAFileThatDoesNotExistFindsNoWords) {
  testing::AddIgnoredRows(database_file_, {"and"});
  program_.dialogs.QueueOpenFile(program_.folder.File("not-there.txt"));
  Open();
  Menu("beheer_3")->trigger();
  // Looks at message boxes alone, since the list of shown dialogs also holds the file dialog. A
  // missing file counts as one with no words and is not reported.
  EXPECT_THAT(program_.dialogs.MessageTexts(), IsEmpty());
  EXPECT_THAT(Entries(List1), IsEmpty());
  EXPECT_THAT(Entries(List2), IsEmpty());
  EXPECT_EQ(Label1->text(), "number of words in file \n 0");
  EXPECT_EQ(Label2->text(), "number of words to be ignored \n 0");
  EXPECT_THAT(Ignored(), ElementsAre("and"));
  EXPECT_FALSE(std::filesystem::exists(program_.folder.File("not-there.txt")));
}

TEST_F(frmFileTest, AnUnreadableWordFileIsReportedAndTheWindowStaysUsable) {
  // A folder under the chosen name exists but cannot be read as a text file, so this gives a read
  // failure, unlike the missing file, which passes without a message.
  std::filesystem::create_directory(program_.folder.path() / "folder.txt");
  program_.dialogs.QueueOpenFile(program_.folder.File("folder.txt"));
  program_.dialogs.QueueMessage(Dialogs::Answer::kOk);
  testing::AddIndexRows(database_file_, {{"alpha", "/a"}});
  Open();
  Menu("beheer_3")->trigger();
  ASSERT_THAT(program_.dialogs.MessageTexts(), ElementsAre(HasSubstr("folder.txt")));
  EXPECT_EQ(Label1->text(), "number of words in file \n 0");
  EXPECT_THAT(Ignored(), IsEmpty());
  // Organize after the failed import shows that the database connection and the lists still work.
  Menu("dummy_2")->trigger();
  EXPECT_THAT(Entries(List1), ElementsAre("alpha"));
}

TEST_F(frmFileTest, ExportWritesBothFilesIntoTheProgramFolder) {
  testing::AddIndexRows(database_file_, {{"Tree", "/a"}, {"tree", "/b"}, {"house", "/b"}});
  // The export writes beside the program and not into the test's temporary folder, so the test
  // removes both files itself. The checks use EXPECT, so a failed one does not skip the removal.
  const std::filesystem::path folder = modQuorvel::ProgramFolder();
  const std::filesystem::path quorvel = folder / "quorvel.txt";
  const std::filesystem::path ignored = folder / "ignored.txt";
  Open();
  Menu("export_1")->trigger();
  Menu("export_2")->trigger();
  // "Tree" and "tree" give one line, in the form added first, and each line ends in CR LF. An
  // empty ignore list still produces a file, with nothing in it.
  EXPECT_EQ(testing::Slurp(quorvel), "house\r\nTree\r\n");
  EXPECT_TRUE(std::filesystem::exists(ignored));
  EXPECT_EQ(testing::Slurp(ignored), "");
  EXPECT_THAT(program_.dialogs.shown(), IsEmpty());
  std::filesystem::remove(quorvel);
  std::filesystem::remove(ignored);
}

TEST_F(frmFileTest, WithoutADatabaseEveryCommandSaysWhatFailed) {
  std::filesystem::remove(database_file_);
  // A standing answer rather than a queued one, because a message follows the opening and each of
  // the three commands.
  program_.dialogs.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  Open();
  ASSERT_EQ(program_.dialogs.MessageTexts().size(), 1u);
  EXPECT_THAT(program_.dialogs.MessageTexts()[0], HasSubstr("Quorvel.mdb"));
  Menu("dummy_2")->trigger();
  Menu("export_1")->trigger();
  Menu("beheer_1")->trigger();
  const std::vector<std::string> texts = program_.dialogs.MessageTexts();
  // One message from the opening and one each from Organize, export and Empty, in that order, so
  // texts[2] belongs to the export and texts[3] to Empty. The size is asserted first because the
  // entries are then read by index.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_THAT(texts[2], HasSubstr("could not be exported"));
  EXPECT_THAT(texts[3], HasSubstr("could not be emptied"));
  EXPECT_FALSE(std::filesystem::exists(database_file_));  // nothing created
}

}  // namespace
}  // namespace quorvel

/*
 * Drives the options window through its real widgets and compares three places: the boxes on
 * screen, the option variables in memory and the registry. Stored values have to be in place
 * before the window is built, because its constructor is what reads them. Controls are looked up
 * by object name, and menu items are triggered as actions, so no menu opens and takes the focus.
 * Where focus matters the window is first made active, since the slash rule and the selection of
 * text hang on focus events.
 */
#include "indexer/frmOptionsQuorvel.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/url_paths.h"
#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/testing/test_program.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;

// A registry store and option variables of the test's own.
class frmOptionsQuorvelTest : public ::testing::Test {
 protected:
  // Goes straight to the registry and leaves program_.settings alone, so a value stored after the
  // window is built does not show in it.
  void Store(const char* name, const char* value) {
    program_.registry.SchrijfInstelling("options", name, value);
  }
  std::string Stored(const char* name) const {
    return program_.registry.LeesInstelling("options", name);
  }
  // Whether the value exists at all.
  bool Exists(const char* name) const {
    // Reads through a second store opened on the same folder, so the answer comes from what was
    // written there and not from program_.registry.
    std::optional<platform::RegistryValue> value;
    EXPECT_TRUE(platform::RegistryStore(program_.folder.path())
                    .Read(platform::RootKey::kCurrentUser,
                          "Software\\TORVAK\\Quorvel\\options", name, &value)
                    .ok());
    return value.has_value();
  }

  template <typename T>
  T* Child(QWidget& window, const char* name) {
    // findChild also looks inside the frames, where the layouts have moved the boxes. A wrong name
    // is reported by the EXPECT, which does not end the test, so callers must pass names that the
    // constructor sets.
    T* child = window.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QAction* Menu(QWidget& window, const char* name) { return Child<QAction>(window, name); }

  // Shows the window and puts the keyboard focus into `box`.
  void FocusInto(QWidget& window, QLineEdit* box) {
    // Qt gives a widget the keyboard focus only in an active window, hence the wait. A failed
    // ASSERT here leaves this helper, not the test that called it.
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus(Qt::OtherFocusReason);
    // FocusIn only queues the selection of the text. Running it now keeps it from coming later,
    // when it could select half-typed text that the next key would replace.
    QApplication::processEvents();
    ASSERT_TRUE(box->hasFocus());
  }

  // The test framework makes a new fixture for each test, so options and messages do not carry
  // over. As a member it also outlives the windows, which are locals of the test bodies and point
  // into it.
  testing::TestProgram program_{"options-window"};
};

TEST_F(frmOptionsQuorvelTest, EveryCheckBoxHasRoomForItsText) {
  frmOptionsQuorvel window(program_.context);
  window.show();
  // Lets the layout settle before any geometry is read.
  QApplication::processEvents();
  QCheckBox* boxes[4];
  for (int index = 0; index < 4; ++index) {
    boxes[index] = Child<QCheckBox>(window, ("Check1_" + std::to_string(index)).c_str());
    // As wide as the box and its whole caption, inside the window.
    EXPECT_GE(boxes[index]->width(), boxes[index]->sizeHint().width()) << index;
    // A second bound that does not rest on the style's size hint: the caption measured in the
    // box's own font.
    EXPECT_GE(boxes[index]->width(),
              QFontMetrics(boxes[index]->font()).horizontalAdvance(boxes[index]->text()))
        << index;
    // A check box's position is relative to its frame, so it is mapped to the window before the
    // two rectangles are compared.
    const QRect on_window(boxes[index]->mapTo(&window, QPoint(0, 0)), boxes[index]->size());
    EXPECT_TRUE(window.rect().contains(on_window)) << index;
  }
  // Side by side: "Read subdirectory" | "Empty table first", "Ignore Website" | "Check URLs".
  EXPECT_LT(boxes[1]->geometry().right(), boxes[0]->geometry().left());
  EXPECT_LT(boxes[2]->geometry().right(), boxes[3]->geometry().left());
  EXPECT_EQ(boxes[1]->y(), boxes[0]->y());
}

TEST_F(frmOptionsQuorvelTest, ShowsEveryControlWithItsCaption) {
  frmOptionsQuorvel window(program_.context);
  EXPECT_EQ(window.windowTitle(), "Options");
  // The design size, wider where this system's font needs it.
  EXPECT_GE(window.width(), 3855 / 15);
  // At 15 twips to the pixel, 4920 gives 328. The constructor raises the height when the layout
  // needs more, so equality also shows that all the rows fit.
  EXPECT_EQ(window.height(), 4920 / 15);
  EXPECT_TRUE(window.isModal());
  // No control box: no close button of its own.
  EXPECT_TRUE(window.windowFlags() & Qt::CustomizeWindowHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);

  QStringList frames;
  // Children come back in the order they were made, here top to bottom. The frame around the check
  // boxes has no title and gives the empty string.
  for (const QGroupBox* frame : window.findChildren<QGroupBox*>()) frames << frame->title();
  EXPECT_THAT(frames, ElementsAre("Location  ", "", "Extensie of file(s) to be used  ",
                                  "Files to be ignored  "));
  QStringList labels;
  for (int row = 0; row < 4; ++row) {
    labels << Child<QLabel>(window, ("Label1_" + std::to_string(row)).c_str())->text();
  }
  EXPECT_THAT(labels, ElementsAre("Database", "Textfiles", "HTTP Adress", "Background"));
  QStringList checks;
  for (int index = 0; index < 4; ++index) {
    checks << Child<QCheckBox>(window, ("Check1_" + std::to_string(index)).c_str())->text();
  }
  EXPECT_THAT(checks, ElementsAre("Empty table first", "Read subdirectory", "Ignore Website",
                                  "Check URLs"));
  EXPECT_EQ(Menu(window, "beheer_1")->text(), "&Save");
  EXPECT_EQ(Menu(window, "beheer_2")->text(), "&Exit");
  for (int index = 0; index < 6; ++index) {
    EXPECT_NE(window.findChild<QLineEdit*>(("Text1_" + std::to_string(index)).c_str()), nullptr);
  }
}

TEST_F(frmOptionsQuorvelTest, LoadShowsTheStoredOptionsAndCheckingABoxCountsAsAClick) {
  Store("database", "/srv/index/");
  Store("text", "/srv/www/");
  Store("http", "http://www.example.org");
  Store("background", "paper.gif");
  Store("goahead", "htm,txt");
  Store("nofiles", "secret.htm");
  Store("table", "1");  // not -1, yet it reads as a set flag once shown
  Store("subdir", "-1");
  Store("website", "0");
  program_.settings.html = -1;  // changed in memory, never written: reverts

  frmOptionsQuorvel window(program_.context);
  QStringList texts;
  for (int index = 0; index < 6; ++index) {
    texts << Child<QLineEdit>(window, ("Text1_" + std::to_string(index)).c_str())->text();
  }
  // The address was stored without its last slash. Loading adds it: the window's own slash rule
  // covers only boxes 0 and 1.
  EXPECT_THAT(texts, ElementsAre("/srv/index/", "/srv/www/", "http://www.example.org/",
                                 "paper.gif", "htm,txt", "secret.htm"));
  EXPECT_TRUE(Child<QCheckBox>(window, "Check1_0")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(window, "Check1_1")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(window, "Check1_2")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(window, "Check1_3")->isChecked());
  // The stored "1" loads as 1, which is not 0, so the constructor checks the box; the toggled
  // signal then runs Check1_Click, which sets -1.
  EXPECT_EQ(program_.settings.table, -1);
  EXPECT_EQ(program_.settings.subdir, -1);
  EXPECT_EQ(program_.settings.website, 0);
  // Nothing is stored for this flag, and loading sets it to 0 instead of keeping the -1 from
  // memory.
  EXPECT_EQ(program_.settings.html, 0);

  // After Exit the flag stays -1 in memory; the next write stores "-1".
  Menu(window, "beheer_2")->trigger();
  EXPECT_EQ(program_.settings.table, -1);
  EXPECT_EQ(Stored("table"), "1");
  // With false as its second argument LoadSettings writes the variables to the registry instead of
  // reading them.
  program_.settings.LoadSettings(program_.registry, false);
  EXPECT_EQ(Stored("table"), "-1");
}

TEST_F(frmOptionsQuorvelTest, LeavingAFolderBoxAddsTheSlashButSavingFromTheMenuDoesNot) {
  frmOptionsQuorvel window(program_.context);
  auto* database = Child<QLineEdit>(window, "Text1_0");
  auto* text = Child<QLineEdit>(window, "Text1_1");
  auto* http = Child<QLineEdit>(window, "Text1_2");
  FocusInto(window, database);
  database->clear();
  QTest::keyClicks(database, "/data");
  QTest::keyClick(database, Qt::Key_Tab);  // focus goes on to Text1_1
  EXPECT_EQ(database->text(), "/data/");

  // The box that gets the focus has its whole text selected.
  ASSERT_TRUE(text->hasFocus());
  QApplication::processEvents();
  EXPECT_EQ(text->selectedText(), text->text());

  // An emptied folder box becomes "/" when it is left.
  text->clear();
  // A mouse reason is not one of the three that the event filter exempts, so the folder rule runs,
  // and an empty text does not end in "/".
  http->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(text->text(), "/");

  // Another box is not touched when it is left.
  QTest::keyClicks(http, "http://x");
  database->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(http->text(), "http://x");

  // Typed and saved straight from the menu: stored without the slash.
  database->clear();
  QTest::keyClicks(database, "/typed");
  // Triggering the action moves no focus, so no FocusOut reaches the box before Save copies its
  // text. The empty background box passes the address check, or nothing would be stored.
  Menu(window, "beheer_1")->trigger();
  EXPECT_EQ(Stored("database"), "/typed");
  EXPECT_EQ(Stored("text"), "/");
  EXPECT_EQ(Stored("http"), "http://x");
  EXPECT_FALSE(window.isVisible());
}

TEST_F(frmOptionsQuorvelTest, LeavingTheDatabaseBoxKeepsAServerAddressAsTyped) {
  frmOptionsQuorvel window(program_.context);
  auto* database = Child<QLineEdit>(window, "Text1_0");
  auto* text = Child<QLineEdit>(window, "Text1_1");
  for (const char* address : {"postgresql:///quorvel?host=/run/postgresql&user=quorvel_indexer",
                              "postgres://indexer@db.example/quorvel", "service=quorvel",
                              "host=db.example dbname=quorvel"}) {
    // From the second round on this takes the focus away from Text1_1, whose text then goes
    // through the folder rule. That is why the text is set anew after the loop.
    FocusInto(window, database);
    database->clear();
    QTest::keyClicks(database, address);
    QTest::keyClick(database, Qt::Key_Tab);
    ASSERT_TRUE(text->hasFocus());
    EXPECT_EQ(database->text().toStdString(), address);
  }
  // The document folder is a folder whatever it holds.
  text->setText("service=quorvel");
  // Only box 0 is exempt for server addresses; box 1 gets its slash even when its text looks like
  // one.
  database->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(text->text(), "service=quorvel/");
  Menu(window, "beheer_1")->trigger();
  EXPECT_EQ(Stored("database"), "host=db.example dbname=quorvel");
}

TEST_F(frmOptionsQuorvelTest, TabFollowsTheLayoutTopToBottomLeftToRight) {
  frmOptionsQuorvel window(program_.context);
  // The frame "Location  ", the two rows of check boxes (left box first),
  // then the extension box and the box of files to be ignored.
  const std::vector<std::string> layout_order = {
      "Text1_0",  "Text1_1",  "Text1_2",  "Text1_3", "Check1_1",
      "Check1_0", "Check1_2", "Check1_3", "Text1_4", "Text1_5"};
  FocusInto(window, Child<QLineEdit>(window, "Text1_0"));
  const auto focus_name = [] {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName().toStdString() : std::string("(none)");
  };

  std::vector<std::string> forward{focus_name()};
  // Ten presses for ten controls: the tenth leaves Text1_5 and wraps round, so the list holds
  // eleven names with Text1_0 at both ends.
  for (std::size_t press = 0; press < layout_order.size(); ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    forward.push_back(focus_name());
  }
  std::vector<std::string> expected = layout_order;
  expected.push_back(layout_order.front());  // round again to the first box
  EXPECT_EQ(forward, expected);

  // Shift+Tab walks the same way back.
  std::vector<std::string> backward{focus_name()};
  for (std::size_t press = 0; press < layout_order.size(); ++press) {
    // Qt reports Shift+Tab as a key of its own, Key_Backtab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    backward.push_back(focus_name());
  }
  // Reversed, the order runs from Text1_5 to Text1_0; the starting box is then put in front, again
  // eleven names.
  expected.assign(layout_order.rbegin(), layout_order.rend());
  expected.insert(expected.begin(), layout_order.front());
  EXPECT_EQ(backward, expected);
}

TEST_F(frmOptionsQuorvelTest, EscapeClosesWithoutStoringTextsButKeepsClickedFlags) {
  Store("goahead", "htm");
  frmOptionsQuorvel window(program_.context);
  auto* goahead = Child<QLineEdit>(window, "Text1_4");
  // A click reaches the option variable at once, without Save, which is why the flag outlasts
  // Escape while the typed text does not.
  QTest::mouseClick(Child<QCheckBox>(window, "Check1_3"), Qt::LeftButton);
  EXPECT_EQ(program_.settings.html, -1);
  FocusInto(window, goahead);
  QTest::keyClicks(goahead, ",txt");
  QTest::keyClick(goahead, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(Stored("goahead"), "htm");
  // Exit writes nothing, so a flag that was never stored still has no value in the registry.
  EXPECT_FALSE(Exists("html"));
  EXPECT_EQ(program_.settings.html, -1);

  // Opened again, the window shows the stored state and resets the flag.
  frmOptionsQuorvel again(program_.context);
  EXPECT_FALSE(Child<QCheckBox>(again, "Check1_3")->isChecked());
  EXPECT_EQ(program_.settings.html, 0);
  EXPECT_EQ(Child<QLineEdit>(again, "Text1_4")->text(), "htm");
}

TEST_F(frmOptionsQuorvelTest, SaveWritesEveryOptionAndParsesBothLists) {
  // An option without a control in this window. Save writes all options, so the value loaded by
  // the constructor must come back unchanged.
  Store("report", "7");
  Store("goahead", "htm");
  frmOptionsQuorvel window(program_.context);
  auto* goahead = Child<QLineEdit>(window, "Text1_4");
  auto* nofiles = Child<QLineEdit>(window, "Text1_5");
  goahead->setText("HTM, Txt,");
  nofiles->setText(" spaced ");
  QTest::mouseClick(Child<QCheckBox>(window, "Check1_1"), Qt::LeftButton);
  Menu(window, "beheer_1")->trigger();

  EXPECT_EQ(Stored("goahead"), "HTM, Txt,");
  EXPECT_EQ(Stored("nofiles"), " spaced ");  // exactly as typed
  EXPECT_EQ(Stored("report"), "7");
  EXPECT_EQ(Stored("subdir"), "-1");
  EXPECT_EQ(Stored("table"), "0");
  // Parsing "HTM, Txt," lowers the case and splits at the commas. The blank before "txt" stays,
  // and the trailing comma adds no entry.
  EXPECT_THAT(program_.settings.ExtensionList, ElementsAre("htm", " txt"));
  EXPECT_THAT(program_.settings.IgnoredFileList, ElementsAre(" spaced "));
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST_F(frmOptionsQuorvelTest, SaveWithAnEmptyExtensionBoxLeavesNoExtension) {
  Store("goahead", "htm");
  // Leftovers from an earlier parse. The constructor does not parse the lists, so the count of 0
  // below can only come from Save.
  program_.settings.ExtensionList = {"old"};
  program_.settings.ExtensionCount = 1;
  frmOptionsQuorvel window(program_.context);
  Child<QLineEdit>(window, "Text1_4")->clear();
  Menu(window, "beheer_1")->trigger();
  EXPECT_EQ(program_.settings.ExtensionCount, 0);
  EXPECT_EQ(Stored("goahead"), "");
  // Tells an empty value that was written from one that was removed.
  EXPECT_TRUE(Exists("goahead"));
}

// An address option that may not go into a page: stored, it shows as empty
// with a box that names it; typed, it is not saved and the window stays open.
TEST_F(frmOptionsQuorvelTest, AddressesThatMayNotGoIntoAPageAreRefused) {
  Store("http", "http://www.site.example/");
  Store("background", "javascript:alert(1)");
  // The constructor itself shows the message about the refused value, so the answer has to be
  // queued before the window is made.
  program_.dialogs.QueueMessage(Dialogs::Answer::kOk);
  frmOptionsQuorvel window(program_.context);
  EXPECT_THAT(program_.dialogs.MessageTexts(),
              ElementsAre(RefusedAddressOptionText("background")));
  auto* http = Child<QLineEdit>(window, "Text1_2");
  auto* background = Child<QLineEdit>(window, "Text1_3");
  EXPECT_EQ(http->text(), "http://www.site.example/");
  EXPECT_EQ(background->text(), "");

  // Browsers read a leading "//" as the name of another host, not as a path on the same site.
  http->setText("//evil.example/");
  background->setText("images/paper.gif");
  program_.dialogs.QueueMessage(Dialogs::Answer::kOk);
  Menu(window, "beheer_1")->trigger();
  // The texts add up over the whole test. The second click adds just one, as Save stops at the
  // first refused address and checks http before background.
  EXPECT_THAT(program_.dialogs.MessageTexts(),
              ElementsAre(RefusedAddressOptionText("background"), RefusedAddressOptionText("http")));
  EXPECT_EQ(Stored("http"), "http://www.site.example/");
  // A refused Save writes nothing, not even the background that is now acceptable. Showing the old
  // value as an empty box did not change the registry either.
  EXPECT_EQ(Stored("background"), "javascript:alert(1)");
  EXPECT_NE(window.result(), QDialog::Accepted);

  // Mended, both are saved.
  http->setText("/docs/");
  Menu(window, "beheer_1")->trigger();
  EXPECT_EQ(Stored("http"), "/docs/");
  EXPECT_EQ(Stored("background"), "images/paper.gif");
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace quorvel

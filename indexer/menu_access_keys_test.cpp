// Access keys through the real windows: key presses as the user makes them,
// the menus and highlights they lead to.
#include "indexer/menu_access_keys.h"

#include <filesystem>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/testing/desktop_fakes.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/core/testing/word_list_database.h"
#include "indexer/frmFile.h"
#include "indexer/frmZoekQuorvel.h"
#include "indexer/mdiMain.h"
#include "indexer/testing/test_program.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Presses `key` where the keyboard is: the open menu, else the focus widget.
void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::activePopupWidget();
  if (target == nullptr) target = QApplication::focusWidget();
  if (target == nullptr) target = window;
  QTest::keyClick(target, key, modifiers);
  QTest::qWait(20);
}

// The highlighted title of `bar` ("" when the bar is not in use).
std::string Title(QMenuBar* bar) {
  return bar->activeAction() != nullptr ? bar->activeAction()->text().toStdString() : "";
}

// The open menu ("" when none) and its highlighted item ("" when none).
std::string OpenMenu() {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return menu != nullptr ? menu->title().toStdString() : "";
}
std::string Item() {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return menu != nullptr && menu->activeAction() != nullptr
             ? menu->activeAction()->text().toStdString()
             : "";
}

class MenuAccessKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.File("db"));
    std::filesystem::create_directories(folder_.File("site"));
    platform::RegistryStore store(folder_.File("registry"));
    const std::string key = testing::OptionsKeyOfThisProgram();
    for (const auto& [name, value] :
         {std::pair<const char*, std::string>{"database", folder_.File("db") + "/"},
          {"text", folder_.File("site") + "/"}}) {
      ASSERT_TRUE(store.Write(platform::RootKey::kCurrentUser, key, name,
                              platform::RegistryValue::String(value))
                      .ok());
    }
    dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  }

  // Opens the main window with no automatic run: the File menu was opened
  // (and closed) first, which counts as a click on a title.
  void OpenMain() {
    main_ = std::make_unique<mdiMain>(dialogs_, RunPauses{0.2, 0, 0}, folder_.File("keys.LOG"));
    ASSERT_TRUE(main_->StartedUp());
    QMenu* file = main_->findChild<QMenu*>("dummy_1");
    file->popup(QPoint(0, 0));
    file->close();
    main_->show();
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    bar_ = main_->menuBar();
    focus_ = QApplication::focusWidget();
  }

  quorvel::testing::TempFolder folder_;
  quorvel::testing::ScopedEnv registry_{"QUORVEL_REGISTRY", folder_.File("registry")};
  quorvel::testing::ScriptedDialogs dialogs_;
  quorvel::testing::RecordingProgramStarter programs_;  // settings only: nothing starts
  quorvel::testing::RecordingWindowLists lists_;
  std::unique_ptr<mdiMain> main_;
  QMenuBar* bar_ = nullptr;
  QPointer<QWidget> focus_;  // where the keyboard was before the menus
};

TEST_F(MenuAccessKeysTest, AltLetterOpensTheLeftmostTitleThenEachNextOne) {
  OpenMain();
  // &Input and &Info: Input, Info, Input, whatever came before.
  for (const char* expected : {"&Input", "&Info", "&Input"}) {
    Press(main_.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(Title(bar_), expected);
    EXPECT_EQ(OpenMenu(), expected);
  }
  Press(main_.get(), Qt::Key_Escape);  // closes the menu, the title stays highlighted
  EXPECT_EQ(OpenMenu(), "");
  EXPECT_EQ(Title(bar_), "&Input");
  Press(main_.get(), Qt::Key_Escape);  // leaves the bar
  EXPECT_EQ(Title(bar_), "");
  EXPECT_EQ(QApplication::focusWidget(), focus_);

  // After the bar was left, the first press starts at the leftmost again.
  Press(main_.get(), Qt::Key_I, Qt::AltModifier);
  Press(main_.get(), Qt::Key_I, Qt::AltModifier);
  Press(main_.get(), Qt::Key_Escape);
  Press(main_.get(), Qt::Key_Escape);
  Press(main_.get(), Qt::Key_I, Qt::AltModifier);
  EXPECT_EQ(OpenMenu(), "&Input");

  // Modal windows that the keys open are noted and closed, so that a wrong
  // choice fails the test instead of waiting for a click.
  std::vector<std::string> shown;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(top);
      if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
        shown.push_back(dialog->metaObject()->className());
        dialog->close();
      }
    }
  });
  closer.start();

  // "Alt+I, S" is always Input > Single word: it asks for a word to ignore.
  dialogs_.QueueInput(std::nullopt);
  dialogs_.QueueInput(std::nullopt);
  Press(main_.get(), Qt::Key_S);
  EXPECT_EQ(dialogs_.InputPrompts().size(), 1u);
  EXPECT_EQ(Title(bar_), "");

  // "Alt+I, Alt+I, S" is Info > System.
  Press(main_.get(), Qt::Key_I, Qt::AltModifier);
  Press(main_.get(), Qt::Key_I, Qt::AltModifier);
  Press(main_.get(), Qt::Key_S);
  QTest::qWait(100);
  EXPECT_THAT(shown, ElementsAre("quorvel::frmSysInfo"));
  EXPECT_EQ(dialogs_.InputPrompts().size(), 1u);
}

TEST_F(MenuAccessKeysTest, ASharedLetterHighlightsATitleWithoutAMenuAndEnterChoosesIt) {
  OpenMain();
  // &Output and &Options have no menus: a press highlights, none opens.
  Press(main_.get(), Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(Title(bar_), "&Output");
  Press(main_.get(), Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(Title(bar_), "&Options");
  Press(main_.get(), Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(Title(bar_), "&Output");
  EXPECT_TRUE(main_->findChildren<frmZoekQuorvel*>().isEmpty());

  // Escape leaves the bar, choosing nothing.
  Press(main_.get(), Qt::Key_Escape);
  EXPECT_EQ(Title(bar_), "");
  EXPECT_EQ(QApplication::focusWidget(), focus_);
  EXPECT_TRUE(main_->findChildren<frmZoekQuorvel*>().isEmpty());

  // From an open menu, Alt+O goes to the titles, not to the menu's items.
  Press(main_.get(), Qt::Key_I, Qt::AltModifier);
  Press(main_.get(), Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(OpenMenu(), "");
  EXPECT_EQ(Title(bar_), "&Output");

  // Enter chooses the highlighted title.
  Press(main_.get(), Qt::Key_Return);
  EXPECT_EQ(Title(bar_), "");
  EXPECT_EQ(main_->findChildren<frmZoekQuorvel*>().size(), 1);
}

TEST_F(MenuAccessKeysTest, InAMenuASharedLetterMovesTheHighlightAndEnterChooses) {
  ClassRegistry registry(dialogs_, programs_, lists_);
  registry.clKeyName = "Software\\TORVAK\\Quorvel\\";
  ClassAlgemeen algemeen(dialogs_, folder_.File("words.LOG"));
  modQuorvel settings;
  settings.database = folder_.File("db") + "/";
  testing::CreateWordListDatabase(settings.database + "Quorvel.mdb");
  ProgramContext context{&settings, &registry, &algemeen, dialogs_};
  QPointer<frmFile> words = new frmFile(context);
  words->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(words));
  QMenuBar* bar = words->menuBar();

  // File: &Empty, &Import, &Export (a submenu), &Finish.
  Press(words, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(OpenMenu(), "&File");
  EXPECT_EQ(Item(), "");
  for (const char* expected : {"&Empty", "&Export", "&Empty", "&Export"}) {
    Press(words, Qt::Key_E);
    EXPECT_EQ(Item(), expected);
    EXPECT_EQ(OpenMenu(), "&File");  // the Export submenu stays closed
  }
  QTest::qWait(400);  // longer than the menu's hover delay
  EXPECT_EQ(OpenMenu(), "&File");
  Press(words, Qt::Key_Return);
  EXPECT_EQ(OpenMenu(), "&Export");
  Press(words, Qt::Key_Escape);
  EXPECT_EQ(OpenMenu(), "&File");

  // Alt+F in the open menu is the title again, never its item &Finish.
  Press(words, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(OpenMenu(), "&File");
  EXPECT_TRUE(words->isVisible());
  // A letter that no item has changes nothing.
  Press(words, Qt::Key_Z);
  EXPECT_EQ(OpenMenu(), "&File");

  // Settings: &Delete from Quorvel, update after &Moving word, update after
  // &Deleting word.
  QAction* delete_setting = words->findChild<QAction*>("setting_1");
  QAction* deleting_setting = words->findChild<QAction*>("setting_3");
  QAction* moving_setting = words->findChild<QAction*>("setting_2");
  ASSERT_TRUE(delete_setting && deleting_setting && moving_setting);
  Press(words, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(Title(bar), "&Settings");
  Press(words, Qt::Key_D);
  EXPECT_EQ(Item(), "&Delete from Quorvel");
  Press(words, Qt::Key_D);
  EXPECT_EQ(Item(), "update after &Deleting word");
  EXPECT_TRUE(deleting_setting->isChecked());
  Press(words, Qt::Key_Return);
  EXPECT_FALSE(deleting_setting->isChecked());
  EXPECT_TRUE(delete_setting->isChecked());
  EXPECT_EQ(OpenMenu(), "");

  // A letter that only one item has chooses it at once.
  Press(words, Qt::Key_S, Qt::AltModifier);
  Press(words, Qt::Key_M);
  EXPECT_FALSE(moving_setting->isChecked());
  EXPECT_EQ(OpenMenu(), "");
  delete words.data();
}

}  // namespace
}  // namespace quorvel

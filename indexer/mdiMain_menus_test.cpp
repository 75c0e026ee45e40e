// The main window's menus open the program's other windows.
#include <filesystem>
#include <optional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/frmAbout.h"
#include "indexer/frmFile.h"
#include "indexer/frmOptionsQuorvel.h"
#include "indexer/frmSysInfo.h"
#include "indexer/frmZoekQuorvel.h"
#include "indexer/mdiMain.h"
#include "indexer/testing/test_program.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.File("db"));
    std::filesystem::create_directories(folder_.File("site"));
    platform::RegistryStore store(folder_.File("registry"));
    key_ = testing::OptionsKeyOfThisProgram();
    const std::string& key = key_;
    ASSERT_TRUE(store.Write(platform::RootKey::kCurrentUser, key, "database",
                            platform::RegistryValue::String(folder_.File("db") + "/"))
                    .ok());
    ASSERT_TRUE(store.Write(platform::RootKey::kCurrentUser, key, "text",
                            platform::RegistryValue::String(folder_.File("site") + "/"))
                    .ok());
    dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  }

  QAction* Action(mdiMain& window, const char* name) {
    QAction* action = window.findChild<QAction*>(QLatin1String(name));
    EXPECT_NE(action, nullptr) << name;
    return action;
  }

  // Triggers `action`, which opens a modal window; records the window's
  // class and closes it.
  static std::string TriggerModal(QAction* action) {
    std::string shown;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&shown, &closer] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
          shown = dialog->metaObject()->className();
          dialog->close();
          closer.stop();
          return;
        }
      }
    });
    closer.start();
    // A modal window that never appears must not hang the test.
    QTimer::singleShot(10000, &closer, [&closer] { closer.stop(); });
    action->trigger();
    return shown;
  }

  std::string Stored(const std::string& name) {
    std::optional<platform::RegistryValue> value;
    EXPECT_TRUE(platform::RegistryStore(folder_.File("registry"))
                    .Read(platform::RootKey::kCurrentUser, key_, name, &value)
                    .ok());
    return value ? value->text : "<missing>";
  }

  // Makes `window` the active window again, as a click on it would.
  static void Activate(QWidget* window, int line = __builtin_LINE()) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "line " << line;
  }

  // The distance between the centres of two windows' frames.
  static int CentreDistance(const QWidget* a, const QWidget* b) {
    return (a->frameGeometry().center() - b->frameGeometry().center()).manhattanLength();
  }

  std::string key_;
  quorvel::testing::TempFolder folder_;
  quorvel::testing::ScopedEnv registry_{"QUORVEL_REGISTRY", folder_.File("registry")};
  quorvel::testing::ScriptedDialogs dialogs_;
};

TEST_F(MainMenuTest, EveryMenuOpensItsWindow) {
  // Every activation pauses (also when a modal window closes); clicking a
  // title before the first pause ends keeps the automatic run from starting.
  mdiMain window(dialogs_, RunPauses{0.3, 0, 0}, folder_.File("menu.LOG"));
  ASSERT_TRUE(window.StartedUp());
  window.show();

  Action(window, "dummy_3")->trigger();  // "&Output"
  ASSERT_EQ(window.findChildren<frmZoekQuorvel*>().size(), 1);
  EXPECT_TRUE(window.findChild<frmZoekQuorvel*>()->isVisible());
  Action(window, "dummy_3")->trigger();  // a second click shows the same window
  EXPECT_EQ(window.findChildren<frmZoekQuorvel*>().size(), 1);

  Action(window, "in_2")->trigger();  // "&Input", "&File"
  ASSERT_EQ(window.findChildren<frmFile*>().size(), 1);
  EXPECT_TRUE(window.findChild<frmFile*>()->isVisible());

  Action(window, "info_3")->trigger();  // "&Info", "&About"
  ASSERT_EQ(window.findChildren<frmAbout*>().size(), 1);
  EXPECT_TRUE(window.findChild<frmAbout*>()->isVisible());

  EXPECT_EQ(TriggerModal(Action(window, "dummy_4")), "quorvel::frmOptionsQuorvel");
  EXPECT_EQ(TriggerModal(Action(window, "info_1")), "quorvel::frmSysInfo");
  EXPECT_EQ(TriggerModal(Action(window, "info_2")), "quorvel::frmSysInfo");

  // Windows that delete themselves on closing are gone afterwards.
  window.findChild<frmFile*>()->close();
  window.findChild<frmZoekQuorvel*>()->close();
  QTest::qWait(50);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.findChildren<frmFile*>().isEmpty());
  EXPECT_TRUE(window.findChildren<frmZoekQuorvel*>().isEmpty());

  // No run started: the menu clicks came first.
  QTest::qWait(500);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainMenuTest, AWindowThatIsOpenIsBroughtForwardInsteadOfOpenedAgain) {
  mdiMain window(dialogs_, RunPauses{0.3, 0, 0}, folder_.File("menu.LOG"));
  ASSERT_TRUE(window.StartedUp());
  window.show();
  Activate(&window);

  // Word list: a second Input > File brings the first forward, so no second
  // window can write its settings over the first one's.
  Action(window, "in_2")->trigger();
  ASSERT_EQ(window.findChildren<frmFile*>().size(), 1);
  QPointer<frmFile> words = window.findChild<frmFile*>();
  ASSERT_TRUE(QTest::qWaitForWindowActive(words));
  words->findChild<QAction*>("setting_1")->trigger();  // "&Delete from Quorvel" off
  Activate(&window);
  Action(window, "in_2")->trigger();
  EXPECT_EQ(window.findChildren<frmFile*>().size(), 1);
  EXPECT_TRUE(QTest::qWaitForWindowActive(words));
  words->close();
  EXPECT_EQ(Stored("delete"), "0");

  // The search window and About, each asked for again while the other one
  // has the keyboard.
  Action(window, "dummy_3")->trigger();
  QPointer<frmZoekQuorvel> search = window.findChild<frmZoekQuorvel*>();
  ASSERT_TRUE(QTest::qWaitForWindowActive(search));
  Action(window, "info_3")->trigger();
  QPointer<frmAbout> about = window.findChild<frmAbout*>();
  ASSERT_TRUE(QTest::qWaitForWindowActive(about));
  Activate(search);
  Action(window, "info_3")->trigger();
  EXPECT_TRUE(QTest::qWaitForWindowActive(about));
  Action(window, "dummy_3")->trigger();
  EXPECT_TRUE(QTest::qWaitForWindowActive(search));
  EXPECT_EQ(window.findChildren<frmAbout*>().size(), 1);
  EXPECT_EQ(window.findChildren<frmZoekQuorvel*>().size(), 1);

  // The modal windows: asking again while one is open opens no second one.
  for (const char* name : {"dummy_4", "info_1"}) {
    int open_while_asked_again = -1;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      QDialog* shown = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) shown = dialog;
      }
      if (shown == nullptr) return;
      watcher.stop();
      Action(window, name)->trigger();
      open_while_asked_again = 0;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible() && top->isModal()) {
          ++open_while_asked_again;
        }
      }
      shown->close();
    });
    watcher.start();
    QTimer::singleShot(10000, &watcher, [&watcher] { watcher.stop(); });
    Action(window, name)->trigger();
    EXPECT_EQ(open_while_asked_again, 1) << name;
  }
}

TEST_F(MainMenuTest, WindowsWithoutAPlaceOfTheirOwnOpenCentredOnTheMainWindow) {
  mdiMain window(dialogs_, RunPauses{0.3, 0, 0}, folder_.File("menu.LOG"));
  ASSERT_TRUE(window.StartedUp());
  window.move(120, 90);
  window.show();
  Activate(&window);

  Action(window, "in_2")->trigger();
  EXPECT_LE(CentreDistance(window.findChild<frmFile*>(), &window), 2);
  Action(window, "dummy_3")->trigger();
  EXPECT_LE(CentreDistance(window.findChild<frmZoekQuorvel*>(), &window), 2);

  int options_distance = -1;
  QTimer::singleShot(100, &window, [&] {
    if (auto* options = window.findChild<frmOptionsQuorvel*>()) {
      options_distance = CentreDistance(options, &window);
    }
  });
  EXPECT_EQ(TriggerModal(Action(window, "dummy_4")), "quorvel::frmOptionsQuorvel");
  EXPECT_LE(options_distance, 2);
  EXPECT_GE(options_distance, 0);
}

}  // namespace
}  // namespace quorvel

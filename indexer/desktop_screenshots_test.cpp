// Every window of the program on a real X display with a window manager,
// opened through the menus as a user opens them: the whole screen is saved
// as a picture for each, and each window is checked to lie on the screen and
// (where it has no place of its own) over the main window. Runs only when
// QUORVEL_SCREENSHOT_DIR names a folder and the platform is xcb
// (scripts/screenshots.sh starts Xvfb and openbox for it).
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "indexer/core/testing/word_list_database.h"
#include "indexer/file_controls.h"
#include "indexer/frmAbout.h"
#include "indexer/frmFile.h"
#include "indexer/frmZoekQuorvel.h"
#include "indexer/mdiMain.h"
#include "indexer/qt_dialogs.h"
#include "indexer/testing/test_program.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

class DesktopScreenshotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* target = std::getenv("QUORVEL_SCREENSHOT_DIR");
    if (target == nullptr || *target == '\0' || QGuiApplication::platformName() != "xcb") {
      GTEST_SKIP() << "needs QUORVEL_SCREENSHOT_DIR and an X display (scripts/screenshots.sh)";
    }
    out_ = target;
    std::filesystem::create_directories(out_);
    screen_ = QGuiApplication::primaryScreen()->geometry();
  }

  // Saves the whole screen, window manager frames included, once the window
  // manager has mapped `window` at its size and it has stopped moving. A
  // loaded machine may take seconds for that, a fast one a few milliseconds.
  void Shoot(const QWidget* window, const std::string& name) {
    QRect last;
    int unchanged = 0;
    const bool settled = QTest::qWaitFor(
        [window, &last, &unchanged] {
          const QRect frame = window->frameGeometry();
          const bool mapped = window->isVisible() && window->windowHandle() != nullptr &&
                              window->windowHandle()->isExposed() && frame.width() > 1 &&
                              frame.height() > 1;
          unchanged = mapped && frame == last ? unchanged + 1 : 0;
          last = frame;
          return unchanged >= 5;
        },
        20000);
    EXPECT_TRUE(settled) << name << " was never mapped at its size";
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QString::fromStdString((out_ / (name + ".png")).string()), "PNG"))
        << name;
  }

  // Checks that `window` lies on the screen and, when `centred`, over the
  // middle of `main`.
  void CheckPlace(const QWidget* window, const QWidget* main, bool centred,
                  const std::string& name) {
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(screen_.contains(frame)) << name << " at " << frame.x() << "," << frame.y();
    if (centred) {
      const QPoint offset = frame.center() - main->frameGeometry().center();
      EXPECT_LE(offset.manhattanLength(), 30)
          << name << " off by " << offset.x() << "," << offset.y() << " frame " << frame.x() << ","
          << frame.y() << " " << frame.width() << "x" << frame.height() << " main "
          << main->frameGeometry().x() << "," << main->frameGeometry().y() << " "
          << main->frameGeometry().width() << "x" << main->frameGeometry().height();
    }
  }

  // Runs `open`, which shows a modal window; shoots and checks it, then
  // closes it.
  void ShootModal(const std::function<void()>& open, const QWidget* main, bool centred,
                  const std::string& name) {
    bool seen = false;
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      // The system information window is shown by its load before it is
      // made modal, so Qt never counts it as the active modal window.
      QWidget* modal = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) modal = dialog;
      }
      if (modal == nullptr) return;
      watcher.stop();
      seen = true;
      Shoot(modal, name);
      CheckPlace(modal, main, centred, name);
      modal->close();
    });
    watcher.start();
    QTimer::singleShot(20000, &watcher, [&watcher] { watcher.stop(); });
    open();
    EXPECT_TRUE(seen) << name;
  }

  std::filesystem::path out_;
  QRect screen_;
  quorvel::testing::TempFolder folder_{"desktop-shots"};
  quorvel::testing::ScopedEnv registry_{"QUORVEL_REGISTRY", folder_.File("registry")};
};

TEST_F(DesktopScreenshotsTest, EveryWindowOnTheScreen) {
  // A document folder with a long name, so the search window has to wrap it.
  const std::string docs =
      folder_.File("sites/www.example-gardening-society.org/members/archive/2026/") ;
  std::filesystem::create_directories(docs);
  std::filesystem::create_directories(folder_.File("db"));
  ASSERT_TRUE(CreateIndexDatabase(folder_.File("db/Quorvel.mdb")).ok());
  testing::AddIndexRows(folder_.File("db/Quorvel.mdb"), {{"garden", docs + "index.htm"},
                                                         {"garden", docs + "roses.htm"},
                                                         {"roses", docs + "roses.htm"}});
  testing::AddIgnoredRows(folder_.File("db/Quorvel.mdb"), {"and", "the"});
  folder_.Write("words.txt", "house garden tree\r\n");
  platform::RegistryStore store(folder_.File("registry"));
  const std::string key = testing::OptionsKeyOfThisProgram();
  for (const auto& [name, value] :
       {std::pair<const char*, std::string>{"database", folder_.File("db") + "/"},
        {"text", docs},
        {"http", "http://www.example-gardening-society.org/"},
        {"goahead", "htm,html,txt"}}) {
    ASSERT_TRUE(store.Write(platform::RootKey::kCurrentUser, key, name,
                            platform::RegistryValue::String(value))
                    .ok());
  }

  // Real boxes: the screenshots show them.
  const std::unique_ptr<Dialogs> dialogs = MakeQtDialogs();
  mdiMain main(*dialogs, RunPauses{0.2, 0, 0}, folder_.File("shots.LOG"));
  ASSERT_TRUE(main.StartedUp());
  // Opening a menu first counts as a click on a title: no run starts.
  QMenu* file = main.findChild<QMenu*>("dummy_1");
  file->popup(QPoint(0, 0));
  file->close();
  main.move(screen_.center() - QPoint(main.width() / 2, main.height() / 2));
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  Shoot(&main, "mdiMain");
  CheckPlace(&main, &main, false, "mdiMain");

  // Made as small as it goes: the window manager stops it at the outer
  // minimum of 5490 x 5490 twips.
  const QSize normal = main.size();
  main.resize(1, 1);
  Shoot(&main, "mdiMain-minimum");
  EXPECT_EQ(main.frameGeometry().size(), QSize(366, 366));
  // The pointer over a folder name the list cuts: its full path.
  auto* dir2 = main.findChild<DirList*>("Dir2");
  for (int row = 0; row < dir2->count(); ++row) {
    if (!dir2->item(row)->text().contains("gardening")) continue;
    const QPoint at = dir2->visualItemRect(dir2->item(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, dir2->viewport()->mapToGlobal(at));
    QApplication::sendEvent(dir2->viewport(), &help);
  }
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
  EXPECT_TRUE(QToolTip::text().endsWith("www.example-gardening-society.org"))
      << QToolTip::text().toStdString();
  QTest::qWait(200);
  Shoot(&main, "mdiMain-folder-tooltip");
  QToolTip::hideText();
  main.resize(normal);

  // The access keys: Alt+I twice opens the second title with I, Info.
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  for (int press = 0; press < 2; ++press) {
    QWidget* target = QApplication::activePopupWidget() != nullptr
                          ? QApplication::activePopupWidget()
                          : QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : &main, Qt::Key_I, Qt::AltModifier);
    QTest::qWait(100);
  }
  Shoot(&main, "mdiMain-info-menu");
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

  main.findChild<QAction*>("dummy_3")->trigger();
  auto* search = main.findChild<frmZoekQuorvel*>();
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(search));
  Shoot(search, "frmZoekQuorvel");
  CheckPlace(search, &main, true, "frmZoekQuorvel");
  // Enter searches; the caption says what the page lists. Escape closes.
  search->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(search));
  auto* text1 = search->findChild<QLineEdit*>("Text1");
  text1->setFocus();
  QTest::keyClicks(text1, "garden");
  QTest::keyClick(text1, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor(
      [search] { return search->windowTitle() == "Searching - 2 files found"; }, 5000))
      << search->windowTitle().toStdString();
  Shoot(search, "frmZoekQuorvel-found");
  QTest::keyClick(text1, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&main] { return main.findChild<frmZoekQuorvel*>() == nullptr; },
                              5000));

  main.findChild<QAction*>("in_2")->trigger();
  auto* words = main.findChild<frmFile*>();
  ASSERT_NE(words, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(words));
  words->findChild<QAction*>("dummy_2")->trigger();  // "&Organize"
  Shoot(words, "frmFile");
  CheckPlace(words, &main, true, "frmFile");
  // At its smallest the letter button stands between the two counts.
  const QSize words_size = words->size();
  words->resize(1, 1);
  Shoot(words, "frmFile-minimum");
  words->resize(words_size);
  // The import's file dialog, over the word list.
  ShootModal([words] { words->findChild<QAction*>("beheer_3")->trigger(); }, words, true,
             "frmFile-import");
  words->close();

  ShootModal([&main] { main.findChild<QAction*>("dummy_4")->trigger(); }, &main, true,
             "frmOptionsQuorvel");
  // System information and About keep the place their load gives them.
  ShootModal([&main] { main.findChild<QAction*>("info_1")->trigger(); }, &main, false,
             "frmSysInfo");
  main.findChild<QAction*>("info_3")->trigger();
  auto* about = main.findChild<frmAbout*>();
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  Shoot(about, "frmAbout");
  CheckPlace(about, &main, false, "frmAbout");
  about->close();

  // A run from a folder that does not exist: greyed in the folder list, and
  // named in a box when Go is pressed; the run then ends the program.
  main.findChild<DirList*>("Dir2")->SetPath(folder_.File("no-such-folder"));
  main.activateWindow();
  Shoot(&main, "mdiMain-missing-folder");
  ShootModal([&main] { main.findChild<QPushButton*>("Command1")->click(); }, &main, true,
             "mdiMain-missing-folder-message");
  EXPECT_TRUE(QTest::qWaitFor([&main] { return !main.isVisible(); }, 10000));
}

}  // namespace
}  // namespace quorvel

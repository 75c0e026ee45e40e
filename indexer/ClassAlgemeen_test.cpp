#include "indexer/ClassAlgemeen.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/core/testing/scripted_dialogs.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The utilities logging into a folder of their own; a box that was not
// queued fails the test.
struct Utilities {
  quorvel::testing::TempFolder folder;
  quorvel::testing::ScriptedDialogs dialogs;
  ClassAlgemeen algemeen{dialogs, folder.File("x.LOG")};
};

struct PlaceCase {
  long parent_width, parent_height, width, height;
  long left;
  double top;
};

TEST(CenterFormPlaceTest, UsesOnlyTheParentsSize) {
  const PlaceCase cases[] = {
      // 960 x 720 twips screen, 480 x 360 window: left 240, top 0.85*360-180.
      {960, 720, 480, 360, 240, 126},
      // Integer division of odd sizes before the factor.
      {1001, 701, 301, 201, 350, 0.85 * 350 - 100},
      // A window larger than its parent goes to negative places.
      {300, 300, 600, 600, -150, 0.85 * 150 - 300},
  };
  for (const PlaceCase& c : cases) {
    const FormPlace place = CenterFormPlace(c.parent_width, c.parent_height, c.width, c.height);
    EXPECT_EQ(place.left, c.left) << c.parent_width << "x" << c.parent_height;
    EXPECT_DOUBLE_EQ(place.top, c.top) << c.parent_width << "x" << c.parent_height;
  }
}

TEST(VerwijderTest, TakesOutTheFirstAmpersand) {
  EXPECT_EQ(Verwijder("&File"), "File");
  EXPECT_EQ(Verwijder("Save &As"), "Save As");
  EXPECT_EQ(Verwijder("no mnemonic"), "no mnemonic");
  EXPECT_EQ(Verwijder("&Fish && &Chips"), "Fish && &Chips");
  EXPECT_EQ(Verwijder("&"), "");
}

TEST(ClassAlgemeenTest, LogAppendsTimeStampedLinesAndKeepsWhatWasThere) {
  quorvel::testing::TempFolder folder;
  const std::string log = folder.File("Quorvel.LOG");
  folder.Write("Quorvel.LOG", "earlier entry\r\n");
  {
    quorvel::testing::ScriptedDialogs dialogs;  // fails the test on any box
    ClassAlgemeen algemeen(dialogs, log);
    algemeen.WriteLogFile("first");
    algemeen.WriteLogFile("second\twith tab");
  }
  const std::string content = quorvel::testing::Slurp(log);
  EXPECT_THAT(content,
              MatchesRegex("earlier entry\r\n"
                           "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\tfirst\r\n"
                           "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\tsecond\twith tab\r\n"));
}

TEST(ClassAlgemeenTest, LogThatCannotBeOpenedStaysClosedWithoutComplaint) {
  quorvel::testing::TempFolder folder;
  // A folder where the log file should be.
  folder.Write("Quorvel.LOG/keep.txt", "kept");
  quorvel::testing::ScriptedDialogs dialogs;  // fails the test on any box
  ClassAlgemeen algemeen(dialogs, folder.File("Quorvel.LOG"));
  algemeen.WriteLogFile("lost");
  algemeen.WriteLogFile("lost too");
  EXPECT_EQ(quorvel::testing::Slurp(folder.File("Quorvel.LOG/keep.txt")), "kept");
}

TEST(ClassAlgemeenTest, LogEntryThatCannotBeWrittenIsLostAloneWithoutComplaint) {
  quorvel::testing::TempFolder folder;
  const std::string log = folder.File("Quorvel.LOG");
  quorvel::testing::FaultyFileSystem faulty;
  quorvel::testing::ScriptedDialogs dialogs;  // fails the test on any box
  ClassAlgemeen algemeen(dialogs, log, faulty);
  faulty.FailWritesFrom(2);  // a full disk from the second entry on
  algemeen.WriteLogFile("first");
  algemeen.WriteLogFile("lost");
  faulty.FailWritesFrom(0);  // room again
  algemeen.WriteLogFile("third");
  EXPECT_EQ(faulty.writes(), 3);
  EXPECT_THAT(quorvel::testing::Slurp(log),
              MatchesRegex("[0-9: -]{19}\tfirst\r\n[0-9: -]{19}\tthird\r\n"));
}

TEST(ClassAlgemeenTest, ProgramWhosePathIsUnknownLogsAsQuorvelInTheStateFolder) {
  quorvel::testing::TempFolder folder;
  const char* saved = ::getenv("XDG_STATE_HOME");
  const std::string kept = saved != nullptr ? saved : "";
  ::setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
  quorvel::testing::FaultyFileSystem faulty;
  faulty.FailProgramPath();
  const std::string log = DefaultLogFile(faulty);
  if (saved != nullptr) {
    ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
  EXPECT_EQ(log, folder.File("quorvel/Quorvel.LOG"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("quorvel")));
}

// The test binary's folder may be written, so only a failing check moves
// the log into the state folder; a state folder that cannot be made still
// names the log there, which then is not written.
TEST(ClassAlgemeenTest, LogFolderChecksThatFailLogIntoTheStateFolder) {
  quorvel::testing::TempFolder folder;
  quorvel::testing::ScopedEnv state("XDG_STATE_HOME", folder.path().string());
  quorvel::testing::FaultyFileSystem refused;
  refused.FailMeasuresFrom(1, EACCES);
  EXPECT_EQ(DefaultLogFile(refused), folder.File("quorvel/indexer_tests.LOG"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("quorvel")));

  quorvel::testing::TempFolder other;
  quorvel::testing::ScopedEnv other_state("XDG_STATE_HOME", other.path().string());
  quorvel::testing::FaultyFileSystem full;
  full.FailMeasuresFrom(1, EACCES);
  full.FailWritesFrom(1);
  EXPECT_EQ(DefaultLogFile(full), other.File("quorvel/indexer_tests.LOG"));
  EXPECT_FALSE(std::filesystem::exists(other.File("quorvel")));
}

TEST(ClassAlgemeenTest, FileExistsIsFalseWhenTheFileCannotBeOpened) {
  quorvel::testing::TempFolder folder;
  folder.Write("exists.txt", "x");
  quorvel::testing::ScriptedDialogs dialogs;
  quorvel::testing::FaultyFileSystem faulty;
  ClassAlgemeen algemeen(dialogs, folder.File("x.LOG"), faulty);
  EXPECT_TRUE(algemeen.FileExists(folder.File("exists.txt")));
  faulty.FailMeasuresFrom(1);
  EXPECT_FALSE(algemeen.FileExists(folder.File("exists.txt")));
}

TEST(ClassAlgemeenTest, DefaultLogLiesBesideTheExecutable) {
  EXPECT_THAT(DefaultLogFile(), ::testing::EndsWith("/indexer_tests.LOG"));
}

TEST(ClassAlgemeenTest, InstalledOrUnwritableProgramLogsIntoTheStateFolder) {
  struct Case {
    const char* exe;
    bool writable;
    const char* log;
  };
  const Case cases[] = {
      // A program run from where it was built or copied logs beside itself.
      {"/home/site/quorvel/Quorvel", true, "/home/site/quorvel/Quorvel.LOG"},
      {"/opt/q/bin/Quorvel", true, "/opt/q/bin/Quorvel.LOG"},
      // One installed below /usr/ never does, even for root, who may write there.
      {"/usr/bin/Quorvel", true, "/state/quorvel/Quorvel.LOG"},
      {"/usr/local/bin/Quorvel", true, "/state/quorvel/Quorvel.LOG"},
      // Nor one whose folder it may not write.
      {"/srv/tools/Quorvel", false, "/state/quorvel/Quorvel.LOG"},
      // Only a folder named usr at the top counts.
      {"/home/usr/Quorvel", true, "/home/usr/Quorvel.LOG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogFileFor(c.exe, c.writable, "/state/quorvel"), c.log) << c.exe;
  }
}

TEST(ClassAlgemeenTest, PauseRunsEventsAndZeroReturnsAtOnce) {
  Utilities made;
  ClassAlgemeen& algemeen = made.algemeen;
  bool fired = false;
  QTimer::singleShot(10, [&] { fired = true; });
  algemeen.Pause(0);
  EXPECT_FALSE(fired);  // no events ran
  algemeen.Pause(0.3);
  EXPECT_TRUE(fired);   // the timer's event ran during the wait
}

TEST(ClassAlgemeenTest, GradientPaintsBandsFromBlackToTheColour) {
  Utilities made;
  ClassAlgemeen& algemeen = made.algemeen;
  struct Colour {
    int iColor;
    QRgb bottom;
  };
  for (const Colour& c : {Colour{1, qRgb(255, 0, 0)}, Colour{2, qRgb(0, 255, 0)},
                          Colour{3, qRgb(0, 0, 255)}}) {
    QWidget window;
    window.resize(100, 512);
    algemeen.GradientForm(&window, c.iColor);
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixel(50, 0), qRgb(0, 0, 0)) << c.iColor;
    EXPECT_EQ(image.pixel(50, 511), c.bottom) << c.iColor;
    // 256 bands of two pixels on 512: pixels 2 and 3 are band 1.
    EXPECT_EQ(image.pixel(10, 2), image.pixel(10, 3)) << c.iColor;
    EXPECT_NE(image.pixel(10, 1), image.pixel(10, 2)) << c.iColor;
    // The bands follow the window's size.
    window.resize(100, 256);
    EXPECT_EQ(window.grab().toImage().pixel(50, 255), c.bottom) << c.iColor;
  }
}

TEST(ClassAlgemeenTest, GradientWithAnotherColourPaintsNothing) {
  Utilities made;
  ClassAlgemeen& algemeen = made.algemeen;
  QWidget plain;
  plain.resize(50, 50);
  const QImage before = plain.grab().toImage();
  QWidget window;
  window.resize(50, 50);
  algemeen.GradientForm(&window, 4);
  EXPECT_EQ(window.grab().toImage(), before);
}

TEST(ClassAlgemeenTest, CenterFormShowsModelessByDefaultAndModalForOddModes) {
  Utilities made;
  ClassAlgemeen& algemeen = made.algemeen;
  QWidget parent;
  parent.resize(400, 300);
  QWidget child;
  child.resize(100, 60);
  algemeen.CenterForm(&child, &parent);
  EXPECT_TRUE(child.isVisible());
  EXPECT_EQ(child.windowModality(), Qt::NonModal);
  // Left 200 - 50; top 0.85 * 150 - 30 (in pixels: twips / 15).
  EXPECT_EQ(child.pos(), QPoint(150, 98));

  QDialog dialog;
  bool was_modal = false;
  QTimer::singleShot(0, [&] {
    was_modal = dialog.isModal() && dialog.isVisible();
    dialog.accept();
  });
  algemeen.CenterForm(&dialog, &parent, -1);  // |-1| mod 2 = 1: modal, returns when closed
  EXPECT_TRUE(was_modal);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(ClassAlgemeenTest, SetSelectedSelectsTheFocusedText) {
  Utilities made;
  ClassAlgemeen& algemeen = made.algemeen;
  QWidget window;
  auto* edit = new QLineEdit(QStringLiteral("search words"), &window);
  window.show();
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  edit->deselect();
  algemeen.SetSelected();
  EXPECT_EQ(edit->selectedText(), QStringLiteral("search words"));
}

TEST(ClassAlgemeenTest, UncalledRoutinesBehaveAndReportThroughTheDialogs) {
  Utilities made;
  ClassAlgemeen& algemeen = made.algemeen;
  quorvel::testing::ScriptedDialogs& dialogs = made.dialogs;
  quorvel::testing::TempFolder& folder = made.folder;
  dialogs.SetDefaultMessageAnswer(Dialogs::Answer::kOk);

  algemeen.NogNietKlaar("printen");
  algemeen.User_Check();  // NovellName is empty
  algemeen.User_Loggen(true);
  EXPECT_THAT(dialogs.MessageTexts(),
              ElementsAre("In ontwikkeling: printen", "U moet inloggen op een Novell-netwerk..",
                          HasSubstr("Error: 91\n")));
  EXPECT_EQ(dialogs.shown().back().title, "user_loggen error");
  EXPECT_THAT(quorvel::testing::Slurp(folder.File("x.LOG")),
              HasSubstr(">>>FOUT: 91\rObject variable or With block variable not set in module "
                        "user_loggen error\r\n"));

  folder.Write("exists.txt", "x");
  EXPECT_TRUE(algemeen.FileExists(folder.File("exists.txt")));
  EXPECT_FALSE(algemeen.FileExists(folder.File("missing.txt")));
  EXPECT_FALSE(algemeen.FileExists(folder.path().string()));

  algemeen.Kies_Printer();
  EXPECT_TRUE(algemeen.blnCancelPrint);
}

}  // namespace
}  // namespace quorvel

/*
 * Checks the window against facts the tests choose, and once against those of the running machine.
 * The fixture wires a context from its own members and fills in facts for a system with a version
 * record. A test changes what it needs before it builds the window, because the constructor does
 * all the loading, the message box included. The scripted dialogs answer the boxes and record what
 * was shown.
 */
#include "indexer/frmSysInfo.h"

#include <QLabel>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/ClassAlgemeen.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/program_info.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class frmSysInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.DatabaseFile = "/srv/index/Quorvel.mdb";
    context_.settings = &settings_;
    context_.objAlgemeen = &algemeen_;
    facts_.has_version = true;
    facts_.platform_id = platform::kPlatformNamedBySystem;
    facts_.system_name = "Linux";
    // A count of bytes: divided by 1024 and written with a dot between the thousands, it is the
    // 65.012K looked for below.
    facts_.total_physical = 65012 * 1024;
  }

  testing::TempFolder folder_{"sysinfo-window"};
  testing::ScriptedDialogs dialogs_;
  ClassAlgemeen algemeen_{dialogs_, folder_.File("test.LOG")};
  modQuorvel settings_;
  // Built from dialogs_, so it must be declared after it: members are initialised in the order of
  // their declaration.
  ProgramContext context_{.dialogs = dialogs_};
  platform::SystemFacts facts_;
};

TEST_F(frmSysInfoTest, ShowsTheFormattedFactsInYellowOnRedWithoutACaptionBar) {
  const platform::ProgramFacts program = CurrentProgramFacts(settings_);
  frmSysInfo window(context_, facts_, program);
  auto* label = window.findChild<QLabel*>("Label1");
  ASSERT_NE(label, nullptr);
  QString expected = QString::fromStdString(*platform::FormatSystemInfo(facts_, program));
  expected.replace("\r\n", "\n");
  EXPECT_EQ(label->text(), expected);
  EXPECT_THAT(label->text().toStdString(), HasSubstr("\ntotaal geheugen: 65.012K\n"));
  EXPECT_THAT(label->text().toStdString(), HasSubstr("\ndatabase: /srv/index/Quorvel.mdb\n"));
  EXPECT_THAT(label->text().toStdString(), HasSubstr("\nversie: 1.0 (11)\nTORVAK\n"));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  // Fifteen twips make a pixel, so the window is 363 by 276 pixels.
  EXPECT_EQ(window.size(), QSize(5445 / 15, 4140 / 15));
  EXPECT_TRUE(window.isVisible());  // placed and shown by its load

  // Black at the top, red at the bottom, yellow letters.
  const QImage image = window.grab().toImage();
  // Samples at x = 4 miss both the border on the edge and the label, which begins 120 / 15 = 8
  // pixels in.
  const QColor top = image.pixelColor(4, 3);
  const QColor bottom = image.pixelColor(4, image.height() - 3);
  EXPECT_LT(top.red(), 16);
  EXPECT_GT(bottom.red(), 240);
  EXPECT_EQ(bottom.green(), 0);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 255, 0));
  EXPECT_THAT(dialogs_.shown(), ::testing::IsEmpty());
}

TEST_F(frmSysInfoTest, AClickOnTheTextClosesIt) {
  frmSysInfo window(context_, facts_, CurrentProgramFacts(settings_));
  ASSERT_TRUE(window.isVisible());
  // The point is in the label's own coordinates, inside its 345 by 257 pixels.
  QTest::mouseClick(window.findChild<QLabel*>("Label1"), Qt::LeftButton, {}, QPoint(30, 200));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(frmSysInfoTest, WithoutAVersionRecordItSaysSoAndShowsNoText) {
  facts_.has_version = false;
  // Queued before the window is built, since the box appears while the constructor runs.
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  frmSysInfo window(context_, facts_, CurrentProgramFacts(settings_));
  EXPECT_THAT(dialogs_.MessageTexts(), ElementsAre("Error Getting Version Information"));
  ASSERT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dialogs_.shown()[0].title, "Quorvel");
  EXPECT_EQ(window.findChild<QLabel*>("Label1")->text(), "");
  EXPECT_TRUE(window.isVisible());
}

TEST_F(frmSysInfoTest, ThisMachineFillsTheText) {
  // The short constructor reads the real facts, so only pieces of the text that hold for the
  // test's machine and program are compared.
  frmSysInfo window(context_);
  const std::string text = window.findChild<QLabel*>("Label1")->text().toStdString();
  EXPECT_THAT(text, HasSubstr("Systeem informatie\n\nwindowsdirectory: /\n"));
  EXPECT_THAT(text, HasSubstr("\napplicatie: indexer_tests\n"));
  // This machine's processor is none of the listed five.
  EXPECT_THAT(text, HasSubstr("\nprocessor: (unknown)\n"));
}

}  // namespace
}  // namespace quorvel

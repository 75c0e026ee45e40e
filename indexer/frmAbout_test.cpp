/*
 * Drives the About window with simulated keys and clicks and checks its texts, how it closes and
 * what its System Info button starts. Each test gets a fresh window over a TestProgram whose
 * folder also holds the registry store, so a value written there is what the button's lookup
 * finds. A successful start is proved by a shell script that creates a marker file, a failed one
 * by the text recorded in the scripted dialogs.
 */
#include "indexer/frmAbout.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
using ::testing::IsEmpty;

constexpr char kUnavailable[] = "System Information Is Unavailable At This Time";

class frmAboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = new frmAbout(program_.context);
  }
  void TearDown() override {
    // The window deletes itself after closing, and the QPointer then turns null. A window still
    // there is deleted here, while the program_ it points into exists.
    if (window_) delete window_.data();
  }

  // ASSERT_TRUE returns from the function it stands in, so this helper must be void, and a failed
  // write ends the helper but not the test that called it.
  void StoreMachineValue(const char* key, const char* name, const std::string& value) {
    ASSERT_TRUE(platform::RegistryStore(program_.folder.path())
                    .Write(platform::RootKey::kLocalMachine, key, name,
                           platform::RegistryValue::String(value))
                    .ok());
  }

  // A program that leaves a marker file when it runs.
  std::string MarkerProgram(const std::string& relative) {
    program_.folder.Write(relative, "#!/bin/sh\ntouch '" + marker_ + "'\n");
    // The script is started directly, which needs the execute bit; owner_all replaces the file's
    // permissions with read, write and execute for the owner.
    std::filesystem::permissions(program_.folder.File(relative), std::filesystem::perms::owner_all);
    return program_.folder.File(relative);
  }
  bool MarkerAppears() {
    // The program runs detached, so the click returns before the script has finished. The loop
    // looks up to 500 times at 10 ms intervals, about 5 seconds, and stops as soon as the file is
    // there.
    for (int i = 0; i < 500 && !std::filesystem::exists(marker_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(marker_);
  }

  QString Text(const char* name) { return window_->findChild<QLabel*>(name)->text(); }
  void ClickSysInfo() {
    QTest::mouseClick(window_->findChild<QPushButton*>("cmdSysInfo"), Qt::LeftButton);
  }

  // Must stay first: marker_ is initialised from its folder, and members are built in the order
  // they are declared.
  testing::TestProgram program_{"about-window"};
  QPointer<frmAbout> window_;
  std::string marker_ = program_.folder.File("started");
};

TEST_F(frmAboutTest, ShowsTitleVersionDescriptionAndLegalLine) {
  EXPECT_EQ(window_->windowTitle(), "About Quorvel");
  EXPECT_EQ(Text("lblTitle"), "Quorvel");
  EXPECT_EQ(Text("lblVersion"), "Version 1.0.11");
  EXPECT_EQ(Text("lblDescription"), "Site search indexer");
  EXPECT_EQ(Text("lblDisclaimer"), "Copyright (C) TORVAK");
  EXPECT_FALSE(window_->findChild<QLabel*>("picIcon")->pixmap().isNull());
  EXPECT_EQ(window_->findChild<QPushButton*>("cmdSysInfo")->text(), "&System Info...");
  EXPECT_TRUE(window_->findChild<QPushButton*>("cmdOK")->isDefault());
  EXPECT_EQ(window_->size(), QSize(5730 / 15, 3555 / 15));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isModal());
}

TEST_F(frmAboutTest, EnterAndEscapeBothClose) {
  QTest::keyClick(window_, Qt::Key_Return);
  // Deletion on close is deferred, so the pointer may still be set at this point; a hidden window
  // and a deleted one both pass.
  EXPECT_FALSE(window_ && window_->isVisible());

  QPointer<frmAbout> second = new frmAbout(program_.context);
  QTest::keyClick(second, Qt::Key_Escape);
  EXPECT_FALSE(second && second->isVisible());
  // TearDown knows only window_, so this one is deleted here; if it has already gone, the QPointer
  // gives null and the delete does nothing.
  delete second.data();
}

TEST_F(frmAboutTest, WithNeitherValueSystemInfoIsUnavailable) {
  program_.dialogs.QueueMessage(Dialogs::Answer::kOk);
  ClickSysInfo();
  EXPECT_THAT(program_.dialogs.MessageTexts(), ElementsAre(kUnavailable));
}

// The folder exists but holds no MSINFO32.EXE, so the file check fails before any start is tried.
TEST_F(frmAboutTest, TheSharedToolsFolderWithoutTheProgramIsUnavailable) {
  StoreMachineValue("SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
                    program_.folder.path().string());
  program_.dialogs.QueueMessage(Dialogs::Answer::kOk);
  ClickSysInfo();
  EXPECT_THAT(program_.dialogs.MessageTexts(), ElementsAre(kUnavailable));
}

TEST_F(frmAboutTest, TheSharedToolsFolderWithTheProgramStartsIt) {
  MarkerProgram("tools/MSINFO32.EXE");
  StoreMachineValue("SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
                    program_.folder.File("tools"));
  ClickSysInfo();
  EXPECT_TRUE(MarkerAppears());
  EXPECT_THAT(program_.dialogs.shown(), IsEmpty());
}

TEST_F(frmAboutTest, ThePathValueNamesTheProgramToStart) {
  // Blanks and quotes in the path reach no shell.
  const std::string program = MarkerProgram("sys info 'x'/msinfo");
  StoreMachineValue("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", program);
  ClickSysInfo();
  EXPECT_TRUE(MarkerAppears());
  EXPECT_THAT(program_.dialogs.shown(), IsEmpty());
}

TEST_F(frmAboutTest, APathValueThatIsNoTextIsUnavailable) {
  ASSERT_TRUE(platform::RegistryStore(program_.folder.path())
                  .Write(platform::RootKey::kLocalMachine,
                         "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH",
                         platform::RegistryValue::Dword(1))
                  .ok());
  program_.dialogs.QueueMessage(Dialogs::Answer::kOk);
  ClickSysInfo();
  EXPECT_THAT(program_.dialogs.MessageTexts(), ElementsAre(kUnavailable));
}

// The value can be read, so the second key is not consulted; it is the launch itself that fails.
TEST_F(frmAboutTest, AProgramThatDoesNotStartIsUnavailable) {
  StoreMachineValue("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH",
                    program_.folder.File("missing/msinfo"));
  program_.dialogs.QueueMessage(Dialogs::Answer::kOk);
  ClickSysInfo();
  EXPECT_THAT(program_.dialogs.MessageTexts(), ElementsAre(kUnavailable));
}

}  // namespace
}  // namespace quorvel

// ClassRegistry over the program's Qt stand-ins: programs really start,
// without a shell, and registry listings land in the window's list boxes.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QApplication>
#include <QListWidget>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/core/ClassRegistry.h"
#include "indexer/core/testing/registry_fixture.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/qt_program_starter.h"
#include "indexer/qt_window_lists.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::quorvel::testing::ScopedEnv;
using ::quorvel::testing::ScriptedDialogs;
using ::quorvel::testing::Slurp;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using platform::RegistryValue;
using platform::RootKey;

// The program's key as the main window sets it, on the Qt program starter
// and the list boxes of the active window.
class ClassRegistryQtTest : public testing::RegistryFixture {
 protected:
  ClassRegistryQtTest() : RegistryFixture("class-registry-qt") { registry_.clKeyName = kKeyName; }

  // The registry on the list boxes of `window` (the active window when null).
  ClassRegistry RegistryOn(QWidget* window) {
    window_lists_.push_back(MakeQtWindowLists(window));
    ClassRegistry registry(dialogs_, *programs_, *window_lists_.back());
    registry.clKeyName = kKeyName;
    return registry;
  }

  // Writes an executable shell script into the test folder.
  std::string Script(std::string_view relative, std::string_view body) {
    temp_.Write(relative, std::string("#!/bin/sh\n") + std::string(body));
    const std::string path = temp_.File(relative);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // Waits (bounded) until a started program has written `file`.
  static std::string AwaitFile(const std::string& file) {
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Slurp(file);
  }

  ScriptedDialogs dialogs_;  // fails the test on any box not queued
  std::unique_ptr<ProgramStarter> programs_ = MakeQtProgramStarter();
  std::unique_ptr<WindowLists> active_lists_ = MakeQtWindowLists();
  std::vector<std::unique_ptr<WindowLists>> window_lists_;
  ClassRegistry registry_{dialogs_, *programs_, *active_lists_};
};

TEST_F(ClassRegistryQtTest, ConnectW3StartsTheRegisteredCommandWithTheAddress) {
  const std::string browser = Script(
      "my browser.sh",
      "out=\"$1\"; shift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
      "mv \"$out.part\" \"$out\"\n");
  const std::string out = temp_.File("got.txt");
  Put(RootKey::kClassesRoot, kBrowserKey, "",
      RegistryValue::String("\"" + browser + "\" \"" + out + "\" --new-window %1"));

  // Through a shell, this address would create the file "gotcha".
  const std::string gotcha = temp_.File("gotcha");
  const std::string address = "http://127.0.0.1/a b;touch \"" + gotcha + "\" $(id) `id` & |";
  registry_.ConnectW3(address);
  EXPECT_EQ(AwaitFile(out), "--new-window\n" + address + "\n");
  EXPECT_FALSE(std::filesystem::exists(gotcha));
}

TEST_F(ClassRegistryQtTest, ConnectW3WithoutACommandUsesTheDesktopHandler) {
  Script("bin/xdg-open", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/part\"\n"
                         "mv \"$(dirname \"$0\")/part\" \"$(dirname \"$0\")/got.txt\"\n");
  const char* path = std::getenv("PATH");
  ScopedEnv search("PATH", temp_.File("bin") + ":" + (path ? path : "/usr/bin:/bin"));

  registry_.ConnectW3("/srv/docs/result.htm");
  EXPECT_EQ(AwaitFile(temp_.File("bin/got.txt")), "/srv/docs/result.htm\n");
}

TEST_F(ClassRegistryQtTest, ConnectW3ReturnsSilentlyWhenNothingStarts) {
  Put(RootKey::kClassesRoot, kBrowserKey, "",
      RegistryValue::String(temp_.File("no such browser") + " %1"));
  registry_.ConnectW3("http://h/");
  // A command too long for the read buffer reads as none: xdg-open is asked
  // instead, so search an empty PATH to keep it from running.
  ScopedEnv search("PATH", temp_.File("empty-path"));
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String(std::string(300, 'b')));
  registry_.ConnectW3("http://h/");
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(ClassRegistryQtTest, ConnectHtmlStartsTheProgramPartWithTheAddress) {
  const std::string browser =
      Script("html-browser", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/part\"\n"
                             "mv \"$(dirname \"$0\")/part\" \"$(dirname \"$0\")/got.txt\"\n");
  // The http command is empty, so the second choice is used.
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String(""));
  Put(RootKey::kClassesRoot, "NetscapeMarkup\\shell\\open\\command", "",
      RegistryValue::String(browser + " -h \"%1\""));
  registry_.ConnectHTML("file with blanks.htm");
  EXPECT_EQ(AwaitFile(temp_.File("got.txt")), "file with blanks.htm\n");
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(ClassRegistryQtTest, ConnectHtmlShowsWhyAStartFailed) {
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  // No blank: nothing is left to start.
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String("browser"));
  registry_.ConnectHTML("http://h/");
  // A program that does not exist.
  Put(RootKey::kClassesRoot, kBrowserKey, "",
      RegistryValue::String(temp_.File("missing-browser") + " -x"));
  registry_.ConnectHTML("http://h/");

  const std::vector<std::string> texts = dialogs_.MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "5 Invalid procedure call or argument");
  EXPECT_THAT(texts[1], StartsWith("53 File not found: " + temp_.File("missing-browser")));
  EXPECT_EQ(dialogs_.shown()[0].title, "");  // the program's title
}

TEST_F(ClassRegistryQtTest, RegEnumValuesListsTheValueNames) {
  Put(RootKey::kCurrentUser, kOptionsKey, "database", RegistryValue::String("/db/"));
  Put(RootKey::kCurrentUser, kOptionsKey, "", RegistryValue::String("unnamed"));
  Put(RootKey::kCurrentUser, kOptionsKey, "subdir", RegistryValue::Dword(1));
  QWidget window;
  auto* list = new QListWidget(&window);
  list->setObjectName("List2");
  list->addItem("already there");

  RegistryOn(&window).RegEnumValues("options");
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  EXPECT_THAT(items, ElementsAre("already there", "database", "(Default)", "subdir"));
}

TEST_F(ClassRegistryQtTest, RegEnumValuesUsesTheActiveWindow) {
  Put(RootKey::kCurrentUser, kOptionsKey, "text", RegistryValue::String("/docs/"));
  QWidget window;
  auto* list = new QListWidget(&window);
  list->setObjectName("List2");
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::activeWindow(), &window);

  RegistryOn(nullptr).RegEnumValues("options");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text().toStdString(), "text");
}

TEST_F(ClassRegistryQtTest, RegEnumValuesOfAMissingKeySaysSo) {
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  QWidget window;
  auto* list = new QListWidget(&window);
  list->setObjectName("List2");
  RegistryOn(&window).RegEnumValues("nothing");
  EXPECT_THAT(dialogs_.MessageTexts(), ElementsAre("1.. Error reading Registry"));
  EXPECT_EQ(list->count(), 0);
}

TEST_F(ClassRegistryQtTest, RegEnumValuesWithoutTheListBoxDoesNothing) {
  Put(RootKey::kCurrentUser, kOptionsKey, "text", RegistryValue::String("/docs/"));
  QWidget window;
  RegistryOn(&window).RegEnumValues("options");
  // A window closed before the listing.
  auto gone = std::make_unique<QWidget>();
  auto* list = new QListWidget(gone.get());
  list->setObjectName("List2");
  const std::unique_ptr<WindowLists> lists = MakeQtWindowLists(gone.get());
  ClassRegistry on_gone(dialogs_, *programs_, *lists);
  on_gone.clKeyName = kKeyName;
  gone.reset();
  on_gone.RegEnumValues("options");
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(ClassRegistryQtTest, GetOtherKeysListsTheSubKeys) {
  Put(RootKey::kCurrentUser, "Software\\TORVAK\\Quorvel\\options", "x", RegistryValue::Dword(1));
  Put(RootKey::kCurrentUser, "Software\\TORVAK\\Another", "x", RegistryValue::Dword(1));
  QWidget window;
  auto* list = new QListWidget(&window);
  list->setObjectName("List1");

  ClassRegistry registry = RegistryOn(&window);
  registry.GetOtherKeys("Software\\TORVAK");   // the backslash is added
  registry.GetOtherKeys("Software\\TORVAK\\");
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  EXPECT_THAT(items, ElementsAre("Another", "Quorvel", "Another", "Quorvel"));

  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  registry.GetOtherKeys("Software\\Nobody");
  EXPECT_THAT(dialogs_.MessageTexts(), ElementsAre("Can't open key"));
  EXPECT_EQ(list->count(), 4);
}

}  // namespace
}  // namespace quorvel

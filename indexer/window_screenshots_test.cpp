// Pictures of the options, word-list, system information and About windows
// as they open with sample content, for looking at them by eye. Runs only
// when QUORVEL_SCREENSHOT_DIR names a folder to write the PNG files into.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>

#include <gtest/gtest.h>

#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/testing/desktop_fakes.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/core/testing/word_list_database.h"
#include "indexer/frmAbout.h"
#include "indexer/frmFile.h"
#include "indexer/frmOptionsQuorvel.h"
#include "indexer/frmSysInfo.h"
#include "indexer/program_info.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

// Handles the events still waiting, such as those from show() and layout, before the picture is
// taken, so that it holds the finished window. grab() has the widget paint itself into a pixmap,
// which also works for a window that was never shown. A picture that cannot be written fails the
// test but lets the later ones be made.
void Save(QWidget& window, const std::filesystem::path& file) {
  QApplication::processEvents();
  EXPECT_TRUE(window.grab().save(QString::fromStdString(file.string()), "PNG")) << file;
}

TEST(WindowScreenshotsTest, WritesEveryWindowAsAPicture) {
  const char* target = std::getenv("QUORVEL_SCREENSHOT_DIR");
  // The skip returns from the test here, so an ordinary test run creates no folder, registry store
  // or window.
  if (target == nullptr || *target == '\0') GTEST_SKIP() << "QUORVEL_SCREENSHOT_DIR not set";
  const std::filesystem::path out(target);
  std::filesystem::create_directories(out);

  testing::TempFolder folder("screenshots");
  // Set before the registry object is made, so that the sample options below go into the temporary
  // folder. Declared after the folder, it is also undone before the folder goes.
  testing::ScopedEnv env("QUORVEL_REGISTRY", folder.path().string());
  testing::ScriptedDialogs dialogs;
  dialogs.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  testing::RecordingProgramStarter programs;
  testing::RecordingWindowLists lists;
  ClassRegistry registry(dialogs, programs, lists);
  registry.clKeyName = "Software\\TORVAK\\Quorvel\\";
  ClassAlgemeen algemeen(dialogs, folder.File("shots.LOG"));
  modQuorvel settings;
  // The context holds the addresses of these objects, so they are declared before it and outlive
  // every window opened in the blocks below.
  ProgramContext context{&settings, &registry, &algemeen, dialogs};

  // The closing slash is needed: the database's path is made below by plain appending.
  const std::string db_folder = folder.path().string() + "/";
  registry.SchrijfInstelling("options", "database", db_folder);
  registry.SchrijfInstelling("options", "text", "/srv/www/site/");
  registry.SchrijfInstelling("options", "http", "http://www.torvak.example/");
  registry.SchrijfInstelling("options", "background", "paper.gif");
  registry.SchrijfInstelling("options", "goahead", "htm,html,txt");
  registry.SchrijfInstelling("options", "nofiles", "result.htm");
  registry.SchrijfInstelling("options", "subdir", "-1");
  registry.SchrijfInstelling("options", "html", "-1");
  // The same folder as the "database" option above, here set directly in the settings object that
  // the context hands to the windows.
  settings.database = db_folder;
  settings.DatabaseFile = db_folder + "Quorvel.mdb";

  {
    frmOptionsQuorvel options(context);
    options.show();
    Save(options, out / "frmOptionsQuorvel.png");
  }

  testing::CreateWordListDatabase(settings.DatabaseFile);
  std::vector<std::pair<std::string, std::string>> pairs;
  // Words of mixed case, so that the picture shows where capitals land in the list. All of them
  // point to the same page.
  for (const char* word : {"about", "archive", "Board", "contact", "download", "Editor",
                           "forum", "gallery", "History", "index", "journal", "language",
                           "members", "news", "office", "product", "question", "search",
                           "support", "website"}) {
    pairs.emplace_back(word, "/srv/www/site/index.htm");
  }
  testing::AddIndexRows(settings.DatabaseFile, pairs);
  testing::AddIgnoredRows(settings.DatabaseFile, {"and", "for", "the", "with", "you"});
  {
    // The QPointer turns null if the window is deleted by other means, and the delete at the end
    // of the block then does nothing.
    QPointer<frmFile> words = new frmFile(context);
    words->show();
    words->OrganizeLists();
    // Selects the fourth row, so that the picture shows a selection. item() returns null past the
    // end of the list, so the list must hold at least four rows by now.
    words->findChild<QListWidget*>("List1")->item(3)->setSelected(true);
    Save(*words, out / "frmFile.png");
    delete words.data();
  }
  {
    // Pictured without show(), as is the About window below.
    frmSysInfo info(context);
    Save(info, out / "frmSysInfo.png");
  }
  {
    QPointer<frmAbout> about = new frmAbout(context);
    Save(*about, out / "frmAbout.png");
    delete about.data();
  }
}

}  // namespace
}  // namespace quorvel

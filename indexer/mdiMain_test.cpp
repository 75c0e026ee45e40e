#include "indexer/mdiMain.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "common/url_paths.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/file_controls.h"
#include "platform/database.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::filesystem::path Executable() { return std::filesystem::read_symlink("/proc/self/exe"); }

// A prepared registry store (in a temporary folder), a document folder and
// a database folder; the options key follows the running program's name.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = folder_.File("site") + "/";
    folder_.Write("site/index.htm", "<p>Welcome gardeners</p>\n<a href=\"http://other.example/\">x</a>\n");
    folder_.Write("site/notes.txt", "Compost and mulch\r\n");
    folder_.Write("site/sub/deep.html", "Roses bloom");
    folder_.Write("site/sub/image.gif", "GIF89a pixels");
    std::filesystem::create_directories(folder_.File("db"));
    std::filesystem::create_directories(folder_.File("registry"));
    SetOptions(Executable().stem().string());
  }

  void SetOptions(const std::string& program) {
    platform::RegistryStore store(folder_.File("registry"));
    const std::string key = "Software\\TORVAK\\" + program + "\\options";
    const auto set = [&](const char* name, const std::string& value) {
      ASSERT_TRUE(store.Write(platform::RootKey::kCurrentUser, key, name,
                              platform::RegistryValue::String(value))
                      .ok());
    };
    set("database", folder_.File("db") + "/");
    set("text", docs_);
    set("http", "http://www.own.example");
    set("goahead", "htm,html,txt");
    set("subdir", "-1");
  }

  std::string Option(const std::string& program, const std::string& name) {
    std::optional<platform::RegistryValue> value;
    EXPECT_TRUE(platform::RegistryStore(folder_.File("registry"))
                    .Read(platform::RootKey::kCurrentUser,
                          "Software\\TORVAK\\" + program + "\\options", name, &value)
                    .ok());
    return value ? value->text : "<missing>";
  }

  long long Count(const std::string& sql) {
    std::unique_ptr<platform::Database> db;
    EXPECT_TRUE(platform::Database::Open(folder_.File("db/Quorvel.mdb"), &db).ok());
    std::unique_ptr<platform::Recordset> rows;
    EXPECT_TRUE(db && db->OpenRecordset(sql, platform::RecordsetType::kSnapshot, {}, &rows).ok());
    return rows ? std::stoll(platform::ValueText(rows->Field(0))) : -1;
  }

  // Shows the window as the program start does and waits for it to close.
  static bool RunUntilClosed(mdiMain& window, int timeout_ms = 30000) {
    window.show();
    window.activateWindow();
    return QTest::qWaitFor([&] { return !window.isVisible(); }, timeout_ms);
  }

  // Runs `program` as an unattended job does (no display, no platform
  // chosen) and returns its standard error once it has ended normally.
  std::string RunUnattended(const std::filesystem::path& program) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("QUORVEL_REGISTRY", QString::fromStdString(folder_.File("registry")));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program.string()), {});
    EXPECT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    return process.readAllStandardError().toStdString();
  }

  template <typename T>
  static T* Child(mdiMain& window, const char* name) {
    T* child = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  quorvel::testing::TempFolder folder_;
  quorvel::testing::ScopedEnv registry_{"QUORVEL_REGISTRY", folder_.File("registry")};
  quorvel::testing::ScriptedDialogs dialogs_;
  std::string docs_;
  static constexpr RunPauses kShort{0.2, 0.05, 0.2};
};

TEST_F(MainWindowTest, StartsByItselfIndexesReportsSavesAndCloses) {
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  const std::string log = folder_.File("run.LOG");
  const std::string program = Executable().stem().string();
  {
    mdiMain window(dialogs_, kShort, log);
    ASSERT_TRUE(window.StartedUp());
    EXPECT_EQ(window.windowTitle().toStdString(), program + " 1.0(11)");
    // A missing database: the open failure, then the notice, then a new file.
    EXPECT_THAT(dialogs_.MessageTexts(),
                ElementsAre(HasSubstr("Quorvel.mdb"), "Start making the database..."));
    EXPECT_EQ(Child<DirList>(window, "Dir2")->path(), folder_.File("site"));
    EXPECT_EQ(Child<QPushButton>(window, "Command1")->text(), "&Go");
    EXPECT_FALSE(Child<QPushButton>(window, "btnConnect")->isVisible());

    ASSERT_TRUE(RunUntilClosed(window));

    // index.htm: "Welcome gardeners" (its link line gives no words);
    // notes.txt: Compost, and, mulch; sub/deep.html: Roses, bloom.
    EXPECT_EQ(Count("SELECT Count(*) FROM [index]"), 7);
    EXPECT_EQ(Count("SELECT Count(*) FROM inhoud"), 3);
    EXPECT_EQ(Child<QLabel>(window, "lblCounter")->text().toStdString(), "number of words:  7");
    EXPECT_EQ(Child<QPushButton>(window, "Command1")->text(), "&Go");
    EXPECT_TRUE(Child<QLabel>(window, "Label1")->isHidden());
    const std::string timing = Child<QLabel>(window, "Label2")->text().toStdString();
    EXPECT_THAT(timing, ::testing::MatchesRegex("Time slipped away\\.\\.\\. Started at "
                                                "[0-9]{2}:[0-9]{2}:[0-9]{2}\\. Ended after "
                                                "00:00:0[0-9]"));
    EXPECT_EQ(Child<QListView>(window, "List1")->model()->rowCount(), 0);
    EXPECT_THAT(quorvel::testing::Slurp(log), ::testing::EndsWith("\t" + timing + "\r\n"));
    EXPECT_EQ(window.ExitStatus(), 0);
  }
  // Every option is written back, the defaults included; "/" was appended
  // to the own address on reading.
  EXPECT_EQ(Option(program, "http"), "http://www.own.example/");
  EXPECT_EQ(Option(program, "goahead"), "htm,html,txt");
  EXPECT_EQ(Option(program, "subdir"), "-1");
  for (const char* name : {"report", "website", "html", "table"}) {
    EXPECT_EQ(Option(program, name), "0") << name;
  }
  EXPECT_EQ(Option(program, "background"), "");

  // A second run reads only what changed: notes.txt grows; index.htm keeps
  // its size with other words, and its new time tells it changed; both
  // have their old words replaced.
  folder_.Write("site/notes.txt", "Compost and mulch and leafmould\r\n");
  folder_.Write("site/index.htm", "<p>Welcome gardenerz</p>\n<a href=\"http://other.example/\">x</a>\n");
  {
    mdiMain window(dialogs_, kShort, log);
    ASSERT_TRUE(window.StartedUp());
    ASSERT_TRUE(RunUntilClosed(window));
  }
  EXPECT_EQ(Count("SELECT Count(*) FROM [index] WHERE woord = 'leafmould'"), 1);
  EXPECT_EQ(Count("SELECT Count(*) FROM [index] WHERE woord = 'gardenerz'"), 1);
  EXPECT_EQ(Count("SELECT Count(*) FROM [index] WHERE woord = 'gardeners'"), 0);
  EXPECT_EQ(Count("SELECT Count(*) FROM [index]"), 8);
  EXPECT_EQ(Count("SELECT Count(*) FROM inhoud WHERE grootte = '33'"), 1);
  // One timing line per run.
  const std::string content = quorvel::testing::Slurp(log);
  std::size_t lines = 0;
  for (std::size_t at = content.find("Time slipped away"); at != std::string::npos;
       at = content.find("Time slipped away", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u);
}


// Records the text of a label each time it is painted, and tells
// `on_paint` when one is given.
class PaintedTexts final : public QObject {
 public:
  explicit PaintedTexts(QLabel* label, std::function<void(const std::string&)> on_paint = {})
      : label_(label), on_paint_(std::move(on_paint)) {
    label->installEventFilter(this);
  }
  const std::vector<std::string>& texts() const { return texts_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::Paint) {
      const std::string text = label_->text().toStdString();
      if (texts_.empty() || texts_.back() != text) texts_.push_back(text);
      if (on_paint_) on_paint_(text);
    }
    return false;
  }

 private:
  QLabel* label_;
  std::function<void(const std::string&)> on_paint_;
  std::vector<std::string> texts_;
};

TEST_F(MainWindowTest, PaintsWhatItDoesWhileTheWordIndexOfANewIndexIsBuilt) {
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  mdiMain window(dialogs_, kShort, folder_.File("run.LOG"));
  ASSERT_TRUE(window.StartedUp());
  PaintedTexts painted(Child<QLabel>(window, "lblCounter"));
  ASSERT_TRUE(RunUntilClosed(window));
  EXPECT_EQ(Count("SELECT Count(*) FROM [index]"), 7);
  // The reading, then the build of the word index, then the count.
  EXPECT_THAT(painted.texts(), ::testing::IsSupersetOf({std::string("Reading Files  4 -  4"),
                                                        std::string("Building the word index..."),
                                                        std::string("number of words:  7")}));
  const auto at = [&](const std::string& text) {
    return std::find(painted.texts().begin(), painted.texts().end(), text) - painted.texts().begin();
  };
  EXPECT_LT(at("Reading Files  4 -  4"), at("Building the word index..."));
  EXPECT_LT(at("Building the word index..."), at("number of words:  7"));
}
// Closing the window is how a run is stopped: the documents stored stay
// whole, the one being stored is not begun, and the run does not finish.
TEST_F(MainWindowTest, ClosedDuringTheReadingKeepsWholeDocumentsOnly) {
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  constexpr int kDocuments = 300;
  constexpr int kWordsEach = 60;
  for (int d = 0; d < kDocuments; ++d) {
    std::string text = "shared words\n";
    for (int w = 0; w < kWordsEach; ++w) {
      std::string word = "u";
      for (int n = d * kWordsEach + w; n > 0 || word.size() < 3; n /= 26) {
        word += static_cast<char>('a' + n % 26);
      }
      text += word + (w % 10 == 9 ? "\n" : " ");
    }
    folder_.Write("site/many/page" + std::to_string(d) + ".htm", text);
  }
  const std::string log = folder_.File("run.LOG");
  {
    mdiMain window(dialogs_, kShort, log);
    ASSERT_TRUE(window.StartedUp());
    // Closed as soon as the counter shows a later entry than the first:
    // some documents are in, and the one shown is not.
    PaintedTexts painted(Child<QLabel>(window, "lblCounter"), [&](const std::string& text) {
      int at = 0;
      if (std::sscanf(text.c_str(), "Reading Files %d", &at) == 1 && at >= 3) window.close();
    });
    ASSERT_TRUE(RunUntilClosed(window));
  }
  const long long stored = Count("SELECT Count(*) FROM inhoud");
  EXPECT_GE(stored, 1);
  EXPECT_LT(stored, kDocuments + 3);
  // Every pair belongs to a recorded document, and every recorded page has
  // all its words.
  EXPECT_EQ(Count("SELECT Count(*) FROM [index] WHERE bestand NOT IN (SELECT bestand FROM inhoud)"),
            0);
  EXPECT_EQ(Count("SELECT Count(*) FROM inhoud WHERE bestand LIKE '*page*' AND "
                  "(SELECT Count(*) FROM [index] WHERE [index].bestand = inhoud.bestand) <> " +
                  std::to_string(kWordsEach + 2)),
            0);
  EXPECT_EQ(quorvel::testing::Slurp(log).find("Time slipped away"), std::string::npos);
}

TEST_F(MainWindowTest, MenuTitleInTheFirstSecondsKeepsTheWindowUntilGo) {
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  const std::string log = folder_.File("run.LOG");
  mdiMain window(dialogs_, RunPauses{0.3, 0.05, 0.2}, log);
  ASSERT_TRUE(window.StartedUp());
  window.show();
  window.activateWindow();
  QMenu* file_menu = Child<QMenu>(window, "dummy_1");
  ASSERT_NE(file_menu, nullptr);
  emit file_menu->aboutToShow();  // the "&File" title opened and closed again
  QTest::qWait(900);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(Count("SELECT Count(*) FROM inhoud"), 0);

  // Go runs once; a second Go during the run changes nothing.
  QPushButton* go = Child<QPushButton>(window, "Command1");
  QTimer::singleShot(0, go, [go] { go->click(); });
  go->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 30000));
  EXPECT_EQ(Count("SELECT Count(*) FROM inhoud"), 3);
  const std::string content = quorvel::testing::Slurp(log);
  EXPECT_EQ(content.find("Time slipped away"), content.rfind("Time slipped away"));
}

TEST_F(MainWindowTest, EnterPressesGoWhereverTheFocusIs) {
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  mdiMain window(dialogs_, RunPauses{0.01, 0, 0}, folder_.File("run.LOG"));
  ASSERT_TRUE(window.StartedUp());
  emit Child<QMenu>(window, "dummy_2")->aboutToShow();  // no automatic run
  window.show();
  DirList* dir2 = Child<DirList>(window, "Dir2");
  const std::string root = dir2->path();
  dir2->setCurrentRow(0);  // the "/" entry: Enter must not open it
  dir2->setFocus();
  QTest::keyClick(dir2, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 30000));
  EXPECT_EQ(dir2->path(), root);
  EXPECT_EQ(Count("SELECT Count(*) FROM inhoud"), 3);
}

TEST_F(MainWindowTest, TheFolderListOpensASubfolderFromTheKeyboard) {
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  mdiMain window(dialogs_, RunPauses{60, 0, 0}, folder_.File("run.LOG"));
  ASSERT_TRUE(window.StartedUp());
  emit Child<QMenu>(window, "dummy_2")->aboutToShow();  // no automatic run
  window.show();
  DirList* dir2 = Child<DirList>(window, "Dir2");
  dir2->setFocus();
  // The document folder is current; its one subfolder comes next.
  QTest::keyClick(dir2, Qt::Key_Down);
  QTest::keyClick(dir2, Qt::Key_Right);
  EXPECT_EQ(dir2->path(), folder_.File("site/sub"));
  // The hidden lists of the next run follow, as they do after a double click.
  EXPECT_EQ(Child<DirList>(window, "Dir1")->path(), folder_.File("site/sub"));
  EXPECT_THAT(Child<FileList>(window, "File1")->names(), ElementsAre("deep.html", "image.gif"));
  EXPECT_TRUE(window.isVisible());  // and no run started
  EXPECT_EQ(Child<QPushButton>(window, "Command1")->text(), "&Go");
}

TEST_F(MainWindowTest, SingleWordMenuAddsIgnoredWordsThroughTheInputBox) {
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  mdiMain window(dialogs_, RunPauses{60, 0, 0}, folder_.File("run.LOG"));
  ASSERT_TRUE(window.StartedUp());
  dialogs_.QueueInput("Welcome");
  dialogs_.QueueInput(std::nullopt);
  QAction* single_word = Child<QAction>(window, "in_1");
  ASSERT_NE(single_word, nullptr);
  single_word->trigger();
  EXPECT_EQ(Count("SELECT Count(*) FROM verbodenwoord WHERE noway = 'Welcome'"), 1);
  EXPECT_EQ(dialogs_.InputPrompts().size(), 2u);
}

// An unattended start must not wait for a click: a refused address option
// goes to the log, and the option is empty for the program.
TEST_F(MainWindowTest, AddressOptionsThatMayNotGoIntoAPageAreLoggedAtStartUp) {
  platform::RegistryStore store(folder_.File("registry"));
  ASSERT_TRUE(store
                  .Write(platform::RootKey::kCurrentUser,
                         "Software\\TORVAK\\" + Executable().stem().string() + "\\options",
                         "background", platform::RegistryValue::String("javascript:alert(1)"))
                  .ok());
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);  // the new database's boxes
  const std::string log = folder_.File("run.LOG");
  mdiMain window(dialogs_, RunPauses{60, 0, 0}, log);
  ASSERT_TRUE(window.StartedUp());
  EXPECT_THAT(dialogs_.MessageTexts(),
              ::testing::Not(::testing::Contains(RefusedAddressOptionText("background"))));
  EXPECT_THAT(quorvel::testing::Slurp(log),
              ::testing::HasSubstr(RefusedAddressOptionText("background")));
  EXPECT_THAT(quorvel::testing::Slurp(log),
              ::testing::Not(::testing::HasSubstr(RefusedAddressOptionText("http"))));
}

TEST_F(MainWindowTest, LayoutFollowsTheWindowAndTheWidthSpringsBack) {
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  mdiMain window(dialogs_, RunPauses{0.01, 0, 0}, folder_.File("run.LOG"));
  ASSERT_TRUE(window.StartedUp());
  emit Child<QMenu>(window, "dummy_5")->aboutToShow();  // no automatic run
  window.show();
  window.resize(200, 600);
  QApplication::processEvents();
  // Outer sizes in twips, 15 per pixel: the width springs back to 5490.
  EXPECT_EQ(window.frameGeometry().width(), 366);
  QPushButton* go = Child<QPushButton>(window, "Command1");
  QListView* list = Child<QListView>(window, "List1");
  const auto check = [&](int outer_width, int outer_height) {
    EXPECT_EQ(go->x(), 10);
    EXPECT_EQ(go->width(), outer_width - 30);
    EXPECT_EQ(list->width(), outer_width - 30);
    EXPECT_EQ(list->y(), go->y() + go->height() + 3);
    EXPECT_EQ(list->height(), outer_height - go->y() - go->height() - 50);
    EXPECT_EQ(Child<DirList>(window, "Dir2")->x(), outer_width / 2 + 3);
  };
  check(366, window.frameGeometry().height());
  // The window manager is told the limits, the frame taken off, so it never
  // offers a smaller window to spring back from.
  EXPECT_EQ(window.minimumSize() + (window.frameGeometry().size() - window.size()),
            QSize(366, 366));
  window.resize(100, 100);
  QApplication::processEvents();
  EXPECT_EQ(window.frameGeometry().size(), QSize(366, 366));
  check(366, 366);
  window.resize(800, 600);
  QApplication::processEvents();
  check(window.frameGeometry().width(), window.frameGeometry().height());
  EXPECT_TRUE(window.isVisible());
}

// The program itself, as an unattended job runs it: no display, no platform
// chosen; it must pick the offscreen platform, answer its boxes on standard
// error, index, log and end.
TEST_F(MainWindowTest, ProgramRunsUnattendedWithoutADisplay) {
  SetOptions("Quorvel");
  const std::filesystem::path program = Executable().parent_path() / "Quorvel";
  ASSERT_TRUE(std::filesystem::exists(program));
  const std::string log = (Executable().parent_path() / "Quorvel.LOG").string();
  const std::size_t log_before = quorvel::testing::Slurp(log).size();

  const std::string err = RunUnattended(program);
  EXPECT_THAT(err, HasSubstr("Start making the database..."));

  EXPECT_EQ(Count("SELECT Count(*) FROM [index]"), 7);
  EXPECT_EQ(Option("Quorvel", "table"), "0");
  EXPECT_THAT(quorvel::testing::Slurp(log).substr(log_before), HasSubstr("\tTime slipped away... Started at "));
}

// A run whose index refuses what it read (as a full disk refuses it) fails
// loudly: one box that says why, a log line that says the run failed and no
// timing line, exit status 1; the options are written back as after any run.
TEST_F(MainWindowTest, ARunThatCannotStoreWhatItReadFailsAndSaysWhy) {
  const std::string database_file = folder_.File("db/Quorvel.mdb");
  ASSERT_TRUE(CreateIndexDatabase(database_file).ok());
  {
    std::unique_ptr<platform::Database> db;
    ASSERT_TRUE(platform::Database::Open(database_file, &db).ok());
    ASSERT_TRUE(db->Execute("CREATE TRIGGER refuse BEFORE INSERT ON \"words\" BEGIN "
                            "SELECT RAISE(ABORT, 'database or disk is full'); END")
                    .ok());
  }
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  const std::string log = folder_.File("failed.LOG");
  const std::string program = Executable().stem().string();
  {
    mdiMain window(dialogs_, kShort, log);
    ASSERT_TRUE(window.StartedUp());
    EXPECT_EQ(window.ExitStatus(), 0);
    ASSERT_TRUE(RunUntilClosed(window));
    EXPECT_EQ(window.ExitStatus(), 1);
    ASSERT_THAT(dialogs_.MessageTexts(),
                ElementsAre(::testing::StartsWith("The index could not be written: ")));
    EXPECT_THAT(dialogs_.MessageTexts()[0], HasSubstr("disk is full"));
    EXPECT_EQ(Child<QPushButton>(window, "Command1")->text(), "&Go");
    const std::string content = quorvel::testing::Slurp(log);
    EXPECT_THAT(content, HasSubstr("\tRun failed... Started at "));
    EXPECT_THAT(content, ::testing::EndsWith(dialogs_.MessageTexts()[0] + "\r\n"));
    EXPECT_THAT(content, Not(HasSubstr("Time slipped away")));
  }
  EXPECT_EQ(Count("SELECT Count(*) FROM inhoud"), 0);
  EXPECT_EQ(Option(program, "table"), "0");
}

// A `text` folder that does not exist: the run names it to the user, reads
// nothing, and still ends with its timing line in the log.
TEST_F(MainWindowTest, AMissingRootFolderIsNamedAndTheRunReadsNothing) {
  docs_ = folder_.File("no-such-site") + "/";
  SetOptions(Executable().stem().string());
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  const std::string log = folder_.File("missing.LOG");
  {
    mdiMain window(dialogs_, kShort, log);
    ASSERT_TRUE(window.StartedUp());
    ASSERT_TRUE(RunUntilClosed(window));
    EXPECT_THAT(dialogs_.MessageTexts(),
                Contains("The folder " + folder_.File("no-such-site") +
                         " does not exist: there is nothing to read."));
    EXPECT_EQ(Child<QLabel>(window, "lblCounter")->text().toStdString(), "number of words:  0");
  }
  EXPECT_THAT(quorvel::testing::Slurp(log), HasSubstr("\tTime slipped away... Started at "));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("no-such-site")));

  // Unattended, the same words go to standard error.
  SetOptions("Quorvel");
  const std::string err = RunUnattended(Executable().parent_path() / "Quorvel");
  EXPECT_THAT(err, HasSubstr("The folder " + folder_.File("no-such-site") + " does not exist"));
}

}  // namespace
}  // namespace quorvel

/*
 * Drives the search window through its real controls against a real index database, registry
 * folder and documents folder, all inside one temporary folder. The fixture fills these before a
 * test builds its window, because the constructor already reads the settings. A search is then
 * started by a click, by Enter or by calling Search, and its outcome is read from the written
 * page, the caption and the messages the scripted dialogs recorded. The row-evaluation state is
 * shared by the whole process, so the fixture resets it before each test.
 */
#include "indexer/frmZoekQuorvel.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "common/result_page.h"
#include "common/url_paths.h"
#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/core/testing/word_list_database.h"
#include "indexer/qt_program_starter.h"
#include "indexer/qt_window_lists.h"
#include "platform/registry_store.h"
#include "platform/testing/pipe_watch.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

// `text` without its blanks and line breaks: what a reader sees, however
// the lines were broken.
std::string Unwrapped(QString text) {
  // Both sides of a comparison go through this, as the place of the line breaks depends on the
  // font and on the length of the temporary path. The price is that a lost blank goes unnoticed:
  // "a b" and "ab" come out the same.
  text.remove(QRegularExpression("\\s"));
  return text.toStdString();
}

// Holds what the window needs to outlive it. The window keeps a reference to context_, so a test
// can still change settings_ after the window is built and the next search sees the change.
class frmZoekQuorvelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_folder_ = folder_.path() / "registry";
    std::filesystem::create_directories(registry_folder_);
    env_ = std::make_unique<testing::ScopedEnv>("QUORVEL_REGISTRY", registry_folder_.string());
    registry_ = std::make_unique<ClassRegistry>(dialogs_, *programs_, *lists_,
                                                platform::RegistryStore(registry_folder_));
    registry_->clKeyName = "Software\\TORVAK\\Quorvel\\";
    // The ampersand is there on purpose: it must reach the page as "&amp;". The value also differs
    // from the "stale.gif" put into the settings below, so a test can tell whether Search read the
    // registry again.
    registry_->SchrijfInstelling("options", "background", "paper&ink.gif");

    docs_ = folder_.path().string() + "/docs/";
    std::filesystem::create_directories(docs_);
    settings_.text = docs_;
    settings_.http = "http://site/";
    settings_.background = "stale.gif";
    settings_.DatabaseFile = folder_.File("Quorvel.mdb");
    // The database must exist with its tables before the rows can be added.
    ASSERT_TRUE(CreateIndexDatabase(settings_.DatabaseFile).ok());
    // Four rows name three documents. both.htm stands under two words, so it must be listed once
    // and can be found by one word and excluded by the other. "Category" and "hotdog" hold "cat"
    // and "dog" as parts of a longer word, the first in another case.
    testing::AddIndexRows(settings_.DatabaseFile, {{"cat", docs_ + "both.htm"},
                                                   {"dog", docs_ + "both.htm"},
                                                   {"Category", docs_ + "sub/cat.htm"},
                                                   {"hotdog", docs_ + "dog.htm"}});
    // objAlgemeen is not set here. Search needs it when it refuses the background address, so a
    // test that provokes this has to set it first.
    context_.settings = &settings_;
    context_.objRegistry = registry_.get();
    // AndMode carries over between searches for as long as the process runs; without this reset a
    // search with "+" in one test would change the results of the next.
    DesktopSearchState() = SearchState();
  }

  template <typename T>
  T* Find(const frmZoekQuorvel& window, const char* name) {
    // The lookup goes by object name and type, so asking for a QWidget finds a control of whatever
    // kind. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    T* child = window.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Reads the file anew at each call, so a test sees the page as the latest search left it.
  std::string ResultPage() const { return testing::Slurp(docs_ + "result.htm"); }

  testing::TempFolder folder_;
  std::filesystem::path registry_folder_;
  std::unique_ptr<testing::ScopedEnv> env_;
  std::unique_ptr<ClassRegistry> registry_;
  std::string docs_;
  modQuorvel settings_;
  testing::ScriptedDialogs dialogs_;
  // The browser really starts: the test sees what the program got.
  std::unique_ptr<ProgramStarter> programs_ = MakeQtProgramStarter();
  std::unique_ptr<WindowLists> lists_ = MakeQtWindowLists();
  ProgramContext context_{.dialogs = dialogs_};
};

TEST_F(frmZoekQuorvelTest, OpensEmptyAndNamesTheResultFile) {
  frmZoekQuorvel window(context_);
  EXPECT_EQ(window.windowTitle(), "Searching");
  // 4020 twips / 15 = 268 pixels. The height starts at 1635 / 15 = 109 but may be larger, since
  // the window grows when the temporary folder's path needs more lines.
  EXPECT_EQ(window.width(), 268);
  EXPECT_GE(window.height(), 109);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(Find<QLabel>(window, "Label1")->text(), "searching for");
  EXPECT_EQ(Find<QLineEdit>(window, "Text1")->text(), "");
  EXPECT_EQ(Find<QPushButton>(window, "Command1")->text(), "&Search...");
  EXPECT_EQ(Find<QPushButton>(window, "Command2")->text(), "&View result");
  EXPECT_EQ(Unwrapped(Find<QLabel>(window, "Label2")->text()),
            Unwrapped("Result will be in the file result.htm on the location: " +
                      QString::fromStdString(docs_)));
  EXPECT_TRUE(Find<QListWidget>(window, "List1")->isHidden());
  QLineEdit* dde = Find<QLineEdit>(window, "DDEText");
  EXPECT_TRUE(dde->isHidden());
  EXPECT_EQ(dde->text(), "Text2");
  // The twips of the layout divided by 15: 1200, 240, 2535 and 285 give 80, 16, 169 and 19.
  EXPECT_EQ(Find<QLineEdit>(window, "Text1")->geometry(), QRect(80, 16, 169, 19));
}

TEST_F(frmZoekQuorvelTest, ALongLocationIsWrappedWhole) {
  // Many folders, and one name longer than the label is wide.
  settings_.text = "/srv/www/sites/www.example-gardening-society.org/members/archive/2026/" +
                   std::string(80, 'x') + "/photographs-of-the-spring-show/";
  frmZoekQuorvel window(context_);
  window.show();
  QLabel* label = Find<QLabel>(window, "Label2");
  const QFontMetrics metrics(label->font());
  const QStringList lines = label->text().split('\n');
  EXPECT_GE(lines.size(), 4);
  // Measured with the label's own font, which is the one the text was wrapped with; another font
  // would give other widths.
  for (const QString& line : lines) {
    EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
  }
  // Every line is inside the label, and the label inside the window.
  EXPECT_GE(label->height(), static_cast<int>(lines.size()) * metrics.height());
  EXPECT_TRUE(window.rect().contains(label->geometry()));
  EXPECT_EQ(Unwrapped(label->text()),
            Unwrapped("Result will be in the file result.htm on the location: " +
                      QString::fromStdString(settings_.text)));
  // The window grew in height only, and stays fixed.
  EXPECT_EQ(window.width(), 268);
  EXPECT_GT(window.height(), 109);
  // Equal limits mean a fixed size: the constructor fixes the size a second time after the label
  // has grown.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

TEST_F(frmZoekQuorvelTest, WrapToWidthBreaksAtBlanksAndInsideLongWords) {
  // The window is a temporary that dies at the end of this statement; the font is copied out of
  // its label and stays valid.
  const QFont font = Find<QLabel>(frmZoekQuorvel(context_), "Label2")->font();
  const QFontMetrics metrics(font);
  // The width is measured from a piece of text rather than given in pixels, so the test holds for
  // whichever font the machine supplies.
  const int width = metrics.horizontalAdvance("location: /srv/www/");
  EXPECT_EQ(WrapToWidth("short", font, width), "short");
  const QString wrapped = WrapToWidth("the location: /srv/www/" + QString(60, 'y'), font, width);
  // Whether "the location:" fits on the first line depends on the font, so both breaks are
  // accepted.
  EXPECT_TRUE(wrapped.startsWith("the\n") || wrapped.startsWith("the location:"))
      << wrapped.toStdString();
  for (const QString& line : wrapped.split('\n')) {
    EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    EXPECT_FALSE(line.endsWith(' ')) << line.toStdString();
  }
  // Breaking inside the 60 letters must neither drop nor double one of them.
  EXPECT_EQ(Unwrapped(wrapped), Unwrapped("the location: /srv/www/" + QString(60, 'y')));
}

TEST_F(frmZoekQuorvelTest, SearchWritesTheResultPage) {
  frmZoekQuorvel window(context_);
  window.show();
  QLineEdit* text1 = Find<QLineEdit>(window, "Text1");
  // One word that hits nothing, one that is wanted and one that is excluded. "cat" finds both.htm
  // and, through "Category", sub/cat.htm; "-dog" then takes both.htm out again, which leaves one
  // row.
  QTest::keyClicks(text1, "zebra cat -dog");
  QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);

  EXPECT_THAT(dialogs_.shown(), SizeIs(0));
  EXPECT_EQ(settings_.background, "paper&ink.gif");  // read afresh from the registry
  // The whole page is compared, line ends included. Its heading gives the words in the order the
  // search used them, not as they were typed: "zebra" moves from first to last.
  EXPECT_EQ(ResultPage(),
            "<html><head><title>Search Result DiveziVuzodAredor</title></head>\r\n"
            "<body background=\"paper&amp;ink.gif\">\r\n"
            "<H2>Search Result for '\r\n"
            "cat -dog zebra :</H2><center><table>\r\n"
            "<tr><td align=center><A HREF=\"http://site/sub/cat.htm\">cat.htm</a></td></tr>\r\n"
            "</table></center>\r\n"
            "<hr><br>\r\n"
            "<A HREF=\"http://www.torvak.example/\">http://www.torvak.example/</a>\r\n" +
                TodayDate() +
                "\r\n"
                "</BODY></HTML>\r\n");
  QListWidget* list1 = Find<QListWidget>(window, "List1");
  // The hidden list must hold the words in the same order as the page's heading. The count is
  // asserted first because the items are dereferenced next.
  ASSERT_EQ(list1->count(), 3);
  EXPECT_EQ(list1->item(0)->text(), "cat");
  EXPECT_EQ(list1->item(1)->text(), "-dog");
  EXPECT_EQ(list1->item(2)->text(), "zebra");
}

TEST(SearchCaptionTest, NamesTheDocumentsFoundOrTheFailure) {
  // The singular belongs to exactly one document. The last row pairs a failure with a count of 7
  // to show that the status is looked at before the count.
  const struct {
    bool ok;
    long listed;
    const char* caption;
  } kCases[] = {
      // The page lists no document: the page's own words for it.
      {true, 0, "Searching - No files found!"},
      {true, 1, "Searching - 1 file found"},
      {true, 2, "Searching - 2 files found"},
      {true, 12345, "Searching - 12345 files found"},
      // A failure never reads as a count, whatever was listed before it.
      {false, 0, "Searching - The search failed"},
      {false, 7, "Searching - The search failed"},
  };
  for (const auto& c : kCases) {
    const platform::Status status =
        c.ok ? platform::Status() : platform::Status::Failure(5, "empty search word");
    EXPECT_EQ(SearchCaption(status, c.listed), c.caption) << c.ok << " " << c.listed;
  }
}

TEST_F(frmZoekQuorvelTest, EnterSearchesAndTheCaptionSaysWhatWasFound) {
  frmZoekQuorvel window(context_);
  window.show();
  window.activateWindow();
  // Keyboard focus is only given in an active window, and the checks on hasFocus below depend on
  // it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QLineEdit* text1 = Find<QLineEdit>(window, "Text1");
  QPushButton* search = Find<QPushButton>(window, "Command1");
  text1->setFocus(Qt::OtherFocusReason);
  // The last case fails and opens a message box; the default answer closes it without queueing one
  // for each failure.
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  // The controls stay where they are whatever the caption says.
  const QList<QRect> places = {text1->geometry(), search->geometry(),
                               Find<QPushButton>(window, "Command2")->geometry(),
                               Find<QLabel>(window, "Label2")->geometry()};
  const QSize size = window.size();

  // "*" finds three documents although the index has four rows, since both.htm is listed once. The
  // two blanks in "cat  dog" leave an empty word between them, which makes the search fail.
  const struct {
    const char* typed;
    const char* caption;
    const char* on_page;  // "" when the search fails
  } kCases[] = {
      {"zebra cat -dog", "Searching - 1 file found", "sub/cat.htm"},
      {"*", "Searching - 3 files found", "dog.htm"},
      {"zebra", "Searching - No files found!", "No files found!"},
      {"cat  dog", "Searching - The search failed", ""},
  };
  for (const auto& c : kCases) {
    // Without this a case could pass on the page its predecessor wrote.
    std::filesystem::remove(docs_ + "result.htm");
    // The recorded messages pile up over the loop, so each case compares with the number before
    // it.
    const std::size_t shown = dialogs_.MessageTexts().size();
    text1->clear();
    QTest::keyClicks(text1, c.typed);
    // animateClick emits clicked only when the button comes up again a moment later. The search
    // has therefore not run when keyClick returns, and the caption may be read only after the wait
    // that follows.
    QTest::keyClick(text1, Qt::Key_Return);
    // Enter presses the button as its access key does: down, then up.
    EXPECT_TRUE(QTest::qWaitFor([search] { return !search->isDown(); }, 5000)) << c.typed;
    EXPECT_EQ(window.windowTitle().toStdString(), c.caption) << c.typed;
    if (*c.on_page != '\0') {
      EXPECT_THAT(ResultPage(), HasSubstr(c.on_page)) << c.typed;
      EXPECT_THAT(dialogs_.MessageTexts(), SizeIs(shown)) << c.typed;
    } else {
      // An ASSERT, as back() on an empty list of messages would be undefined.
      ASSERT_THAT(dialogs_.MessageTexts(), SizeIs(shown + 1)) << c.typed;
      EXPECT_THAT(dialogs_.MessageTexts().back(), HasSubstr("The search failed: ")) << c.typed;
    }
    // The user can type the next search straight away, after a failure and its message box too.
    EXPECT_TRUE(text1->hasFocus()) << c.typed;
  }
  EXPECT_EQ(places, (QList<QRect>{text1->geometry(), search->geometry(),
                                  Find<QPushButton>(window, "Command2")->geometry(),
                                  Find<QLabel>(window, "Label2")->geometry()}));
  EXPECT_EQ(window.size(), size);
}

TEST_F(frmZoekQuorvelTest, EscapeClosesTheWindowWhereverTheFocusIs) {
  QWidget main_window;
  for (const char* focus : {"Text1", "Command1", "Command2"}) {
    // Hidden again in each round, so that finding it visible later proves that this window's close
    // showed it.
    main_window.hide();
    auto* window = new frmZoekQuorvel(context_, &main_window);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The key is sent to the control, not to the window. A control that does not use Escape lets
    // it travel up to its parent, where the window's key handler closes it.
    QWidget* target = Find<QWidget>(*window, focus);
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << focus;
    EXPECT_TRUE(main_window.isVisible()) << focus;  // closing shows the main window again
    EXPECT_FALSE(std::filesystem::exists(docs_ + "result.htm")) << focus;  // nothing searched
    // close() merely hides the window. It is deleted here so that the next round finds no older
    // child of the same parent.
    delete window;
  }
}

TEST_F(frmZoekQuorvelTest, EmptySearchBoxSearchesForEverything) {
  frmZoekQuorvel window(context_);
  // The window need not be shown for this: the click is delivered to the button directly.
  QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);
  // Search writes the "*" into the box itself, so the user sees what was searched for.
  EXPECT_EQ(Find<QLineEdit>(window, "Text1")->text(), "*");
  const std::string page = ResultPage();
  // The rows are compared as one block, which also fixes their order and shows that both.htm, with
  // two index rows, is listed once.
  EXPECT_THAT(page, HasSubstr("* :</H2><center><table>\r\n"
                              "<tr><td align=center><A HREF=\"http://site/both.htm\">both.htm"
                              "</a></td></tr>\r\n"
                              "<tr><td align=center><A HREF=\"http://site/dog.htm\">dog.htm"
                              "</a></td></tr>\r\n"
                              "<tr><td align=center><A HREF=\"http://site/sub/cat.htm\">cat.htm"
                              "</a></td></tr>\r\n"
                              "</table></center>\r\n"));
}

TEST_F(frmZoekQuorvelTest, FailedSearchesAreShownAndLeaveTheWindowUsable) {
  frmZoekQuorvel window(context_);
  QLineEdit* text1 = Find<QLineEdit>(window, "Text1");
  QPushButton* search = Find<QPushButton>(window, "Command1");
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);

  // An empty search word: the first row cannot be evaluated.
  text1->setText("cat  dog");
  QTest::mouseClick(search, Qt::LeftButton);
  ASSERT_THAT(dialogs_.MessageTexts(), SizeIs(1));
  // The number before the second colon is the status code, followed by its text.
  EXPECT_THAT(dialogs_.MessageTexts()[0], HasSubstr("The search failed: 5: "));
  EXPECT_THAT(dialogs_.MessageTexts()[0], HasSubstr("empty search word"));

  // A missing database: nothing is written, the last page stays.
  const std::string before = "an earlier page\r\n";
  folder_.Write("docs/result.htm", before);
  const std::string database = settings_.DatabaseFile;
  // The folder does not exist either, so the database cannot be opened. The search ends before the
  // page's first line, which is when the result file would be created.
  settings_.DatabaseFile = folder_.File("missing/Quorvel.mdb");
  text1->setText("cat");
  QTest::mouseClick(search, Qt::LeftButton);
  ASSERT_THAT(dialogs_.MessageTexts(), SizeIs(2));
  EXPECT_THAT(dialogs_.MessageTexts()[1], HasSubstr("missing/Quorvel.mdb"));
  EXPECT_EQ(ResultPage(), before);

  // A result file that cannot be written: a folder stands in its place.
  settings_.DatabaseFile = database;
  // The database is valid again by now, so the failure can come from the result file alone. A
  // folder of that name cannot be opened for writing as a file.
  std::filesystem::remove(docs_ + "result.htm");
  std::filesystem::create_directory(docs_ + "result.htm");
  QTest::mouseClick(search, Qt::LeftButton);
  ASSERT_THAT(dialogs_.MessageTexts(), SizeIs(3));
  // The message names the file, so the user can find what is in the way.
  EXPECT_THAT(dialogs_.MessageTexts()[2], HasSubstr(docs_ + "result.htm"));

  // The window still searches.
  std::filesystem::remove(docs_ + "result.htm");
  EXPECT_TRUE(search->isEnabled());
  // The box still holds "cat" from the second case. Calling Search directly gives its status,
  // which a click would not.
  EXPECT_TRUE(window.Search().ok());
  EXPECT_THAT(ResultPage(), HasSubstr("both.htm"));
  // Still the three messages of the failed searches: the successful one adds none.
  EXPECT_THAT(dialogs_.MessageTexts(), SizeIs(3));
  // The hourglass is bound to a scope inside Search, so it must be gone after the failed searches
  // as well as after the good one.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(frmZoekQuorvelTest, HostileInputGetsAPlainMessageOrSafeLinks) {
  // A shortcut file names another address in its URL line. This one holds a script instead of a
  // web address, the next an ordinary web address.
  folder_.Write("docs/js.txt.url", "[InternetShortcut]\r\nURL=javascript:alert(document.domain)\r\n");
  folder_.Write("docs/news.url", "[InternetShortcut]\r\nURL=https://news.example/\r\n");
  testing::AddIndexRows(settings_.DatabaseFile, {{"zq", docs_ + "js.txt.url"},
                                                 {"zq", docs_ + "news.url"},
                                                 {"zq", docs_ + "my file#1?.htm"},
                                                 {"zq", docs_ + "pct%3C%22.htm"}});
  // One word and 64 more make 65, one above the limit of 64 that the message names.
  std::string many = "cat";
  for (int i = 0; i < 64; ++i) many += " cat";
  const std::string earlier = "an earlier page\r\n";
  // A case has either a message or rows. With a message the earlier page must survive unchanged;
  // without one each row must be on the new page.
  struct DesktopCase {
    const char* name;
    std::string typed;
    std::string message;              // the dialog's text, "" for none
    std::vector<std::string> rows;    // rows the page holds (when written)
  };
  // The word of 1025 bytes is one above its limit. In the links, the script address is not used
  // and the row points to the shortcut file itself, while the web address is taken over and shown
  // without ".url". Characters with a meaning in an address are encoded: a blank becomes %20, "#"
  // %23 and "?" %3F. A percent sign in a file name becomes %25, so "pct%3C" turns into "pct%253C"
  // and still names that file.
  const std::vector<DesktopCase> kCases = {
      {"65 words", many, "The search failed: 16: The search holds too many words (at most 64)", {}},
      {"a word of 1025 bytes", "cat " + std::string(1025, 'c'),
       "The search failed: 93: A search word is too long (at most 1024 bytes)", {}},
      {"links",
       "zq",
       "",
       {"<tr><td align=center><A HREF=\"http://site/js.txt.url\">js.txt.url</a></td></tr>",
        "<tr><td align=center><A HREF=\"https://news.example/\">news</a></td></tr>",
        "<tr><td align=center><A HREF=\"http://site/my%20file%231%3F.htm\">my file#1?.htm"
        "</a></td></tr>",
        "<tr><td align=center><A HREF=\"http://site/pct%253C%2522.htm\">pct%3C%22.htm"
        "</a></td></tr>"}},
  };
  frmZoekQuorvel window(context_);
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  for (const DesktopCase& c : kCases) {
    // Put back in each round, so an unchanged page proves that the refused search wrote nothing.
    folder_.Write("docs/result.htm", earlier);
    const std::size_t shown = dialogs_.MessageTexts().size();
    QLineEdit* text1 = Find<QLineEdit>(window, "Text1");
    text1->clear();
    QTest::keyClicks(text1, QString::fromStdString(c.typed));
    QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);
    if (c.message.empty()) {
      EXPECT_THAT(dialogs_.MessageTexts(), SizeIs(shown)) << c.name;
      for (const std::string& row : c.rows) EXPECT_THAT(ResultPage(), HasSubstr(row)) << c.name;
      // Looked for in the whole page, since the script must not turn up outside the link either.
      EXPECT_THAT(ResultPage(), Not(HasSubstr("javascript:"))) << c.name;
    } else {
      ASSERT_THAT(dialogs_.MessageTexts(), SizeIs(shown + 1)) << c.name;
      EXPECT_EQ(dialogs_.MessageTexts().back(), c.message) << c.name;
      EXPECT_EQ(ResultPage(), earlier) << c.name;
    }
  }
}

// The background is read anew for every search: one that may not go into a
// page is left out of it, and the log says so.
TEST_F(frmZoekQuorvelTest, BackgroundThatMayNotGoIntoAPageIsLeftOut) {
  // Declared before the window, so it is destroyed after it. Search writes to this log when it
  // refuses an address.
  ClassAlgemeen algemeen(dialogs_, folder_.File("Quorvel.LOG"));
  context_.objAlgemeen = &algemeen;
  // Overwrites the fixture's value; the search reads the option at the click, not when the window
  // is built.
  registry_->SchrijfInstelling("options", "background", "javascript:alert(document.cookie)");
  frmZoekQuorvel window(context_);
  window.show();
  QTest::keyClicks(Find<QLineEdit>(window, "Text1"), "cat");
  QTest::mouseClick(Find<QPushButton>(window, "Command1"), Qt::LeftButton);

  EXPECT_THAT(dialogs_.shown(), SizeIs(0));
  // The attribute stays on the page with an empty value, and the search itself goes on as usual.
  EXPECT_THAT(ResultPage(), HasSubstr("<body background=\"\">\r\n"));
  EXPECT_THAT(ResultPage(), Not(HasSubstr("javascript")));
  // The expected line comes from the same function the window uses, so the wording is kept in one
  // place.
  EXPECT_THAT(testing::Slurp(folder_.File("Quorvel.LOG")),
              HasSubstr(RefusedAddressOptionText("background")));
}

// What the site's author plants after a run: shortcuts replaced by a pipe
// and by a link to a file outside the site, and result.htm as a link to a
// file of the administrator's.
TEST_F(frmZoekQuorvelTest, PlantedShortcutsAndResultPageLinkReachNothingOutsideTheSite) {
  // This folder lies beside docs, not in it, so nothing in it belongs to the site.
  folder_.Write("outside/secret.url", "URL=http://secret.example/\r\n");
  folder_.Write("outside/bashrc", "the administrator's own\n");
  testing::AddIndexRows(settings_.DatabaseFile,
                        {{"zqpipe", docs_ + "pipe.url"}, {"zqlink", docs_ + "link.url"}});
  // Opening a pipe to read normally waits until someone opens it to write. A search that opened
  // this one plainly would hang instead of failing.
  testing::PipeWatch pipe(docs_ + "pipe.url");
  ASSERT_TRUE(pipe.made());
  // Both links carry names the search uses: one is an indexed shortcut, the other the result page
  // it is about to write.
  ASSERT_EQ(::symlink(folder_.File("outside/secret.url").c_str(), (docs_ + "link.url").c_str()), 0);
  ASSERT_EQ(::symlink(folder_.File("outside/bashrc").c_str(), (docs_ + "result.htm").c_str()), 0);
  frmZoekQuorvel window(context_);
  dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);
  // Each word finds exactly one of the two shortcuts, so the pipe and the link are tried in
  // separate searches.
  for (const char* word : {"zqpipe", "zqlink"}) {
    Find<QLineEdit>(window, "Text1")->setText(word);
    const platform::Status status = window.Search();
    // Such a shortcut cannot be read, which fails the search and says so.
    EXPECT_FALSE(status.ok()) << word;
    EXPECT_THAT(dialogs_.MessageTexts().back(), HasSubstr("The search failed: ")) << word;
    EXPECT_THAT(ResultPage(), Not(HasSubstr("secret.example"))) << word;
  }
  EXPECT_EQ(pipe.released(), 0) << "a search waited on the pipe";
  // The page took the link's place; the file it named is untouched.
  EXPECT_FALSE(std::filesystem::is_symlink(docs_ + "result.htm"));
  // The failure comes while the rows are written, after the heading, so the beginning of the page
  // is already there.
  EXPECT_THAT(ResultPage(), HasSubstr("Search Result for"));
  EXPECT_EQ(testing::Slurp(folder_.path() / "outside/bashrc"), "the administrator's own\n");
}

TEST_F(frmZoekQuorvelTest, AndModeOutlivesTheWindow) {
  {
    frmZoekQuorvel window(context_);
    // A word with "+" switches AndMode on. The braces destroy this window before the state is
    // looked at, so the mode cannot come from the window.
    Find<QLineEdit>(window, "Text1")->setText("+dog");
    ASSERT_TRUE(window.Search().ok());
  }
  EXPECT_TRUE(DesktopSearchState().AndMode);
  frmZoekQuorvel again(context_);
  // "+c*t" selects cat and Category but its probe "c*t" is taken literally
  // and hits nothing: the AndMode the earlier search left keeps them out.
  Find<QLineEdit>(again, "Text1")->setText("+c*t");
  ASSERT_TRUE(again.Search().ok());
  // The page's footer has a link too, so the table cell is part of the text looked for: it occurs
  // in document rows only.
  EXPECT_THAT(ResultPage(), Not(HasSubstr("<td align=center><A HREF")));
}

TEST_F(frmZoekQuorvelTest, FocusSelectsTheSearchText) {
  frmZoekQuorvel window(context_);
  QLineEdit* text1 = Find<QLineEdit>(window, "Text1");
  text1->setText("cat dog");
  // Removes any selection the test itself may have caused, so the one found at the end comes from
  // the focus event.
  text1->deselect();
  // The event is made by hand because the window is not shown and so cannot get real focus.
  QFocusEvent focus_in(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(text1, &focus_in);
  // The window selects the text from a timer of zero milliseconds, not in the event itself.
  // Running the pending events here lets that timer fire.
  QApplication::processEvents();
  EXPECT_EQ(text1->selectedText(), "cat dog");
}

TEST_F(frmZoekQuorvelTest, ViewResultHandsTheResultFileToTheBrowser) {
  // The registered browser is a script that writes the address it got.
  const std::string browser = folder_.File("browser.sh");
  const std::string seen = folder_.File("seen.txt");
  // The script writes to a second name and then renames it. The loop below waits for the final
  // name, so it can never read a half-written file.
  folder_.Write("browser.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen + ".tmp' && mv '" +
                                  seen + ".tmp' '" + seen + "'\n");
  // The script is started as a program, so it needs the right to execute.
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  // The default value of this key is the command that opens web addresses; "%1" marks the place of
  // the address, which the script receives as its first argument.
  ASSERT_TRUE(platform::RegistryStore(registry_folder_)
                  .Write(platform::RootKey::kClassesRoot, "http\\shell\\open\\command", "",
                         platform::RegistryValue::String(browser + " %1"))
                  .ok());

  frmZoekQuorvel window(context_);
  QTest::mouseClick(Find<QPushButton>(window, "Command2"), Qt::LeftButton);
  // The browser runs as a process of its own and ViewResult does not report its end, so the test
  // looks every 20 milliseconds for at most 30 seconds. If the time runs out, the comparison below
  // fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // No search has run, so there is no page yet: what is checked is the path handed over, not the
  // file behind it.
  EXPECT_EQ(testing::Slurp(seen), docs_ + "result.htm");
}

}  // namespace
}  // namespace quorvel

// Whole runs with the link check: documents whose links point to servers
// this test starts on 127.0.0.1 (and to forms the check passes over), read
// offscreen through the main window, then the index rows looked up under
// the links' URLs.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/dialogs.h"
#include "indexer/core/testing/desktop_fakes.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/dsSocket.h"
#include "indexer/mdiMain.h"
#include "indexer/testing/loopback_server.h"
#include "platform/database.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::StartsWith;
using testing::LoopbackServer;
using testing::Reply;
using namespace std::chrono_literals;

// A safety net for waits, not a measured time.
constexpr int kPatienceMs = 60000;

std::string ProgramName() {
  return std::filesystem::read_symlink("/proc/self/exe").stem().string();
}

// What the window showed during a run.
struct RunRecord {
  bool finished = false;
  std::vector<std::string> counters;  // lblCounter after every step of the check
  std::vector<std::string> after_step;  // Label1 after every step
  std::vector<std::string> link_ends;   // Label1 after every Close or Exception
  std::string label1_at_end;
  std::string command1_at_end;
};

class LinkRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.path() / "registry");
    std::filesystem::create_directories(folder_.path() / "site");
    std::filesystem::create_directories(folder_.path() / "db");
    registry_env_ = std::make_unique<testing::ScopedEnv>("QUORVEL_REGISTRY", folder_.File("registry"));
    dialogs_.SetDefaultMessageAnswer(Dialogs::Answer::kOk);

    ClassRegistry registry(dialogs_, programs_, lists_);
    registry.clKeyName = std::string(schema::kMakerKey) + ProgramName() + "\\";
    const auto set = [&registry](const char* name, const std::string& value) {
      registry.SchrijfInstelling(schema::kOptionsSection, name, value);
    };
    set(schema::kOptDatabase, folder_.File("db") + "/");
    set(schema::kOptText, folder_.File("site") + "/");
    set(schema::kOptHttp, "http://www.own-site.example/");
    set(schema::kOptGoahead, "htm,txt");
    set(schema::kOptSubdir, "0");
    set(schema::kOptHtml, "-1");
    set(schema::kOptTable, "-1");
    // The test servers listen on loopback.
    set(schema::kOptPrivatelinks, "-1");
  }

  void WriteDocument(const std::string& name, const std::string& text) {
    folder_.Write("site/" + name, text);
  }

  // Runs Go with short pauses, a link silence bound of `silence` and the
  // link check's `bounds`, and waits until FinishRun has closed the window.
  RunRecord Run(std::chrono::milliseconds silence = 300ms, const LinkBounds& bounds = LinkBounds()) {
    RunRecord record;
    mdiMain window(dialogs_, RunPauses{0, 0, 0}, folder_.File("run.log"));
    EXPECT_TRUE(window.StartedUp());
    window.SetLinkBounds(bounds);
    auto* button = window.findChild<QPushButton*>("btnConnect");
    auto* socket = window.findChild<dsSocket*>("dsSocket1");
    auto* counter = window.findChild<QLabel*>("lblCounter");
    auto* label1 = window.findChild<QLabel*>("Label1");
    auto* label2 = window.findChild<QLabel*>("Label2");
    auto* command1 = window.findChild<QPushButton*>("Command1");
    if (button == nullptr || socket == nullptr || counter == nullptr || label1 == nullptr ||
        label2 == nullptr || command1 == nullptr) {
      ADD_FAILURE() << "a control of the link check is missing";
      return record;
    }
    socket->set_silence_bound(silence);
    // Connected after the window's own handlers, so these run after them.
    QObject::connect(button, &QPushButton::clicked, &window, [&] {
      record.counters.push_back(counter->text().toStdString());
      record.after_step.push_back(label1->text().toStdString());
    });
    const auto link_end = [&] { record.link_ends.push_back(label1->text().toStdString()); };
    QObject::connect(socket, &dsSocket::Close, &window, link_end);
    QObject::connect(socket, &dsSocket::Exception, &window, link_end);

    window.Go();
    record.finished = QTest::qWaitFor(
        [&] { return label2->text().startsWith(QStringLiteral("Time slipped away")); }, kPatienceMs);
    record.label1_at_end = label1->text().toStdString();
    record.command1_at_end = command1->text().toStdString();
    return record;
  }

  // The words stored for the document reference `bestand`.
  std::set<std::string> WordsOf(const std::string& bestand) {
    std::set<std::string> words;
    std::unique_ptr<platform::Database> database;
    const platform::Status opened =
        platform::Database::Open(folder_.File("db") + "/" + schema::kDatabaseFileName, &database);
    if (!opened.ok()) {
      ADD_FAILURE() << opened.ToString();
      return words;
    }
    std::unique_ptr<platform::Recordset> rows;
    const platform::Status selected = database->OpenRecordset(
        "SELECT woord FROM [index] WHERE bestand = ?", platform::RecordsetType::kSnapshot,
        {platform::Value(bestand)}, &rows);
    if (!selected.ok()) {
      ADD_FAILURE() << selected.ToString();
      return words;
    }
    for (; !rows->AtEnd(); (void)rows->MoveNext()) {
      words.insert(platform::ValueText(rows->Field(0)));
    }
    return words;
  }

  testing::TempFolder folder_{"links-run"};
  std::unique_ptr<testing::ScopedEnv> registry_env_;
  testing::ScriptedDialogs dialogs_;
  testing::RecordingProgramStarter programs_;  // settings only: nothing starts
  testing::RecordingWindowLists lists_;
};

TEST_F(LinkRunTest, FetchesEachLinkInTurnAndIndexesTheRepliesUnderTheirUrls) {
  const std::string page =
      "<p>Hello, World 42 ab</p>\r\nlinked pages stay whole across small network pieces\r\n";
  // Links read their port as a 16-bit signed integer: the servers take ports
  // below 32768.
  LoopbackServer site(Reply::Pieces({"fallback reply text"}));
  site.Route("page.htm", Reply::Chopped(page, 3, 1ms));
  site.Route("dir/", Reply::Pieces({"<ul><li>folder", " listing</li></ul>"}, 1ms));
  LoopbackServer silent(Reply::NeverAnswer());
  LoopbackServer closing(Reply::CloseAtOnce());
  const std::string base = "http://" + site.HostPort() + "/";
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort());

  const std::vector<std::string> links = {
      base + "page.htm",                                   // 1 fetched, many small pieces
      base + "dir/",                                       // 2 a folder
      base + "go?to=ftp://127.0.0.1/x.htm",                // 3 ftp: no host, passed over
      base,                                                // 4 bare root: passed over
      base + "picture.gif",                                // 5 unlisted extension: passed over
      refused + "/gone.htm",                               // 6 refused
      "http://127.0.0.1:99999/big.htm",                    // 7 port cannot be converted
      "http://" + silent.HostPort() + "/slow.htm",         // 8 never answers: the bound ends it
      "http://nowhere.quorvel-test.invalid/a.htm",         // 9 name does not resolve
      "http://" + closing.HostPort() + "/closed.htm",      // 10 closes at once
      base + "page.htm",                                   // 11 the same URL again
  };
  std::string document = "<html><body>\r\nLocal words only\r\n";
  for (const std::string& link : links) document += "<a href=\"" + link + "\">\r\n";
  // 12: the rest of the line after the link goes out as part of its path.
  document += "see " + base + "a.htm and more\r\n";
  document += "</body></html>\r\n";
  WriteDocument("links.htm", document);

  const RunRecord run = Run();
  ASSERT_TRUE(run.finished);

  std::vector<std::string> counters;
  for (int n = 1; n <= 12; ++n) {
    counters.push_back("Checking URL  " + std::to_string(n) + " -  12");
  }
  ASSERT_EQ(run.counters.size(), 13u);
  EXPECT_THAT(std::vector<std::string>(run.counters.begin(), run.counters.end() - 1),
              ElementsAreArray(counters));
  EXPECT_THAT(run.counters.back(), StartsWith("number of words:  "));

  // The link ends in list order, as Label1 showed them.
  EXPECT_THAT(run.link_ends,
              ElementsAre("Connection closed...", "Connection closed...",
                          "dsSocket1 Error : 10061:Connection refused",
                          "dsSocket1 Error : 10060:Connection timed out: nothing received for 300 milliseconds",
                          "dsSocket1 Error : 11001:Host not found", "Connection closed...",
                          "Connection closed...", "Connection closed..."));
  EXPECT_EQ(run.after_step[6],
            "Error connecting to host \r6:port \"99999\" of host \"127.0.0.1:99999\" lies outside "
            "0..65535");
  EXPECT_EQ(run.label1_at_end, "Finished with checking..");
  EXPECT_EQ(run.command1_at_end, "&Go");

  // Exactly the fetched links reached the servers, with the exact request bytes.
  ASSERT_TRUE(site.WaitFinished(4, std::chrono::milliseconds(kPatienceMs)));
  EXPECT_THAT(site.Requests(), ElementsAre("GET /page.htm\r\n\r\n", "GET /dir/\r\n\r\n",
                                           "GET /page.htm\r\n\r\n", "GET /a.htm and more\r\n\r\n"));
  EXPECT_THAT(silent.Requests(), ElementsAre("GET /slow.htm\r\n\r\n"));
  EXPECT_EQ(closing.Requests().size(), 1u);

  // Words stay whole although the page came three bytes at a time; two-letter
  // words and digits are not stored; a page fetched twice is stored once.
  EXPECT_EQ(WordsOf(base + "page.htm"),
            (std::set<std::string>{"Hello", "World", "linked", "pages", "stay", "whole", "across",
                                   "small", "network", "pieces"}));
  // Markup is not removed: "ul" and "li" are too short, the rest stays.
  EXPECT_EQ(WordsOf(base + "dir/"), (std::set<std::string>{"folder", "listing"}));
  EXPECT_EQ(WordsOf(base + "a.htm and more"), (std::set<std::string>{"fallback", "reply", "text"}));
  for (const std::string& quiet : {base, base + "picture.gif", refused + "/gone.htm",
                                   std::string("http://127.0.0.1:99999/big.htm"),
                                   "http://" + silent.HostPort() + "/slow.htm",
                                   "http://" + closing.HostPort() + "/closed.htm"}) {
    EXPECT_THAT(WordsOf(quiet), IsEmpty()) << quiet;
  }
  // The link lines gave no words of the document itself.
  EXPECT_EQ(WordsOf(folder_.File("site") + "/links.htm"),
            (std::set<std::string>{"html", "body", "Local", "words", "only"}));
}

// Links to the machine itself or its private network are fetched only when
// privatelinks is -1; otherwise they are passed over without a message, by
// dotted address and by a name that resolves there alike. A run of letters
// too long for a word is not stored from a fetched page either, whatever
// pieces it arrives in, and its neighbours are.
TEST_F(LinkRunTest, InternalAddressesArePassedOverUnlessAllowed) {
  const std::string giant(schema::kMaxWordLength + 45, 'g');
  struct PrivateCase {
    const char* privatelinks;
    bool fetched;
  };
  for (const PrivateCase& c : {PrivateCase{"0", false}, PrivateCase{"", false},
                               PrivateCase{"1", false}, PrivateCase{"-1", true}}) {
    ClassRegistry registry(dialogs_, programs_, lists_);
    registry.clKeyName = std::string(schema::kMakerKey) + ProgramName() + "\\";
    registry.SchrijfInstelling(schema::kOptionsSection, schema::kOptPrivatelinks, c.privatelinks);
    LoopbackServer site(Reply::Pieces({"fallback reply text"}));
    site.Route("giant.htm", Reply::Chopped("before " + giant + " after", 7, 0ms));
    const std::string by_address = "http://" + site.HostPort() + "/giant.htm";
    const std::string by_name = "http://localhost:" + std::to_string(site.port()) + "/name.htm";
    WriteDocument("links.htm", "<a href=\"" + by_address + "\">\r\n<a href=\"" + by_name + "\">\r\n");

    const RunRecord run = Run();
    ASSERT_TRUE(run.finished) << c.privatelinks;
    EXPECT_EQ(run.label1_at_end, "Finished with checking..") << c.privatelinks;
    if (c.fetched) {
      ASSERT_TRUE(site.WaitFinished(2, std::chrono::milliseconds(kPatienceMs)));
      EXPECT_EQ(site.Requests().size(), 2u);
      EXPECT_EQ(WordsOf(by_address), (std::set<std::string>{"before", "after"}));
      EXPECT_EQ(WordsOf(by_name), (std::set<std::string>{"fallback", "reply", "text"}));
    } else {
      EXPECT_THAT(site.Requests(), IsEmpty()) << c.privatelinks;
      EXPECT_THAT(WordsOf(by_address), IsEmpty()) << c.privatelinks;
      EXPECT_THAT(WordsOf(by_name), IsEmpty()) << c.privatelinks;
      for (const std::string& shown : run.link_ends) {
        EXPECT_THAT(shown, Not(HasSubstr("Error"))) << c.privatelinks;
      }
    }
  }
}

// Linked servers that never fall silent: one trickles a word every 100 ms,
// one sends new words as fast as they are taken. Each is cut at its bound,
// keeps the words it sent before the cut, and the check goes on.
TEST_F(LinkRunTest, LinkThatKeepsSendingIsCutAtItsBoundAndTheCheckGoesOn) {
  std::vector<std::string> trickle = {"early ", "words "};
  for (int i = 0; i < 60; ++i) trickle.push_back("slow ");
  trickle.push_back("final");
  LoopbackServer site(Reply::Pieces({"fallback reply text"}));
  site.Route("trickle.htm", Reply::Pieces(trickle, 100ms));
  site.Route("stream.htm", Reply::EndlessWords());
  const std::string base = "http://" + site.HostPort() + "/";
  WriteDocument("links.htm", "<a href=\"" + base + "trickle.htm\">\r\n<a href=\"" + base +
                                 "stream.htm\">\r\n<a href=\"" + base + "after.htm\">\r\n");
  LinkBounds bounds;
  bounds.link_time = 1200ms;
  bounds.link_bytes = 64 * 1024;

  const RunRecord run = Run(300ms, bounds);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.label1_at_end, "Finished with checking..");
  EXPECT_THAT(WordsOf(base + "trickle.htm"), IsSupersetOf({"early", "words", "slow"}));
  EXPECT_THAT(WordsOf(base + "trickle.htm"), Not(::testing::Contains("final")));
  const std::set<std::string> streamed = WordsOf(base + "stream.htm");
  // Each word is five bytes: no more than the bound's words went in.
  EXPECT_GT(streamed.size(), 10000u);
  EXPECT_LE(streamed.size(), bounds.link_bytes / 5);
  EXPECT_EQ(WordsOf(base + "after.htm"), (std::set<std::string>{"fallback", "reply", "text"}));
  const std::string log = testing::Slurp(folder_.File("run.log"));
  EXPECT_THAT(log, HasSubstr("\tLink " + base +
                             "trickle.htm cut after 1200 milliseconds: the text received before "
                             "the cut is kept\r\n"));
  EXPECT_THAT(log, HasSubstr("\tLink " + base +
                             "stream.htm cut after 65536 bytes: the text received before the cut "
                             "is kept\r\n"));
}

// The whole check has a time bound too: the link in progress is cut, the
// links after it are not checked, and the log says how many.
TEST_F(LinkRunTest, CheckThatRunsOutOfTimeEndsAndSaysWhatWasNotChecked) {
  std::vector<std::string> trickle = {"early "};
  for (int i = 0; i < 100; ++i) trickle.push_back("slow ");
  LoopbackServer site(Reply::Pieces(trickle, 100ms));
  const std::string base = "http://" + site.HostPort() + "/";
  WriteDocument("links.htm", "<a href=\"" + base + "one.htm\">\r\n<a href=\"" + base +
                                 "two.htm\">\r\n<a href=\"" + base + "three.htm\">\r\n");
  LinkBounds bounds;
  bounds.check_time = 1500ms;

  const RunRecord run = Run(300ms, bounds);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.label1_at_end, "Finished with checking..");
  EXPECT_THAT(WordsOf(base + "one.htm"), IsSupersetOf({"early", "slow"}));
  EXPECT_EQ(site.Requests().size(), 1u);
  const std::string log = testing::Slurp(folder_.File("run.log"));
  EXPECT_THAT(log, HasSubstr("\tLink " + base + "one.htm cut after "));
  EXPECT_THAT(log, HasSubstr("\tLink check ended after 1500 milliseconds: 2 of 3 links not "
                             "checked\r\n"));
}

TEST_F(LinkRunTest, WithoutLinksTheFirstStepFinishesTheRun) {
  WriteDocument("plain.htm", "No links in this document\r\n");
  const RunRecord run = Run();
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.counters.size(), 1u);
  EXPECT_THAT(run.counters, ElementsAre(StartsWith("number of words:  ")));
  EXPECT_THAT(run.link_ends, IsEmpty());
  EXPECT_EQ(run.label1_at_end, "Finished with checking..");
  EXPECT_EQ(run.command1_at_end, "&Go");
  EXPECT_EQ(WordsOf(folder_.File("site") + "/plain.htm"),
            (std::set<std::string>{"links", "this", "document"}));
}

// Starts python3's http.server on 127.0.0.1, serving `root`, on a port
// below 32768 (a link's port is a 16-bit signed integer). port() is 0 when
// python3 is missing or the server does not start.
class PythonWebServer {
 public:
  explicit PythonWebServer(const std::string& root) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return;
    // The port was free a moment ago; another process may take it first,
    // so a server that cannot bind is tried on another port.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const int port = testing::ClosedLoopbackPort();
      process_.setProgram(python);
      process_.setArguments({"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                             QString::fromStdString(root), QString::number(port)});
      process_.start();
      if (!process_.waitForStarted(kPatienceMs)) return;
      // It prints "Serving HTTP on 127.0.0.1 port N ..." once it listens.
      QByteArray out;
      while (process_.state() == QProcess::Running && !out.contains("Serving HTTP") &&
             process_.waitForReadyRead(kPatienceMs)) {
        out += process_.readAllStandardOutput();
      }
      if (out.contains("Serving HTTP")) {
        port_ = port;
      } else {
        process_.kill();
        process_.waitForFinished(kPatienceMs);
      }
    }
  }
  ~PythonWebServer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kPatienceMs);
    }
  }
  int port() const { return port_; }
  // What the server wrote about the requests it served.
  std::string Log() { return process_.readAllStandardError().toStdString(); }

 private:
  QProcess process_;
  int port_ = 0;
};

TEST_F(LinkRunTest, IndexesPagesFromARealWebServer) {
  testing::TempFolder web{"links-web"};
  web.Write("page.htm", "<html><body>Served by a real web server</body></html>\n");
  web.Write("dir/index.html", "<html><body>Folder index page</body></html>\n");
  PythonWebServer server(web.path().string());
  if (server.port() == 0) GTEST_SKIP() << "python3 with http.server is not available";
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

  WriteDocument("links.htm", "<a href=\"" + base + "page.htm\">\r\n<a href=\"" + base +
                                 "dir/\">\r\n<a href=\"" + base + "missing.htm\">\r\n");
  const RunRecord run = Run(30000ms);
  ASSERT_TRUE(run.finished);
  EXPECT_THAT(run.link_ends, ElementsAre("Connection closed...", "Connection closed...",
                                         "Connection closed..."));

  const std::set<std::string> page = WordsOf(base + "page.htm");
  EXPECT_THAT(page, IsSupersetOf({"Served", "real", "web", "server", "html", "body"}));
  EXPECT_THAT(WordsOf(base + "dir/"), IsSupersetOf({"Folder", "index", "page"}));
  // The reply is not judged: an error page is indexed like any other text.
  EXPECT_THAT(WordsOf(base + "missing.htm"), IsSupersetOf({"Error", "response"}));

  // python's http.server takes a request without a version for HTTP/0.9 and
  // answers with the body alone; other servers put a status line and headers
  // in front, which are then indexed as words too.
  const bool headers = page.count("Content") > 0 || page.count("HTTP") > 0;
  RecordProperty("reply_had_headers", headers ? "yes" : "no");
  const std::string log = server.Log();
  EXPECT_THAT(log, ::testing::HasSubstr("\"GET /page.htm\" 200"));
  EXPECT_THAT(log, ::testing::HasSubstr("\"GET /missing.htm\" 404"));
}

}  // namespace
}  // namespace quorvel

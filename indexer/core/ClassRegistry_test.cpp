#include "indexer/core/ClassRegistry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/core/testing/desktop_fakes.h"
#include "indexer/core/testing/registry_fixture.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "platform/failure_numbers.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {

void PrintTo(const StartCommand& start, std::ostream* out) {
  *out << "program \"" << start.program << "\" arguments {";
  for (const std::string& argument : start.arguments) *out << " \"" << argument << '"';
  *out << " }";
}

namespace {

using ::quorvel::testing::RecordingProgramStarter;
using ::quorvel::testing::RecordingWindowLists;
using ::quorvel::testing::ScopedEnv;
using ::quorvel::testing::ScriptedDialogs;
using ::quorvel::testing::Slurp;
using ::quorvel::testing::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::RegistryStore;
using platform::RegistryType;
using platform::RegistryValue;
using platform::RootKey;

// The program's key as the main window sets it, on recording stand-ins for
// program starts and list boxes.
class ClassRegistryTest : public testing::RegistryFixture {
 protected:
  ClassRegistryTest() : RegistryFixture("class-registry") {
    registry_.clKeyName = kKeyName;
    registry_.clMainKey = 0x80000001u;
  }

  ScriptedDialogs dialogs_;  // fails the test on any box not queued
  RecordingProgramStarter programs_;
  RecordingWindowLists lists_;
  ClassRegistry registry_{dialogs_, programs_, lists_};
};

TEST_F(ClassRegistryTest, NeverWrittenReadsEmpty) {
  EXPECT_EQ(registry_.LeesInstelling("options", "database"), "");
  registry_.SchrijfInstelling("options", "text", "/docs/");
  EXPECT_EQ(registry_.LeesInstelling("options", "database"), "");
  EXPECT_EQ(registry_.LeesInstelling("other", "text"), "");
}

TEST_F(ClassRegistryTest, WrittenSettingReadsBackAsREG_SZ) {
  registry_.SchrijfInstelling("options", "http", "http://www.site.example/");
  EXPECT_EQ(registry_.LeesInstelling("options", "http"), "http://www.site.example/");
  EXPECT_EQ(Get(RootKey::kCurrentUser, kOptionsKey, "http"),
            RegistryValue::String("http://www.site.example/"));
  // Names compare without case; the first spelling stays in the file.
  registry_.SchrijfInstelling("OPTIONS", "HTTP", "x");
  EXPECT_EQ(registry_.LeesInstelling("Options", "Http"), "x");
  EXPECT_THAT(Slurp(temp_.path() / "HKEY_CURRENT_USER.reg"), HasSubstr("\"http\"=\"x\""));
}

TEST_F(ClassRegistryTest, ReadsThroughA256ByteBuffer) {
  struct Row {
    std::size_t length;
    bool whole;
  };
  // The text and its terminating NUL must fit into 256 bytes.
  for (const Row& row : {Row{0, true}, Row{1, true}, Row{255, true}, Row{256, false},
                         Row{257, false}, Row{4000, false}}) {
    const std::string value(row.length, 'v');
    registry_.SchrijfInstelling("options", "long", value);
    EXPECT_EQ(registry_.LeesInstelling("options", "long"), row.whole ? value : "")
        << "length " << row.length;
    // The store holds it whole either way: only the read is limited.
    EXPECT_EQ(Get(RootKey::kCurrentUser, kOptionsKey, "long"), RegistryValue::String(value));
  }
}

TEST_F(ClassRegistryTest, ValuesOfOtherTypesReadEmpty) {
  Put(RootKey::kCurrentUser, kOptionsKey, "subdir", RegistryValue::Dword(0xFFFFFFFFu));
  RegistryValue expand;
  expand.type = RegistryType::kExpandString;
  expand.text = "%HOME%/docs/";
  Put(RootKey::kCurrentUser, kOptionsKey, "text", expand);
  EXPECT_EQ(registry_.LeesInstelling("options", "subdir"), "");
  EXPECT_EQ(registry_.LeesInstelling("options", "text"), "");
}

TEST_F(ClassRegistryTest, WritingEmptyStoresAnEmptyString) {
  registry_.SchrijfInstelling("options", "background", "");
  EXPECT_EQ(Get(RootKey::kCurrentUser, kOptionsKey, "background"), RegistryValue::String(""));
  EXPECT_EQ(registry_.LeesInstelling("options", "background"), "");
}

TEST_F(ClassRegistryTest, WritingCreatesTheWholeKeyPath) {
  registry_.SchrijfInstelling("options", "table", "0");
  const RegistryStore store(temp_.path());
  for (const char* key : {"Software", "Software\\TORVAK", "Software\\TORVAK\\Quorvel", kOptionsKey}) {
    bool exists = false;
    ASSERT_TRUE(store.KeyExists(RootKey::kCurrentUser, key, &exists).ok());
    EXPECT_TRUE(exists) << key;
  }
}

TEST_F(ClassRegistryTest, DamagedStoreReadsWhatItCanAndIsNotOverwritten) {
  const std::string damaged =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]\n"
      "\"text\"=\"/docs/\"\n\"http\"=\"cut off\n";
  temp_.Write("HKEY_CURRENT_USER.reg", damaged);
  EXPECT_EQ(registry_.LeesInstelling("options", "text"), "/docs/");
  EXPECT_EQ(registry_.LeesInstelling("options", "http"), "");
  registry_.SchrijfInstelling("options", "text", "/other/");
  EXPECT_EQ(Slurp(temp_.path() / "HKEY_CURRENT_USER.reg"), damaged);
}

TEST_F(ClassRegistryTest, UnknownRootHandleReadsEmptyAndWritesNothing) {
  registry_.clMainKey = 0x12345678u;
  registry_.SchrijfInstelling("options", "text", "/docs/");
  EXPECT_EQ(registry_.LeesInstelling("options", "text"), "");
  EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(ClassRegistryTest, FollowsTheEnvironmentAtEveryCall) {
  registry_.SchrijfInstelling("options", "text", "first");
  TempFolder other("class-registry-other");
  ScopedEnv moved("QUORVEL_REGISTRY", other.path().string());
  EXPECT_EQ(registry_.LeesInstelling("options", "text"), "");
  registry_.SchrijfInstelling("options", "text", "second");
  EXPECT_TRUE(std::filesystem::exists(other.path() / "HKEY_CURRENT_USER.reg"));

  // A registry made on a store stays on it.
  ClassRegistry fixed{dialogs_, programs_, lists_, RegistryStore(temp_.path())};
  fixed.clKeyName = kKeyName;
  EXPECT_EQ(fixed.LeesInstelling("options", "text"), "first");
}

struct SplitCase {
  const char* command;
  std::vector<std::string> words;
};

TEST(SplitCommandLineTest, FollowsTheQuoteRules) {
  const SplitCase cases[] = {
      // Blanks and tabs separate; runs of them count once.
      {"firefox  -new-tab\t%1", {"firefox", "-new-tab", "%1"}},
      {"   ", {}},
      {"", {}},
      // Quotes group a word with blanks and are dropped.
      {"\"/opt/my browser/run\" \"%1\"", {"/opt/my browser/run", "%1"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"x \"\" y", {"x", "", "y"}},
      // A backslash is an ordinary character; an unclosed quote runs to the end.
      {"C:\\Progra~1\\Netscape.exe %1", {"C:\\Progra~1\\Netscape.exe", "%1"}},
      {"run \"to the end", {"run", "to the end"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.command), c.words) << "command \"" << c.command << '"';
  }
}

struct StartCase {
  const char* command;
  const char* url;
  StartCommand start;
};

TEST(BrowserStartForTest, TheAddressIsAlwaysOneArgument) {
  const StartCase cases[] = {
      // A word "%1" becomes the address, wherever it stands.
      {"browser %1", "http://h/a b", {"browser", {"http://h/a b"}}},
      {"\"/opt/b b/run\" --url \"%1\" --x", "u", {"/opt/b b/run", {"--url", "u", "--x"}}},
      {"b %1 %1", "u", {"b", {"u", "u"}}},
      // Without a "%1" word the address is appended; "%1" inside a word stays.
      {"browser -remote", "u", {"browser", {"-remote", "u"}}},
      {"browser --url=%1", "u", {"browser", {"--url=%1", "u"}}},
      // Shell characters in the address are only characters.
      {"b %1", "x;rm -rf \"$HOME\" `id` $(id) | &", {"b", {"x;rm -rf \"$HOME\" `id` $(id) | &"}}},
      // No command registered: the desktop's URL handler.
      {"", "http://h/", {"xdg-open", {"http://h/"}}},
      {"  ", "/srv/docs/result.htm", {"xdg-open", {"/srv/docs/result.htm"}}},
  };
  for (const StartCase& c : cases) {
    EXPECT_EQ(BrowserStartFor(c.command, c.url), c.start)
        << "command \"" << c.command << "\", url \"" << c.url << '"';
  }
}

TEST(HtmlStartForTest, KeepsTheCommandUpToItsFirstBlank) {
  const StartCase cases[] = {
      // The program path before the first blank, the options dropped.
      {"C:\\NETSCAPE.EXE -h \"%1\"", "u", {"C:\\NETSCAPE.EXE", {"u"}}},
      {"/usr/bin/browser ", "a b", {"/usr/bin/browser", {"a b"}}},
      // A program path with a blank keeps only what comes before the blank.
      {"C:\\Program Files\\b.exe %1", "u", {"C:\\Program", {"u"}}},
      // Tabs are not blanks; no blank at all leaves nothing to start.
      {"prog\t-x", "u", {"", {}}},
      {"/usr/bin/browser", "u", {"", {}}},
      {"", "u", {"", {}}},
  };
  for (const StartCase& c : cases) {
    EXPECT_EQ(HtmlStartFor(c.command, c.url), c.start)
        << "command \"" << c.command << "\", url \"" << c.url << '"';
  }
}

TEST_F(ClassRegistryTest, ConnectW3StartsTheRegisteredCommandWithTheAddress) {
  Put(RootKey::kClassesRoot, kBrowserKey, "",
      RegistryValue::String("\"/opt/my browser\" --new-window %1"));
  const std::string address = "http://127.0.0.1/a b;touch x $(id) `id` & |";
  registry_.ConnectW3(address);
  // With no command registered, the desktop's handler.
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String(""));
  registry_.ConnectW3("/srv/docs/result.htm");
  EXPECT_THAT(programs_.started,
              ElementsAre(StartCommand{"/opt/my browser", {"--new-window", address}},
                          StartCommand{"xdg-open", {"/srv/docs/result.htm"}}));
}

TEST_F(ClassRegistryTest, ConnectW3ReturnsSilentlyWhenNothingStarts) {
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String("/no/such/browser %1"));
  programs_.fail_next = platform::Status::Failure(platform::kFileNotFound, "File not found");
  registry_.ConnectW3("http://h/");
  // A command too long for the read buffer reads as none.
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String(std::string(300, 'b')));
  registry_.ConnectW3("http://h/");
  EXPECT_THAT(programs_.started, ElementsAre(StartCommand{"/no/such/browser", {"http://h/"}},
                                             StartCommand{"xdg-open", {"http://h/"}}));
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(ClassRegistryTest, ConnectHtmlStartsTheProgramPartOfTheSecondChoice) {
  // The http command is empty, so the second choice is used.
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String(""));
  Put(RootKey::kClassesRoot, "NetscapeMarkup\\shell\\open\\command", "",
      RegistryValue::String("/usr/bin/browser -h \"%1\""));
  registry_.ConnectHTML("file with blanks.htm");
  EXPECT_THAT(programs_.started,
              ElementsAre(StartCommand{"/usr/bin/browser", {"file with blanks.htm"}}));
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(ClassRegistryTest, ConnectHtmlShowsWhyAStartFailed) {
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  // No blank: nothing is left to start, and nothing is asked to start.
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String("browser"));
  registry_.ConnectHTML("http://h/");
  EXPECT_TRUE(programs_.started.empty());
  // A start that fails shows the starter's number and description.
  Put(RootKey::kClassesRoot, kBrowserKey, "", RegistryValue::String("/missing-browser -x"));
  programs_.fail_next =
      platform::Status::Failure(platform::kFileNotFound, "File not found: /missing-browser");
  registry_.ConnectHTML("http://h/");

  EXPECT_THAT(dialogs_.MessageTexts(), ElementsAre("5 Invalid procedure call or argument",
                                                   "53 File not found: /missing-browser"));
  EXPECT_EQ(dialogs_.shown()[0].title, "");  // the program's title
}

TEST_F(ClassRegistryTest, NovellNameComesFromAnEightCharacterBuffer) {
  EXPECT_EQ(registry_.NovellNameFor("jan"), "jan");
  EXPECT_EQ(registry_.NovellNameFor("1234567"), "1234567");
  // Too long for the buffer, or no name: the logon value, else "".
  EXPECT_EQ(registry_.NovellNameFor("12345678"), "");
  Put(RootKey::kLocalMachine, "NETWORK\\LOGON", "username", RegistryValue::String("netuser"));
  EXPECT_EQ(registry_.NovellNameFor("12345678"), "netuser");
  EXPECT_EQ(registry_.NovellNameFor(""), "netuser");
  // A NUL ends the name the buffer received.
  EXPECT_EQ(registry_.NovellNameFor(std::string("ab\0cd", 5)), "ab");

  const std::string name = registry_.GetNovellName();
  EXPECT_TRUE(name == "netuser" || (!name.empty() && name.size() < 8)) << name;
}

TEST_F(ClassRegistryTest, RegEnumValuesListsTheValueNames) {
  Put(RootKey::kCurrentUser, kOptionsKey, "database", RegistryValue::String("/db/"));
  Put(RootKey::kCurrentUser, kOptionsKey, "", RegistryValue::String("unnamed"));
  Put(RootKey::kCurrentUser, kOptionsKey, "subdir", RegistryValue::Dword(1));
  registry_.RegEnumValues("options");
  EXPECT_THAT(lists_.lists["List2"], ElementsAre("database", "(Default)", "subdir"));
  EXPECT_EQ(lists_.lists.count("List1"), 0u);
}

TEST_F(ClassRegistryTest, RegEnumValuesOfAMissingKeySaysSo) {
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  registry_.RegEnumValues("nothing");
  EXPECT_THAT(dialogs_.MessageTexts(), ElementsAre("1.. Error reading Registry"));
  EXPECT_TRUE(lists_.lists.empty());
}

TEST_F(ClassRegistryTest, GetOtherKeysListsTheSubKeys) {
  Put(RootKey::kCurrentUser, "Software\\TORVAK\\Quorvel\\options", "x", RegistryValue::Dword(1));
  Put(RootKey::kCurrentUser, "Software\\TORVAK\\Another", "x", RegistryValue::Dword(1));
  registry_.GetOtherKeys("Software\\TORVAK");   // the backslash is added
  registry_.GetOtherKeys("Software\\TORVAK\\");
  EXPECT_THAT(lists_.lists["List1"], ElementsAre("Another", "Quorvel", "Another", "Quorvel"));

  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  registry_.GetOtherKeys("Software\\Nobody");
  EXPECT_THAT(dialogs_.MessageTexts(), ElementsAre("Can't open key"));
  EXPECT_EQ(lists_.lists["List1"].size(), 4u);
}

TEST_F(ClassRegistryTest, GetKeyValueReadsThroughA1024ByteBuffer) {
  constexpr std::uint32_t kMachine = 0x80000002u;
  constexpr char kKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
  Put(RootKey::kLocalMachine, kKey, "PATH", RegistryValue::String("/usr/bin/msinfo"));
  Put(RootKey::kLocalMachine, kKey, "fits", RegistryValue::String(std::string(1023, 'f')));
  Put(RootKey::kLocalMachine, kKey, "too long", RegistryValue::String(std::string(1024, 'f')));
  Put(RootKey::kLocalMachine, kKey, "number", RegistryValue::Dword(3));

  struct Row {
    const char* key;
    const char* name;
    bool found;
    std::string text;
  };
  const Row rows[] = {
      {kKey, "PATH", true, "/usr/bin/msinfo"},
      {kKey, "path", true, "/usr/bin/msinfo"},
      {kKey, "fits", true, std::string(1023, 'f')},
      // Data that does not fit is not read at all.
      {kKey, "too long", false, ""},
      // Another type is found, but gives no usable text.
      {kKey, "number", true, ""},
      {kKey, "missing", false, ""},
      {"SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", false, ""},
  };
  for (const Row& row : rows) {
    std::string text = "stale";
    EXPECT_EQ(registry_.GetKeyValue(kMachine, row.key, row.name, &text), row.found) << row.name;
    EXPECT_EQ(text, row.text) << row.name;
  }
  std::string text = "stale";
  EXPECT_FALSE(registry_.GetKeyValue(0x1u, kKey, "PATH", &text));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace quorvel

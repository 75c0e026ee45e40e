#include "indexer/core/ClassRegistry.h"

#include <cstring>
#include <optional>
#include <utility>

#include "indexer/core/dialogs.h"
#include "platform/accounts.h"
#include "platform/failure_numbers.h"

namespace quorvel {
namespace {

using platform::RegistryStore;
using platform::RegistryType;
using platform::RegistryValue;
using platform::RootKey;
using platform::Status;

// The read buffers of the routines: the settings read and the class-root
// reads use 256 bytes, the system-information read 1024. Data that does not
// fit together with its terminating NUL is not read at all.
constexpr std::size_t kSettingBuffer = 256;
constexpr std::size_t kKeyValueBuffer = 1024;
// The user-name buffer holds 8 characters, the terminating NUL included.
constexpr std::size_t kUserNameBuffer = 8;

constexpr char kBrowserCommandKey[] = "http\\shell\\open\\command";
constexpr char kNetscapeCommandKey[] = "NetscapeMarkup\\shell\\open\\command";
constexpr char kDesktopUrlHandler[] = "xdg-open";

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;  // "" is a word of its own, though empty
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

StartCommand BrowserStartFor(std::string_view stored_command, std::string_view url) {
  std::vector<std::string> words = SplitCommandLine(stored_command);
  StartCommand start;
  if (words.empty()) {
    start.program = kDesktopUrlHandler;
    start.arguments.emplace_back(url);
    return start;
  }
  start.program = std::move(words.front());
  bool placed = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "%1") {
      start.arguments.emplace_back(url);
      placed = true;
    } else {
      start.arguments.push_back(std::move(words[i]));
    }
  }
  if (!placed) start.arguments.emplace_back(url);
  return start;
}

StartCommand HtmlStartFor(std::string_view stored_command, std::string_view url) {
  StartCommand start;
  const std::size_t blank = stored_command.find(' ');
  if (blank == std::string_view::npos) return start;
  start.program = std::string(stored_command.substr(0, blank));
  start.arguments.emplace_back(url);
  return start;
}

ClassRegistry::ClassRegistry(Dialogs& dialogs, ProgramStarter& programs, WindowLists& lists,
                             RegistryStore store)
    : dialogs_(dialogs), programs_(programs), lists_(lists), has_store_(true),
      store_(std::move(store)) {}

Status ClassRegistry::Start(const StartCommand& command) const {
  if (command.program.empty()) {
    return Status::Failure(platform::kInvalidProcedureCall, "Invalid procedure call or argument");
  }
  return programs_.StartDetached(command);
}

RegistryStore ClassRegistry::Store() const {
  return has_store_ ? store_ : RegistryStore::FromEnvironment();
}

std::string ClassRegistry::LeesInstelling(std::string_view SName, std::string_view KName) const {
  return GetRegistryString(clMainKey, clKeyName + std::string(SName), KName);
}

void ClassRegistry::SchrijfInstelling(std::string_view SName, std::string_view KName,
                                      std::string_view vInstelling) {
  // A failed write leaves the store as it was; settings writes report nothing.
  (void)SetRegistryValue(clMainKey, clKeyName + std::string(SName), KName, RegistryType::kString,
                         vInstelling);
}

std::string ClassRegistry::GetRegistryString(std::uint32_t root_key, std::string_view key_path,
                                             std::string_view value_name) const {
  const std::optional<RootKey> root = platform::RootKeyFromHandle(root_key);
  if (!root) return "";
  std::optional<RegistryValue> value;
  if (!Store().Read(*root, key_path, value_name, &value).ok() || !value) return "";
  if (value->type != RegistryType::kString || value->DataSize() > kSettingBuffer) return "";
  return value->text;
}

long ClassRegistry::SetRegistryValue(std::uint32_t root_key, std::string_view key_path,
                                     std::string_view value_name, RegistryType type,
                                     std::string_view data) {
  // A handle that names no root key is refused as an invalid parameter.
  const std::optional<RootKey> root = platform::RootKeyFromHandle(root_key);
  if (!root) return platform::kRegistryInvalidParameter;
  RegistryValue value;
  value.type = type;
  if (type == RegistryType::kDword) {
    // A dword's data is its four bytes, least significant first.
    if (data.size() != 4) return platform::kRegistryInvalidParameter;
    for (int i = 3; i >= 0; --i) {
      value.dword = value.dword << 8 | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    }
  } else {
    value.text = std::string(data);
  }
  const Status status = Store().Write(*root, key_path, value_name, value);
  return status.ok() ? 0 : status.number();
}

void ClassRegistry::ConnectW3(const std::string& URL) {
  const std::string command =
      GetRegistryString(platform::RootKeyHandle(RootKey::kClassesRoot), kBrowserCommandKey, "");
  // Every failure ends the hand-off silently: callers rely on that.
  (void)Start(BrowserStartFor(command, URL));
}

void ClassRegistry::ConnectHTML(const std::string& URL) {
  const std::uint32_t classes = platform::RootKeyHandle(RootKey::kClassesRoot);
  std::string command = GetRegistryString(classes, kBrowserCommandKey, "");
  if (command.empty()) command = GetRegistryString(classes, kNetscapeCommandKey, "");
  const Status started = Start(HtmlStartFor(command, URL));
  if (!started.ok()) dialogs_.Message(std::to_string(started.number()) + " " + started.description());
}

std::string ClassRegistry::StripAtNull(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

std::string ClassRegistry::GetNovellName() const {
  return NovellNameFor(platform::LoggedOnUserName());
}

std::string ClassRegistry::NovellNameFor(std::string_view system_user) const {
  // The buffer starts all NUL and receives the name only when the name and
  // its NUL fit; otherwise the call fails and the buffer stays empty.
  char buffer[kUserNameBuffer] = {};
  if (system_user.size() < kUserNameBuffer) {
    std::memcpy(buffer, system_user.data(), system_user.size());
  }
  std::string name = StripAtNull(std::string_view(buffer, sizeof buffer));
  if (name.empty()) {
    name = GetRegistryString(platform::RootKeyHandle(RootKey::kLocalMachine), "NETWORK\\LOGON",
                             "username");
  }
  return name;
}

void ClassRegistry::RegEnumValues(std::string_view vdummy) const {
  const std::optional<RootKey> root = platform::RootKeyFromHandle(clMainKey);
  std::vector<std::string> names;
  const Status status = root ? Store().ValueNames(*root, clKeyName + std::string(vdummy), &names)
                             : Status::Failure(platform::kRegistryInvalidParameter,
                                               "bad root key handle");
  if (!status.ok()) {
    if (status.number() == platform::kPermissionDenied) return;
    dialogs_.Message("1.. Error reading Registry");
    return;
  }
  for (std::string& name : names) {
    if (name.empty()) name = "(Default)";
  }
  lists_.AddItems("List2", names);
}

void ClassRegistry::GetOtherKeys(std::string_view sSub_Key) const {
  std::string key(sSub_Key);
  if (key.empty() || key.back() != '\\') key += '\\';
  const std::optional<RootKey> root = platform::RootKeyFromHandle(clMainKey);
  std::vector<std::string> names;
  if (!root || !Store().SubKeyNames(*root, key, &names).ok()) {
    dialogs_.Message("Can't open key");
    return;
  }
  lists_.AddItems("List1", names);
}

bool ClassRegistry::GetKeyValue(std::uint32_t root_key, std::string_view key_path,
                                std::string_view value_name, std::string* text) const {
  text->clear();
  const std::optional<RootKey> root = platform::RootKeyFromHandle(root_key);
  if (!root) return false;
  std::optional<RegistryValue> value;
  if (!Store().Read(*root, key_path, value_name, &value).ok() || !value) return false;
  if (value->DataSize() > kKeyValueBuffer) return false;
  if (value->type == RegistryType::kString) *text = value->text;
  return true;
}

}  // namespace quorvel

// The program's registry access: the settings store (one string setting at
// a time below the program's key), the browser hand-off and a few registry
// readers, all on the registry store of platform/.
//
// Reads ask only for read access: an account that may only read the key
// still reads its settings. Nothing here raises; unreadable means "".
// Programs are started directly, never through a shell: an address is always
// exactly one argument, whatever characters it holds. Programs start and list
// boxes fill through the ProgramStarter and WindowLists given, so the class
// itself needs no window toolkit.
#ifndef QUORVEL_INDEXER_CORE_CLASSREGISTRY_H_
#define QUORVEL_INDEXER_CORE_CLASSREGISTRY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/core/dialogs.h"
#include "indexer/core/program_starter.h"
#include "indexer/core/window_lists.h"
#include "platform/registry_store.h"

namespace quorvel {

// Splits a stored command line into words: blanks and tabs separate words
// outside double quotes; the quotes group and are dropped ("a b"c is the one
// word a bc; "" is an empty word). A backslash is an ordinary character, so
// Windows-style paths pass unchanged. An unclosed quote runs to the end.
std::vector<std::string> SplitCommandLine(std::string_view command);

// How ConnectW3 starts a browser on `url` from the stored command (""
// when none is registered): the command's words, with every word "%1"
// replaced by `url`, or `url` appended as the last argument when no word is
// "%1"; with no command, the desktop's handler: xdg-open `url`.
StartCommand BrowserStartFor(std::string_view stored_command, std::string_view url);

// How ConnectHTML starts a browser: the command up to its first blank is the
// program (the rest of the command is dropped) and `url` its one argument. A
// command without a blank gives no program ("" — the start then fails).
StartCommand HtmlStartFor(std::string_view stored_command, std::string_view url);

class ClassRegistry {
 public:
  // Uses RegistryStore::FromEnvironment() at each call, shows its messages
  // through `dialogs`, starts programs through `programs` and fills list
  // boxes through `lists`; all three must outlive it.
  ClassRegistry(Dialogs& dialogs, ProgramStarter& programs, WindowLists& lists)
      : dialogs_(dialogs), programs_(programs), lists_(lists) {}
  // Uses `store` (tests).
  ClassRegistry(Dialogs& dialogs, ProgramStarter& programs, WindowLists& lists,
                platform::RegistryStore store);
  // Virtual so that tests can watch the settings go in and out.
  virtual ~ClassRegistry() = default;

  // Path of the program's key below the root key, ending with "\":
  // "Software\TORVAK\" + program name + "\".
  std::string clKeyName;
  // Handle of the root key; the program sets HKEY_CURRENT_USER, 0x80000001.
  std::uint32_t clMainKey = 0x80000001u;

  // The text of value `KName` of key clKeyName + `SName`, or "" when it
  // cannot be read (missing key or value, not REG_SZ, 256 bytes or more).
  virtual std::string LeesInstelling(std::string_view SName, std::string_view KName) const;
  // Creates the key when missing and stores `vInstelling` as REG_SZ value
  // `KName`. Failures leave the store as it was and are not reported.
  virtual void SchrijfInstelling(std::string_view SName, std::string_view KName,
                                 std::string_view vInstelling);

  // Opens `URL` (a web address or a full file path) in the registered
  // browser: starts BrowserStartFor(the default value of
  // HKEY_CLASSES_ROOT\http\shell\open\command, URL) without waiting for it.
  // Returns in every case without raising or showing a message.
  void ConnectW3(const std::string& URL);

  // Starts HtmlStartFor(the http command, else the NetscapeMarkup command,
  // URL) without waiting. A start that fails shows a message box with the
  // error number, one blank and the description.
  void ConnectHTML(const std::string& URL);

  // The default unnamed value is asked for with an empty `value_name`.
  // Reads through a 256-byte buffer: data of 256 bytes or more gives "".
  std::string GetRegistryString(std::uint32_t root_key, std::string_view key_path,
                                std::string_view value_name) const;

  // The logged-on user's name as an 8-character buffer receives it (names of
  // 8 or more characters do not fit and give ""); when that is "", the value
  // "username" of HKEY_LOCAL_MACHINE\NETWORK\LOGON.
  std::string GetNovellName() const;
  // The same for a system that reports `system_user` as the logged-on user.
  std::string NovellNameFor(std::string_view system_user) const;

  // Adds the name of every value of key clKeyName + `vdummy` to the list box
  // "List2" of the window lists, "(Default)" for the unnamed value. A key
  // that does not open shows "1.. Error reading Registry", except for access
  // denied, which is silent.
  void RegEnumValues(std::string_view vdummy) const;

  // Adds the name of every direct sub-key of `sSub_Key` (below clMainKey,
  // without clKeyName) to the list box "List1" of the window lists; a key
  // that does not open shows "Can't open key".
  void GetOtherKeys(std::string_view sSub_Key) const;

  // Reads value `value_name` of `key_path` below `root_key` through a
  // 1024-byte buffer. Returns false with "" in *text when the key or value
  // cannot be read or the data does not fit; true otherwise, with the text
  // of a REG_SZ value, or "" for a value of another type.
  bool GetKeyValue(std::uint32_t root_key, std::string_view key_path,
                   std::string_view value_name, std::string* text) const;

 private:
  // Starts `command` through programs_; a command that names no program
  // fails as an invalid procedure call.
  platform::Status Start(const StartCommand& command) const;
  // 0 on success, else the store's failure number.
  long SetRegistryValue(std::uint32_t root_key, std::string_view key_path,
                        std::string_view value_name, platform::RegistryType type,
                        std::string_view data);
  // `text` up to, not including, its first NUL; all of it when it has none.
  static std::string StripAtNull(std::string_view text);
  platform::RegistryStore Store() const;

  Dialogs& dialogs_;
  ProgramStarter& programs_;
  WindowLists& lists_;
  bool has_store_ = false;
  platform::RegistryStore store_{std::filesystem::path()};
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_CLASSREGISTRY_H_

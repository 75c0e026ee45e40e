// The program-wide options of the desktop program and what is derived from
// them: the settings model read from and written to the registry, the
// database file name, the extension and ignored-file lists, and the tests a
// run applies to each listed file.
//
// One instance serves the whole program (created by main and passed to every
// window); tests make their own.
#ifndef QUORVEL_INDEXER_CORE_MODQUORVEL_H_
#define QUORVEL_INDEXER_CORE_MODQUORVEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/unicode_words.h"

namespace quorvel {

class ClassRegistry;

class modQuorvel {
 public:
  // The option variables, named as their registry values. Flags are -1
  // (true) or 0; integers are read from their decimal text.
  std::string database;    // folder of the index database (ends with "/")
  std::string text;        // root folder of the documents (ends with "/")
  std::string http;        // the own site's address; "/" appended on reading
  std::int16_t report = 0;
  std::string background;
  std::string goahead;     // comma-separated extensions
  std::string nofiles;     // comma-separated file names
  std::int16_t subdir = 0;   // walk subfolders only when -1
  std::int16_t website = 0;
  std::int16_t html = 0;     // fetch links when not 0
  std::int16_t table = 0;    // empty index and inhoud first only when -1
  std::int16_t privatelinks = 0;  // link check may fetch internal addresses only when -1
  // The rule a run cuts and compares words by: settled at its start from
  // the letters option and the index (SettleLetterRule).
  platform::LetterRule LetterRule = platform::LetterRule::kAsciiLetters;

  // What the last reading said of the address options (`http`,
  // `background`) that it read as "" because they may not go into a page
  // (IsPageAddress): one RefusedAddressOptionText each. The windows that
  // read the options pass them on.
  std::vector<std::string> RefusedOptions;
  // The stored texts of those options, as read: writing the settings back
  // leaves such an option's stored text as it was while it is still "" here,
  // so a run's write-back never loses what the administrator typed. The
  // options window's save writes what its boxes hold (ForgetRefusedTexts).
  std::string RefusedHttpText;
  std::string RefusedBackgroundText;
  void ForgetRefusedTexts() {
    RefusedHttpText.clear();
    RefusedBackgroundText.clear();
  }

  // database + "Quorvel.mdb"; set by the main window at start-up.
  std::string DatabaseFile;

  // Entry n of a list (counted from 1, as the counts count) is List[n - 1].
  std::vector<std::string> ExtensionList;
  int ExtensionCount = 0;
  std::vector<std::string> IgnoredFileList;
  int IgnoredFileCount = 0;

  // The folder of the running executable, ending with "/".
  static std::string ProgramFolder();

  // true: read every value (section "options") into its variable, applying
  // the defaults and normalisation; false: write every variable back.
  void LoadSettings(ClassRegistry& registry, bool read);

  void ParseExtensionList();
  void ParseIgnoredFileList();

  // True when an extension of `path` starts with an entry of ExtensionList.
  bool HasListedExtension(const std::string& path) const;
  // True when the file name of `path` equals an entry of IgnoredFileList.
  bool IsIgnoredFile(const std::string& path) const;
};

// Converts a stored option text to a 16-bit integer: "" gives 0; a text that
// is not a whole number gives 0 too (the registry was edited by hand).
std::int16_t OptionToInt16(const std::string& text);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_MODQUORVEL_H_

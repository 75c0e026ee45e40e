// The registry export text REGEDIT4, parsed into keys and values and written
// back: the file format of the registry store. Pure: no file is touched here.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\TORVAK\Quorvel\options]
//   @="default value"
//   "text"="C:\\docs\\ with a \" quote"
//   "count"=dword:0000000a
//   "path"=hex(2):25,54,45,4d,50,25,00
//
// Key and value names compare without regard to case (ASCII letters); a name
// keeps the spelling it had when it was first written. Text is passed through
// as bytes (the store does not convert code pages).
//
// Parsing never fails and never stops early: every line that cannot be
// understood is listed in RegFile::problems and left out, and everything else
// is read. A caller that rewrites the file must refuse to do so while
// problems are listed, or the lines behind them would be lost.
#ifndef QUORVEL_PLATFORM_REG_FILE_H_
#define QUORVEL_PLATFORM_REG_FILE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace quorvel::platform {

// One line of a key's section: a value, or a comment (";...") that is kept
// so a rewrite does not drop it.
struct RegFileEntry {
  bool is_comment = false;
  std::string comment;  // the whole line, ";" included, when is_comment
  std::string name;     // "" is the default value, written "@"
  RegistryValue value;
};

struct RegFileKey {
  std::string path;  // below the root, sub-keys joined by "\"; "" is the root
  std::vector<RegFileEntry> entries;  // in file order
};

struct RegFileProblem {
  int line = 0;  // 1-based line number of the text
  std::string reason;
};

struct RegFile {
  std::vector<std::string> leading_comments;  // comments before the first section
  std::vector<RegFileKey> keys;               // sections in file order
  std::vector<RegFileProblem> problems;       // lines that were left out

  // The section of `path` (a normalised path, see NormalizeKeyPath), or
  // nullptr when the file has none. Case-blind.
  const RegFileKey* FindKey(std::string_view path) const;
  RegFileKey* FindKey(std::string_view path);
  // True when `path` has a section or is on the path of one ("Software"
  // exists when "Software\TORVAK" does); the root ("") always exists.
  bool HasKey(std::string_view path) const;
  // The names of the direct sub-keys of `path`, sorted without regard to
  // case, as the registry enumerates them.
  std::vector<std::string> SubKeyNames(std::string_view path) const;
  // Returns the section of `path`, adding it and a section for every key on
  // its path that does not exist yet (parents first) at the end when needed.
  RegFileKey& CreateKey(std::string_view path);
};

// Returns the value `name` of `key`, or nullptr. Case-blind.
const RegistryValue* FindValue(const RegFileKey& key, std::string_view name);
// Sets `name` of `key`: an existing value (case-blind) keeps its place and
// its spelling; a new one is added at the end.
void SetValue(RegFileKey& key, std::string_view name, const RegistryValue& value);

// Returns `path` without leading and trailing "\", or std::nullopt when it is
// not a usable key path: an empty sub-key name inside ("a\\b"), or a CR, LF
// or NUL in a name (the format has no way to write those).
std::optional<std::string> NormalizeKeyPath(std::string_view path);
// False when a value name holds CR, LF or NUL, which a line cannot hold.
bool IsWritableValueName(std::string_view name);

// Parses `text`, the file of root key `root_name` ("HKEY_CURRENT_USER").
// A section of another root is a problem, like any line that is not a
// section, a value, a comment or blank. Sections that name the same key are
// merged; a value named twice keeps the last data.
RegFile ParseRegFile(std::string_view text, std::string_view root_name);

// Returns the text of `file` for root `root_name`: "REGEDIT4", a blank line,
// then each section followed by a blank line, lines ended by LF. Text with a
// CR, LF or NUL in it is written as hex(1) bytes so it survives a round trip.
// REQUIRES: every key path and value name passes the checks above.
std::string FormatRegFile(const RegFile& file, std::string_view root_name);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_REG_FILE_H_

// The names both programs share: tables and fields of the index database,
// the registry key and the option values.
#ifndef QUORVEL_COMMON_SCHEMA_H_
#define QUORVEL_COMMON_SCHEMA_H_

#include <cstddef>

#include "platform/table_names.h"

namespace quorvel::schema {

// The database file inside the `database` folder.
inline constexpr const auto& kDatabaseFileName = platform::tables::kDatabaseFile;
// The word-list window opens the same file under this name; on a file system
// that compares case, it is mapped back to kDatabaseFileName.
inline constexpr char kDatabaseFileNameLower[] = "quorvel.mdb";

inline constexpr char kDatabaseLocale[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";
inline constexpr int kDatabaseOptions = 32;

// The tables and fields (platform/table_names.h names them).
// Table `index`: one row per distinct (word, document) pair.
inline constexpr const auto& kIndexTable = platform::tables::kIndex;
inline constexpr const auto& kWoord = platform::tables::kWoord;
inline constexpr const auto& kBestand = platform::tables::kBestand;
inline constexpr const auto& kWoordId = platform::tables::kWoordId;

// The longest word the index stores, in letters: the most a text field of
// the index holds. A longer run of letters is no word anyone searches for,
// and one such row would slow every search.
inline constexpr std::size_t kMaxWordLength = 255;
// The shortest word the index stores, in letters: shorter runs ("a", "an",
// "is") are cut like any word but never stored.
inline constexpr std::size_t kMinWordLength = 3;

// Table `inhoud`: one row per document read, with its size then.
inline constexpr const auto& kInhoudTable = platform::tables::kInhoud;
inline constexpr const auto& kGrootte = platform::tables::kGrootte;

// Table `verbodenwoord`: the ignore list.
inline constexpr const auto& kVerbodenTable = platform::tables::kVerbodenwoord;
inline constexpr const auto& kNoway = platform::tables::kNoway;

// Table `htmlcode`: created empty, never used.
inline constexpr const auto& kHtmlcodeTable = platform::tables::kHtmlcode;
inline constexpr const auto& kHtml = platform::tables::kHtml;

// The options key below HKEY_CURRENT_USER is "Software\TORVAK\" + program
// name + "\" + "options"; the web search always reads the Quorvel one.
inline constexpr char kMakerKey[] = "Software\\TORVAK\\";
inline constexpr char kProgramName[] = "Quorvel";
inline constexpr char kOptionsSection[] = "options";

// Option value names.
inline constexpr char kOptDatabase[] = "database";
inline constexpr char kOptText[] = "text";
inline constexpr char kOptHttp[] = "http";
inline constexpr char kOptReport[] = "report";
inline constexpr char kOptBackground[] = "background";
inline constexpr char kOptGoahead[] = "goahead";
inline constexpr char kOptNofiles[] = "nofiles";
inline constexpr char kOptSubdir[] = "subdir";
inline constexpr char kOptWebsite[] = "website";
inline constexpr char kOptHtml[] = "html";
inline constexpr char kOptTable[] = "table";
// "-1" lets the link check fetch links whose host is an internal address
// (loopback, link-local, private, unspecified); any other value passes them
// over. For sites whose links point into an intranet.
inline constexpr char kOptPrivatelinks[] = "privatelinks";
// Which characters make words: "" (a to z) or "unicode"; read only.
inline constexpr char kOptLetters[] = "letters";
inline constexpr char kOptDelete[] = "delete";
inline constexpr char kOptUpdate[] = "update";
inline constexpr char kOptUpdateDelete[] = "updatedelete";
// The rows of a result page of the web search, 1 to 1000; "" or "0" (off)
// keeps the one page of every hit (common/result_pages.h).
inline constexpr char kOptPageSize[] = "pagesize";

// The maker's home page ("&WebSite", the result pages' footer).
inline constexpr char kHomePage[] = "http://www.torvak.example/";

}  // namespace quorvel::schema

#endif  // QUORVEL_COMMON_SCHEMA_H_

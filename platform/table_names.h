// The tables and fields of the index database, and its file, named once:
// the database layer knows them from here, and the programs through
// common/schema.h.
#ifndef QUORVEL_PLATFORM_TABLE_NAMES_H_
#define QUORVEL_PLATFORM_TABLE_NAMES_H_

namespace quorvel::platform::tables {

// The file of the index in the `database` folder (platform/store_factory.h).
inline constexpr char kDatabaseFile[] = "Quorvel.mdb";

// Table `index`: one row per distinct (word, document) pair.
inline constexpr char kIndex[] = "index";
inline constexpr char kWoord[] = "woord";
inline constexpr char kBestand[] = "bestand";
inline constexpr char kWoordId[] = "woordID";

// Table `inhoud`: one row per document read, with its size then.
inline constexpr char kInhoud[] = "inhoud";
inline constexpr char kGrootte[] = "grootte";

// Table `verbodenwoord`: the ignore list.
inline constexpr char kVerbodenwoord[] = "verbodenwoord";
inline constexpr char kNoway[] = "noway";

// Table `htmlcode`: created empty, never used.
inline constexpr char kHtmlcode[] = "htmlcode";
inline constexpr char kHtml[] = "html";

}  // namespace quorvel::platform::tables

#endif  // QUORVEL_PLATFORM_TABLE_NAMES_H_

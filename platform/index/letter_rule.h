// Which letters rule made an index: the file keeps it in a table of its own,
// `letters`, with one row naming the rule, written only for the rule
// "unicode". A file without the table was made by the rule of the letters a
// to z, as every file was before the option existed, so that rule writes
// nothing new into the index.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_LETTER_RULE_H_
#define QUORVEL_PLATFORM_INDEX_LETTER_RULE_H_

#include "platform/status.h"
#include "platform/unicode_words.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

inline constexpr char kLettersTable[] = "letters";

// Reads the rule of the open file into *rule: kAsciiLetters without the
// table. A name this program does not know fails (kNotAnIndexDatabase),
// naming the file: its words cannot be compared.
Status ReadLetterRule(engine::Connection& connection, LetterRule* rule);

// Records `rule` in the file: the table with its one row for kUnicode, no
// table for kAsciiLetters. REQUIRES: the caller holds the write transaction
// that makes the index by that rule.
Status WriteLetterRule(engine::Connection& connection, LetterRule rule);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_LETTER_RULE_H_

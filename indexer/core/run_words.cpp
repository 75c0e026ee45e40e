/*
 * Settles by which letters rule a run writes its index. The option's text is parsed first, then
 * compared with the rule the index was made by; only when they differ are the tables counted, and
 * the new rule is recorded or the run refused.
 */
#include "indexer/core/run_words.h"

#include <memory>

#include "common/schema.h"
#include "indexer/core/ClassRegistry.h"
#include "platform/failure_numbers.h"

namespace quorvel {
namespace {

std::string RuleText(platform::LetterRule rule) {
  return rule == platform::LetterRule::kUnicode ? "\"unicode\" (letters of every script)"
                                                : "of the letters a to z";
}

// True when the query's one number is 0.
platform::Status CountIsZero(platform::IndexStore& database, const std::string& query, bool* zero) {
  // On a failure *zero is left as it was, so callers look at the status first. A query without
  // rows counts as zero, and AtEnd is asked before Field so that no missing row is read.
  std::unique_ptr<platform::Recordset> rows;
  platform::Status status =
      database.OpenRecordset(query, platform::RecordsetType::kSnapshot, {}, &rows);
  if (!status.ok()) return status;
  *zero = rows->AtEnd() || platform::ValueText(rows->Field(0)) == "0";
  return status;
}

}  // namespace

std::string ReadLettersOption(ClassRegistry& registry) {
  return registry.LeesInstelling(schema::kOptionsSection, schema::kOptLetters);
}

platform::Status SettleLetterRule(platform::IndexStore& database, const std::string& letters,
                                  std::int16_t table, platform::LetterRule* rule) {
  if (!platform::ParseLetterRule(letters, rule)) {
    return platform::Status::Failure(
        platform::kLettersRuleMismatch,
        "read the letters option: \"" + letters +
            "\" is no letters rule (\"\" for the letters a to z, or \"unicode\")");
  }
  // *rule already holds the option's rule here, even if the index is refused further down.
  const platform::LetterRule made_by = database.letters();
  if (made_by == *rule) return platform::Status();
  // Table -1 skips both counts: rows still present do not block the change.
  bool empty = table == -1;
  if (!empty) {
    platform::Status status = CountIsZero(database, "SELECT Count(*) FROM inhoud", &empty);
    // Asked only when inhoud is empty; a row in either table is enough to refuse.
    if (status.ok() && empty) status = CountIsZero(database, "SELECT Count(*) FROM [index]", &empty);
    if (!status.ok()) return status;
  }
  if (!empty) {
    return platform::Status::Failure(
        platform::kLettersRuleMismatch,
        "index " + database.path() + ": it was made by the letters rule " + RuleText(made_by) +
            ", and the letters option asks for the rule " + RuleText(*rule) +
            "; the two are not mixed: set the table option to -1 to rebuild the index");
  }
  return database.RecordLetterRule(*rule);
}

}  // namespace quorvel

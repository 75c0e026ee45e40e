/*
 * Turns criteria text into lists of LIKE patterns and equality literals, then judges words against
 * them. Parse drops the spaces and runs a recursive descent in which Alternatives and Alternative
 * move the shared cursor next_ and file each new test. Matches then judges one word and Find a
 * whole piece of the copy, with the same outcome. letters_ decides which pattern list is filled
 * and read, and whether equal_ holds folded keys or the literals as written.
 */
#include "platform/index/word_criteria.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/index/layout_sql.h"

namespace quorvel::platform {

bool WordCriteria::Parse(std::string_view criteria) {
  std::vector<SqlToken> all;
  if (!LexSql(criteria, &all).ok()) return false;
  for (const SqlToken& token : all) {
    if (token.kind == SqlToken::Kind::kComment) return false;
    if (token.kind != SqlToken::Kind::kSpace) tokens_.push_back(&token);
  }
  // Both halves are needed: in "woord = 'x')" the grammar is satisfied before the last token, and
  // only the cursor short of the end shows it. Tests filed before a failure stay in the lists, so
  // they mean nothing after false.
  const bool parsed = Alternatives() && next_ == tokens_.size();
  tokens_.clear();
  return parsed;
}

bool WordCriteria::Matches(std::string_view word, bool text) const {
  if (letters_ == LetterRule::kUnicode) {
    // Here a blob fails the patterns too, while under the other rule below LIKE still reads its
    // bytes and only equality skips it.
    if (!text) return false;
    for (const FoldedLikePattern& pattern : folded_patterns_) {
      if (pattern.Matches(word)) return true;
    }
    if (equal_.empty()) return false;
    const std::string key = FoldWordKey(word);
    for (const std::string& literal : equal_) {
      if (key == literal) return true;
    }
    return false;
  }
  for (const LikePattern& pattern : patterns_) {
    if (pattern.Matches(word)) return true;
  }
  if (!text) return false;
  for (const std::string& literal : equal_) {
    if (EqualsNoCase(word, literal)) return true;
  }
  return false;
}

void WordCriteria::Find(const WordCopyPiece& piece, std::vector<WordCopyPiece::Hit>* hits) const {
  if (letters_ == LetterRule::kUnicode) {
    // A word of ASCII letters matches the keys of the patterns and literals
    // as the rule of a to z judges it, so those words are found on the
    // copy's folded forms at once; the copy folds A to Z only, so every
    // other word is judged by its key.
    std::vector<WordCopyPiece::Hit> found;
    for (const FoldedLikePattern& pattern : folded_patterns_) {
      piece.FindLike(pattern.folded(), &found);
    }
    for (const std::string& literal : equal_) piece.FindEqual(literal, &found);
    for (const WordCopyPiece::Hit& hit : found) {
      if (IsAsciiText(piece.Form(hit))) hits->push_back(hit);
    }
    piece.FindBeyondAscii([this](std::string_view form) { return Matches(form, true); }, hits);
    const auto by_word = [](const auto& a, const auto& b) { return a.word < b.word; };
    std::sort(hits->begin(), hits->end(), by_word);
    hits->erase(std::unique(hits->begin(), hits->end(),
                            [](const auto& a, const auto& b) { return a.word == b.word; }),
                hits->end());
    return;
  }
  for (const LikePattern& pattern : patterns_) piece.FindLike(pattern, hits);
  for (const std::string& literal : equal_) piece.FindEqual(literal, hits);
  // One test alone needs no merging. With two, a word may be hit by both, as "tuin" by '*tuin*'
  // and by 'tuin'; sorting by word brings the repeats together, since unique only drops
  // neighbours.
  if (patterns_.size() + equal_.size() < 2) return;
  const auto by_word = [](const auto& a, const auto& b) { return a.word < b.word; };
  std::sort(hits->begin(), hits->end(), by_word);
  hits->erase(std::unique(hits->begin(), hits->end(),
                          [](const auto& a, const auto& b) { return a.word == b.word; }),
              hits->end());
}

bool WordCriteria::IsPunct(std::string_view text) const {
  return next_ < tokens_.size() && tokens_[next_]->kind == SqlToken::Kind::kPunct &&
         tokens_[next_]->text == text;
}

bool WordCriteria::Alternatives() {
  if (!Alternative()) return false;
  while (next_ < tokens_.size() && tokens_[next_]->kind == SqlToken::Kind::kWord &&
         EqualsNoCase(tokens_[next_]->name, "OR")) {
    ++next_;
    if (!Alternative()) return false;
  }
  return true;
}

bool WordCriteria::Alternative() {
  if (IsPunct("(")) {
    ++next_;
    if (!Alternatives() || !IsPunct(")")) return false;
    ++next_;
    return true;
  }
  if (next_ + 2 >= tokens_.size()) return false;
  const SqlToken& column = *tokens_[next_];
  const SqlToken& op = *tokens_[next_ + 1];
  const SqlToken& literal = *tokens_[next_ + 2];
  if ((column.kind != SqlToken::Kind::kWord && column.kind != SqlToken::Kind::kQuotedName) ||
      !EqualsNoCase(column.name, kWoord) || literal.kind != SqlToken::Kind::kString) {
    return false;
  }
  const bool like = op.kind == SqlToken::Kind::kWord && EqualsNoCase(op.name, "LIKE");
  const bool equal = op.kind == SqlToken::Kind::kPunct && (op.text == "=" || op.text == "==");
  if (!like && !equal) return false;
  next_ += 3;
  std::string text;  // the literal without its quotes, '' as one '
  // Traced on 'it''s', 7 characters: i and t are taken, the quote at 3 is taken and the one at 4
  // skipped, s follows at 5, and the closing quote at 6 ends the loop.
  for (std::size_t i = 1; i + 1 < literal.text.size(); ++i) {
    text += literal.text[i];
    if (literal.text[i] == '\'') ++i;
  }
  // Each distinct test once: LIKE patterns as written, literals of "="
  // as the column compares them.
  if (letters_ == LetterRule::kUnicode) {
    if (like) {
      if (pattern_texts_.insert(text).second) folded_patterns_.emplace_back(text);
    } else if (std::string key = FoldWordKey(text); equal_texts_.insert(key).second) {
      equal_.push_back(std::move(key));
    }
    return true;
  }
  // The set holds the folded literal and equal_ the written one: after 'it''s', 'IT''S' folds to
  // the same text and is not added. Patterns that differ only in case are both kept, which costs a
  // test but changes no result.
  if (like) {
    if (pattern_texts_.insert(text).second) patterns_.emplace_back(text);
  } else if (equal_texts_.insert(FoldCase(text)).second) {
    equal_.push_back(std::move(text));
  }
  return true;
}

}  // namespace quorvel::platform

/*
 * Joins each piece to the letters held back earlier and returns the text up to its last
 * non-letter.
 */
#include "common/received_text.h"

#include <utility>

namespace quorvel {

bool IsWordLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ReceivedTextCutter::Take(std::string_view piece) {
  size_t cut = piece.size();
  while (cut > 0 && IsWordLetter(piece[cut - 1])) --cut;
  if (cut == 0) {
    // Letters only: the word may still go on.
    held_.append(piece);
    return held_.size() > kMaxHeldBytes ? Flush() : std::string();
  }
  std::string out = std::move(held_);
  // With "ca" held, the piece "t do" returns "cat " and leaves "do" held.
  out.append(piece.substr(0, cut));
  held_.assign(piece.substr(cut));
  if (held_.size() > kMaxHeldBytes) out.append(Flush());
  return out;
}

std::string ReceivedTextCutter::Flush() {
  std::string out = std::move(held_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  held_.clear();
  return out;
}

}  // namespace quorvel

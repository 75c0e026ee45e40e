/*
 * Take follows one of two separate paths, chosen by letters_, and both split a piece at its last
 * non-letter and carry the tail over in held_. They differ in what happens when the tail grows too
 * long: the Unicode path releases whole characters, the ASCII path discards the run and remembers
 * that in dropping_. Flush ends the stream and resets both members.
 */
#include "indexer/core/received_text.h"

#include <utility>

#include "common/schema.h"
#include "platform/ascii_text.h"

namespace quorvel {

namespace {

bool IsLetterOrBeyondAscii(char c) {
  return platform::IsAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
}

// The bytes of `text` that end with its last whole UTF-8 character: a
// lead byte and fewer continuation bytes than it announces at the end are
// left off.
size_t WholeCharacters(std::string_view text) {
  // Steps back over at most four bytes to find the last lead byte. For text ending in a lone 0xD0,
  // need is 2 but one byte is there, so that byte is left off.
  size_t start = text.size();
  for (int back = 0; back < 4 && start > 0; ++back) {
    const auto c = static_cast<unsigned char>(text[start - 1]);
    if ((c & 0xC0) != 0x80) {  // ASCII or a lead byte
      const size_t need = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return text.size() - (start - 1) >= need ? text.size() : start - 1;
    }
    --start;
  }
  // Reached when no lead byte was found, as with four continuation bytes at the end; returning the
  // full size lets malformed input leave the held text.
  return text.size();
}

}  // namespace

std::string ReceivedTextCutter::Take(std::string_view piece) {
  if (letters_ == platform::LetterRule::kUnicode) {
    size_t cut = piece.size();
    while (cut > 0 && IsLetterOrBeyondAscii(piece[cut - 1])) --cut;
    std::string out;
    // Without a non-letter the held word may still go on, so nothing is released and the whole
    // piece joins it.
    if (cut > 0) {
      out = std::move(held_);
      // A moved-from string has an unspecified value, so it is cleared before the tail is
      // appended.
      held_.clear();
      out.append(piece.substr(0, cut));
    }
    held_.append(piece.substr(cut));
    if (held_.size() > kMaxHeldCharacterBytes) {
      const size_t whole = WholeCharacters(held_);
      out.append(held_, 0, whole);
      held_.erase(0, whole);
    }
    return out;
  }
  if (dropping_) {
    size_t run = 0;
    while (run < piece.size() && platform::IsAsciiLetter(piece[run])) ++run;
    if (run == piece.size()) return std::string();
    dropping_ = false;
    // The piece now starts with a non-letter, so cut below ends above zero.
    piece.remove_prefix(run);
  }
  size_t cut = piece.size();
  while (cut > 0 && platform::IsAsciiLetter(piece[cut - 1])) --cut;
  const std::string_view trailing = piece.substr(cut);
  std::string out;
  if (cut > 0) {
    out = std::move(held_);
    held_.clear();
    out.append(piece.substr(0, cut));
  }
  // Tested before appending, so held_ never exceeds the limit even briefly; a run of exactly the
  // limit is kept.
  if (held_.size() + trailing.size() > schema::kMaxWordLength) {
    held_.clear();
    dropping_ = true;
  } else {
    held_.append(trailing);
  }
  return out;
}

std::string ReceivedTextCutter::Flush() {
  std::string out = std::move(held_);
  held_.clear();
  dropping_ = false;
  return out;
}

}  // namespace quorvel

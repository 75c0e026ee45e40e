#include "indexer/core/received_text.h"

#include <utility>

#include "common/schema.h"
#include "platform/ascii_text.h"

namespace quorvel {

std::string ReceivedTextCutter::Take(std::string_view piece) {
  if (dropping_) {
    size_t run = 0;
    while (run < piece.size() && platform::IsAsciiLetter(piece[run])) ++run;
    if (run == piece.size()) return std::string();
    dropping_ = false;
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

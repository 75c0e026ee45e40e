// Cutting a received byte stream into pieces that split no word.
//
// The connection delivers a reply in pieces of whatever size the network
// gives, and each piece is cut into words by itself, so a word that spans two
// pieces would be stored as two fragments. ReceivedTextCutter holds back the
// trailing run of letters of each piece until the next piece shows where the
// word ends (or the stream ends), so every piece it hands out ends at a
// non-letter and every word stays whole.
//
// A letter is a character whose lower-case form is one of a to z; every other
// byte (digits, blanks, punctuation, markup, bytes of 0x80 and up) ends a word.
// A run of letters is held up to kMaxHeldBytes: one that grows longer (no
// word a search asks for, and a server could send letters without end) is
// handed out there, cut, so the memory a stream takes stays bounded.
#ifndef QUORVEL_COMMON_RECEIVED_TEXT_H_
#define QUORVEL_COMMON_RECEIVED_TEXT_H_

#include <string>
#include <string_view>

namespace quorvel {

// True for a to z and A to Z.
bool IsWordLetter(char c);

class ReceivedTextCutter final {
 public:
  static constexpr size_t kMaxHeldBytes = size_t{1} << 20;

  // Returns what was held back followed by `piece`, up to and including its
  // last non-letter, and holds back the letters after it. Returns "" (and
  // holds everything) when the held text and `piece` are letters only.
  // Letters that would be held beyond kMaxHeldBytes are returned as well.
  std::string Take(std::string_view piece);

  // Returns what is held back (the last word of the stream, or "") and
  // forgets it. Call it when the stream has ended.
  std::string Flush();

  // The number of bytes held back.
  size_t held() const { return held_.size(); }

 private:
  std::string held_;
};

}  // namespace quorvel

#endif  // QUORVEL_COMMON_RECEIVED_TEXT_H_

// Cutting a received byte stream into pieces that split no word.
//
// The connection delivers a reply in pieces of whatever size the network
// gives, and each piece is cut into words by itself, so a word that spans two
// pieces would be stored as two fragments. ReceivedTextCutter holds back the
// trailing run of letters of each piece until the next piece shows where the
// word ends (or the stream ends), so every piece it hands out ends at a
// non-letter and every word stays whole.
//
// A letter is one of a to z in either case (platform::IsAsciiLetter); every other
// byte (digits, blanks, punctuation, markup, bytes of 0x80 and up) ends a word.
// A run of letters longer than schema::kMaxWordLength is no word the index
// stores, so the held run never grows past it: once it would, the run is
// dropped, and so are the letters that still follow it in the next pieces,
// up to the next non-letter. A server that sends letters without end costs
// no memory; the words around such a run come out as usual. (A run of that
// length that ends inside one piece is handed out; the word cutter passes
// over it.)
#ifndef QUORVEL_INDEXER_CORE_RECEIVED_TEXT_H_
#define QUORVEL_INDEXER_CORE_RECEIVED_TEXT_H_

#include <string>
#include <string_view>

#include "platform/unicode_words.h"

namespace quorvel {

class ReceivedTextCutter final {
 public:
  // Under the letters rule "unicode" (platform/unicode_words.h) bytes of
  // 0x80 and up are held back like letters, so no piece ends inside a
  // character or a word of another script; a run of them is never dropped:
  // once the held text would pass kMaxHeldCharacterBytes, it is handed out
  // up to its last whole character. REQUIRES: nothing held.
  void SetLetters(platform::LetterRule letters) { letters_ = letters; }
  static constexpr size_t kMaxHeldCharacterBytes = 4 * 255;

  // Returns what was held back followed by `piece`, up to and including its
  // last non-letter, and holds back the letters after it. Returns "" (and
  // holds everything) when the held text and `piece` are letters only.
  // Letters of a run that grew past schema::kMaxWordLength while held are
  // dropped, not returned.
  std::string Take(std::string_view piece);

  // Returns what is held back (the last word of the stream, or "") and
  // forgets it. Call it when the stream has ended.
  std::string Flush();

  // The number of bytes held back; never more than schema::kMaxWordLength
  // (kMaxHeldCharacterBytes under "unicode").
  size_t held() const { return held_.size(); }

 private:
  std::string held_;
  bool dropping_ = false;  // inside a run already too long: its letters are dropped
  platform::LetterRule letters_ = platform::LetterRule::kAsciiLetters;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_RECEIVED_TEXT_H_

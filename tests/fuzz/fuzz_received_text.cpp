// The cutter of received text on any stream cut into any pieces: every
// non-letter comes out once and in order, every piece it hands out ends at a
// non-letter, what it holds never passes the longest stored word, and
// cutting each handed-out piece into words by itself gives exactly the
// words of the whole stream that are short enough to be stored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/schema.h"
#include "indexer/core/received_text.h"
#include "platform/ascii_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Appends the runs of letters of `text` that a word may be.
void AppendWords(std::string_view text, std::vector<std::string>* words) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !quorvel::platform::IsAsciiLetter(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && quorvel::platform::IsAsciiLetter(text[i])) ++i;
    if (i > start && i - start <= quorvel::schema::kMaxWordLength) {
      words->emplace_back(text.substr(start, i - start));
    }
  }
}

std::string NonLetters(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (!quorvel::platform::IsAsciiLetter(c)) kept += c;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  quorvel::ReceivedTextCutter cutter;
  std::string stream;
  std::string handed_out;
  std::vector<std::string> piece_words;
  while (input.remaining_bytes() > 0) {
    // Pieces long enough that runs pass the longest word now and then.
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    const bool letters = input.ConsumeBool();
    std::string piece = input.ConsumeBytesAsString(length);
    if (letters) {
      for (char& c : piece) {
        if (static_cast<unsigned char>(c) % 7 != 0) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
      }
    }
    stream += piece;
    const std::string out = cutter.Take(piece);
    QUORVEL_FUZZ_CHECK(out.empty() || !quorvel::platform::IsAsciiLetter(out.back()),
                       "a piece ends inside a word");
    QUORVEL_FUZZ_CHECK(cutter.held() <= quorvel::schema::kMaxWordLength, "held past a word");
    handed_out += out;
    AppendWords(out, &piece_words);
  }
  const std::string last = cutter.Flush();
  QUORVEL_FUZZ_CHECK(cutter.held() == 0, "held text after a flush");
  handed_out += last;
  AppendWords(last, &piece_words);
  QUORVEL_FUZZ_CHECK(NonLetters(handed_out) == NonLetters(stream), "a non-letter lost or added");

  std::vector<std::string> stream_words;
  AppendWords(stream, &stream_words);
  QUORVEL_FUZZ_CHECK(piece_words == stream_words, "a word was split, lost or added");
  return 0;
}

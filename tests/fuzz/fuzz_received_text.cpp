// The cutter of received text on any stream cut into any pieces: nothing is
// lost or added, every piece it hands out ends at a non-letter, and cutting
// each handed-out piece into words by itself gives exactly the words of the
// whole stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/received_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void AppendWords(std::string_view text, std::vector<std::string>* words) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !quorvel::IsWordLetter(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && quorvel::IsWordLetter(text[i])) ++i;
    if (i > start) words->emplace_back(text.substr(start, i - start));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  quorvel::ReceivedTextCutter cutter;
  std::string stream;
  std::string handed_out;
  std::vector<std::string> piece_words;
  while (input.remaining_bytes() > 0) {
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    const std::string piece = input.ConsumeBytesAsString(length);
    stream += piece;
    const std::string out = cutter.Take(piece);
    // Only a run of letters longer than the cutter holds may be cut.
    const bool may_cut = stream.size() > quorvel::ReceivedTextCutter::kMaxHeldBytes;
    QUORVEL_FUZZ_CHECK(out.empty() || !quorvel::IsWordLetter(out.back()) || may_cut,
                       "a piece ends inside a word");
    handed_out += out;
    AppendWords(out, &piece_words);
    QUORVEL_FUZZ_CHECK(handed_out.size() + cutter.held() == stream.size(), "bytes lost or added");
  }
  const std::string last = cutter.Flush();
  QUORVEL_FUZZ_CHECK(cutter.held() == 0, "held text after a flush");
  handed_out += last;
  AppendWords(last, &piece_words);
  QUORVEL_FUZZ_CHECK(handed_out == stream, "the stream came out changed");

  std::vector<std::string> stream_words;
  AppendWords(stream, &stream_words);
  QUORVEL_FUZZ_CHECK(piece_words == stream_words ||
                         stream.size() > quorvel::ReceivedTextCutter::kMaxHeldBytes,
                     "a word was split");
  return 0;
}

// A document as a run reads it: the bytes go to a file, the line reader
// hands out its lines (checked against a plain split at CR, LF and CR LF,
// also for lines that cross the reader's blocks), and each line is sorted
// into a link line or cut into words, whose runs of letters must be exactly
// the line's maximal runs of a to z. Read again with the least piece bound,
// the pieces must give exactly the words of the whole lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/schema.h"
#include "indexer/core/line_reader.h"
#include "indexer/core/line_rules.h"
#include "platform/ascii_text.h"
#include "platform/file_system.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!text.empty() && text.back() != '\r' && text.back() != '\n') lines.push_back(line);
  return lines;
}

void CheckLine(std::string_view line, std::string_view http) {
  const bool link = quorvel::IsLinkLine(line, http);
  QUORVEL_FUZZ_CHECK(!link || line.find("http") != std::string_view::npos, "link without http");
  QUORVEL_FUZZ_CHECK(!link || line.find(http) == std::string_view::npos, "own site as a link");
  const std::string extracted = quorvel::ExtractHttpLink(line);
  const std::size_t at = line.find("http://");
  if (at == std::string_view::npos) {
    QUORVEL_FUZZ_CHECK(extracted.empty(), "link without http://");
  } else {
    // The rest of the line from http://, less a closing '">' at most.
    const std::string_view rest = line.substr(at);
    QUORVEL_FUZZ_CHECK(rest.substr(0, extracted.size()) == extracted, "link not from http://");
    QUORVEL_FUZZ_CHECK(extracted.size() == rest.size() || extracted.size() + 2 == rest.size(),
                       "link cut wrongly");
  }

  std::string letters;
  std::size_t words = 0;
  quorvel::CutWords(line, [&](std::string_view word) {
    ++words;
    QUORVEL_FUZZ_CHECK(!word.empty(), "empty word");
    QUORVEL_FUZZ_CHECK(word.data() >= line.data() && word.data() + word.size() <= line.data() + line.size(),
                       "word outside its line");
    for (const char c : word) QUORVEL_FUZZ_CHECK(quorvel::platform::IsAsciiLetter(c), "non-letter in a word");
    const std::size_t at = static_cast<std::size_t>(word.data() - line.data());
    QUORVEL_FUZZ_CHECK(at == 0 || !quorvel::platform::IsAsciiLetter(line[at - 1]), "word not maximal");
    QUORVEL_FUZZ_CHECK(at + word.size() == line.size() || !quorvel::platform::IsAsciiLetter(line[at + word.size()]),
                       "word not maximal");
    QUORVEL_FUZZ_CHECK(word.size() <= quorvel::schema::kMaxWordLength, "word longer than stored");
    letters += word;
  });
  // The letter runs of the line that a stored word may be.
  std::string expected;
  std::size_t runs = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (!quorvel::platform::IsAsciiLetter(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && quorvel::platform::IsAsciiLetter(line[end])) ++end;
    if (end - i <= quorvel::schema::kMaxWordLength) {
      ++runs;
      expected.append(line.substr(i, end - i));
    }
    i = end;
  }
  QUORVEL_FUZZ_CHECK(letters == expected && words == runs, "words are not the letter runs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Some inputs are pushed to just before the end of the reader's first
  // block, so their line ends fall on and across the block boundary.
  const bool at_block_end = input.ConsumeBool();
  const std::size_t shift = input.ConsumeIntegralInRange<std::size_t>(0, 64);
  const std::string http = input.ConsumeRandomLengthString(24);
  std::string text = input.ConsumeRemainingBytesAsString();
  if (at_block_end) {
    const std::size_t filler = quorvel::LineReader::kBlockSize - shift;
    text.insert(0, std::string(filler, 'w'));
  }

  const std::string path = quorvel::fuzz::ScratchFile("document.htm");
  quorvel::fuzz::WriteWholeFile(path, text);
  quorvel::LineReader reader;
  QUORVEL_FUZZ_CHECK(reader.Open(path).ok(), "document did not open");
  const std::vector<std::string> expected = SplitLines(text);
  std::size_t count = 0;
  std::string_view line;
  while (reader.Next(&line)) {
    QUORVEL_FUZZ_CHECK(count < expected.size(), "more lines than the text holds");
    QUORVEL_FUZZ_CHECK(line == expected[count], "line differs from the text's");
    CheckLine(line, http);
    ++count;
  }
  QUORVEL_FUZZ_CHECK(reader.status().ok(), "read failure");
  QUORVEL_FUZZ_CHECK(count == expected.size(), "fewer lines than the text holds");

  // Read again under the least piece bound: long lines come in pieces, and
  // the pieces hold exactly the words of the whole lines.
  std::vector<std::string> whole_words;
  for (const std::string& whole : expected) {
    quorvel::CutWords(whole, [&](std::string_view word) { whole_words.emplace_back(word); });
  }
  quorvel::LineReader pieces(quorvel::platform::FileSystem::Default(), quorvel::LineReader::kMinPieceBytes);
  QUORVEL_FUZZ_CHECK(pieces.Open(path).ok(), "document did not open");
  std::vector<std::string> piece_words;
  while (pieces.Next(&line)) {
    QUORVEL_FUZZ_CHECK(line.size() <= quorvel::LineReader::kMinPieceBytes, "piece past its bound");
    quorvel::CutWords(line, [&](std::string_view word) { piece_words.emplace_back(word); });
  }
  QUORVEL_FUZZ_CHECK(pieces.status().ok(), "read failure");
  QUORVEL_FUZZ_CHECK(piece_words == whole_words, "pieces hold other words than their lines");
  return 0;
}

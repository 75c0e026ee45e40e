// The word copy that searches judge their criteria on.
// Any bytes scanned as a copy are refused or give words inside them, never a
// read outside; words packed from the input and judged by a pattern and a
// literal from it give exactly the words that matching each form one by
// one gives, in order, with their numbers and uses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/ascii_text.h"
#include "platform/like_pattern.h"
#include "platform/index/word_copy_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorvel::platform::CopiedWord;
using quorvel::platform::CopyBytes;
using quorvel::platform::EqualsNoCase;
using quorvel::platform::LikePattern;
using quorvel::platform::ScanWordCopy;
using quorvel::platform::WordCopyWriter;
using quorvel::platform::WordCopyPiece;

using Found = std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>;

// The returned reader keeps a reference to `packed`, not a copy, so the string must outlive the
// scan; both callers pass a local that does.
CopyBytes ReaderOf(const std::string& packed) {
  return [&packed](std::size_t offset, std::size_t size, char* into) {
    // The offset is tested first so that `packed.size() - offset` cannot wrap below zero; adding
    // offset and size instead could overflow and let a huge request pass.
    QUORVEL_FUZZ_CHECK(offset <= packed.size() && size <= packed.size() - offset,
                       "a read outside the copy");
    std::memcpy(into, packed.data() + offset, size);
    return true;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string pattern_text = input.ConsumeRandomLengthString(64);
  const LikePattern pattern(pattern_text);
  const bool dense = input.ConsumeBool();
  const bool raw = input.ConsumeBool();

  // The scan's result is dropped here because arbitrary bytes may be refused or accepted; what
  // counts is that reads stay inside and that reported forms hold no NUL.
  if (raw) {
    const std::string packed = input.ConsumeRemainingBytesAsString();
    (void)ScanWordCopy(
        packed.size(), ReaderOf(packed),
        [&](const WordCopyPiece& piece, std::vector<WordCopyPiece::Hit>* hits) {
          piece.FindLike(pattern, hits);
          piece.FindEqual(pattern_text, hits);
        },
        [&](const CopiedWord& word) {
          QUORVEL_FUZZ_CHECK(word.form.find('\0') == std::string_view::npos, "a form with a NUL");
        });
    return 0;
  }

  std::vector<std::string> forms;
  std::vector<std::int64_t> numbers;
  WordCopyWriter writer;
  std::int64_t number = input.ConsumeIntegralInRange<std::int64_t>(0, 1000);
  // Each turn takes at least one byte of the input, even for an empty or refused form, so the loop
  // ends; the cap of 2000 bounds the work on long inputs.
  while (input.remaining_bytes() > 0 && forms.size() < 2000) {
    std::string form = input.ConsumeRandomLengthString(24);
    // The uses of a word are its index in `forms`. A refused form advances neither that index nor
    // the number, so the next form is offered with the same two values.
    if (!writer.Add(number, static_cast<std::int64_t>(forms.size()), form)) {
      QUORVEL_FUZZ_CHECK(form.find('\0') != std::string::npos, "a form refused without a NUL");
      continue;
    }
    forms.push_back(std::move(form));
    numbers.push_back(number);
    // Without `dense` the steps go round 2, 3, 1, as the size is taken after the push: from 10 the
    // numbers are 10, 12, 15, 16.
    number += dense ? 1 : 1 + static_cast<std::int64_t>(forms.size() % 3);
  }
  const std::string packed = writer.Finish();
  Found expected_like, expected_equal;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto word = std::make_tuple(numbers[i], static_cast<std::int64_t>(i), forms[i]);
    // The two tests are independent, so one word may be expected in both lists, and each list
    // keeps the order of adding, which the comparison of vectors below also demands.
    if (pattern.Matches(forms[i])) expected_like.push_back(word);
    if (EqualsNoCase(forms[i], pattern_text)) expected_equal.push_back(word);
  }
  for (const bool like : {true, false}) {
    Found found;
    const bool whole = ScanWordCopy(
        packed.size(), ReaderOf(packed),
        [&](const WordCopyPiece& piece, std::vector<WordCopyPiece::Hit>* hits) {
          if (like) {
            piece.FindLike(pattern, hits);
          } else {
            piece.FindEqual(pattern_text, hits);
          }
        },
        [&](const CopiedWord& word) {
          // The form is copied into a string, so `found` does not depend on how long the scan
          // keeps the bytes behind it.
          found.emplace_back(word.number, word.uses, std::string(word.form));
        });
    QUORVEL_FUZZ_CHECK(whole, "a copy the writer made was refused");
    QUORVEL_FUZZ_CHECK(found == (like ? expected_like : expected_equal),
                       like ? "the pattern judged otherwise" : "the literal judged otherwise");
  }
  return 0;
}

/*
 * Checks that words packed by WordCopyWriter come back from ScanWordCopy just as a plain
 * word-by-word judgement picks them. Packed builds the bytes; Scan serves ranges of them, lets the
 * caller's judge collect hits from a piece and gathers what each hit holds. The expected rows come
 * from LikePattern::Matches and EqualsNoCase on the unpacked forms. The remaining tests pin the
 * limits of the writer and the damage a scan must refuse.
 */
#include "platform/index/word_copy_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/like_pattern.h"

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;

// Forms of every kind a search meets: case, UTF-8, stray bytes, the empty
// form, forms that are prefixes and suffixes of others, pattern characters.
const std::vector<std::string> kForms = {
    "function", "Function", "FUNCTIONS", "fun", "unction", "e", "E", "", "ee", "eel",
    "caf\xc3\xa9", "CAF\xc3\x89", "\xff\xfe", "a\xff", "a*b", "a[b", "50%", "x_y", "tee",
    "Teeth", "n", "socket", "timeout", "iterator", "ITERATE", "sunau", "e-mail",
};

const std::vector<std::string> kPatterns = {
    "*e*", "*E*", "*function*", "function", "Function*", "*tion", "*", "**", "", "e",
    "*ee*", "*t?e*", "*[a-c]*", "*[!e]*", "#*", "*\xc3\xa9*", "*\xc3\x89*", "*\xff*",
    "a[b*", "*a[b*", "*%*", "*_*", "*iterat*", "s*u", "*\xff\xfe", "??", "[]e",
};

// The forms numbered from 1 by `step` (1 packs the numbers as dense), each
// used as often as its place.
std::string Packed(const std::vector<std::string>& forms, std::int64_t step = 3) {
  WordCopyWriter writer;
  // Numbers must rise, since the writer refuses one not above the last: step 3 gives 1, 4, 7. Uses
  // equal the index, so a hit that carries another word's uses fails the comparison.
  for (std::size_t i = 0; i < forms.size(); ++i) {
    EXPECT_TRUE(writer.Add(step * static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(i),
                           forms[i]));
  }
  return writer.Finish();
}

using Found = std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>;

// Scans `packed` with `judge`; false when the scan refused it.
bool Scan(const std::string& packed,
          const std::function<void(const WordCopyPiece&, std::vector<WordCopyPiece::Hit>*)>&
              judge,
          Found* found) {
  found->clear();
  const CopyBytes read = [&packed](std::size_t offset, std::size_t size, char* into) {
    // Testing the offset first keeps the subtraction from wrapping below zero. A 12-byte copy
    // asked for 16 bytes at offset 0 fails here, as 16 > 12.
    if (offset > packed.size() || size > packed.size() - offset) return false;
    std::memcpy(into, packed.data() + offset, size);
    return true;
  };
  return ScanWordCopy(packed.size(), read, judge, [found](const CopiedWord& word) {
    found->emplace_back(word.number, word.uses, std::string(word.form));
  });
}

// Forms with letters A to Z are scanned in a folded copy, forms without as
// they are; numbers are packed one by one or, when dense, as the first; a
// copy larger than a piece is read in several, one word longer than one.
struct Layout {
  const char* name;
  std::vector<std::string> forms;
  std::int64_t step;
};
std::vector<Layout> Layouts() {
  std::vector<Layout> layouts = {{"forms in any case, numbers apart", kForms, 3}};
  std::vector<std::string> folded;
  for (const std::string& form : kForms) folded.push_back(FoldCase(form));
  layouts.push_back({"folded forms, dense numbers", folded, 1});
  std::vector<std::string> many;
  for (int round = 0; round < 400; ++round) {
    // The round at the end keeps the forms apart and moves their ends: "function" becomes
    // "function0", which "*tion" no longer matches, and the empty form becomes "0".
    for (const std::string& form : kForms) many.push_back(form + std::to_string(round));
  }
  // 27 forms over 400 rounds make 10800 words, so place 3000 exists. The long word has 80008
  // bytes, gets number 2 * 3000 + 1 = 6001, and is the one word here that "*tion" finds, at its
  // far end.
  many.insert(many.begin() + 3000, std::string(80000, 'e') + "Function");
  layouts.push_back({"many pieces", many, 2});
  return layouts;
}

TEST(WordCopyFormatTest, JudgesEveryWordAsThePatternAndTheNoCaseComparisonDo) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const std::string packed = Packed(layout.forms, layout.step);
    for (const std::string& text : kPatterns) {
      SCOPED_TRACE("pattern \"" + text + "\"");
      const LikePattern pattern(text);
      Found like;
      Found equal;
      ASSERT_TRUE(Scan(packed, [&](const auto& piece, auto* hits) { piece.FindLike(pattern, hits); },
                       &like));
      ASSERT_TRUE(Scan(packed, [&](const auto& piece, auto* hits) { piece.FindEqual(text, hits); },
                       &equal));
      Found expected_like;
      Found expected_equal;
      // The forms are judged as given and listed by rising number. Comparing whole vectors
      // therefore also catches a hit reported twice, out of order or with its case lost.
      for (std::size_t i = 0; i < layout.forms.size(); ++i) {
        const auto word = std::make_tuple(layout.step * static_cast<std::int64_t>(i) + 1,
                                          static_cast<std::int64_t>(i), layout.forms[i]);
        if (pattern.Matches(layout.forms[i])) expected_like.push_back(word);
        if (EqualsNoCase(layout.forms[i], text)) expected_equal.push_back(word);
      }
      EXPECT_EQ(like, expected_like);
      EXPECT_EQ(equal, expected_equal);
    }
  }
}

TEST(WordCopyFormatTest, WriterRefusesWhatTheCopyCannotHold) {
  struct Case {
    const char* name;
    std::int64_t number;
    std::string form;
  };
  const Case cases[] = {
      {"a NUL in the form", 5, std::string("a\0b", 3)},
      {"a negative number", -1, "a"},
      {"a number past 32 bits", std::int64_t{1} << 32, "a"},
      {"a number not above the last", 2, "a"},
  };
  // Word 2 goes in first so that the last case, 2 again, fails as a repeat. 1 << 32 is 4294967296,
  // one past the highest number that fits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WordCopyWriter writer;
    ASSERT_TRUE(writer.Add(2, 1, "word"));
    EXPECT_FALSE(writer.Add(c.number, 1, c.form));
  }
  WordCopyWriter large;
  const std::string form(1 << 16, 'x');
  std::int64_t number = 0;
  // Runs until the writer refuses a form, so `number` ends as the refused one and number - 1 words
  // are held. Above 400 means that at least 400 forms of 65536 bytes, 26214400 bytes, went in.
  while (large.Add(++number, 1, form)) {
  }
  EXPECT_LE(large.Finish().size(), kMaxWordCopyBytes);
  EXPECT_GT(number, 400);
}

TEST(WordCopyFormatTest, UsesBeyondThirtyTwoBitsAreKeptAsTheHighest) {
  WordCopyWriter writer;
  ASSERT_TRUE(writer.Add(1, std::int64_t{1} << 40, "a"));
  ASSERT_TRUE(writer.Add(2, -4, "b"));
  Found found;
  ASSERT_TRUE(Scan(writer.Finish(),
                   [](const auto& piece, auto* hits) { piece.FindLike(LikePattern("*"), hits); },
                   &found));
  EXPECT_THAT(found, ElementsAre(std::make_tuple(1, 4294967295, "a"), std::make_tuple(2, 0, "b")));
}

TEST(WordCopyFormatTest, DamagedCopiesAreRefused) {
  // 16 bytes of header, uses and numbers of 8 each, then "\0ab\0cd\0".
  const std::string packed = Packed({"ab", "cd"});
  // The edits below rely on fixed offsets, so the size is checked first: 16 + 8 + 8 + 7 = 39, with
  // the count at byte 4 and the forms from byte 32.
  ASSERT_EQ(packed.size(), 39u);
  std::string nul_inside = packed;
  nul_inside[packed.size() - 2] = '\0';  // "c\0" as the second form
  std::string more_words = packed;
  // Three words would need 12 + 12 bytes after the header, up to byte 40 of a copy of 39. A count
  // of one, below, would start the forms at byte 24 instead of 32.
  more_words[4] = 3;
  std::string fewer_words = packed;
  fewer_words[4] = 1;
  std::string past_32_bits = Packed({"ab", "cd"}, 1);  // dense, from 0xffffffff
  // The first number becomes 4294967295, so the second, one higher, no longer fits in 32 bits.
  for (int k = 8; k < 12; ++k) past_32_bits[k] = '\xff';
  std::string no_words = WordCopyWriter().Finish();
  const struct {
    const char* name;
    std::string packed;
  } cases[] = {
      {"empty", ""},
      {"other magic", "QVW2" + packed.substr(4)},
      {"cut in the header", packed.substr(0, 12)},
      {"cut in the numbers", packed.substr(0, 30)},
      {"cut in the forms", packed.substr(0, packed.size() - 1)},
      {"a NUL inside a form", nul_inside},
      {"a count past the numbers", more_words},
      {"a count below the forms", fewer_words},
      {"a byte after the last form", packed + "x"},
      {"dense numbers past 32 bits", past_32_bits},
      {"no words and a byte more", no_words + "a"},
  };
  const auto every = [](const auto& piece, auto* hits) { piece.FindLike(LikePattern("*"), hits); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Found found;
    EXPECT_FALSE(Scan(c.packed, every, &found));
  }
  Found found;
  EXPECT_TRUE(Scan(no_words, every, &found));
  EXPECT_TRUE(found.empty());
  // Bytes that cannot be read refuse the copy as well.
  const CopyBytes failing = [](std::size_t offset, std::size_t, char* into) {
    // Only the header can be read. It announces two words, which agrees with the size of 39 passed
    // below, so the refusal has to come from a later read that fails.
    if (offset == 0) std::memcpy(into, "QVW1\2\0\0\0\1\0\0\0\3\0\0\0", 16);
    return offset == 0;
  };
  EXPECT_FALSE(ScanWordCopy(39, failing, every, [](const CopiedWord&) {}));
}

}  // namespace
}  // namespace quorvel::platform

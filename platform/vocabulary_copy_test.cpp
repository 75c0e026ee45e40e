/*
 * Packs small word lists, opens the result and compares the searches with a plain loop over the
 * same forms, so that LikePattern::Matches and EqualsNoCase serve as the reference. The main test
 * runs over two layouts, which between them reach both ways of storing numbers and both ways of
 * scanning forms. The others check what the writer refuses, how uses are limited, and that a
 * damaged copy is refused and leaves nothing to judge.
 */
#include "platform/vocabulary_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/like_pattern.h"

namespace quorvel::platform {
namespace {

// Forms of every kind a search meets: case, UTF-8, stray bytes, the empty
// form, forms that are prefixes and suffixes of others, pattern characters.
const std::vector<std::string> kForms = {
    "function", "Function", "FUNCTIONS", "fun", "unction", "e", "E", "", "ee", "eel",
    "caf\xc3\xa9", "CAF\xc3\x89", "\xff\xfe", "a\xff", "a*b", "a[b", "50%", "x_y", "tee",
    "Teeth", "n", "socket", "timeout", "iterator", "ITERATE", "sunau", "e-mail",
};

// The same texts serve as patterns and as literals for FindEqual: there "function" finds
// "function" and "Function", "" finds the empty form, and "*e*" finds nothing.
const std::vector<std::string> kPatterns = {
    "*e*", "*E*", "*function*", "function", "Function*", "*tion", "*", "**", "", "e",
    "*ee*", "*t?e*", "*[a-c]*", "*[!e]*", "#*", "*\xc3\xa9*", "*\xc3\x89*", "*\xff*",
    "a[b*", "*a[b*", "*%*", "*_*", "*iterat*", "s*u", "*\xff\xfe", "??", "[]e",
};

// The forms numbered from 1 by `step`: 1 packs the numbers as dense.
std::string Packed(const std::vector<std::string>& forms, std::int64_t step = 3) {
  // Word i gets the number step * i + 1 and i uses, so a test can work out both from its place:
  // with step 3 the numbers run 1, 4, 7.
  VocabularyCopyWriter writer;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    EXPECT_TRUE(writer.Add(step * static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(i),
                           forms[i]));
  }
  return writer.Finish();
}

std::vector<std::string> Folded(const std::vector<std::string>& forms) {
  std::vector<std::string> folded;
  for (const std::string& form : forms) folded.push_back(FoldCase(form));
  return folded;
}

std::vector<std::string> FoundForms(const VocabularyCopy& copy,
                                    const std::vector<VocabularyCopy::Hit>& hits) {
  std::vector<std::string> forms;
  for (const VocabularyCopy::Hit& hit : hits) forms.emplace_back(copy.Form(hit));
  return forms;
}

// Forms with letters A to Z are scanned in a folded copy, forms without
// as they are; numbers are packed one by one or, when dense, as the first.
struct Layout {
  const char* name;
  std::vector<std::string> forms;
  std::int64_t step;
};
// Folding makes duplicates, "function" and "e" each twice, and both must come back as words of
// their own.
const Layout kLayouts[] = {
    {"forms in any case, numbers apart", kForms, 3},
    {"folded forms, dense numbers", Folded(kForms), 1},
};

TEST(VocabularyCopyTest, KeepsEveryWordAndJudgesAsThePatternAndTheNoCaseComparisonDo) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string packed = Packed(layout.forms, layout.step);
    VocabularyCopy copy;
    ASSERT_TRUE(copy.Open(packed));
    ASSERT_EQ(copy.size(), layout.forms.size());
    std::vector<VocabularyCopy::Hit> every;
    copy.FindLike(LikePattern("*"), &every);
    ASSERT_EQ(every.size(), layout.forms.size());
    EXPECT_EQ(FoundForms(copy, every), layout.forms);
    for (std::size_t i = 0; i < every.size(); ++i) {
      EXPECT_EQ(every[i].word, i);
      EXPECT_EQ(copy.Number(i), layout.step * static_cast<std::int64_t>(i) + 1);
      EXPECT_EQ(copy.Uses(i), static_cast<std::int64_t>(i));
    }
    for (const std::string& text : kPatterns) {
      SCOPED_TRACE("pattern \"" + text + "\"");
      const LikePattern pattern(text);
      std::vector<VocabularyCopy::Hit> like;
      copy.FindLike(pattern, &like);
      std::vector<VocabularyCopy::Hit> equal;
      copy.FindEqual(text, &equal);
      std::vector<std::string> expected_like;
      std::vector<std::string> expected_equal;
      // The expected lists are built in the order of the forms, so comparing them checks the order
      // of the hits as well as their choice.
      for (const std::string& form : layout.forms) {
        if (pattern.Matches(form)) expected_like.push_back(form);
        if (EqualsNoCase(form, text)) expected_equal.push_back(form);
      }
      EXPECT_EQ(FoundForms(copy, like), expected_like);
      EXPECT_EQ(FoundForms(copy, equal), expected_equal);
      for (const auto* hits : {&like, &equal}) {
        for (const VocabularyCopy::Hit& hit : *hits) {
          // The lists above compare text only; this ties each hit's word index to the form at that
          // place.
          EXPECT_EQ(copy.Form(hit), layout.forms[hit.word]);
        }
      }
    }
  }
}

TEST(VocabularyCopyTest, WriterRefusesWhatTheCopyCannotHold) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VocabularyCopyWriter writer;
    // The accepted word takes number 2, so the last case, also numbered 2, is refused for
    // repeating it.
    ASSERT_TRUE(writer.Add(2, 1, "word"));
    EXPECT_FALSE(writer.Add(c.number, 1, c.form));
  }
  VocabularyCopyWriter large;
  // Each word counts 65536 + 1 + 8 bytes towards the limit, so 511 fit into 32 MiB and the loop
  // ends with `number` at 512, above the 400 asked for.
  const std::string form(1 << 16, 'x');
  std::int64_t number = 0;
  while (large.Add(++number, 1, form)) {
  }
  EXPECT_LE(large.Finish().size(), kMaxVocabularyCopyBytes);
  EXPECT_GT(number, 400);
}

TEST(VocabularyCopyTest, UsesBeyondThirtyTwoBitsAreKeptAsTheHighest) {
  VocabularyCopyWriter writer;
  ASSERT_TRUE(writer.Add(1, std::int64_t{1} << 40, "a"));
  ASSERT_TRUE(writer.Add(2, -4, "b"));
  const std::string packed = writer.Finish();
  VocabularyCopy copy;
  ASSERT_TRUE(copy.Open(packed));
  EXPECT_EQ(copy.Uses(0), 4294967295);
  EXPECT_EQ(copy.Uses(1), 0);
}

TEST(VocabularyCopyTest, DamagedCopiesAreRefused) {
  // 16 bytes of header, uses and numbers of 8 each, then "\0ab\0cd\0".
  const std::string packed = Packed({"ab", "cd"});
  ASSERT_EQ(packed.size(), 39u);
  std::string nul_inside = packed;
  // Offset 37 holds the d of "cd"; as a NUL it brings the NULs to four where two words allow
  // three.
  nul_inside[packed.size() - 2] = '\0';  // "c\0" as the second form
  std::string more_words = packed;
  // Byte 4 is the low byte of the count. The 23 bytes after the header have room for the fields of
  // 23 / 8 = 2 words, not 3.
  more_words[4] = 3;
  std::string fewer_words = packed;
  // With a count of 1 the forms would begin at offset 24, where the first number's low byte is 1
  // and not a NUL.
  fewer_words[4] = 1;
  std::string past_32_bits = Packed({"ab", "cd"}, 1);  // dense, from 0xffffffff
  for (int k = 8; k < 12; ++k) past_32_bits[k] = '\xff';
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VocabularyCopy copy;
    EXPECT_FALSE(copy.Open(c.packed));
    EXPECT_EQ(copy.size(), 0u);
  }
  VocabularyCopy empty;
  // A copy without words is still whole: a header and the one NUL the writer starts with, which is
  // the count + 1 that Open asks for.
  EXPECT_TRUE(empty.Open(VocabularyCopyWriter().Finish()));
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
}  // namespace quorvel::platform

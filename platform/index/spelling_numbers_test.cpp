/*
 * Tests SpellingNumbers in two ways: a few chosen spellings for exact byte comparison, the empty
 * spelling and reuse after Clear, then a long random run of Set and Erase mirrored in a
 * std::unordered_map.
 */
#include "platform/index/spelling_numbers.h"

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

TEST(SpellingNumbersTest, SpellingsDifferByEveryByte) {
  SpellingNumbers numbers;
  numbers.Set("Word", 1);
  numbers.Set("word", 2);
  // The length is given because a plain literal would end at the NUL.
  numbers.Set(std::string("wo\0rd", 5), 3);
  numbers.Set("", 4);
  numbers.Set("word", 5);  // in place of 2
  EXPECT_EQ(numbers.size(), 4u);
  ASSERT_NE(numbers.Find("Word"), nullptr);
  EXPECT_EQ(*numbers.Find("Word"), 1);
  EXPECT_EQ(*numbers.Find("word"), 5);
  EXPECT_EQ(*numbers.Find(std::string("wo\0rd", 5)), 3);
  EXPECT_EQ(*numbers.Find(""), 4);
  // Would be found if the comparison stopped at the NUL of the five-byte spelling.
  EXPECT_EQ(numbers.Find("wo"), nullptr);
  EXPECT_EQ(numbers.Find("words"), nullptr);
  numbers.Erase("");
  numbers.Erase("absent");
  EXPECT_EQ(numbers.Find(""), nullptr);
  EXPECT_EQ(numbers.size(), 3u);
  numbers.Clear();
  EXPECT_EQ(numbers.size(), 0u);
  EXPECT_EQ(numbers.Find("Word"), nullptr);
  // Clear leaves no slots at all, so this Set has to build the table anew.
  numbers.Set("again", 6);
  EXPECT_EQ(*numbers.Find("again"), 6);
}

// Against a standard map, through growth and erasures among many spellings
// that share slots: every spelling held is found with its number, no other.
TEST(SpellingNumbersTest, HoldsWhatAStandardMapHoldsThroughGrowthAndErasures) {
  SpellingNumbers numbers;
  std::unordered_map<std::string, std::int64_t> model;
  // The fixed seed makes a failure come back at the same step.
  std::mt19937 random(7);
  // Two of three steps set, so about 3300 of the 5000 spellings end up held, which takes the table
  // from 1024 slots to 8192.
  const auto spelling_of = [](unsigned n) { return "f" + std::to_string(n % 5000); };
  for (int step = 0; step < 60000; ++step) {
    const std::string spelling = spelling_of(random());
    if (random() % 3 == 0) {
      numbers.Erase(spelling);
      model.erase(spelling);
    } else {
      numbers.Set(spelling, step);
      model[spelling] = step;
    }
    if (step % 997 == 0) {
      ASSERT_EQ(numbers.size(), model.size()) << "step " << step;
      for (unsigned n = 0; n < 5000; ++n) {
        const std::string probe = spelling_of(n);
        const auto held = model.find(probe);
        const std::int64_t* found = numbers.Find(probe);
        // Asserts presence both ways, so an erased spelling still found fails too, and `held` is
        // not read at the end.
        ASSERT_EQ(found != nullptr, held != model.end()) << probe << " at step " << step;
        if (found) {
          EXPECT_EQ(*found, held->second) << probe;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::platform

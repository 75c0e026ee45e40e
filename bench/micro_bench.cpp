// Micro-benchmarks (Google Benchmark) of the two inner loops that every
// document line and every criteria row pass through: the word cutter of a
// run and the LIKE matcher of the index database.
//
//   build-bench/bin/micro_bench                       # everything
//   build-bench/bin/micro_bench --benchmark_filter=Like
//
// Each family holds its own yardstick, so one run gives the ratios:
//   CutWords           the cutter on a markup line, a prose line and a line
//                      of one 64 KiB word, against CountBytes, one pass over
//                      the same bytes that only tests each for a letter
//   LikeCompiled       a pattern compiled once and matched against many words
//                      (what a query does), against LikeCompiledEachTime, the
//                      pattern compiled for every word
//   LikeAgainstStars   "*a*a*...*b" on a text of "a"s that it never matches:
//                      the fitted line over the text length says whether the
//                      stars add to the cost (they must not multiply it)
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/core/line_rules.h"
#include "platform/ascii_text.h"
#include "platform/like_pattern.h"

namespace quorvel {
namespace {

std::string RepeatToLength(std::string_view piece, std::size_t length) {
  std::string line;
  while (line.size() < length) line += piece;
  line.resize(length);
  return line;
}

// The lines a run meets: markup (short words between tags and attributes),
// prose (long runs of letters) and one giant word.
std::string LineOfKind(int kind) {
  switch (kind) {
    case 0:
      return RepeatToLength("<td class=\"cell\"><a href=\"page12.htm\">Garden</a></td> ", 4096);
    case 1:
      return RepeatToLength("The winter garden keeps its roses under glass until spring. ",
                            4096);
    default:
      return std::string(64 * 1024, 'w');
  }
}

const char* const kLineNames[] = {"markup", "prose", "one_word"};

void CutWordsBench(benchmark::State& state) {
  const std::string line = LineOfKind(static_cast<int>(state.range(0)));
  std::size_t words = 0;
  for (auto _ : state) {
    std::size_t letters = 0;
    CutWords(line, [&](std::string_view word) {
      letters += word.size();
      ++words;
    });
    benchmark::DoNotOptimize(letters);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.counters["words/line"] =
      static_cast<double>(words) / static_cast<double>(state.iterations());
  state.SetLabel(kLineNames[state.range(0)]);
}
BENCHMARK(CutWordsBench)->Name("CutWords")->DenseRange(0, 2);

// The floor under the cutter: one look at every byte.
void CountBytesBench(benchmark::State& state) {
  const std::string line = LineOfKind(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::size_t letters = 0;
    for (const char c : line) letters += platform::IsAsciiLetter(c) ? 1 : 0;
    benchmark::DoNotOptimize(letters);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.SetLabel(kLineNames[state.range(0)]);
}
BENCHMARK(CountBytesBench)->Name("CountBytes")->DenseRange(0, 2);

// Words as the index holds them, a thousand of them, mixed case.
const std::vector<std::string>& Vocabulary() {
  static const std::vector<std::string> words = [] {
    const char* const stems[] = {"garden", "Winter", "rose",   "GLASS", "spring",
                                 "keeper", "window", "Border", "hedge", "path"};
    std::vector<std::string> all;
    for (int i = 0; i < 1000; ++i) {
      std::string word = stems[i % 10];
      for (int n = i / 10; n > 0; n /= 26) word += static_cast<char>('a' + n % 26);
      all.push_back(std::move(word));
    }
    return all;
  }();
  return words;
}

// The searches' shape ("*term*", the plain-byte path), a prefix, and the
// general matcher with one-character wildcards and a list.
const char* const kPatterns[] = {"*arde*", "garden*", "g?rd[a-f]n*", "*[!aeiou]#*"};

void LikeCompiledBench(benchmark::State& state) {
  const platform::LikePattern pattern(kPatterns[state.range(0)]);
  const std::vector<std::string>& words = Vocabulary();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const std::string& word : words) hits += pattern.Matches(word) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
  state.SetLabel(kPatterns[state.range(0)]);
}
BENCHMARK(LikeCompiledBench)->Name("LikeCompiled")->DenseRange(0, 3);

void LikeCompiledEachTimeBench(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  const std::vector<std::string>& words = Vocabulary();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const std::string& word : words) hits += platform::LikeMatches(word, pattern) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
  state.SetLabel(pattern);
}
BENCHMARK(LikeCompiledEachTimeBench)->Name("LikeCompiledEachTime")->DenseRange(0, 3);

// range(0) stars against a text of range(1) letters that never matches; the
// complexity fit is over the text length.
void LikeAgainstStarsBench(benchmark::State& state) {
  std::string pattern;
  for (std::int64_t i = 0; i < state.range(0); ++i) pattern += "*a";
  pattern += "*b";
  const platform::LikePattern compiled(pattern);
  const std::string text(static_cast<std::size_t>(state.range(1)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(compiled.Matches(text));
  state.SetComplexityN(state.range(1));
}
BENCHMARK(LikeAgainstStarsBench)
    ->Name("LikeAgainstStars")
    ->ArgsProduct({{2, 8, 32}, {64, 1024}})
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();

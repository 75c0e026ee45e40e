// A compact copy of the vocabulary (each word's number, its uses and its
// exact form, in number order) packed into one value, so that a search
// judges its criteria against every word in memory instead of stepping the
// engine through every row of the words. The index layout keeps the copy in
// the file and drops it whenever the words change; this unit only packs,
// checks and scans it. Pure: no engine, no I/O.
//
// The value, every number unsigned little-endian of 4 bytes:
//   "QVW1"  count  first  flags
//   uses x count
//   number x count        (left out when flags has kDenseNumbers:
//                          word i then has number first + i)
//   the forms: a NUL, then each form followed by a NUL
// A form never holds a NUL, so that a literal is looked for in every form
// at once, each hit lying inside one word or naming it whole between two
// NULs. With kFoldedForms no form holds a letter A to Z, so the forms are
// scanned as they are read; otherwise a folded copy of them is made first.
// A reader reads the copy whole for every search, so it is kept small.
#ifndef QUORVEL_PLATFORM_VOCABULARY_COPY_H_
#define QUORVEL_PLATFORM_VOCABULARY_COPY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/like_pattern.h"

namespace quorvel::platform {

// A copy larger than this is not made: a reader holds it twice (as read and
// with its letters folded), and the web search's memory is bounded.
inline constexpr std::size_t kMaxVocabularyCopyBytes = std::size_t{32} << 20;

// Packs words given in ascending order of number.
class VocabularyCopyWriter final {
 public:
  VocabularyCopyWriter();

  // False when the copy cannot hold the word (a number outside 0 to
  // 2^32 - 1 or not above the last, a form with a NUL byte, or the copy
  // past kMaxVocabularyCopyBytes): then no copy is to be made. Uses are an
  // estimate; they are kept up to 2^32 - 1.
  bool Add(std::int64_t number, std::int64_t uses, std::string_view form);

  // The packed copy of every word added.
  std::string Finish() const;

 private:
  std::string uses_;
  std::string numbers_;
  std::string forms_;
  std::uint32_t count_ = 0;
  std::int64_t first_number_ = -1;
  std::int64_t last_number_ = -1;
  bool dense_ = true;   // every number is the last one + 1
  bool folded_ = true;  // no form holds A to Z
};

// A packed copy opened for judging. The copy's bytes must outlive it.
class VocabularyCopy final {
 public:
  // A word that criteria matched: its place in the copy and, as
  // forms()[start, end), its form.
  struct Hit {
    std::uint32_t word;
    std::uint32_t start;
    std::uint32_t end;
  };

  // False, and nothing to judge, when `packed` is not a whole copy.
  bool Open(std::string_view packed);

  std::size_t size() const { return count_; }
  std::int64_t Number(std::size_t word) const;
  std::int64_t Uses(std::size_t word) const;
  std::string_view Form(const Hit& hit) const {
    return forms_.substr(hit.start, hit.end - hit.start);
  }

  // Appends to *hits, in the order of the words, every word whose form
  // `pattern` matches (as LikePattern::Matches judges it).
  void FindLike(const LikePattern& pattern, std::vector<Hit>* hits) const;
  // Appends to *hits, in the order of the words, every word whose form
  // equals `literal` when A to Z are folded (as EqualsNoCase judges it).
  void FindEqual(std::string_view literal, std::vector<Hit>* hits) const;

 private:
  // Appends the words that hold `needle` in the folded forms.
  void FindInFolded(std::string_view needle, std::vector<Hit>* hits) const;

  std::size_t count_ = 0;
  std::uint32_t first_number_ = 0;
  const char* uses_ = nullptr;
  const char* numbers_ = nullptr;  // null: the numbers are dense
  std::string_view forms_;
  std::string_view folded_;    // forms_ with A to Z folded to a to z
  std::string folded_forms_;   // where folded_ lies unless forms_ is folded already
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_VOCABULARY_COPY_H_

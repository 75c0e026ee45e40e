// The word copy: every word (its number, its uses and its exact form, in
// number order) packed into one value, so that a search
// judges its criteria against every word in memory instead of stepping the
// engine through every row of the words. The index layout keeps the copy in
// the file and drops it whenever the words change; this unit only packs and
// scans it. Pure: no engine, no I/O (the copy's bytes come through a
// function).
//
// The value, every number unsigned little-endian of 4 bytes:
//   "QVW1"  count  first  flags
//   uses x count
//   number x count        (left out when flags has kDenseNumbers:
//                          word i then has number first + i)
//   the forms: a NUL, then each form followed by a NUL
// A form never holds a NUL, so that a literal is looked for in many forms
// at once, each hit lying inside one word or naming it whole between two
// NULs. With kFoldedForms no form holds a letter A to Z, so the forms are
// scanned as they are read; otherwise in a folded copy.
//
// A search reads the copy a piece at a time: a fresh page of memory costs
// about what reading a kilobyte of the file does, so the reader keeps little
// of it at once.
#ifndef QUORVEL_PLATFORM_INDEX_WORD_COPY_FORMAT_H_
#define QUORVEL_PLATFORM_INDEX_WORD_COPY_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/like_pattern.h"

namespace quorvel::platform {

// A copy larger than this is not made.
inline constexpr std::size_t kMaxWordCopyBytes = std::size_t{32} << 20;

// Packs words given in ascending order of number.
class WordCopyWriter final {
 public:
  WordCopyWriter();

  // False when the copy cannot hold the word (a number outside 0 to
  // 2^32 - 1 or not above the last, a form with a NUL byte, or the copy
  // past kMaxWordCopyBytes): then no copy is to be made. Uses are an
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

// Whole words of a copy, as a scan hands them to its judge: their forms as
// a NUL, then each form followed by a NUL.
class WordCopyPiece final {
 public:
  // A word found: its place among the piece's words and, as the bytes
  // [start, end) of the piece, its form.
  struct Hit {
    std::uint32_t word;
    std::uint32_t start;
    std::uint32_t end;
  };

  // `forms` as above, `folded` the same with A to Z folded to a to z;
  // `count` words. Both must outlive the piece.
  WordCopyPiece(std::string_view forms, std::string_view folded, std::size_t count)
      : forms_(forms), folded_(folded), count_(count) {}

  std::size_t size() const { return count_; }
  std::string_view Form(const Hit& hit) const {
    return forms_.substr(hit.start, hit.end - hit.start);
  }

  // Appends to *hits, in the order of the words, every word whose form
  // `pattern` matches (as LikePattern::Matches judges it).
  void FindLike(const LikePattern& pattern, std::vector<Hit>* hits) const;
  // Appends to *hits, in the order of the words, every word whose form
  // equals `literal` when A to Z are folded (as EqualsNoCase judges it).
  void FindEqual(std::string_view literal, std::vector<Hit>* hits) const;
  // Appends to *hits, in the order of the words, every word whose form
  // `test` holds for.
  void FindMatching(const std::function<bool(std::string_view form)>& test,
                    std::vector<Hit>* hits) const;
  // FindMatching over the words whose form holds a byte of 0x80 or above
  // only; the others are passed over in one scan of the bytes.
  void FindBeyondAscii(const std::function<bool(std::string_view form)>& test,
                       std::vector<Hit>* hits) const;

 private:
  // Appends the words that hold `needle` in the folded forms.
  void FindInFolded(std::string_view needle, std::vector<Hit>* hits) const;

  std::string_view forms_;
  std::string_view folded_;
  std::size_t count_;
};

// Reads `size` bytes from `offset` of a packed copy into `into`; false
// when they cannot be read.
using CopyBytes = std::function<bool(std::size_t offset, std::size_t size, char* into)>;

// A word of the copy that a judge found.
struct CopiedWord {
  std::int64_t number;
  std::int64_t uses;
  std::string_view form;  // valid during the call it is given to
};

// The number of words of the packed copy of `size` bytes that `read`
// gives, as its header says; false when it is not a copy's header.
bool WordCopyWords(std::size_t size, const CopyBytes& read, std::size_t* words);

// Judges every word of the packed copy of `size` bytes that `read` gives:
// `judge` appends the hits of each piece (in the order of its words, each
// once) and `found` is given each word hit, in the order of the copy.
// False when the bytes are not a whole copy; what `found` was given is then
// to be forgotten.
bool ScanWordCopy(
    std::size_t size, const CopyBytes& read,
    const std::function<void(const WordCopyPiece&, std::vector<WordCopyPiece::Hit>*)>& judge,
    const std::function<void(const CopiedWord&)>& found);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_WORD_COPY_FORMAT_H_

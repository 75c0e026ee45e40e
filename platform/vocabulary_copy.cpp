/*
 * Packs numbered words into one byte string and scans that string for the words a criterion
 * matches. Add fills separate buffers that Finish joins behind a header; Open checks the whole
 * layout before keeping pointers into the caller's bytes. FindLike and FindEqual turn a criterion,
 * where they can, into one needle with NULs at its fixed ends, which FindInFolded seeks across the
 * forms in a single pass.
 */
#include "platform/vocabulary_copy.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/ascii_text.h"

namespace quorvel::platform {
namespace {

constexpr std::string_view kMagic = "QVW1";
constexpr std::size_t kFieldBytes = 4;
constexpr std::size_t kHeaderBytes = kMagic.size() + 3 * kFieldBytes;  // count, first, flags
constexpr std::uint32_t kDenseNumbers = 1;
constexpr std::uint32_t kFoldedForms = 2;

void AppendField(std::uint32_t value, std::string* out) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(value >> shift));
}

// Without the cast to unsigned char, a byte 0xff would widen to 0xffffffff where char is signed
// and spoil the higher bytes.
std::uint32_t ReadField(const char* at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(at[k]);
  return value;
}

bool HasUpperCase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

VocabularyCopyWriter::VocabularyCopyWriter() { forms_.push_back('\0'); }

bool VocabularyCopyWriter::Add(std::int64_t number, std::int64_t uses, std::string_view form) {
  constexpr std::int64_t kMaxField = std::numeric_limits<std::uint32_t>::max();
  // Everything is tested before any member changes, so a refused word leaves the writer as it was.
  // The size counts the numbers even while they are dense, since a later gap brings them all into
  // the copy.
  if (number < 0 || number > kMaxField || number <= last_number_ || count_ == kMaxField ||
      form.find('\0') != std::string_view::npos ||
      kHeaderBytes + uses_.size() + numbers_.size() + 2 * kFieldBytes + forms_.size() +
              form.size() + 1 >
          kMaxVocabularyCopyBytes) {
    return false;
  }
  if (count_ == 0) first_number_ = number;
  dense_ = dense_ && (count_ == 0 || number == last_number_ + 1);
  folded_ = folded_ && !HasUpperCase(form);
  last_number_ = number;
  AppendField(static_cast<std::uint32_t>(std::clamp<std::int64_t>(uses, 0, kMaxField)), &uses_);
  AppendField(static_cast<std::uint32_t>(number), &numbers_);
  forms_.append(form);
  forms_.push_back('\0');
  ++count_;
  return true;
}

std::string VocabularyCopyWriter::Finish() const {
  std::string packed(kMagic);
  AppendField(count_, &packed);
  AppendField(static_cast<std::uint32_t>(std::max<std::int64_t>(first_number_, 0)), &packed);
  AppendField((dense_ ? kDenseNumbers : 0) | (folded_ ? kFoldedForms : 0), &packed);
  packed += uses_;
  if (!dense_) packed += numbers_;
  packed += forms_;
  return packed;
}

bool VocabularyCopy::Open(std::string_view packed) {
  *this = VocabularyCopy();
  if (packed.size() < kHeaderBytes || packed.substr(0, kMagic.size()) != kMagic) return false;
  const char* header = packed.data() + kMagic.size();
  const std::size_t count = ReadField(header);
  const std::uint32_t first = ReadField(header + kFieldBytes);
  const std::uint32_t flags = ReadField(header + 2 * kFieldBytes);
  const std::size_t fields_per_word = (flags & kDenseNumbers) != 0 ? 1 : 2;
  // Division keeps a large count from overflowing a product. With 14 bytes after the header and 8
  // per word, 14 / 8 = 1 refuses a count of 2.
  if ((packed.size() - kHeaderBytes) / (fields_per_word * kFieldBytes) < count) return false;
  const std::string_view forms = packed.substr(kHeaderBytes + count * fields_per_word * kFieldBytes);
  // A NUL before every form and after the last, and no other: each hit
  // then lies in one word, and the words are counted by their NULs.
  if (forms.empty() || forms.front() != '\0' || forms.back() != '\0' ||
      static_cast<std::size_t>(std::count(forms.begin(), forms.end(), '\0')) != count + 1) {
    return false;
  }
  const char* numbers = fields_per_word == 2 ? packed.data() + kHeaderBytes + count * kFieldBytes
                                             : nullptr;
  // The last number, first + count - 1, must fit 32 bits: first 0xffffffff passes with a count of
  // 1 and fails with 2.
  if ((flags & kDenseNumbers) != 0 &&
      std::uint64_t{first} + count > std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1) {
    return false;
  }
  count_ = count;
  first_number_ = first;
  uses_ = packed.data() + kHeaderBytes;
  numbers_ = numbers;
  forms_ = forms;
  if ((flags & kFoldedForms) != 0) {
    folded_ = forms;
  } else {
    folded_forms_ = FoldCase(forms);
    folded_ = folded_forms_;
  }
  return true;
}

std::int64_t VocabularyCopy::Number(std::size_t word) const {
  return numbers_ == nullptr ? std::int64_t{first_number_} + static_cast<std::int64_t>(word)
                             : ReadField(numbers_ + word * kFieldBytes);
}

std::int64_t VocabularyCopy::Uses(std::size_t word) const {
  return ReadField(uses_ + word * kFieldBytes);
}

// `needle` must be folded already and not empty, since its first byte is read. In the forms
// "\0fun\0e\0" the needle "e" is found at 5; the last NUL before it is at 4, one NUL is counted
// from offset 1 on, and the hit is word 1 with start 5 and end 6.
void VocabularyCopy::FindInFolded(std::string_view needle, std::vector<Hit>* hits) const {
  // The hits come in order, so the words are counted off once: `word`
  // starts at `start`, and a hit lies in it or in a later one.
  const char* const base = folded_.data();
  const std::size_t size = folded_.size();
  const bool at_start = needle.front() == '\0';
  std::size_t word = 0;
  std::size_t start = 1;
  std::size_t from = 0;
  while (from + needle.size() <= size) {
    const void* found = memmem(base + from, size - from, needle.data(), needle.size());
    if (found == nullptr) return;
    // A byte of the hit's word, or the NUL after it when it is empty.
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const char*>(found) - base) + (at_start ? 1 : 0);
    // `at` is never below `start`: the search resumes at the NUL just before `start`, and for a
    // needle that begins with a NUL `at` is moved one past it.
    const auto* last_nul = static_cast<const char*>(memrchr(base + start, '\0', at - start));
    if (last_nul != nullptr) {
      word += static_cast<std::size_t>(std::count(base + start, last_nul + 1, '\0'));
      start = static_cast<std::size_t>(last_nul - base) + 1;
    }
    const std::size_t end =
        static_cast<std::size_t>(static_cast<const char*>(memchr(base + at, '\0', size - at)) - base);
    hits->push_back({static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(start),
                     static_cast<std::uint32_t>(end)});
    ++word;
    start = end + 1;
    // Going on from the word's end gives one hit per word however often the needle occurs in it.
    // The NUL stays in the search because it may open the next match: in "\0e\0e\0" the needle
    // "\0e\0" matches at 0 and at 2.
    from = end;  // the NUL before the next word
  }
}

void VocabularyCopy::FindLike(const LikePattern& pattern, std::vector<Hit>* hits) const {
  std::string_view literal;
  bool any_before = false;
  bool any_after = false;
  const bool plain = pattern.Plain(&literal, &any_before, &any_after) &&
                     literal.find('\0') == std::string_view::npos;
  // Each fixed end of the pattern becomes a NUL, so "*tion" is sought as "tion\0". The literal is
  // not folded here, so Plain has to hand it over folded.
  if (plain && !literal.empty()) {
    std::string needle;
    if (!any_before) needle.push_back('\0');
    needle.append(literal);
    if (!any_after) needle.push_back('\0');
    FindInFolded(needle, hits);
    return;
  }
  // Word by word; "*" and the like match every word.
  const bool every = plain && (any_before || any_after);
  std::size_t start = 1;
  for (std::size_t word = 0; word < count_; ++word) {
    const std::size_t end = forms_.find('\0', start);
    if (every || pattern.Matches(forms_.substr(start, end - start))) {
      hits->push_back({static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(start),
                       static_cast<std::uint32_t>(end)});
    }
    start = end + 1;
  }
}

// An empty literal gives a needle of two NULs, which occurs just where an empty form lies.
void VocabularyCopy::FindEqual(std::string_view literal, std::vector<Hit>* hits) const {
  if (literal.find('\0') != std::string_view::npos) return;  // no form holds one
  std::string needle(1, '\0');
  needle += FoldCase(literal);
  needle.push_back('\0');
  FindInFolded(needle, hits);
}

}  // namespace quorvel::platform

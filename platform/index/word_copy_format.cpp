#include "platform/index/word_copy_format.h"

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
// The forms a scan reads at once.
constexpr std::size_t kPieceBytes = std::size_t{32} << 10;

void AppendField(std::uint32_t value, std::string* out) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(value >> shift));
}

std::uint32_t ReadField(const char* at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(at[k]);
  return value;
}

// The NUL bytes of [begin, end), eight bytes at a time: a search counts off
// the words of every piece of the copy.
std::size_t CountNuls(const char* begin, const char* end) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  std::size_t nuls = 0;
  for (; end - begin >= 8; begin += 8) {
    std::uint64_t x;
    std::memcpy(&x, begin, 8);
    // Per byte, the high bit is set exactly when the byte is 0: adding 0x7f
    // to its low seven bits sets it for every other. The ones, moved to the
    // bottom of their bytes, are summed into the top byte by a multiply.
    const std::uint64_t nonzero = ((x & kLow7) + kLow7) | x;
    const std::uint64_t zero_ones = (~(nonzero | kLow7)) >> 7;
    nuls += static_cast<std::size_t>((zero_ones * 0x0101010101010101ULL) >> 56);
  }
  for (; begin != end; ++begin) nuls += *begin == '\0' ? 1 : 0;
  return nuls;
}

bool HasUpperCase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsAsciiUpper);
}

}  // namespace

WordCopyWriter::WordCopyWriter() { forms_.push_back('\0'); }

bool WordCopyWriter::Add(std::int64_t number, std::int64_t uses, std::string_view form) {
  constexpr std::int64_t kMaxField = std::numeric_limits<std::uint32_t>::max();
  if (number < 0 || number > kMaxField || number <= last_number_ || count_ == kMaxField ||
      form.find('\0') != std::string_view::npos ||
      kHeaderBytes + uses_.size() + numbers_.size() + 2 * kFieldBytes + forms_.size() +
              form.size() + 1 >
          kMaxWordCopyBytes) {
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

std::string WordCopyWriter::Finish() const {
  std::string packed(kMagic);
  AppendField(count_, &packed);
  AppendField(static_cast<std::uint32_t>(std::max<std::int64_t>(first_number_, 0)), &packed);
  AppendField((dense_ ? kDenseNumbers : 0) | (folded_ ? kFoldedForms : 0), &packed);
  packed += uses_;
  if (!dense_) packed += numbers_;
  packed += forms_;
  return packed;
}

void WordCopyPiece::FindInFolded(std::string_view needle, std::vector<Hit>* hits) const {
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
    const auto* last_nul = static_cast<const char*>(memrchr(base + start, '\0', at - start));
    if (last_nul != nullptr) {
      word += CountNuls(base + start, last_nul + 1);
      start = static_cast<std::size_t>(last_nul - base) + 1;
    }
    const std::size_t end =
        static_cast<std::size_t>(static_cast<const char*>(memchr(base + at, '\0', size - at)) - base);
    hits->push_back({static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(start),
                     static_cast<std::uint32_t>(end)});
    ++word;
    start = end + 1;
    from = end;  // the NUL before the next word
  }
}

void WordCopyPiece::FindLike(const LikePattern& pattern, std::vector<Hit>* hits) const {
  std::string_view literal;
  bool any_before = false;
  bool any_after = false;
  const bool plain = pattern.Plain(&literal, &any_before, &any_after) &&
                     literal.find('\0') == std::string_view::npos;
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
  FindMatching([&](std::string_view form) { return every || pattern.Matches(form); }, hits);
}

void WordCopyPiece::FindMatching(const std::function<bool(std::string_view form)>& test,
                                   std::vector<Hit>* hits) const {
  std::size_t start = 1;
  for (std::size_t word = 0; word < count_; ++word) {
    const std::size_t end = forms_.find('\0', start);
    if (test(forms_.substr(start, end - start))) {
      hits->push_back({static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(start),
                       static_cast<std::uint32_t>(end)});
    }
    start = end + 1;
  }
}

void WordCopyPiece::FindBeyondAscii(const std::function<bool(std::string_view form)>& test,
                                      std::vector<Hit>* hits) const {
  std::size_t word = 0;
  std::size_t start = 1;  // of word number `word`
  for (std::size_t at = 1; at < forms_.size(); ++at) {
    if (static_cast<unsigned char>(forms_[at]) < 0x80) continue;
    // Catch up with the word that holds byte `at`.
    for (std::size_t end = forms_.find('\0', start); end < at; end = forms_.find('\0', start)) {
      ++word;
      start = end + 1;
    }
    const std::size_t end = forms_.find('\0', start);
    if (word >= count_ || end == std::string_view::npos) return;
    if (test(forms_.substr(start, end - start))) {
      hits->push_back({static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(start),
                       static_cast<std::uint32_t>(end)});
    }
    ++word;
    start = end + 1;
    at = end;
  }
}

void WordCopyPiece::FindEqual(std::string_view literal, std::vector<Hit>* hits) const {
  if (literal.find('\0') != std::string_view::npos) return;  // no form holds one
  std::string needle(1, '\0');
  needle += FoldCase(literal);
  needle.push_back('\0');
  FindInFolded(needle, hits);
}

bool WordCopyWords(std::size_t size, const CopyBytes& read, std::size_t* words) {
  char header[kHeaderBytes];
  if (size < kHeaderBytes || !read(0, kHeaderBytes, header) ||
      std::string_view(header, kMagic.size()) != kMagic) {
    return false;
  }
  *words = ReadField(header + kMagic.size());
  return true;
}

bool ScanWordCopy(
    std::size_t size, const CopyBytes& read,
    const std::function<void(const WordCopyPiece&, std::vector<WordCopyPiece::Hit>*)>& judge,
    const std::function<void(const CopiedWord&)>& found) {
  char header[kHeaderBytes];
  std::size_t count = 0;
  if (!WordCopyWords(size, read, &count) || !read(0, kHeaderBytes, header)) return false;
  const std::uint32_t first = ReadField(header + kMagic.size() + kFieldBytes);
  const std::uint32_t flags = ReadField(header + kMagic.size() + 2 * kFieldBytes);
  const bool dense = (flags & kDenseNumbers) != 0;
  const bool folded = (flags & kFoldedForms) != 0;
  const std::size_t fields_per_word = dense ? 1 : 2;
  if ((size - kHeaderBytes) / (fields_per_word * kFieldBytes) < count ||
      (dense && std::uint64_t{first} + count >
                    std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1)) {
    return false;
  }
  const std::size_t uses_at = kHeaderBytes;
  const std::size_t numbers_at = uses_at + count * kFieldBytes;
  const std::size_t forms_at = kHeaderBytes + count * fields_per_word * kFieldBytes;
  if (count == 0) {
    char nul = 1;
    return size == forms_at + 1 && read(forms_at, 1, &nul) && nul == '\0';
  }

  std::string forms;         // whole words: a NUL, then each form and a NUL
  std::string folded_forms;  // the same folded, unless the copy's are already
  std::string fields;        // the uses, then the numbers, of the piece's words
  std::vector<WordCopyPiece::Hit> hits;
  std::size_t next = forms_at;  // of the copy, not read yet
  std::size_t first_word = 0;   // of the piece
  while (next < size || forms.size() > 1) {
    // Pieces of about kPieceBytes; a longer word is read whole.
    std::size_t last_nul = std::string_view::npos;
    do {
      const std::size_t more = std::min(kPieceBytes, size - next);
      if (more == 0) return false;  // the last form has no NUL after it
      const std::size_t at = forms.size();
      forms.resize(at + more);
      if (!read(next, more, forms.data() + at)) return false;
      next += more;
      const std::size_t found_nul = forms.rfind('\0');
      if (found_nul != std::string::npos && found_nul > 0) last_nul = found_nul;
    } while (last_nul == std::string_view::npos);
    if (forms[0] != '\0') return false;  // the copy's first byte of forms; later, the one kept
    const std::string_view piece_forms(forms.data(), last_nul + 1);
    const std::size_t words =
        CountNuls(piece_forms.data(), piece_forms.data() + piece_forms.size()) - 1;
    if (words > count - first_word) return false;
    std::string_view piece_folded = piece_forms;
    if (!folded) {
      FoldCaseInto(piece_forms, &folded_forms);
      piece_folded = folded_forms;
    }
    const WordCopyPiece piece(piece_forms, piece_folded, words);
    hits.clear();
    judge(piece, &hits);
    if (!hits.empty()) {
      // The fields of the words from the first hit to the last.
      const auto [lowest, highest] = std::minmax_element(
          hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
      const std::size_t low = lowest->word;
      const std::size_t span = highest->word + 1 - low;
      if (highest->word >= words) return false;
      fields.resize(span * fields_per_word * kFieldBytes);
      if (!read(uses_at + (first_word + low) * kFieldBytes, span * kFieldBytes, fields.data()) ||
          (!dense && !read(numbers_at + (first_word + low) * kFieldBytes, span * kFieldBytes,
                           fields.data() + span * kFieldBytes))) {
        return false;
      }
      for (const WordCopyPiece::Hit& hit : hits) {
        const std::size_t at = hit.word - low;
        const std::int64_t number =
            dense ? std::int64_t{first} + static_cast<std::int64_t>(first_word + hit.word)
                  : ReadField(fields.data() + (span + at) * kFieldBytes);
        found({number, ReadField(fields.data() + at * kFieldBytes), piece.Form(hit)});
      }
    }
    first_word += words;
    // The next piece starts at the NUL that ends this one.
    forms.erase(0, last_nul);
    if (next == size && forms.size() == 1) break;
  }
  return first_word == count && next == size;
}

}  // namespace quorvel::platform

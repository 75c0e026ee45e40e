/*
 * Packs sorted document names by front coding and reads them back piece by piece. The writer
 * collects entries first and puts the header on in Finish, when the count is known. The reader
 * needs Start before Next: Start takes the count, then each Next decodes one entry against the
 * name kept in last_. Both sides demand strictly ascending names, and a failed read or malformed
 * entry ends the reading for good.
 */
#include "platform/index/names_copy.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quorvel::platform {
namespace {

constexpr std::string_view kMagic = "QVN1";
constexpr std::size_t kHeaderBytes = kMagic.size() + 4;  // count
// The most bytes of an unsigned LEB128 number of 64 bits.
constexpr std::size_t kMaxNumberBytes = 10;
// What a reader reads of the copy at once.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// The low seven bits go first, and a set high bit says that more follow: 300 becomes AC 02.
void AppendNumber(std::uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

}  // namespace

// The checks come before the first append, so a refusal leaves the writer as it was. A name equal
// to the last one is refused too.
bool NamesCopyWriter::Add(std::int64_t number, std::string_view name) {
  if (number < 1 || count_ == std::numeric_limits<std::uint32_t>::max() ||
      (count_ > 0 && !(std::string_view(last_) < name))) {
    return false;
  }
  // After /site/page100.htm, the name /site/page101.htm has shared = 12 and stores just the 5
  // bytes "1.htm".
  const std::size_t shared = static_cast<std::size_t>(
      std::mismatch(last_.begin(), last_.end(), name.begin(), name.end()).first - last_.begin());
  if (kHeaderBytes + entries_.size() + 3 * kMaxNumberBytes + name.size() - shared >
      kMaxNamesCopyBytes) {
    return false;
  }
  AppendNumber(static_cast<std::uint64_t>(number), &entries_);
  AppendNumber(shared, &entries_);
  AppendNumber(name.size() - shared, &entries_);
  entries_.append(name.substr(shared));
  last_.assign(name);
  ++count_;
  return true;
}

std::string NamesCopyWriter::Finish() const {
  std::string packed(kMagic);
  for (int shift = 0; shift < 32; shift += 8) packed.push_back(static_cast<char>(count_ >> shift));
  packed += entries_;
  return packed;
}

bool NamesCopyReader::Fail() {
  faulty_ = true;
  return false;
}

// True does not promise the full `bytes`: near the end of the copy fewer may be ready. The erase
// moves the unread bytes to the front, so a view into piece_ must not be kept across a call.
bool NamesCopyReader::Ready(std::size_t bytes) {
  const std::size_t unread = piece_.size() - used_;
  if (unread >= bytes || next_ == size_) return true;
  piece_.erase(0, used_);
  used_ = 0;
  const std::size_t more = std::min(std::max(kPieceBytes, bytes - unread), size_ - next_);
  const std::size_t at = piece_.size();
  piece_.resize(at + more);
  if (!read_(next_, more, piece_.data() + at)) return false;
  next_ += more;
  return true;
}

bool NamesCopyReader::ReadNumber(std::uint64_t* value) {
  if (!Ready(kMaxNumberBytes)) return false;
  *value = 0;
  for (int shift = 0; used_ < piece_.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(piece_[used_++]);
    // The tenth byte holds the top bit alone.
    if (shift == 63 && byte > 1) return false;
    *value |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

bool NamesCopyReader::Start() {
  if (size_ < kHeaderBytes || !Ready(kHeaderBytes) ||
      std::string_view(piece_).substr(0, kMagic.size()) != kMagic) {
    return Fail();
  }
  for (int k = 3; k >= 0; --k) {
    count_ = (count_ << 8) | static_cast<unsigned char>(piece_[kMagic.size() + k]);
  }
  used_ = kHeaderBytes;
  return true;
}

bool NamesCopyReader::Next(std::int64_t* number, std::string* name) {
  if (faulty_) return false;
  if (given_ == count_) {
    // Nothing may follow the last document.
    return next_ == size_ && used_ == piece_.size() ? false : Fail();
  }
  std::uint64_t value = 0, shared = 0, rest = 0;
  // The check of rest against what is unread of the whole copy comes before Ready, so a huge
  // length fails here instead of growing piece_, and a length that passes is ready in full.
  if (!ReadNumber(&value) || value < 1 ||
      value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      !ReadNumber(&shared) || !ReadNumber(&rest) || shared > last_.size() ||
      rest > size_ - (next_ - (piece_.size() - used_)) || !Ready(rest)) {
    return Fail();
  }
  const std::string_view bytes(piece_.data() + used_, rest);
  // Above the name before: longer than a whole beginning of it, or a
  // higher byte where they part.
  const bool above =
      given_ == 0 ||
      (rest > 0 && (shared == last_.size() || static_cast<unsigned char>(bytes[0]) >
                                                  static_cast<unsigned char>(last_[shared])));
  if (!above) return Fail();
  used_ += rest;
  last_.resize(shared);
  last_.append(bytes);
  ++given_;
  *number = static_cast<std::int64_t>(value);
  *name = last_;
  return true;
}

}  // namespace quorvel::platform

// Word spellings (each word exactly as written, byte for byte) and their
// numbers, as a writer remembers them: a hash table with the spellings' bytes
// kept one after another in one buffer, looked up in one or two probes of one
// array. A full build looks a spelling up for every pair it adds; a table of
// nodes costs a cache miss or two on each.
#ifndef QUORVEL_PLATFORM_INDEX_SPELLING_NUMBERS_H_
#define QUORVEL_PLATFORM_INDEX_SPELLING_NUMBERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

class SpellingNumbers final {
 public:
  // The number of `spelling` (compared byte by byte), or nullptr when not held.
  const std::int64_t* Find(std::string_view spelling) const;
  // Holds `number` for `spelling`, in place of any it held.
  void Set(std::string_view spelling, std::int64_t number);
  // Forgets `spelling` (nothing when not held).
  void Erase(std::string_view spelling);
  void Clear();
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;  // of the spelling in spellings_
    std::uint32_t length = 0;  // 0: empty (no spelling is empty; an empty one lies apart)
    std::int64_t number = 0;
  };

  static std::uint64_t Hash(std::string_view spelling);
  // The slot that holds `spelling`, or the empty slot where it would go.
  std::size_t Probe(std::string_view spelling, std::uint64_t hash) const;
  std::string_view SpellingOf(const Slot& slot) const {
    return std::string_view(spellings_).substr(slot.offset, slot.length);
  }
  void Grow();

  std::vector<Slot> slots_;  // a power of two of them, at most half in use
  std::string spellings_;
  std::size_t size_ = 0;
  bool has_empty_ = false;  // the empty spelling, which no slot can hold
  std::int64_t empty_number_ = 0;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_SPELLING_NUMBERS_H_

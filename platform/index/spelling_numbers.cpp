/*
 * Maps spellings to numbers in one array with linear probing: Find, Set and Erase go through
 * Probe, which walks from the hash's home slot to the match or the first empty slot. Set grows the
 * table before it probes, so that an empty slot is there to end the walk. Erase closes its gap at
 * once, but the erased bytes stay in the buffer until Clear.
 */
#include "platform/index/spelling_numbers.h"

#include <functional>
#include <utility>

namespace quorvel::platform {

std::uint64_t SpellingNumbers::Hash(std::string_view spelling) {
  return std::hash<std::string_view>{}(spelling);
}

std::size_t SpellingNumbers::Probe(std::string_view spelling, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].length != 0 &&
         (slots_[i].hash != hash || SpellingOf(slots_[i]) != spelling)) {
    i = (i + 1) & mask;
  }
  return i;
}

const std::int64_t* SpellingNumbers::Find(std::string_view spelling) const {
  if (spelling.empty()) return has_empty_ ? &empty_number_ : nullptr;
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[Probe(spelling, Hash(spelling))];
  // Points into the table: a later Set that grows it, or an Erase that moves slots, makes the
  // pointer stale.
  return slot.length != 0 ? &slot.number : nullptr;
}

void SpellingNumbers::Set(std::string_view spelling, std::int64_t number) {
  if (spelling.empty()) {
    if (!has_empty_) ++size_;
    has_empty_ = true;
    empty_number_ = number;
    return;
  }
  // Counted before knowing whether the spelling is held: with 512 held in 1024 slots, even
  // replacing a number doubles the table.
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  const std::uint64_t hash = Hash(spelling);
  Slot& slot = slots_[Probe(spelling, hash)];
  if (slot.length == 0) {
    // Spellings past what one buffer can number start it again with its own.
    if (spellings_.size() + spelling.size() > UINT32_MAX) {
      // Forgets every number held so far and leaves `slot` dangling, hence the fresh call.
      Clear();
      return Set(spelling, number);
    }
    slot.hash = hash;
    slot.offset = static_cast<std::uint32_t>(spellings_.size());
    slot.length = static_cast<std::uint32_t>(spelling.size());
    spellings_.append(spelling);
    ++size_;
  }
  slot.number = number;
}

void SpellingNumbers::Erase(std::string_view spelling) {
  if (spelling.empty()) {
    if (has_empty_) --size_;
    has_empty_ = false;
    return;
  }
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Probe(spelling, Hash(spelling));
  if (slots_[hole].length == 0) return;
  slots_[hole] = Slot();
  --size_;
  // The slots after the hole that would no longer be found move into it.
  for (std::size_t i = (hole + 1) & mask; slots_[i].length != 0; i = (i + 1) & mask) {
    const std::size_t home = slots_[i].hash & mask;
    // Whether home lies cyclically in (hole, i]: then the slot stays.
    const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (stays) continue;
    slots_[hole] = slots_[i];
    slots_[i] = Slot();
    hole = i;
  }
}

void SpellingNumbers::Clear() {
  slots_.clear();
  spellings_.clear();
  size_ = 0;
  has_empty_ = false;
}

void SpellingNumbers::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot());
  const std::size_t mask = slots_.size() - 1;
  // The kept hashes place the slots anew without reading a spelling, and offsets stay valid as the
  // buffer is untouched.
  for (const Slot& slot : old) {
    if (slot.length == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].length != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace quorvel::platform

/*
 * Maps strings to 64-bit numbers in an open-addressing hash table whose slots point into one
 * shared buffer, forms_, for the text. Lookups, additions and removals of non-empty forms go
 * through Probe, which needs a power-of-two slot count and at least one free slot to stop at; Set
 * grows the table before adding to keep both true. Length 0 marks a free slot, so the empty form
 * is kept apart in its own two fields.
 */
#include "platform/index/form_numbers.h"

#include <functional>
#include <utility>

namespace quorvel::platform {

std::uint64_t FormNumbers::Hash(std::string_view form) {
  return std::hash<std::string_view>{}(form);
}

std::size_t FormNumbers::Probe(std::string_view form, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].length != 0 &&
         (slots_[i].hash != hash || FormOf(slots_[i]) != form)) {
    i = (i + 1) & mask;
  }
  return i;
}

// The pointer holds only until the next Set, Erase or Clear, which may move or overwrite slots.
const std::int64_t* FormNumbers::Find(std::string_view form) const {
  if (form.empty()) return has_empty_ ? &empty_number_ : nullptr;
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[Probe(form, Hash(form))];
  return slot.length != 0 ? &slot.number : nullptr;
}

void FormNumbers::Set(std::string_view form, std::int64_t number) {
  if (form.empty()) {
    if (!has_empty_) ++size_;
    has_empty_ = true;
    empty_number_ = number;
    return;
  }
  // Keeps the table at most half full: with 1024 slots, the 513th form doubles them.
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  const std::uint64_t hash = Hash(form);
  Slot& slot = slots_[Probe(form, hash)];
  if (slot.length == 0) {
    // Forms past what one buffer can number start it again with its own.
    if (forms_.size() + form.size() > UINT32_MAX) {
      Clear();
      return Set(form, number);
    }
    slot.hash = hash;
    slot.offset = static_cast<std::uint32_t>(forms_.size());
    slot.length = static_cast<std::uint32_t>(form.size());
    forms_.append(form);
    ++size_;
  }
  slot.number = number;
}

void FormNumbers::Erase(std::string_view form) {
  if (form.empty()) {
    if (has_empty_) --size_;
    has_empty_ = false;
    return;
  }
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Probe(form, Hash(form));
  if (slots_[hole].length == 0) return;
  // Only the slot is freed; the form's bytes stay in forms_ until Clear.
  slots_[hole] = Slot();
  --size_;
  // The slots after the hole that would no longer be found move into it.
  for (std::size_t i = (hole + 1) & mask; slots_[i].length != 0; i = (i + 1) & mask) {
    // With the hole at 3 and i at 5, home 4 stays, while home 3 moves into the hole.
    const std::size_t home = slots_[i].hash & mask;
    // Whether home lies cyclically in (hole, i]: then the slot stays.
    const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (stays) continue;
    slots_[hole] = slots_[i];
    slots_[i] = Slot();
    hole = i;
  }
}

void FormNumbers::Clear() {
  slots_.clear();
  forms_.clear();
  size_ = 0;
  has_empty_ = false;
}

void FormNumbers::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot());
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.length == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].length != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace quorvel::platform

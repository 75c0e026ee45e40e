#include "common/held_lines.h"

#include <cstring>

namespace quorvel {
namespace {

// Above the allocator's threshold for mapping a block of its own, so that a
// block given back is returned to the system at once.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

void AppendLength(std::size_t length, std::string* block) {
  char bytes[sizeof length];
  std::memcpy(bytes, &length, sizeof length);
  block->append(bytes, sizeof length);
}

}  // namespace

void HeldLines::Add(std::string_view line) {
  const std::size_t needed = sizeof(std::size_t) + line.size();
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < needed) {
    blocks_.emplace_back();
    blocks_.back().reserve(needed > kBlockBytes ? needed : kBlockBytes);
  }
  AppendLength(line.size(), &blocks_.back());
  blocks_.back().append(line);
}

LineSink HeldLines::Sink() {
  return [this](std::string_view line) {
    Add(line);
    return platform::Status();
  };
}

platform::Status HeldLines::PassOn(const LineSink& sink) {
  platform::Status status;
  while (!blocks_.empty() && status.ok()) {
    const std::string& block = blocks_.front();
    for (std::size_t at = 0; at < block.size() && status.ok();) {
      std::size_t length = 0;
      std::memcpy(&length, block.data() + at, sizeof length);
      at += sizeof length;
      status = sink(std::string_view(block).substr(at, length));
      at += length;
    }
    blocks_.pop_front();
  }
  Clear();
  return status;
}

}  // namespace quorvel

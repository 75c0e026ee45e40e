// Lines of a page kept back until the read they come from is confirmed,
// then passed on in order.
//
// The lines lie one after another in blocks of about a mebibyte, each with
// its length in front, and every block is given back as soon as its lines
// have been passed on: a page of many rows costs its own bytes once, and
// while it is passed on to a sink that keeps it (the web search's
// response) the two together stay near the size of one page.
#ifndef QUORVEL_COMMON_HELD_LINES_H_
#define QUORVEL_COMMON_HELD_LINES_H_

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "common/result_page.h"
#include "platform/status.h"

namespace quorvel {

class HeldLines final {
 public:
  HeldLines() = default;
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  // Keeps a copy of `line` (any bytes, line ends included).
  void Add(std::string_view line);

  // A sink that keeps every line it is given here; it never fails.
  LineSink Sink();

  // Passes every line kept, in the order kept, to `sink`, giving back each
  // block once its lines are passed on; afterwards nothing is kept. Stops at
  // the first failure of `sink` and returns it; what was not passed on is
  // dropped.
  platform::Status PassOn(const LineSink& sink);

  // Drops every line kept.
  void Clear() { std::deque<std::string>().swap(blocks_); }

  bool empty() const { return blocks_.empty(); }

 private:
  std::deque<std::string> blocks_;
};

}  // namespace quorvel

#endif  // QUORVEL_COMMON_HELD_LINES_H_

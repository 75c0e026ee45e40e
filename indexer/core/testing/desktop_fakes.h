// Test stand-ins for what ClassRegistry reaches outside the registry: a
// program starter that records every start instead of starting anything, and
// window lists that record what was added to which list box.
#ifndef QUORVEL_INDEXER_CORE_TESTING_DESKTOP_FAKES_H_
#define QUORVEL_INDEXER_CORE_TESTING_DESKTOP_FAKES_H_

#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "indexer/core/program_starter.h"
#include "indexer/core/window_lists.h"
#include "platform/status.h"

namespace quorvel::testing {

class RecordingProgramStarter final : public ProgramStarter {
 public:
  platform::Status StartDetached(const StartCommand& command) override {
    started.push_back(command);
    if (!fail_next) return {};
    platform::Status failure = std::move(*fail_next);
    fail_next.reset();
    return failure;
  }

  std::vector<StartCommand> started;
  // The next start fails with this status (once).
  std::optional<platform::Status> fail_next;
};

// Every list box exists and starts empty, unless named in `missing`.
class RecordingWindowLists final : public WindowLists {
 public:
  void AddItems(std::string_view list_name, const std::vector<std::string>& items) override {
    if (missing.contains(std::string(list_name))) return;
    std::vector<std::string>& list = lists[std::string(list_name)];
    list.insert(list.end(), items.begin(), items.end());
  }

  std::map<std::string, std::vector<std::string>, std::less<>> lists;
  std::set<std::string, std::less<>> missing;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_INDEXER_CORE_TESTING_DESKTOP_FAKES_H_

// The list boxes of a window, as the core fills them: ClassRegistry's
// registry listings add their names to the list box they name ("List1",
// "List2") of the active window. The program makes one (MakeQtWindowLists in
// qt_window_lists.h) for ClassRegistry; tests record what was added.
#ifndef QUORVEL_INDEXER_CORE_WINDOW_LISTS_H_
#define QUORVEL_INDEXER_CORE_WINDOW_LISTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class WindowLists {
 public:
  virtual ~WindowLists() = default;

  // Adds `items`, in their order, at the end of the list box named
  // `list_name`; with no window, or a window without such a list box, does
  // nothing.
  virtual void AddItems(std::string_view list_name, const std::vector<std::string>& items) = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_WINDOW_LISTS_H_

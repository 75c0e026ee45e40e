// The list boxes of the desktop program's windows on Qt.
#ifndef QUORVEL_INDEXER_QT_WINDOW_LISTS_H_
#define QUORVEL_INDEXER_QT_WINDOW_LISTS_H_

#include <memory>

#include "indexer/core/window_lists.h"

class QWidget;

namespace quorvel {

// The QListWidget children of `window`, found by objectName; with no
// `window`, those of the window active at each call.
std::unique_ptr<WindowLists> MakeQtWindowLists(QWidget* window = nullptr);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_QT_WINDOW_LISTS_H_

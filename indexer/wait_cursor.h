// The hourglass over the whole program while a scope runs: long database
// work shows it, and every way out of the scope takes it away again.
#ifndef QUORVEL_INDEXER_WAIT_CURSOR_H_
#define QUORVEL_INDEXER_WAIT_CURSOR_H_

#include <QApplication>

namespace quorvel {

class WaitCursor final {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_WAIT_CURSOR_H_

// Where the program's secondary windows open, and what opening one that is
// already open does.
//
// Every window of the program exists at most once: asking for one that is
// open brings that one forward instead of making a second. Windows with no
// place of their own open centred over the window that opened them.
#ifndef QUORVEL_INDEXER_WINDOW_PLACE_H_
#define QUORVEL_INDEXER_WINDOW_PLACE_H_

#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace quorvel {

// The frame of a window of `frame_size` centred over `over` (a frame too),
// moved as little as needed to lie inside `screen` when it fits there.
QRect CentredFrame(const QRect& over, const QSize& frame_size, const QRect& screen);

// Moves `window` (not yet shown, or shown) so that its frame is centred over
// the frame of `over`, on the screen `over` is on. Before a window is shown
// its frame is not known yet: the frame of `over` stands in for its border.
// Does nothing when `over` is null.
void CentreOver(QWidget* window, const QWidget* over);

// Shows `window` as it was before it was minimised, raises it above the
// program's other windows and gives it the keyboard.
void BringForward(QWidget* window);

// The one instance of a window: when `slot` holds an open window it is
// brought forward and returned; otherwise `make()` makes the window, which
// is kept in `slot` (cleared by itself when the window is deleted).
template <typename Window, typename Make>
Window* OpenOnce(QPointer<Window>& slot, Make make) {
  if (slot != nullptr) {
    BringForward(slot);
    return slot;
  }
  slot = make();
  return slot;
}

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_WINDOW_PLACE_H_

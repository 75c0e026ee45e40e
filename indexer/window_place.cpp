/*
 * Places a window centred over another one and brings windows to the front. CentreOver collects
 * the frame sizes and the screen area, and CentredFrame does the pure arithmetic on them.
 */
#include "indexer/window_place.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quorvel {

QRect CentredFrame(const QRect& over, const QSize& frame_size, const QRect& screen) {
  QRect frame(QPoint(0, 0), frame_size);
  frame.moveCenter(over.center());
  if (screen.isValid()) {
    // Right and bottom first, so a window larger than the screen keeps its
    // top-left corner (its caption) on the screen.
    if (frame.right() > screen.right()) frame.moveRight(screen.right());
    if (frame.bottom() > screen.bottom()) frame.moveBottom(screen.bottom());
    // With a screen from 0 to 1023, a frame 1200 wide was moved to left -176 above and returns to
    // 0 here.
    if (frame.left() < screen.left()) frame.moveLeft(screen.left());
    if (frame.top() < screen.top()) frame.moveTop(screen.top());
  }
  return frame;
}

void CentreOver(QWidget* window, const QWidget* over) {
  if (window == nullptr || over == nullptr) return;
  const QWidget* over_window = over->window();
  const QRect over_frame = over_window->frameGeometry();
  QSize border = window->frameGeometry().size() - window->size();
  // A window not yet shown has no frame to measure, so the border of the window beneath stands in
  // for it.
  if (!window->isVisible() || border.isEmpty()) {
    border = over_frame.size() - over_window->size();
  }
  const QScreen* screen = over_window->screen() != nullptr ? over_window->screen()
                                                           : QGuiApplication::primaryScreen();
  const QRect frame = CentredFrame(over_frame, window->size() + border,
                                   screen != nullptr ? screen->availableGeometry() : QRect());
  // A window's position is that of its frame.
  window->move(frame.topLeft());
}

void BringForward(QWidget* window) {
  if (window == nullptr) return;
  // show() alone would leave a minimized window minimized.
  if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->show();
  }
  window->raise();
  window->activateWindow();
}

}  // namespace quorvel

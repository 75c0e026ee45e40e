#include "indexer/window_place.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CentredFrameTest, CentresOverTheOtherWindowAndStaysOnTheScreen) {
  const QRect screen(0, 0, 1024, 768);
  const struct {
    const char* what;
    QRect over;
    QSize size;
    QPoint top_left;
  } cases[] = {
      {"centred", QRect(100, 100, 400, 400), QSize(200, 100), QPoint(200, 250)},
      {"larger than the window under it", QRect(300, 300, 100, 100), QSize(300, 200),
       QPoint(200, 250)},
      // Pushed back onto the screen at the edge it would cross.
      {"past the right and bottom edges", QRect(800, 600, 224, 168), QSize(400, 300),
       QPoint(624, 468)},
      {"past the left and top edges", QRect(0, 0, 100, 100), QSize(400, 300), QPoint(0, 0)},
      // Larger than the screen: its caption stays on it.
      {"larger than the screen", QRect(0, 0, 1024, 768), QSize(1200, 900), QPoint(0, 0)},
  };
  for (const auto& c : cases) {
    const QRect frame = CentredFrame(c.over, c.size, screen);
    EXPECT_EQ(frame.size(), c.size) << c.what;
    EXPECT_EQ(frame.topLeft(), c.top_left) << c.what;
  }
  // No screen known: centred as it is.
  EXPECT_EQ(CentredFrame(QRect(0, 0, 100, 100), QSize(300, 300), QRect()).topLeft(),
            QPoint(-100, -100));
}

}  // namespace
}  // namespace quorvel

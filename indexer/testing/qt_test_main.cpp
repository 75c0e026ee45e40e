// The main of indexer_tests: widgets need a QApplication, and tests must run
// without a screen, so the offscreen platform is chosen unless the caller
// picked one (QT_QPA_PLATFORM=xcb to watch a test on a display).
#include <stdlib.h>

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  ::testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Checks the noise test against a table of message types and texts, each with its expected
 * verdict. It calls the classifier directly and installs no handler, so the fatal row is plain
 * data and ends nothing.
 */
#include "indexer/qt_messages.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct MessageCase {
  QtMsgType type;
  const char* text;
  bool noise;
};

TEST(QtMessagesTest, OnlyTheNotesOfEveryUnattendedStartAreDropped) {
  // The last two rows give texts that count as noise in a warning a graver type, which shows that
  // the text alone does not decide.
  const MessageCase cases[] = {
      {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-site'",
       true},
      {QtWarningMsg, "This plugin does not support propagateSizeHints()", true},
      // Real problems stay visible.
      {QtWarningMsg,
       "QStandardPaths: wrong permissions on runtime directory /run/user/1000, 0755 instead of "
       "0700",
       false},
      {QtWarningMsg, "QStandardPaths: runtime directory '/tmp/x' is not owned by UID 1000", false},
      {QtWarningMsg, "QSocketNotifier: Invalid socket specified", false},
      {QtCriticalMsg, "This plugin does not support propagateSizeHints()", false},
      {QtFatalMsg, "QStandardPaths: XDG_RUNTIME_DIR not set", false},
  };
  for (const MessageCase& c : cases) {
    // Prints the text on a mismatch to identify the row, and goes on to the remaining rows.
    EXPECT_EQ(IsQtNoise(c.type, QString::fromLatin1(c.text)), c.noise) << c.text;
  }
}

}  // namespace
}  // namespace quorvel

/*
 * Pins down the answer each kind of box gives by itself when there is no screen, and that the
 * message text still reaches standard error.
 */
#include "indexer/qt_dialogs.h"

#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using ::testing::HasSubstr;

// indexer_tests run on the offscreen platform: nobody can click, so the
// program's own dialogs must answer by themselves.
TEST(QtDialogsTest, OffscreenMessageGoesToStandardErrorAndAnswersOk) {
  ::testing::internal::CaptureStderr();
  const Dialogs::Answer answer = MakeQtDialogs()->Message("Start making the database...");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, Dialogs::Answer::kOk);
  // A substring match, because the dialog adds a line end to the text.
  EXPECT_THAT(err, HasSubstr("Start making the database..."));
}

TEST(QtDialogsTest, OffscreenQuestionsAnswerTheirFirstButton) {
  ::testing::internal::CaptureStderr();
  // These messages also go to standard error; the capture around them is thrown away to keep them
  // out of the test's output.
  EXPECT_EQ(MakeQtDialogs()->Message("Sure?", "", Dialogs::Buttons::kYesNo), Dialogs::Answer::kYes);
  EXPECT_EQ(MakeQtDialogs()->Message("Go on?", "", Dialogs::Buttons::kOkCancel),
            Dialogs::Answer::kOk);
  ::testing::internal::GetCapturedStderr();
}

TEST(QtDialogsTest, OffscreenInputAndFileBoxesAnswerCancelled) {
  // std::nullopt means cancelled, which differs from an empty string, the result of confirming an
  // empty box.
  EXPECT_EQ(MakeQtDialogs()->Input("Which word can be best forgotten?"), std::nullopt);
  EXPECT_EQ(MakeQtDialogs()->OpenFile("Import", "Text (*.txt)|*.txt", "/"), std::nullopt);
}

}  // namespace
}  // namespace quorvel

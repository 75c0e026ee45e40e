#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/dialogs.h"
#include "indexer/testing/scripted_dialogs.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// indexer_tests run on the offscreen platform: nobody can click, so the
// program's own dialogs must answer by themselves.
TEST(QtDialogsTest, OffscreenMessageGoesToStandardErrorAndAnswersOk) {
  ::testing::internal::CaptureStderr();
  const Dialogs::Answer answer = AppDialogs().Message("Start making the database...");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, Dialogs::Answer::kOk);
  EXPECT_THAT(err, HasSubstr("Start making the database..."));
}

TEST(QtDialogsTest, OffscreenQuestionsAnswerTheirFirstButton) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(AppDialogs().Message("Sure?", "", Dialogs::Buttons::kYesNo), Dialogs::Answer::kYes);
  EXPECT_EQ(AppDialogs().Message("Go on?", "", Dialogs::Buttons::kOkCancel),
            Dialogs::Answer::kOk);
  ::testing::internal::GetCapturedStderr();
}

TEST(QtDialogsTest, OffscreenInputAndFileBoxesAnswerCancelled) {
  EXPECT_EQ(AppDialogs().Input("Which word can be best forgotten?"), std::nullopt);
  EXPECT_EQ(AppDialogs().OpenFile("Import", "Text (*.txt)|*.txt", "/"), std::nullopt);
}

TEST(QtDialogsTest, InstalledDialogsReplaceTheDefaultUntilRestored) {
  testing::ScriptedDialogs scripted;
  scripted.QueueInput("word");
  scripted.QueueMessage(Dialogs::Answer::kNo);
  {
    testing::ScopedDialogs scope(&scripted);
    EXPECT_EQ(AppDialogs().Input("Prompt"), std::optional<std::string>("word"));
    EXPECT_EQ(AppDialogs().Message("Question", "", Dialogs::Buttons::kYesNo),
              Dialogs::Answer::kNo);
  }
  EXPECT_NE(&AppDialogs(), &scripted);
  EXPECT_THAT(scripted.InputPrompts(), ElementsAre("Prompt"));
  EXPECT_THAT(scripted.MessageTexts(), ElementsAre("Question"));
  EXPECT_EQ(scripted.PendingAnswers(), 0u);
}

}  // namespace
}  // namespace quorvel

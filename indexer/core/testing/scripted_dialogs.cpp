/*
 * Answers the dialogs of the code under test from the queues a test has filled. Each box is first
 * recorded in shown_, then takes the front answer of its own kind's queue, so the order matters
 * within a kind but not between kinds. MessageTexts and InputPrompts filter the record afterwards.
 */
#include "indexer/core/testing/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace quorvel::testing {

Dialogs::Answer ScriptedDialogs::Message(std::string_view text, std::string_view title,
                                         Buttons buttons, Icon /*icon*/) {
  // Recorded before the queue is looked at, so an unscripted box also appears in shown().
  shown_.push_back({Shown::Kind::kMessage, std::string(text), std::string(title), buttons});
  if (messages_.empty()) {
    // The default serves only once the queue is empty; queued answers go first.
    if (default_message_) return *default_message_;
    ADD_FAILURE() << "unscripted message box: \"" << text << '"';
    return Answer::kOk;
  }
  const Answer answer = messages_.front();
  messages_.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogs::Input(std::string_view prompt,
                                                  std::string_view title,
                                                  std::string_view /*initial*/) {
  // An input box is passed no buttons; kOkCancel is recorded as a fixed value.
  shown_.push_back({Shown::Kind::kInput, std::string(prompt), std::string(title), Buttons::kOkCancel});
  if (inputs_.empty()) {
    ADD_FAILURE() << "unscripted input box: \"" << prompt << '"';
    return std::nullopt;
  }
  // A queued std::nullopt is returned like any answer and means cancel, without a test failure.
  std::optional<std::string> answer = std::move(inputs_.front());
  inputs_.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogs::OpenFile(std::string_view title,
                                                     std::string_view filter,
                                                     std::string_view /*start_folder*/) {
  // Here the title lands in text and the filter in title.
  shown_.push_back({Shown::Kind::kOpenFile, std::string(title), std::string(filter), Buttons::kOkCancel});
  if (files_.empty()) {
    ADD_FAILURE() << "unscripted file dialog: \"" << title << '"';
    return std::nullopt;
  }
  std::optional<std::string> answer = std::move(files_.front());
  files_.pop_front();
  return answer;
}

std::vector<std::string> ScriptedDialogs::MessageTexts() const {
  std::vector<std::string> texts;
  for (const Shown& box : shown_) {
    if (box.kind == Shown::Kind::kMessage) texts.push_back(box.text);
  }
  return texts;
}

std::vector<std::string> ScriptedDialogs::InputPrompts() const {
  std::vector<std::string> prompts;
  for (const Shown& box : shown_) {
    if (box.kind == Shown::Kind::kInput) prompts.push_back(box.text);
  }
  return prompts;
}

}  // namespace quorvel::testing

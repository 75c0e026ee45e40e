// Test stand-in for the program's dialogs: answers come from queues the test
// fills beforehand, and every text shown is recorded, so a test can assert
// both what the user was asked and what happened next.
//
// A box that is shown while its queue is empty is a test failure
// (ADD_FAILURE) unless a default answer was set for messages; the box then
// answers kOk (messages) or as if cancelled (input and file boxes), so the
// code under test still ends.
#ifndef QUORVEL_INDEXER_CORE_TESTING_SCRIPTED_DIALOGS_H_
#define QUORVEL_INDEXER_CORE_TESTING_SCRIPTED_DIALOGS_H_

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/core/dialogs.h"

namespace quorvel::testing {

class ScriptedDialogs final : public Dialogs {
 public:
  struct Shown {
    enum class Kind { kMessage, kInput, kOpenFile };
    Kind kind = Kind::kMessage;
    std::string text;   // message text, input prompt or file dialog title
    std::string title;  // title of a message or input box; filter of a file dialog
    Buttons buttons = Buttons::kOk;
  };

  ScriptedDialogs() = default;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // Answers for the next boxes of each kind, in order. std::nullopt cancels.
  void QueueMessage(Answer answer) { messages_.push_back(answer); }
  void QueueInput(std::optional<std::string> answer) { inputs_.push_back(std::move(answer)); }
  void QueueOpenFile(std::optional<std::string> answer) { files_.push_back(std::move(answer)); }

  // Lets messages beyond the queue answer `answer` without a failure (for
  // tests that do not care how many information boxes come up).
  void SetDefaultMessageAnswer(Answer answer) { default_message_ = answer; }

  Answer Message(std::string_view text, std::string_view title, Buttons buttons,
                 Icon icon) override;
  std::optional<std::string> Input(std::string_view prompt, std::string_view title,
                                   std::string_view initial) override;
  std::optional<std::string> OpenFile(std::string_view title, std::string_view filter,
                                      std::string_view start_folder) override;

  // Every box shown, in order.
  const std::vector<Shown>& shown() const { return shown_; }
  // The texts of the message boxes shown, in order.
  std::vector<std::string> MessageTexts() const;
  // The prompts of the input boxes shown, in order.
  std::vector<std::string> InputPrompts() const;

  // Answers still queued (a test may assert that all were used).
  std::size_t PendingAnswers() const {
    return messages_.size() + inputs_.size() + files_.size();
  }

 private:
  std::deque<Answer> messages_;
  std::deque<std::optional<std::string>> inputs_;
  std::deque<std::optional<std::string>> files_;
  std::optional<Answer> default_message_;
  std::vector<Shown> shown_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_INDEXER_CORE_TESTING_SCRIPTED_DIALOGS_H_

// Every message box, input box and file-open dialog of the desktop program
// goes through Dialogs, so tests script the answers and an unattended run
// never waits for a click. The program makes one (MakeQtDialogs in
// qt_dialogs.h) and hands it to every window in ProgramContext.
#ifndef QUORVEL_INDEXER_CORE_DIALOGS_H_
#define QUORVEL_INDEXER_CORE_DIALOGS_H_

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class Dialogs {
 public:
  enum class Answer { kOk, kCancel, kYes, kNo };
  enum class Buttons { kOk, kOkCancel, kYesNo };
  enum class Icon { kNone, kInformation, kWarning, kCritical };

  virtual ~Dialogs() = default;

  // Shows `text` with `title` (the program's title when empty) and waits for
  // an answer.
  virtual Answer Message(std::string_view text, std::string_view title = {},
                         Buttons buttons = Buttons::kOk, Icon icon = Icon::kNone) = 0;
  // Returns std::nullopt when the user cancels.
  virtual std::optional<std::string> Input(std::string_view prompt, std::string_view title = {},
                                           std::string_view initial = {}) = 0;
  // The open-file dialog: `filter` in the form "Text (*.txt)|*.txt".
  // Returns std::nullopt when the user cancels.
  virtual std::optional<std::string> OpenFile(std::string_view title, std::string_view filter,
                                              std::string_view start_folder) = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_DIALOGS_H_

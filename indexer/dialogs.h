// Every message box, input box and file-open dialog of the desktop program
// goes through Dialogs, so tests script the answers and an unattended run
// never waits for a click.
#ifndef QUORVEL_INDEXER_DIALOGS_H_
#define QUORVEL_INDEXER_DIALOGS_H_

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

// The program-wide dialogs: Qt boxes on a screen; with no screen (offscreen
// platform) an OK-only message goes to standard error and returns kOk, other
// messages answer their first button, and input and file boxes answer as if
// cancelled. Tests replace it with SetDialogs.
Dialogs& AppDialogs();
// Installs `dialogs` (not owned) as AppDialogs(); nullptr restores the default.
void SetDialogs(Dialogs* dialogs);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_DIALOGS_H_

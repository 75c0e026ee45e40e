// The program's general utilities: the wait that keeps windows responsive,
// the log file, and a few window routines. One instance (objAlgemeen) is
// created by the main window and used by every window.
//
// The log file lies beside the executable, named after it + ".LOG"; it is
// opened at the first entry and stays open until the object is destroyed.
// Entries are appended; the file is never truncated. Logging never fails
// loudly: a log that cannot be opened at the first entry stays closed.
//
// Thread contract: the window thread only.
#ifndef QUORVEL_INDEXER_CLASSALGEMEEN_H_
#define QUORVEL_INDEXER_CLASSALGEMEEN_H_

#include <memory>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

#include "indexer/core/dialogs.h"
#include "platform/file_system.h"
#include "platform/status.h"

class QLockFile;
class QWidget;

namespace quorvel {

// Where CenterForm puts a window, in twips: left and top relative to the
// parent's size only (not its position).
struct FormPlace {
  long left = 0;
  double top = 0;
};
// Left = parent width \ 2 - width \ 2; top = 0.85 * (parent height \ 2) -
// height \ 2 (\ is integer division).
FormPlace CenterFormPlace(long parent_width, long parent_height, long width, long height);

// The text with its first "&" taken out; a text without one is unchanged.
std::string Verwijder(std::string_view source);

// The log of the program at `exe`: named after it (file name without
// extension + ".LOG"), beside it, unless it is installed below /usr/ or its
// folder is not `folder_writable`; then in `state_folder`, the user's own
// folder for what programs keep between runs.
std::string LogFileFor(const std::filesystem::path& exe, bool folder_writable,
                       const std::filesystem::path& state_folder);

// LogFileFor the running executable as `files` names it (a program whose
// path the system does not give is "Quorvel", in no folder), with
// $XDG_STATE_HOME/quorvel (default ~/.local/state/quorvel) as the state
// folder, made when it is used.
std::string DefaultLogFile(platform::FileSystem& files = platform::FileSystem::Default());

// The folder the word-list window exports into, ending in "/": the folder
// of DefaultLogFile, so the program's own folder unless it is installed
// below /usr/ or may not be written there.
std::string ExportFolder();

// The time stamp of a log entry: "2026-12-22 14:03:22" (local time).
std::string LogTimeStamp();

class ClassAlgemeen final {
 public:
  // Shows its messages through `dialogs`, which must outlive it.
  explicit ClassAlgemeen(Dialogs& dialogs);
  // Logs to `log_file` instead of the file beside the executable (tests),
  // through `files`.
  ClassAlgemeen(Dialogs& dialogs, std::string log_file,
                platform::FileSystem& files = platform::FileSystem::Default());
  ~ClassAlgemeen();
  ClassAlgemeen(const ClassAlgemeen&) = delete;
  ClassAlgemeen& operator=(const ClassAlgemeen&) = delete;

  // Waits `nSecond` seconds (fractions allowed) while window events run,
  // without keeping the processor busy. 0 or less returns at once, without
  // running events. Returns early when the program is ending.
  void Pause(double nSecond);

  // Appends "time stamp<TAB>szData<CR><LF>" to the log.
  void WriteLogFile(std::string_view szData);
  const std::string& log_file() const { return log_file_; }

  // Selects the whole text of the focused text box, if any.
  void SetSelected();

  // Places `x` by the size of `vParent` (the screen when null), then shows
  // it: modal when |vShowMode| mod 2 is 1, modeless otherwise (and when no
  // show mode is given). A modal dialog returns when it is closed.
  void CenterForm(QWidget* x, QWidget* vParent = nullptr, std::optional<int> vShowMode = {});

  // Paints the background of `frmIn` as 256 horizontal bands from black at
  // the top to full red (iColor 1), green (2) or blue (3) at the bottom; the
  // bands follow the window's size. Any other iColor paints nothing.
  void GradientForm(QWidget* frmIn, int iColor);

  // Routines that the program does not call.
  void NogNietKlaar(std::string_view wat);
  void User_Check();
  void User_Loggen(bool inout);
  void Errhandling(const platform::Status& error, std::string_view waar);
  bool FileExists(const std::string& Path) const;
  void Kies_Printer();
  // True when no other instance of the program runs. Otherwise warns
  // "This program is already running...", asks the program to end and
  // returns false.
  bool CheckSoftware();
  void StayOnTop(int fOnTop);

  bool blnCancelPrint = false;
  long lngLogID = 0;
  std::string NovellName;

 private:
  Dialogs& dialogs_;
  std::string log_file_;
  platform::FileSystem& files_;
  std::unique_ptr<platform::WritableFile> log_;
  bool log_tried_ = false;  // the open was attempted (once, at the first entry)
  std::unique_ptr<QLockFile> instance_lock_;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CLASSALGEMEEN_H_

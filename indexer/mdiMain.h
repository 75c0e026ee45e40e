// The main window of the desktop program: it owns the program-wide objects
// and the index database connection, starts a run by itself a few seconds
// after it first becomes active (or on "&Go"), shows the run's progress, and
// ends every run through FinishRun, which reports, saves the options and
// closes the program.
//
// The run's work is done by plain classes (document_collection, index_run,
// index_writer); this window only feeds them and shows what they report.
// The link check that may follow the reading is in mdiMain_links.cpp.
//
// Everything runs on the one window thread. Pause and ReadDocuments let
// window events run, so menu clicks and Go can arrive in the middle of a run:
// the Running flag makes a second Go a no-op.
#ifndef QUORVEL_INDEXER_MDIMAIN_H_
#define QUORVEL_INDEXER_MDIMAIN_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "indexer/core/link_check.h"
#include "indexer/core/link_record.h"
#include "indexer/core/received_text.h"
#include "indexer/program_context.h"
#include "platform/index/index_store.h"

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QTimer;

namespace quorvel {

class ClassAlgemeen;
class ClassRegistry;
class DirList;
class DriveList;
class FileList;
class IndexWriter;
class PathListModel;
class ProgramStarter;
class WindowLists;
class dsSocket;
class frmAbout;
class frmFile;
class frmOptionsQuorvel;
class frmSysInfo;
class frmZoekQuorvel;
class modQuorvel;

// Waits of the run, in seconds. The program always uses the defaults; tests
// shorten them so a whole run takes a moment.
struct RunPauses {
  double auto_start = 5.0;  // after the first activation, before the automatic run
  double finished = 0.5;    // "Finished..." shown before "&Go" returns
  double closing = 5.0;     // after the timing line, before the window closes
};

class mdiMain final : public QMainWindow {
  Q_OBJECT

 public:
  // Runs the start-up sequence: program-wide objects, registry key, caption,
  // options, database (created when it cannot be opened), folder lists.
  // When the database cannot be created or opened the failure has been shown
  // and StartedUp() is false; the caller then ends the program.
  // Every box goes through `dialogs`, which must outlive the window.
  // `log_file`, when given, replaces the log beside the executable (tests).
  explicit mdiMain(Dialogs& dialogs, RunPauses pauses = RunPauses(),
                   std::optional<std::string> log_file = std::nullopt, QWidget* parent = nullptr);
  ~mdiMain() override;

  bool StartedUp() const { return started_up_; }
  // The program's exit status: 0, or 1 once a run failed (FailRun).
  int ExitStatus() const { return exit_status_; }

  // The program-wide objects, for the other windows; lives as long as the
  // window.
  ProgramContext& Context() { return context_; }
  ClassAlgemeen& Algemeen() { return *objAlgemeen; }
  modQuorvel& Settings() { return *settings_; }

  // The Go command (Command1, "&Go" of the File menu, the automatic start).
  void Go();
  // Ends a run: counts the index rows, shows and logs the timing line,
  // writes the options back, pauses and closes the window.
  void FinishRun();
  // "&Single word": asks for words to ignore until an empty answer.
  void AddIgnoredWords();
  // Shows the desktop search window, not modal.
  void ShowSearch();

  // Stores the pair (word, bestand) unless the word has fewer than three
  // characters or the pair is already there (letter case does not count).
  // A failure of the database is kept: the link check then ends and the
  // run fails.
  void WriteWord(const std::string& word, const std::string& bestand);
  // True when the word is on the ignore list (letter case does not count).
  bool IsForbiddenWord(const std::string& word);

  // The link check: one step, the click of btnConnect. Public so the first
  // step can be taken the way the button is pressed.
  void CheckNextLink();
  // The bounds of the link check (link_check.h); tests shorten them. Take
  // effect from the next check.
  void SetLinkBounds(const LinkBounds& bounds) { link_bounds_ = bounds; }

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  void StartUp();
  void ApplyLayout();
  // Sets the window's minimum size to the outer size limits of the layout.
  void UpdateMinimumSize();
  void AutomaticStart();
  void SetCommandCaption(const QString& caption);
  // Sets a label's text and lets the label take the text's size.
  static void SetLabel(QLabel* label, const std::string& text);
  long long CountIndexRows();

  // The phases of a run.
  void EmptyIndexTables();
  void CollectDocuments();
  void ReadDocuments();
  // Runs `finish`, the end of the reading, painting meanwhile when it builds
  // the word indexes of a bulk load.
  void FinishReading(const std::function<void()>& finish);
  // Ends a run that could not store what it read: logs and shows why (one
  // line, naming the file in the way and what to do), writes the options
  // back, sets the exit status to 1 and closes the window.
  void FailRun(const platform::Status& failure);

  // Menu items; those whose windows are not in this unit are placeholders.
  void OnBeheerGo();
  void OnBeheerExit();
  void OnInSingleWord();
  void OnInFile();
  void OnOutput();
  void OnOptions();
  void OnInfoSystem();
  void OnInfoSoftware();
  void OnInfoAbout();
  void OnInfoWebSite();
  // Every top-level menu title sets Started before its own action.
  void OnMenuTitle();

  RunPauses pauses_;
  bool started_up_ = false;
  int exit_status_ = 0;
  bool activated_once_ = false;
  bool closed_ = false;  // the window has been closed: a run in progress stops

  // Program-wide objects; the program starts and the list boxes that
  // objRegistry goes through come first, since it keeps references to them.
  std::unique_ptr<ProgramStarter> program_starter_;
  std::unique_ptr<WindowLists> window_lists_;
  std::unique_ptr<ClassAlgemeen> objAlgemeen;
  std::unique_ptr<ClassRegistry> objRegistry;
  std::unique_ptr<modQuorvel> settings_;
  ProgramContext context_;

  // The index database, open from start-up until the window is destroyed.
  std::unique_ptr<platform::IndexStore> dbIndex;
  std::unique_ptr<platform::Recordset> rsIndex;
  std::unique_ptr<IndexWriter> index_writer_;  // pairs, ignore list, inhoud rows

  // Run state.
  bool Started = false;  // a run was requested or a menu title clicked; never cleared
  bool Running = false;
  QDateTime StartTime;
  QDateTime EndTime;
  std::chrono::steady_clock::time_point start_instant_;  // elapsed time across midnight
  // The first write the database refused during the link check; the run
  // then fails instead of finishing.
  platform::Status store_failure_;

  // Controls (objectName = member name).
  DriveList* Drive1 = nullptr;
  DirList* Dir2 = nullptr;
  DirList* Dir1 = nullptr;    // hidden
  FileList* File1 = nullptr;  // hidden
  QListView* List1 = nullptr;
  QListView* List2 = nullptr;  // hidden
  PathListModel* run_list_ = nullptr;     // model of List1: the collected paths
  PathListModel* folder_queue_ = nullptr;  // model of List2
  QPushButton* Command1 = nullptr;
  QLabel* lblCounter = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* DDEText = nullptr;  // hidden

  // Menus: dummy 1-5 are the titles; beheer, in, info the items.
  QMenu* dummy1 = nullptr;
  QMenu* dummy2 = nullptr;
  QAction* dummy3 = nullptr;
  QAction* dummy4 = nullptr;
  QMenu* dummy5 = nullptr;
  // The program's other windows while they are open: each exists once, and
  // asking for an open one brings it forward.
  QPointer<frmZoekQuorvel> search_window_;  // deletes itself when closed
  QPointer<frmFile> word_list_window_;      // deletes itself when closed
  QPointer<frmAbout> about_window_;         // deletes itself when closed
  QPointer<frmOptionsQuorvel> options_window_;
  QPointer<frmSysInfo> system_window_;

  // ---- The link check (mdiMain_links.cpp) ---------------------------------
  // Called once by the constructor, after the controls and Timer1 exist.
  void InitLinkCheck();
  // Tick of Timer1: disables it and presses btnConnect.
  void Timer1_Timer();
  // Events of dsSocket1.
  void dsSocket1_Connect();
  void dsSocket1_SendReady();
  void dsSocket1_Receive(const QByteArray& ReceiveData);
  void dsSocket1_Close(int ErrorCode, const QString& ErrorDesc);
  void dsSocket1_Exception(int ErrorCode, const QString& ErrorDesc);
  // Stores the words of one received piece under the current URL.
  void IndexReceivedText(const std::string& text);
  // Starts the check: its time bound, then the first step.
  void StartLinkCheck();
  // Ends the link in progress at a bound: the held word, which may have been
  // cut off, is dropped; `text` is shown in Label1 and logged.
  void CutLink(const std::string& text);
  // The time bound of the link in progress, or of the whole check, is up.
  void OnLinkTimeUp();
  void OnCheckTimeUp();

  std::vector<LinkRecord> LinkList;  // filled by ReadDocuments, in the order found
  int LinkCount = 0;                 // records collected by the last ReadDocuments
  int LinkIndex = 0;                 // next record to check; 0 at start-up
  QPushButton* btnConnect = nullptr;  // hidden "CheckURL"; clicked runs CheckNextLink
  QTimer* Timer1 = nullptr;           // 1 ms, single steps; timeout runs Timer1_Timer
  dsSocket* dsSocket1 = nullptr;      // created by InitLinkCheck as a child of the window
  // The link in progress, as its record holds it; Label2 shows it. The
  // events read it here, byte for byte, rather than back from the label.
  std::string current_url_;
  // Holds back the word a piece of the reply ends in until the next piece
  // (or the end of the connection) shows where that word ends.
  ReceivedTextCutter received_text_;
  LinkBounds link_bounds_;
  QTimer* link_timer_ = nullptr;   // single shot: the link in progress has had its time
  QTimer* check_timer_ = nullptr;  // single shot: the whole check has had its time
  bool check_time_up_ = false;     // the next step ends the check
  std::uint64_t link_received_ = 0;  // bytes the link in progress delivered so far
  std::chrono::steady_clock::time_point link_started_;  // its connect request
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_MDIMAIN_H_

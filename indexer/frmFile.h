// The word-list window: the distinct words of the index (left, List1) beside
// the words to be ignored (right, List2). Words move to the ignore list by a
// double-click, by Enter or Delete, or by dragging the selection onto the
// right list; a double-click (Enter, Delete) on the right list takes a word
// off it. The File menu empties
// the ignore list, imports a word file into it and exports either list; the
// letter button filters the index words by their first letter at the next
// "&Organize".
//
// The window works on the index database through a connection of its own
// (the `database` folder + "Quorvel.mdb"), alongside the main window's; an
// indexing run may go on meanwhile. Its three settings (delete, update,
// updatedelete) are read from the options key when it opens and written back
// when it closes.
//
// Modeless; it deletes itself when closed (Qt::WA_DeleteOnClose). Database
// and file failures are shown through the program's dialogs and leave the window as
// usable as before. Menu items of an array are named "<array>_<index>":
// dummy_1 .. dummy_3, beheer_1 .. beheer_6, export_1, export_2,
// setting_1 .. setting_3.
#ifndef QUORVEL_INDEXER_FRMFILE_H_
#define QUORVEL_INDEXER_FRMFILE_H_

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "indexer/program_context.h"
#include "platform/index/index_store.h"
#include "platform/status.h"

class QAction;
class QLabel;
class QListWidget;
class QPushButton;

namespace quorvel {

// A control's place in twips.
struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

// The places of the window's controls for an outer size of width × height
// twips, after the size limits (at least 5310 × 5190) are applied. The
// letter button stands across the two count labels; `label1_covered` is
// the width at the right end of Label1, `label2_covered` the width at the
// left end of Label2, that the button covers, with a small gap beside it.
struct FileWindowLayout {
  int width = 0;
  int height = 0;
  TwipsRect list1, list2, label1, label2, command1;
  int label1_covered = 0;
  int label2_covered = 0;
};
FileWindowLayout LayoutFileWindow(int width, int height);

class frmFile final : public QMainWindow {
  Q_OBJECT

 public:
  // Opens and shows the window: empty lists, the settings read, the
  // database connection and the ignore-list lookup cursor opened, the filter
  // off.
  explicit frmFile(ProgramContext& context, QWidget* parent = nullptr);
  ~frmFile() override;

  // The window's procedures, run by its menus, buttons and lists.
  void ClearLists();
  void OrganizeLists();
  void FillIndexList();
  void FillIgnoreList();
  void IgnoreWord(const std::string& word);
  void EmptyIgnoreTable();
  void ImportWordFile();
  void StoreIgnoreList();
  void ExportWords(int which);

  void Command1_Click();          // the letter button
  void beheer_Click(int index);   // 1 Empty, 3 Import, 6 Finish
  void setting_Click(int index);  // 1 delete, 2 update, 3 updatedelete
  void List1_DblClick();          // moves the current entry
  void List2_DblClick();          // takes the current entry off the ignore list
  // A drop on the right list: moves every selected entry of the left list.
  void List2_DragDrop();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Enter or Delete on the selected current word of a list does what a
  // double-click on it does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows `what` failed and why.
  void Report(const std::string& what, const platform::Status& status);
  // Shows the failure of the opening when there is no connection; true when
  // there is one.
  bool HaveDatabase();
  void MoveWords(const std::vector<std::string>& words);
  // Sets a count label's place and keeps its text clear of the letter
  // button: `covered_left` and `covered_right` (twips) of the label are left
  // free, and the label reaches down to the window's bottom for the lines
  // the text then needs.
  void PlaceCountLabel(QLabel* label, const TwipsRect& place, int covered_left,
                       int covered_right);

  ProgramContext context_;  // pointers to the program-wide objects, which outlive the window
  std::string database_file_;
  std::unique_ptr<platform::IndexStore> database_;
  std::unique_ptr<platform::Recordset> lookup_;  // verbodenwoord, index noway
  platform::Status open_status_;
  bool busy_ = false;  // a long operation lets paint events run; no second one starts

  // -1 on, 0 off; any other number as stored.
  std::int16_t delete_ = -1;
  std::int16_t update_ = -1;
  std::int16_t updatedelete_ = -1;

  QListWidget* List1;
  QListWidget* List2;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Command1;
  QLabel* lblDragDrop;
  std::array<QAction*, 4> dummy{};    // [1] File, [2] Organize, [3] Settings
  std::array<QAction*, 7> beheer{};   // [1] Empty .. [6] Finish
  std::array<QAction*, 3> export_{};  // [1] Quorvel, [2] Words to be ignored
  std::array<QAction*, 4> setting{};  // [1] delete, [2] update, [3] updatedelete
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_FRMFILE_H_

// The options window: six text values and four flags of the option
// variables, read afresh from the registry when the window opens and written
// back by "&Save". Shown modally by the main window.
//
// Controls of an array are named "<array>_<index>": Text1_0 .. Text1_5,
// Check1_0 .. Check1_3, and the menu items beheer_1 ("&Save") and beheer_2
// ("&Exit").
#ifndef QUORVEL_INDEXER_FRMOPTIONSQUORVEL_H_
#define QUORVEL_INDEXER_FRMOPTIONSQUORVEL_H_

#include <QDialog>

#include <array>
#include <cstdint>

#include "indexer/program_context.h"

class QAction;
class QCheckBox;
class QLineEdit;

namespace quorvel {

class frmOptionsQuorvel final : public QDialog {
  Q_OBJECT

 public:
  // Loads the window: reads every option from the registry (flags changed in
  // memory but never written revert here) and shows them. The objects that
  // `context` points to must outlive the window. Shown with exec().
  explicit frmOptionsQuorvel(ProgramContext& context, QWidget* parent = nullptr);

  // The File menu: 1 Save (texts exactly as typed, all options written, both
  // lists parsed again, then Exit), 2 Exit (flags taken from the boxes, the
  // window closed; unsaved texts are lost).
  void beheer_Click(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape outside the text boxes closes the window the same way.
  void reject() override;

 private:
  void Check1_Click(int index);
  std::int16_t& Flag(int index);
  void FolderRule(int index);

  ProgramContext context_;  // pointers to the program-wide objects, which outlive the window
  std::array<QLineEdit*, 6> Text1{};  // database, text, http, background, goahead, nofiles
  std::array<QCheckBox*, 4> Check1{};  // table, subdir, website, html
  std::array<QAction*, 3> beheer{};    // [1] Save, [2] Exit
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_FRMOPTIONSQUORVEL_H_
